/*
 * Allocates the prototypes, methods and constructors of the standard library and ties each to its
 * owner: methods and globals through AddObject, a constructor's prototype straight into slot 0 of
 * the function object.
 */
#include "lib/js_object_builder.h"

#include "value/gc.h"
#include "value/js_conversions.h"
#include "value/js_function.h"
#include "value/js_object.h"
#include "value/script_ref.h"

KXObjectBase* JSBuild_Prototype(const char* className, KXObjectBase* prototype) {
  RValue v;
  JS_ConstructPlainObject(&v, nullptr, nullptr, 0, nullptr);
  KXObjectBase* obj = v.pObj;
  GCRoots_Add(obj);  // rooted before anything else is allocated
  obj->SetClassName(className);
  obj->SetRunnerPrototype(prototype);
  return obj;
}

KXObjectBase* JSBuild_Method(KXObjectBase* obj, const char* name, BuiltinFunctionHandler routine, int length,
                             uint32_t flags) {
  KXObjectBase* fn = JS_CreateBuiltinFunction(routine, length, false);
  obj->AddObject(name, fn, flags);
  return fn;
}

KXObjectBase* JSBuild_Constructor(BuiltinFunctionHandler call, BuiltinFunctionHandler construct, int length,
                                  KXObjectBase* prototype, uint32_t cellFlags) {
  auto* fn = static_cast<CScriptRef*>(JS_CreateBuiltinFunction(call, length, false));
  GCRoots_Add(fn);
  fn->m_construct = construct;
  if (prototype) {
    RValue* cell = fn->GetSlot(0);
    // Whatever the slot held is released first, because the raw assignments below would overwrite
    // it without doing so.
    RValue_Free(cell);
    cell->pObj = prototype;
    cell->kind = KIND_OBJECT;
    cell->flags = cellFlags;
    // The slot was written directly, so the collector has to be told here that fn now refers to
    // prototype.
    GC_WriteBarrier(fn, prototype);
  }
  return fn;
}

void JSBuild_AddGlobal(const char* name, KXObjectBase* obj, uint32_t flags) {
  // Without a global object the call does nothing.
  if (KXObjectBase* global = g_GC.globalObject) global->AddObject(name, obj, flags);
}
