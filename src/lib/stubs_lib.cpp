// Neutral bodies of calls into the general built-in library, which is not built yet. Each is deleted
// when the real function lands (see docs/architecture.md, "Stubs").
#include "lib/action_functions.h"
#include "lib/interaction_functions.h"
#include "lib/math_functions.h"
#include "lib/misc_functions.h"

// stub: replaced when the general built-in library is built
void InitMathFunctions() {}

// stub: replaced when the general built-in library is built
void InitActionFunctions() {}

// stub: replaced when the general built-in library is built
void InitInteractionFunctions() {}

// stub: replaced when the general built-in library is built
void InitMiscFunctions() {}
