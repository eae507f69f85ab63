// World transforms, attachment geometry and timeline application of a
// posed skeleton. Bone values are in the file's y-up space; the root's
// world matrix mirrors y, so every world point grows downwards.
#include "anim/skeleton_pose.h"

#include <algorithm>
#include <cmath>

#include "anim/skeleton_constraints.h"

namespace {

// Turns skeleton data into a pose that can be drawn: the constructor takes the setup values,
// SkAnimation_Apply blends timelines into local values, slots, draw order and constraint values,
// and UpdateWorldTransform then makes the world matrices from them. The vertex functions read
// those matrices, so they need an update after the last change to the pose. Bones, slots and
// constraints point into SkSkeletonData, which must outlive the skeleton and keep its elements in
// place. Blending starts from what the skeleton holds, so a pose free of earlier frames needs a
// reset to the setup pose first.
constexpr float kDegRad = 3.14159265358979f / 180.0f;
constexpr float kRadDeg = 180.0f / 3.14159265358979f;

float CosDeg(float d) { return std::cos(d * kDegRad); }
float SinDeg(float d) { return std::sin(d * kDegRad); }

// The angle in (-180, 180].
float WrapAngle(float a) {
  // fmod keeps the sign and leaves less than one full turn, so a single correction either way is
  // enough: 270 becomes -90, and -180 becomes 180.
  a = std::fmod(a, 360.0f);
  if (a > 180) a -= 360;
  if (a <= -180) a += 360;
  return a;
}

float Lerp(float from, float to, float alpha) { return from + (to - from) * alpha; }

// The value of a timeline at `time`: its stride values written to out.
void Sample(const SkTimeline& t, float time, float* out) {
  // A negative key means the time is before the first key; the first key's values then hold, just
  // as the last key's hold after the end. The timeline must have at least one key, and out must
  // have room for stride floats.
  const int32_t key = t.KeyAt(time);
  const size_t stride = size_t(t.stride);
  if (key < 0) {
    for (size_t i = 0; i < stride; ++i) out[i] = t.values[i];
    return;
  }
  const size_t k = size_t(key);
  if (k + 1 >= t.times.size()) {
    for (size_t i = 0; i < stride; ++i) out[i] = t.values[k * stride + i];
    return;
  }
  // Two keys at the same time give a span of 0; the fraction is then 0 instead of a division by
  // zero. Curve k shapes the way from key k to the next one.
  const float span = t.times[k + 1] - t.times[k];
  const float p = t.curves[k].Apply(span > 0 ? (time - t.times[k]) / span : 0);
  for (size_t i = 0; i < stride; ++i) {
    const float a = t.values[k * stride + i], b = t.values[(k + 1) * stride + i];
    // Angles take the shorter way round: from 170 to -170 the difference of -340 wraps to 20, so
    // halfway is 180 and not 0.
    out[i] = t.type == SkTimelineType::Rotate ? a + WrapAngle(b - a) * p : a + (b - a) * p;
  }
}

// Each range leaves out its start and includes its end, so an event on the border of two steps
// fires once: with steps 0.4 to 0.5 and 0.5 to 0.6, one keyed at 0.5 belongs to the first.
void FireEvents(const SkTimeline& t, float lastTime, float time, float duration, bool loop,
                std::vector<SkFiredEvent>* out) {
  if (!out || t.events.empty()) return;
  const auto fireRange = [&](float from, float to) {
    for (const SkFiredEvent& e : t.events)
      if (e.time > from && e.time <= to) out->push_back(e);
  };
  if (loop && duration > 0 && lastTime > time) {
    // Wrapped past the end: the rest of the last loop, then the start.
    fireRange(lastTime, duration);
    // A start below zero lets an event keyed at 0 fire. With a duration of 1, a step from 0.9 to
    // 0.2 covers (0.9, 1] and then (-1, 0.2].
    fireRange(-1, time);
  } else {
    fireRange(lastTime, time);
  }
}

}  // namespace

