// The thin layer over the rigid-body kit (Box2D 2.4) that the physics world
// stands on. The kit's own assertions end the process, so every shape, body
// setting and joint value is checked here before the kit sees it; a failed
// check is reported through the kit assertion hook (the physics error
// handler when debugging is on, nothing otherwise) and the caller refuses
// the operation.
//
// Collision filters are 32 bits wide: a fixture's category and collide
// masks live in its user data (category in the low word, mask in the high
// word), its group in the kit's filter, and the world's contact filter
// decides with them. Two fixtures that share a non-zero group collide when
// it is positive and never when it is negative; otherwise each one's mask
// must share a bit with the other's category.
#pragma once
#include <box2d/box2d.h>

#include <cstdint>

// The kit assertion hook: (the condition held, the condition's text).
using PhysicsAssertHook = void (*)(bool held, const wchar_t* text);
void PhysicsKit_SetAssertHook(PhysicsAssertHook hook);
// Reports the check to the hook; gives the condition.
bool PhysicsKit_Check(bool condition, const wchar_t* text);

// A value the kit can take as a coordinate, length or rate: finite and
// within +-1e18, so that sums and squares stay finite.
bool PhysicsKit_IsSane(float v);
inline bool PhysicsKit_IsSane(float a, float b) { return PhysicsKit_IsSane(a) && PhysicsKit_IsSane(b); }

// ---- filters -----------------------------------------------------------------

void PhysicsKit_SetFilter(b2Fixture* fixture, uint32_t category, uint32_t mask, int16_t group);
// The same filter in a definition, for the fixtures made from it.
void PhysicsKit_SetDefinitionFilter(b2FixtureDef* definition, uint32_t category, uint32_t mask, int16_t group);
// A chain is made as two of the kit's chains, the second wound the other
// way, since the kit's chains stop bodies from one side only. The second is
// marked in the kit's own 16-bit category (which the contact filter below
// stands in for, and which the filter setter keeps): a sensor meets only the
// first, so that its overlap with a chain is one contact, not two.
void PhysicsKit_MarkReversedChain(b2FixtureDef* definition);
bool PhysicsKit_IsReversedChain(const b2Fixture* fixture);
inline uint32_t PhysicsKit_Category(const b2Fixture* f) {
  return uint32_t(const_cast<b2Fixture*>(f)->GetUserData().pointer);
}
inline uint32_t PhysicsKit_Mask(const b2Fixture* f) {
  return uint32_t(uint64_t(const_cast<b2Fixture*>(f)->GetUserData().pointer) >> 32);
}
// The 32-bit rule above (the contact filter also keeps a sensor from the
// second copy of a chain).
bool PhysicsKit_ShouldCollide(uint32_t categoryA, uint32_t maskA, int16_t groupA, uint32_t categoryB,
                              uint32_t maskB, int16_t groupB);

// Fixtures about to lose their proxies: `count` of a body's fixtures from
// `head` along its list, or all of the body's when count < 0.
struct PhysicsKitGoing {
  const b2Body* body = nullptr;
  const b2Fixture* head = nullptr;
  int32_t count = -1;

  bool Holds(const b2Fixture* fixture) const;
  template <typename Visit>
  void ForEach(Visit visit) const {
    const b2Fixture* f = count < 0 ? body->GetFixtureList() : head;
    for (int32_t i = 0; f && (count < 0 || i < count); ++i, f = f->GetNext()) visit(f);
  }
};

class PhysicsKitContactFilter final : public b2ContactFilter {
 public:
  bool ShouldCollide(b2Fixture* a, b2Fixture* b) override;
};

// ---- shapes ------------------------------------------------------------------

// Whether the kit's polygon can be made from the points: 3 to 8 finite
// points that, once points closer than half the linear slop are merged,
// wrap a convex hull of 3 or more vertices with edges of non-zero length and
// an area above the kit's epsilon. Sets the polygon when they can.
bool PhysicsKit_SetPolygon(b2PolygonShape* shape, const b2Vec2* points, int32_t count);
// A box of those half sizes: both finite with an area above the kit's
// epsilon.
bool PhysicsKit_SetBox(b2PolygonShape* shape, float halfWidth, float halfHeight);
bool PhysicsKit_SetCircle(b2CircleShape* shape, float radius);
// A two-sided edge of non-zero length.
bool PhysicsKit_SetEdge(b2EdgeShape* shape, b2Vec2 a, b2Vec2 b);
// The points of a chain: 2 or more (3 or more closed into a loop), finite,
// each farther than the linear slop from the next (and the last from the
// first in a loop).
bool PhysicsKit_ChainIsValid(const b2Vec2* points, int32_t count, bool loop);

// ---- bodies and joints ---------------------------------------------------------

// Wakes the body when it sleeps (its sleep time starts again only then).
inline void PhysicsKit_Wake(b2Body* body) {
  if (!body->IsAwake()) body->SetAwake(true);
}
// Mass data the kit accepts (SetMassData): finite values; the mass it
// takes (1 for none), the inertia about the centre of mass (a positive
// inertia less mass x |centre|^2) and their inverses all within +-1e18, so
// that neither the kit's own check nor a later step meets an infinity.
bool PhysicsKit_MassDataIsValid(const b2MassData& data);
// The same check of the mass the kit gives a dynamic body from its fixtures
// (ResetMassData): the body's fixtures (none for a null body), `replaced`
// counted with `density` instead of its own, and the shape `added` (null:
// none) with `addedDensity`. Shapes with area whose densities are positive
// must also give a positive mass, not one that vanished in rounding.
bool PhysicsKit_BodyMassIsSafe(const b2Body* body, const b2Fixture* replaced, float density, const b2Shape* added,
                               float addedDensity);
// Stiffness and damping of a spring of that frequency (Hz) and damping
// ratio between the two bodies, linear or angular; 0 and 0 for a frequency
// of 0 or less.
void PhysicsKit_Spring(float frequency, float ratio, const b2Body* a, const b2Body* b, bool angular,
                       float* stiffness, float* damping);
