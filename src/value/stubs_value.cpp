// Neutral bodies for calls into parts of this area that are not built yet.
#include "value/builtin_variables.h"

// stub: replaced when value is built
void Variable_SetProgramDirectory(const char*) {}
