#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "value/arg_conversion.h"
#include "value/builtin_variables.h"
#include "value/js_array.h"
#include "value/js_array_object.h"
#include "value/gc.h"
#include "value/js_call.h"
#include "value/script_ref.h"
#include "value/js_conversions.h"
#include "value/js_object.h"
#include "value/ref_array.h"
#include "value/stored_conversion.h"
#include "value/utf16_string.h"
#include "value/code_variable.h"
#include "value/script_error.h"

namespace {

bool IsAbsent(const RValue* v) {
  const uint32_t k = v->Kind();
  return k == KIND_UNSET || k == KIND_UNDEFINED;
}

// A pair's getter (0) or setter (1) cell; null when the pair has none.
const RValue* PairCell(const RValue* pair, int n) { return pair->pObj->PeekSlot(n); }

bool HasRoutine(const RValue* cell) { return cell && !IsAbsent(cell); }

JSGetOwnPropertyHook FindGetOwnHook(KXObjectBase* obj) {
  KXObjectBase* o = Prototype_Find(obj, [](KXObjectBase* x) { return x->m_getOwnProperty != nullptr; });
  return o ? JSGetOwnPropertyHook(o->m_getOwnProperty) : nullptr;
}

JSDefineOwnPropertyHook FindDefineHook(KXObjectBase* obj) {
  KXObjectBase* o = Prototype_Find(obj, [](KXObjectBase* x) { return x->m_defineOwnProperty != nullptr; });
  return o ? o->m_defineOwnProperty : JS_Object_DefineOwnProperty;
}

JSDeletePropertyHook FindDeleteHook(KXObjectBase* obj) {
  KXObjectBase* o = Prototype_Find(obj, [](KXObjectBase* x) { return x->m_deleteProperty != nullptr; });
  return o ? o->m_deleteProperty : JS_Object_Delete;
}

bool IsClass(const KXObjectBase* obj, const char* name) {
  return obj->m_className && std::strcmp(obj->m_className, name) == 0;
}

// The own cell of a name: the one its variable id keys; a native object's
// member named as a built-in variable is keyed by that variable's index.
RValue* OwnCell(const KXObjectBase* obj, const char* name) {
  const int id = Code_Variable_Find(name);
  RValue* cell = id >= 0 ? obj->PeekSlot(id) : nullptr;
  if (!cell && Object_IsNative(obj))
    if (const int builtin = Variable_BuiltIn_Find(name); builtin >= 0) cell = obj->PeekSlot(builtin);
  return cell;
}

}  // namespace

bool JS_IsIndexName(const char* name) {
  if (!name || !*name) return false;
  for (const char* p = name; *p; ++p)
    if (*p < '0' || *p > '9') return false;
  return true;
}

void JS_SetDefaultHooks(KXObjectBase* obj) {
  obj->SetHooks(JS_Object_GetOwnProperty, JS_Object_Delete, JS_Object_DefineOwnProperty);
}

// ---- get ------------------------------------------------------------------

void JS_Object_GetOwnProperty(KXObjectBase* obj, RValue* out, const char* name) {
  *out = RValue();
  if (!obj->m_yyvarsMap) return;
  // A name the table does not know cannot be in any map (but a native
  // member's built-in name); looking it up without adding keeps arbitrary
  // keys out of the name table.
  if (const RValue* cell = OwnCell(obj, name)) *out = *cell;
}

void JS_GetOwnProperty(KXObjectBase* obj, RValue* out, const char* name) {
  JSGetOwnPropertyHook hook = FindGetOwnHook(obj);
  if (!hook) {
    *out = RValue();
    return;
  }
  hook(obj, out, name);
}

void JS_Object_GetProperty(KXObjectBase* obj, RValue* out, const char* name) {
  const bool found = Prototype_Find(obj, [&](KXObjectBase* o) {
    JS_GetOwnProperty(o, out, name);
    return out->Kind() != KIND_UNSET;
  });
  if (!found) *out = RValue();
}

void JS_ValueOfView(RValue* out, const RValue* view) {
  // A member of a native object (a "Property" object binding its owner to a
  // getter and a setter) is read through its getter, as every other read of
  // it is: the Property object itself is never a script's value.
  if (Object_IsProperty(view)) {
    *out = RValue();
    RValue_GetIndexed(out, view, ARRAY_NO_INDEX);
    return;
  }
  RValue_Copy(out, view);
}

