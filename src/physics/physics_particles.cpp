// The world's particles as scripts see them: room pixels in and out, group
// slots, the group definition that begin, a shape call and end fill, the
// particle data written into buffers and the particles drawn with a sprite
// frame.
#include <algorithm>
#include <cmath>

#include "assets/sprite.h"
#include "base/memory_manager.h"
#include "base/saturate.h"
#include "data/buffer.h"
#include "gfx/texture_table.h"
#include "gfx/transform_stack.h"
#include "gfx/vertex_batcher.h"
#include "physics/physics_kit.h"
#include "physics/physics_particle_system.h"
#include "physics/physics_world.h"

namespace {

constexpr float kPi = 3.14159265358979f;

PhysicsParticleColour ColourOf(int32_t colour, float alpha) {
  PhysicsParticleColour c;
  c.r = uint8_t(colour & 0xFF);
  c.g = uint8_t((colour >> 8) & 0xFF);
  c.b = uint8_t((colour >> 16) & 0xFF);
  c.a = uint8_t(Saturate_ToInt32(double(alpha) * 255.0) & 0xFF);
  return c;
}

// Clamps before the callers shift the result into the top byte: alpha 2.0 comes to 510 and gives
// 255, and a negative alpha gives 0 instead of wrapping round.
uint32_t AlphaByte(float alpha) { return uint32_t(std::clamp(Saturate_ToInt32(double(alpha) * 255.0), 0, 255)); }

// A particle drawn: its flags are 0 or share a bit with the mask, and the
// category is 0 or its own.
bool Drawn(const CPhysicsParticleSystem& s, size_t i, uint32_t typeMask, int32_t category) {
  return (s.m_flags[i] == 0 || (s.m_flags[i] & typeMask) != 0) && (category == 0 || s.m_userData[i] == category);
}

// The quads of the matching particles with the sprite's frame, in batches
// of whole quads. With `fixedColour` every vertex takes it; otherwise each
// particle's own colour. The coloured form asks for its quads in batches
// too, not all in one request: one request may hold no more vertices than
// the batcher's limit.
void DrawQuads(const CPhysicsParticleSystem& s, float toPixels, uint32_t typeMask, int32_t category, int32_t sprite,
               int32_t frame, float xscale, float yscale, float angle, const uint32_t* fixedColour) {
  CSprite* spr = Sprite_Data(sprite);
  if (!spr || spr->m_numFrames <= 0) return;
  // The remainder keeps the sign of frame, so a negative one is moved up into range: with 4
  // frames, -1 gives -1 and then 3, and 9 gives 1.
  int32_t f = frame % spr->m_numFrames;
  if (f < 0) f += spr->m_numFrames;
  const TPageEntry* e = spr->GetPageEntry(f);
  if (!e || !GR_Texture_Exists(e->texture)) return;
  const TextureRecord* t = GR_Texture_Get(e->texture);
  const float tw = e->targetWidth ? float(e->targetWidth) : 1.0f, th = e->targetHeight ? float(e->targetHeight) : 1.0f;
  // Corners are measured from the sprite's origin, which lands on the particle, so scale and
  // rotation both work about that point: an origin of 16, a targetX of 0 and an xscale of 2 put
  // the left edge at -32.
  const float left = float(e->targetX - spr->m_xOrigin) * xscale, top = float(e->targetY - spr->m_yOrigin) * yscale;
  const float right = left + tw * xscale, bottom = top + th * yscale;
  const float uL = float(e->sourceX) * t->uScale, vT = float(e->sourceY) * t->vScale;
  const float uR = float(e->sourceX + e->sourceWidth) * t->uScale, vB = float(e->sourceY + e->sourceHeight) * t->vScale;
  struct Corner {
    float x, y, u, v;
  } corners[6] = {{left, top, uL, vT},     {right, top, uR, vT},     {right, bottom, uR, vB},
                  {right, bottom, uR, vB}, {left, bottom, uL, vB},   {left, top, uL, vT}};
  // The angle is in radians. A quarter turn takes (10, 0) to (0, -10), which is anticlockwise
  // where y grows downwards. x and y are copied first because k.x is overwritten before k.y is
  // worked out.
  if (std::fabs(angle) >= 0.001f) {
    const float c = std::cos(angle), sn = std::sin(angle);
    for (Corner& k : corners) {
      const float x = k.x, y = k.y;
      k.x = c * x + sn * y;
      k.y = -sn * x + c * y;
    }
  }
  const size_t count = s.m_positions.size();
  int64_t matching = 0;
  for (size_t i = 0; i < count; ++i) matching += Drawn(s, i, typeMask, category);
  if (matching == 0) return;
  const float z = GR_3D_GetDepth();
  // Rounded down to a multiple of 6 so that no quad is split between two requests: a limit of 1000
  // gives 996, and 400 matching particles then go out as 996, 996 and 408 vertices.
  const int64_t batch = Graphics_MaxBatchVerts() / 6 * 6;
  // Runs on from batch to batch. The inner search below has no bound of its own: it stops because
  // the counted matches are still ahead, so Drawn must give the same answers there as in the count
  // above.
  size_t next = 0;
  for (int64_t n = 6 * matching; n > 0;) {
    const int64_t m = std::min(n, batch);
    auto* v = static_cast<VertexPosColourTex*>(Graphics_AllocVerts(kPrimTriangleList, t->texture, kFormatPosColourTex,
                                                                   int(m)));
    for (int64_t q = 0; q < m / 6; ++q, ++next) {
      while (!Drawn(s, next, typeMask, category)) ++next;
      const PhysicsParticleColour& pc = s.m_colours[next];
      // Vertex colours hold alpha, blue, green and red from the top byte down, so an opaque red
      // particle is 0xFF0000FF.
      const uint32_t colour = fixedColour ? *fixedColour
                                          : AlphaByte(float(pc.a) / 255.0f) << 24 | uint32_t(pc.b) << 16 |
                                                uint32_t(pc.g) << 8 | uint32_t(pc.r);
      const float px = s.m_positions[next].x * toPixels, py = s.m_positions[next].y * toPixels;
      for (const Corner& k : corners) *v++ = VertexPosColourTex{k.u, k.v, colour, px + k.x, py + k.y, z};
    }
    n -= m;
  }
}

}  // namespace

