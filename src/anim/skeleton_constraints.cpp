// IK, transform and path constraints and the update order. Constraints
// work in world space (y down: the root's frame mirrors y) and hand their
// bones back either as new local values (IK, local transform constraints)
// or as a moved world transform whose applied values are then stale.
#include "anim/skeleton_constraints.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kDegRad = kPi / 180.0f;
constexpr float kRadDeg = 180.0f / kPi;

float WrapRadians(float r) {
  r = std::fmod(r, 2 * kPi);
  if (r > kPi) r -= 2 * kPi;
  else if (r <= -kPi) r += 2 * kPi;
  return r;
}

float WrapDegrees(float d) {
  d = std::fmod(d, 360.0f);
  if (d > 180) d -= 360;
  else if (d <= -180) d += 360;
  return d;
}

float Lerp(float from, float to, float alpha) { return from + (to - from) * alpha; }

// Turns the bone's world axes by r radians.
void TurnWorld(SkBone& b, float r) {
  const float cs = std::cos(r), sn = std::sin(r);
  const float a = b.a, bb = b.b, c = b.c, d = b.d;
  b.a = cs * a - sn * c, b.b = cs * bb - sn * d;
  b.c = sn * a + cs * c, b.d = sn * bb + cs * d;
}

void EnsureApplied(SkSkeleton& sk, SkBone& b) {
  if (!b.appliedValid) sk.UpdateAppliedTransform(b);
}

// A world point in a frame's local space; false when the frame is flat.
bool ToLocal(const SkFrame& f, float wx, float wy, float* lx, float* ly) {
  const float det = f.a * f.d - f.b * f.c;
  if (det == 0) return false;
  const float dx = wx - f.x, dy = wy - f.y;
  *lx = (f.d * dx - f.b * dy) / det;
  *ly = (f.a * dy - f.c * dx) / det;
  return true;
}

// ---- IK ----

// Turns one bone so that its x axis points at the target; compress and
// stretch scale it to the target's distance.
void IkOne(SkSkeleton& sk, SkBone& bone, float tx, float ty, bool compress, bool stretch, bool uniform, float alpha) {
  EnsureApplied(sk, bone);
  float lx, ly;
  if (!ToLocal(sk.ParentFrame(bone), tx, ty, &lx, &ly)) return;
  lx -= bone.ax, ly -= bone.ay;
  float turn = std::atan2(ly, lx) * kRadDeg - bone.ashearX - bone.arotation;
  if (bone.ascaleX < 0) turn += 180;
  turn = WrapDegrees(turn);
  float sx = bone.ascaleX, sy = bone.ascaleY;
  if (compress || stretch) {
    const float length = bone.data->length * sx, dist = std::sqrt(lx * lx + ly * ly);
    if (length > 0.0001f && ((compress && dist < length) || (stretch && dist > length))) {
      const float s = (dist / length - 1) * alpha + 1;
      sx *= s;
      if (uniform) sy *= s;
    }
  }
  sk.UpdateBoneWorld(bone, bone.ax, bone.ay, bone.arotation + turn * alpha, sx, sy, bone.ashearX, bone.ashearY);
}