int JS_Object_Get(KXObjectBase* obj, RValue* out, const char* name) {
  RValue found;
  JS_Object_GetProperty(obj, &found, name);
  if (!JS_IsAccessorPair(&found)) {
    JS_ValueOfView(out, &found);
    return RESULT_DONE;
  }
  if (!HasRoutine(PairCell(&found, 0))) {
    *out = RValue_OfKind(KIND_UNDEFINED);
    return RESULT_DONE;
  }
  *out = RValue_OfKind(KIND_UNDEFINED);
  return JS_CallAccessorGetter(obj, out, &found);
}

// ---- put ------------------------------------------------------------------

namespace {

enum class PutAnswer { kAllowed, kRefused, kRefusedByMember };

// An instance's built-in variable that freezing made read-only (a view of
// its cell): a store into it raises, as one into a native member does.
bool IsReadOnlyVariable(const RValue& cell) {
  return JS_IsAccessorPair(&cell) && (cell.pObj->m_flags & OBJFLAG_VARIABLE_ACCESSOR) && !(cell.flags & FLAG_WRITABLE);
}

// JS_CanPut with the object's own property already read; a refusal by an
// inherited native object's member that is not writable is told apart (the
// store raises its error rather than going nowhere).
PutAnswer CanPutOver(KXObjectBase* obj, const char* name, const RValue& own) {
  if (IsAbsent(&own)) {
    if (obj->m_prototype) {
      RValue inherited;
      JS_Object_GetProperty(obj->m_prototype, &inherited, name);
      if (IsReadOnlyVariable(inherited)) return PutAnswer::kRefusedByMember;
      if (inherited.Kind() != KIND_UNSET && !JS_IsAccessorPair(&inherited)) {
        if (inherited.flags & FLAG_WRITABLE) return PutAnswer::kAllowed;
        return Object_IsProperty(&inherited) ? PutAnswer::kRefusedByMember : PutAnswer::kRefused;
      }
    }
    return obj->IsExtensible() ? PutAnswer::kAllowed : PutAnswer::kRefused;
  }
  if (IsReadOnlyVariable(own)) return PutAnswer::kRefusedByMember;
  if (JS_IsAccessorPair(&own)) return HasRoutine(PairCell(&own, 1)) ? PutAnswer::kAllowed : PutAnswer::kRefused;
  return (own.flags & FLAG_WRITABLE) ? PutAnswer::kAllowed : PutAnswer::kRefused;
}

}  // namespace

bool JS_CanPut(KXObjectBase* obj, const char* name) {
  RValue own;
  JS_GetOwnProperty(obj, &own, name);
  return CanPutOver(obj, name, own) == PutAnswer::kAllowed;
}