// ---- single particles -------------------------------------------------------------

int32_t CPhysicsWorld::CreateParticle(uint32_t flags, float x, float y, float vx, float vy, int32_t colour,
                                      float alpha, int32_t category) {
  // Position and velocity both come in pixels and are turned into the metres of the simulation
  // here: with a scale of 0.1, x = 50 becomes 5.
  return m_particles->CreateParticle(flags, b2Vec2(x * m_scale, y * m_scale), b2Vec2(vx * m_scale, vy * m_scale),
                                     ColourOf(colour, alpha), category);
}

void CPhysicsWorld::DeleteParticle(int32_t index) { m_particles->DestroyParticle(index); }

// The circle is built about its own origin and the transform carries it to x, y. A negative radius
// counts by its size, and a position or radius the kit does not accept deletes nothing.
void CPhysicsWorld::DeleteParticlesInCircle(float x, float y, float radius) {
  b2CircleShape circle;
  if (!PhysicsKit_IsSane(x, y) || !PhysicsKit_SetCircle(&circle, std::fabs(radius * m_scale))) return;
  m_particles->DestroyParticlesInShape(circle, b2Transform(b2Vec2(x * m_scale, y * m_scale), b2Rot(0.0f)));
}

void CPhysicsWorld::DeleteParticlesInBox(float x, float y, float halfWidth, float halfHeight) {
  b2PolygonShape box;
  if (!PhysicsKit_IsSane(x, y) ||
      !PhysicsKit_SetBox(&box, std::fabs(halfWidth * m_scale), std::fabs(halfHeight * m_scale)))
    return;
  m_particles->DestroyParticlesInShape(box, b2Transform(b2Vec2(x * m_scale, y * m_scale), b2Rot(0.0f)));
}

