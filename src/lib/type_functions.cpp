// Type tests, conversions and the questions about method objects: is_*,
// typeof, instanceof, real, bool, int64, ptr, method_get_index,
// method_get_self and kxAsm.
#include "lib/type_functions.h"

#include <cmath>
#include <cstring>

#include "lib/builtin_support.h"
#include "value/arg_conversion.h"
#include "value/arg_readers.h"
#include "value/gc.h"
#include "value/instance.h"
#include "value/ref_array.h"
#include "value/js_object.h"
#include "value/script_error.h"
#include "value/script_ref.h"
#include "vm/code_function.h"
#include "vm/script.h"
#include "vm/vm_error.h"

namespace {

// Answers scripts' questions about the type of a value and converts values to basic kinds. The
// tests look at the kind tag and, for objects, at the object kind, and give their answer as 1 or 0
// through SetFlag. The NaN and infinity tests go through QuietReal, which changes the shared error
// switches in g_VMError for the length of one conversion. The method queries share MethodOf and
// leave undefined when there is no answer.
void SetFlag(RValue* result, bool on) { Builtin_SetReal(result, on ? 1.0 : 0.0); }

// The argument as a real read quietly: a value that is no number reads 0 and
// reports nothing; the quiet switch and the error flag are put back. A
// struct's valueOf runs quietly too, in place: the built-in holds nothing.
double QuietReal(RValue* args) {
  const ArgConversionInPlace inPlace(BuiltinCallFrame_Current());
  const bool quiet = g_VMError.quietErrors, seen = g_VMError.errorSeen;
  g_VMError.quietErrors = true;
  double d = 0;
  try {
    d = KXGetReal(args, 0);
  } catch (...) {
    // A throw would skip the normal restore below; without this, the quiet switch would stay on
    // and silence later errors.
    g_VMError.quietErrors = quiet;
    g_VMError.errorSeen = seen;
    throw;
  }
  g_VMError.quietErrors = quiet;
  g_VMError.errorSeen = seen;
  return d;
}

// The function object of a callable argument, else null.
CScriptRef* MethodOf(const RValue& v) {
  // The object kind is tested before the cast, because KIND_OBJECT also covers plain structs and
  // instances.
  return v.Kind() == KIND_OBJECT && v.pObj && v.pObj->m_objectKind == OBJKIND_SCRIPTREF
             ? static_cast<CScriptRef*>(v.pObj)
             : nullptr;
}

}  // namespace

#define TYPE_HANDLER(name) void name(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args)

// Booleans count as numeric here, while F_IsMatrix does not accept them as elements.
TYPE_HANDLER(F_IsNumeric) {
  BuiltinArgs<1> a(args, argc);
  const uint32_t k = a[0].Kind();
  SetFlag(result, k == KIND_REAL || k == KIND_INT32 || k == KIND_INT64 || k == KIND_BOOL);
}

TYPE_HANDLER(F_IsMatrix) {
  BuiltinArgs<1> a(args, argc);
  const RValue& v = a[0];
  if (v.Kind() == KIND_VEC44) {
    SetFlag(result, true);
    return;
  }
  // An array passes only with exactly 16 elements; the length is tested first, so the loop never
  // reads past the end. The loop stops at the first element that is no number.
  bool matrix = v.Kind() == KIND_ARRAY && v.pArray && v.pArray->Length() == 16;
  for (int i = 0; matrix && i < 16; ++i) {
    const uint32_t k = v.pArray->Element(i)->Kind();
    matrix = k == KIND_REAL || k == KIND_INT32 || k == KIND_INT64;
  }
  SetFlag(result, matrix);
}

TYPE_HANDLER(F_IsStruct) {
  BuiltinArgs<1> a(args, argc);
  SetFlag(result, a[0].Kind() == KIND_OBJECT && a[0].pObj && a[0].pObj->m_objectKind == OBJKIND_OBJECT);
}

TYPE_HANDLER(F_IsMethod) {
  BuiltinArgs<1> a(args, argc);
  SetFlag(result, a[0].Kind() == KIND_OBJECT && JS_IsCallable(&a[0]));
}

// A value that is no number reads as 0 in QuietReal, so text gives false here and in F_IsInfinity
// and no error.
TYPE_HANDLER(F_IsNan) {
  BuiltinArgs<1> a(args, argc);
  SetFlag(result, std::isnan(QuietReal(a)));
}

TYPE_HANDLER(F_IsInfinity) {
  BuiltinArgs<1> a(args, argc);
  SetFlag(result, std::isinf(QuietReal(a)));
}