// Measured in world space, where y is mirrored: a root bone turned by 90 under an unscaled
// skeleton has a = 0 and c = -1, which reads as -90.
float SkBone::WorldRotationX() const { return std::atan2(c, a) * kRadDeg; }
float SkBone::WorldRotationY() const { return std::atan2(d, b) * kRadDeg; }
// The length of the matrix column, so a mirrored axis still gives a positive scale.
float SkBone::WorldScaleX() const { return std::sqrt(a * a + c * c); }
float SkBone::WorldScaleY() const { return std::sqrt(b * b + d * d); }

// The bones, slots and constraints must be filled before the two setup calls, which walk them and
// read through their data pointers. No skin is set yet, so the first attachments come from the
// default skin.
SkSkeleton::SkSkeleton(const SkSkeletonData* d) : data(d) {
  bones.resize(d->bones.size());
  for (size_t i = 0; i < bones.size(); ++i) {
    bones[i].data = &d->bones[i];
    bones[i].parent = d->bones[i].parent;
  }
  slots.resize(d->slots.size());
  for (size_t i = 0; i < slots.size(); ++i) {
    slots[i].data = &d->slots[i];
    slots[i].bone = d->slots[i].bone;
  }
  // The loop variable is a reference, so the stored address is that of the element in the data and
  // not of a local copy.
  for (const SkIkConstraintData& c : d->ikConstraints) constraints.ik.push_back(SkIkConstraint{&c});
  for (const SkTransformConstraintData& c : d->transformConstraints)
    constraints.transform.push_back(SkTransformConstraint{&c});
  for (const SkPathConstraintData& c : d->pathConstraints) constraints.path.push_back(SkPathConstraint{&c});
  SetBonesToSetupPose();
  SetSlotsToSetupPose();
  SkConstraints_BuildUpdateCache(*this);
}

// Changes local and constraint values only; the world matrices keep the old pose until
// UpdateWorldTransform runs.
void SkSkeleton::SetBonesToSetupPose() {
  for (SkBone& b : bones) {
    const SkBoneData& s = *b.data;
    b.x = s.x, b.y = s.y, b.rotation = s.rotation, b.scaleX = s.scaleX, b.scaleY = s.scaleY;
    b.shearX = s.shearX, b.shearY = s.shearY;
  }
  for (SkIkConstraint& c : constraints.ik) {
    const SkIkConstraintData& s = *c.data;
    c.mix = s.mix, c.softness = s.softness, c.bendDirection = s.bendDirection;
    c.compress = s.compress, c.stretch = s.stretch;
  }
  for (SkTransformConstraint& c : constraints.transform) {
    const SkTransformConstraintData& s = *c.data;
    c.rotateMix = s.rotateMix, c.translateMix = s.translateMix, c.scaleMix = s.scaleMix, c.shearMix = s.shearMix;
  }
  for (SkPathConstraint& c : constraints.path) {
    const SkPathConstraintData& s = *c.data;
    c.position = s.position, c.spacing = s.spacing, c.rotateMix = s.rotateMix, c.translateMix = s.translateMix;
  }
}

void SkSkeleton::SetSlotsToSetupPose() {
  drawOrder.resize(slots.size());
  for (size_t i = 0; i < slots.size(); ++i) {
    SkSlot& s = slots[i];
    // Undoes what a draw order timeline has moved: slot i is back at place i.
    drawOrder[i] = int32_t(i);
    s.colour = s.data->colour;
    s.dark = s.data->dark;
    // An empty name means the slot shows nothing. Other names are looked up through the current
    // skin, so a skin set earlier decides what appears here.
    s.attachment = s.data->attachment.empty() ? nullptr : GetAttachment(int32_t(i), s.data->attachment);
    // Deformed vertices belong to the attachment shown before, so they must not carry over to the
    // setup one.
    s.deform.clear();
  }
}

