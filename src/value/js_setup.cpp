#include "value/js_setup.h"

#include <cmath>

#include "lib/js_standard_objects.h"
#include "value/js_conversions.h"

void JS_Setup() {
  // A fresh set of standard objects for every game start: the builders record
  // their prototypes again.
  JSObjectModelState& model = g_JSObjectModel;
  const bool enabled = model.enabled;
  model = JSObjectModelState();
  model.enabled = enabled;
  JS_Function_Init();
  JS_Global_Init();
  JS_Object_Init();
  JS_Array_Init();
  JS_String_Init();
  JS_Math_Init();
  JS_Boolean_Init();
  JS_Error_Init();
  JS_Number_Init();
  JS_Date_Init();
  JS_RegExp_Init();
  JS_JSON_Init();
  model.undefinedNumber = NAN;
}
