// RValue: the one value type of the script world. Every variable cell, array
// element, VM stack slot, built-in argument and result holds one.
//
// Layout (16 bytes): an 8-byte payload, a 32-bit flags word, a 32-bit kind
// word whose low 24 bits hold the kind (the upper 8 bits are always 0).
//
// Two rules hold at every store:
// - RValue_Free before overwriting a cell that may hold a value: releases a
//   string holder, drops an array's count (arrays die only through the
//   collector), deletes an owned pointer; the cell becomes undefined.
// - RValue_Copy into a freshly freed cell: shares strings and arrays (their
//   counts rise) and runs the collector's write barrier for arrays and objects
//   against the current write target (WriteTarget_Top).
#pragma once
#include <cstddef>
#include <cstdint>

struct RefString;
class RefDynamicArrayOfRValue;
class KXObjectBase;

enum RValueKind : uint32_t {
  KIND_REAL = 0,
  KIND_STRING = 1,
  KIND_ARRAY = 2,
  KIND_PTR = 3,
  KIND_VEC3 = 4,
  KIND_UNDEFINED = 5,
  KIND_OBJECT = 6,
  KIND_INT32 = 7,
  KIND_VEC4 = 8,
  KIND_VEC44 = 9,
  KIND_INT64 = 10,
  KIND_ACCESSOR = 11,
  KIND_NULL = 12,
  KIND_BOOL = 13,
  KIND_ITERATOR = 14,
  KIND_UNSET = 0x00FFFFFF,
};
constexpr uint32_t KIND_MASK = 0x00FFFFFF;

// Property attribute bits of a cell's flags word.
enum : uint32_t {
  FLAG_ENUMERABLE = 1,
  FLAG_CONFIGURABLE = 2,
  FLAG_WRITABLE = 4,
  FLAG_OWNED = 8,  // a KIND_PTR payload belongs to the value and is deleted with it
  // A KIND_PTR payload is the address of an array element cell, made by an
  // element access for writing; only such references are used as cells.
  FLAG_CELL_REFERENCE = 0x40000000,
};
// The attribute bits of a property's cell.
constexpr uint32_t kAttributeFlags = FLAG_ENUMERABLE | FLAG_CONFIGURABLE | FLAG_WRITABLE;

// Base of every object carried as an owned pointer value (FLAG_OWNED): the
// value deletes it through the virtual destructor.
class CValueOwned {
 public:
  virtual ~CValueOwned() = default;
};

struct RValue {
  union {
    double val;
    int32_t v32;
    int64_t v64;
    void* ptr;
    RefString* pRefString;
    RefDynamicArrayOfRValue* pArray;
    KXObjectBase* pObj;
  };
  uint32_t flags;
  uint32_t kind;

  // A fresh value is unset: payload 0, flags 0, KIND_UNSET.
  RValue() : v64(0), flags(0), kind(KIND_UNSET) {}

  uint32_t Kind() const { return kind & KIND_MASK; }

  // Frees what the value holds, then makes it a new string (count 1) holding
  // a copy of the text; flags 0. A null text gives a holder without text.
  void SetString(const char* text);
  // The same for a value that holds nothing yet; flags are left as they are.
  void InitString(const char* text);
  // Frees what the value holds, then makes it a new string with its own copy
  // of the holder's text; flags 0.
  void SetStringRecord(const RefString* holder);
  // The text of a string value; null for other kinds or a null holder.
  const char* GetString() const;
  // Makes the value hold a new plain script object / function object
  // (nothing is released first).
  void SetNewObject();
  void SetNewScriptRef();
};
static_assert(sizeof(RValue) == 16, "RValue is 16 bytes");

// ---- free and copy ------------------------------------------------------

void RValue_FreeSlow(RValue* v);                         // strings, arrays, owned pointers
void RValue_CopyShared(RValue* dst, const RValue* src);  // strings, arrays, objects

