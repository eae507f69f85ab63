#include "vm/vm_error.h"

#include <cstdarg>
#include <cstdio>

#include "value/object_base.h"
#include "value/code_variable.h"

VMErrorState g_VMError;

KXQVLException::KXQVLException(const RValue& thrown) { RValue_Copy(&m_value, &thrown); }

KXQVLException::KXQVLException(const KXQVLException& other) { RValue_Copy(&m_value, &other.m_value); }

KXQVLException& KXQVLException::operator=(const KXQVLException& other) {
  if (this != &other) {
    RValue_Free(&m_value);
    RValue_Copy(&m_value, &other.m_value);
  }
  return *this;
}

KXQVLException::~KXQVLException() { RValue_Free(&m_value); }

void VM_Error(const char* fmt, ...) {
  if (g_VMError.quietErrors) {
    g_VMError.errorSeen = true;
    return;
  }
  char message[1024];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(message, sizeof message, fmt, args);
  va_end(args);
  if (g_VMError.quietErrors) return;
  Error_Runtime(message);
}

// The full report (call stack, exception object) comes with the interpreter;
// until then the thrown value is the message text itself.
void Error_Runtime(const char* message) {
  RValue text;
  text.InitString(message);
  KXQVLException e(text);
  RValue_Free(&text);
  throw e;
}

const char* KXQVLException_Message(const KXQVLException& e) {
  const RValue& v = e.m_value;
  if (v.Kind() == KIND_STRING) return v.GetString();
  if (v.Kind() == KIND_OBJECT && v.pObj) {
    int id = Code_Variable_Find("message");
    if (id < 0) return nullptr;
    RValue* cell = v.pObj->FindOwnSlot(id);
    return cell && cell->Kind() == KIND_STRING ? cell->GetString() : nullptr;
  }
  return nullptr;
}