// points holds x, y pairs and count is the number of pairs; those past b2_maxPolygonVertices are
// dropped, which keeps v within its bounds. The points are room positions already, so the
// transform moves nothing.
void CPhysicsWorld::DeleteParticlesInPolygon(const float* points, int32_t count) {
  b2Vec2 v[b2_maxPolygonVertices];
  const int32_t n = std::min(count, int32_t(b2_maxPolygonVertices));
  for (int32_t i = 0; i < n; ++i) v[i].Set(points[2 * i] * m_scale, points[2 * i + 1] * m_scale);
  b2PolygonShape polygon;
  if (!PhysicsKit_SetPolygon(&polygon, v, n)) return;
  m_particles->DestroyParticlesInShape(polygon, b2Transform(b2Vec2(0.0f, 0.0f), b2Rot(0.0f)));
}

void CPhysicsWorld::SetParticleFlags(int32_t index, uint32_t flags) {
  if (index >= 0 && index < m_particles->Count()) m_particles->m_flags[size_t(index)] = flags;
}

void CPhysicsWorld::SetCategoryFlags(int32_t category, uint32_t flags) {
  for (size_t i = 0; i < m_particles->m_flags.size(); ++i)
    if (category == 0 || m_particles->m_userData[i] == category) m_particles->m_flags[i] = flags;
}

// ---- groups ------------------------------------------------------------------------

void CPhysicsWorld::BeginParticleGroup(uint32_t flags, uint32_t groupFlags, float x, float y, float angle, float vx,
                                       float vy, float angularVelocity, int32_t colour, float alpha, float strength,
                                       int32_t category) {
  // The calls up to EndParticleGroup work on this one draft, so a single group can be under
  // definition at a time. The shape is not set here: a shape call chooses it, and the end call
  // hands both to the particle system.
  PhysicsParticleGroupDef& d = m_particles->m_draft.def;
  d.flags = flags;
  d.groupFlags = groupFlags;
  d.position.Set(x * m_scale, y * m_scale);
  // The sign is turned and degrees become radians, so an angle of 90 is stored as about -1.571.
  d.angle = angle * -kPi / 180.0f;
  d.linearVelocity.Set(vx * m_scale, vy * m_scale);
  d.angularVelocity = angularVelocity * kPi / 180.0f;
  d.colour = ColourOf(colour, alpha);
  d.strength = strength;
  d.destroyAutomatically = true;
  d.userData = category;
}

void CPhysicsWorld::SetGroupCircle(float radius) {
  PhysicsParticleGroupDraft& g = m_particles->m_draft;
  g.shape = PhysicsKit_SetCircle(&g.circle, std::fabs(radius * m_scale)) ? PhysicsParticleGroupDraft::kCircle
                                                                          : PhysicsParticleGroupDraft::kNone;
}

void CPhysicsWorld::SetGroupBox(float halfWidth, float halfHeight) {
  PhysicsParticleGroupDraft& g = m_particles->m_draft;
  // A half size of 0 is taken as 1 pixel, which keeps the box from being flat; with a scale of 0.1
  // that is 0.1 m.
  const float w = halfWidth == 0.0f ? 1.0f : std::fabs(halfWidth), h = halfHeight == 0.0f ? 1.0f : std::fabs(halfHeight);
  g.shape = PhysicsKit_SetBox(&g.polygon, m_scale * w, m_scale * h) ? PhysicsParticleGroupDraft::kBox
                                                                    : PhysicsParticleGroupDraft::kNone;
}

void CPhysicsWorld::SetGroupPolygon() {
  PhysicsParticleGroupDraft& g = m_particles->m_draft;
  g.shape = PhysicsParticleGroupDraft::kPolygon;
  g.pointCount = 0;
}

// Points are ignored unless SetGroupPolygon came last among the shape calls, and those past
// b2_maxPolygonVertices are dropped.
void CPhysicsWorld::AddGroupPoint(float x, float y) {
  PhysicsParticleGroupDraft& g = m_particles->m_draft;
  if (g.shape == PhysicsParticleGroupDraft::kPolygon && g.pointCount < b2_maxPolygonVertices)
    g.points[g.pointCount++].Set(x * m_scale, y * m_scale);
}

