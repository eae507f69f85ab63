// Value and text utilities shared by the instruction handlers and built-ins.
#pragma once
#include <cstddef>
#include <cstdint>

#include "value/number_conversions.h"

struct RValue;
struct VMExecState;
class KXObjectBase;

// Reads a typed stack slot as a value (an int32 slot becomes a real; a string
// slot shares its holder without counting); returns the address after it.
const uint8_t* VM_ReadStackValue(RValue* out, int type, const uint8_t* slot);
// 8 for double and int64, 16 for variable, 4 for float, int32, bool and
// string, 0 for types above 6.
int VM_GetStackSlotSize(int type);
// Reads a stack operand as a value for the script-object forms: the value
// takes over the slot's reference (a raw string is taken from its handle), so
// the caller frees it. Returns the slot's size.
int VM_ReadScriptOperand(const uint8_t* slot, unsigned type, RValue* out);

// Reporting conversions: *failed becomes 1 when nothing was converted; with
// `report` set a failure raises the conversion message.
double VM_ParseDouble(const char* text, bool report, int* failed);
int64_t VM_ParseInt64(const char* text, bool report, int* failed);
bool VM_ParseBool(const char* text, bool report, int* failed);

// C strings from the memory manager.
char* VM_StrDup(const char* text);
char* VM_StrDupLength(const char* text, int* length);
size_t VM_StrNLen(const char* bytes, size_t maximum);
void VM_IntToString(int value, char* buffer, int radix);
void VM_Free(void* block);

// fmod(a, b) bit for bit, without the library call or an integer division
// where the operands allow.
inline double VM_RealMod(double a, double b) {
  const double x = __builtin_fabs(a), m = __builtin_fabs(b);
  // A whole divisor below 2^31 and a dividend below 2^31: the quotient taken
  // through the divisor's reciprocal is off by at most one (its error is
  // below 2^-20), which one correction step fixes; every other step is exact
  // (products and differences stay below 2^32 in multiples of a's last
  // place), so the result is fmod's.
  if (x < 2147483648.0 && m >= 1.0 && m < 2147483648.0 && double(int64_t(m)) == m) {
    double r = x - double(int64_t(x * (1.0 / m))) * m;
    if (r < 0)
      r += m;
    else if (r >= m)
      r -= m;
    return __builtin_signbit(a) ? -r : r;
  }
  constexpr double kExact = 9007199254740992.0;  // 2^53
  if (a > -kExact && a < kExact && b > -kExact && b < kExact) {
    const int64_t ia = int64_t(a), ib = int64_t(b);
    if (double(ia) == a && double(ib) == b && ib != 0) {
      const int64_t r = ib == -1 ? 0 : ia % ib;  // INT64_MIN % -1 traps
      return r == 0 && __builtin_signbit(a) ? -0.0 : double(r);
    }
  }
  return __builtin_fmod(a, b);
}

// Whether an element index taken from the stack names an element; raises
// "Variable Index [-2147483648] out of range" when it does not. That index,
// which a real outside the int32 range converts to, stands for "the whole
// value" in the value model's element access, so it would read or replace
// the whole array instead of failing.
bool VM_CheckElementIndex(VMExecState* state, int32_t index);

// The script object a pointer value names: only a pointer to an object the
// collector knows, else null (pointer values also carry cell references,
// routines and handles).
KXObjectBase* VM_ObjectOfPointer(const RValue& v);