int JS_Object_Put(KXObjectBase* obj, const RValue* value, const char* name, bool throwFlag) {
  // The common store, a new value for a writable own data property of an
  // object with the default hooks, is the definition's store itself.
  if (FindGetOwnHook(obj) == JS_Object_GetOwnProperty && FindDefineHook(obj) == JS_Object_DefineOwnProperty &&
      !IsClass(obj, "Array") && !IsClass(obj, "Arguments")) {
    const int id = Code_Variable_Find(name);
    RValue* cell = id >= 0 ? obj->PeekSlot(id) : nullptr;
    if (cell && !IsAbsent(cell) && JS_IsPlainDataCell(cell) && (cell->flags & FLAG_WRITABLE)) {
      RValue desc = *value;
      desc.flags = 0;  // a copy: nothing the value owns moves
      obj->StoreCell(cell, &desc, cell->flags & ~FLAG_OWNED);
      return RESULT_DONE;
    }
  }
  // The own property is read once, for the test and for the write.
  RValue own;
  JS_GetOwnProperty(obj, &own, name);
  // A native object's own member takes the store in its setter, which
  // refuses one that is not writable with its error, never silently.
  if (Object_IsProperty(&own)) {
    RValue_SetIndexed(&own, value, ARRAY_NO_INDEX);
    return RESULT_DONE;
  }
  if (const PutAnswer answer = CanPutOver(obj, name, own); answer != PutAnswer::kAllowed) {
    if (answer == PutAnswer::kRefusedByMember)
      VM_Error("Unable to set property");
    else if (throwFlag)
      JS_ThrowTypeError("NoMessage");
    return RESULT_DONE;
  }
  RValue desc;
  if (own.Kind() == KIND_UNSET || JS_IsAccessorPair(&own)) {
    RValue found;
    JS_Object_GetProperty(obj, &found, name);
    // (an instance's built-in variable, inherited by a child, is a member
    // the child takes its own of, as it does a native object's)
    const bool inheritedVariable = own.Kind() == KIND_UNSET && JS_IsAccessorPair(&found) &&
                                   (found.pObj->m_flags & OBJFLAG_VARIABLE_ACCESSOR);
    if (JS_IsAccessorPair(&found) && !inheritedVariable) {
      if (!HasRoutine(PairCell(&found, 1))) return RESULT_DONE;
      return JS_CallAccessorSetter(obj, value, &found);
    }
    desc = *value;
    desc.flags = FLAG_ENUMERABLE | FLAG_CONFIGURABLE | FLAG_WRITABLE;
  } else {
    desc = *value;
    desc.flags = own.flags;
    if (IsClass(obj, "Array")) {
      JS_Array_PutElement(obj, &desc, name);
      return RESULT_DONE;
    }
    if (IsClass(obj, "Arguments")) {
      JS_Arguments_Put(obj, &desc, name);
      return RESULT_DONE;
    }
  }
  if (JS_DefineOwnProperty(obj, name, &desc, throwFlag) == 2) JS_ThrowTypeError("NoMessage");
  return RESULT_DONE;
}

// ---- define -----------------------------------------------------------------

bool JS_IsAccessorDescriptor(const RValue* desc) { return JS_IsAccessorPair(desc); }
bool JS_IsDataDescriptor(const RValue* desc) { return desc->Kind() != KIND_UNSET && !JS_IsAccessorPair(desc); }
bool JS_IsGenericDescriptor(const RValue* desc) { return desc->Kind() == KIND_UNSET; }

namespace {

// A data member defined read-only: the object's direct stores ask the
// members' attributes from now on (object_base.h).
void MarkRestricted(KXObjectBase* obj, const RValue* desc, uint32_t flags) {
  if (JS_IsDataDescriptor(desc) && !(flags & FLAG_WRITABLE)) obj->m_flags |= OBJFLAG_RESTRICTED;
}

// A definition over a native object's member (current, a view of its cell):
// the member stays what it is, a Property object in its cell. The rules of
// a data property hold with the getter's value as the current value; a new
// value goes to the setter, and the attributes to the cell (a definition
// that clears the writable bit makes the member read-only).
int DefineMember(KXObjectBase* obj, const char* name, const RValue& current, const RValue* desc, int refuse) {
  const bool configurable = (current.flags & FLAG_CONFIGURABLE) != 0;
  if (!configurable) {
    if (desc->flags & FLAG_CONFIGURABLE) return refuse;
    if ((desc->flags & FLAG_ENUMERABLE) && !(current.flags & FLAG_ENUMERABLE)) return refuse;
  }
  // (an accessor cannot replace it: a member is never configurable)
  if (!configurable && JS_IsAccessorDescriptor(desc)) return refuse;
  OwnedValue value;
  JS_ValueOfView(&value.v, &current);
  const bool same = JS_SameValue(&value.v, desc);
  const bool writable = (current.flags & FLAG_WRITABLE) != 0;
  if (!configurable && !writable && ((desc->flags & FLAG_WRITABLE) || !same)) return refuse;
  RValue* cell = OwnCell(obj, name);
  if (!cell || !Object_IsProperty(cell)) return refuse;  // (never: the hook read it there)
  if (!same) {
    RValue_SetIndexed(cell, desc, ARRAY_NO_INDEX);
    // The setter may have run script code: the cell is looked up again.
    cell = OwnCell(obj, name);
    if (!cell || !Object_IsProperty(cell)) return 1;
  }
  cell->flags = (cell->flags & ~uint32_t(FLAG_ENUMERABLE | FLAG_CONFIGURABLE | FLAG_WRITABLE)) |
                (desc->flags & (FLAG_ENUMERABLE | FLAG_CONFIGURABLE | FLAG_WRITABLE));
  return 1;
}

}  // namespace

