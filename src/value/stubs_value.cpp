// Neutral bodies for calls into parts of this area that are not built yet.
#include "value/global_object.h"
#include "value/js_setup.h"
#include "value/code_variable.h"
#include "value/builtin_variables.h"
#include "value/gc.h"
#include "value/instance.h"
#include "value/ref_string.h"
#include "value/variable_access.h"

// stub: replaced when value is built
void GlobalObject_Create(int32_t) {}
// stub: replaced when value is built
void JS_Setup() {}
// stub: replaced when value is built
void Code_Variable_Init(int32_t, int32_t, int32_t) {}
// stub: replaced when value is built
int32_t Code_Variable_Register(const char*, int32_t, int32_t id) { return id < 0 ? 100000 : id; }
// stub: replaced when value is built
int32_t Code_Variable_Global_FindOrAdd(const char*) { return 100000; }
// stub: replaced when value is built
void Code_LoadLocalNames(const uint8_t*, uint32_t) {}
// stub: replaced when value is built
void Variable_SetProgramDirectory(const char*) {}
// stub: replaced when value is built
void Runner_SetWorkingDirectory(const char*) {}

// stub: replaced when values and objects is built
void Variable_BuiltIn_Init() {}

// stub: replaced when values and objects is built
void Variable_BuiltIn_Shutdown() {}

// stub: replaced when values and objects is built
void Variable_DeclaredGlobals_Reset() {}

// stub: replaced when values and objects is built
void RefString_CreateMutex() {}

// stub: replaced when values and objects is built
void Instance_DeleteAll() {}

// stub: replaced when values and objects is built
void GC_ReleaseGlobalObject() {}

// stub: replaced when values and objects is built
void GC_CollectAll() {}

// stub: replaced when values and objects is built
void GC_Shutdown() {}
