// Fonts.
#pragma once

// Frees every font at shutdown.
void Font_FreeAll();
// Resets the drawing font and colour.
void Font_ResetDrawState();