int JS_Object_DefineOwnProperty(KXObjectBase* obj, const char* name, RValue* desc, bool throwFlag) {
  WriteTargetScope target(obj);
  const int refuse = throwFlag ? 2 : 0;
  RValue current;
  JS_GetOwnProperty(obj, &current, name);
  if (IsAbsent(&current)) {
    if (!obj->IsExtensible()) return refuse;
    // The descriptor may be a borrowed view of the cell; an owned pointer moves.
    MarkRestricted(obj, desc, desc->flags);
    obj->StoreCell(obj->GetSlot(Code_Variable_IdOf(name)), desc, desc->flags);
    return 1;
  }
  if (JS_IsGenericDescriptor(desc)) return 1;
  if (Object_IsProperty(&current)) return DefineMember(obj, name, current, desc, refuse);
  if (JS_SameValue(&current, desc) && current.flags == desc->flags) return 1;
  const bool configurable = (current.flags & FLAG_CONFIGURABLE) != 0;
  if (!configurable) {
    if (desc->flags & FLAG_CONFIGURABLE) return refuse;
    if ((desc->flags & FLAG_ENUMERABLE) && !(current.flags & FLAG_ENUMERABLE)) return refuse;
  }
  uint32_t newFlags = desc->flags;
  const bool descData = JS_IsDataDescriptor(desc);
  const bool currentData = JS_IsDataDescriptor(&current);
  if (descData != currentData) {
    if (!configurable) return refuse;
    newFlags = desc->flags & (current.flags | ~3u);
  } else if (descData) {
    if (!configurable) {
      const bool currentWritable = (current.flags & FLAG_WRITABLE) != 0;
      if (!currentWritable && (desc->flags & FLAG_WRITABLE)) return refuse;
      if (!currentWritable && !JS_SameValue(&current, desc)) return refuse;
    }
  } else {
    VM_Error("these are both accessors i guess??");
  }
  MarkRestricted(obj, desc, newFlags);
  const int id = Code_Variable_Find(name);
  if (id < 0) {
    obj->Add(name, desc, newFlags);
  } else {
    obj->StoreCell(obj->GetSlot(id), desc, newFlags);
  }
  return 1;
}

int JS_DefineOwnProperty(KXObjectBase* obj, const char* name, RValue* desc, bool throwFlag) {
  return FindDefineHook(obj)(obj, name, desc, throwFlag);
}

int JS_DefineOwnPropertyStr(KXObjectBase* obj, const RValue* name, RValue* desc, bool throwFlag) {
  const char* text = name->Kind() == KIND_STRING ? name->GetString() : nullptr;
  return JS_DefineOwnProperty(obj, text ? text : "", desc, throwFlag);
}

// ---- delete -----------------------------------------------------------------

void JS_Object_Delete(KXObjectBase* obj, RValue* out, const char* name, bool strict) {
  if (JS_IsIndexName(name) && (IsClass(obj, "Array") || IsClass(obj, "Arguments"))) {
    *out = RValue_Bool(false);
    const RValue* storeValue = obj->PeekSlot(1);
    if (!storeValue || storeValue->Kind() != KIND_OBJECT || !storeValue->pObj) return;
    errno = 0;
    const unsigned long long index = std::strtoull(name, nullptr, 10);
    if (errno == ERANGE) return;
    RValue* cell = JS_ElementCell(storeValue->pObj, index);
    if (!cell) return;
    RValue_Free(cell);
    *out = RValue_Bool(true);
    return;
  }
  RValue* cell = OwnCell(obj, name);
  if (!cell || cell->Kind() == KIND_UNSET) {
    *out = RValue_Bool(true);
    return;
  }
  if (!(cell->flags & FLAG_CONFIGURABLE)) {
    if (strict) JS_ThrowTypeError("Trying to delete a non-configurable variable in a strict mode script.");
    *out = RValue_Bool(false);
    return;
  }
  RValue_Free(cell);
  *cell = RValue();
  *out = RValue_Bool(true);
}

void JS_DeleteProperty(KXObjectBase* obj, RValue* out, const char* name, bool strict) {
  FindDeleteHook(obj)(obj, out, name, strict);
}

