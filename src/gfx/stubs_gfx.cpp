// Neutral bodies for calls into parts of this area that are not built yet.
#include "gfx/graphics_core.h"

// stub: replaced when the graphics display reports its sample counts
int32_t Graphics_MultisampleMask() { return 0; }
