// Conversions of script values to native numbers, Booleans and pointers, with
// the exact error texts scripts see.
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/crc32.h"
#include "value/js_conversions.h"
#include "value/js_object.h"
#include "value/ref_array.h"
#include "value/ref_string.h"
#include "value/rvalue.h"
#include "value/script_error.h"
#include "value/number_conversions.h"

namespace {

// Null when the value has no string object or that object has no text. The conversions below
// answer this with zero, false or null and raise no error.
const char* TextOf(const RValue* v) { return v->pRefString ? v->pRefString->m_thing : nullptr; }

// An object value read as a number: ToNumber, then the same conversion
// again on the number. A valueOf or toString that threw has its throw on the
// way to its try: inside a native frame the conversion never returns (it
// stops its reader, value/arg_conversion.h); outside one (an operator of
// the interpreter, whose run stops at the throw) it gives 0 and raises
// nothing of its own (an error raised here would take the throw's place,
// and no try would see either). A conversion that finds no primitive leaves
// the number unset, which the second conversion reports.
template <typename T, T (*Again)(const RValue*)>
T ObjectToNumber(const RValue* v) {
  // Again is the calling conversion itself, so the number found goes through the same rules as a
  // plain value: for RValue_ToBool, an object whose number is 1 gives true because 1 > 0.5.
  RValue number;
  if (F_JS_ToNumber(&number, v, false) == RESULT_THROWING) {
    RValue_Free(&number);
    return T{};
  }
  // A result that is still an object must not go to Again, which would come straight back here and
  // could recurse without end.
  const T out = number.Kind() == KIND_OBJECT ? T{} : Again(&number);
  RValue_Free(&number);
  return out;
}

}  // namespace

// The kind is masked before the switch, so bits outside KIND_MASK do not affect the choice.
// Booleans keep their value in val as reals do and share their case. Where VM_Error returns to its
// caller, kinds that have no number give 0.
double RValue_ToReal(const RValue* v) {
  switch (v->kind & KIND_MASK) {
    case KIND_REAL:
    case KIND_BOOL:
      return v->val;
    case KIND_STRING: {
      const char* text = TextOf(v);
      if (!text) return 0.0;
      double d = 0.0;
      if (!VM_StringToDouble(text, &d)) VM_Error("unable to convert string \"%s\" to number", text);
      return d;
    }
    case KIND_ARRAY:
      VM_Error("REAL argument is array");
      return 0.0;
    case KIND_PTR:
      // The address goes through a signed integer, so one with its top bit set gives a negative
      // number.
      return static_cast<double>(reinterpret_cast<intptr_t>(v->ptr));
    case KIND_UNDEFINED:
      VM_Error("REAL argument is undefined");
      return 0.0;
    case KIND_OBJECT:
      return ObjectToNumber<double, RValue_ToReal>(v);
    case KIND_INT32:
      return v->v32;
    case KIND_INT64:
      // A double holds whole numbers exactly only up to 2^53: 9007199254740993 comes out as
      // 9007199254740992. Use RValue_ToInt64 where the last digits matter.
      return static_cast<double>(v->v64);
    case KIND_UNSET:
      VM_Error("REAL argument is unset");
      return 0.0;
    default:
      VM_Error("REAL argument incorrect type %d", static_cast<int>(v->kind & KIND_MASK));
      return 0.0;
  }
}