TYPE_HANDLER(F_TypeofName) {
  BuiltinArgs<1> a(args, argc);
  const char* name = RValue_KindName(&a[0]);
  Builtin_SetText(result, name, std::strlen(name));
}

TYPE_HANDLER(F_InstanceofName) {
  Builtin_SetUndefined(result);
  if (argc != 1) {
    VM_Error("too many arguments to instanceof");
    return;
  }
  // The arguments are read directly, which the count check above allows.
  const RValue& v = args[0];
  if (v.Kind() != KIND_OBJECT || !v.pObj) return;
  const KXObjectBase* obj = v.pObj;
  const char* text = nullptr;
  switch (obj->m_objectKind) {
    case OBJKIND_OBJECT: {
      const char* name = obj->m_className;
      if (!name) {
        // Of the objects without a class name, only the global one is recognised, by its address.
        text = obj == g_GC.globalObject ? "global" : "<unknown>";
        break;
      }
      // Drops the 11 characters of the prefix, so "qvl_Script_Enemy" gives "Enemy". The comparison
      // covers only 10 characters, so a name of exactly that length is cut to empty and not
      // stepped past its end. The struct test below works on the shortened name.
      if (std::strncmp(name, "qvl_Script_", 10) == 0) name += std::strlen(name) >= 11 ? 11 : std::strlen(name);
      text = std::strncmp(name, "___struct___", 12) == 0 ? "struct" : name;
      break;
    }
    case OBJKIND_INSTANCE: text = "instance"; break;
    case OBJKIND_ACCESSOR: text = "accessor"; break;
    case OBJKIND_SCRIPTREF: text = "function"; break;
    default: return;
  }
  Builtin_SetText(result, text, std::strlen(text));
}

TYPE_HANDLER(F_Real) {
  BuiltinArgs<1> a(args, argc);
  Builtin_SetReal(result, a[0].Kind() == KIND_REAL ? a[0].val : RValue_ToReal(&a[0]));
}

TYPE_HANDLER(F_Bool) {
  BuiltinArgs<1> a(args, argc);
  Builtin_SetBool(result, RValue_ToBool(&a[0]));
}

TYPE_HANDLER(F_Int64) {
  BuiltinArgs<1> a(args, argc);
  // Converted before the result is freed, so an error raised in the conversion leaves the result
  // untouched.
  const int64_t v = RValue_ToInt64(&a[0]);
  RValue_Free(result);
  *result = RValue_Int64(v);
}

TYPE_HANDLER(F_Ptr) {
  BuiltinArgs<1> a(args, argc);
  void* p = RValue_ToPtr(&a[0]);
  RValue_Free(result);
  result->ptr = p;
  result->flags = 0;
  result->kind = KIND_PTR;
}

TYPE_HANDLER(F_MethodGetIndex) {
  Builtin_SetUndefined(result);
  BuiltinArgs<1> a(args, argc);
  CScriptRef* method = MethodOf(a[0]);
  if (!method) return;
  if (method->m_callScript) {
    // The search compares pointers from the highest index down. Adding the base to the index marks
    // the number as a script, while a built-in below is returned as its plain table index.
    for (int32_t i = Script_Count() - 1; i >= 0; --i) {
      if (Script_Find(i) == method->m_callScript) {
        Builtin_SetReal(result, i + CALLABLE_SCRIPT_BASE);
        return;
      }
    }
    return;
  }
  if (!method->m_callBuiltin) return;
  for (int32_t i = g_BuiltinFunctions.count - 1; i >= 0; --i) {
    if (g_BuiltinFunctions.entries[i].handler == method->m_callBuiltin) {
      Builtin_SetReal(result, i);
      return;
    }
  }
}

TYPE_HANDLER(F_MethodGetSelf) {
  Builtin_SetUndefined(result);
  BuiltinArgs<1> a(args, argc);
  CScriptRef* method = MethodOf(a[0]);
  if (!method || method->m_boundSelf.Kind() != KIND_OBJECT || !method->m_boundSelf.pObj) return;
  KXObjectBase* self = method->m_boundSelf.pObj;
  // An instance is handed out by its id, as a number; any other bound object is returned as an
  // object value.
  if (CInstance* instance = CInstance_From(self)) {
    Builtin_SetReal(result, instance->i_id);
    return;
  }
  RValue value;
  value.pObj = self;
  value.kind = KIND_OBJECT;
  RValue_Free(result);
  *result = value;
}

TYPE_HANDLER(F_KxAsm) {
  BuiltinArgs<1> a(args, argc);
  (void)KXGetString(a, 0);
}

#undef TYPE_HANDLER
