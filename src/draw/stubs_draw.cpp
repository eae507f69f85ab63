// Neutral bodies for calls into parts of this area that are not built yet.
#include "draw/font.h"
#include "draw/graphic_functions.h"

// stub: replaced when fonts are built
void Font_Reset() {}
// stub: replaced when fonts are built
bool Font_Load(const uint8_t*, uint32_t, uint8_t*) { return true; }
// stub: replaced when fonts are built
void Font_FreeAll() {}
// stub: replaced when fonts are built
void Font_ResetDrawState() {}
// stub: replaced when the drawing built-ins are built
void InitGraphicFunctions() {}

namespace {
struct StubFontState {
  int32_t texturePageSize = 1024;
};
StubFontState g_StubFonts;
}  // namespace
// stub: replaced when fonts are built
int32_t Font_GetTexturePageSize() { return g_StubFonts.texturePageSize; }
// stub: replaced when fonts are built
void Font_SetTexturePageSize(int32_t size) { g_StubFonts.texturePageSize = size; }
// stub: replaced when fonts are built
int32_t Font_Count() { return 0; }
// stub: replaced when fonts are built (there are none)
bool Font_Exists(int) { return false; }
// stub: replaced when fonts are built
const char* Font_Name(int) { return "<undefined>"; }
// stub: replaced when fonts are built
int Font_Find(const char*) { return -1; }
