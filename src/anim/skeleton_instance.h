// Skeletal-animation state of an instance: its posed skeleton, animation
// state with mix times, bounds, and the attachments it made from sprites.
// The image index maps onto animation time; posing fires the animation's
// events on the current instance; bounding boxes make its collision shape.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "anim/skeleton_state.h"

class CInstance;
class CSprite;
struct InstanceBBox;
class CSkeletonSprite;
class CSkeletonInstance;

// The instance whose skeleton is being drawn or tested (animation events go
// to it), null outside that work.
extern CInstance* Skeleton_CurrentInstance;

// Sets Skeleton_CurrentInstance for a scope and puts the previous one back.
// Events run scripts inside such scopes, and a script may drop the state
// being posed (a new sprite_index, a destroyed instance): states are
// therefore deleted through Skeleton_DeleteInstance, which waits until the
// outermost scope ends.
struct SkeletonCurrentScope {
  CInstance* saved;
  explicit SkeletonCurrentScope(CInstance* inst);
  ~SkeletonCurrentScope();
  SkeletonCurrentScope(const SkeletonCurrentScope&) = delete;
  SkeletonCurrentScope& operator=(const SkeletonCurrentScope&) = delete;
};
void Skeleton_DeleteInstance(CSkeletonInstance* state);

// One share of a skeleton sprite for as long as it lives (null: none).
class SkeletonSpriteHold {
 public:
  explicit SkeletonSpriteHold(CSkeletonSprite* sprite);
  ~SkeletonSpriteHold();
  SkeletonSpriteHold(const SkeletonSpriteHold&) = delete;
  SkeletonSpriteHold& operator=(const SkeletonSpriteHold&) = delete;
  CSkeletonSprite* get() const { return m_sprite; }

 private:
  CSkeletonSprite* m_sprite;
};

// The values a bone setter takes from a map ("length", "x", "y", "angle",
// "xscale", "yscale"), converted from copies before any skeleton is looked
// up: a value's valueOf may change the instance's sprite, which frees its
// skeleton, or destroy the map.
struct SkBoneMapValues {
  enum { kLength, kX, kY, kAngle, kXScale, kYScale, kCount };
  float value[kCount] = {};
  bool has[kCount] = {};
  // False when there is no such map.
  [[nodiscard]] bool Read(int32_t map);
};

class CSkeletonInstance {
 public:
  // The sprite's skeleton (a CSkeletonSprite, or null: an empty state).
  explicit CSkeletonInstance(void* skeletonSprite);
  ~CSkeletonInstance();
  CSkeletonInstance(const CSkeletonInstance&) = delete;
  CSkeletonInstance& operator=(const CSkeletonInstance&) = delete;
  // A new state that copies another (animation, skin, sprite-made
  // attachments, what the slots show, mix times, pose).
  static CSkeletonInstance* CopyFrom(const CSkeletonInstance& other);

  bool HasSkeleton() const { return m_skeleton != nullptr; }
  // The skeleton the state was made from; it stays alive with the state
  // even when its sprite lets it go.
  CSkeletonSprite* Sprite() const { return m_sprite.get(); }
  SkSkeleton* Skeleton() const { return m_skeleton.get(); }
  SkBounds& Bounds() { return m_bounds; }

  // ---- animation ----
  bool SetAnimation(const char* name);
  bool SetAnimationOnTrack(const char* name, int32_t track);
  void ClearTrack(int32_t track);
  void SetMix(const char* from, const char* to, float seconds);
  const char* GetAnimationName(int32_t track) const;
  // The length in frames of the track's animation (sprite: the playback
  // speed in the layer mode); 0 for a bad track.
  int GetAnimationFrames(CSprite* sprite, int track);
  float GetAnimationFrame(int32_t track) const;
  void SetAnimationFrame(int32_t track, float frame);