int32_t CPhysicsWorld::EndParticleGroup() {
  PhysicsParticleGroupDraft& g = m_particles->m_draft;
  // Fewer than 3 points, or points that wrap no polygon, make the kit's
  // stand-in: a box of half size 1 m.
  if (g.shape == PhysicsParticleGroupDraft::kPolygon && !(g.pointCount >= 3 && PhysicsKit_SetPolygon(&g.polygon, g.points, g.pointCount)))
    g.polygon.SetAsBox(1.0f, 1.0f);
  // The definition borrows a pointer to a shape inside the draft, so it is set just before the
  // call and cleared right after it. Box and polygon share g.polygon.
  switch (g.shape) {
    case PhysicsParticleGroupDraft::kCircle: g.def.shape = &g.circle; break;
    case PhysicsParticleGroupDraft::kBox:
    case PhysicsParticleGroupDraft::kPolygon: g.def.shape = &g.polygon; break;
    default: g.def.shape = nullptr; break;
  }
  const int32_t id = m_particles->CreateGroup(g.def);
  g.def.shape = nullptr;
  if (id < 0) return -1;
  const int32_t slot = AllocGroupSlot();
  m_groupSlots[slot] = id;
  return slot;
}

// Looks the group up by id on each call, so a slot can outlast its group: a null result covers a
// bad index, an empty slot and an id the system no longer finds.
PhysicsParticleGroup* CPhysicsWorld::SlotGroup(int32_t slot) const {
  if (slot < 0 || slot >= m_groupSlotCount || m_groupSlots[slot] < 0) return nullptr;
  return m_particles->FindGroup(m_groupSlots[slot]);
}

// Takes the first slot with no living group, which includes slots whose group ended without
// DeleteParticleGroup, and grows the array only when none is left.
int32_t CPhysicsWorld::AllocGroupSlot() {
  for (int32_t i = 0; i < m_groupSlotCount; ++i) {
    if (SlotGroup(i)) continue;
    m_groupSlots[i] = -1;
    return i;
  }
  // Grows by about half and by at least one, so first is a valid index afterwards: the lengths run
  // 0, 1, 3, 6, 10.
  const int32_t first = m_groupSlotCount, length = (m_groupSlotCount * 3 + 3) / 2;
  m_groupSlots = static_cast<int32_t*>(KX_REALLOC(m_groupSlots, sizeof(int32_t) * size_t(length)));
  std::fill(m_groupSlots + first, m_groupSlots + length, -1);
  m_groupSlotCount = length;
  return first;
}

void CPhysicsWorld::DeleteParticleGroup(int32_t slot) {
  if (const PhysicsParticleGroup* g = SlotGroup(slot)) m_particles->DestroyGroupParticles(g->id);
  if (slot >= 0 && slot < m_groupSlotCount) m_groupSlots[slot] = -1;
}

// Slot a keeps its id and slot b is emptied. Two slots that lead to the same group are refused, as
// a group cannot be joined to itself.
void CPhysicsWorld::JoinParticleGroups(int32_t a, int32_t b) {
  const PhysicsParticleGroup* ga = SlotGroup(a);
  const PhysicsParticleGroup* gb = SlotGroup(b);
  if (!ga || !gb || ga == gb) return;
  m_particles->JoinGroups(ga->id, gb->id);
  m_groupSlots[b] = -1;
}

