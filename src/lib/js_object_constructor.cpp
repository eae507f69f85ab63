// The Object constructor, its statics and the Object prototype of the script
// object model: the root of every prototype chain the builders make.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "base/scope_exit.h"
#include "lib/js_object_builder.h"
#include "lib/js_standard_objects.h"
#include "value/builtin_args.h"
#include "value/gc.h"
#include "value/js_array_object.h"
#include "value/js_call.h"
#include "value/js_conversions.h"
#include "value/js_object.h"
#include "value/property_iterator.h"
#include "value/script_ref.h"

namespace {

#define JS_ROUTINE(name) void name(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args)

// Argument 0 of a static: an object, else TypeError "NoMessage" and null.
KXObjectBase* ObjectArgument(int argc, RValue* args) {
  if (argc > 0 && args[0].Kind() == KIND_OBJECT && args[0].pObj) return args[0].pObj;
  JS_ThrowTypeError("NoMessage");
  return nullptr;
}

// The text of argument i (undefined when missing) as a property name; false
// when the conversion failed (the caller raises) or raised.
bool NameArgument(int argc, RValue* args, int i, std::string* name, int* rc) {
  const RValue missing = RValue_OfKind(KIND_UNDEFINED);
  RValue text;
  *rc = F_JS_ToString(&text, i < argc ? &args[i] : &missing);
  if (*rc == RESULT_DONE) *name = text.GetString() ? text.GetString() : "";
  RValue_Free(&text);
  return *rc == RESULT_DONE;
}

// Calls fn for every own named property of the object's property map (not
// the elements of an "Array", not the internal cells).
template <typename F>
void ForEachOwnCell(KXObjectBase* obj, F&& fn) {
  PropertyMap* map = obj->m_yyvarsMap;
  if (!map) return;
  int32_t cursor = 0;
  while (PropertyMap::Entry* e = map->NextEntry(cursor)) {
    if (e->key < 2 || e->value->Kind() == KIND_UNSET) continue;
    fn(e->value);
  }
}

// A new "Array" of the names the iterator lists (flags 7), as the result.
void NamesArray(RValue* result, CPropertyIterator* it) {
  RValue array;
  JS_NewArrayObject(&array, nullptr, nullptr, 0, nullptr);
  WriteTargetScope hold(array.pObj);
  KXObjectBase* store = JS_ArrayElementStore(array.pObj);
  uint32_t n = 0;
  RValue name;
  while (it->Next(&name)) {
    JS_PutIndexedSlot(store, n, &name);
    store->m_slots[n++].flags = FLAG_ENUMERABLE | FLAG_CONFIGURABLE | FLAG_WRITABLE;
    RValue_Free(&name);
  }
  Builtin_SetValue(result, array);
}

// ---- prototype methods ----------------------------------------------------------

JS_ROUTINE(F_JS_Object_ToLocaleString) {
  RValue f;
  JS_Object_GetProperty(self, &f, "toString");
  if (!self || !JS_IsCallable(&f)) {
    JS_ThrowTypeError("NoMessage");
    return;
  }
  ArgBlock none;
  (void)JS_CallScriptRef(self, self, result, static_cast<CScriptRef*>(f.pObj), none);  // (its last work)
}

JS_ROUTINE(F_JS_Object_ValueOf) { Builtin_SetValue(result, JS_ObjectValue(self)); }

// The own property of this named by argument 0 (a view; unset when there is
// none); false when the name could not be made (the TypeError raised) or
// its conversion raised.
bool OwnNamedByArgument(KXObjectBase* self, int argc, RValue* args, RValue* own) {
  std::string name;
  int rc;
  if (!NameArgument(argc, args, 0, &name, &rc)) {
    if (rc == RESULT_FAILED) JS_ThrowTypeError("NoMessage");
    return false;
  }
  *own = RValue();
  if (self) JS_GetOwnProperty(self, own, name.c_str());
  return true;
}

JS_ROUTINE(F_JS_Object_HasOwnProperty) {
  RValue own;
  if (OwnNamedByArgument(self, argc, args, &own)) Builtin_SetValue(result, RValue_Bool(own.Kind() != KIND_UNSET));
}

JS_ROUTINE(F_JS_Object_IsPrototypeOf) {
  if (argc < 1 || args[0].Kind() != KIND_OBJECT || !args[0].pObj) {
    Builtin_SetValue(result, RValue_Real(0));
    return;
  }
  const bool found = self && Prototype_Find(args[0].pObj->m_prototype, [&](KXObjectBase* o) { return o == self; });
  Builtin_SetValue(result, RValue_Bool(found));
}

JS_ROUTINE(F_JS_Object_PropertyIsEnumerable) {
  RValue own;
  if (!OwnNamedByArgument(self, argc, args, &own)) return;
  const bool present = own.Kind() != KIND_UNSET && own.Kind() != KIND_UNDEFINED;
  Builtin_SetValue(result, RValue_Real(present && (own.flags & FLAG_ENUMERABLE) ? 1 : 0));
}

// ---- statics --------------------------------------------------------------------------

JS_ROUTINE(F_JS_Object_GetPrototypeOf) {
  KXObjectBase* obj = ObjectArgument(argc, args);
  if (!obj) return;
  Builtin_SetValue(result, obj->m_prototype ? JS_ObjectValue(obj->m_prototype) : RValue_OfKind(KIND_NULL));
}

JS_ROUTINE(F_JS_Object_GetOwnPropertyDescriptor) {
  KXObjectBase* obj = ObjectArgument(argc, args);
  if (!obj) return;
  std::string name;
  int rc;
  if (!NameArgument(argc, args, 1, &name, &rc)) {
    if (rc == RESULT_FAILED) JS_ThrowTypeError("Could not convert property name to a string");
    return;
  }
  RValue own, descriptor;
  JS_GetOwnProperty(obj, &own, name.c_str());
  JS_FromPropertyDescriptor(&descriptor, &own);
  Builtin_SetValue(result, descriptor);
}

JS_ROUTINE(F_JS_Object_GetOwnPropertyNames) {
  KXObjectBase* obj = ObjectArgument(argc, args);
  if (!obj) return;
  CPropertyIterator it(obj, 0);
  NamesArray(result, &it);
}

JS_ROUTINE(F_JS_Object_Keys) {
  KXObjectBase* obj = ObjectArgument(argc, args);
  if (!obj) return;
  CPropertyIterator it(obj, FLAG_ENUMERABLE);
  NamesArray(result, &it);
}

// Defines the properties of a descriptor map on obj: every descriptor is
// read first, then all are defined. False when a TypeError was raised or a
// getter raised.
bool DefineFromMap(KXObjectBase* obj, const RValue* propsValue) {
  RValue props;
  if (JS_ToObjectNoWrap(&props, propsValue) != RESULT_DONE) {
    JS_ThrowTypeError("NoMessage");
    return false;
  }
  KXObjectBase* map = props.pObj;
  // Descriptors that hold accessor pairs are reachable only from here: they
  // stay write targets (roots) until the definitions are made.
  WriteTargetScope keep(map);
  std::vector<std::pair<std::string, RValue>> pairs;
  ScopeExit release([&] {
    for (auto& p : pairs) RValue_Free(&p.second);
    RValue_Free(&props);
  });
  CPropertyIterator it(map);
  RValue name;
  while (it.Next(&name)) {
    const std::string key = name.GetString() ? name.GetString() : "";
    RValue_Free(&name);
    RValue value;
    if (JS_Object_Get(map, &value, key.c_str()) == RESULT_THROWING) {
      RValue_Free(&value);
      return false;
    }
    if (value.Kind() == KIND_UNSET) continue;
    RValue desc;
    const int rc = JS_ToPropertyDescriptor(&desc, &value);
    RValue_Free(&value);
    if (rc != RESULT_DONE) {
      RValue_Free(&desc);
      JS_ThrowTypeError("NoMessage");
      return false;
    }
    if (desc.Kind() == KIND_OBJECT && desc.pObj) keep.Add(desc.pObj);
    pairs.emplace_back(key, desc);
  }
  for (auto& p : pairs) {
    if (JS_DefineOwnProperty(obj, p.first.c_str(), &p.second, true) == 2) {
      JS_ThrowTypeError("NoMessage");
      return false;
    }
  }
  return true;
}

JS_ROUTINE(F_JS_Object_Create) {
  const uint32_t k = argc > 0 ? args[0].Kind() : KIND_UNDEFINED;
  if (!(k == KIND_NULL || (k == KIND_OBJECT && args[0].pObj))) {
    JS_ThrowTypeError("NoMessage");
    return;
  }
  RValue made;
  JS_ConstructPlainObject(&made, nullptr, nullptr, 0, nullptr);
  KXObjectBase* obj = made.pObj;
  Builtin_SetValue(result, made);
  WriteTargetScope hold(obj);
  if (!JS_SetPrototype(obj, k == KIND_OBJECT ? args[0].pObj : nullptr)) return;
  if (argc > 1 && args[1].Kind() != KIND_UNDEFINED) DefineFromMap(obj, &args[1]);
}

JS_ROUTINE(F_JS_Object_DefineProperty) {
  KXObjectBase* obj = ObjectArgument(argc, args);
  if (!obj) return;
  std::string name;
  int rc;
  if (!NameArgument(argc, args, 1, &name, &rc)) {
    if (rc == RESULT_FAILED) JS_ThrowTypeError("NoMessage");
    return;
  }
  const RValue missing = RValue_OfKind(KIND_UNDEFINED);
  RValue desc;
  if (JS_ToPropertyDescriptor(&desc, argc > 2 ? &args[2] : &missing) != RESULT_DONE) {
    RValue_Free(&desc);
    JS_ThrowTypeError("NoMessage");
    return;
  }
  RValue nameValue;
  nameValue.InitString(name.c_str());
  const int answer = JS_DefineOwnPropertyStr(obj, &nameValue, &desc, true);
  RValue_Free(&nameValue);
  RValue_Free(&desc);
  if (answer == 2) {
    JS_ThrowTypeError("NoMessage");
    return;
  }
  Builtin_SetValue(result, JS_ObjectValue(obj));
}

JS_ROUTINE(F_JS_Object_DefineProperties) {
  KXObjectBase* obj = ObjectArgument(argc, args);
  if (!obj) return;
  const RValue missing = RValue_OfKind(KIND_UNDEFINED);
  if (!DefineFromMap(obj, argc > 1 ? &args[1] : &missing)) return;
  Builtin_SetValue(result, JS_ObjectValue(obj));
}

// Seal and freeze clear attribute bits of every own property, which a
// definition always allows; the bits are cleared on the cells themselves, so
// accessor properties seal and freeze as data properties do.
void RestrictAll(KXObjectBase* obj, uint32_t clear) {
  ForEachOwnCell(obj, [clear](RValue* cell) { cell->flags &= ~clear; });
  obj->m_flags &= ~OBJFLAG_EXTENSIBLE;
}

JS_ROUTINE(F_JS_Object_Seal) {
  KXObjectBase* obj = ObjectArgument(argc, args);
  if (!obj) return;
  RestrictAll(obj, FLAG_CONFIGURABLE);
  Builtin_SetValue(result, JS_ObjectValue(obj));
}

JS_ROUTINE(F_JS_Object_Freeze) {
  KXObjectBase* obj = ObjectArgument(argc, args);
  if (!obj) return;
  RestrictAll(obj, FLAG_CONFIGURABLE | FLAG_WRITABLE);
  Builtin_SetValue(result, JS_ObjectValue(obj));
}

JS_ROUTINE(F_JS_Object_PreventExtensions) {
  KXObjectBase* obj = ObjectArgument(argc, args);
  if (!obj) return;
  obj->m_flags &= ~OBJFLAG_EXTENSIBLE;
  Builtin_SetValue(result, JS_ObjectValue(obj));
}

// Whether no enumerable own property has any of the bits and the object is
// not extensible. (An accessor has the writable bit only where it serves an
// instance's built-in variable, whose setter takes stores while it has it.)
bool Restricted(KXObjectBase* obj, bool frozen) {
  bool loose = false;
  ForEachOwnCell(obj, [&](RValue* cell) {
    if (!(cell->flags & FLAG_ENUMERABLE)) return;
    if (cell->flags & FLAG_CONFIGURABLE) loose = true;
    if (frozen && (cell->flags & FLAG_WRITABLE)) loose = true;
  });
  return !loose && !obj->IsExtensible();
}

JS_ROUTINE(F_JS_Object_IsSealed) {
  KXObjectBase* obj = ObjectArgument(argc, args);
  if (obj) Builtin_SetValue(result, RValue_Bool(Restricted(obj, false)));
}

JS_ROUTINE(F_JS_Object_IsFrozen) {
  KXObjectBase* obj = ObjectArgument(argc, args);
  if (obj) Builtin_SetValue(result, RValue_Bool(Restricted(obj, true)));
}

JS_ROUTINE(F_JS_Object_IsExtensible) {
  KXObjectBase* obj = ObjectArgument(argc, args);
  if (obj) Builtin_SetValue(result, RValue_Bool(obj->IsExtensible()));
}

#undef JS_ROUTINE

}  // namespace

