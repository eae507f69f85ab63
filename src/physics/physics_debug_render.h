// CPhysicsDebugRender: turns the kit's debug drawing of a world into the
// program's 2-D drawing in room pixels (kit coordinates x 1/scale), in the
// draw colour made from the kit's colour (each component x 256, the low
// byte kept) with the draw alpha kept. physics_world_draw_debug uses it;
// the particles are drawn with the shapes.
#pragma once
#include <box2d/box2d.h>

#include <cstdint>

class CPhysicsWorld;
struct PhysicsParticleColour;

class CPhysicsDebugRender final : public b2Draw {
 public:
  explicit CPhysicsDebugRender(CPhysicsWorld* world) : m_world(world) {}

  void DrawPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour) override;
  void DrawSolidPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour) override;
  void DrawCircle(const b2Vec2& centre, float radius, const b2Color& colour) override;
  void DrawSolidCircle(const b2Vec2& centre, float radius, const b2Vec2& axis, const b2Color& colour) override;
  // Outlines of the particles' radius about their centres, each in its own
  // colour.
  void DrawParticles(const b2Vec2* centres, float radius, const PhysicsParticleColour* colours, int32_t count);
  void DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& colour) override;
  void DrawTransform(const b2Transform& xf) override;
  void DrawPoint(const b2Vec2& p, float size, const b2Color& colour) override;

  // The draw colour of a kit colour.
  static uint32_t Colour(const b2Color& colour);

 private:
  float Factor() const;
  CPhysicsWorld* m_world;
};
