// Neutral bodies for calls into parts of this area that are not built yet.
#include <cstdlib>

#include "lib/action_functions.h"
#include "lib/misc_functions.h"


// stub: replaced when the general built-in library is built
void InitActionFunctions() {}



#include "lib/action_functions.h"
// stub: replaced when the legacy actions are built
bool Action_IsRelative() { return false; }
