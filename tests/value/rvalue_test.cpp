/*
 * Checks how RValues behave when they are converted, copied, freed, turned into text, hashed,
 * repeated and serialised. The tests build values by hand, pass them to the RValue_ functions and
 * compare either the result or the message that ErrorOf collects from the call. Strings made here
 * are released with RValue_Free, while arrays mostly live in named cells of global_. The
 * serialisation tests fill a Buffer_Standard and seek back to its start before reading, because
 * writing leaves the position at the end. Some tests also switch shared state, namely
 * g_VMError.quietErrors and g_GC.stressMode.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <variant>

#include "data/buffer.h"
#include "data/value_serialise.h"
#include "value/gc.h"
#include "value/ref_string.h"
#include "value_test_env.h"

namespace {

using Expect = std::variant<double, std::string>;  // a result, or the error text

// One input with its five expected outcomes. The value is described by a function, so it is
// created inside the loop that converts it and can be freed there.
struct Row {
  const char* name;
  std::function<RValue(KXObjectBase* global)> make;
  // Numeric results are held as doubles even for the integer conversions, so an expected int64
  // must be a number a double holds exactly, such as -2^63.
  Expect real, i32, i64, boolean, ptr;
};

// The format must contain exactly one %d, which receives the kind.
std::string Err(const char* fmt, int kind) {
  char buf[128];
  std::snprintf(buf, sizeof buf, fmt, kind);
  return buf;
}

// The result holds a string reference that the caller has to release with RValue_Free.
RValue Str(const char* s) {
  RValue v;
  v.InitString(s);
  return v;
}

// The alternative held by want decides the mode: text means the conversion must fail with that
// message, a number means it must succeed. T is the type the result is stored and compared in.
template <typename T, typename F>
void Check(const char* row, const char* conv, const RValue& v, const Expect& want, F convert) {
  SCOPED_TRACE(std::string(row) + " " + conv);
  if (auto* text = std::get_if<std::string>(&want)) {
    EXPECT_EQ(*text, ErrorOf([&] { convert(&v); }));
  } else {
    // If the conversion fails unexpectedly, got keeps its zero value and the comparison with "<no
    // error>" prints the message that was raised.
    T got{};
    std::string err = ErrorOf([&] { got = convert(&v); });
    EXPECT_EQ("<no error>", err);
    double w = std::get<double>(want);
    // NaN never equals itself, so an expected NaN needs its own test instead of EXPECT_EQ.
    if (std::isnan(w))
      EXPECT_TRUE(std::isnan(static_cast<double>(got)));
    else
      EXPECT_EQ(static_cast<T>(w), got);
  }
}

class RValueTest : public ValueTest {};

TEST_F(RValueTest, ConversionsOfEveryKind) {
  const double kMin32 = -2147483648.0;
  // Columns are real, int32, int64, bool and pointer. Fractions are cut towards zero, and a real
  // outside the integer's range, or NaN, gives that type's minimum. A real is true only above 0.5,
  // hence the rows 0.5 and 0.51. Strings are read as hexadecimal for a pointer: "12" gives 0x12 =
  // 18 and "abc" gives 0xabc = 2748. An int64 keeps its low 32 bits as int32, so 2^32+5 becomes 5.
  const Row rows[] = {
      {"real 3.9", [](auto*) { return RValue_Real(3.9); }, 3.9, 3.0, 3.0, 1.0, 3.0},
      {"real -3.9", [](auto*) { return RValue_Real(-3.9); }, -3.9, -3.0, -3.0, 0.0, -3.0},
      {"real 3e10", [](auto*) { return RValue_Real(3e10); }, 3e10, kMin32, 3e10, 1.0, 3e10},
      {"real NaN", [](auto*) { return RValue_Real(NAN); }, NAN, kMin32, -9223372036854775808.0, 0.0,
       -9223372036854775808.0},
      {"real 0.5", [](auto*) { return RValue_Real(0.5); }, 0.5, 0.0, 0.0, 0.0, 0.0},
      {"real 0.51", [](auto*) { return RValue_Real(0.51); }, 0.51, 0.0, 0.0, 1.0, 0.0},
      {"bool true", [](auto*) { return RValue_Bool(true); }, 1.0, 1.0, 1.0, 1.0, 1.0},
      {"string 12", [](auto*) { return Str("12"); }, 12.0, 12.0, 12.0, 1.0, 18.0},
      {"string abc", [](auto*) { return Str("abc"); }, "unable to convert string \"abc\" to number",
       "unable to convert string \"abc\" to integer", "unable to convert string \"abc\" to int64",
       "unable to convert string \"abc\" to bool", 2748.0},
      {"string null", [](auto*) { return RValue_OfKind(KIND_STRING); }, 0.0, 0.0, 0.0, 0.0, 0.0},
      {"array",
       [](KXObjectBase* g) {
         RValue v;
         RValue_SetNewArray(&v);
         return v;
       },
       "REAL argument is array", "I32 argument is array", "INT64 argument is array", "bool argument is array",
       "PTR argument is array"},
      {"ptr",
       [](auto*) {
         RValue v = RValue_OfKind(KIND_PTR);
         v.ptr = reinterpret_cast<void*>(0x1234);
         return v;
       },
       4660.0, 4660.0, 4660.0, "bool argument is ptr", 4660.0},
      {"undefined", [](auto*) { return RValue_OfKind(KIND_UNDEFINED); }, "REAL argument is undefined",
       "I32 argument is undefined", "I64 argument is undefined", 0.0, "PTR argument is undefined"},
      {"int32 -7", [](auto*) { return RValue_Int32(-7); }, -7.0, -7.0, -7.0, 0.0, -7.0},
      {"int64 2^32+5", [](auto*) { return RValue_Int64((int64_t{1} << 32) + 5); }, 4294967301.0, 5.0,
       4294967301.0, 1.0, 4294967301.0},
      {"unset", [](auto*) { return RValue(); }, "REAL argument is unset", "I32 argument is unset",
       "I64 argument is unset", "bool argument is unset", "PTR argument is unset"},
  };
  for (const Row& row : rows) {
    // The five conversions take the value as const and share it, so it is freed once, after the
    // last of them.
    RValue v = row.make(global_);
    Check<double>(row.name, "ToReal", v, row.real, RValue_ToReal);
    Check<int32_t>(row.name, "ToInt32", v, row.i32, RValue_ToInt32);
    Check<int64_t>(row.name, "ToInt64", v, row.i64, RValue_ToInt64);
    Check<bool>(row.name, "ToBool", v, row.boolean, RValue_ToBool);
    // Check compares through a cast from double, which a pointer type does not allow, so the
    // address is turned into an integer first.
    Check<intptr_t>(row.name, "ToPtr", v, row.ptr,
                    [](const RValue* x) { return reinterpret_cast<intptr_t>(RValue_ToPtr(x)); });
    RValue_Free(&v);
  }
  // Kinds without conversions report their number.
  for (uint32_t kind : {KIND_VEC3, KIND_VEC4, KIND_VEC44, KIND_ACCESSOR, KIND_NULL, KIND_ITERATOR}) {
    RValue v = RValue_OfKind(kind);
    int k = static_cast<int>(kind);
    EXPECT_EQ(Err("REAL argument incorrect type %d", k), ErrorOf([&] { RValue_ToReal(&v); }));
    EXPECT_EQ(Err("I32 argument incorrect type %d", k), ErrorOf([&] { RValue_ToInt32(&v); }));
    EXPECT_EQ(Err("I64 argument incorrect type %d", k), ErrorOf([&] { RValue_ToInt64(&v); }));
    EXPECT_EQ(Err("bool argument incorrect type %d", k), ErrorOf([&] { RValue_ToBool(&v); }));
    EXPECT_EQ(Err("PTR argument incorrect type %d", k), ErrorOf([&] { RValue_ToPtr(&v); }));
  }
}

// The four numeric conversions see the instance as the number 100005 given to CInstance_New, which
// is also why it counts as true. Only ToPtr yields the address of the object.
TEST_F(RValueTest, ObjectsConvertThroughToNumber) {
  CInstance* inst = CInstance_New(0, 0, 100005, -1, false);
  Root(inst);
  RValue v = RValue_OfKind(KIND_OBJECT);
  v.pObj = inst;
  EXPECT_EQ(100005.0, RValue_ToReal(&v));
  EXPECT_EQ(100005, RValue_ToInt32(&v));
  EXPECT_EQ(100005, RValue_ToInt64(&v));
  EXPECT_TRUE(RValue_ToBool(&v));
  EXPECT_EQ(inst, RValue_ToPtr(&v));
}

// With quietErrors set, a failed conversion returns a usable value instead of raising: 0 for
// undefined, and the leading digits for a string such as "12abc". The failure still shows in
// errorSeen.
TEST_F(RValueTest, QuietErrorsReturnDefaults) {
  g_VMError.quietErrors = true;
  RValue u = RValue_OfKind(KIND_UNDEFINED);
  EXPECT_EQ(0.0, RValue_ToReal(&u));
  EXPECT_TRUE(g_VMError.errorSeen);
  RValue s = Str("12abc");
  EXPECT_EQ(12, RValue_ToInt32(&s));  // the parsed prefix
  RValue_Free(&s);
}

TEST_F(RValueTest, FreeAndCopyFollowTheKindRules) {
  RValue s = Str("shared");
  RValue copy;
  // Copying a string shares the RefString and raises its count to 2; freeing one holder lowers it
  // to 1 and leaves the other usable.
  RValue_Copy(&copy, &s);
  EXPECT_EQ(s.pRefString, copy.pRefString);
  EXPECT_EQ(2, s.pRefString->m_refCount);
  RValue_Free(&copy);
  EXPECT_EQ(1, s.pRefString->m_refCount);
  // A freed value becomes undefined with its flags cleared, so it no longer refers to the string.
  EXPECT_EQ(KIND_UNDEFINED, copy.kind);
  EXPECT_EQ(0u, copy.flags);
  RValue_Free(&s);

  // Kinds without a payload copy as a zero payload.
  for (uint32_t kind : {KIND_VEC3, KIND_VEC4, KIND_VEC44, KIND_ACCESSOR, KIND_NULL}) {
    RValue src = RValue_OfKind(kind);
    // A non-zero payload is planted so that the check below can tell a cleared payload from one
    // that was merely copied. The flags, by contrast, must come across unchanged.
    src.v64 = 0x55;
    src.flags = 7;
    RValue dst;
    RValue_Copy(&dst, &src);
    EXPECT_EQ(kind, dst.kind);
    EXPECT_EQ(7u, dst.flags);
    EXPECT_EQ(0, dst.v64);
  }

  // An owned pointer is deleted with its value.
  struct Probe : CValueOwned {
    explicit Probe(bool* d) : deleted(d) {}
    // Reports through a bool outside the object, which can still be read after the object is gone.
    ~Probe() override { *deleted = true; }
    bool* deleted;
  };
  bool deleted = false;
  RValue p = RValue_OfKind(KIND_PTR);
  p.ptr = new Probe(&deleted);
  // This flag hands the Probe to the value: RValue_Free deletes it, so the test must not delete it
  // as well.
  p.flags = FLAG_OWNED;
  RValue_Free(&p);
  EXPECT_TRUE(deleted);
}

// RValue_ToText returns a buffer the caller owns, so the text is copied before KX_FREE releases
// it.
std::string Text(const RValue& v) {
  char* t = RValue_ToText(&v);
  std::string s = t;
  KX_FREE(t);
  return s;
}

// Whole reals are written without decimals and others with two, so 2.0 gives "2" and 2.5 gives
// "2.50". KIND_NULL gives empty text, whereas an object value without an object gives "null".
TEST_F(RValueTest, DisplayText) {
  EXPECT_EQ("2", Text(RValue_Real(2.0)));
  EXPECT_EQ("2.50", Text(RValue_Real(2.5)));
  EXPECT_EQ("-3", Text(RValue_Real(-3.0)));
  EXPECT_EQ("NaN", Text(RValue_Real(NAN)));
  EXPECT_EQ("1", Text(RValue_Bool(true)));
  EXPECT_EQ("0", Text(RValue_Bool(false)));
  EXPECT_EQ("-12", Text(RValue_Int32(-12)));
  EXPECT_EQ("123456789012", Text(RValue_Int64(123456789012)));
  EXPECT_EQ("undefined", Text(RValue_OfKind(KIND_UNDEFINED)));
  EXPECT_EQ("", Text(RValue_OfKind(KIND_NULL)));
  EXPECT_EQ("null", Text(RValue_OfKind(KIND_OBJECT)));
  EXPECT_EQ("STRING argument is unset", ErrorOf([] { Text(RValue()); }));

  RValue* cell = global_->GetOrAddByName("a");
  RValue one = RValue_Real(1), a = Str("a");
  // Assigning to an index turns the fresh cell into an array, so no separate creation step is
  // needed.
  RValue_AssignIndexed(cell, &one, 0);
  RValue_AssignIndexed(cell, &a, 1);
  EXPECT_EQ("[ 1,\"a\" ]", Text(*cell));
  EXPECT_EQ("a", Text(a));  // strings are quoted only inside containers
  RValue_Free(&a);
}

// The recursion check concerns arrays still being written, not arrays already finished. That is
// why inner may appear twice inside outer, but not inside itself.
TEST_F(RValueTest, RecursiveArraysAreCutOnlyWhereTheyReenter) {
  RValue* outer = global_->GetOrAddByName("outer");
  RValue* inner = global_->GetOrAddByName("inner");
  RValue one = RValue_Real(1);
  RValue_AssignIndexed(inner, &one, 0);
  // The same inner array twice side by side is written in full twice.
  RValue_AssignIndexed(outer, inner, 0);
  RValue_AssignIndexed(outer, inner, 1);
  EXPECT_EQ("[ [ 1 ],[ 1 ] ]", Text(*outer));
  // An array holding itself.
  RValue_AssignIndexed(inner, inner, 1);
  // The text is made twice because a guard left set by the first call would spoil the second.
  EXPECT_EQ("[ 1,\"Warning: recursive array found\" ]", Text(*inner));
  EXPECT_EQ("[ 1,\"Warning: recursive array found\" ]", Text(*inner));  // the guard resets
}

TEST_F(RValueTest, RealsTooLargeForAnIntegerAreWrittenWhole) {
  // These reals lie beyond the int64 range, 9.3e18 only just, since 2^63 is about 9.22e18. They
  // are expected with two decimals although they are whole, unlike 2.0.
  for (double d : {1e300, -1.7976931348623157e308, 9.3e18, 123456789012345678901234567890.0}) {
    char want[400];
    std::snprintf(want, sizeof want, "%.2f", d);
    EXPECT_EQ(want, Text(RValue_Real(d)));
  }
  // The longest case is one sign, 309 digits, a point and two decimals: 1 + 309 + 1 + 2 = 313,
  // which also fits the 400 bytes of want.
  EXPECT_EQ(313u, Text(RValue_Real(-1.7976931348623157e308)).size());
}

// An array chain nested deeper than the bound: each level holds the next.
RValue DeepArray(int levels) {
  // The earlier setting is remembered so that the end of the function restores it rather than
  // forcing a fixed one.
  const bool stress = g_GC.stressMode;
  g_GC.stressMode = false;  // the chain is kept by native values while it is built
  // The innermost value is the real 0 and each pass wraps it in one more array, so three levels
  // read "[ [ [ 0 ] ] ]".
  RValue chain = RValue_Real(0);
  for (int i = 0; i < levels; ++i) {
    RValue outer;
    RValue_SetNewArray(&outer);
    EXPECT_TRUE(outer.pArray->Resize(1));
    *outer.pArray->Element(0) = chain;  // moves the reference
    // The new array is now the head of the chain and holds the previous head, so the caller
    // receives a single value to free.
    chain = outer;
  }
  g_GC.stressMode = stress;
  return chain;
}

TEST_F(RValueTest, DeeplyNestedArraysAreRefusedNotOverflowed) {
  RValue deep = DeepArray(60000);
  // Sixty thousand levels are far past the bound of 1000, so the writer must stop with an error
  // instead of descending to the end.
  EXPECT_EQ("unable to write the text of a value nested more than 1000 deep", ErrorOf([&] { Text(deep); }));
  // The guard is whole again afterwards.
  RValue* inner = global_->GetOrAddByName("inner");
  RValue one = RValue_Real(1);
  RValue_AssignIndexed(inner, &one, 0);
  RValue_AssignIndexed(inner, inner, 1);
  EXPECT_EQ("[ 1,\"Warning: recursive array found\" ]", Text(*inner));
  // A short chain must still be written in full, which shows that the depth count also fell back
  // after the refusal.
  RValue shallow = DeepArray(3);
  EXPECT_EQ("[ [ [ 0 ] ] ]", Text(shallow));
  RValue_Free(&shallow);
  RValue_Free(&deep);
}

TEST_F(RValueTest, HashAndKindNames) {
  RValue s = Str("abc");
  EXPECT_EQ(0xCADBBE3Du, RValue_Hash(&s));
  RValue_Free(&s);
  // The cast to a const reference makes it possible to take the address of the temporary, which
  // lives until the end of the full expression.
  EXPECT_EQ(1u, RValue_Hash(&(const RValue&)RValue_OfKind(KIND_UNDEFINED)));
  RValue r = RValue_Real(1.0);
  EXPECT_EQ(0u, RValue_Hash(&r));  // low word of 0x3FF0000000000000
  EXPECT_EQ("HASH argument is unset", ErrorOf([] {
              RValue u;
              RValue_Hash(&u);
            }));

  // Pairs each kind with its display name. KIND_UNSET and a number that is no kind, 99, both fall
  // back to "unknown".
  const std::pair<uint32_t, const char*> names[] = {
      {KIND_REAL, "number"}, {KIND_STRING, "string"},      {KIND_ARRAY, "array"},       {KIND_PTR, "ptr"},
      {KIND_VEC3, "vec3"},   {KIND_UNDEFINED, "undefined"}, {KIND_OBJECT, "struct"},    {KIND_INT32, "int32"},
      {KIND_VEC4, "vec4"},   {KIND_VEC44, "vec44"},        {KIND_INT64, "int64"},       {KIND_ACCESSOR, "accessor"},
      {KIND_NULL, "null"},   {KIND_BOOL, "bool"},          {KIND_ITERATOR, "iterator"}, {KIND_UNSET, "unknown"},
      {99, "unknown"}};
  for (auto [kind, name] : names) EXPECT_STREQ(name, RValue_KindName(&(const RValue&)RValue_OfKind(kind)));
  // A bare KIND_OBJECT reads "struct" above, so the name here has to come from what
  // SetNewScriptRef stored, not from the object kind alone.
  RValue method;
  method.SetNewScriptRef();
  EXPECT_STREQ("method", RValue_KindName(&method));
}

TEST_F(RValueTest, RepeatBuildsText) {
  RValue n = RValue_Real(3), s = Str("ab");
  // The first argument is both the count and the destination: n goes in as 3 and comes out holding
  // "ababab", so it must be freed as a string afterwards.
  RValue_Repeat(&n, &s);
  EXPECT_STREQ("ababab", n.GetString());
  RValue zero = RValue_Real(0);
  RValue_Repeat(&zero, &s);
  // Zero repeats give a real empty string, not a null one, which EXPECT_STREQ would tell apart.
  EXPECT_STREQ("", zero.GetString());
  RValue_Free(&n);
  RValue_Free(&zero);
  // A result past the largest string is refused before anything is made.
  RValue many = RValue_Real(1.2e9);
  // Two bytes times 1.2e9 repeats is 2,400,000,000 bytes, the size quoted in the message.
  EXPECT_EQ("string too long (2400000000 bytes)", ErrorOf([&] { RValue_Repeat(&many, &s); }));
  RValue_Free(&s);
  // The same for the concatenation of texts whose lengths add past it.
  EXPECT_EQ("string too long (2147483648 bytes)",
            ErrorOf([] { RefString::Concat("a", size_t(1) << 30, "b", size_t(1) << 30); }));
}

// In-place appends: a holder without text, its own text as the piece, and
// growth past the block (which at least doubles, so few blocks are made).
TEST_F(RValueTest, StringAppendExtendsAHolderInPlace) {
  RefString* s = RefString::Create(nullptr);
  ASSERT_TRUE(RefString::Append(s, "ab", 2));
  EXPECT_STREQ("ab", s->Get());
  // The piece lies inside the very block being extended, so Append must still copy the right bytes
  // if the text moves to a new block.
  ASSERT_TRUE(RefString::Append(s, s->Get(), s->m_size));  // s + s
  EXPECT_STREQ("abab", s->Get());
  // The length argument decides, not the terminator: "zz" with length 0 adds nothing and the size
  // stays 4.
  EXPECT_TRUE(RefString::Append(s, "zz", 0));
  EXPECT_EQ(4, s->m_size);
  int blocks = 0;
  for (int i = 0; i < 1000; ++i) {
    const char* before = s->Get();
    ASSERT_TRUE(RefString::Append(s, "xyz", 3));
    // Adds one whenever the text's address changed, which means it moved to another block.
    blocks += s->Get() != before;
  }
  // Four characters from before plus 1000 times three.
  EXPECT_EQ(3004, s->m_size);
  EXPECT_EQ(3004, int(std::strlen(s->Get())));
  // The capacity must exceed the size, which leaves room for the closing zero byte.
  EXPECT_LT(s->m_size, s->m_capacity);
  // Ten doublings take 4 to 4096, already past 3004, so 12 leaves a little slack. Growth by a
  // fixed small step would exceed it.
  EXPECT_LE(blocks, 12);
  RefString::Release(s);
}

TEST_F(RValueTest, SerialiseRoundTripOfEveryKind) {
  RValue* arr = global_->GetOrAddByName("arr");
  RValue elems[] = {RValue_Real(2.5), Str("txt"), RValue_Int64(-9000000000LL)};
  for (int i = 0; i < 3; ++i) RValue_AssignIndexed(arr, &elems[i], i);
  // The array keeps its own reference to the text, so the local one can go now even though arr is
  // still read below.
  RValue_Free(&elems[1]);

  RValue ptr = RValue_OfKind(KIND_PTR);
  ptr.ptr = reinterpret_cast<void*>(0x7f001234abcdLL);
  RValue values[] = {RValue_Real(-1.25),       Str("héllo"),        *arr,
                     ptr,                      RValue_OfKind(KIND_VEC3), RValue_OfKind(KIND_UNDEFINED),
                     RValue_Int32(-42),        RValue_OfKind(KIND_VEC4), RValue_OfKind(KIND_VEC44),
                     RValue_Int64(INT64_MIN),  RValue_OfKind(KIND_NULL), RValue_Bool(true),
                     RValue()};
  Buffer_Standard buf(0, buffer_grow, 1);
  // The values are written back to back into one buffer, so the loop that reads them must follow
  // the same order.
  for (const RValue& v : values) ASSERT_TRUE(RValue_Serialise(&v, &buf));
  // The pointer's address appears nowhere in the bytes.
  const std::string bytes(reinterpret_cast<const char*>(buf.m_pData), size_t(buf.m_UsedSize));
  // Searching for only four of the address bytes also catches an address that was written in part.
  EXPECT_EQ(bytes.find(std::string(reinterpret_cast<const char*>(&ptr.ptr), 4)), std::string::npos);
  buf.Seek(buffer_seek_start, 0);
  for (const RValue& v : values) {
    RValue* back = global_->GetOrAddByName("back");
    RValue_Deserialise(back, &buf);
    SCOPED_TRACE(RValue_KindName(&v));
    // Stops the test on a mismatch, because the switch below reads the payload member that belongs
    // to v's kind.
    ASSERT_EQ(v.kind, back->kind);
    switch (v.Kind()) {
      case KIND_REAL:
      case KIND_BOOL: EXPECT_EQ(v.val, back->val); break;
      case KIND_INT32: EXPECT_EQ(v.v32, back->v32); break;
      case KIND_INT64: EXPECT_EQ(v.v64, back->v64); break;
      case KIND_PTR: EXPECT_EQ(nullptr, back->ptr); break;  // an address is never written
      case KIND_STRING: EXPECT_STREQ(v.GetString(), back->GetString()); break;
      case KIND_ARRAY: {
        ASSERT_EQ(3, back->pArray->Length());
        // Reading builds a new array with equal contents rather than pointing back at the one that
        // was written.
        EXPECT_NE(v.pArray, back->pArray);
        EXPECT_EQ(2.5, back->pArray->Element(0)->val);
        EXPECT_STREQ("txt", back->pArray->Element(1)->GetString());
        EXPECT_EQ(KIND_INT64, back->pArray->Element(2)->kind);
        EXPECT_EQ(-9000000000LL, back->pArray->Element(2)->v64);
        break;
      }
      // The remaining kinds carry no payload in the bytes, so they come back as zero.
      default: EXPECT_EQ(0, back->v64); break;
    }
  }
  // Equal only if the reads consumed exactly what the writes produced, with nothing skipped or
  // left over.
  EXPECT_EQ(buf.m_UsedSize, buf.m_Position);
  RValue_Free(&values[1]);
  EXPECT_EQ(0, GC_VerifyHeap());
}

// An object other than an instance (a struct, a method), an accessor and an
// iterator have no form in the bytes: the writer refuses them (whatever array holds them, the
// place named), and the reader refuses their kind words, and kinds no value
// has, as damage, never making an object value that names nothing.
TEST_F(RValueTest, ValuesWithoutAFormAreRefusedBothWays) {
  KXObjectBase* obj = KXObjectBase::Alloc(0, KIND_UNSET, OBJKIND_OBJECT, false);
  RValue object = RValue_OfKind(KIND_OBJECT);
  object.pObj = obj;
  // Held for the whole test: the allocations below may collect.
  RootedValue kept;
  kept.Set(&object);
  RValue* holder = global_->GetOrAddByName("holder");
  RValue plain = RValue_Real(5);
  RValue_AssignIndexed(holder, &plain, 0);
  RValue nested;
  RValue_SetNewArray(&nested);
  RValue_ArraySet(&nested, &plain, 0);
  // Puts the object at index 1 of an array that itself goes to index 1 of holder, which makes the
  // expected place "[1][1]".
  RValue_ArraySet(&nested, &object, 1);
  RValue_AssignIndexed(holder, &nested, 1);
  RValue_Free(&nested);
  // Starts with leftover text to show that a refusal replaces it and that a value which can be
  // written clears it.
  std::string where = "stale";
  EXPECT_FALSE(RValue_Serialisable(holder, &where));
  EXPECT_EQ(where, "[1][1]");
  EXPECT_TRUE(RValue_Serialisable(&plain, &where));
  EXPECT_EQ(where, "");
  for (uint32_t kind : {uint32_t(KIND_OBJECT), uint32_t(KIND_ACCESSOR), uint32_t(KIND_ITERATOR)}) {
    SCOPED_TRACE(kind);
    RValue v = kind == KIND_OBJECT ? object : RValue_OfKind(kind);
    Buffer_Standard out(0, buffer_grow, 1);
    EXPECT_FALSE(RValue_Serialise(&v, &out));
    // The place is optional: callers that need only the answer pass nullptr.
    EXPECT_FALSE(RValue_Serialisable(&v, nullptr));
  }
  Buffer_Standard out(0, buffer_grow, 1);
  EXPECT_FALSE(RValue_Serialise(holder, &out)) << "an array holding one is refused too";
  // Kind words laid by hand: each read gives undefined after the error.
  for (int32_t kind : {6, 11, 14, 15, 99, -1}) {
    SCOPED_TRACE(kind);
    Buffer_Standard in(0, buffer_grow, 1);
    // Buffer writes take an RValue, so the kind number travels as a real and is stored as a 32-bit
    // word.
    RValue word = RValue_Real(kind);
    ASSERT_TRUE(in.Write(eBuffer_S32, &word));
    in.Seek(buffer_seek_start, 0);
    RValue* back = global_->GetOrAddByName("back");
    EXPECT_EQ("unable to read a serialised value of kind " + std::to_string(kind) + ": damaged data",
              ErrorOf([&] { RValue_Deserialise(back, &in); }));
    EXPECT_EQ(back->Kind(), KIND_UNDEFINED);
  }
  EXPECT_EQ(0, GC_VerifyHeap());
}

TEST_F(RValueTest, DamagedSerialisedArraysAreReported) {
  Buffer_Standard buf(0, buffer_grow, 1);
  // An array starts with its kind word and then its element count, both 32-bit. A negative count
  // can never be valid and must be reported before any element is read.
  RValue kind = RValue_Real(KIND_ARRAY), count = RValue_Real(-5);
  ASSERT_TRUE(buf.Write(eBuffer_S32, &kind));
  ASSERT_TRUE(buf.Write(eBuffer_S32, &count));
  buf.Seek(buffer_seek_start, 0);
  RValue* back = global_->GetOrAddByName("back");
  EXPECT_EQ("unable to read a serialised array: damaged data", ErrorOf([&] { RValue_Deserialise(back, &buf); }));
}

// Counts are bounded by the bytes left: each element takes at least four.
TEST_F(RValueTest, SerialisedArrayCountsAreBoundedByTheBytesLeft) {
  // An undefined element is just its four-byte kind word, so elements times four is what remains
  // after the count. With two elements, 8 bytes are left and a count of 3 needs 12, which is
  // refused; with three elements, 12 bytes are enough.
  const struct {
    const char* name;
    int32_t count;
    int elements;  // undefined elements actually present (four bytes each)
    bool ok;
  } cases[] = {
      {"64M elements from 8 bytes", 64 * 1024 * 1024, 0, false},
      {"one more than the bytes hold", 3, 2, false},
      {"exactly what the bytes hold", 3, 3, true},
      {"empty", 0, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Buffer_Standard buf(0, buffer_grow, 1);
    RValue kind = RValue_Real(KIND_ARRAY), count = RValue_Real(c.count), undef = RValue_Real(KIND_UNDEFINED);
    ASSERT_TRUE(buf.Write(eBuffer_S32, &kind));
    ASSERT_TRUE(buf.Write(eBuffer_S32, &count));
    for (int i = 0; i < c.elements; ++i) ASSERT_TRUE(buf.Write(eBuffer_S32, &undef));
    buf.Seek(buffer_seek_start, 0);
    RValue* back = global_->GetOrAddByName("back");
    const std::string error = ErrorOf([&] { RValue_Deserialise(back, &buf); });
    if (c.ok) {
      EXPECT_EQ("<no error>", error);
      ASSERT_EQ(KIND_ARRAY, back->Kind());
      // For the empty case this confirms that a count of zero gives a true array of length 0, not
      // an error.
      EXPECT_EQ(c.count, back->pArray->Length());
    } else {
      EXPECT_EQ("unable to read a serialised array: damaged data", error);
    }
  }
}

}  // namespace
