// Neutral bodies for calls into parts of this area that are not built yet.
#include "vm/extension.h"
#include "vm/code_constant.h"
#include "vm/code_function.h"
#include "core/console.h"
#include "vm/vm_error.h"
#include "vm/vm_exec.h"
#include <cstdlib>
#include <cstdarg>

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

// stub: replaced when the interpreter is built
void VM_Init() {}

// stub: replaced when the interpreter is built
void Code_Constant_Init() {}

// stub: replaced when the interpreter is built
void Code_Constant_Free() {}

// stub: replaced when the interpreter is built
void Code_Function_Clear() {}

// stub: replaced when the interpreter is built
void VM_Error(const char* fmt, ...) {
  char message[1024];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(message, sizeof message, fmt, args);
  va_end(args);
  ErrorConsole->Output("%s\n", message);
  std::exit(1);
}

// stub: replaced when the interpreter is built
void VM_HandleNativeCatch(std::exception_ptr caught) { std::rethrow_exception(caught); }

// stub: replaced when the interpreter is built
void VM_WriteCallStack(std::FILE* out) {}

// stub: replaced when the interpreter is built
const char* VM_CurrentCodeName() { return nullptr; }

// stub: replaced when the interpreter is built
void Error_ClearGameEnding() {}
