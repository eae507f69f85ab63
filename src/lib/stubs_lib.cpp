// Neutral bodies for calls into parts of this area that are not built yet.
#include "lib/js_assets.h"

// stub: replaced when lib is built
void JS_CreateAssetObject() {}
