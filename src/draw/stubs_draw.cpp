// Neutral bodies for calls into parts of this area that are not built yet.
#include "draw/background.h"
#include "draw/font.h"
#include "draw/sprite.h"
#include "draw/views.h"
#include "draw/graphic_functions.h"
#include "draw/room_draw.h"

// stub: replaced when draw is built
void Background_Reset() {}
// stub: replaced when draw is built
bool Background_Load(const uint8_t*, uint32_t, uint8_t*) { return true; }
// stub: replaced when draw is built
void Background_InitTextures() {}
// stub: replaced when draw is built
void Font_Reset() {}
// stub: replaced when draw is built
bool Font_Load(const uint8_t*, uint32_t, uint8_t*) { return true; }
// stub: replaced when draw is built
void Sprite_Reset() {}
// stub: replaced when draw is built
bool Sprite_Load(const uint8_t*, uint32_t, uint8_t*) { return true; }
// stub: replaced when draw is built
void Sprite_InitTextures() {}
// stub: replaced when draw is built
void Camera_CreateDefault() {}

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
