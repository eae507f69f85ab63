// Neutral bodies of calls into sprites, backgrounds, fonts and drawing, which is not built yet. Each is deleted
// when the real function lands (see docs/architecture.md, "Stubs").
#include "draw/background.h"
#include "draw/font.h"
#include "draw/graphic_functions.h"
#include "draw/room_draw.h"
#include "draw/sprite_table.h"

// stub: replaced when sprites, backgrounds, fonts and drawing is built
void Sprite_FreeAll() {}

// stub: replaced when sprites, backgrounds, fonts and drawing is built
void Background_FreeAll() {}

// stub: replaced when sprites, backgrounds, fonts and drawing is built
void Font_FreeAll() {}

// stub: replaced when sprites, backgrounds, fonts and drawing is built
void Font_ResetDrawState() {}

// stub: replaced when sprites, backgrounds, fonts and drawing is built
void InitGraphicFunctions() {}

// stub: replaced when sprites, backgrounds, fonts and drawing is built
void DrawRoom_GetPortScale(float& kx, float& ky) {
  kx = 1.0f;
  ky = 1.0f;
}
