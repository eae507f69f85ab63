// Neutral bodies for calls into parts of this area that are not built yet.
#include "core/runner_functions.h"
#include "core/main_window.h"
#include "core/common.h"
#include "core/os_queries.h"

// stub: replaced when core is built
void InitQVLFunctions() {}
// stub: replaced when core is built
void Window_SetColour(uint32_t) {}
// stub: replaced when core is built
void Common_ShowMessage(const char*) {}
// stub: replaced when core is built
void OS_LockOrientation(bool, bool, bool, bool) {}
