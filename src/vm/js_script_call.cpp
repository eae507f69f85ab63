#include "vm/js_script_call.h"

#include "base/memory_manager.h"
#include "vm/vm_profiler.h"
#include "value/code_variable.h"
#include "value/gc.h"
#include "value/js_call.h"
#include "value/script_ref.h"
#include "vm/code_entry.h"
#include "vm/vm_call.h"
#include "vm/vm_exec.h"
#include "vm/script.h"

namespace {

KXObjectBase* ObjectOf(const RValue* v) { return v->Kind() == KIND_OBJECT ? v->pObj : nullptr; }

// Runs a script function's code with self and other on a fresh locals object
// whose parent is the function's environment. The locals follow the rule of
// the interpreter's own calls of a function value: code whose flags keep
// them (closures, "Arguments") leaves them to the collector; otherwise the
// run frees them at its end, unless a closure made while it ran took them
// as its environment (the run counts that in its localsGiven).
void RunScript(CScriptRef* function, CCode* code, KXObjectBase* self, KXObjectBase* other, RValue* result,
               ArgBlock& args) {
  KXObjectBase* locals = JS_CreateCallLocals(function, code);
  RValue argumentsObject;
  if (code->m_codeFlags & CODE_FLAG_USES_ARGUMENTS)
    JS_CreateArgumentsObject(&argumentsObject, function, args.Count(), args.Values(), false);
  const bool kept = (code->m_codeFlags & (CODE_FLAG_USES_ARGUMENTS | CODE_FLAG_KEEPS_LOCALS)) != 0;
  if (VM_Profiler_IsRunning()) VM_Profiler_Push(1, code->m_index);
  VM_ExecCode(code, self, other, result, locals, args, ObjectOf(&argumentsObject), !kept);
  if (VM_Profiler_IsRunning()) VM_Profiler_Pop();
  RValue_Free(&argumentsObject);
}

CCode* CodeOf(CScriptRef* function) { return function->m_callScript ? CScript_GetCode(function->m_callScript) : nullptr; }

}  // namespace

KXObjectBase* JS_CreateCallLocals(CScriptRef* function, const CCode* code) {
  // Sized by the game's local count, and never below the code's own count.
  const int games = Code_Variable_LocalCount();
  KXObjectBase* locals = VM_CreateLocalsObject(games > code->m_localsCount ? games : code->m_localsCount);
  if (KXObjectBase* environment = ObjectOf(&function->m_environment)) locals->m_parent = environment;
  return locals;
}

bool JS_RunScriptFunction(CScriptRef* function, KXObjectBase* self, KXObjectBase* other, RValue* result,
                          ArgBlock& args, bool padToLength) {
  CCode* code = CodeOf(function);
  if (!code) return false;
  const int length = padToLength ? JS_FunctionLength(function) : 0;
  if (args.Count() < length) {
    // Missing arguments read undefined: the call gets a block of "length"
    // cells holding counted copies of the given arguments. What the run
    // leaves in it is released with it.
    ArgBlock padded(length);
    for (int i = 0; i < args.Count(); ++i) padded.Copy(i, args[i]);
    RunScript(function, code, self, other, result, padded);
  } else {
    RunScript(function, code, self, other, result, args);
  }
  return true;
}
