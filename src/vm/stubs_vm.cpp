// Neutral forms of interpreter-area services built by other issues.
#include "vm/extension_main.h"

// stub: replaced when extensions are built
int Extension_FindFunction(const char*) { return -1; }
// stub: replaced when extensions are built
int Extension_GetArgCount(int) { return -100; }
// stub: replaced when extensions are built
bool Extension_CallFunction(int, int, RValue*, RValue*) { return false; }