inline void RValue_Free(RValue* v) {
  uint32_t k = v->kind & KIND_MASK;
  if (k - 1u < 3u) RValue_FreeSlow(v);  // string, array, pointer
  v->v64 = 0;
  v->flags = 0;
  v->kind = KIND_UNDEFINED;
}

inline void RValue_Copy(RValue* dst, const RValue* src) {
  dst->kind = src->kind;
  dst->flags = src->flags;
  switch (src->kind & KIND_MASK) {
    case KIND_REAL:
    case KIND_UNDEFINED:
    case KIND_BOOL:
    case KIND_INT64:
      dst->v64 = src->v64;
      break;
    case KIND_PTR:
    case KIND_ITERATOR:
      dst->ptr = src->ptr;
      break;
    case KIND_INT32:
      dst->v64 = static_cast<uint32_t>(src->v32);
      break;
    case KIND_STRING:
    case KIND_ARRAY:
    case KIND_OBJECT:
      RValue_CopyShared(dst, src);
      break;
    default:
      dst->v64 = 0;
      break;
  }
}

// A value released when it goes, also when an error unwinds: what native
// code makes (a converted name, a getter's value) and holds across a call
// that may raise.
struct OwnedValue {
  RValue v;
  OwnedValue() = default;
  ~OwnedValue() { RValue_Free(&v); }
  OwnedValue(const OwnedValue&) = delete;
  OwnedValue& operator=(const OwnedValue&) = delete;
};

// Frees the destination, then copies the source into it.
inline void RValue_Assign(RValue* dst, const RValue* src) {
  if (dst == src) return;
  RValue_Free(dst);
  RValue_Copy(dst, src);
}

// Copies like RValue_Copy, except that an array value receives a copy of the
// array owned by the current owner instead of sharing it.
void RValue_CopyDeep(RValue* dst, const RValue* src);

// ---- small makers (the value holds nothing that needs releasing) ---------

inline RValue RValue_Real(double d) {
  RValue v;
  v.val = d;
  v.kind = KIND_REAL;
  return v;
}
inline RValue RValue_Int32(int32_t i) {
  RValue v;
  v.v64 = static_cast<uint32_t>(i);
  v.kind = KIND_INT32;
  return v;
}
inline RValue RValue_Int64(int64_t i) {
  RValue v;
  v.v64 = i;
  v.kind = KIND_INT64;
  return v;
}
inline RValue RValue_Bool(bool b) {
  RValue v;
  v.val = b ? 1.0 : 0.0;
  v.kind = KIND_BOOL;
  return v;
}
inline RValue RValue_OfKind(uint32_t kind) {
  RValue v;
  v.kind = kind;
  return v;
}

// ---- conversions ----------------------------------------------------------
// Errors go through VM_Error; while errors are quiet they return 0, false or
// null (the parsed default for strings).

double RValue_ToReal(const RValue* v);
int32_t RValue_ToInt32(const RValue* v);
int64_t RValue_ToInt64(const RValue* v);
bool RValue_ToBool(const RValue* v);
void* RValue_ToPtr(const RValue* v);
uint32_t RValue_Hash(const RValue* v);
const char* RValue_KindName(const RValue* v);

// Reads the value as an int32 count n, then makes it a string holding the
// string value's text n times (empty when not a string or n <= 0).
void RValue_Repeat(RValue* v, const RValue* str);

// ---- display text ---------------------------------------------------------

// Arrays and structs inside one another are written (as text, dumped or
// serialised) at most this deep; deeper values are refused, so a deep or
// self-containing value never exhausts the native stack.
constexpr int kMaxValueNesting = 1000;

// Appends text to a growable buffer (block, write position, capacity): grows
// it to twice its capacity, or to the needed size plus one when that is more.
void TextBuffer_Append(char** block, char** write, size_t* capacity, const char* text, size_t length);
// Appends the display text of a value.
void RValue_AppendText(char** block, char** write, size_t* capacity, const RValue* v);
// The display text of a value in a new allocator block (caller frees it).
char* RValue_ToText(const RValue* v);