void SkSkeleton::UpdateWorldTransform() {
  // This runs ahead of the steps, so that for the listed bones no step meets applied values left
  // by a constraint in the previous update.
  for (const int32_t i : updateCacheReset) {
    SkBone& b = bones[size_t(i)];
    b.ax = b.x, b.ay = b.y, b.arotation = b.rotation, b.ascaleX = b.scaleX, b.ascaleY = b.scaleY;
    b.ashearX = b.shearX, b.ashearY = b.shearY, b.appliedValid = true;
  }
  // The order of the cache matters: UpdateBoneWorld reads the parent's finished matrix, so a
  // parent's step has to come before its children's. A constraint likewise works on the bones as
  // the steps before it left them.
  for (const SkUpdate& u : updateCache) {
    switch (u.kind) {
      case SkUpdate::Bone: {
        SkBone& b = bones[size_t(u.index)];
        UpdateBoneWorld(b, b.x, b.y, b.rotation, b.scaleX, b.scaleY, b.shearX, b.shearY);
        break;
      }
      case SkUpdate::Ik: SkConstraints_ApplyIk(*this, constraints.ik[size_t(u.index)]); break;
      case SkUpdate::Transform: SkConstraints_ApplyTransform(*this, constraints.transform[size_t(u.index)]); break;
      case SkUpdate::Path: SkConstraints_ApplyPath(*this, constraints.path[size_t(u.index)]); break;
    }
  }
}

SkFrame SkSkeleton::ParentFrame(const SkBone& b) const {
  // The negative y scale here is what turns the whole rig over. With the skeleton at y 100 and
  // scale 1, a root bone at local y 10 lands at world y 90.
  if (b.parent < 0) return SkFrame{scaleX, 0, 0, -scaleY, x, y};  // y mirrored: world y grows downwards
  const SkBone& p = bones[size_t(b.parent)];
  return SkFrame{p.a, p.b, p.c, p.d, p.worldX, p.worldY};
}

// The bone's own x, y, rotation, scale and shear stay untouched, so values passed in by a
// constraint last only until the next update. The parent's matrix must be up to date.
void SkSkeleton::UpdateBoneWorld(SkBone& b, float lx, float ly, float rotation, float sx, float sy, float shearX,
                                 float shearY) {
  b.ax = lx, b.ay = ly, b.arotation = rotation, b.ascaleX = sx, b.ascaleY = sy, b.ashearX = shearX;
  b.ashearY = shearY, b.appliedValid = true;
  // The y axis stands 90 degrees from the x axis until shear tilts one of them. With no rotation
  // or shear, a scale of 2 by 3 gives the local matrix (2 0; 0 3).
  const float rx = rotation + shearX, ry = rotation + 90 + shearY;
  const float la = CosDeg(rx) * sx, lb = CosDeg(ry) * sy;
  const float lc = SinDeg(rx) * sx, ld = SinDeg(ry) * sy;
  const SkFrame f = ParentFrame(b);
  // The position goes through the full parent frame in every transform mode; the modes below
  // change only the matrix the bone's axes are multiplied by.
  b.worldX = f.a * lx + f.b * ly + f.x;
  b.worldY = f.c * lx + f.d * ly + f.y;
  float pa = f.a, pb = f.b, pc = f.c, pd = f.d;
  // A root bone skips the modes, since its frame is the skeleton's own and has no parent bone to
  // leave out.
  if (b.parent >= 0) {
    switch (b.data->mode) {
      case SkTransformMode::Normal: break;
      case SkTransformMode::OnlyTranslation:
        // Only the mirror and the skeleton's scale of the root reach it.
        pa = scaleX, pb = 0, pc = 0, pd = -scaleY;
        break;
      case SkTransformMode::NoRotationOrReflection: {
        // The parent's scale without its turn or mirror.
        pa = std::sqrt(f.a * f.a + f.c * f.c) * (scaleX < 0 ? -1.0f : 1.0f), pb = 0, pc = 0;
        pd = -std::sqrt(f.b * f.b + f.d * f.d) * (scaleY < 0 ? -1.0f : 1.0f);
        break;
      }
      case SkTransformMode::NoScale:
      case SkTransformMode::NoScaleOrReflection: {
        // The parent's turn (and, for NoScale, mirror) at unit scale.
        const float psx = std::sqrt(f.a * f.a + f.c * f.c), psy = std::sqrt(f.b * f.b + f.d * f.d);
        // A parent axis scaled to nothing has no direction, so it stays zero instead of being
        // divided by zero.
        if (psx > 0) pa /= psx, pc /= psx;
        if (psy > 0) pb /= psy, pd /= psy;
        // An unflipped world matrix has a negative determinant because y points down. A positive
        // one means a further mirror on the way: (1 0; 0 1) gives 1, and turning the y column over
        // makes it (1 0; 0 -1).
        if (b.data->mode == SkTransformMode::NoScaleOrReflection && pa * pd - pb * pc > 0) {
          // Keep the world's downward mirror only.
          pb = -pb, pd = -pd;
        }
        break;
      }
    }
  }
  // Parent matrix times local matrix. The position was already set from the unmodified frame.
  b.a = pa * la + pb * lc;
  b.b = pa * lb + pb * ld;
  b.c = pc * la + pd * lc;
  b.d = pc * lb + pd * ld;
}