// ---- descriptors ----------------------------------------------------------------

KXObjectBase* JS_NewAccessorPair() { return KXObjectBase::Alloc(2, KIND_UNSET, OBJKIND_ACCESSOR, false); }

void JS_FromPropertyDescriptor(RValue* out, const RValue* desc) {
  if (IsAbsent(desc)) {
    *out = RValue_OfKind(KIND_UNDEFINED);
    return;
  }
  // A native object's member describes itself as a data property holding
  // what its getter gives (read before the descriptor object is made).
  OwnedValue value;
  if (!JS_IsAccessorPair(desc)) JS_ValueOfView(&value.v, desc);
  JS_ConstructPlainObject(out, nullptr, nullptr, 0, nullptr);
  KXObjectBase* obj = out->pObj;
  WriteTargetScope hold(obj);  // reachable while its properties are made
  auto define = [obj](const char* name, const RValue& v) {
    RValue d = v;
    d.flags = FLAG_ENUMERABLE | FLAG_CONFIGURABLE | FLAG_WRITABLE;
    (void)JS_DefineOwnProperty(obj, name, &d, false);  // (a new object refuses nothing)
  };
  if (JS_IsAccessorPair(desc)) {
    for (int half = 0; half < 2; ++half) {
      const RValue* cell = PairCell(desc, half);
      RValue fn = RValue_OfKind(KIND_UNDEFINED);
      if (HasRoutine(cell) && cell->pObj) {
        fn.pObj = cell->pObj;
        fn.kind = KIND_OBJECT;
      }
      define(half == 0 ? "get" : "set", fn);
    }
  } else {
    define("value", value.v);
    define("writable", RValue_Bool((desc->flags & FLAG_WRITABLE) != 0));
  }
  define("enumerable", RValue_Bool((desc->flags & FLAG_ENUMERABLE) != 0));
  define("configurable", RValue_Bool((desc->flags & FLAG_CONFIGURABLE) != 0));
}

// ---- conversions and tests ---------------------------------------------------

int JS_Object_DefaultValue(KXObjectBase* obj, RValue* out, uint32_t hint) {
  bool stringFirst;
  if (hint == KIND_STRING)
    stringFirst = true;
  else if (hint == KIND_REAL || hint == KIND_INT32 || hint == KIND_INT64)
    stringFirst = false;
  else
    stringFirst = IsClass(obj, "Date");
  const char* order[2] = {stringFirst ? "toString" : "valueOf", stringFirst ? "valueOf" : "toString"};
  // A getter, valueOf or toString that throws stops the reader inside a
  // native frame (ArgConversion_StopAtThrow).
  for (const char* name : order) {
    RValue f;
    if (JS_Object_Get(obj, &f, name) == RESULT_THROWING) {
      RValue_Free(&f);
      ArgConversion_StopAtThrow();
      return RESULT_THROWING;
    }
    if (JS_IsCallable(&f)) {
      StoredConversion_BeforeCall(obj, &f);
      RValue result = RValue_OfKind(KIND_UNDEFINED);
      ArgBlock none;
      const int rc = JS_CallScriptRef(obj, obj, &result, static_cast<CScriptRef*>(f.pObj), none);
      RValue_Free(&f);
      if (rc == RESULT_THROWING) {
        RValue_Free(&result);
        ArgConversion_StopAtThrow();
        return RESULT_THROWING;
      }
      if (JS_IsPrimitive(&result)) {
        RValue_Free(out);
        *out = result;
        return RESULT_DONE;
      }
      RValue_Free(&result);
    } else {
      RValue_Free(&f);
    }
  }
  return RESULT_FAILED;
}

bool JS_IsPrimitive(const RValue* v) {
  switch (v->Kind()) {
    case KIND_REAL:
    case KIND_STRING:
    case KIND_UNDEFINED:
    case KIND_INT32:
    case KIND_INT64:
    case KIND_NULL:
    case KIND_BOOL:
      return true;
    default:
      return false;
  }
}

