// Neutral bodies of calls into values and objects, which is not built yet. Each is deleted
// when the real function lands (see docs/architecture.md, "Stubs").
#include "value/builtin_variables.h"
#include "value/gc.h"
#include "value/instance.h"
#include "value/ref_string.h"
#include "value/variable_access.h"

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
