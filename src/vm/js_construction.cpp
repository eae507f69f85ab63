// The helper built-ins that build objects and answer questions about values:
// new, instanceof, typeof, closures over scripts, struct, object and array
// literals, accessor pairs, statics, and the plain value built-ins.
#include "vm/js_construction.h"

#include <cstring>

#include "value/arg_readers.h"
#include "value/builtin_args.h"
#include "vm/code_entry.h"
#include "value/code_variable.h"
#include "value/gc.h"
#include "value/js_array_object.h"
#include "value/js_call.h"
#include "value/js_conversions.h"
#include "value/js_object.h"
#include "value/ref_array.h"
#include "value/script_ref.h"
#include "vm/variable_targets.h"
#include "vm/code_function.h"
#include "vm/vm_call.h"
#include "value/script_error.h"
#include "vm/vm_exec.h"
#include "vm/script.h"

namespace {

RValue ObjectValue(KXObjectBase* obj) {
  RValue v;
  v.pObj = obj;
  v.kind = KIND_OBJECT;
  return v;
}

// The old value is freed before the new one is stored, so value must not refer into result itself.
// Callers pass values they have just made and do not free them afterwards.
void SetResult(RValue* result, const RValue& value) {
  RValue_Free(result);
  *result = value;
}

// Cell 0 of a function object: a new plain object of the class with a
// "constructor" property (flags 6) referring back to the function; the cell
// itself an object value with flags 6.
void SetPrototypeHolder(KXObjectBase* function, const char* className) {
  // The holder and the function end up pointing at each other: "constructor" leads from the holder
  // to the function, and cell 0 leads back.
  RValue holder;
  JS_ConstructPlainObject(&holder, nullptr, nullptr, 0, nullptr);
  holder.pObj->SetClassName(className);
  holder.pObj->AddObject("constructor", function, FLAG_CONFIGURABLE | FLAG_WRITABLE);
  RValue* cell = function->GetSlot(0);
  RValue_Free(cell);
  {
    // Names the function as the object being written to while the copy stores into its cell.
    WriteTargetScope target(function);
    RValue_Copy(cell, &holder);
  }
  cell->flags = FLAG_CONFIGURABLE | FLAG_WRITABLE;
}

}  // namespace

// Argument 0 is the constructor and the rest go to its m_construct hook, so with argc 3 the hook
// gets two values starting at args + 1. A missing argument counts as unset and raises the
// ReferenceError below.
void F_New(RValue* result, KXObjectBase*, KXObjectBase* other, int argc, RValue* args) {
  const RValue* ctor = argc > 0 ? &args[0] : nullptr;
  const uint32_t k = ctor ? ctor->Kind() : KIND_UNSET;
  if (k == KIND_OBJECT && JS_IsFunctionObject(ctor->pObj)) {
    auto* fn = static_cast<CScriptRef*>(ctor->pObj);
    if (!fn->m_construct) {
      JS_ThrowTypeError("Trying to construct something that does not have a constructor");
      return;
    }
    WriteTargetScope target(fn);
    Builtin_Call(fn->m_construct, fn->m_builtinArgCount, result, fn, other, argc - 1, args + 1);
    return;
  }
  if (k == KIND_OBJECT)
    JS_ThrowTypeError("Trying to construct something that isn't a function");
  else if (k == KIND_UNSET)
    JS_ThrowReferenceError("Trying to find a constructor which does not exist");
  else
    JS_ThrowTypeError("Trying to construct something which isn't an object");
}

// The operands come in reverse: args[0] is the right-hand side and args[1] the left. The left is
// tested first, so when both are absent the error names lhs.
void F_Instanceof(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  const uint32_t rhs = argc > 0 ? args[0].Kind() : KIND_UNSET;
  const uint32_t lhs = argc > 1 ? args[1].Kind() : KIND_UNSET;
  if (lhs == KIND_UNSET) {
    JS_ThrowReferenceError("lhs of instanceof does not exist");
    return;
  }
  if (rhs == KIND_UNSET) {
    JS_ThrowReferenceError("rhs of instanceof does not exist");
    return;
  }
  // From here on the answer is false unless the hook says otherwise. The TypeErrors below leave
  // false behind, while the two ReferenceErrors above leave result untouched.
  SetResult(result, RValue_Bool(false));
  if (rhs != KIND_OBJECT) {
    JS_ThrowTypeError("Trying to look for instances of something which isn't an object");
    return;
  }
  KXObjectBase* obj = args[0].pObj;
  // A right-hand side that is an object value with a null pointer answers false without an error.
  if (!obj) return;
  if (!JS_IsFunctionObject(obj)) {
    JS_ThrowTypeError("Trying to find instances of something which isn't a function (2)");
    return;
  }
  auto* fn = static_cast<CScriptRef*>(obj);
  if (!fn->m_hasInstance) {
    JS_ThrowTypeError("Trying to find instances of something which isn't a function (1)");
    return;
  }
  // The hook has three answers: 1 for an instance, 2 for a left side that is not an object, and
  // anything else for no instance.
  const int answer = fn->m_hasInstance(fn, &args[1]);
  if (answer == 2) {
    JS_ThrowTypeError("Left-hand side of instanceof is not an object");
    return;
  }
  SetResult(result, RValue_Bool(answer == 1));
}