// Bends a parent and its child so that the child's tip reaches the target
// (or comes as near as it can), bending to the side `bend` gives.
void IkTwo(SkSkeleton& sk, SkBone& parent, SkBone& child, float tx, float ty, int32_t bend, bool stretch,
           float softness, float alpha) {
  if (alpha == 0) {
    sk.UpdateBoneWorld(child, child.x, child.y, child.rotation, child.scaleX, child.scaleY, child.shearX, child.shearY);
    return;
  }
  EnsureApplied(sk, parent);
  EnsureApplied(sk, child);
  const float px = parent.ax, py = parent.ay;
  float psx = parent.ascaleX, psy = parent.ascaleY, csx = child.ascaleX;
  float sx = psx;  // the parent's x scale, stretched when the target is out of reach
  // Mirrored bones are solved at positive scale and turned back after.
  float parentTurn = 0, childTurn = 0, mirror = 1;
  if (psx < 0) psx = -psx, parentTurn = 180, mirror = -1;
  if (psy < 0) psy = -psy, mirror = -mirror;
  if (csx < 0) csx = -csx, childTurn = 180;
  // Under an uneven parent scale the child is taken to sit on the parent's
  // axis.
  const bool uniform = std::fabs(psx - psy) <= 0.0001f;
  const float cx = child.ax, cy = uniform ? child.ay : 0;
  // The child's origin and the target, seen from the parent's origin in the
  // parent's own frame.
  const float cwx = parent.a * cx + parent.b * cy + parent.worldX, cwy = parent.c * cx + parent.d * cy + parent.worldY;
  const SkFrame pp = sk.ParentFrame(parent);
  float dx, dy, ttx, tty;
  if (!ToLocal(pp, cwx, cwy, &dx, &dy) || !ToLocal(pp, tx, ty, &ttx, &tty)) {
    sk.UpdateBoneWorld(child, cx, cy, child.arotation, child.ascaleX, child.ascaleY, child.ashearX, child.ashearY);
    return;
  }
  dx -= px, dy -= py, ttx -= px, tty -= py;
  const float l1 = std::sqrt(dx * dx + dy * dy), l2 = child.data->length * csx;
  if (l1 < 0.0001f) {
    // The child sits on the parent's origin: only the parent can turn.
    IkOne(sk, parent, tx, ty, false, stretch, false, alpha);
    sk.UpdateBoneWorld(child, cx, cy, child.arotation, child.ascaleX, child.ascaleY, child.ashearX, child.ashearY);
    return;
  }
  float dd = ttx * ttx + tty * tty;
  if (softness > 0) {
    // Near full reach the target is drawn in along an easing, so the arm
    // straightens smoothly instead of snapping.
    const float soft = softness * psx * (csx + 1) / 2;
    const float td = std::sqrt(dd), excess = td - l1 - l2 * psx + soft;
    if (excess > 0 && td > 0) {
      float p = std::min(1.0f, soft > 0 ? excess / (soft * 2) : 1.0f) - 1;
      p = (excess - soft * (1 - p * p)) / td;
      ttx -= p * ttx, tty -= p * tty;
      dd = ttx * ttx + tty * tty;
    }
  }
  // The child's tip, with the parent's axis along x, lies at
  // (l1 + A cos t, B sin t) for the child's turn t: its squared distance
  // from the parent is a quadratic in u = cos t.
  const float A = psx * l2, B = psy * l2;
  const float k2 = A * A - B * B, k1 = 2 * l1 * A, k0 = l1 * l1 + B * B - dd;
  const auto reach = [&](float u) { return (k2 * u + k1) * u + l1 * l1 + B * B; };
  float u = 0;
  bool found = false;
  const auto take = [&](float r) {
    if (!(r >= -1 && r <= 1)) return;
    // Of two answers, the one whose tip lies nearer the parent's normal.
    if (!found || std::fabs(l1 + A * r) < std::fabs(l1 + A * u)) u = r;
    found = true;
  };
  if (std::fabs(k2) <= 1e-6f * (A * A + B * B)) {
    if (k1 != 0) take(-k0 / k1);
  } else {
    const float disc = k1 * k1 - 4 * k2 * k0;
    if (disc >= 0) {
      const float q = -(k1 + std::copysign(std::sqrt(disc), k1)) / 2;
      take(q / k2);
      if (q != 0) take(k0 / q);
    }
  }
  if (!found) {
    // Out of reach: the nearest or the farthest the tip comes, whichever
    // the target is closer to.
    float nearU = -1, farU = 1;
    if (reach(1) < reach(-1)) std::swap(nearU, farU);
    if (k2 != 0) {
      const float v = -k1 / (2 * k2);
      if (v > -1 && v < 1) {
        if (reach(v) < reach(nearU)) nearU = v;
        if (reach(v) > reach(farU)) farU = v;
      }
    }
    u = dd <= (reach(nearU) + reach(farU)) / 2 ? nearU : farU;
    if (stretch && uniform && u == 1 && dd > reach(1) && l1 + A > 0)
      sx *= (std::sqrt(dd) / (l1 + A) - 1) * alpha + 1;
  }
  const float t = std::acos(std::clamp(u, -1.0f, 1.0f)) * float(bend);
  const float a1 = std::atan2(tty, ttx) - std::atan2(B * std::sin(t), l1 + A * std::cos(t));
  const float os = std::atan2(cy, cx) * mirror;
  float rotation = parent.arotation;
  const float turn1 = WrapDegrees((a1 - os) * kRadDeg + parentTurn - rotation);
  sk.UpdateBoneWorld(parent, px, py, rotation + turn1 * alpha, sx, parent.ascaleY, 0, 0);
  rotation = child.arotation;
  const float turn2 = WrapDegrees(((t + os) * kRadDeg - child.ashearX) * mirror + childTurn - rotation);
  sk.UpdateBoneWorld(child, cx, cy, rotation + turn2 * alpha, child.ascaleX, child.ascaleY, child.ashearX,
                     child.ashearY);
}

