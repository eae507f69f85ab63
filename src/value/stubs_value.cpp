// Provisional bodies of object-model services whose owners have not landed:
// the primitive cases of the conversions, the default property lookup and
// calls of native function objects.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "value/builtin_variables.h"
#include "value/instance.h"
#include "value/js_conversions.h"
#include "value/js_object.h"
#include "value/ref_array.h"
#include "value/script_ref.h"
#include "value/variable_access.h"
#include "value/code_variable.h"
#include "value/js_setup.h"
#include "vm/vm_error.h"

JSObjectModelState g_JSObjectModel;

// stub: replaced when value is built
void JS_Setup() {}
// stub: replaced when value is built
void Variable_SetProgramDirectory(const char*) {}

// stub: replaced when the object protocol is built
bool Variable_IsGlobalBuiltinName(const char*) { return false; }

namespace {
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

double TextToNumber(const char* s, bool keep64, RValue* out) {
  while (IsSpace(*s)) ++s;
  if (!*s) return 0.0;
  if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    const char* p = s + 2;
    if (!std::isxdigit(static_cast<unsigned char>(*p))) return NAN;
    uint64_t v = 0;
    for (; std::isxdigit(static_cast<unsigned char>(*p)); ++p)
      v = v * 16 + static_cast<uint64_t>(std::isdigit(static_cast<unsigned char>(*p)) ? *p - '0' : (*p | 32) - 'a' + 10);
    while (IsSpace(*p)) ++p;
    if (*p) return NAN;
    int64_t sv = static_cast<int64_t>(v);
    if (sv >= INT32_MIN && sv <= INT32_MAX && !keep64) return static_cast<double>(sv);
    *out = RValue_Int64(sv);
    return 0.0;
  }
  const char* p = s;
  double d;
  if (std::strncmp(p, "Infinity", 8) == 0) {
    d = INFINITY;
    p += 8;
  } else if ((p[0] == '+' || p[0] == '-') && std::strncmp(p + 1, "Infinity", 8) == 0) {
    d = p[0] == '-' ? -INFINITY : INFINITY;
    p += 9;
  } else if (std::isdigit(static_cast<unsigned char>(*p)) || *p == '.' || *p == '+' || *p == '-') {
    char* end = nullptr;
    d = std::strtod(p, &end);
    if (end == p) return NAN;
    p = end;
  } else {
    return NAN;
  }
  while (IsSpace(*p)) ++p;
  return *p ? NAN : d;
}
}  // namespace

// stub: replaced when the object protocol is built
int F_JS_ToNumber(RValue* out, const RValue* in, bool keep64) {
  switch (in->Kind()) {
    case KIND_REAL:
    case KIND_BOOL:
      *out = RValue_Real(in->val);
      return 0;
    case KIND_INT32:
      *out = RValue_Real(in->v32);
      return 0;
    case KIND_INT64:
      *out = RValue_Real(static_cast<double>(in->v64));
      return 0;
    case KIND_NULL:
      *out = RValue_Real(0.0);
      return 0;
    case KIND_UNDEFINED:
      *out = RValue_Real(g_JSObjectModel.enabled ? NAN : 0.0);
      return 0;
    case KIND_STRING: {
      RValue wide;
      double d = TextToNumber(in->GetString() ? in->GetString() : "", keep64, &wide);
      *out = wide.Kind() == KIND_INT64 ? wide : RValue_Real(d);
      return 0;
    }
    case KIND_OBJECT:
      if (!in->pObj) {
        *out = RValue_Real(0.0);
        return 0;
      }
      if (CInstance* inst = CInstance_From(in->pObj)) {
        *out = RValue_Real(inst->i_id);
        return 0;
      }
      *out = RValue_Real(NAN);
      return 0;
    default:
      return 0;
  }
}

// stub: replaced when the object protocol is built
bool JS_IsFunctionObject(const KXObjectBase* obj) { return obj && obj->m_objectKind == OBJKIND_SCRIPTREF; }

// stub: replaced when the object protocol is built
bool JS_IsCallable(const RValue* v) {
  switch (v->Kind()) {
    case KIND_REAL:
    case KIND_STRING:
    case KIND_UNDEFINED:
    case KIND_INT32:
    case KIND_INT64:
    case KIND_NULL:
    case KIND_BOOL:
    case KIND_UNSET:
      return false;
    case KIND_OBJECT:
      return JS_IsFunctionObject(v->pObj);
    default:
      VM_Error("unhandled type for JS_IsCallable %d", static_cast<int>(v->Kind()));
      return false;
  }
}

// stub: replaced when the object protocol is built
void JS_Object_GetOwnProperty(KXObjectBase* obj, RValue* out, const char* name) {
  *out = RValue();
  int id = Code_Variable_Find(name);
  if (id < 0) return;
  if (RValue* cell = obj->PeekSlot(id)) *out = *cell;
}

// stub: replaced when the object protocol is built
void JS_Object_GetProperty(KXObjectBase* obj, RValue* out, const char* name) {
  *out = RValue();
  for (KXObjectBase* o = obj; o; o = o->m_prototype) {
    JS_Object_GetOwnProperty(o, out, name);
    if (out->Kind() != KIND_UNSET) return;
  }
}

// stub: replaced when the object protocol is built
void JS_Object_Delete(KXObjectBase*, RValue* out, const char*, bool) { *out = RValue_Bool(false); }

// stub: replaced when the object protocol is built
int JS_Object_DefineOwnProperty(KXObjectBase*, const char*, RValue*, bool) { return 0; }

// stub: replaced when the function calls are built
int JS_CallValue(KXObjectBase* self, RValue* result, const RValue* callee, int argc, RValue* args) {
  if (callee->Kind() != KIND_OBJECT || !JS_IsFunctionObject(callee->pObj)) return RESULT_FAILED;
  auto* fn = static_cast<CScriptRef*>(callee->pObj);
  if (fn->m_boundSelf.Kind() == KIND_OBJECT && fn->m_boundSelf.pObj) self = fn->m_boundSelf.pObj;
  if (fn->m_callBuiltin) {
    fn->m_callBuiltin(result, self, self, argc, args);
  } else if (fn->m_callNative) {
    RValue* pointers[16] = {};
    int n = argc < 16 ? argc : 16;
    for (int i = 0; i < n; ++i) pointers[i] = &args[i];
    fn->m_callNative(self, self, result, n, pointers);
  }
  return RESULT_DONE;
}


// stub: replaced when the struct text is built
void F_StructToString(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue*) { result->SetString(""); }
