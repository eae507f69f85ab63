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
void RunScript(CScriptRef* function, CCode* code, KXObjectBase* self, KXObjectBase* other, RValue* result, int argc,
               RValue* args) {
  KXObjectBase* locals = JS_CreateCallLocals(function, code);
  RValue argumentsObject;
  if (code->m_codeFlags & CODE_FLAG_USES_ARGUMENTS)
    JS_CreateArgumentsObject(&argumentsObject, function, argc, args, false);
  const bool kept = (code->m_codeFlags & (CODE_FLAG_USES_ARGUMENTS | CODE_FLAG_KEEPS_LOCALS)) != 0;
  if (VM_Profiler_IsRunning()) VM_Profiler_Push(1, code->m_index);
  VM_ExecCode(code, self, other, result, locals, argc, args, ObjectOf(&argumentsObject), !kept);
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

bool JS_RunScriptFunction(CScriptRef* function, KXObjectBase* self, KXObjectBase* other, RValue* result, int argc,
                          RValue* args, bool padToLength) {
  CCode* code = CodeOf(function);
  if (!code) return false;
  const int length = padToLength ? JS_FunctionLength(function) : 0;
  if (argc < length) {
    // Missing arguments read undefined: the call gets a block of "length"
    // cells holding counted copies of the given arguments, so a callee that
    // replaces an argument releases its own copy, never the caller's value.
    // What the run leaves in the block is released after it returns.
    auto* padded = static_cast<RValue*>(KX_ALLOC(sizeof(RValue) * static_cast<size_t>(length)));
    struct Block {
      RValue* p;
      ~Block() { KX_FREE(p); }  // also when a script error unwinds through the call
    } block{padded};
    for (int i = 0; i < length; ++i) padded[i] = RValue_OfKind(KIND_UNDEFINED);
    {
      WriteTargetScope none(nullptr);  // the block is no object: no barrier
      for (int i = 0; i < argc; ++i) RValue_Copy(&padded[i], &args[i]);
    }
    RunScript(function, code, self, other, result, length, padded);
    for (int i = 0; i < length; ++i) RValue_Free(&padded[i]);
  } else {
    RunScript(function, code, self, other, result, argc, args);
  }
  return true;
}