// ---- path ----

float Hypot(float x, float y) { return std::sqrt(x * x + y * y); }

// The place on the straight line before a path's start or after its end.
void LineAt(float p, float x1, float y1, float x2, float y2, bool fromEnd, float* out) {
  const float r = std::atan2(y2 - y1, x2 - x1);
  const float x = fromEnd ? x2 : x1, y = fromEnd ? y2 : y1;
  out[0] = x + p * std::cos(r), out[1] = y + p * std::sin(r), out[2] = r;
}

// The point at t of the cubic w (x1 y1 cx1 cy1 cx2 cy2 x2 y2) and, when
// asked, the angle of its tangent there.
void CurveAt(float t, const float* w, bool tangent, float* out) {
  if (!(t >= 1e-5f)) {
    out[0] = w[0], out[1] = w[1], out[2] = std::atan2(w[3] - w[1], w[2] - w[0]);
    return;
  }
  const float u = 1 - t, uu = u * u, tt = t * t;
  out[0] = uu * u * w[0] + 3 * uu * t * w[2] + 3 * u * tt * w[4] + tt * t * w[6];
  out[1] = uu * u * w[1] + 3 * uu * t * w[3] + 3 * u * tt * w[5] + tt * t * w[7];
  if (!tangent) return;
  if (t < 0.001f) {
    out[2] = std::atan2(w[3] - w[1], w[2] - w[0]);
    return;
  }
  const float dx = uu * (w[2] - w[0]) + 2 * u * t * (w[4] - w[2]) + tt * (w[6] - w[4]);
  const float dy = uu * (w[3] - w[1]) + 2 * u * t * (w[5] - w[3]) + tt * (w[7] - w[5]);
  out[2] = std::atan2(dy, dx);
}

constexpr int kSegments = 10;

// Cumulative lengths of the ten chords of a cubic.
float Segments(const float* w, float* seg) {
  float length = 0, lx = w[0], ly = w[1], p[3];
  for (int i = 1; i <= kSegments; ++i) {
    CurveAt(float(i) / kSegments, w, false, p);
    length += Hypot(p[0] - lx, p[1] - ly);
    seg[i - 1] = length;
    lx = p[0], ly = p[1];
  }
  return length;
}

// Places `count` points along the path, spaces[i] beyond the one before
// (the first at the constraint's position): x, y and angle each into
// s.positions. False when the path has no length.
bool PathPositions(SkSkeleton& sk, const SkSlot& slot, const SkAttachment* path, const SkPathConstraint& c,
                   size_t count, bool tangents) {
  SkPathScratch& s = sk.pathScratch;
  const size_t n = size_t(path->worldVerticesLength), points = n / 6;
  if (n % 6 != 0 || points < (path->closed ? 1u : 2u)) return false;
  s.vertices.resize(n);
  SkVertices_ComputeWorldVertices(path, sk, slot, s.vertices.data());
  // The curves as one run: point, out-handle, in-handle, point, ... (a
  // closed path comes back round to its first point).
  const size_t curveCount = path->closed ? points : points - 1;
  if (path->closed) {
    s.world.assign(s.vertices.begin() + 2, s.vertices.end());
    s.world.insert(s.world.end(), {s.vertices[0], s.vertices[1], s.vertices[2], s.vertices[3]});
  } else {
    s.world.assign(s.vertices.begin() + 2, s.vertices.end() - 2);
  }
  s.curves.resize(curveCount);
  float seg[kSegments];
  for (size_t i = 0; i < curveCount; ++i) {
    if (path->constantSpeed) s.curves[i] = (i ? s.curves[i - 1] : 0) + Segments(&s.world[6 * i], seg);
    else s.curves[i] = path->lengths[i];
  }
  const float pathLength = s.curves.back();
  if (!(pathLength > 0) || !std::isfinite(pathLength)) return false;
  const SkPathConstraintData& d = *c.data;
  float position = c.position;
  if (d.positionMode == SkPositionMode::Percent) position *= pathLength;
  if (d.spacingMode == SkSpacingMode::Percent || d.spacingMode == SkSpacingMode::Proportional)
    for (size_t i = 1; i < count; ++i) s.spaces[i] *= pathLength;
  s.positions.assign(count * 3 + 3, 0.0f);
  const float* world = s.world.data();
  const size_t last = s.world.size() - 4;
  size_t segCurve = curveCount;  // the curve seg[] measures
  float segLength = 0;
  for (size_t i = 0; i < count; ++i) {
    float* out = &s.positions[3 * i];
    const float space = s.spaces[i];
    position += space;
    float p = position;
    if (path->closed) {
      p = std::fmod(p, pathLength);
      if (p < 0) p += pathLength;
    } else if (p < 0) {
      LineAt(p, world[0], world[1], world[2], world[3], false, out);
      continue;
    } else if (p > pathLength) {
      LineAt(p - pathLength, world[last], world[last + 1], world[last + 2], world[last + 3], true, out);
      continue;
    }
    const size_t curve = std::min(
        size_t(std::lower_bound(s.curves.begin(), s.curves.end(), p) - s.curves.begin()), curveCount - 1);
    const float before = curve ? s.curves[curve - 1] : 0, span = s.curves[curve] - before;
    float t = span > 0 ? (p - before) / span : 0;
    const float* w = world + 6 * curve;
    if (path->constantSpeed) {
      // Even speed along the curve: t by its chords' lengths.
      if (curve != segCurve) segCurve = curve, segLength = Segments(w, seg);
      const float at = t * segLength;
      int k = 0;
      while (k < kSegments - 1 && at > seg[k]) ++k;
      const float from = k ? seg[k - 1] : 0, chord = seg[k] - from;
      t = (float(k) + (chord > 0 ? (at - from) / chord : 0)) / kSegments;
    }
    CurveAt(t, w, tangents || (i > 0 && space == 0), out);
  }
  return true;
}

}  // namespace

