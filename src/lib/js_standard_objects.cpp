/*
 * Fixes the order in which the standard script objects are built, and hands that builder and the
 * asset object builder to the code that calls them.
 */
#include "lib/js_standard_objects.h"

#include "game/game_chunks.h"
#include "lib/js_assets.h"
#include "value/js_setup.h"

void JS_BuildStandardObjects() {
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
}

void JSStandardObjects_InstallHook() {
  JS_Setup_InstallBuilders(JS_BuildStandardObjects);
  GameData_InstallAssetObjectBuilder(JS_CreateAssetObject);
}
