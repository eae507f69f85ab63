#include <cmath>

#include "draw/sprite.h"

// stub: replaced when draw is built
bool Sprite_Exists(int) { return false; }
// stub: replaced when draw is built
CSprite* Sprite_Data(int) { return nullptr; }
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
