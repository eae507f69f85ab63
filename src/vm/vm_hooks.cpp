/*
 * Registers interpreter functions as callbacks for the value code: error reports, exception
 * dispatch with the call stack text, running script functions and finding the running statics.
 */
#include "vm/vm_hooks.h"

#include "value/js_call.h"
#include "value/script_error.h"
#include "value/variable_access.h"
#include "value/script_exception.h"
#include "vm/exception_dispatch.h"
#include "vm/js_script_call.h"
#include "vm/variable_targets.h"
#include "vm/vm_error.h"

void VM_InstallHooks() {
  ScriptError_InstallReport(VM_ReportError);
  ScriptException_InstallHooks(JS_DispatchException, VM_CallStackString);
  JS_InstallScriptRunner(JS_RunScriptFunction);
  Variable_InstallStaticsLookup(Variable_RunningStatics);
}
