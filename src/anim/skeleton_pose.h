// A posed skeleton of our own skeleton runtime: bones with their local
// values and world transforms, slots with their colours and attachments,
// the draw order, and the application of an animation's timelines. World
// space grows downwards: the file's upward y is mirrored about the
// skeleton's position, so a rig looks as it was drawn.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "anim/skeleton_data.h"

struct SkBone {
  const SkBoneData* data = nullptr;
  int32_t parent = -1;
  float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, shearX = 0, shearY = 0;
  // World transform: the matrix (a b; c d) and the position.
  float a = 1, b = 0, c = 0, d = 1, worldX = 0, worldY = 0;
  float WorldRotationX() const;
  float WorldRotationY() const;
  float WorldScaleX() const;
  float WorldScaleY() const;
};

struct SkSlot {
  const SkSlotData* data = nullptr;
  int32_t bone = 0;
  SkColour colour;
  SkColour dark{0, 0, 0, 1};
  const SkAttachment* attachment = nullptr;
  std::vector<float> deform;  // deformed vertices of the attachment, empty when none
};

struct SkSkeleton {
  const SkSkeletonData* data = nullptr;
  std::vector<SkBone> bones;
  std::vector<SkSlot> slots;
  std::vector<int32_t> drawOrder;  // slot indices
  const SkSkin* skin = nullptr;
  SkColour colour;
  float x = 0, y = 0, scaleX = 1, scaleY = 1;

  explicit SkSkeleton(const SkSkeletonData* data);
  void SetBonesToSetupPose();
  void SetSlotsToSetupPose();
  void UpdateWorldTransform();
  int32_t FindBone(const std::string& name) const;
  int32_t FindSlot(const std::string& name) const;
  // The attachment of that name for the slot: the current skin's, else the
  // default skin's; null when neither has it.
  const SkAttachment* GetAttachment(int32_t slot, const std::string& name) const;
  // Sets the skin (null: none); slots keep what they show.
  void SetSkin(const SkSkin* skin);
};

// World points of an attachment on its slot: four corners (8 floats) of a
// region, or worldVerticesLength floats of a vertex attachment. The output
// must have room for them.
void SkRegion_ComputeWorldVertices(const SkAttachment* a, const SkBone& bone, float* out);
void SkVertices_ComputeWorldVertices(const SkAttachment* a, const SkSkeleton& skeleton, const SkSlot& slot,
                                     float* out);

// Applies the animation at `time` blended over the current pose with
// `alpha` (1 replaces it). Events keyed in (lastTime, time] (wrapping for a
// looped animation) are appended to `events` when it is given.
void SkAnimation_Apply(const SkAnimation& anim, SkSkeleton& skeleton, float lastTime, float time, bool loop,
                       std::vector<SkFiredEvent>* events, float alpha);