void SkSkeleton::UpdateAppliedTransform(SkBone& b) const {
  // Set before the early return as well, so the values count as valid even when nothing could be
  // read back.
  b.appliedValid = true;
  const SkFrame f = ParentFrame(b);
  const float det = f.a * f.d - f.b * f.c;
  if (det == 0) return;  // a parent scaled to nothing: keep the last values
  // The local matrix is the parent's inverse times the world matrix; its
  // columns are the x axis (rotation, scale x) and the y axis (scale y,
  // turned by the shear).
  const float inv = 1 / det;
  const float dx = b.worldX - f.x, dy = b.worldY - f.y;
  b.ax = (f.d * dx - f.b * dy) * inv;
  b.ay = (f.a * dy - f.c * dx) * inv;
  const float ra = (f.d * b.a - f.b * b.c) * inv, rc = (f.a * b.c - f.c * b.a) * inv;
  const float rb = (f.d * b.b - f.b * b.d) * inv, rd = (f.a * b.d - f.c * b.b) * inv;
  // A matrix cannot tell a turn from a shear of the x axis, so the whole angle of that axis goes
  // into the rotation. The result gives the same world transform but need not match the keyed
  // values.
  b.ashearX = 0;
  b.ascaleX = std::sqrt(ra * ra + rc * rc);
  // Below this length the x axis is too short to divide by or to take an angle from.
  if (b.ascaleX > 0.0001f) {
    const float ldet = ra * rd - rb * rc;
    b.ascaleY = ldet / b.ascaleX;
    b.ashearY = std::atan2(ra * rb + rc * rd, ldet) * kRadDeg;
    b.arotation = std::atan2(rc, ra) * kRadDeg;
  } else {
    b.ascaleX = 0;
    b.ascaleY = std::sqrt(rb * rb + rd * rd);
    b.ashearY = 0;
    b.arotation = 90 - std::atan2(rd, rb) * kRadDeg;
  }
}

int32_t SkSkeleton::FindBone(const std::string& name) const { return data->FindBone(name); }
int32_t SkSkeleton::FindSlot(const std::string& name) const { return data->FindSlot(name); }

const SkAttachment* SkSkeleton::GetAttachment(int32_t slot, const std::string& name) const {
  // The fallback works name by name: a skin that replaces only some attachments still shows the
  // default skin's for the rest.
  if (skin)
    if (const SkAttachment* a = skin->Get(slot, name)) return a;
  return data->defaultSkin ? data->defaultSkin->Get(slot, name) : nullptr;
}

