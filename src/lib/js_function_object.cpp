// The Function prototype and constructor of the script object model, and the
// prototype methods every function object inherits: toString, call, apply
// and bind.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/memory_manager.h"
#include "lib/js_object_builder.h"
#include "lib/js_standard_objects.h"
#include "value/builtin_args.h"
#include "value/gc.h"
#include "value/js_array_object.h"
#include "value/js_call.h"
#include "value/js_conversions.h"
#include "value/js_function.h"
#include "value/js_object.h"
#include "value/script_ref.h"
#include "vm/script.h"

namespace {

// Function.prototype.apply reads at most this many arguments from its list:
// a "length" beyond it is refused instead of asking for gigabytes.
constexpr double kMaxApplyArguments = 1 << 20;

void ReturnNothing(RValue*, KXObjectBase*, KXObjectBase*, int, RValue*) {}

CScriptRef* CallableSelf(KXObjectBase* self, const char* method) {
  if (!JS_IsFunctionObject(self)) {
    JS_ThrowTypeError("Using Function.prototype.%s on a non-callable object", method);
    return nullptr;
  }
  return static_cast<CScriptRef*>(self);
}

void F_JS_Function_ToString(RValue* result, KXObjectBase* self, KXObjectBase*, int, RValue*) {
  if (!self || !self->m_className || std::strcmp(self->m_className, "Function") != 0) {
    JS_ThrowTypeError("NoMessage");
    return;
  }
  auto* fn = static_cast<CScriptRef*>(self);
  char text[1024];
  if (fn->m_callScript) {
    const char* name = CScript_GetName(fn->m_callScript);
    std::snprintf(text, sizeof text, "function %s() {}", name ? name : "");
  } else {
    std::snprintf(text, sizeof text, "function %p() {}", reinterpret_cast<void*>(fn->m_callBuiltin));
  }
  result->SetString(text);
}

void F_JS_Function_Call(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
  CScriptRef* fn = CallableSelf(self, "call");
  if (!fn) return;
  OwnedValue holder;
  KXObjectBase* target = JS_ThisFromArgument(argc, args, &holder.v);
  WriteTargetScope hold(target);  // a wrapper made here has no other holder
  ArgBlock given(args + 1, argc > 1 ? argc - 1 : 0);
  // (the call is the routine's last work: a throw passes on as it returns)
  (void)JS_CallScriptRef(target, target, result, fn, given);
}

void F_JS_Function_Apply(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
  CScriptRef* fn = CallableSelf(self, "apply");
  if (!fn) return;
  OwnedValue holder;  // (released also when a script error unwinds through the call)
  KXObjectBase* target = JS_ThisFromArgument(argc, args, &holder.v);
  WriteTargetScope hold(target);
  const uint32_t k = argc > 1 ? args[1].Kind() : KIND_UNDEFINED;
  if (k == KIND_OBJECT && args[1].pObj) {
    KXObjectBase* source = args[1].pObj;
    RValue length;
    if (JS_Object_Get(source, &length, "length") == RESULT_THROWING) {
      RValue_Free(&length);
      return;
    }
    double n = 0;
    const int rc = JS_ToNumberValue(&length, &n);
    RValue_Free(&length);
    if (!JS_ConversionDone(rc)) return;
    n = std::isnan(n) ? 0 : std::trunc(n);
    if (n > kMaxApplyArguments) {
      JS_ThrowRangeError("Function.prototype.apply : too many arguments (%.0f)", n);
      return;
    }
    const int wanted = n > 0 ? static_cast<int>(n) : 0;
    ArgBlock list(wanted);
    for (int i = 0; i < wanted; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "%d", i);
      OwnedValue element;
      if (JS_Object_Get(source, &element.v, name) == RESULT_THROWING) return;
      list.Take(i, &element.v);
    }
    (void)JS_CallScriptRef(target, target, result, fn, list);  // (its last work)
    return;
  }
  if (k != KIND_UNDEFINED && k != KIND_NULL) {
    JS_ThrowTypeError("Second argument to Function.prototype.apply is not an object");
    return;
  }
  ArgBlock none;
  (void)JS_CallScriptRef(target, target, result, fn, none);  // (its last work)
}

