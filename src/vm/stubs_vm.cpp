// Neutral bodies of calls into the interpreter, which is not built yet. Each is deleted
// when the real function lands (see docs/architecture.md, "Stubs").
#include "core/console.h"
#include "vm/code_constant.h"
#include "vm/code_function.h"
#include "vm/vm_error.h"
#include "vm/vm_exec.h"

#include <cstdarg>
#include <cstdlib>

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
