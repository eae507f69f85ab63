/*
 * Converts typed stack slots to whole values, text to numbers and integers to text, with helpers
 * for C strings and index checks. The two slot readers differ in ownership: one peeks at a string
 * handle and leaves the slot its reference, the other takes the reference out and uses the first
 * for the plain number types. The parsers share one pattern: null text is treated as empty, and a
 * failed conversion gives zero or false.
 */
#include "vm/vm_value_util.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/memory_manager.h"
#include "vm/vm_error.h"
#include "vm/vm_strings.h"
#include "vm/vm_value.h"

const uint8_t* VM_ReadStackValue(RValue* out, int type, const uint8_t* slot) {
  switch (type) {
    case VMT_DOUBLE:
      out->val = VM_Load<double>(slot);
      out->kind = KIND_REAL;
      return slot + 8;
    case VMT_FLOAT:
      out->val = double(VM_Load<float>(slot));
      out->kind = KIND_REAL;
      return slot + 4;
    case VMT_INT:
      out->val = double(VM_Load<int32_t>(slot));
      out->kind = KIND_REAL;
      return slot + 4;
    case VMT_LONG:
      // A real holds every integer exactly only up to 2^53, so a larger int64 may be rounded:
      // 9007199254740993 reads as 9007199254740992.
      out->val = double(VM_Load<int64_t>(slot));
      out->kind = KIND_REAL;
      return slot + 8;
    case VMT_BOOL:
      out->val = VM_Load<int32_t>(slot) != 0 ? 1.0 : 0.0;
      out->kind = KIND_BOOL;
      return slot + 4;
    case VMT_VARIABLE:
      std::memcpy(static_cast<void*>(out), slot, 16);
      return slot + 16;
    case VMT_STRING:
      out->pRefString = VM_StringSlot_Peek(VM_Load<uint32_t>(slot));
      out->kind = KIND_STRING;
      return slot + 4;
    case VMT_UNDEFINED:
      out->v64 = 0;
      out->kind = KIND_UNDEFINED;
      return slot;
    default:
      // Nothing is written to out here, so a caller that may pass such a type must fill it first.
      return slot;
  }
}

int VM_GetStackSlotSize(int type) { return type >= 0 && type <= 6 ? VM_SlotSize[type] : 0; }

int VM_ReadScriptOperand(const uint8_t* slot, unsigned type, RValue* out) {
  if (type == VMT_STRING) {
    *out = RValue_OfKind(KIND_STRING);
    out->pRefString = VM_StringSlot_Take(VM_Load<uint32_t>(slot));
    return 4;
  }
  if (type == VMT_VARIABLE) {
    *out = VM_LoadValue(slot);
    return 16;
  }
  *out = RValue_OfKind(KIND_UNDEFINED);
  // The result is already undefined at this point, which is what a type past this test gives,
  // along with size 0.
  if (type <= VMT_BOOL) {
    VM_ReadStackValue(out, int(type), slot);
    return VM_SlotSize[type];
  }
  return 0;
}

double VM_ParseDouble(const char* text, bool report, int* failed) {
  double d = 0.0;
  *failed = 0;
  if (!VM_StringToDouble(text ? text : "", &d)) {
    *failed = 1;
    // Whatever the conversion left in d is dropped, and the flag is set before the raise, so it is
    // right even if the raise does not come back.
    d = 0.0;
    if (report) VM_Error("unable to convert string \"%s\" to float", text ? text : "");
  }
  return d;
}

int64_t VM_ParseInt64(const char* text, bool report, int* failed) {
  int64_t v = 0;
  *failed = 0;
  if (!VM_StringToInt64(text ? text : "", &v)) {
    *failed = 1;
    v = 0;
    if (report) VM_Error("unable to convert string \"%s\" to int64", text ? text : "");
  }
  return v;
}

bool VM_ParseBool(const char* text, bool report, int* failed) {
  bool b = false;
  *failed = 0;
  if (!VM_StringToBool(text ? text : "", &b)) {
    *failed = 1;
    b = false;
    if (report) VM_Error("unable to convert string \"%s\" to bool", text ? text : "");
  }
  return b;
}

char* VM_StrDup(const char* text) {
  if (!text) return nullptr;
  size_t n = std::strlen(text);
  char* p = static_cast<char*>(MemoryManager::Alloc(n + 1, "Files\\Code\\VM_Exec", 12824, false));
  std::memcpy(p, text, n + 1);
  return p;
}

char* VM_StrDupLength(const char* text, int* length) {
  if (!text) {
    *length = 0;
    return nullptr;
  }
  size_t n = std::strlen(text);
  char* p = static_cast<char*>(MemoryManager::Alloc(n + 1, "Files\\Code\\VM_Exec", 12824, false));
  std::memcpy(p, text, n + 1);
  *length = int(n);
  return p;
}

size_t VM_StrNLen(const char* bytes, size_t maximum) {
  const void* z = std::memchr(bytes, 0, maximum);
  return z ? size_t(static_cast<const char*>(z) - bytes) : maximum;
}

void VM_IntToString(int value, char* buffer, int radix) {
  if (radix < 2 || radix > 36) radix = 10;
  char tmp[40];
  int n = 0;
  // Only radix 10 writes a sign; in others a negative value prints as its unsigned bits, so -1 in
  // radix 16 gives ffffffff. The longest result is 32 digits in radix 2, so a buffer of 33 bytes
  // always suffices.
  bool negative = value < 0 && radix == 10;
  // Negating as unsigned avoids overflow for the lowest int: -2147483648 becomes 2147483648.
  unsigned u = negative ? 0u - unsigned(value) : unsigned(value);
  // The body runs once even for 0, which gives "0"; digits come out lowest first and are reversed
  // below.
  do {
    unsigned d = u % unsigned(radix);
    tmp[n++] = char(d < 10 ? '0' + d : 'a' + d - 10);
    u /= unsigned(radix);
  } while (u);
  int o = 0;
  if (negative) buffer[o++] = '-';
  while (n) buffer[o++] = tmp[--n];
  buffer[o] = 0;
}

void VM_Free(void* block) { KX_FREE(block); }

bool VM_CheckElementIndex(VMExecState* s, int32_t index) {
  if (__builtin_expect(index != ARRAY_NO_INDEX, 1)) return true;
  VM_ExecError(s, "Variable Index [%d] out of range", int(index));
  return false;
}

KXObjectBase* VM_ObjectOfPointer(const RValue& v) {
  const GCSlotTable& t = g_GC.table;
  // Only addresses are compared and the pointer is not read through; testing it for null keeps it
  // from matching a null entry.
  for (int32_t i = 0; v.ptr && i < t.capacity; ++i)
    if (t.objects[i] == v.ptr) return static_cast<KXObjectBase*>(v.ptr);
  return nullptr;
}
