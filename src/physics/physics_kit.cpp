/*
 * Vets shapes, masses and springs before Box2D receives them, and carries 32-bit collision filters
 * that Box2D's 16-bit ones cannot hold. The shape setters test their input through
 * PhysicsKit_Check, which tells the shared hook the outcome, and touch the shape only once the
 * tests have passed. The mass checks repeat Box2D's arithmetic and share one test of the result.
 * The filter setters pack category and mask into a fixture's user data, where the contact filter
 * reads them back when Box2D asks about a pair.
 */
#include "physics/physics_kit.h"

#include <cfloat>
#include <cmath>

namespace {

PhysicsAssertHook g_AssertHook = nullptr;

// Squared this gives 1e36, which leaves room below the float maximum of about 3.4e38 to add such
// squares.
constexpr float kSaneLimit = 1e18f;

// The kit's own 16-bit category and mask of every fixture, and the category
// that marks the second copy of a chain.
constexpr uint16_t kAllBits = 0xFFFF;
// Compared for equality as a tag, never tested as a bit mask.
constexpr uint16_t kReversedChainBits = 0x7FFF;

b2Vec2 Sub(b2Vec2 a, b2Vec2 b) { return b2Vec2(a.x - b.x, a.y - b.y); }

// Rounding room between this check and the kit's own sums of the inertia
// about the centre of mass.
constexpr float kInertiaMargin = 8.0f * FLT_EPSILON;

// A mass at a local centre with an inertia about the body origin, as the
// kit takes them: the mass and its inverse within the sane range (or no
// mass), and a positive inertia whose part about the centre of mass stays
// positive, with its inverse, within it too.
bool MassIsSafe(float mass, b2Vec2 centre, float inertia) {
  // The range test is negated so that NaN fails it. A positive mass below 1e-18 is refused because
  // its inverse would pass the limit.
  if (!(mass >= 0.0f && mass <= kSaneLimit) || (mass > 0.0f && mass < 1.0f / kSaneLimit)) return false;
  if (!PhysicsKit_IsSane(centre.x, centre.y) || !std::isfinite(inertia)) return false;
  // Box2D derives a central inertia only from a positive one, so there is nothing more to check.
  if (inertia <= 0.0f) return true;
  if (inertia > kSaneLimit) return false;
  // Parallel axis rule: mass 2 at (3, 0) with inertia 20 leaves 2 about the centre, while inertia
  // 18 leaves 0 and is refused.
  const float central = inertia - mass * b2Dot(centre, centre);
  return central >= 1.0f / kSaneLimit && central > inertia * kInertiaMargin;
}

}  // namespace

void PhysicsKit_SetAssertHook(PhysicsAssertHook hook) { g_AssertHook = hook; }

bool PhysicsKit_Check(bool condition, const wchar_t* text) {
  // The hook hears of passed checks too, so it must look at the condition itself.
  if (g_AssertHook) g_AssertHook(condition, text);
  return condition;
}

bool PhysicsKit_IsSane(float v) { return std::isfinite(v) && std::fabs(v) <= kSaneLimit; }

void PhysicsKit_MarkReversedChain(b2FixtureDef* definition) { definition->filter.categoryBits = kReversedChainBits; }

bool PhysicsKit_IsReversedChain(const b2Fixture* fixture) {
  return fixture->GetFilterData().categoryBits == kReversedChainBits;
}

namespace {

// Category 1 with mask 2 packs to 0x200000001. This needs a 64-bit uintptr_t, as a narrower one
// would drop the mask.
uintptr_t FilterUserData(uint32_t category, uint32_t mask) { return uintptr_t(uint64_t(category) | uint64_t(mask) << 32); }

// The kit's own masks pass everything: the contact filter decides.
b2Filter KitFilter(b2Filter filter, int16_t group) {
  filter.groupIndex = group;
  // Keeps the mark when a chain's second copy gets a new filter; otherwise sensors would start to
  // meet both copies.
  filter.categoryBits = filter.categoryBits == kReversedChainBits ? kReversedChainBits : kAllBits;
  filter.maskBits = kAllBits;
  return filter;
}

}  // namespace

void PhysicsKit_SetFilter(b2Fixture* fixture, uint32_t category, uint32_t mask, int16_t group) {
  fixture->GetUserData().pointer = FilterUserData(category, mask);
  fixture->SetFilterData(KitFilter(fixture->GetFilterData(), group));  // refilters the fixture's contacts
}

void PhysicsKit_SetDefinitionFilter(b2FixtureDef* definition, uint32_t category, uint32_t mask, int16_t group) {
  definition->userData.pointer = FilterUserData(category, mask);
  definition->filter = KitFilter(definition->filter, group);
}

bool PhysicsKit_ShouldCollide(uint32_t categoryA, uint32_t maskA, int16_t groupA, uint32_t categoryB,
                              uint32_t maskB, int16_t groupB) {
  // Two fixtures in group -3 never collide and two in group 3 do, whatever their masks; groups 3
  // and 4 fall through to the masks.
  if (groupA == groupB && groupA != 0) return groupA > 0;
  return (maskA & categoryB) != 0 && (maskB & categoryA) != 0;
}