// A null value answers "object", as in JavaScript. Kinds without a case of their own, such as the
// KIND_ARRAY values F_NewQVLArray makes, fall to the default.
const char* JS_TypeofName(const RValue* v) {
  switch (v->Kind()) {
    case KIND_REAL:
    case KIND_INT32:
    case KIND_INT64: return "number";
    case KIND_STRING: return "string";
    case KIND_UNDEFINED:
    case KIND_UNSET: return "undefined";
    case KIND_OBJECT: return JS_IsFunctionObject(v->pObj) ? "function" : "object";
    case KIND_NULL: return "object";
    case KIND_BOOL: return "boolean";
    default: return "[[unknown]]";
  }
}

void F_Typeof(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  const RValue unset;
  RValue_Free(result);
  result->InitString(JS_TypeofName(argc > 0 ? &args[0] : &unset));
}

// Makes a new function object on each call, even for the same script. An id below
// CALLABLE_SCRIPT_BASE, or one that finds no script, returns with result unchanged.
void F_ScriptRef(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  if (argc < 1) return;
  const int id = KXGetInt32Sat(args, 0);
  CScript* script = id >= CALLABLE_SCRIPT_BASE ? Script_Find(id - CALLABLE_SCRIPT_BASE) : nullptr;
  if (!script) return;
  RValue made;
  made.SetNewScriptRef();
  auto* fn = static_cast<CScriptRef*>(made.pObj);
  WriteTargetScope hold(fn);  // reachable while its prototype holder is made
  fn->SetRunnerPrototype(g_JSObjectModel.functionPrototype);
  fn->m_flags |= OBJFLAG_EXTENSIBLE;
  fn->SetClassName("Function");
  JS_SetDefaultHooks(fn);
  fn->m_callScript = script;
  fn->m_hasInstance = JS_Function_HasInstance;
  fn->m_construct = JS_ScriptFunction_Construct;
  // A closure over the locals of the code that makes it: the run keeps its
  // locals object alive past its end.
  if (VMExecState* run = g_VM.currentRun) {
    // Closures made by one run are all given the same pLocals object, and localsGiven rises by one
    // for each: two closures add 2.
    if (run->pLocals) {
      WriteTargetScope target(fn);
      RValue locals = ObjectValue(run->pLocals);
      RValue_Copy(&fn->m_environment, &locals);
      run->localsGiven += 1;
    }
  }
  CCode* code = CScript_GetCode(script);
  // Flags 0 leave "length" neither writable, enumerable nor configurable. A script without code
  // gets length 0.
  fn->AddReal("length", code ? code->m_argumentCount : 0, 0);
  SetPrototypeHolder(fn, "FunctionPrototype");
  SetResult(result, made);
}

void F_NewObject(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  RValue made;
  JS_ConstructPlainObject(&made, nullptr, nullptr, 0, nullptr);
  KXObjectBase* obj = made.pObj;
  {
    WriteTargetScope target(obj);
    // Arguments come as name and value pairs, and a last name without a value is ignored: with
    // argc 5 the pairs start at 0 and 2, and args[4] is not read.
    for (int i = 0; i + 1 < argc; i += 2) {
      const char* name = args[i].Kind() == KIND_STRING ? args[i].GetString() : nullptr;
      RValue* cell = obj->FindOrAllocOwnSlot(Code_Variable_IdOf(name ? name : ""));
      RValue copy;
      RValue_Copy(&copy, &args[i + 1]);
      // A repeated name finds the cell filled earlier, so its first value is released here and the
      // last one given wins.
      RValue_Free(cell);
      *cell = copy;
      cell->flags = FLAG_ENUMERABLE | FLAG_CONFIGURABLE | FLAG_WRITABLE;
    }
  }
  SetResult(result, made);
}

void F_NewArray(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args) {
  RValue made;
  // Room is asked for at least 8 elements: 3 arguments ask for 8, 12 ask for 12.
  JS_NewArrayObject(&made, self, other, argc > 8 ? argc : 8, nullptr);
  KXObjectBase* store = JS_ArrayElementStore(made.pObj);
  for (int i = 0; i < argc; ++i) {
    // Elements go into the array's element store, not onto the array object. The flags follow the
    // put because slot i has to be filled first.
    JS_PutIndexedSlot(store, static_cast<uint32_t>(i), &args[i]);
    store->m_slots[i].flags = FLAG_ENUMERABLE | FLAG_CONFIGURABLE | FLAG_WRITABLE;
  }
  SetResult(result, made);
}