bool JS_ToBoolean(const RValue* v) {
  switch (v->Kind()) {
    case KIND_REAL:
      return !(v->val == 0 || std::isnan(v->val));
    case KIND_INT32:
      return v->v32 != 0;
    case KIND_INT64:
      return v->v64 != 0;
    case KIND_BOOL:
      return v->val != 0;
    case KIND_STRING: {
      const char* s = v->GetString();
      return s && *s;
    }
    case KIND_UNDEFINED:
    case KIND_NULL:
      return false;
    case KIND_OBJECT:
      return true;
    default:
      VM_Error("unhandled type (%d) for JS_ToBoolean", static_cast<int>(v->Kind()));
      return false;
  }
}

bool JS_IsFunctionObject(const KXObjectBase* obj) { return obj && obj->m_objectKind == OBJKIND_SCRIPTREF; }

bool JS_IsCallable(const RValue* v) {
  if (JS_IsPrimitive(v) || v->Kind() == KIND_UNSET) return false;
  if (v->Kind() == KIND_OBJECT) return JS_IsFunctionObject(v->pObj);
  VM_Error("unhandled type for JS_IsCallable %d", static_cast<int>(v->Kind()));
  return false;
}

namespace {

bool SameText(const RValue* a, const RValue* b) {
  const char* sa = a->GetString();
  const char* sb = b->GetString();
  return std::strcmp(sa ? sa : "", sb ? sb : "") == 0;
}

}  // namespace

bool JS_SameValue(const RValue* a, const RValue* b) {
  const uint32_t k = a->Kind();
  if (k != b->Kind()) return false;
  switch (k) {
    case KIND_REAL:
    case KIND_INT32:
    case KIND_INT64:
    case KIND_BOOL: {
      const double x = JS_NumberOf(a), y = JS_NumberOf(b);
      return x == y;  // NaN never equals; 0 equals -0
    }
    case KIND_STRING:
      return SameText(a, b);
    case KIND_UNDEFINED:
    case KIND_NULL:
      return true;
    case KIND_OBJECT:
      return a->pObj == b->pObj;
    default:
      return false;
  }
}

// ---- comparisons -------------------------------------------------------------

bool JS_AbstractEquals(const RValue* x0, const RValue* y0) {
  // Converted operands live in these temporaries; every path frees them.
  RValue tx, ty;
  RValue_Copy(&tx, x0);
  RValue_Copy(&ty, y0);
  bool answer = false;
  for (;;) {
    const uint32_t kx = tx.Kind(), ky = ty.Kind();
    if (kx == ky) {
      switch (kx) {
        case KIND_UNDEFINED:
        case KIND_NULL: answer = true; break;
        case KIND_REAL:
        case KIND_INT32:
        case KIND_INT64:
        case KIND_BOOL: answer = JS_NumberOf(&tx) == JS_NumberOf(&ty); break;
        case KIND_STRING: answer = SameText(&tx, &ty); break;
        case KIND_OBJECT: answer = tx.pObj == ty.pObj; break;
        default: answer = false; break;
      }
      break;
    }
    if ((kx == KIND_UNDEFINED && ky == KIND_NULL) || (kx == KIND_NULL && ky == KIND_UNDEFINED)) {
      answer = true;
      break;
    }
    if (JS_IsNumberKind(kx) && JS_IsNumberKind(ky)) {
      answer = JS_NumberOf(&tx) == JS_NumberOf(&ty);
      break;
    }
    RValue converted;
    const char* failure = nullptr;
    RValue* side = nullptr;
    int rc = RESULT_DONE;
    if (JS_IsNumberKind(kx) && ky == KIND_STRING) {
      side = &ty;
      rc = F_JS_ToNumber(&converted, &ty, false);
      failure = "Failed to convert right-hand-side of == to a number.";
    } else if (kx == KIND_STRING && JS_IsNumberKind(ky)) {
      side = &tx;
      rc = F_JS_ToNumber(&converted, &tx, false);
      failure = "Failed to convert left-hand-side of == to a number.";
    } else if (kx == KIND_BOOL) {
      side = &tx;
      rc = F_JS_ToNumber(&converted, &tx, false);
      failure = "Failed to convert left-hand-side of == to a number.";
    } else if (ky == KIND_BOOL) {
      side = &ty;
      rc = F_JS_ToNumber(&converted, &ty, false);
      failure = "Failed to convert right-hand-side of == to a number.";
    } else if ((JS_IsNumberKind(kx) || kx == KIND_STRING) && ky == KIND_OBJECT) {
      side = &ty;
      rc = F_JS_ToPrimitive(&converted, &ty, KIND_REAL);
      failure = "Failed to convert right-hand-side of == to a primitive.";
    } else if (kx == KIND_OBJECT && (JS_IsNumberKind(ky) || ky == KIND_STRING)) {
      side = &tx;
      rc = F_JS_ToPrimitive(&converted, &tx, KIND_REAL);
      failure = "Failed to convert left-hand-side of == to a primitive.";
    } else {
      answer = false;
      break;
    }
    if (rc != RESULT_DONE) {
      RValue_Free(&converted);
      if (rc == RESULT_FAILED) JS_ThrowTypeError("%s", failure);
      answer = false;
      break;
    }
    RValue_Free(side);
    *side = converted;
  }
  RValue_Free(&tx);
  RValue_Free(&ty);
  return answer;
}