void SkConstraints_ApplyIk(SkSkeleton& sk, const SkIkConstraint& c) {
  const SkIkConstraintData& d = *c.data;
  const SkBone& target = sk.bones[size_t(d.target)];
  if (d.bones.size() == 1)
    IkOne(sk, sk.bones[size_t(d.bones[0])], target.worldX, target.worldY, c.compress, c.stretch, d.uniform, c.mix);
  else
    IkTwo(sk, sk.bones[size_t(d.bones[0])], sk.bones[size_t(d.bones[1])], target.worldX, target.worldY,
          c.bendDirection, c.stretch, c.softness, c.mix);
}

void SkConstraints_ApplyTransform(SkSkeleton& sk, const SkTransformConstraint& c) {
  const SkTransformConstraintData& d = *c.data;
  SkBone& target = sk.bones[size_t(d.target)];
  if (d.local) {
    // Between local values: the bones are made again from mixed ones.
    EnsureApplied(sk, target);
    for (const int32_t index : d.bones) {
      SkBone& bone = sk.bones[size_t(index)];
      EnsureApplied(sk, bone);
      float rotation = bone.arotation, x = bone.ax, y = bone.ay;
      float sx = bone.ascaleX, sy = bone.ascaleY, shearY = bone.ashearY;
      if (d.relative) {
        rotation += (target.arotation + d.offsetRotation) * c.rotateMix;
        x += (target.ax + d.offsetX) * c.translateMix, y += (target.ay + d.offsetY) * c.translateMix;
        sx *= (target.ascaleX - 1 + d.offsetScaleX) * c.scaleMix + 1;
        sy *= (target.ascaleY - 1 + d.offsetScaleY) * c.scaleMix + 1;
        shearY += (target.ashearY + d.offsetShearY) * c.shearMix;
      } else {
        rotation += WrapDegrees(target.arotation - rotation + d.offsetRotation) * c.rotateMix;
        x += (target.ax - x + d.offsetX) * c.translateMix, y += (target.ay - y + d.offsetY) * c.translateMix;
        if (sx > 0.00001f) sx += (target.ascaleX - sx + d.offsetScaleX) * c.scaleMix;
        if (sy > 0.00001f) sy += (target.ascaleY - sy + d.offsetScaleY) * c.scaleMix;
        shearY += WrapDegrees(target.ashearY - shearY + d.offsetShearY) * c.shearMix;
      }
      sk.UpdateBoneWorld(bone, x, y, rotation, sx, sy, bone.ashearX, shearY);
    }
    return;
  }
  // Between world transforms. Offsets are turned the other way under a
  // mirrored target, as the world is.
  const float ta = target.a, tb = target.b, tc = target.c, td = target.d;
  const bool reflected = ta * td - tb * tc < 0;
  const float sign = reflected ? -1.0f : 1.0f;
  const float offsetRotation = d.offsetRotation * kDegRad * sign, offsetShearY = d.offsetShearY * kDegRad * sign;
  const float targetAngle = std::atan2(tc, ta);
  // The angle from the target's x axis to its y axis: a right angle
  // (turned the other way when mirrored) plus the target's shear.
  const float targetAxes = std::atan2(td, tb) - targetAngle;
  const float targetScaleX = Hypot(ta, tc), targetScaleY = Hypot(tb, td);
  // The offset placed on the target, measured from the skeleton's origin.
  const float ox = ta * d.offsetX + tb * d.offsetY + target.worldX, oy = tc * d.offsetX + td * d.offsetY + target.worldY;
  for (const int32_t index : d.bones) {
    SkBone& bone = sk.bones[size_t(index)];
    if (c.rotateMix != 0) {
      const float r = d.relative ? targetAngle + offsetRotation
                                 : targetAngle - std::atan2(bone.c, bone.a) + offsetRotation;
      TurnWorld(bone, WrapRadians(r) * c.rotateMix);
    }
    if (c.translateMix != 0) {
      if (d.relative) {
        bone.worldX += (ox - sk.x) * c.translateMix;
        bone.worldY += (oy - sk.y) * c.translateMix;
      } else {
        bone.worldX += (ox - bone.worldX) * c.translateMix;
        bone.worldY += (oy - bone.worldY) * c.translateMix;
      }
    }
    if (c.scaleMix != 0) {
      float fx, fy;
      if (d.relative) {
        fx = (targetScaleX - 1 + d.offsetScaleX) * c.scaleMix + 1;
        fy = (targetScaleY - 1 + d.offsetScaleY) * c.scaleMix + 1;
      } else {
        const float bx = Hypot(bone.a, bone.c), by = Hypot(bone.b, bone.d);
        fx = bx > 0.00001f ? (bx + (targetScaleX - bx + d.offsetScaleX) * c.scaleMix) / bx : 1;
        fy = by > 0.00001f ? (by + (targetScaleY - by + d.offsetScaleY) * c.scaleMix) / by : 1;
      }
      bone.a *= fx, bone.c *= fx, bone.b *= fy, bone.d *= fy;
    }
    if (c.shearMix != 0) {
      const float by = std::atan2(bone.d, bone.b), length = Hypot(bone.b, bone.d);
      float r;
      if (d.relative) {
        r = by + (WrapRadians(targetAxes - sign * kPi / 2) + offsetShearY) * c.shearMix;
      } else {
        r = by + (WrapRadians(targetAxes - (by - std::atan2(bone.c, bone.a))) + offsetShearY) * c.shearMix;
      }
      bone.b = std::cos(r) * length, bone.d = std::sin(r) * length;
    }
    bone.appliedValid = false;
  }
}

