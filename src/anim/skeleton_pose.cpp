// World transforms, attachment geometry and timeline application of a
// posed skeleton. Bone values are in the file's y-up space; the root's
// world matrix mirrors y, so every world point grows downwards.
#include "anim/skeleton_pose.h"

#include <cmath>

namespace {

constexpr float kDegRad = 3.14159265358979f / 180.0f;
constexpr float kRadDeg = 180.0f / 3.14159265358979f;

float CosDeg(float d) { return std::cos(d * kDegRad); }
float SinDeg(float d) { return std::sin(d * kDegRad); }

// The angle in (-180, 180].
float WrapAngle(float a) {
  a = std::fmod(a, 360.0f);
  if (a > 180) a -= 360;
  if (a <= -180) a += 360;
  return a;
}

float Lerp(float from, float to, float alpha) { return from + (to - from) * alpha; }

// The value of a timeline at `time`: its stride values written to out.
void Sample(const SkTimeline& t, float time, float* out) {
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
  const float span = t.times[k + 1] - t.times[k];
  const float p = t.curves[k].Apply(span > 0 ? (time - t.times[k]) / span : 0);
  for (size_t i = 0; i < stride; ++i) {
    const float a = t.values[k * stride + i], b = t.values[(k + 1) * stride + i];
    out[i] = t.type == SkTimelineType::Rotate ? a + WrapAngle(b - a) * p : a + (b - a) * p;
  }
}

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
    fireRange(-1, time);
  } else {
    fireRange(lastTime, time);
  }
}

}  // namespace

float SkBone::WorldRotationX() const { return std::atan2(c, a) * kRadDeg; }
float SkBone::WorldRotationY() const { return std::atan2(d, b) * kRadDeg; }
float SkBone::WorldScaleX() const { return std::sqrt(a * a + c * c); }
float SkBone::WorldScaleY() const { return std::sqrt(b * b + d * d); }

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
  SetBonesToSetupPose();
  SetSlotsToSetupPose();
}

void SkSkeleton::SetBonesToSetupPose() {
  for (SkBone& b : bones) {
    const SkBoneData& s = *b.data;
    b.x = s.x, b.y = s.y, b.rotation = s.rotation, b.scaleX = s.scaleX, b.scaleY = s.scaleY;
    b.shearX = s.shearX, b.shearY = s.shearY;
  }
}

void SkSkeleton::SetSlotsToSetupPose() {
  drawOrder.resize(slots.size());
  for (size_t i = 0; i < slots.size(); ++i) {
    SkSlot& s = slots[i];
    drawOrder[i] = int32_t(i);
    s.colour = s.data->colour;
    s.dark = s.data->dark;
    s.attachment = s.data->attachment.empty() ? nullptr : GetAttachment(int32_t(i), s.data->attachment);
    s.deform.clear();
  }
}

void SkSkeleton::UpdateWorldTransform() {
  for (SkBone& b : bones) {
    const float rx = b.rotation + b.shearX, ry = b.rotation + 90 + b.shearY;
    const float la = CosDeg(rx) * b.scaleX, lb = CosDeg(ry) * b.scaleY;
    const float lc = SinDeg(rx) * b.scaleX, ld = SinDeg(ry) * b.scaleY;
    if (b.parent < 0) {
      // The skeleton's scale, then y mirrored: world y grows downwards.
      const float sx = scaleX, sy = -scaleY;
      b.a = la * sx, b.b = lb * sx, b.c = lc * sy, b.d = ld * sy;
      b.worldX = b.x * sx + x;
      b.worldY = b.y * sy + y;
      continue;
    }
    const SkBone& p = bones[size_t(b.parent)];
    b.worldX = p.a * b.x + p.b * b.y + p.worldX;
    b.worldY = p.c * b.x + p.d * b.y + p.worldY;
    float pa = p.a, pb = p.b, pc = p.c, pd = p.d;
    switch (b.data->mode) {
      case SkTransformMode::Normal: break;
      case SkTransformMode::OnlyTranslation:
        // Only the mirror and the skeleton's scale of the root reach it.
        pa = scaleX, pb = 0, pc = 0, pd = -scaleY;
        break;
      case SkTransformMode::NoRotationOrReflection: {
        // The parent's scale without its turn or mirror.
        pa = std::sqrt(p.a * p.a + p.c * p.c) * (scaleX < 0 ? -1.0f : 1.0f), pb = 0, pc = 0;
        pd = -std::sqrt(p.b * p.b + p.d * p.d) * (scaleY < 0 ? -1.0f : 1.0f);
        break;
      }
      case SkTransformMode::NoScale:
      case SkTransformMode::NoScaleOrReflection: {
        // The parent's turn (and, for NoScale, mirror) at unit scale.
        const float sx = std::sqrt(p.a * p.a + p.c * p.c), sy = std::sqrt(p.b * p.b + p.d * p.d);
        if (sx > 0) pa /= sx, pc /= sx;
        if (sy > 0) pb /= sy, pd /= sy;
        if (b.data->mode == SkTransformMode::NoScaleOrReflection && pa * pd - pb * pc > 0) {
          // Keep the world's downward mirror only.
          pb = -pb, pd = -pd;
        }
        break;
      }
    }
    b.a = pa * la + pb * lc;
    b.b = pa * lb + pb * ld;
    b.c = pc * la + pd * lc;
    b.d = pc * lb + pd * ld;
  }
}