int JS_AbstractLessThan(const RValue* x, const RValue* y, RValue* out, bool leftFirst) {
  RValue px, py;
  int rc;
  if (leftFirst) {
    rc = F_JS_ToPrimitive(&px, x, KIND_REAL);
    if (rc == RESULT_DONE) rc = F_JS_ToPrimitive(&py, y, KIND_REAL);
  } else {
    rc = F_JS_ToPrimitive(&py, y, KIND_REAL);
    if (rc == RESULT_DONE) rc = F_JS_ToPrimitive(&px, x, KIND_REAL);
  }
  if (rc != RESULT_DONE) {
    RValue_Free(&px);
    RValue_Free(&py);
    if (rc == RESULT_FAILED) JS_ThrowTypeError("Comparison failed to convert left argument to primitive value.");
    return rc;
  }
  bool less = false;
  bool undefinedAnswer = false;
  if (px.Kind() == KIND_STRING && py.Kind() == KIND_STRING) {
    const char* a = px.GetString() ? px.GetString() : "";
    const char* b = py.GetString() ? py.GetString() : "";
    const size_t la = std::strlen(a), lb = std::strlen(b);
    if (std::strncmp(a, b, lb) == 0) {
      less = false;  // py is a prefix of px
    } else if (std::strncmp(a, b, la) == 0) {
      less = true;  // px is a prefix of py
    } else {
      UTF8Reader ra, rb;
      UTF8Reader_Init(&ra, a);
      UTF8Reader_Init(&rb, b);
      for (;;) {
        const uint32_t ca = UTF8_DecodeNext(&ra), cb = UTF8_DecodeNext(&rb);
        if (ca != cb) {
          less = ca < cb;
          break;
        }
        if (ca == 0) {
          VM_Error("I don't think we should get here...");
          less = true;
          break;
        }
      }
    }
  } else {
    RValue nx, ny;
    // (primitives: their numbers never fail)
    (void)F_JS_ToNumber(&nx, &px, false);
    (void)F_JS_ToNumber(&ny, &py, false);
    const double a = JS_NumberOf(&nx), b = JS_NumberOf(&ny);
    if (std::isnan(a) || std::isnan(b)) {
      undefinedAnswer = true;
    } else {
      less = a < b;  // the infinities and 0 / -0 order as ECMAScript asks
    }
  }
  RValue_Free(&px);
  RValue_Free(&py);
  RValue_Free(out);
  *out = undefinedAnswer ? RValue_OfKind(KIND_UNDEFINED) : RValue_Bool(less);
  return RESULT_DONE;
}

bool JS_StrictEquals(const RValue* x, const RValue* y) {
  const uint32_t kx = x->Kind(), ky = y->Kind();
  const bool numericX = JS_IsNumberKind(kx) || kx == KIND_BOOL;
  const bool numericY = JS_IsNumberKind(ky) || ky == KIND_BOOL;
  if (numericX != numericY) return false;
  if (!numericX && kx != ky) return false;
  if (kx == KIND_UNDEFINED || kx == KIND_NULL) return true;
  if (numericX) return JS_NumberOf(x) == JS_NumberOf(y);
  if (kx == KIND_STRING) return SameText(x, y);
  if (kx == KIND_OBJECT) return x->pObj == y->pObj;
  return false;
}
