// Neutral bodies for calls into parts of this area that are not built yet.
#include "base/os_queries.h"

// stub: replaced when core is built
void OS_LockOrientation(bool, bool, bool, bool) {}
