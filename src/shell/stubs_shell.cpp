// Neutral bodies for calls into parts of this area that are not built yet.
#include "shell/input_query.h"

// stub: replaced when core is built
bool InputQuery_IsDialogMessage(const HostMessage&) { return false; }
