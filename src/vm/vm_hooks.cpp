#include "vm/vm_hooks.h"

#include "value/script_error.h"
#include "vm/vm_error.h"

void VM_InstallHooks() {
  ScriptError_InstallReport(VM_ReportError);
}