// Gives a KIND_ARRAY value rather than the array object F_NewArray builds. Argument i lands at
// index i, and no arguments give an empty array.
void F_NewQVLArray(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
  RefDynamicArrayOfRValue* array = RefDynamicArrayOfRValue::Create();
  RValue made;
  made.pArray = array;
  made.kind = KIND_ARRAY;
  {
    WriteTargetScope target(self);
    for (int i = 0; i < argc; ++i) RValue_ArraySet(&made, &args[i], i);
  }
  SetResult(result, made);
}

void F_NewProperty(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  KXObjectBase* pair = JS_NewAccessorPair();
  // Cell 0 the getter (argument 1), cell 1 the setter (argument 0).
  for (int half = 0; half < 2; ++half) {
    const int arg = half == 0 ? 1 : 0;
    // A half that is missing or is not an object is skipped, and its cell stays as
    // JS_NewAccessorPair left it, so a pair can have only a getter or only a setter.
    if (arg >= argc || args[arg].Kind() != KIND_OBJECT || !args[arg].pObj) continue;
    RValue* cell = pair->GetSlot(half);
    cell->pObj = args[arg].pObj;
    cell->kind = KIND_ACCESSOR;
    cell->flags = 0;
    // The cell's fields were written directly, without RValue_Copy under a WriteTargetScope, so
    // the collector has to be told of the new reference by hand.
    GC_WriteBarrier(pair, args[arg].pObj);
  }
  SetResult(result, ObjectValue(pair));
}

// Argument 0 is either a function object or a callable script id; an id is first turned into the
// script's method through a global variable. The checks then run in order: function object,
// prototype, constructor flag. Only after these does the constructor run.
void F_NewQVLObject(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
  RValue made;
  JS_ConstructPlainObject(&made, nullptr, nullptr, 0, nullptr);
  // The object is handed out before any check, so an error further down still leaves result
  // holding it, without its constructor having run.
  SetResult(result, made);
  KXObjectBase* obj = made.pObj;
  WriteTargetScope hold(obj);  // reachable while the method is made and the constructor runs
  RValue ctor = RValue_OfKind(KIND_UNSET);
  if (argc > 0) ctor = args[0];
  if (ctor.Kind() != KIND_OBJECT) {
    if (ctor.Kind() == KIND_UNSET) {
      JS_ThrowReferenceError("Trying to find a constructor which does not exist");
      return;
    }
    const int id = RValue_ToInt32(&ctor);
    CScript* script = id >= CALLABLE_SCRIPT_BASE ? Script_Find(id - CALLABLE_SCRIPT_BASE) : nullptr;
    // An id that finds no script, or a missing global object, leaves ctor undefined, which ends in
    // the TypeError below instead of a call.
    ctor = RValue_OfKind(KIND_UNDEFINED);
    if (script) {
      // The script's method lives in the global variable named after it.
      const char* name = CScript_GetName(script);
      // Skips the 11 characters of the prefix, so "qvl_Script_Foo" is looked up as the global
      // "Foo".
      if (name && std::strncmp(name, "qvl_Script_", 11) == 0) name += 11;
      KXObjectBase* global = g_GC.globalObject;
      const int varId = Code_Variable_IdOf(name ? name : "");
      RValue* cell = global ? global->PeekSlot(varId) : nullptr;
      // The method is made on the first use and kept in the global cell; later calls for the same
      // script find it there. A cell that already holds something else is used as it is.
      if (global && (!cell || cell->Kind() == KIND_UNSET)) {
        RValue methodArgs[2] = {ObjectValue(nullptr), RValue_Real(id)};
        RValue method = RValue_Real(0);
        Code_Function_Method(&method, nullptr, nullptr, 2, methodArgs);
        cell = global->FindOrAllocOwnSlot(varId);
        RValue_Free(cell);
        {
          WriteTargetScope target(global);
          RValue_Copy(cell, &method);
        }
        cell->flags = 0;
        // The cell has its own copy by now, so the temporary one is released.
        RValue_Free(&method);
      }
      if (cell) ctor = *cell;
    }
  }
  if (ctor.Kind() != KIND_OBJECT || !JS_IsFunctionObject(ctor.pObj)) {
    JS_ThrowTypeError("Trying to construct something that isn't a function");
    return;
  }
  auto* fn = static_cast<CScriptRef*>(ctor.pObj);
  if (!JS_SetPrototype(obj, fn->m_extraObject)) return;
  if (fn->m_callScript) obj->SetClassName(CScript_GetName(fn->m_callScript));
  // Being a function is not enough: the flag must be set too. By this point the prototype and
  // class name have already been given to the object.
  if (!(fn->m_flags & OBJFLAG_CONSTRUCTOR)) {
    VM_Error("target function for 'new' must be a constructor");
    return;
  }
  // The constructor runs bound to the new object; its own binding is put
  // back afterwards, so later plain calls see the function as it was.
  struct Binding {
    CScriptRef* fn;
    RValue saved;
    Binding(CScriptRef* f, KXObjectBase* obj) : fn(f), saved(f->m_boundSelf) {
      // The old binding now rests in saved. Blanking the field before the copy keeps the copy from
      // working on a value that saved still needs.
      f->m_boundSelf = RValue();
      RValue bound = ObjectValue(obj);
      WriteTargetScope target(f);
      RValue_Copy(&f->m_boundSelf, &bound);
    }
    // Bindings nest: if the constructor makes another object with the same function, the inner
    // Binding saves the outer object and puts it back here, so the outer constructor goes on with
    // its own.
    ~Binding() {
      RValue_Free(&fn->m_boundSelf);
      fn->m_boundSelf = saved;
    }
  } binding(fn, obj);
  RValue callee = ctor;
  RValue discarded = RValue_Real(0);
  // The constructor itself is left out: argc 3 passes two values, and argc 1 passes none.
  ArgBlock given(args + 1, argc > 1 ? argc - 1 : 0);
  // (the call is the routine's last work: a throw passes on as it returns)
  (void)VM_CallMethod(obj, self, &discarded, &callee, given);
  // Whatever the constructor returns is dropped; result keeps the new object.
  RValue_Free(&discarded);
}