bool PhysicsKitGoing::Holds(const b2Fixture* fixture) const {
  if (fixture->GetBody() != body) return false;
  if (count < 0) return true;
  bool held = false;
  // ForEach cannot stop early, so the result is accumulated. The fixtures must still be linked in
  // the body's list.
  ForEach([&](const b2Fixture* f) { held = held || f == fixture; });
  return held;
}

bool PhysicsKitContactFilter::ShouldCollide(b2Fixture* a, b2Fixture* b) {
  // Tested in both orders, and before the groups, so a shared positive group cannot bring the
  // second contact back.
  if ((a->IsSensor() && PhysicsKit_IsReversedChain(b)) || (b->IsSensor() && PhysicsKit_IsReversedChain(a)))
    return false;
  return PhysicsKit_ShouldCollide(PhysicsKit_Category(a), PhysicsKit_Mask(a), a->GetFilterData().groupIndex,
                                  PhysicsKit_Category(b), PhysicsKit_Mask(b), b->GetFilterData().groupIndex);
}

// The kit's polygon construction (merging, gift-wrapped hull, edge and area
// checks) run on a copy first, so that it never meets a polygon it asserts
// on.
bool PhysicsKit_SetPolygon(b2PolygonShape* shape, const b2Vec2* points, int32_t count) {
  if (!PhysicsKit_Check(count >= 3 && count <= b2_maxPolygonVertices, L"3 <= count && count <= b2_maxPolygonVertices"))
    return false;
  b2Vec2 ps[b2_maxPolygonVertices];
  int32_t n = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (!PhysicsKit_Check(PhysicsKit_IsSane(points[i].x, points[i].y), L"vertices[i].IsValid()")) return false;
    bool unique = true;
    // Compares with the points already kept, so the first of a close cluster stays.
    for (int32_t j = 0; j < n && unique; ++j)
      unique = b2DistanceSquared(points[i], ps[j]) >= (0.5f * b2_linearSlop) * (0.5f * b2_linearSlop);
    if (unique) ps[n++] = points[i];
  }
  if (!PhysicsKit_Check(n >= 3, L"polygon is degenerate")) return false;
  // The rightmost point, the lowest on a tie, is sure to be a hull corner.
  int32_t i0 = 0;
  for (int32_t i = 1; i < n; ++i)
    if (ps[i].x > ps[i0].x || (ps[i].x == ps[i0].x && ps[i].y < ps[i0].y)) i0 = i;
  int32_t hull[b2_maxPolygonVertices];
  int32_t m = 0;
  for (int32_t ih = i0;;) {
    // Rounding could keep the walk from returning to its start; this stops it before it writes
    // past the array.
    if (!PhysicsKit_Check(m < b2_maxPolygonVertices, L"m < b2_maxPolygonVertices")) return false;
    hull[m] = ih;
    int32_t ie = 0;
    for (int32_t j = 1; j < n; ++j) {
      // The candidate must differ from the current corner, or the edge would have no direction.
      if (ie == ih) {
        ie = j;
        continue;
      }
      const b2Vec2 r = Sub(ps[ie], ps[hull[m]]), v = Sub(ps[j], ps[hull[m]]);
      const float c = b2Cross(r, v);
      // Takes any point to the right of the candidate edge, so the hull winds counterclockwise:
      // from (1, 0), (1, 1) replaces (0, 1) because the cross product is -1. On a straight line
      // the farther point wins, which drops those between.
      if (c < 0.0f || (c == 0.0f && v.LengthSquared() > r.LengthSquared())) ie = j;
    }
    ++m;
    ih = ie;
    if (ie == i0) break;
  }
  if (!PhysicsKit_Check(m >= 3, L"polygon is degenerate")) return false;
  float area = 0.0f;
  for (int32_t i = 0; i < m; ++i) {
    const b2Vec2 a = ps[hull[i]], b = ps[hull[(i + 1) % m]];
    if (!PhysicsKit_Check(Sub(b, a).LengthSquared() > b2_epsilon * b2_epsilon,
                          L"edge.LengthSquared() > b2_epsilon * b2_epsilon"))
      return false;
    // Sums a fan of triangles from the first corner; a unit square adds 0.5 at i = 1 and i = 2.
    if (i > 0 && i + 1 < m) area += 0.5f * b2Cross(Sub(a, ps[hull[0]]), Sub(b, ps[hull[0]]));
  }
  // A margin over the kit's own test: its centroid and mass sums round
  // differently from this one.
  if (!PhysicsKit_Check(area > 4.0f * b2_epsilon, L"area > b2_epsilon")) return false;
  // Box2D gets the original points and repeats the merging and wrapping itself.
  shape->Set(points, count);
  return true;
}

