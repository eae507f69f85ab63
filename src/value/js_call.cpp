#include "value/js_call.h"

#include <cerrno>

#include <cstdlib>
#include <cstring>

#include "base/memory_manager.h"
#include "value/arg_conversion.h"
#include "value/builtin_args.h"
#include "value/builtin_variables.h"
#include "value/instance.h"
#include "value/gc.h"
#include "value/js_array_object.h"
#include "value/js_conversions.h"
#include "value/script_exception.h"
#include "value/js_object.h"
#include "value/ref_array.h"
#include "value/script_ref.h"
#include "value/code_variable.h"

namespace {

// Routines that function objects made around native routines keep in an own
// property (see JS_CreateCppRoutineFunction).
using CppRoutine = bool (*)(CInstance* self, int32_t arrayIndex, RValue* value);

// The largest argument block a call pads up to a function's "length".
constexpr int kMaxPaddedArguments = 65536;

KXObjectBase* ObjectOf(const RValue* v) { return v->Kind() == KIND_OBJECT ? v->pObj : nullptr; }

int Answer() { return g_ScriptException.resuming ? RESULT_THROWING : RESULT_DONE; }

JSScriptRunner g_scriptRunner = nullptr;

// Runs the function's compiled code when it has some (see JSScriptRunner).
bool RunScriptCode(CScriptRef* function, KXObjectBase* self, KXObjectBase* other, RValue* result, ArgBlock& args,
                   bool padToLength) {
  return g_scriptRunner && g_scriptRunner(function, self, other, result, args, padToLength);
}

// Runs a function object's "[[Call_Cpp_Builtin]]" routine, a built-in
// variable's getter or setter, on the object it was reached through; the
// value is the getter's out value or the setter's argument. A function
// without such a routine runs nothing (the value stays). A per-instance variable's routine reads its
// instance: reached through anything else it is not run (its getter then
// gives undefined), so a property borrowed from an instance never hands a
// plain object to code that needs an instance. The routine runs as a
// native routine (NativeRoutineFrame); a setter's value is its own.
void CallCppRoutine(CScriptRef* function, KXObjectBase* object, RValue* value, bool setter) {
  RValue routine;
  JS_Object_GetOwnProperty(function, &routine, "[[Call_Cpp_Builtin]]");
  if (routine.Kind() != KIND_PTR || !routine.ptr) return;
  auto cpp = reinterpret_cast<CppRoutine>(routine.ptr);
  CInstance* instance = CInstance_From(object);
  if (!instance) {
    const int first = Variable_BuiltIn_FirstGlobal();
    for (int i = 0; i < first; ++i) {
      const CBuiltinVariable* b = Variable_BuiltIn_Record(i);
      if (b && (b->getter == cpp || b->setter == cpp)) return;
    }
  }
  // (a conversion that threw stopped the routine: the throw is on its way)
  (void)NativeRoutineFrame_Run(setter ? value : nullptr, [&] { (void)cpp(instance, ARRAY_NO_INDEX, value); });
}

// Calls one half of an accessor pair: the getter (out receives its result)
// or the setter (given the value).
int CallAccessorHalf(KXObjectBase* object, const RValue* accessor, int half, RValue* out, const RValue* value) {
  if (accessor->Kind() != KIND_OBJECT || !accessor->pObj || accessor->pObj->m_objectKind != OBJKIND_ACCESSOR)
    return RESULT_DONE;
  const RValue* cell = accessor->pObj->PeekSlot(half);
  if (!cell || cell->Kind() == KIND_UNSET) {
    if (half == 0) {
      RValue_Free(out);
      *out = RValue_OfKind(KIND_UNDEFINED);
    }
    return RESULT_DONE;
  }
  if ((cell->Kind() != KIND_ACCESSOR && cell->Kind() != KIND_OBJECT) || !JS_IsFunctionObject(cell->pObj))
    return RESULT_DONE;
  auto* function = static_cast<CScriptRef*>(cell->pObj);
  RValue scratch = RValue_OfKind(KIND_UNDEFINED);
  RValue* result = half == 0 ? out : &scratch;
  ArgBlock argument(half);
  if (half == 1) argument.Copy(0, *value);
  if (!RunScriptCode(function, object, object, result, argument, false)) {
    WriteTargetScope target(object);
    if (function->m_callBuiltin) {
      Builtin_Call(function->m_callBuiltin, function->m_builtinArgCount, result, object, object, half,
                   argument.HandlerArgs());
    } else {
      CallCppRoutine(function, object, half == 0 ? out : argument.HandlerArgs(), half == 1);
    }
  }
  RValue_Free(&scratch);
  return Answer();
}

bool IndexOf(const char* name, KXObjectBase* store, int* index) {
  if (!JS_IsIndexName(name) || !store) return false;
  errno = 0;
  const unsigned long long i = std::strtoull(name, nullptr, 10);
  if (errno == ERANGE || i >= static_cast<unsigned long long>(store->m_slotCount)) return false;
  *index = static_cast<int>(i);
  return true;
}

KXObjectBase* ArgumentsStore(KXObjectBase* object) {
  const RValue* cell = object->PeekSlot(1);
  return cell ? ObjectOf(cell) : nullptr;
}

}  // namespace

