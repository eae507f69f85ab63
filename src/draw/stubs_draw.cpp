// Neutral bodies for calls into parts of this area that are not built yet.
#include "draw/background.h"
#include "draw/font.h"
#include "draw/sprite.h"
#include "draw/views.h"
#include "draw/graphic_functions.h"
#include "draw/room_draw.h"
#include <cmath>
#include <vector>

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
namespace {
// stub: replaced when draw is built -- the sprites Sprite_Create made, so that
// code which places instances with sprites runs before the sprite table exists.
struct StubSprites {
  std::vector<CSprite*> sprites;
  void Clear() {
    for (CSprite* s : sprites) delete s;
    sprites.clear();
  }
};
StubSprites g_StubSprites;
}  // namespace

// stub: replaced when draw is built
void Sprite_Reset() { g_StubSprites.Clear(); }
// stub: replaced when draw is built
bool Sprite_Load(const uint8_t*, uint32_t, uint8_t*) { return true; }
// stub: replaced when draw is built
void Sprite_InitTextures() {}
// stub: replaced when draw is built
void Camera_CreateDefault() {}

// stub: replaced when sprites, backgrounds, fonts and drawing is built
void Sprite_FreeAll() { g_StubSprites.Clear(); }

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

// stub: replaced when draw is built
int Sprite_Create() {
  g_StubSprites.sprites.push_back(new CSprite());
  return int(g_StubSprites.sprites.size()) - 1;
}
// stub: replaced when draw is built
bool Sprite_Exists(int index) { return Sprite_Data(index) != nullptr; }
// stub: replaced when draw is built
CSprite* Sprite_Data(int index) {
  return index >= 0 && size_t(index) < g_StubSprites.sprites.size() ? g_StubSprites.sprites[size_t(index)] : nullptr;
}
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
const char* Sprite_Name(int) { return "<undefined>"; }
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

// stub: replaced when draw is built
bool Background_Exists(int) { return false; }
// stub: replaced when draw is built
int32_t Background_GetWidth(int) { return 0; }
// stub: replaced when draw is built
int32_t Background_GetHeight(int) { return 0; }

// stub: replaced when draw is built
void Room_UpdateBackBufferSize() {}
