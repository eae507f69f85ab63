// The builders of the standard objects of the script object model, in the
// order JS_Setup runs them.
#pragma once

void JS_Function_Init();
void JS_Global_Init();
void JS_Object_Init();
void JS_Array_Init();
void JS_String_Init();
void JS_Math_Init();
void JS_Boolean_Init();
void JS_Error_Init();
void JS_Number_Init();
void JS_Date_Init();
void JS_RegExp_Init();
void JS_JSON_Init();

// Runs the builders above in their order.
void JS_BuildStandardObjects();
// Installs JS_BuildStandardObjects as the builders JS_Setup runs.
void JSStandardObjects_InstallHook();