namespace {
int CallUnbound(KXObjectBase* self, KXObjectBase* other, RValue* result, CScriptRef* function, ArgBlock& args);
}  // namespace

void JS_InstallScriptRunner(JSScriptRunner runner) { g_scriptRunner = runner; }

namespace {
const RValue* BoundArgsCell(const CScriptRef* function) {
  // Asked on every call of a function value: the name's id is kept.
  static CodeVariableMemo boundArgs;
  const int id = Code_Variable_FindMemo("[[BoundArgs]]", boundArgs);
  return id >= 0 ? function->PeekSlot(id) : nullptr;
}
}  // namespace

bool JS_HasBoundArgsCell(const CScriptRef* function) { return BoundArgsCell(function) != nullptr; }

KXObjectBase* JS_BoundArgsStore(CScriptRef* function) {
  const RValue* cell = BoundArgsCell(function);
  if (!cell) return nullptr;
  KXObjectBase* array = ObjectOf(cell);
  return JS_IsArrayObject(array) ? JS_ArrayElementStore(array) : nullptr;
}

int JS_FunctionLength(CScriptRef* function) {
  // Asked on every call of a function value: the name's id is kept.
  static CodeVariableMemo lengthName;
  const int id = Code_Variable_FindMemo("length", lengthName);
  const RValue* cell = id >= 0 ? function->PeekSlot(id) : nullptr;
  if (!cell) return 0;
  const RValue length = *cell;
  if (length.Kind() != KIND_REAL && length.Kind() != KIND_INT32) return 0;
  const double d = length.Kind() == KIND_REAL ? length.val : length.v32;
  if (!(d > 0)) return 0;
  return d > kMaxPaddedArguments ? kMaxPaddedArguments : static_cast<int>(d);
}

int JS_CallScriptRef(KXObjectBase* self, KXObjectBase* other, RValue* result, CScriptRef* function, ArgBlock& args) {
  if (KXObjectBase* bound = JS_BoundSelf(function)) self = bound;
  if (KXObjectBase* store = JS_BoundArgsStore(function); store && store->m_slotCount > 0) {
    // A bound function's leading arguments go in front of the given ones, as
    // the interpreter's call of a function value lays them out (in a block
    // of their own, released with it).
    const int m = store->m_slotCount;
    ArgBlock all(m + args.Count());
    for (int i = 0; i < m; ++i) {
      const RValue* cell = JS_ElementCell(store, static_cast<uint64_t>(i));
      if (cell && cell->Kind() != KIND_UNSET) all.Copy(i, *cell);
    }
    for (int i = 0; i < args.Count(); ++i) all.Copy(m + i, args[i]);
    return CallUnbound(self, other, result, function, all);
  }
  return CallUnbound(self, other, result, function, args);
}

namespace {

int CallUnbound(KXObjectBase* self, KXObjectBase* other, RValue* result, CScriptRef* function, ArgBlock& args) {
  const int argc = args.Count();
  if (RunScriptCode(function, self, other, result, args, true)) {
    // run by the interpreter, arguments padded
  } else if (function->m_callBuiltin) {
    WriteTargetScope target(self);
    Builtin_Call(function->m_callBuiltin, function->m_builtinArgCount, result, self, other, argc, args.HandlerArgs());
  } else if (function->m_callNative) {
    WriteTargetScope target(self);
    RValue* small[16];
    RValue** pointers = argc <= 16 ? small : static_cast<RValue**>(KX_ALLOC(sizeof(RValue*) * static_cast<size_t>(argc)));
    for (int i = 0; i < argc; ++i) pointers[i] = &args.HandlerArgs()[i];
    function->m_callNative(self, other, result, argc, pointers);
    if (pointers != small) KX_FREE(pointers);
  } else {
    WriteTargetScope target(self);
    CallCppRoutine(function, self, argc > 0 ? &args.HandlerArgs()[0] : result, argc > 0);
  }
  return Answer();
}

}  // namespace

int JS_CallValue(KXObjectBase* self, RValue* result, const RValue* callee, ArgBlock& args) {
  if (callee->Kind() != KIND_OBJECT || !JS_IsFunctionObject(callee->pObj)) return RESULT_FAILED;
  return JS_CallScriptRef(self, self, result, static_cast<CScriptRef*>(callee->pObj), args);
}

int JS_CallValue(KXObjectBase* self, RValue* result, const RValue* callee) {
  ArgBlock none;
  return JS_CallValue(self, result, callee, none);
}

int JS_CallAccessorGetter(KXObjectBase* object, RValue* out, const RValue* accessor) {
  return CallAccessorHalf(object, accessor, 0, out, nullptr);
}

int JS_CallAccessorSetter(KXObjectBase* object, const RValue* value, const RValue* accessor) {
  return CallAccessorHalf(object, accessor, 1, nullptr, value);
}