double CPhysicsWorld::GroupValue(int32_t slot, GroupRead which) const {
  const PhysicsParticleGroup* g = SlotGroup(slot);
  if (!g) return 0.0;
  const CPhysicsParticleSystem& s = *m_particles;
  const double toPixels = 1.0 / double(m_scale), degrees = 180.0 / double(kPi);
  switch (which) {
    case kGroupCount: return g->last - g->first;
    case kGroupFlags: return g->flags;
    case kGroupMass: return s.GroupMass(*g);
    case kGroupInertia: return s.GroupInertia(*g);
    case kGroupCentreX: return s.GroupCentre(*g).x * toPixels;
    case kGroupCentreY: return s.GroupCentre(*g).y * toPixels;
    case kGroupVelocityX: return s.GroupLinearVelocity(*g).x * toPixels;
    case kGroupVelocityY: return s.GroupLinearVelocity(*g).y * toPixels;
    case kGroupAngularVelocity: return s.GroupAngularVelocity(*g) * degrees;
    case kGroupX: return g->position.x * toPixels;
    case kGroupY: return g->position.y * toPixels;
    case kGroupAngle: return g->angle * degrees;
  }
  return 0.0;
}

void CPhysicsWorld::SetGroupFlags(int32_t slot, uint32_t flags) {
  if (PhysicsParticleGroup* g = SlotGroup(slot)) g->flags = flags;
}

// ---- data and drawing -----------------------------------------------------------------

Status CPhysicsWorld::WriteParticleData(IBuffer* buffer, uint32_t fields, int32_t first, int32_t end) const {
  const CPhysicsParticleSystem& s = *m_particles;
  // The range runs from first up to but not including end. An end equal to first passes and writes
  // nothing, but first has to name an existing particle, so an empty system returns false.
  if (!buffer || first < 0 || first >= s.Count() || end < first || end > s.Count()) return false;
  const int32_t start = buffer->m_Position;
  const double toPixels = 1.0 / double(m_scale);
  bool whole = true;
  // The write stands left of && so that it still happens after an earlier one has failed; whole
  // only remembers the failure for the result.
  auto put = [buffer, &whole](int32_t type, double value) {
    RValue v = RValue_Real(value);
    whole = bool(buffer->Write(type, &v)) && whole;
  };
  // The order within a particle is fixed whichever bits are set: flags, position, velocity,
  // colour, category. With fields = 31 that is seven 4-byte values, with fields = 3 it is three.
  for (size_t i = size_t(first); i < size_t(end); ++i) {
    if (fields & 1) put(eBuffer_U32, s.m_flags[i]);
    if (fields & 2) {
      put(eBuffer_F32, s.m_positions[i].x * toPixels);
      put(eBuffer_F32, s.m_positions[i].y * toPixels);
    }
    if (fields & 4) {
      put(eBuffer_F32, s.m_velocities[i].x * toPixels);
      put(eBuffer_F32, s.m_velocities[i].y * toPixels);
    }
    if (fields & 8) {
      const PhysicsParticleColour& c = s.m_colours[i];
      // Red and blue lie the other way round than in the vertices of DrawQuads: opaque red is
      // written as 0xFFFF0000.
      put(eBuffer_U32, double(uint32_t(c.a) << 24 | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b)));
    }
    if (fields & 16) put(eBuffer_S32, s.m_userData[i]);
  }
  buffer->Seek(0, start);
  return whole;
}

Status CPhysicsWorld::WriteGroupData(IBuffer* buffer, uint32_t fields, int32_t slot) const {
  const PhysicsParticleGroup* g = SlotGroup(slot);
  return g && WriteParticleData(buffer, fields, g->first, g->last);
}

void CPhysicsWorld::DrawParticles(uint32_t typeMask, int32_t category, int32_t sprite, int32_t frame) const {
  DrawQuads(*m_particles, 1.0f / m_scale, typeMask, category, sprite, frame, 1.0f, 1.0f, 0.0f, nullptr);
}

void CPhysicsWorld::DrawParticlesExt(uint32_t typeMask, int32_t category, int32_t sprite, int32_t frame, float xscale,
                                     float yscale, float angle, int32_t colour, float alpha) const {
  // The mask drops bits above the three colour bytes, which would otherwise mix with the alpha.
  const uint32_t c = (uint32_t(colour) & 0xFFFFFF) | AlphaByte(alpha) << 24;
  DrawQuads(*m_particles, 1.0f / m_scale, typeMask, category, sprite, frame, xscale, yscale, angle, &c);
}