void SkConstraints_ApplyPath(SkSkeleton& sk, const SkPathConstraint& c) {
  const SkPathConstraintData& d = *c.data;
  const SkSlot& slot = sk.slots[size_t(d.target)];
  const SkAttachment* path = slot.attachment;
  if (!path || path->type != SkAttachmentType::Path) return;
  const bool translate = c.translateMix > 0, rotate = c.rotateMix > 0;
  if (!translate && !rotate) return;
  SkPathScratch& s = sk.pathScratch;
  const size_t boneCount = d.bones.size();
  const bool tangents = d.rotateMode == SkRotateMode::Tangent, scale = d.rotateMode == SkRotateMode::ChainScale;
  const size_t count = tangents ? boneCount : boneCount + 1;
  // Each bone's world length, and the space from one bone's place to the
  // next one's.
  s.spaces.assign(count, 0.0f);
  s.lengths.assign(boneCount, 0.0f);
  float sum = 0;
  for (size_t i = 0; i + 1 < count; ++i) {
    const SkBone& bone = sk.bones[size_t(d.bones[i])];
    const float setup = bone.data->length;
    const float length = setup < 0.00001f ? 0 : setup * Hypot(bone.a, bone.c);
    s.lengths[i] = length;
    switch (d.spacingMode) {
      case SkSpacingMode::Percent: s.spaces[i + 1] = c.spacing; break;
      case SkSpacingMode::Proportional: s.spaces[i + 1] = length, sum += length; break;
      case SkSpacingMode::Length:
      case SkSpacingMode::Fixed:
        if (length == 0) s.spaces[i + 1] = c.spacing;
        else s.spaces[i + 1] = (d.spacingMode == SkSpacingMode::Length ? setup + c.spacing : c.spacing) * length / setup;
        break;
    }
  }
  if (d.spacingMode == SkSpacingMode::Proportional && sum > 0)
    for (size_t i = 1; i < count; ++i) s.spaces[i] *= c.spacing / sum;
  if (!PathPositions(sk, slot, path, c, count, tangents)) return;
  const float* positions = s.positions.data();
  float boneX = positions[0], boneY = positions[1];
  float offsetRotation = d.offsetRotation;
  bool tip = false;
  if (offsetRotation == 0) {
    tip = d.rotateMode == SkRotateMode::Chain;
  } else {
    const SkBone& pb = sk.bones[size_t(slot.bone)];
    offsetRotation *= pb.a * pb.d - pb.b * pb.c > 0 ? kDegRad : -kDegRad;
  }
  for (size_t i = 0, p = 3; i < boneCount; ++i, p += 3) {
    SkBone& bone = sk.bones[size_t(d.bones[i])];
    bone.worldX += (boneX - bone.worldX) * c.translateMix;
    bone.worldY += (boneY - bone.worldY) * c.translateMix;
    const float x = positions[p], y = positions[p + 1], dx = x - boneX, dy = y - boneY;
    if (scale && s.lengths[i] != 0) {
      const float f = (Hypot(dx, dy) / s.lengths[i] - 1) * c.rotateMix + 1;
      bone.a *= f, bone.c *= f;
    }
    boneX = x, boneY = y;
    if (rotate) {
      const float a = bone.a, cc = bone.c;
      float r = tangents ? positions[p - 1] : s.spaces[i + 1] == 0 ? positions[p + 2] : std::atan2(dy, dx);
      r -= std::atan2(cc, a);
      if (tip) {
        // A chain keeps its links joined: the next bone starts at this
        // one's turned tip.
        const float cs = std::cos(r), sn = std::sin(r), length = bone.data->length;
        boneX += (length * (cs * a - sn * cc) - dx) * c.rotateMix;
        boneY += (length * (sn * a + cs * cc) - dy) * c.rotateMix;
      } else {
        r += offsetRotation;
      }
      TurnWorld(bone, WrapRadians(r) * c.rotateMix);
    }
    bone.appliedValid = false;
  }
}