bool PhysicsKit_SetBox(b2PolygonShape* shape, float halfWidth, float halfHeight) {
  // Half sizes of 0.0001 give an area of 4e-8, below the threshold of about 4.8e-7, and are
  // refused.
  if (!PhysicsKit_Check(PhysicsKit_IsSane(halfWidth, halfHeight) && halfWidth > 0.0f && halfHeight > 0.0f &&
                            4.0f * halfWidth * halfHeight > 4.0f * b2_epsilon,
                        L"area > b2_epsilon"))
    return false;
  shape->SetAsBox(halfWidth, halfHeight);
  return true;
}

bool PhysicsKit_SetCircle(b2CircleShape* shape, float radius) {
  if (!PhysicsKit_Check(PhysicsKit_IsSane(radius) && radius > 0.0f, L"radius > 0.0f")) return false;
  shape->m_radius = radius;
  shape->m_p.SetZero();
  return true;
}

bool PhysicsKit_SetEdge(b2EdgeShape* shape, b2Vec2 a, b2Vec2 b) {
  if (!PhysicsKit_Check(PhysicsKit_IsSane(a.x, a.y) && PhysicsKit_IsSane(b.x, b.y) &&
                            b2DistanceSquared(a, b) > b2_linearSlop * b2_linearSlop,
                        L"b2DistanceSquared(v1, v2) > b2_linearSlop * b2_linearSlop"))
    return false;
  shape->SetTwoSided(a, b);
  return true;
}

bool PhysicsKit_ChainIsValid(const b2Vec2* points, int32_t count, bool loop) {
  if (!PhysicsKit_Check(count >= (loop ? 3 : 2), L"count >= 2")) return false;
  for (int32_t i = 0; i < count; ++i) {
    if (!PhysicsKit_Check(PhysicsKit_IsSane(points[i].x, points[i].y), L"vertices[i].IsValid()")) return false;
    // The last point of an open chain has no successor; in a loop the modulo below pairs it with
    // point 0.
    if (i + 1 == count && !loop) break;
    if (!PhysicsKit_Check(b2DistanceSquared(points[i], points[(i + 1) % count]) > b2_linearSlop * b2_linearSlop,
                          L"b2DistanceSquared(v1, v2) > b2_linearSlop * b2_linearSlop"))
      return false;
  }
  return true;
}

bool PhysicsKit_MassDataIsValid(const b2MassData& d) {
  if (!PhysicsKit_Check(PhysicsKit_IsSane(d.mass) && PhysicsKit_IsSane(d.I) && PhysicsKit_IsSane(d.center.x, d.center.y),
                        L"massData->IsValid()"))
    return false;
  // Box2D turns a mass of 0 or less into 1, so the inertia is tested against that: mass 0 at (1,
  // 0) with inertia 0.5 fails.
  return PhysicsKit_Check(MassIsSafe(d.mass > 0.0f ? d.mass : 1.0f, d.center, d.I), L"m_I > 0.0f");
}

bool PhysicsKit_BodyMassIsSafe(const b2Body* body, const b2Fixture* replaced, float density, const b2Shape* added,
                               float addedDensity) {
  // The kit's own sums, in its order and precision.
  float mass = 0.0f, inertia = 0.0f;
  b2Vec2 centre(0.0f, 0.0f);
  bool massive = false;
  auto add = [&](const b2Shape* shape, float d) {
    if (d == 0.0f) return;
    const b2Shape::Type type = shape->GetType();
    // Edges and chains have no area and so no mass, whatever their density; they must not demand a
    // positive total.
    massive = massive || (d > 0.0f && (type == b2Shape::e_circle || type == b2Shape::e_polygon));
    b2MassData m;
    shape->ComputeMass(&m, d);
    mass += m.mass;
    centre += m.mass * m.center;
    inertia += m.I;
  };
  for (const b2Fixture* f = body ? body->GetFixtureList() : nullptr; f; f = f->GetNext())
    add(f->GetShape(), f == replaced ? density : f->GetDensity());
  if (added) add(added, addedDensity);
  bool safe = !massive || mass > 0.0f;
  // Until here the centre is a mass-weighted sum: masses 1 at x = 0 and 3 at x = 4 sum to 12, and
  // dividing by 4 gives 3.
  if (safe && mass > 0.0f && std::isfinite(mass)) centre *= 1.0f / mass;
  safe = safe && MassIsSafe(mass, centre, inertia);
  return PhysicsKit_Check(safe, L"m_I > 0.0f");
}

void PhysicsKit_Spring(float frequency, float ratio, const b2Body* a, const b2Body* b, bool angular,
                       float* stiffness, float* damping) {
  *stiffness = *damping = 0.0f;
  // Written as a negation so that a NaN frequency also leaves both outputs at 0.
  if (!(frequency > 0.0f) || !PhysicsKit_IsSane(frequency, ratio)) return;
  if (angular)
    b2AngularStiffness(*stiffness, *damping, frequency, ratio, a, b);
  else
    b2LinearStiffness(*stiffness, *damping, frequency, ratio, a, b);
  // Sane inputs can still overflow when multiplied, since stiffness grows with the square of the
  // frequency; the spring is then dropped whole.
  if (!std::isfinite(*stiffness) || !std::isfinite(*damping)) *stiffness = *damping = 0.0f;
}
