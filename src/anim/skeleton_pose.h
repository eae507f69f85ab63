// A posed skeleton of our own skeleton runtime: bones with their local
// values and world transforms, slots with their colours and attachments,
// the draw order, the constraints' current values and the order in which
// bones and constraints are updated, and the application of an animation's
// timelines. World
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
  // The local values the world transform was last made from. A constraint
  // that moves the world transform directly makes them stale (appliedValid
  // false); SkSkeleton::UpdateAppliedTransform reads them back from it.
  float ax = 0, ay = 0, arotation = 0, ascaleX = 1, ascaleY = 1, ashearX = 0, ashearY = 0;
  bool appliedValid = true;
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

// The current values of the constraints, which timelines key.
struct SkIkConstraint {
  const SkIkConstraintData* data = nullptr;
  float mix = 1, softness = 0;
  int32_t bendDirection = 1;
  bool compress = false, stretch = false;
};

struct SkTransformConstraint {
  const SkTransformConstraintData* data = nullptr;
  float rotateMix = 1, translateMix = 1, scaleMix = 1, shearMix = 1;
};

struct SkPathConstraint {
  const SkPathConstraintData* data = nullptr;
  float position = 0, spacing = 0, rotateMix = 1, translateMix = 1;
};

struct SkConstraints {
  std::vector<SkIkConstraint> ik;
  std::vector<SkTransformConstraint> transform;
  std::vector<SkPathConstraint> path;
};

// One step of the world update: a bone made from its local values, or a
// constraint applied.
struct SkUpdate {
  enum Kind : uint8_t { Bone, Ik, Transform, Path } kind = Bone;
  int32_t index = 0;
};

// The frame a bone's local values are in: its parent's world transform, or
// for the root the skeleton's own (its scale, y mirrored, at its position).
struct SkFrame {
  float a, b, c, d, x, y;
};

// Reused buffers of the path constraint: the path's world vertices, its
// curves' points and lengths, and per bone its space, place and length.
struct SkPathScratch {
  std::vector<float> vertices, world, curves, spaces, positions, lengths;
};

struct SkSkeleton {
  const SkSkeletonData* data = nullptr;
  std::vector<SkBone> bones;
  std::vector<SkSlot> slots;
  std::vector<int32_t> drawOrder;  // slot indices
  const SkSkin* skin = nullptr;
  SkColour colour;
  float x = 0, y = 0, scaleX = 1, scaleY = 1;
  SkConstraints constraints;
  std::vector<SkUpdate> updateCache;
  std::vector<int32_t> updateCacheReset;  // bones whose applied values start as their local ones
  SkPathScratch pathScratch;

  explicit SkSkeleton(const SkSkeletonData* data);
  // Bones and constraints to their setup values.
  void SetBonesToSetupPose();
  void SetSlotsToSetupPose();
  // Every bone's world transform, with the constraints applied in order.
  void UpdateWorldTransform();
  // The bone's world transform from the given local values (kept as its
  // applied values).
  void UpdateBoneWorld(SkBone& bone, float x, float y, float rotation, float scaleX, float scaleY, float shearX,
                       float shearY);
  // The applied values that give the bone's current world transform.
  void UpdateAppliedTransform(SkBone& bone) const;
  SkFrame ParentFrame(const SkBone& bone) const;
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