// The skin is not owned and must live as long as it is set. The new one shows once
// SetSlotsToSetupPose or an attachment key looks a name up again.
void SkSkeleton::SetSkin(const SkSkin* s) { skin = s; }

void SkRegion_ComputeWorldVertices(const SkAttachment* a, const SkBone& bone, float* out) {
  for (int i = 0; i < 4; ++i) {
    // The offsets are corner positions in the bone's space. For an unturned, unscaled root bone at
    // (100, 200), the offset (10, 5) becomes (110, 195).
    const float ox = a->offset[2 * i], oy = a->offset[2 * i + 1];
    out[2 * i] = ox * bone.a + oy * bone.b + bone.worldX;
    out[2 * i + 1] = ox * bone.c + oy * bone.d + bone.worldY;
  }
}

void SkVertices_ComputeWorldVertices(const SkAttachment* a, const SkSkeleton& skeleton, const SkSlot& slot,
                                     float* out) {
  // The slot's deform counts only while the slot shows this very attachment and the lengths agree;
  // otherwise the attachment's own vertices are used.
  const bool deformed = slot.attachment == a && slot.deform.size() == size_t(a->worldVerticesLength);
  if (a->bones.empty()) {
    const SkBone& bone = skeleton.bones[size_t(slot.bone)];
    // Here a deform holds whole positions that replace the vertices, whereas for a weighted mesh
    // it holds offsets added to them.
    const float* v = deformed ? slot.deform.data() : a->vertices.data();
    for (int32_t i = 0; i + 1 < a->worldVerticesLength; i += 2) {
      const float vx = v[i], vy = v[i + 1];
      out[i] = vx * bone.a + vy * bone.b + bone.worldX;
      out[i + 1] = vx * bone.c + vy * bone.d + bone.worldY;
    }
    return;
  }
  // Weighted: each vertex is the weighted sum of its place on each bone;
  // a deform offsets each bone's place.
  size_t b = 0, v = 0, f = 0;
  // The bones list holds, for each vertex, a count and then that many bone indices; the vertices
  // hold x, y and weight for each index. With bones 2, 0, 3, 1, 3 the first vertex hangs on bones
  // 0 and 3, the second on bone 3 alone, and three triples are read. Weights are used as they
  // stand, so they must add up to 1 or the point drifts towards the world's origin.
  for (int32_t i = 0; i + 1 < a->worldVerticesLength; i += 2) {
    float wx = 0, wy = 0;
    const int32_t n = a->bones[b++];
    for (int32_t k = 0; k < n; ++k, ++b, v += 3, f += 2) {
      const SkBone& bone = skeleton.bones[size_t(a->bones[b])];
      float vx = a->vertices[v], vy = a->vertices[v + 1];
      const float w = a->vertices[v + 2];
      if (deformed && f + 1 < slot.deform.size()) vx += slot.deform[f], vy += slot.deform[f + 1];
      wx += (vx * bone.a + vy * bone.b + bone.worldX) * w;
      wy += (vx * bone.c + vy * bone.d + bone.worldY) * w;
    }
    out[i] = wx, out[i + 1] = wy;
  }
}