// Gives the running code's statics the values of a parent script's statics, then makes those
// statics the prototype of self. The parent may be given as a callable id or as a plain script
// index.
void F_CopyStatic(RValue*, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
  if (argc < 1) return;
  int id = RValue_ToInt32(&args[0]);
  if (id >= CALLABLE_SCRIPT_BASE) id -= CALLABLE_SCRIPT_BASE;
  CScript* parentScript = Script_Find(id);
  CCode* parentCode = parentScript ? CScript_GetCode(parentScript) : nullptr;
  if (!parentCode) return;
  KXObjectBase* parentStatics = parentCode->GetStaticObject();
  VMExecState* run = g_VM.currentRun;
  CCode* current = run ? run->pCCode : nullptr;
  if (!parentStatics || !current) return;
  KXObjectBase* statics = current->GetStaticObject();
  const int marker = Code_Variable_IdOf("@@statics_initialised@@");
  const RValue* done = statics->PeekSlot(marker);
  // Statics already marked are left alone, and self's prototype is then not set here either.
  if (done && done->Kind() != KIND_UNSET) return;
  if (PropertyMap* map = parentStatics->m_yyvarsMap) {
    WriteTargetScope target(statics);
    int32_t cursor = 0;
    while (PropertyMap::Entry* e = map->NextEntry(cursor)) {
      // Copying the parent's marker would make the child's statics look initialised before their
      // own code has run.
      if (e->key == marker) continue;
      RValue copy;
      RValue_Copy(&copy, e->value);
      RValue* cell = statics->FindOrAllocOwnSlot(e->key);
      RValue_Free(cell);
      *cell = copy;
    }
  }
  if (self) (void)JS_SetPrototype(self, statics);  // (its last work: a refusal raises)
}

void F_GetInstance(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args) {
  const int target = argc > 0 ? KXGetInt32Sat(args, 0) : -1;
  SetResult(result, ObjectValue(Variable_FirstTargetObject(self, other, target)));
}

void F_This(RValue* result, KXObjectBase* self, KXObjectBase*, int, RValue*) { SetResult(result, ObjectValue(self)); }
void F_Other(RValue* result, KXObjectBase*, KXObjectBase* other, int, RValue*) { SetResult(result, ObjectValue(other)); }
void F_Null(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue*) { SetResult(result, RValue_OfKind(KIND_NULL)); }
// This is an object value with a null pointer, unlike F_Null's KIND_NULL. As the right side of
// instanceof it answers false, where KIND_NULL raises a TypeError.
void F_NullObject(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue*) { SetResult(result, ObjectValue(nullptr)); }
void F_Global(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue*) {
  SetResult(result, ObjectValue(g_GC.globalObject));
}
void F_GlobalScope(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue*) {
  SetResult(result, ObjectValue(g_GC.globalObject));
}
// Releases the value in the argument slot itself and answers undefined, with or without an
// argument.
void F_Delete(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  if (argc > 0) RValue_Free(&args[0]);
  SetResult(result, RValue_OfKind(KIND_UNDEFINED));
}
