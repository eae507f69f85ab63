/*
 * Bounds what scripts may ask for, makes display texts, and answers for unavailable names. The
 * size checks allocate nothing: on false the error is already raised, and the caller has to stop.
 */
#include "lib/builtin_support.h"

#include "base/memory_manager.h"
#include "base/support_services.h"
#include "value/arg_readers.h"
#include "value/script_error.h"

namespace {
const char* CurrentName() {
  const char* name = g_ArgReaders.currentBuiltinName;
  // A null or empty name gives the placeholder, so the error formats get a printable text.
  return name && *name ? name : "<built-in>";
}
}  // namespace

bool Builtin_TextSizeAllowed(int64_t bytes) {
  if (bytes <= kBuiltinMaxTextBytes) return true;
  VM_Error("%s :: a text of %lld bytes is too long (at most %lld)", CurrentName(), static_cast<long long>(bytes),
           static_cast<long long>(kBuiltinMaxTextBytes));
  return false;
}

bool Builtin_ArrayLengthAllowed(int64_t length) {
  if (length <= kBuiltinMaxArrayLength) return true;
  VM_Error("%s :: an array of %lld elements is too long (at most %lld)", CurrentName(),
           static_cast<long long>(length), static_cast<long long>(kBuiltinMaxArrayLength));
  return false;
}

std::string Builtin_DisplayText(const RValue* v) {
  char* block = RValue_ToText(v);  // (freed by it when a toString raises)
  std::string text(block);
  KX_FREE(block);
  // The in-place conversion needs a terminator inside the string; measuring again afterwards drops
  // it and fits the length to the converted text.
  text.push_back('\0');
  Support_ConvertHashNewlines(text.data());
  text.resize(std::strlen(text.c_str()));
  return text;
}

void F_NotAvailable(RValue*, KXObjectBase*, KXObjectBase*, int, RValue*) {
  VM_Error("%s is not available in this runner yet", CurrentName());
}
