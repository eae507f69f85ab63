// Neutral bodies for calls into parts of this area that are not built yet.
#include "lib/js_assets.h"
#include "lib/action_functions.h"
#include "lib/interaction_functions.h"
#include "lib/math_functions.h"
#include "lib/misc_functions.h"

// stub: replaced when lib is built
void JS_CreateAssetObject() {}

// stub: replaced when the general built-in library is built
void InitMathFunctions() {}

// stub: replaced when the general built-in library is built
void InitActionFunctions() {}

// stub: replaced when the general built-in library is built
void InitInteractionFunctions() {}

// stub: replaced when the general built-in library is built
void InitMiscFunctions() {}