void SkConstraints_Mix(SkConstraints& to, const SkConstraints& from, float alpha) {
  for (size_t i = 0; i < to.ik.size() && i < from.ik.size(); ++i) {
    to.ik[i].mix = Lerp(from.ik[i].mix, to.ik[i].mix, alpha);
    to.ik[i].softness = Lerp(from.ik[i].softness, to.ik[i].softness, alpha);
  }
  for (size_t i = 0; i < to.transform.size() && i < from.transform.size(); ++i) {
    SkTransformConstraint& t = to.transform[i];
    const SkTransformConstraint& f = from.transform[i];
    t.rotateMix = Lerp(f.rotateMix, t.rotateMix, alpha), t.translateMix = Lerp(f.translateMix, t.translateMix, alpha);
    t.scaleMix = Lerp(f.scaleMix, t.scaleMix, alpha), t.shearMix = Lerp(f.shearMix, t.shearMix, alpha);
  }
  for (size_t i = 0; i < to.path.size() && i < from.path.size(); ++i) {
    SkPathConstraint& t = to.path[i];
    const SkPathConstraint& f = from.path[i];
    t.position = Lerp(f.position, t.position, alpha), t.spacing = Lerp(f.spacing, t.spacing, alpha);
    t.rotateMix = Lerp(f.rotateMix, t.rotateMix, alpha), t.translateMix = Lerp(f.translateMix, t.translateMix, alpha);
  }
}

