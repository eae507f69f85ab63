// Neutral bodies for calls into parts of this area that are not built yet.
#include "vm/extension.h"

// stub: replaced when vm is built
bool Extension_Load(const uint8_t*, uint32_t, uint8_t*) { return true; }
