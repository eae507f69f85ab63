// Sprites.
#pragma once
#include <cstddef>
#include <cstdint>

void Sprite_Reset();
// SPRT reader.
bool Sprite_Load(const uint8_t* body, uint32_t length, uint8_t* base);
void Sprite_InitTextures();
// Frees every sprite at shutdown.
void Sprite_FreeAll();

struct InstanceBBox;

// The sprite record (the fields instances read).
class CSprite {
 public:
  // Per-pixel tests of the placed frame (frame, the instance's box, the
  // rounded position, scales and angle) against a point, a rectangle
  // {left, top, right, bottom}, a segment or the ellipse inside a rectangle.
  bool CollisionPoint(int frame, const InstanceBBox& box, int x, int y, float xscale, float yscale, float angle,
                      int px, int py);
  bool CollisionRectangle(int frame, const InstanceBBox& box, int x, int y, float xscale, float yscale,
                          float angle, int left, int top, int right, int bottom);
  bool CollisionLine(int frame, const InstanceBBox& box, int x, int y, float xscale, float yscale, float angle,
                     int x1, int y1, int x2, int y2);
  bool CollisionEllipse(int frame, const InstanceBBox& box, int x, int y, float xscale, float yscale, float angle,
                        int left, int top, int right, int bottom);

  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_xOrigin = 0;
  int32_t m_yOrigin = 0;
  int32_t m_numFrames = 0;
  // Bounding box in frame pixels, inclusive.
  int32_t m_bboxLeft = 0;
  int32_t m_bboxTop = 0;
  int32_t m_bboxRight = 0;
  int32_t m_bboxBottom = 0;
  int32_t m_type = 0;  // 2 = skeleton sprite
  void* m_skeletonData = nullptr;
  bool m_precise = true;     // per-pixel collision is wanted
  bool m_rotatedBox = false;  // collision tests use the instance's rotated box
  // Newer-runtime animation: frames per game frame (type 1) or per second
  // (type 0).
  float m_playbackSpeed = 1.0f;
  int32_t m_playbackSpeedType = 1;
};

// Whether two placed frames share a solid pixel over the overlap of their boxes.
bool PreciseCollision(CSprite* a, int frameA, const InstanceBBox& boxA, int xA, int yA, float xscaleA,
                      float yscaleA, float angleA, CSprite* b, int frameB, const InstanceBBox& boxB, int xB, int yB,
                      float xscaleB, float yscaleB, float angleB);
constexpr int32_t SPRITE_TYPE_SKELETON = 2;

bool Sprite_Exists(int index);
// The sprite record, null when out of range.
CSprite* Sprite_Data(int index);
const char* Sprite_Name(int index);
// The index of the sprite with exactly that name, or -1.
int Sprite_Find(const char* name);
// Keyframes of the sprite's sequence frames track: their count (0 when the
// frames do not come from a sequence) and each one's start frame and length.
int Sprite_FramesKeyframeCount(CSprite* sprite);
bool Sprite_FramesKeyframe(CSprite* sprite, int key, float* start, float* length);
// Adds a sprite record made in memory (tests and tools that run without a
// game file; the caller keeps the record alive); returns its index.
int Sprite_AddInMemory(CSprite* sprite);
// Forgets the sprites added in memory.
void Sprite_ClearInMemory();
// The value wrapped into 0 .. range.
float WrapFloat(float value, float range);
// The number of sprites.
int32_t Sprite_Count();
