// Neutral bodies for calls into parts of this area that are not built yet.
#include "shell/input_query.h"
#include "base/os_queries.h"

// stub: replaced when core is built
void OS_LockOrientation(bool, bool, bool, bool) {}
// stub: replaced when core is built
bool InputQuery_IsDialogMessage(const HostMessage&) { return false; }
