/*
 * Draws a physics world's debug picture. DrawDebug translates the script's flags into the kit's,
 * sets them on the renderer and lets the world's DebugDraw call back into the primitive methods,
 * which turn kit coordinates into pixels with Factor and set the draw colour before drawing. The
 * particles follow in a separate pass, since they come from the world's particle system. The flags
 * are cleared at the end, so the renderer holds none of them between calls.
 */
#include "physics/physics_debug_render.h"

#include "base/saturate.h"
#include "gfx/primitives.h"
#include "physics/physics_particle_system.h"
#include "physics/physics_world.h"

namespace {

// The script's phy_debug_render flags and the kit's draw flags.
struct FlagPair {
  uint32_t script, kit;
};
// Matching goes by mask, not by position, so the rows may stand in any order: flags 5 selects
// shapes and centres of mass. A bit with no row, such as 16, is ignored.
constexpr FlagPair kFlags[] = {{1, b2Draw::e_shapeBit},
                               {2, b2Draw::e_jointBit},
                               {8, b2Draw::e_aabbBit},
                               {64, b2Draw::e_pairBit},
                               {4, b2Draw::e_centerOfMassBit}};

uint32_t Byte(float component) { return uint32_t(Saturate_ToInt32(double(component) * 256.0)); }

}  // namespace

uint32_t CPhysicsDebugRender::Colour(const b2Color& c) { return GR_MakeColour(Byte(c.r), Byte(c.g), Byte(c.b)); }

float CPhysicsDebugRender::Factor() const { return 1.0f / m_world->GetScale(); }

void CPhysicsDebugRender::DrawPolygon(const b2Vec2* v, int32 count, const b2Color& colour) {
  const float f = Factor();
  GR_Draw_SetColour(Colour(colour));
  for (int32 i = 0; i < count; ++i) {
    // The index wraps so that the last vertex joins the first: with 4 vertices, i = 3 pairs v[3]
    // with v[0].
    const b2Vec2 a = v[i], b = v[(i + 1) % count];
    GR_Draw_Line(a.x * f, a.y * f, b.x * f, b.y * f);
  }
}

void CPhysicsDebugRender::DrawSolidPolygon(const b2Vec2* v, int32 count, const b2Color& colour) {
  const float f = Factor();
  GR_Draw_SetColour(Colour(colour));
  // A triangle fan from v[0], which fills the outline correctly because the kit's polygons are
  // convex; 5 vertices give 3 triangles, fewer than 3 give none.
  for (int32 i = 1; i + 1 < count; ++i)
    GR_Draw_Triangle(v[0].x * f, v[0].y * f, v[i].x * f, v[i].y * f, v[i + 1].x * f, v[i + 1].y * f, false);
}

void CPhysicsDebugRender::DrawCircle(const b2Vec2& c, float radius, const b2Color& colour) {
  const float f = Factor();
  GR_Draw_SetColour(Colour(colour));
  GR_Draw_Ellipse((c.x - radius) * f, (c.y - radius) * f, (c.x + radius) * f, (c.y + radius) * f, true);
}

void CPhysicsDebugRender::DrawSolidCircle(const b2Vec2& c, float radius, const b2Vec2&, const b2Color& colour) {
  const float f = Factor();
  GR_Draw_SetColour(Colour(colour));
  GR_Draw_Ellipse((c.x - radius) * f, (c.y - radius) * f, (c.x + radius) * f, (c.y + radius) * f, false);
}

void CPhysicsDebugRender::DrawParticles(const b2Vec2* centres, float radius, const PhysicsParticleColour* colours,
                                        int32_t count) {
  const float f = Factor();
  for (int32_t i = 0; i < count; ++i) {
    if (colours) GR_Draw_SetColour(GR_MakeColour(colours[i].r, colours[i].g, colours[i].b));
    const b2Vec2 c = centres[i];
    GR_Draw_Ellipse((c.x - radius) * f, (c.y - radius) * f, (c.x + radius) * f, (c.y + radius) * f, true);
  }
}

void CPhysicsDebugRender::DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& colour) {
  const float f = Factor();
  GR_Draw_SetColour(Colour(colour));
  GR_Draw_Line(p1.x * f, p1.y * f, p2.x * f, p2.y * f);
}

void CPhysicsDebugRender::DrawTransform(const b2Transform& xf) {
  const float f = Factor();
  const b2Vec2 p = xf.p;
  const float c = xf.q.c, s = xf.q.s;
  GR_Draw_SetColour(GR_MakeColour(255, 0, 0));
  GR_Draw_Line(p.x * f, p.y * f, (p.x + 0.4f * c) * f, (p.y + 0.4f * s) * f);
  GR_Draw_SetColour(GR_MakeColour(0, 0, 255));
  GR_Draw_Line(p.x * f, p.y * f, (p.x - 0.4f * s) * f, (p.y + 0.4f * c) * f);
}

void CPhysicsDebugRender::DrawPoint(const b2Vec2& p, float size, const b2Color& colour) {
  // The size is taken as pixels already, so only the centre is multiplied by the factor.
  const float f = Factor(), half = 0.5f * size;
  GR_Draw_SetColour(Colour(colour));
  GR_Draw_Rectangle(p.x * f - half, p.y * f - half, p.x * f + half, p.y * f + half, false);
}

void CPhysicsWorld::DrawDebug(uint32_t flags) {
  uint32_t kit = 0;
  for (const FlagPair& pair : kFlags)
    if (flags & pair.script) kit |= pair.kit;
  if (!kit) return;
  m_debugRender->SetFlags(kit);
  m_world->DebugDraw();
  if ((kit & b2Draw::e_shapeBit) && m_particles->Count() > 0)
    m_debugRender->DrawParticles(m_particles->m_positions.data(), m_particles->Radius(), m_particles->m_colours.data(),
                                 m_particles->Count());
  m_debugRender->ClearFlags(kit);
}