  // ---- skins, slots, attachments ----
  void SetSkin(const char* name);
  const char* GetSkinName() const;
  void SetAttachment(const char* slot, const char* name, bool spriteMadeOnly);
  const SkAttachment* FindAttachment(const char* slot, const char* name) const;
  const char* GetAttachmentName(const char* slot) const;
  // False (nothing made) without a skeleton, sprite or name, or for a frame
  // with no texture page (said on the debug console).
  [[nodiscard]] bool CreateAttachment(const char* name, CSprite* sprite, int32_t frame, float xOrigin, float yOrigin,
                                      float xscale, float yscale, float angle, uint32_t colour, float alpha);
  uint32_t GetSlotColour(const char* slot) const;
  float GetSlotAlpha(const char* slot) const;
  void SetSlotColour(const char* slot, uint32_t colour);
  void SetSlotAlpha(const char* slot, float alpha);
  bool GetBoneData(const char* bone, int32_t map) const;
  bool SetBoneData(const char* bone, const SkBoneMapValues& values);
  bool GetBoneState(const char* bone, int32_t map) const;
  bool SetBoneState(const char* bone, const SkBoneMapValues& values);
  void ListSlotData(int32_t list) const;

  // ---- posing and bounds ----
  void Pose(float frame, float x, float y, float xscale, float yscale, float angle, CInstance* inst, CSprite* sprite);
  void PoseAtTime(float seconds, float x, float y, float xscale, float yscale, float angle);
  bool GetMinMax(float* minX, float* minY, float* maxX, float* maxY);
  int32_t GetBoundingBoxCount();
  [[nodiscard]] bool GetBoundingBox(int32_t n, const char** name, int32_t* count, float* points);

  // ---- what the world asks (poses for the instance first) ----
  bool ComputeBoundingBox(CInstance* inst, int32_t box[4]);
  bool CollisionPoint(CInstance* inst, float x, float y);
  bool CollisionRectangle(CInstance* inst, float x1, float y1, float x2, float y2);
  bool CollisionLine(CInstance* inst, float x1, float y1, float x2, float y2);
  bool CollisionEllipse(CInstance* inst, float x1, float y1, float x2, float y2);
  bool CollisionSkeleton(CInstance* inst, CInstance* other);
  // Against a sprite instance's shape: the sprite's frame placed at the
  // rounded position x, y with its scales and angle, inside its box; its
  // mask decides where the sprite collides by its pixels.
  bool CollisionSprite(CInstance* inst, CSprite* sprite, int32_t frame, const InstanceBBox& box, int32_t x, int32_t y,
                       float xscale, float yscale, float angle);

  float lastFrame = 0;
  int32_t lastDirection = 0;
  bool drawCollision = false;
  bool dirty = false;
  float rootScaleX = 1, rootScaleY = 1;
  const SkAnimation* animation = nullptr;  // last set on track 0

 private:
  void Init();
  void PoseInstance(CInstance* inst);
  static void Listener(void* user, int32_t track, const SkFiredEvent& event);

  SkeletonSpriteHold m_sprite;  // first: the parts below point into its data
  std::unique_ptr<SkSkeleton> m_skeleton;
  std::unique_ptr<SkStateData> m_stateData;
  std::unique_ptr<SkAnimationState> m_state;
  SkBounds m_bounds;
  // Attachments made from sprites, with the sprite and frame they came from.
  struct SpriteMade {
    std::unique_ptr<SkAttachment> attachment;
    int32_t sprite, frame;
    float xOrigin, yOrigin, xscale, yscale, angle, alpha;
    uint32_t colour;
  };
  std::vector<SpriteMade> m_spriteMade;
  std::string m_nameScratch;
  // What the state's own pose is doing while it calls scripts (the
  // animation's events while applied, then Animation Update).
  enum class Phase : uint8_t { Idle, Applying, Updating };
  struct PhaseScope {
    Phase& phase;
    Phase saved;
    PhaseScope(Phase& p, Phase now) : phase(p), saved(p) { phase = now; }
    ~PhaseScope() { phase = saved; }
    PhaseScope(const PhaseScope&) = delete;
    PhaseScope& operator=(const PhaseScope&) = delete;
  };
  Phase m_phase = Phase::Idle;
};
