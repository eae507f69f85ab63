/*
 * Compares two script values by looking up a rule for their pair of kinds in a table built at
 * compile time, then running that rule's case in DS_CompareValues. The helpers hold the
 * arithmetic: tolerant for numbers with a real side, exact for integers and parsed text. Several
 * rules answer 1 or -1 whichever operand comes first, so swapping the operands does not always
 * flip the sign.
 */
#include "data/ds_compare.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "value/number_conversions.h"
#include "value/rvalue.h"
#include "vm/vm_value_util.h"

namespace {

// The rule of each pair of kinds; kinds above bool take the last rule.
enum Rule : uint8_t {
  // Has to keep the value 0: the table starts zero-filled, so pairs that BuildRules leaves unset
  // get this rule.
  kOther,  // -1 when a is a real, else 1
  kRealReal,
  kRealInt32,
  kInt32Real,
  kRealInt64,
  kInt64Real,
  kIntInt,
  kBoolInt,
  kIntBool,
  kRealString,
  kStringReal,
  kIntString,
  kStringInt,
  kBoolString,
  kStringBool,
  kStringString,
  kArrayArray,
  kArrayUndefined,
  kUndefinedArray,
  kOne,
  kZero,
  kMinusOne,
  kIdentity,  // objects, pointers
};

constexpr int kKinds = 16;

constexpr std::array<uint8_t, kKinds * kKinds> BuildRules() {
  std::array<uint8_t, kKinds * kKinds> r{};
  // The row is the kind of a and the column the kind of b, so a pair that may come in either order
  // needs two entries.
  auto set = [&r](uint32_t a, uint32_t b, Rule rule) { r[a * kKinds + b] = rule; };
  const uint32_t realish[] = {KIND_REAL, KIND_BOOL};
  const uint32_t ints[] = {KIND_INT32, KIND_INT64};
  // Kinds that an array or undefined meet with a fixed answer.
  const uint32_t plain[] = {KIND_REAL, KIND_OBJECT, KIND_INT32, KIND_INT64, KIND_BOOL};
  for (uint32_t a : realish)
    for (uint32_t b : realish) set(a, b, kRealReal);
  set(KIND_REAL, KIND_INT32, kRealInt32);
  set(KIND_INT32, KIND_REAL, kInt32Real);
  set(KIND_REAL, KIND_INT64, kRealInt64);
  set(KIND_INT64, KIND_REAL, kInt64Real);
  for (uint32_t a : ints) {
    for (uint32_t b : ints) set(a, b, kIntInt);
    set(KIND_BOOL, a, kBoolInt);
    set(a, KIND_BOOL, kIntBool);
    set(a, KIND_STRING, kIntString);
    set(KIND_STRING, a, kStringInt);
  }
  set(KIND_REAL, KIND_STRING, kRealString);
  set(KIND_STRING, KIND_REAL, kStringReal);
  set(KIND_BOOL, KIND_STRING, kBoolString);
  set(KIND_STRING, KIND_BOOL, kStringBool);
  set(KIND_STRING, KIND_STRING, kStringString);
  set(KIND_ARRAY, KIND_ARRAY, kArrayArray);
  set(KIND_ARRAY, KIND_UNDEFINED, kArrayUndefined);
  set(KIND_UNDEFINED, KIND_ARRAY, kUndefinedArray);
  set(KIND_UNDEFINED, KIND_UNDEFINED, kZero);
  // Both orders get the same answer here: an array against these kinds gives 1, undefined gives
  // -1.
  for (uint32_t k : plain) {
    set(KIND_ARRAY, k, kOne);
    set(k, KIND_ARRAY, kOne);
    set(KIND_UNDEFINED, k, kMinusOne);
    set(k, KIND_UNDEFINED, kMinusOne);
  }
  set(KIND_OBJECT, KIND_OBJECT, kIdentity);
  set(KIND_PTR, KIND_PTR, kIdentity);
  return r;
}
constexpr std::array<uint8_t, kKinds * kKinds> kRules = BuildRules();

// Comparing instead of subtracting avoids overflow for values far apart.
int Sign64(int64_t a, int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

// 0 within epsilon, else 1 for a non-negative (or NaN) difference, else -1.
int TolerantSign(double d, double eps) {
  // NaN fails this test, so it is never equal. With a tolerance of 1e-08 a difference of 5e-09
  // gives 0 and one of -0.5 gives -1.
  if (std::fabs(d) <= eps) return 0;
  return d >= 0 || std::isnan(d) ? 1 : -1;
}

// Equal infinities subtract to NaN but compare equal.
double Difference(double a, double b) {
  // Only infinities of the same sign become 0; opposite ones subtract to an infinity and keep
  // their order.
  const double d = a - b;
  return std::isnan(d) && std::isinf(a) && std::isinf(b) ? 0.0 : d;
}

// A real against a parsed string uses no tolerance.
int ExactSign(double d) { return d == 0 ? 0 : (d < 0 ? -1 : 1); }

int64_t IntOf(const RValue* v) { return v->Kind() == KIND_INT32 ? v->v32 : v->v64; }

const char* TextOf(const RValue* v) { return v->GetString(); }

// The string side parsed as an int64 and compared with the integer side; an
// int32 side meets the parsed value's low 32 bits.
int IntAgainstText(const RValue* integer, const char* text, bool integerFirst) {
  int failed = 0;
  const int64_t parsed = VM_ParseInt64(text, false, &failed);
  // Text that is no number answers 1 without regard to integerFirst.
  if (failed) return 1;
  int64_t a = IntOf(integer);
  // The text 4294967297 has the low 32 bits 1, so it equals an int32 of 1 but not an int64 of 1.
  int64_t b = integer->Kind() == KIND_INT32 ? int64_t(int32_t(uint32_t(uint64_t(parsed)))) : parsed;
  return integerFirst ? Sign64(a, b) : Sign64(b, a);
}

int CompareTexts(const char* a, const char* b) {
  // A null text equals an empty one; against a text with characters the answer is 1, whichever
  // side is null.
  if (!a || !b) {
    const char* other = a ? a : b;
    return other && *other ? 1 : 0;
  }
  const int c = std::strcmp(a, b);  // compares as unsigned characters
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int CompareIdentity(const void* a, const void* b) {
  // Compared as integers because the language gives no dependable order between pointers to
  // unrelated objects.
  const uintptr_t x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
  return x == y ? 0 : (x < y ? 1 : -1);
}

}  // namespace

DsCompareState g_DsCompare;

void DS_SetPrecision(double precision) { g_DsCompare.precision = std::fabs(precision); }

int DS_CompareValues(const RValue* a, const RValue* b, double eps) {
  const uint32_t ka = a->Kind(), kb = b->Kind();
  // The range check comes before the lookup, since a kind of 16 or more would index outside the
  // table.
  const Rule rule = ka < kKinds && kb < kKinds ? Rule(kRules[ka * kKinds + kb]) : kOther;
  switch (rule) {
    case kRealReal:
      return TolerantSign(Difference(a->val, b->val), eps);
    case kRealInt32:
    case kInt32Real: {
      // Both sides are rounded to float before subtracting, so the int32 16777217 equals the real
      // 16777216.
      const float x = ka == KIND_INT32 ? float(a->v32) : float(a->val);
      const float y = kb == KIND_INT32 ? float(b->v32) : float(b->val);
      return TolerantSign(double(x - y), eps);
    }
    case kRealInt64:
      // The int64 is rounded to a double, so beyond 2 to the 53rd neighbours can merge:
      // 9007199254740993 equals the real 9007199254740992.
      return TolerantSign(a->val - double(b->v64), eps);
    case kInt64Real:
      return TolerantSign(double(a->v64) - b->val, eps);
    case kIntInt:
      // Integers of either width are widened to 64 bits and compared exactly; the epsilon plays no
      // part.
      return Sign64(IntOf(a), IntOf(b));
    case kBoolInt:
      // A bool keeps its number in val, which is converted to an integer first so that the
      // comparison is exact.
      return Sign64(VM_SaturateToInt64(a->val), IntOf(b));
    case kIntBool:
      return Sign64(IntOf(a), VM_SaturateToInt64(b->val));
    case kRealString:
    case kStringReal: {
      const bool realFirst = rule == kRealString;
      int failed = 0;
      const double parsed = VM_ParseDouble(TextOf(realFirst ? b : a), false, &failed);
      if (failed) return 1;
      const double d = realFirst ? Difference(a->val, parsed) : Difference(parsed, b->val);
      // A NaN left on either side answers 1 in both orders, like text that does not parse.
      return std::isnan(d) ? 1 : ExactSign(d);
    }
    case kIntString:
      return IntAgainstText(a, TextOf(b), true);
    case kStringInt:
      return IntAgainstText(b, TextOf(a), false);
    case kBoolString:
    case kStringBool: {
      const bool boolFirst = rule == kBoolString;
      int failed = 0;
      const bool parsed = VM_ParseBool(TextOf(boolFirst ? b : a), false, &failed);
      if (failed) return 1;
      // The text counts as 1 or 0 and is compared with the bool's stored number as an integer.
      const int64_t truth = parsed ? 1 : 0;
      return boolFirst ? Sign64(VM_SaturateToInt64(a->val), truth) : Sign64(truth, VM_SaturateToInt64(b->val));
    }
    case kStringString:
      return CompareTexts(TextOf(a), TextOf(b));
    case kArrayArray:
      // Arrays are equal only when they share the same storage; their elements are not looked at,
      // and two null arrays give 1.
      return a->pArray && a->pArray == b->pArray ? 0 : 1;
    case kArrayUndefined:
      // An array value without storage counts as equal to undefined.
      return a->pArray ? 1 : 0;
    case kUndefinedArray:
      return b->pArray ? 1 : 0;
    case kOne:
      return 1;
    case kZero:
      return 0;
    case kMinusOne:
      return -1;
    case kIdentity:
      return CompareIdentity(a->ptr, b->ptr);
    case kOther:
      break;
  }
  return ka == KIND_REAL ? -1 : 1;
}