int32_t RValue_ToInt32(const RValue* v) {
  switch (v->kind & KIND_MASK) {
    case KIND_REAL:
    case KIND_BOOL:
      // Past int32's ends a real stops there (a wrapped or flipped one could
      // name another target); NaN reads as -2147483648.
      return Saturate_ToInt<int32_t>(v->val, INT32_MIN);
    case KIND_STRING: {
      const char* text = TextOf(v);
      if (!text) return 0;
      int32_t i = 0;
      if (!VM_StringToInt32(text, &i)) VM_Error("unable to convert string \"%s\" to integer", text);
      return i;
    }
    case KIND_ARRAY:
      VM_Error("I32 argument is array");
      return 0;
    case KIND_PTR:
      // A pointer keeps only its low 32 bits, unlike reals: 0x100000005 gives 5. The result cannot
      // be turned back into an address in general.
      return static_cast<int32_t>(reinterpret_cast<uintptr_t>(v->ptr));
    case KIND_UNDEFINED:
      VM_Error("I32 argument is undefined");
      return 0;
    case KIND_OBJECT:
      return ObjectToNumber<int32_t, RValue_ToInt32>(v);
    case KIND_INT32:
      return v->v32;
    case KIND_INT64:
      // A plain cast would wrap 5000000000 to 705032704, a valid-looking but unrelated number, so
      // the value goes through the saturating helper.
      return Saturate_Int64ToInt32(v->v64);
    case KIND_UNSET:
      VM_Error("I32 argument is unset");
      return 0;
    default:
      VM_Error("I32 argument incorrect type %d", static_cast<int>(v->kind & KIND_MASK));
      return 0;
  }
}

// Follows the same cases as RValue_ToInt32 but keeps 64-bit integers and pointers whole, with no
// step through a double that could round them.
int64_t RValue_ToInt64(const RValue* v) {
  switch (v->kind & KIND_MASK) {
    case KIND_REAL:
    case KIND_BOOL:
      return VM_SaturateToInt64(v->val);
    case KIND_STRING: {
      const char* text = TextOf(v);
      if (!text) return 0;
      int64_t i = 0;
      if (!VM_StringToInt64(text, &i)) VM_Error("unable to convert string \"%s\" to int64", text);
      return i;
    }
    case KIND_ARRAY:
      // This text says INT64 where the other kinds below say I64; scripts can see the difference,
      // so the texts should not be unified casually.
      VM_Error("INT64 argument is array");
      return 0;
    case KIND_PTR:
      return static_cast<int64_t>(reinterpret_cast<intptr_t>(v->ptr));
    case KIND_UNDEFINED:
      VM_Error("I64 argument is undefined");
      return 0;
    case KIND_OBJECT:
      return ObjectToNumber<int64_t, RValue_ToInt64>(v);
    case KIND_INT32:
      return v->v32;
    case KIND_INT64:
      return v->v64;
    case KIND_UNSET:
      VM_Error("I64 argument is unset");
      return 0;
    default:
      VM_Error("I64 argument incorrect type %d", static_cast<int>(v->kind & KIND_MASK));
      return 0;
  }
}

// Truth means a number above a limit, not merely a non-zero one. Undefined is plain false, while
// an unset value, an array or a pointer is an error. An object is judged by the number it converts
// to, not by being present.
bool RValue_ToBool(const RValue* v) {
  switch (v->kind & KIND_MASK) {
    case KIND_REAL:
    case KIND_BOOL:
      // 0.5 and below is false, so 0.3 and -1 are false and 0.6 is true. NaN fails the comparison
      // and is false too.
      return v->val > 0.5;
    case KIND_STRING: {
      const char* text = TextOf(v);
      if (!text) return false;
      bool b = false;
      if (!VM_StringToBool(text, &b)) VM_Error("unable to convert string \"%s\" to bool", text);
      return b;
    }
    case KIND_ARRAY:
      VM_Error("bool argument is array");
      return false;
    case KIND_PTR:
      VM_Error("bool argument is ptr");
      return false;
    case KIND_UNDEFINED:
      return false;
    case KIND_OBJECT:
      return ObjectToNumber<bool, RValue_ToBool>(v);
    case KIND_INT32:
      // Negative integers are false, in line with the real case above.
      return v->v32 > 0;
    case KIND_INT64:
      return v->v64 > 0;
    case KIND_UNSET:
      VM_Error("bool argument is unset");
      return false;
    default:
      VM_Error("bool argument incorrect type %d", static_cast<int>(v->kind & KIND_MASK));
      return false;
  }
}