// ---- the "Arguments" object -----------------------------------------------------

void JS_CreateArgumentsObject(RValue* out, CScriptRef* function, int argc, const RValue* args, bool noCallee) {
  JS_ConstructPlainObject(out, nullptr, nullptr, 0, nullptr);
  KXObjectBase* object = out->pObj;
  WriteTargetScope target(object);
  object->SetClassName("Arguments");
  object->SetGetOwnHook(JS_Arguments_GetOwnProperty);
  object->AddReal("length", argc, FLAG_CONFIGURABLE | FLAG_WRITABLE);

  int size = argc;
  if (function) {
    RValue length;
    JS_Object_GetProperty(function, &length, "length");
    if (length.Kind() == KIND_REAL && length.val > size)
      size = length.val > kMaxPaddedArguments ? kMaxPaddedArguments : static_cast<int>(length.val);
  }
  KXObjectBase* store = KXObjectBase::Alloc(size, KIND_UNDEFINED, OBJKIND_OBJECT, false);
  RValue* cell1 = object->GetSlot(1);
  RValue_Free(cell1);
  cell1->pObj = store;
  cell1->kind = KIND_OBJECT;
  cell1->flags = 0;
  GC_WriteBarrier(object, store);
  {
    WriteTargetScope storeTarget(store);
    for (int i = argc - 1; i >= 0; --i) {
      RValue* cell = store->FindOrAllocOwnSlot(i);
      RValue_Free(cell);
      RValue_Copy(cell, &args[i]);
      cell->flags = FLAG_ENUMERABLE | FLAG_CONFIGURABLE | FLAG_WRITABLE;
    }
  }
  if (!noCallee && function) {
    RValue callee;
    callee.pObj = function;
    callee.kind = KIND_OBJECT;
    callee.flags = FLAG_CONFIGURABLE | FLAG_WRITABLE;
    (void)JS_DefineOwnProperty(object, "callee", &callee, false);  // (a new object refuses nothing)
  }
}

void JS_Arguments_GetOwnProperty(KXObjectBase* object, RValue* out, const char* name) {
  WriteTargetScope target(nullptr);
  int index;
  KXObjectBase* store = ArgumentsStore(object);
  if (IndexOf(name, store, &index)) {
    *out = *store->FindOrAllocOwnSlot(index);  // a view, as get-own hooks give
    return;
  }
  JS_Object_GetOwnProperty(object, out, name);
}

RValue* JS_ArgumentsElement(KXObjectBase* arguments, int index, KXObjectBase** store) {
  *store = arguments ? ArgumentsStore(arguments) : nullptr;
  if (!*store || index < 0 || index >= (*store)->m_slotCount) return nullptr;
  return (*store)->FindOrAllocOwnSlot(index);
}

void JS_Arguments_Put(KXObjectBase* object, const RValue* value, const char* name) {
  WriteTargetScope target(object);
  int index;
  KXObjectBase* store = ArgumentsStore(object);
  if (IndexOf(name, store, &index)) {
    WriteTargetScope storeTarget(store);
    RValue copy;
    RValue_Copy(&copy, value);
    RValue* cell = store->FindOrAllocOwnSlot(index);
    RValue_Free(cell);
    *cell = copy;  // the value's own flags included
    return;
  }
  RValue desc = *value;
  (void)JS_DefineOwnProperty(object, name, &desc, false);  // (a refusal without the throw flag is silent)
}

// ---- construction and instanceof ---------------------------------------------------

void JS_ScriptFunction_Construct(RValue* result, KXObjectBase* function, KXObjectBase* other, int argc, RValue* args) {
  RValue_Free(result);
  JS_ConstructPlainObject(result, nullptr, nullptr, 0, nullptr);
  KXObjectBase* object = result->pObj;
  WriteTargetScope hold(object);  // reachable while the constructor runs
  if (!JS_IsFunctionObject(function)) return;
  const RValue* cell0 = function->PeekSlot(0);
  if (!JS_SetPrototype(object, cell0 ? ObjectOf(cell0) : nullptr)) return;
  auto* f = static_cast<CScriptRef*>(function);
  if (f->m_callScript) {
    RValue scratch = RValue_OfKind(KIND_UNDEFINED);
    ArgBlock given(args, argc);
    // (the construction's last work: a throw passes on as it returns)
    (void)JS_CallScriptRef(object, other, &scratch, f, given);
    RValue_Free(&scratch);
  }
}

int JS_Function_HasInstance(CScriptRef* function, const RValue* value) {
  KXObjectBase* object = ObjectOf(value);
  if (!object) return 0;
  const RValue* cell0 = function->PeekSlot(0);
  KXObjectBase* prototype = cell0 ? ObjectOf(cell0) : nullptr;
  if (!prototype) return 2;
  return Prototype_Find(object->m_prototype, [&](KXObjectBase* o) { return o == prototype; }) ? 1 : 0;
}

void JS_ThrowerRoutine(RValue*, KXObjectBase*, KXObjectBase*, int, RValue*) { JS_ThrowTypeError("NoMessage"); }
