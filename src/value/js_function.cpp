/*
 * Wraps native routines as script function objects and joins them into accessor pairs. The two
 * function makers start from the same fresh script ref but keep the routine in different places:
 * one in the call hook field, the other in a property of the object. The accessor makers create
 * the pair first, then store each requested function in it before making the next.
 */
#include "value/js_function.h"

#include "value/gc.h"
#include "value/js_call.h"
#include "value/js_conversions.h"
#include "value/js_object.h"
#include "value/script_ref.h"

namespace {

CScriptRef* NewFunctionObject() {
  RValue v;
  v.SetNewScriptRef();
  return static_cast<CScriptRef*>(v.pObj);
}

// Stores a function object as one half of an accessor pair.
void SetHalf(KXObjectBase* pair, int half, KXObjectBase* function) {
  // The old content is released before the cell is overwritten, and the barrier runs once the cell
  // refers to the function.
  RValue* cell = pair->GetSlot(half);
  RValue_Free(cell);
  cell->pObj = function;
  cell->kind = KIND_ACCESSOR;
  cell->flags = 0;
  GC_WriteBarrier(pair, function);
}

}  // namespace

KXObjectBase* JS_CreateBuiltinFunction(BuiltinFunctionHandler routine, int argc, bool constructible) {
  CScriptRef* fn = NewFunctionObject();
  // Read at call time: a function made before the Function prototype is recorded gets null.
  fn->SetRunnerPrototype(g_JSObjectModel.functionPrototype);
  fn->m_flags |= OBJFLAG_EXTENSIBLE;
  fn->SetClassName("Function");
  JS_SetDefaultHooks(fn);
  fn->m_callBuiltin = routine;
  fn->m_builtinArgCount = argc;
  fn->m_hasInstance = JS_Function_HasInstance;
  fn->m_construct = constructible ? JS_ConstructPlainObject : nullptr;
  // Flags 0 make it non-enumerable, non-configurable and non-writable.
  fn->AddReal("length", argc, 0);
  return fn;
}

KXObjectBase* JS_CreateCppRoutineFunction(BuiltinVariableGetter routine, int argc) {
  CScriptRef* fn = NewFunctionObject();
  fn->AddPtr("[[Call_Cpp_Builtin]]", reinterpret_cast<void*>(routine), 0);
  fn->m_hasInstance = JS_Function_HasInstance;
  fn->m_construct = JS_ConstructPlainObject;
  fn->AddReal("length", argc, 0);
  return fn;
}

KXObjectBase* JS_CreateCppAccessor(BuiltinVariableGetter getter, BuiltinVariableSetter setter) {
  KXObjectBase* pair = JS_NewAccessorPair();
  WriteTargetScope hold(pair);  // reachable while its halves are made
  if (getter) SetHalf(pair, 0, JS_CreateCppRoutineFunction(getter, 0));
  // The setter passes through a parameter of the getter type, so the two handler types must stay
  // convertible.
  if (setter) SetHalf(pair, 1, JS_CreateCppRoutineFunction(setter, 1));
  return pair;
}

KXObjectBase* JS_CreateAccessor(BuiltinFunctionHandler getter, BuiltinFunctionHandler setter) {
  KXObjectBase* pair = JS_NewAccessorPair();
  WriteTargetScope hold(pair);
  if (getter) SetHalf(pair, 0, JS_CreateBuiltinFunction(getter, 0, false));
  if (setter) SetHalf(pair, 1, JS_CreateBuiltinFunction(setter, 0, false));
  return pair;
}