// Numbers are taken as addresses, and nothing here checks that the result points to anything; a
// caller must know what the value holds before using it.
void* RValue_ToPtr(const RValue* v) {
  switch (v->kind & KIND_MASK) {
    case KIND_REAL:
    case KIND_BOOL:
      return reinterpret_cast<void*>(static_cast<intptr_t>(VM_TruncToInt64(v->val)));
    case KIND_STRING: {
      const char* text = TextOf(v);
      if (!text) return nullptr;
      // The text is read as hexadecimal, with or without 0x: "10" gives address 16. Text with no
      // leading hex digits gives null without an error, unlike the failed string conversions
      // above.
      return reinterpret_cast<void*>(static_cast<uintptr_t>(std::strtoull(text, nullptr, 16)));
    }
    case KIND_ARRAY:
      VM_Error("PTR argument is array");
      return nullptr;
    case KIND_PTR:
    // An object gives its own pointer with no ToNumber step, so no valueOf or toString of a script
    // runs here.
    case KIND_OBJECT:
      return v->ptr;
    case KIND_UNDEFINED:
      VM_Error("PTR argument is undefined");
      return nullptr;
    case KIND_INT32:
      return reinterpret_cast<void*>(static_cast<intptr_t>(v->v32));
    case KIND_INT64:
      return reinterpret_cast<void*>(static_cast<intptr_t>(v->v64));
    case KIND_UNSET:
      VM_Error("PTR argument is unset");
      return nullptr;
    default:
      VM_Error("PTR argument incorrect type %d", static_cast<int>(v->kind & KIND_MASK));
      return nullptr;
  }
}

// Equal hashes do not prove equal values, so a lookup must still compare. The kind is not mixed
// in, and the same number can hash differently as a real and as an integer.
uint32_t RValue_Hash(const RValue* v) {
  switch (v->kind & KIND_MASK) {
    case KIND_REAL: {
      uint64_t bits;
      std::memcpy(&bits, &v->val, sizeof bits);
      // Only the low half of the double's bits is used. 1.0 is 0x3FF0000000000000, so its hash is
      // 0, while a 64-bit integer 1 gives 1.
      return static_cast<uint32_t>(bits);
    }
    case KIND_STRING:
      return v->pRefString ? CRC32_CalcString(v->pRefString->m_thing) : 0;
    case KIND_ARRAY:
      // An array hashes by the address of its element storage, not by its contents: two arrays
      // with equal elements in separate storage generally differ, and the hash changes if the
      // storage moves.
      return v->pArray ? static_cast<uint32_t>(reinterpret_cast<uintptr_t>(v->pArray->m_pArray)) : 0;
    case KIND_UNDEFINED:
      // A fixed value, so undefined values hash alike whatever their payload holds.
      return 1;
    case KIND_UNSET:
      VM_Error("HASH argument is unset");
      return 0;
    default:
      return static_cast<uint32_t>(v->v64);
  }
}

// Returns string literals, which the caller must not free. An unset value has no case of its own
// and gives "unknown".
const char* RValue_KindName(const RValue* v) {
  switch (v->kind & KIND_MASK) {
    case KIND_REAL: return "number";
    case KIND_STRING: return "string";
    case KIND_ARRAY: return "array";
    case KIND_PTR: return "ptr";
    case KIND_VEC3: return "vec3";
    case KIND_UNDEFINED: return "undefined";
    // The null test comes first so that JS_IsFunctionObject is not called without an object; a
    // null object is named "struct".
    case KIND_OBJECT: return v->pObj && JS_IsFunctionObject(v->pObj) ? "method" : "struct";
    case KIND_INT32: return "int32";
    case KIND_VEC4: return "vec4";
    case KIND_VEC44: return "vec44";
    case KIND_INT64: return "int64";
    case KIND_ACCESSOR: return "accessor";
    case KIND_NULL: return "null";
    case KIND_BOOL: return "bool";
    case KIND_ITERATOR: return "iterator";
    default: return "unknown";
  }
}
