// The Boolean constructor and prototype of the script object model.
#include <cstring>

#include "lib/js_object_builder.h"
#include "lib/js_standard_objects.h"
#include "value/js_conversions.h"
#include "value/js_object.h"

namespace {

// Matches on the text of the class name, so a null object or one without a class name is simply
// not a Boolean.
bool IsBoolean(const KXObjectBase* self) {
  return self && self->m_className && std::strcmp(self->m_className, "Boolean") == 0;
}

void F_JS_Boolean_ToString(RValue* result, KXObjectBase* self, KXObjectBase*, int, RValue*) {
  if (!IsBoolean(self)) {
    JS_ThrowTypeError("Boolean.toString : object is not a Boolean");
    return;
  }
  RValue primitive;
  JS_Object_GetOwnProperty(self, &primitive, "[[PrimitiveValue]]");
  // An unset kind means no primitive was read, which gets its own text here, while valueOf leaves
  // its result untouched. Otherwise 0 gives "false" and any other number "true".
  if (primitive.Kind() == KIND_UNSET)
    result->SetString("unknown-bool");
  else
    result->SetString(JS_NumberOf(&primitive) != 0 ? "true" : "false");
}

void F_JS_Boolean_ValueOf(RValue* result, KXObjectBase* self, KXObjectBase*, int, RValue*) {
  if (!IsBoolean(self)) {
    JS_ThrowTypeError("Boolean.valueOf : object is not a Boolean");
    return;
  }
  RValue primitive;
  JS_Object_GetOwnProperty(self, &primitive, "[[PrimitiveValue]]");
  if (primitive.Kind() == KIND_UNSET) return;
  // Releases what the result slot holds before the plain assignment overwrites it.
  RValue_Free(result);
  *result = RValue_Bool(JS_NumberOf(&primitive) != 0);
}

}  // namespace

// Reads objectPrototype, so that must be set before this runs. The prototype is built first
// because the constructor takes it as an argument; the "constructor" property then links back.
void JS_Boolean_Init() {
  KXObjectBase* prototype = JSBuild_Prototype("Boolean", g_JSObjectModel.objectPrototype);
  prototype->AddBool("[[PrimitiveValue]]", false, kJSFlagsHidden);
  JSBuild_Method(prototype, "toString", F_JS_Boolean_ToString, 0, kJSFlagsHidden);
  JSBuild_Method(prototype, "valueOf", F_JS_Boolean_ValueOf, 0, kJSFlagsHidden);
  KXObjectBase* constructor =
      JSBuild_Constructor(F_JS_Boolean_Call, F_JS_Boolean_Construct, 1, prototype, kJSFlagsMethod);
  prototype->AddObject("constructor", constructor, kJSFlagsHidden);
  g_JSObjectModel.booleanPrototype = prototype;
  JSBuild_AddGlobal("Boolean", constructor, kJSFlagsHidden);
}
