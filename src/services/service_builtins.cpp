/*
 * Shared helpers of the service built-ins: they set results, raise script errors for bad arguments
 * and register tables of names with their handlers.
 */
#include "services/service_builtins.h"

#include "value/script_error.h"

void Service_SetString(RValue* result, const char* text) { result->SetString(text ? text : ""); }

void Service_SetInt64(RValue* result, int64_t value) {
  // The old value is released before the slot is overwritten; after the assignment nothing could
  // reach it any more.
  RValue_Free(result);
  *result = RValue_Int64(value);
}

bool Service_CheckArgCount(int argc, int count) {
  if (argc == count) return true;
  VM_Error("Illegal argument count");
  return false;
}

bool Service_IllegalType() {
  VM_Error("Illegal argument type");
  return false;
}

SERVICE_BUILTIN(Service_Nothing) {}

void Service_AddAll(const ServiceName* names, size_t count, BuiltinFunctionHandler handler) {
  for (size_t i = 0; i < count; ++i) Code_Function_Add(names[i].name, handler, names[i].argc);
}

void Service_AddAll(const ServiceRegistration* list, size_t count) {
  for (size_t i = 0; i < count; ++i) Code_Function_Add(list[i].name, list[i].handler, list[i].argc);
}