void SkConstraints_BuildUpdateCache(SkSkeleton& sk) {
  const SkSkeletonData& data = *sk.data;
  const size_t n = sk.bones.size();
  std::vector<std::vector<int32_t>> children(n);
  for (size_t i = 0; i < n; ++i)
    if (sk.bones[i].parent >= 0) children[size_t(sk.bones[i].parent)].push_back(int32_t(i));
  std::vector<uint8_t> sorted(n, 0), cached(n, 0);
  std::vector<int32_t> stack;
  sk.updateCache.clear();
  sk.updateCacheReset.clear();
  // A bone after its parents.
  const auto sortBone = [&](int32_t bone) {
    stack.clear();
    for (int32_t b = bone; b >= 0 && !sorted[size_t(b)]; b = sk.bones[size_t(b)].parent) stack.push_back(b);
    for (size_t i = stack.size(); i-- > 0;) {
      const int32_t b = stack[i];
      sorted[size_t(b)] = cached[size_t(b)] = 1;
      sk.updateCache.push_back(SkUpdate{SkUpdate::Bone, b});
    }
  };
  // The bones below a constrained one are placed again after it.
  const auto sortReset = [&](int32_t bone) {
    stack.assign(children[size_t(bone)].begin(), children[size_t(bone)].end());
    while (!stack.empty()) {
      const int32_t b = stack.back();
      stack.pop_back();
      if (sorted[size_t(b)]) stack.insert(stack.end(), children[size_t(b)].begin(), children[size_t(b)].end());
      sorted[size_t(b)] = 0;
    }
  };
  const auto resetUnlessCached = [&](int32_t bone) {
    if (!cached[size_t(bone)]) sk.updateCacheReset.push_back(bone);
  };
  // Every bone a path attachment of the slot's may be drawn on.
  const auto sortPathBones = [&](const SkAttachment* a, int32_t slotBone) {
    if (!a || a->type != SkAttachmentType::Path) return;
    if (a->bones.empty()) {
      sortBone(slotBone);
      return;
    }
    for (size_t i = 0; i < a->bones.size();) {
      const size_t count = size_t(a->bones[i++]);
      for (size_t k = 0; k < count && i < a->bones.size(); ++k) sortBone(a->bones[i++]);
    }
  };
  std::vector<std::tuple<int32_t, int, size_t>> order;
  for (size_t i = 0; i < data.ikConstraints.size(); ++i) order.emplace_back(data.ikConstraints[i].order, 0, i);
  for (size_t i = 0; i < data.transformConstraints.size(); ++i)
    order.emplace_back(data.transformConstraints[i].order, 1, i);
  for (size_t i = 0; i < data.pathConstraints.size(); ++i) order.emplace_back(data.pathConstraints[i].order, 2, i);
  std::stable_sort(order.begin(), order.end());
  for (const auto& entry : order) {
    const int kind = std::get<1>(entry);
    const size_t i = std::get<2>(entry);
    if (kind == 0) {
      const SkIkConstraintData& c = data.ikConstraints[i];
      sortBone(c.target);
      sortBone(c.bones.front());
      if (c.bones.size() > 1) resetUnlessCached(c.bones.back());
      sk.updateCache.push_back(SkUpdate{SkUpdate::Ik, int32_t(i)});
      sortReset(c.bones.front());
      sorted[size_t(c.bones.back())] = 1;
    } else {
      if (kind == 1) {
        const SkTransformConstraintData& c = data.transformConstraints[i];
        sortBone(c.target);
        for (const int32_t b : c.bones) {
          if (!c.local) {
            sortBone(b);
            continue;
          }
          if (sk.bones[size_t(b)].parent >= 0) sortBone(sk.bones[size_t(b)].parent);
          resetUnlessCached(b);
        }
        sk.updateCache.push_back(SkUpdate{SkUpdate::Transform, int32_t(i)});
      } else {
        const SkPathConstraintData& c = data.pathConstraints[i];
        const int32_t slotBone = data.slots[size_t(c.target)].bone;
        for (const auto& skin : data.skins)
          for (auto it = skin->entries.lower_bound({c.target, std::string()});
               it != skin->entries.end() && it->first.first == c.target; ++it)
            sortPathBones(it->second, slotBone);
        sortPathBones(sk.slots[size_t(c.target)].attachment, slotBone);
        for (const int32_t b : c.bones) sortBone(b);
        sk.updateCache.push_back(SkUpdate{SkUpdate::Path, int32_t(i)});
      }
      const std::vector<int32_t>& bones =
          kind == 1 ? data.transformConstraints[i].bones : data.pathConstraints[i].bones;
      for (const int32_t b : bones) sortReset(b);
      for (const int32_t b : bones) sorted[size_t(b)] = 1;
    }
  }
  for (size_t i = 0; i < n; ++i) sortBone(int32_t(i));
}