void SkAnimation_Apply(const SkAnimation& anim, SkSkeleton& sk, float lastTime, float time, bool loop,
                       std::vector<SkFiredEvent>* events, float alpha) {
  // A time exactly at the end wraps to 0. A lastTime of zero or below is left alone, so a negative
  // start still takes in events keyed at 0.
  if (loop && anim.duration > 0) {
    time = std::fmod(time, anim.duration);
    if (lastTime > 0) lastTime = std::fmod(lastTime, anim.duration);
  } else if (time > anim.duration) {
    time = anim.duration;
  }
  // Room for the widest sampled timeline, the two-colour one: four values of colour and three of
  // dark.
  float v[7];
  for (const SkTimeline& t : anim.timelines) {
    // Sample reads key 0 even before the first key's time, so a timeline without keys has to be
    // skipped.
    if (t.times.empty()) continue;
    switch (t.type) {
      case SkTimelineType::Rotate: {
        SkBone& b = sk.bones[size_t(t.target)];
        Sample(t, time, v);
        // Keys are offsets from the setup rotation. The blend takes the shorter way, and at alpha
        // 1 it reaches the target up to whole turns.
        const float target = b.data->rotation + v[0];
        b.rotation += WrapAngle(target - b.rotation) * alpha;
        break;
      }
      case SkTimelineType::Translate: {
        SkBone& b = sk.bones[size_t(t.target)];
        Sample(t, time, v);
        b.x = Lerp(b.x, b.data->x + v[0], alpha);
        b.y = Lerp(b.y, b.data->y + v[1], alpha);
        break;
      }
      case SkTimelineType::Scale: {
        SkBone& b = sk.bones[size_t(t.target)];
        Sample(t, time, v);
        // Scale keys multiply the setup scale where the other bone keys add to it. With a setup of
        // 2, a key of 1.5 aims at 3, and half alpha from 2 gives 2.5.
        b.scaleX = Lerp(b.scaleX, b.data->scaleX * v[0], alpha);
        b.scaleY = Lerp(b.scaleY, b.data->scaleY * v[1], alpha);
        break;
      }
      case SkTimelineType::Shear: {
        SkBone& b = sk.bones[size_t(t.target)];
        Sample(t, time, v);
        b.shearX = Lerp(b.shearX, b.data->shearX + v[0], alpha);
        b.shearY = Lerp(b.shearY, b.data->shearY + v[1], alpha);
        break;
      }
      case SkTimelineType::Colour:
      case SkTimelineType::TwoColour: {
        SkSlot& s = sk.slots[size_t(t.target)];
        Sample(t, time, v);
        // Colour keys are absolute values, not relative to the slot's setup colour.
        s.colour = {Lerp(s.colour.r, v[0], alpha), Lerp(s.colour.g, v[1], alpha), Lerp(s.colour.b, v[2], alpha),
                    Lerp(s.colour.a, v[3], alpha)};
        if (t.type == SkTimelineType::TwoColour)
          s.dark = {Lerp(s.dark.r, v[4], alpha), Lerp(s.dark.g, v[5], alpha), Lerp(s.dark.b, v[6], alpha), 1};
        break;
      }
      case SkTimelineType::Attachment: {
        const int32_t key = t.KeyAt(time);
        // Before the first key the slot keeps what it shows, unlike sampled values, which take the
        // first key's.
        if (key < 0) break;
        SkSlot& s = sk.slots[size_t(t.target)];
        s.attachment = t.hasName[size_t(key)] ? sk.GetAttachment(t.target, t.names[size_t(key)]) : nullptr;
        break;
      }
      case SkTimelineType::Deform: {
        SkSlot& s = sk.slots[size_t(t.target)];
        // Timelines run in list order, so an attachment change made earlier in the list decides
        // whether this deform applies.
        if (s.attachment != t.attachment) break;
        const int32_t key = t.KeyAt(time);
        const size_t n = size_t(t.attachment->worldVerticesLength);
        // The setup form of a deform: plain vertices, or zero offsets of a
        // weighted mesh.
        if (s.deform.size() != n) {
          if (t.attachment->bones.empty()) s.deform = t.attachment->vertices;
          else s.deform.assign(n, 0.0f);
        }
        // Before the first key and from the last one on, both ends are the same key and p stays 0,
        // so that key's shape holds.
        const SkDeformKey& a = t.deforms[size_t(key < 0 ? 0 : key)];
        const SkDeformKey* b = &a;
        float p = 0;
        if (key >= 0 && size_t(key) + 1 < t.times.size()) {
          const float span = t.times[size_t(key) + 1] - t.times[size_t(key)];
          p = t.curves[size_t(key)].Apply(span > 0 ? (time - t.times[size_t(key)]) / span : 0);
          b = &t.deforms[size_t(key) + 1];
        }
        const SkAttachment& mesh = *t.attachment;
        // Two blends in one: the inner one goes between the two keys by p, the outer one from the
        // slot's present shape to that result by alpha.
        for (size_t i = 0; i < n; ++i)
          s.deform[i] = Lerp(s.deform[i], Lerp(a.At(mesh, i), b->At(mesh, i), p), alpha);
        break;
      }
      case SkTimelineType::DrawOrder: {
        const int32_t key = t.KeyAt(time);
        if (key < 0) break;
        // The moved slots take their places; the others fill the places
        // left in their own order, from the back (the reader checked that
        // the moves fit).
        const std::vector<SkDrawOrderMove>& moves = t.drawOrders[size_t(key)];
        std::vector<int32_t>& order = sk.drawOrder;
        if (moves.empty()) {
          for (size_t i = 0; i < order.size(); ++i) order[i] = int32_t(i);
          break;
        }
        // -1 marks a place still open; the loop from the back fills just those.
        std::fill(order.begin(), order.end(), -1);
        for (const SkDrawOrderMove& m : moves) order[size_t(m.to)] = m.slot;
        size_t move = moves.size();
        int32_t slot = int32_t(order.size());
        // The moves must be sorted by slot, as they are walked once from the highest down. With
        // four slots and slot 3 moved to place 0, the back place skips 3 and takes 2, then come 1
        // and 0, giving 3, 0, 1, 2.
        for (size_t i = order.size(); i-- > 0;) {
          if (order[i] != -1) continue;
          // The highest slot below the last one used that does not move.
          for (--slot; move > 0 && moves[move - 1].slot >= slot; --move)
            if (moves[move - 1].slot == slot) --slot;
          order[i] = slot;
        }
        break;
      }
      case SkTimelineType::Event: FireEvents(t, lastTime, time, anim.duration, loop, events); break;
      case SkTimelineType::IkConstraint: {
        SkIkConstraint& c = sk.constraints.ik[size_t(t.target)];
        Sample(t, time, v);
        c.mix = Lerp(c.mix, v[0], alpha);
        c.softness = Lerp(c.softness, v[1], alpha);
        // The bend and the switches hold from their key on.
        const float* key = &t.values[size_t(std::max(t.KeyAt(time), 0)) * 5];
        c.bendDirection = key[2] < 0 ? -1 : 1;
        c.compress = key[3] != 0, c.stretch = key[4] != 0;
        break;
      }
      case SkTimelineType::TransformConstraint: {
        SkTransformConstraint& c = sk.constraints.transform[size_t(t.target)];
        Sample(t, time, v);
        c.rotateMix = Lerp(c.rotateMix, v[0], alpha), c.translateMix = Lerp(c.translateMix, v[1], alpha);
        c.scaleMix = Lerp(c.scaleMix, v[2], alpha), c.shearMix = Lerp(c.shearMix, v[3], alpha);
        break;
      }
      case SkTimelineType::PathPosition:
      case SkTimelineType::PathSpacing: {
        SkPathConstraint& c = sk.constraints.path[size_t(t.target)];
        Sample(t, time, v);
        // Both types hold one value per key and differ only in the field they drive, so the
        // reference lets them share the blend.
        float& value = t.type == SkTimelineType::PathPosition ? c.position : c.spacing;
        value = Lerp(value, v[0], alpha);
        break;
      }
      case SkTimelineType::PathMix: {
        SkPathConstraint& c = sk.constraints.path[size_t(t.target)];
        Sample(t, time, v);
        c.rotateMix = Lerp(c.rotateMix, v[0], alpha), c.translateMix = Lerp(c.translateMix, v[1], alpha);
        break;
      }
    }
  }
}