void F_JS_Object_ToString(RValue* result, KXObjectBase* self, KXObjectBase*, int, RValue*) {
  char text[1024];
  std::snprintf(text, sizeof text, "%s%s%s", "[object ", self && self->m_className ? self->m_className : "",
                "]");
  result->SetString(text);
}

void JS_Object_Init() {
  JSObjectModelState& model = g_JSObjectModel;
  KXObjectBase* prototype = JSBuild_Prototype("[[Object]]", nullptr);
  KXObjectBase* constructor = JSBuild_Constructor(F_JS_Object_Call, F_JS_Object_Construct, 1, prototype,
                                                  kJSFlagsMethod);
  prototype->AddObject("constructor", constructor, kJSFlagsMethod);
  const JSMethodSpec methods[] = {
      {"toString", F_JS_Object_ToString, 0},
      {"toLocaleString", F_JS_Object_ToLocaleString, 0},
      {"valueOf", F_JS_Object_ValueOf, 0},
      {"hasOwnProperty", F_JS_Object_HasOwnProperty, 0},
      {"isPrototypeOf", F_JS_Object_IsPrototypeOf, 0},
      {"propertyIsEnumerable", F_JS_Object_PropertyIsEnumerable, 0},
  };
  JSBuild_Methods(prototype, methods, kJSFlagsMethod);
  model.objectPrototype = prototype;
  if (model.functionPrototype) model.functionPrototype->SetRunnerPrototype(prototype);

  const JSMethodSpec statics[] = {
      {"getPrototypeOf", F_JS_Object_GetPrototypeOf, 1},
      {"getOwnPropertyDescriptor", F_JS_Object_GetOwnPropertyDescriptor, 2},
      {"getOwnPropertyNames", F_JS_Object_GetOwnPropertyNames, 1},
      {"create", F_JS_Object_Create, 2},
      {"defineProperty", F_JS_Object_DefineProperty, 3},
      {"defineProperties", F_JS_Object_DefineProperties, 2},
      {"seal", F_JS_Object_Seal, 1},
      {"freeze", F_JS_Object_Freeze, 1},
      {"preventExtensions", F_JS_Object_PreventExtensions, 1},
      {"isSealed", F_JS_Object_IsSealed, 1},
      {"isFrozen", F_JS_Object_IsFrozen, 1},
      {"isExtensible", F_JS_Object_IsExtensible, 1},
      {"keys", F_JS_Object_Keys, 1},
  };
  JSBuild_Methods(constructor, statics, kJSFlagsMethod);
  JSBuild_AddGlobal("Object", constructor, kJSFlagsHidden);
}