int32_t SkSkeleton::FindBone(const std::string& name) const { return data->FindBone(name); }
int32_t SkSkeleton::FindSlot(const std::string& name) const { return data->FindSlot(name); }

const SkAttachment* SkSkeleton::GetAttachment(int32_t slot, const std::string& name) const {
  if (skin)
    if (const SkAttachment* a = skin->Get(slot, name)) return a;
  return data->defaultSkin ? data->defaultSkin->Get(slot, name) : nullptr;
}

void SkSkeleton::SetSkin(const SkSkin* s) { skin = s; }

void SkRegion_ComputeWorldVertices(const SkAttachment* a, const SkBone& bone, float* out) {
  for (int i = 0; i < 4; ++i) {
    const float ox = a->offset[2 * i], oy = a->offset[2 * i + 1];
    out[2 * i] = ox * bone.a + oy * bone.b + bone.worldX;
    out[2 * i + 1] = ox * bone.c + oy * bone.d + bone.worldY;
  }
}

void SkVertices_ComputeWorldVertices(const SkAttachment* a, const SkSkeleton& skeleton, const SkSlot& slot,
                                     float* out) {
  const bool deformed = slot.attachment == a && slot.deform.size() == size_t(a->worldVerticesLength);
  if (a->bones.empty()) {
    const SkBone& bone = skeleton.bones[size_t(slot.bone)];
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
  if (loop && anim.duration > 0) {
    time = std::fmod(time, anim.duration);
    if (lastTime > 0) lastTime = std::fmod(lastTime, anim.duration);
  } else if (time > anim.duration) {
    time = anim.duration;
  }
  float v[7];
  for (const SkTimeline& t : anim.timelines) {
    if (t.times.empty()) continue;
    switch (t.type) {
      case SkTimelineType::Rotate: {
        SkBone& b = sk.bones[size_t(t.target)];
        Sample(t, time, v);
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
        s.colour = {Lerp(s.colour.r, v[0], alpha), Lerp(s.colour.g, v[1], alpha), Lerp(s.colour.b, v[2], alpha),
                    Lerp(s.colour.a, v[3], alpha)};
        if (t.type == SkTimelineType::TwoColour)
          s.dark = {Lerp(s.dark.r, v[4], alpha), Lerp(s.dark.g, v[5], alpha), Lerp(s.dark.b, v[6], alpha), 1};
        break;
      }
      case SkTimelineType::Attachment: {
        const int32_t key = t.KeyAt(time);
        if (key < 0) break;
        SkSlot& s = sk.slots[size_t(t.target)];
        s.attachment = t.hasName[size_t(key)] ? sk.GetAttachment(t.target, t.names[size_t(key)]) : nullptr;
        break;
      }
      case SkTimelineType::Deform: {
        SkSlot& s = sk.slots[size_t(t.target)];
        if (s.attachment != t.attachment) break;
        const int32_t key = t.KeyAt(time);
        const size_t n = size_t(t.attachment->worldVerticesLength);
        // The setup form of a deform: plain vertices, or zero offsets of a
        // weighted mesh.
        if (s.deform.size() != n) {
          if (t.attachment->bones.empty()) s.deform = t.attachment->vertices;
          else s.deform.assign(n, 0.0f);
        }
        const std::vector<float>& a = t.deforms[size_t(key < 0 ? 0 : key)];
        const std::vector<float>* b = &a;
        float p = 0;
        if (key >= 0 && size_t(key) + 1 < t.times.size()) {
          const float span = t.times[size_t(key) + 1] - t.times[size_t(key)];
          p = t.curves[size_t(key)].Apply(span > 0 ? (time - t.times[size_t(key)]) / span : 0);
          b = &t.deforms[size_t(key) + 1];
        }
        for (size_t i = 0; i < n; ++i) s.deform[i] = Lerp(s.deform[i], Lerp(a[i], (*b)[i], p), alpha);
        break;
      }
      case SkTimelineType::DrawOrder: {
        const int32_t key = t.KeyAt(time);
        if (key < 0) break;
        const std::vector<int32_t>& order = t.drawOrders[size_t(key)];
        if (order.empty()) {
          for (size_t i = 0; i < sk.drawOrder.size(); ++i) sk.drawOrder[i] = int32_t(i);
        } else {
          sk.drawOrder = order;
        }
        break;
      }
      case SkTimelineType::Event: FireEvents(t, lastTime, time, anim.duration, loop, events); break;
    }
  }
}