void F_JS_Function_Bind(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
  CScriptRef* fn = CallableSelf(self, "bind");
  if (!fn) return;
  RValue made;
  made.SetNewScriptRef();
  auto* bound = static_cast<CScriptRef*>(made.pObj);
  WriteTargetScope hold(bound);  // reachable while its parts are made
  bound->m_callScript = fn->m_callScript;
  bound->m_callBuiltin = fn->m_callBuiltin;
  bound->m_builtinArgCount = fn->m_builtinArgCount;
  bound->m_callNative = fn->m_callNative;
  bound->m_hasInstance = fn->m_hasInstance;
  bound->m_construct = fn->m_construct;
  bound->m_name = fn->m_name;
  bound->SetClassName(fn->m_className);
  bound->SetHooks(fn->m_getOwnProperty, fn->m_deleteProperty, fn->m_defineOwnProperty);
  bound->m_flags = fn->m_flags;
  bound->SetRunnerPrototype(fn->m_prototype);  // (the function's own chain: it holds)
  RValue_Copy(&bound->m_environment, &fn->m_environment);
  bound->m_extraObject = fn->m_extraObject;
  if (fn->m_extraObject) GC_WriteBarrier(bound, fn->m_extraObject);
  // The function's own properties (its prototype holder in cell 0 among them).
  if (PropertyMap* map = fn->m_yyvarsMap) {
    int32_t cursor = 0;
    while (PropertyMap::Entry* e = map->NextEntry(cursor)) {
      if (e->value->Kind() == KIND_UNSET) continue;
      RValue copy;
      RValue_Copy(&copy, e->value);
      copy.flags = e->value->flags & ~FLAG_OWNED;  // an owned pointer stays with its owner
      RValue* cell = bound->FindOrAllocOwnSlot(e->key);
      RValue_Free(cell);
      *cell = copy;
    }
  }
  // A function bound again keeps its first this and its first leading
  // arguments, the new ones following them: replacing them with the new
  // ones alone would call the function without the arguments it was first
  // bound to.
  KXObjectBase* earlierArgs = JS_BoundArgsStore(fn);
  {
    RValue holder;
    KXObjectBase* earlierSelf = JS_BoundSelf(fn);
    RValue v = JS_ObjectValue(earlierSelf ? earlierSelf : JS_ThisFromArgument(argc, args, &holder));
    RValue_Free(&bound->m_boundSelf);
    RValue_Copy(&bound->m_boundSelf, &v);
    RValue_Free(&holder);
  }
  RValue boundArgs;
  JS_NewArrayObject(&boundArgs, nullptr, nullptr, argc, nullptr);
  bound->AddObject("[[BoundArgs]]", boundArgs.pObj, 0);
  KXObjectBase* store = JS_ArrayElementStore(boundArgs.pObj);
  uint32_t n = 0;
  for (int i = 0; earlierArgs && i < earlierArgs->m_slotCount; ++i) {
    const RValue* cell = JS_ElementCell(earlierArgs, static_cast<uint64_t>(i));
    RValue v = cell && cell->Kind() != KIND_UNSET ? *cell : RValue_OfKind(KIND_UNDEFINED);
    JS_PutIndexedSlot(store, n++, &v);
  }
  for (int i = 1; i < argc; ++i) JS_PutIndexedSlot(store, n++, &args[i]);

  bound->AddObject("caller", JS_CreateAccessor(JS_ThrowerRoutine, JS_ThrowerRoutine), 0);
  bound->AddObject("arguments", JS_CreateAccessor(JS_ThrowerRoutine, JS_ThrowerRoutine), 0);
  RValue length;
  JS_Object_GetOwnProperty(fn, &length, "length");
  double d = JS_IsNumberKind(length.Kind()) ? JS_NumberOf(&length) : 0;
  d = d + 1 - argc;
  bound->AddReal("length", d > 0 ? d : 0, 0);
  RValue_Free(result);
  *result = made;
}

}  // namespace

KXObjectBase* JS_ThisFromArgument(int argc, RValue* args, RValue* holder) {
  const uint32_t k = argc > 0 ? args[0].Kind() : KIND_UNDEFINED;
  if (k == KIND_OBJECT && args[0].pObj) return args[0].pObj;
  if (k == KIND_REAL || k == KIND_STRING || k == KIND_INT32 || k == KIND_INT64 || k == KIND_BOOL) {
    if (F_JS_ToObject(holder, &args[0]) == RESULT_DONE && holder->Kind() == KIND_OBJECT) return holder->pObj;
    RValue_Free(holder);
    *holder = RValue();
  }
  return g_GC.globalObject;
}

void JS_Function_Init() {
  JSObjectModelState& model = g_JSObjectModel;
  // The prototype is itself a function (returning undefined); every function
  // object made from here on inherits from it.
  KXObjectBase* prototype = JS_CreateBuiltinFunction(ReturnNothing, 0, false);
  GCRoots_Add(prototype);
  prototype->SetClassName("[[Function]]");
  model.functionPrototype = prototype;
  JSBuild_Method(prototype, "toString", F_JS_Function_ToString, 0, kJSFlagsMethod);
  JSBuild_Method(prototype, "apply", F_JS_Function_Apply, 1, kJSFlagsMethod);
  JSBuild_Method(prototype, "call", F_JS_Function_Call, 1, kJSFlagsMethod);
  JSBuild_Method(prototype, "bind", F_JS_Function_Bind, 1, kJSFlagsMethod);
  KXObjectBase* constructor = JSBuild_Constructor(ReturnNothing, ReturnNothing, 0, prototype, kJSFlagsMethod);
  prototype->AddObject("constructor", constructor, kJSFlagsHidden);
  JSBuild_AddGlobal("Function", constructor, kJSFlagsHidden);
}
