#include "lib/function_method.h"

#include "value/gc.h"
#include "value/js_function.h"
#include "value/js_object.h"
#include "value/object_base.h"
#include "value/rvalue.h"
#include "value/script_error.h"
#include "value/script_ref.h"
#include "vm/code_entry.h"
#include "vm/code_function.h"
#include "vm/script.h"
#include "vm/variable_targets.h"

namespace {

struct MethodState {
  KXObjectBase* prototype = nullptr;
};
MethodState g_Method;

// A script's flags word: its code index's top bit marks a constructor.
constexpr uint32_t kScriptConstructorBit = 0x80000000u;

// The script a callable id names: a script index + 100000, else a code
// index; null when it names none, or a built-in (handled by the caller).
CScript* ScriptOfId(int32_t index) {
  if (index >= CALLABLE_SCRIPT_BASE) return Script_Find(index - CALLABLE_SCRIPT_BASE);
  return Script_FindByCodeIndex(index);
}

}  // namespace

KXObjectBase* Method_Prototype() {
  // The roots go with the game's global object; a prototype they no longer
  // hold is made again.
  GCObjectContainer* roots = g_GC.rootContainer;
  if (g_Method.prototype && roots && roots->Contains(g_Method.prototype)) return g_Method.prototype;
  RValue v;
  v.SetNewObject();
  KXObjectBase* proto = v.pObj;
  GCRoots_Add(proto);
  proto->m_flags |= OBJFLAG_EXTENSIBLE;
  proto->SetClassName("[[Method]]");
  proto->SetGetOwnHook(JS_Object_GetOwnProperty);
  proto->AddObject("toString", JS_CreateBuiltinFunction(Code_FunctionToString, 0, false), FLAG_CONFIGURABLE | FLAG_WRITABLE);
  g_Method.prototype = proto;
  return proto;
}

void F_Method(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args) {
  if (argc < 2) return;
  // The self the method is bound to.
  KXObjectBase* bound = nullptr;
  const RValue& target = args[0];
  if (target.Kind() == KIND_OBJECT) {
    bound = target.pObj;
  } else if (target.Kind() != KIND_UNDEFINED) {
    const int32_t id = RValue_ToInt32(&target);
    bound = Variable_FirstTargetObject(self, other, id);
    if (!bound && id != -16) {
      VM_Error("Unable to find instance for id %d", id);
      return;
    }
  }
  // The script it runs.
  CScript* script = nullptr;
  const RValue& function = args[1];
  if (function.Kind() == KIND_OBJECT) {
    if (!JS_IsFunctionObject(function.pObj)) return;
    script = static_cast<CScriptRef*>(function.pObj)->m_callScript;
    if (!script) return;
  } else {
    const int32_t id = RValue_ToInt32(&function);
    if (id == -1) return;
    const int32_t index = id & 0xFFFFFF;
    if (index < g_BuiltinFunctions.count) {
      const BuiltinFunctionEntry& e = g_BuiltinFunctions.entries[index];
      RValue_Free(result);
      result->pObj = JS_CreateBuiltinFunction(e.handler, e.argCount, false);
      result->kind = KIND_OBJECT;
      result->flags = 1;
      return;
    }
    if (id & (1 << 24)) return;
    script = ScriptOfId(index);
    if (!script) return;
  }
  RValue made;
  made.SetNewScriptRef();
  auto* method = static_cast<CScriptRef*>(made.pObj);
  RValue_Free(result);
  *result = made;
  WriteTargetScope hold(method);  // reachable while its prototype is made
  method->SetClassName("method");
  CCode* code = CScript_GetCode(script);
  KXObjectBase* statics = code ? code->GetStaticObject() : Code_NewStaticObject();
  method->SetRunnerPrototype(Method_Prototype());
  method->m_name = CScript_GetName(script);
  method->m_extraObject = statics;
  GC_WriteBarrier(method, statics);
  if (static_cast<uint32_t>(script->m_codeIndex) & kScriptConstructorBit) method->m_flags |= OBJFLAG_CONSTRUCTOR;
  if (bound) {
    RValue selfValue;
    selfValue.pObj = bound;
    selfValue.kind = KIND_OBJECT;
    RValue_Copy(&method->m_boundSelf, &selfValue);
    method->m_boundSelf.flags = 0;
  }
  method->m_callScript = script;
}

void FunctionMethod_InstallHook() { Code_Function_InstallMethod(F_Method); }
