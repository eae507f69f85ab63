// The seven error kinds of the script object model: their prototypes (the
// ones the native throwers make their error objects with) and constructors.
#include <cstring>
#include <string>

#include "lib/js_object_builder.h"
#include "lib/js_standard_objects.h"
#include "value/js_conversions.h"
#include "value/js_object.h"
#include "value/script_exception.h"

namespace {

// The text of a property of this (read with its getter); false when reading
// or converting raised.
bool PropertyText(KXObjectBase* self, const char* name, std::string* text) {
  RValue value, converted;
  int rc = JS_Object_Get(self, &value, name);
  // Conversion runs only after a successful read, so rc keeps the outcome of the first step that
  // was not done.
  if (rc == RESULT_DONE) rc = F_JS_ToString(&converted, &value);
  if (rc == RESULT_DONE) *text = converted.GetString() ? converted.GetString() : "";
  // Both values are released on every path; the text was copied out first, as converted may own
  // it.
  RValue_Free(&value);
  RValue_Free(&converted);
  if (rc == RESULT_FAILED) JS_ThrowTypeError("NoMessage");
  return rc == RESULT_DONE;
}

void F_JS_Error_ToString(RValue* result, KXObjectBase* self, KXObjectBase*, int, RValue*) {
  if (!self || !self->m_className || std::strcmp(self->m_className, "Error") != 0) {
    JS_ThrowTypeError("NoMessage");
    return;
  }
  std::string name, message;
  // A failed read of name stops here, so the getter of message does not run and result stays
  // untouched.
  if (!PropertyText(self, "name", &name) || !PropertyText(self, "message", &message)) return;
  // "TypeError" and "bad" give "TypeError: bad"; with one part empty the separator is dropped too,
  // and with both empty the text is empty.
  if (name.empty())
    result->SetString(message.c_str());
  else if (message.empty())
    result->SetString(name.c_str());
  else
    result->SetString((name + ": " + message).c_str());
}

}  // namespace

KXObjectBase* JS_Error_InitKind(const char* kindName, BuiltinFunctionHandler construct, KXObjectBase** prototypeOut,
                                KXObjectBase* parent) {
  KXObjectBase* prototype = JSBuild_Prototype("[[Error]]", parent);
  prototype->AddString("name", kindName, kJSFlagsMethod);
  // An error without a message of its own inherits this empty one, so toString gives just its
  // name.
  prototype->AddString("message", "", kJSFlagsMethod);
  JSBuild_Method(prototype, "toString", F_JS_Error_ToString, 0, kJSFlagsMethod);
  // The same handler serves plain calls and construction.
  KXObjectBase* constructor = JSBuild_Constructor(construct, construct, 0, prototype, kJSFlagsMethod);
  prototype->AddObject("constructor", constructor, kJSFlagsHidden);
  *prototypeOut = prototype;
  return constructor;
}

void JS_Error_Init() {
  // Indexed by kind, so the order must match the JS_ERROR_ constants.
  static constexpr BuiltinFunctionHandler kConstructors[JS_ERROR_KIND_COUNT] = {
      F_JS_Error_Construct,          F_JS_EvalError_Construct,  F_JS_RangeError_Construct,
      F_JS_ReferenceError_Construct, F_JS_SyntaxError_Construct, F_JS_TypeError_Construct,
      F_JS_URIError_Construct,
  };
  KXObjectBase** prototypes = g_JSObjectModel.errorPrototypes;
  for (int kind = 0; kind < JS_ERROR_KIND_COUNT; ++kind) {
    // The other kinds inherit from the JS_ERROR_ERROR prototype, so that kind must come first in
    // the loop; objectPrototype must already be set.
    KXObjectBase* parent = kind == JS_ERROR_ERROR ? g_JSObjectModel.objectPrototype : prototypes[JS_ERROR_ERROR];
    const char* name = JS_ErrorKindName(kind);
    JSBuild_AddGlobal(name, JS_Error_InitKind(name, kConstructors[kind], &prototypes[kind], parent), kJSFlagsHidden);
  }
}
