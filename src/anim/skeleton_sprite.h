// The skeleton of a skeletal sprite: the atlas with its page textures and
// the skeleton data, loaded from the sprite's block of the game file or
// from a ".json" file with its ".atlas" beside it; and its drawing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "anim/skeleton_clipper.h"
#include "anim/skeleton_data.h"
#include "anim/skeleton_state.h"

class CInstance;
class CSkeletonInstance;
class CSprite;

// The start of the key that scrambles the skeleton and atlas texts of a
// sprite's block: each byte b is stored as b + k, and k becomes k * (k + 1).
constexpr uint8_t kSkeletonTextKey = 0x2A;
void Skeleton_ScrambleText(uint8_t* text, size_t length);
void Skeleton_UnscrambleText(uint8_t* text, size_t length);

// Shared by its sprite and by every instance state made from it (which the
// poses, draws and collision tests work through): a sprite deleted,
// assigned or replaced while a state holds the skeleton only lets go of its
// share, and the skeleton goes with the last share. The sprite's share is
// the one it was made with; states take theirs through SkeletonSpriteHold.
class CSkeletonSprite {
 public:
  CSkeletonSprite() = default;
  ~CSkeletonSprite() { Free(); }
  CSkeletonSprite(const CSkeletonSprite&) = delete;
  CSkeletonSprite& operator=(const CSkeletonSprite&) = delete;
  void Retain() { ++m_shares; }
  // Lets go of one share; the last one deletes the skeleton (made by new).
  void Release() {
    if (--m_shares == 0) delete this;
  }

  // The sprite's block (version, lengths, scrambled texts, textures), every
  // length checked against `size`. False with the error text.
  [[nodiscard]] bool LoadFromBlock(const uint8_t* block, size_t size, std::string* error);
  // "<folder><base>.atlas" and "<folder><base>.json" of a ".json" path, read
  // from the save area or the bundle; page images are PNG files beside them.
  [[nodiscard]] bool LoadFromFile(const char* path, std::string* error);
  bool IsLoaded() const { return m_data != nullptr; }
  void Free();

  const SkSkeletonData* Data() const { return m_data.get(); }
  const SkAtlas& Atlas() const { return m_atlas; }
  int32_t GetAtlasPageCount() const { return int32_t(m_atlas.pages.size()); }
  int32_t GetAtlasPageTexture(int32_t n) const;
  // The texture of page n exactly, -1 for none.
  int32_t GetAtlasPageTextureOf(int32_t n) const {
    return n >= 0 && size_t(n) < m_atlas.pages.size() ? m_atlas.pages[size_t(n)].texture : -1;
  }

  float GetAnimationDuration(const char* name) const;
  int32_t GetAnimationFrameCount(const char* name) const;
  void ListAnimations(int32_t list) const;
  void ListSkins(int32_t list) const;
  void ListBones(int32_t list) const;
  void ListSlots(int32_t list) const;
  void ListSlotData(int32_t list) const;
  void FindSlotsAt(CInstance* inst, float frame, float x, float y, float xscale, float yscale, float angle, float px,
                   float py, int32_t list);

  // Drawing (anim/skeleton_draw.cpp).
  void Draw(CSprite* sprite, float frame, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
            float alpha);
  void DrawAnimation(const char* animation, const char* skin, float frame, float x, float y, float xscale,
                     float yscale, float angle, uint32_t colour, float alpha, CInstance* inst);
  void DrawTime(const char* animation, const char* skin, float seconds, float x, float y, float xscale, float yscale,
                float angle, uint32_t colour, float alpha);
  void DrawInstance(const CSkeletonInstance& source, const char* animation, const char* skin, float frame, float x,
                    float y, float xscale, float yscale, float angle, uint32_t colour, float alpha);
  void DrawCollision(const char* animation, float frame, float x, float y, float xscale, float yscale, float angle,
                     CSprite* sprite);
  SkClipper& Clipper() { return m_clipper; }

 private:
  // Reads the skeleton data against the atlas already read.
  bool Build(const char* json, size_t jsonLength, std::string* error);
  SkAtlas m_atlas;
  std::unique_ptr<SkSkeletonData> m_data;
  SkClipper m_clipper;
  int32_t m_shares = 1;
};

// Draws a posed skeleton into the batch: slots in draw order, each
// attachment's triangles in slot x skeleton x attachment x caller colour.
void Skeleton_Draw(CSkeletonSprite* holder, const SkSkeleton& skeleton, uint32_t colour, float alpha);
// The bounds' box and polygons as lines in the drawing colour.
void Skeleton_DrawBounds(const SkBounds& bounds);
// One line in the drawing colour, through the game shader in use.
void Skeleton_DrawLine(float x1, float y1, float x2, float y2);
// Whether slots' own blend modes are applied (draw_enable_skeleton_blendmodes).
extern bool Skeleton_BlendModesEnabled;

// What the skeletons need of the world above them, filled at start-up
// (AnimWorld_InstallHooks). Until then rooms run at 30 and no event runs.
struct SkeletonWorldHooks {
  int32_t (*roomSpeed)() = nullptr;  // the current room's speed, 0 without one
  void (*performEvent)(CInstance* inst, int32_t type, int32_t subtype) = nullptr;
  void (*setEventData)(int32_t map) = nullptr;  // `event_data`, -1 none
};
void Skeleton_SetWorldHooks(const SkeletonWorldHooks& hooks);
const SkeletonWorldHooks& Skeleton_WorldHooks();

// Fills the skeleton hooks of sprites (assets/) at start-up.
void Skeleton_InstallHooks();

// The game rate G and the animation rate F of a sprite (null: none).
float Skeleton_GameRate();
float Skeleton_AnimationRate(const CSprite* sprite);
// The frames of a skeletal sprite's first animation at its rate (at least 1).
int32_t Skeleton_FirstAnimationFrames(const CSprite* sprite);
