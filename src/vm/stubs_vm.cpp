// Neutral bodies for calls into parts of this area that are not built yet.
#include <strings.h>

#include <cstdlib>

#include "vm/extension.h"
#include "vm/code_constant.h"
#include "vm/code_function.h"
#include "vm/vm_exec.h"
#include "vm/vm_text.h"
#include "core/console.h"
#include "core/memory_manager.h"
#include "vm/vm_error.h"

// stub: replaced when vm is built
bool Extension_Load(const uint8_t*, uint32_t, uint8_t*) { return true; }
// stub: replaced when vm is built
bool Code_Constant_Prepare() { return true; }
// stub: replaced when vm is built
bool Code_Constant_AddExtension(const char*) { return true; }
// stub: replaced when vm is built
bool Code_Function_Find(const char*, int32_t* id) {
  *id = -1;
  return false;
}

// stub: replaced when vm is built
bool VM_ExecCode(KXObjectBase*, KXObjectBase*, CCode*, RValue*, KXObjectBase*, int, RValue*) { return true; }
// stub: replaced when vm is built
int VM_CurrentArgCount() { return 0; }
// stub: replaced when vm is built
RValue* VM_CurrentArgs() { return nullptr; }
// stub: replaced when vm is built
VMBuffer* VMBuffer_Create(const uint8_t*, int32_t, int32_t, int32_t) { return nullptr; }
// stub: replaced when vm is built
void VMBuffer_Delete(VMBuffer*) {}
// stub: replaced when vm is built
bool VM_IsRunActive() { return false; }

// stub: replaced when vm is built
bool VM_StringToDouble(const char* text, double* out) {
  char* end = nullptr;
  *out = std::strtod(text, &end);
  return end != text;
}

// stub: replaced when vm is built
bool VM_StringToInt32(const char* text, int32_t* out) {
  char* end = nullptr;
  *out = static_cast<int32_t>(std::strtol(text, &end, 10));
  return end != text;
}

// stub: replaced when vm is built
bool VM_StringToInt64(const char* text, int64_t* out) {
  char* end = nullptr;
  *out = std::strtoll(text, &end, 10);
  return end != text;
}

// stub: replaced when vm is built
bool VM_StringToBool(const char* text, bool* out) {
  double d;
  if (VM_StringToDouble(text, &d)) {
    *out = d > 0.5;
    return true;
  }
  if (strcasecmp(text, "true") == 0) {
    *out = true;
    return true;
  }
  *out = false;
  return strcasecmp(text, "false") == 0;
}
// stub: replaced when the interpreter is built
void VM_Init() {}

// stub: replaced when the interpreter is built
void Code_Constant_Init() {}

// stub: replaced when the interpreter is built
void Code_Constant_Free() {}

// stub: replaced when the interpreter is built
void Code_Function_Clear() {}

// stub: replaced when the interpreter is built
// (an unhandled script error ends the process with code 1 after its message)
void VM_HandleNativeCatch(std::exception_ptr caught) {
  try {
    std::rethrow_exception(caught);
  } catch (const KXQVLException& e) {
    const char* message = KXQVLException_Message(e);
    ErrorConsole->Output("%s\n", message ? message : "");
    std::exit(1);
  }
}

// stub: replaced when the interpreter is built
void VM_WriteCallStack(std::FILE* out) {}

// stub: replaced when the interpreter is built
const char* VM_CurrentCodeName() { return nullptr; }

// stub: replaced when the interpreter is built
void Error_ClearGameEnding() {}

// stub: replaced when vm is built
char* VM_CallStackString() {
  auto* text = static_cast<char*>(KX_ALLOC(1));
  text[0] = '\0';
  return text;
}
