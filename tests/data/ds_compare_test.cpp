// The one comparison of stored values, rule by rule.
#include "data/ds_compare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "value/ref_array.h"
#include "value/rvalue.h"

namespace {

// The value holds its own text, so whoever receives it must release it with RValue_Free, as the
// case loop does.
RValue Str(const char* s) {
  RValue v;
  v.InitString(s);
  return v;
}

RValue Undefined() { return RValue_OfKind(KIND_UNDEFINED); }

// Makes a pointer value from a plain number. The addresses name no object; the cases use them for
// their order alone.
RValue Pointer(uintptr_t p) {
  RValue v = RValue_OfKind(KIND_PTR);
  v.ptr = reinterpret_cast<void*>(p);
  return v;
}

// One row of the table: the two operands, the tolerance for this comparison and the answer for a
// against b. The text in what is printed when the row fails.
struct Case {
  const char* what;
  RValue a, b;
  double eps;
  int expected;
};

// Swapping the operands does not always swap the sign. Pairs without a real order give the same
// answer both ways: a missing text and "x" give 1 in either order, undefined and real 0 give -1.
TEST(DSCompare, EveryPairOfKindsFollowsItsRule) {
  RValue missing = RValue_OfKind(KIND_STRING);  // a string value without text
  RValue boolTrue = RValue_Bool(true);
  // Changing the kind alone leaves 1.7 in the value, so the bool rule has a fraction to truncate:
  // 1.7 becomes 1 and equals int32 1.
  RValue bool17 = RValue_Real(1.7);
  bool17.kind = KIND_BOOL;
  // Infinity minus infinity is NaN, which is within no tolerance, so a test on the difference
  // alone would not find equal infinities equal.
  RValue inf = RValue_Real(INFINITY);
  RValue nan = RValue_Real(NAN);
  RValue flagged = RValue_Real(3);
  flagged.kind |= 0x80000000u;  // flags above the kind are ignored
  RValue vec = RValue_OfKind(KIND_VEC3);
  // Some numbers are picked to sit on an edge. 16777217 is 2^24 + 1, which a float rounds to
  // 16777216, so it equals that int32. 4294967297 is 2^32 + 1, whose low 32 bits are 1. The gap of
  // 5e-9 lies inside 1e-08 but counts once the tolerance is 0.
  Case cases[] = {
      {"reals within the precision", RValue_Real(1), RValue_Real(1 + 5e-9), 1e-08, 0},
      {"reals, no tolerance", RValue_Real(1), RValue_Real(1 + 5e-9), 0, -1},
      {"real against int32 in single precision", RValue_Real(16777217), RValue_Int32(16777216), 1e-08, 0},
      {"real 0.1 against int32 0", RValue_Real(0.1), RValue_Int32(0), 1e-08, 1},
      {"int32 against real", RValue_Int32(2), RValue_Real(2.5), 1e-08, -1},
      {"real against int64", RValue_Real(5), RValue_Int64(7), 1e-08, -1},
      {"int64 against real", RValue_Int64(7), RValue_Real(5), 1e-08, 1},
      {"int32 against int64", RValue_Int32(-1), RValue_Int64(int64_t(1) << 40), 1e-08, -1},
      {"real 3 against the text 3.0000000001", RValue_Real(3), Str("3.0000000001"), 1e-08, -1},
      {"real 3 against the text 3", RValue_Real(3), Str("3"), 1e-08, 0},
      {"real against a leading number", RValue_Real(12), Str("12abc"), 1e-08, 0},
      {"real against a text without a number", RValue_Real(3), Str("abc"), 1e-08, 1},
      {"a text without a number against a real", Str("abc"), RValue_Real(3), 1e-08, 1},
      {"text against real", Str("2"), RValue_Real(3), 1e-08, -1},
      {"int32 against a text", RValue_Int32(4), Str("5"), 1e-08, -1},
      {"text against int64", Str("9"), RValue_Int64(5), 1e-08, 1},
      {"int32 against the low half of a parsed int64", RValue_Int32(1), Str("4294967297"), 1e-08, 0},
      {"bool against a text", boolTrue, Str("true"), 1e-08, 0},
      {"bool against a text without a bool", boolTrue, Str("maybe"), 1e-08, 1},
      {"text against bool", Str("0"), boolTrue, 1e-08, -1},
      {"bool true against int32 1", boolTrue, RValue_Int32(1), 1e-08, 0},
      {"bool 1.7 against int32 1 (truncated)", bool17, RValue_Int32(1), 1e-08, 0},
      {"int32 against bool", RValue_Int32(2), boolTrue, 1e-08, 1},
      {"bool against real", boolTrue, RValue_Real(1), 1e-08, 0},
      {"abc against abd", Str("abc"), Str("abd"), 1e-08, -1},
      {"b against abc", Str("b"), Str("abc"), 1e-08, 1},
      {"empty against missing", Str(""), missing, 1e-08, 0},
      {"missing against non-empty", missing, Str("x"), 1e-08, 1},
      {"non-empty against missing", Str("x"), missing, 1e-08, 1},
      {"bytes compare unsigned", Str("\xc3\xa9"), Str("z"), 1e-08, 1},
      {"undefined against real 0", Undefined(), RValue_Real(0), 1e-08, -1},
      {"real 0 against undefined", RValue_Real(0), Undefined(), 1e-08, -1},
      {"undefined against undefined", Undefined(), Undefined(), 1e-08, 0},
      {"equal infinities", inf, inf, 1e-08, 0},
      {"NaN against 1", nan, RValue_Real(1), 1e-08, 1},
      {"flags are not the kind", flagged, RValue_Real(3), 1e-08, 0},
      {"pointers by address, lower is greater", Pointer(16), Pointer(32), 1e-08, 1},
      {"pointers by address, higher is smaller", Pointer(32), Pointer(16), 1e-08, -1},
      {"the same pointer", Pointer(32), Pointer(32), 1e-08, 0},
      {"a real against a kind without a rule", RValue_Real(1), vec, 1e-08, -1},
      {"a kind without a rule against a real", vec, RValue_Real(1), 1e-08, 1},
      {"a string against undefined", Str("a"), Undefined(), 1e-08, 1},
      {"a pointer against a real", Pointer(8), RValue_Real(1), 1e-08, 1},
  };
  for (Case& c : cases) {
    EXPECT_EQ(DS_CompareValues(&c.a, &c.b, c.eps), c.expected) << c.what;
    // Both operands belong to the row, so they are released here, after the comparison has read
    // them.
    RValue_Free(&c.a);
    RValue_Free(&c.b);
  }
  RValue_Free(&missing);
}

// Two separate new arrays differ, since identity decides and not contents. Apart from the
// undefined cases the unequal answer is 1 in both directions, so it says "different" and gives no
// order.
TEST(DSCompare, ArraysCompareByIdentityAndAgainstUndefined) {
  RValue a, b;
  RValue_SetNewArray(&a);
  RValue_SetNewArray(&b);
  RValue none = RValue_OfKind(KIND_ARRAY);  // an array value without an array
  RValue undefined = Undefined();
  RValue real = RValue_Real(0);
  EXPECT_EQ(DS_CompareValues(&a, &a, 0), 0);
  EXPECT_EQ(DS_CompareValues(&a, &b, 0), 1);
  EXPECT_EQ(DS_CompareValues(&none, &none, 0), 1) << "two empty array values are not one array";
  EXPECT_EQ(DS_CompareValues(&a, &undefined, 0), 1);
  // An array value without an array equals undefined from either side, although it does not equal
  // itself.
  EXPECT_EQ(DS_CompareValues(&none, &undefined, 0), 0);
  EXPECT_EQ(DS_CompareValues(&undefined, &none, 0), 0);
  EXPECT_EQ(DS_CompareValues(&a, &real, 0), 1);
  EXPECT_EQ(DS_CompareValues(&real, &a, 0), 1);
  RValue_Free(&a);
  RValue_Free(&b);
}

// The precision is global state. The difference of 0.4 between 1 and 1.4 lies within 0.5, so the
// values are equal at first; at 1e-08 the same pair gives -1.
TEST(DSCompare, PrecisionIsKeptAsItsMagnitude) {
  DS_SetPrecision(-0.5);
  EXPECT_EQ(DS_Precision(), 0.5);
  RValue one = RValue_Real(1), more = RValue_Real(1.4);
  EXPECT_EQ(DS_CompareValues(&one, &more, DS_Precision()), 0);
  // This also puts back 1e-08 for later tests, as a plain TEST has no fixture to do it.
  DS_SetPrecision(1e-08);
  EXPECT_EQ(DS_CompareValues(&one, &more, DS_Precision()), -1);
}

}  // namespace
