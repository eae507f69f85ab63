// Neutral bodies for calls into parts of this area that are not built yet.
#include "draw/background.h"
#include "draw/font.h"
#include "draw/sprite.h"
#include "draw/views.h"
#include "draw/graphic_functions.h"
#include "draw/room_draw.h"
#include <cmath>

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

// stub: replaced when draw is built -- a table of sprites made in memory.
namespace {
struct StubSpriteTable {
  CSprite* sprites[64] = {};
  int32_t count = 0;
};
StubSpriteTable g_StubSprites;
}  // namespace
// stub: replaced when draw is built
int Sprite_AddInMemory(CSprite* sprite) {
  if (g_StubSprites.count >= 64) return -1;
  g_StubSprites.sprites[g_StubSprites.count] = sprite;
  return g_StubSprites.count++;
}
// stub: replaced when draw is built
void Sprite_ClearInMemory() { g_StubSprites = StubSpriteTable(); }
// stub: replaced when draw is built
bool Sprite_Exists(int index) { return index >= 0 && index < g_StubSprites.count && g_StubSprites.sprites[index]; }
// stub: replaced when draw is built
CSprite* Sprite_Data(int index) { return Sprite_Exists(index) ? g_StubSprites.sprites[index] : nullptr; }
// stub: replaced when draw is built
const char* Sprite_Name(int) { return "<undefined>"; }
// stub: replaced when sprites are built (no sprite has a name)
int Sprite_Find(const char*) { return -1; }
// stub: replaced when draw is built
int Sprite_FramesKeyframeCount(CSprite*) { return 0; }
// stub: replaced when draw is built
bool Sprite_FramesKeyframe(CSprite*, int, float*, float*) { return false; }
// stub: replaced when draw is built
float WrapFloat(float value, float range) {
  if (range <= 0.0f) return 0.0f;
  float r = std::fmod(value, range);
  return r < 0.0f ? r + range : r;
}

namespace {
struct StubFontState {
  int32_t texturePageSize = 1024;
};
StubFontState g_StubFonts;
}  // namespace
// stub: replaced when draw is built
int32_t Font_GetTexturePageSize() { return g_StubFonts.texturePageSize; }
// stub: replaced when draw is built
void Font_SetTexturePageSize(int32_t size) { g_StubFonts.texturePageSize = size; }
// stub: replaced when draw is built
int32_t DrawRoom_CurrentView() { return 0; }
// stub: replaced when draw is built
bool Background_Exists(int) { return false; }
// stub: replaced when draw is built
CBackground* Background_Data(int) { return nullptr; }
// stub: replaced when backgrounds are built
const char* Background_Name(int) { return "<undefined>"; }
// stub: replaced when backgrounds are built
int Background_Find(const char*) { return -1; }

// stub: replaced when draw is built (masks: every pixel of the box is solid)
bool CSprite::CollisionPoint(int, const InstanceBBox&, int, int, float, float, float, int, int) { return true; }
// stub: replaced when draw is built
bool CSprite::CollisionRectangle(int, const InstanceBBox&, int, int, float, float, float, int, int, int, int) {
  return true;
}
// stub: replaced when draw is built
bool CSprite::CollisionLine(int, const InstanceBBox&, int, int, float, float, float, int, int, int, int) {
  return true;
}
// stub: replaced when draw is built
bool CSprite::CollisionEllipse(int, const InstanceBBox&, int, int, float, float, float, int, int, int, int) {
  return true;
}
// stub: replaced when draw is built
bool PreciseCollision(CSprite*, int, const InstanceBBox&, int, int, float, float, float, CSprite*, int,
                      const InstanceBBox&, int, int, float, float, float) {
  return true;
}
// stub: replaced when draw is built
void Room_UpdateBackBufferSize() {}
// stub: replaced when draw is built
int32_t Font_Count() { return 0; }
// stub: replaced when fonts are built (there are none)
bool Font_Exists(int) { return false; }
// stub: replaced when fonts are built
const char* Font_Name(int) { return "<undefined>"; }
// stub: replaced when fonts are built
int Font_Find(const char*) { return -1; }
// stub: replaced when draw is built
int32_t Sprite_Count() { return 0; }
