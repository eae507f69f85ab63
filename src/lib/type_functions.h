// Type tests, conversions and the questions about method objects, registered
// by the maths family: is_* (reals 1 or 0), typeof, instanceof, real, bool,
// int64, ptr, method_get_index, method_get_self and kxAsm.
#pragma once
#include <cstdint>

#include "lib/builtin_support.h"
#include "value/object_base.h"

// is_bool, is_real, is_string, ...: 1 when the argument is of the kind.
template <uint32_t Kind>
void F_IsKind(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  BuiltinArgs<1> a(args, argc);
  Builtin_SetReal(result, a[0].Kind() == Kind ? 1.0 : 0.0);
}

#define TYPE_HANDLER_DECL(name) void name(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
TYPE_HANDLER_DECL(F_IsNumeric)
TYPE_HANDLER_DECL(F_IsMatrix)
TYPE_HANDLER_DECL(F_IsStruct)
TYPE_HANDLER_DECL(F_IsMethod)
TYPE_HANDLER_DECL(F_IsNan)
TYPE_HANDLER_DECL(F_IsInfinity)
TYPE_HANDLER_DECL(F_TypeofName)
TYPE_HANDLER_DECL(F_InstanceofName)
TYPE_HANDLER_DECL(F_Real)
TYPE_HANDLER_DECL(F_Bool)
TYPE_HANDLER_DECL(F_Int64)
TYPE_HANDLER_DECL(F_Ptr)
TYPE_HANDLER_DECL(F_MethodGetIndex)
TYPE_HANDLER_DECL(F_MethodGetSelf)
TYPE_HANDLER_DECL(F_KxAsm)
#undef TYPE_HANDLER_DECL
