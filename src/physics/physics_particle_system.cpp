/*
 * Simulates particles beside a Box2D world and exchanges impulses with its bodies. A particle is
 * one index into several parallel arrays, a group is a contiguous run of indices from first up to
 * but not including last, and bonds store indices too, so whatever reorders particles must correct
 * all of these. Step sorts live particles by grid cell, finds contacts, lets each solver change
 * velocities, and moves positions near the end. Destroying a particle merely marks it; Step's last
 * act closes the gaps, so that indices held by contacts stay good throughout the step.
 */
#include "physics/physics_particle_system.h"

#include <algorithm>
#include <cmath>

#include <box2d/b2_distance.h>

#include "base/id_counter.h"
#include "base/saturate.h"
#include "physics/physics_kit.h"

namespace {

// Grid spacing of particles made to fill a shape, in diameters.
constexpr float kStride = 0.75f;
// Pressure starts when a particle's contact weights sum past this.
constexpr float kMinWeight = 1.0f;
// Pressures are in units of density times critical speed squared. With 0.05 for each unit of
// weight beyond 1, the cap of 0.25 is reached at a weight sum of 6.
constexpr float kMaxPressure = 0.25f;
constexpr float kPressureStrength = 0.05f;
// The share of the velocity difference that each side of a contact takes over at full weight; a
// contact of weight 0.4 passes on 0.1 of it.
constexpr float kViscousStrength = 0.25f;
constexpr float kPowderStrength = 0.5f;
constexpr float kEjectionStrength = 0.5f;
// The spring and elastic strengths are divided by the time step when used, so they are the share
// of a position error that one pull corrects in a step, whatever the step's length.
constexpr float kSpringStrength = 0.25f;
constexpr float kElasticStrength = 0.25f;
constexpr float kTensilePressureStrength = 0.2f;
constexpr float kTensileNormalStrength = 0.2f;
// The most velocity surface tension changes in a step, in critical speeds.
constexpr float kMaxTensileChange = 0.5f;
// How far ahead a barrier looks for particles about to pass it, in steps.
constexpr float kBarrierSteps = 2.5f;
// A shape whose grid has more cells than this makes no group.
constexpr double kMaxGroupCells = double(1 << 24);
// The most partners a particle takes from its own cell and from each
// neighbouring one. A liquid at rest holds about two particles a cell and a
// crushed one a few more; only a heap of particles on one spot reaches it,
// and the cap keeps that heap's first steps from costing the square of its
// size while pressure spreads it out.
constexpr int32_t kMaxCellPartners = 32;
// The cell of a coordinate, saturated to the 32 bits a tag keeps of each
// axis: every far-off point (or any point, with a tiny radius) lands in an
// edge cell, and sums and differences of cells stay far from overflow.
int64_t CellOf(float v, float inverseDiameter) { return Saturate_ToInt32(std::floor(double(v) * inverseDiameter)); }
// Whether a cell lies within the range of the tags (a neighbour of an edge
// cell does not: its tag would be the edge cell's own).
bool CellInRange(int64_t c) { return c >= INT32_MIN && c <= INT32_MAX; }

// The mass of a particle of that radius and density, as ParticleMass makes
// it, and whether it and its inverse stay within the sane range.
bool ParticleMassIsSane(float radius, float density) {
  const float stride = kStride * 2.0f * radius, mass = density * stride * stride;
  // The floor of 1e-18 keeps the inverse mass at 1e18 or less; a tiny radius can pass the first
  // test and still fail this one.
  return PhysicsKit_IsSane(mass) && mass >= 1e-18f;
}

// A direction for two particles on one spot, the same every run: without
// one they would never part.
b2Vec2 ApartDirection(int32_t a, int32_t b) {
  // The shift leaves 24 bits, which a float holds exactly, and the factor spreads them over one
  // full turn. The products wrap in unsigned arithmetic, which is well defined.
  const uint32_t h = (uint32_t(a) * 2654435761u) ^ (uint32_t(b) * 2246822519u);
  const float angle = float(h >> 8) * (6.28318530718f / 16777216.0f);
  return b2Vec2(std::cos(angle), std::sin(angle));
}

// A group's bond strength as the spring and elastic solvers take it:
// within 0..1, since a pull of more than the whole difference a step
// overshoots and swings the bond apart; 1, the default, for no number.
float BondStrength(float strength) { return std::isnan(strength) ? 1.0f : std::clamp(strength, 0.0f, 1.0f); }

// Flipping the sign bit makes unsigned order agree with signed order: -1 becomes 0x7FFFFFFF and 0
// becomes 0x80000000, so negative cells sort before positive ones.
uint32_t Biased(int64_t v) {
  v = std::clamp<int64_t>(v, INT32_MIN, INT32_MAX);
  return uint32_t(int32_t(v)) ^ 0x80000000u;
}

// The row fills the high half, so sorting by tag orders the particles row by row and by column
// within a row. The cells x0 to x1 of one row are therefore one unbroken range of tags.
uint64_t Tag(int64_t ix, int64_t iy) { return uint64_t(Biased(iy)) << 32 | Biased(ix); }

// Finds the fixtures whose boxes meet the query box.
struct FixtureQuery final : b2QueryCallback {
  // Borrowed, not owned; it must be set before the query runs.
  std::vector<b2Fixture*>* found;
  bool ReportFixture(b2Fixture* fixture) override {
    // Sensors are left out, so particles pass through them. Returning true keeps the query going
    // to the next fixture.
    if (!fixture->IsSensor()) found->push_back(fixture);
    return true;
  }
};

// One list is shared by FindBodyContacts and SolveCollision so that its memory is reused between
// steps. Each clears it before its query and finishes with it before the other runs, so their uses
// must not overlap.
std::vector<b2Fixture*>& QueryScratch() {
  static std::vector<b2Fixture*> scratch;
  return scratch;
}

}  // namespace

// The mass is that of one square of the filling grid. With diameter 1 the stride is 0.75 and the
// mass is 0.5625 times the density. ParticleMassIsSane repeats this formula, so the two must
// change together.
float CPhysicsParticleSystem::ParticleMass() const {
  const float stride = kStride * Diameter();
  return m_density * stride * stride;
}

// A refused value leaves the old radius in place. Mass depends on radius and density together, so
// each setter tests its new value against the other's present one.
void CPhysicsParticleSystem::SetRadius(float radius) {
  if (PhysicsKit_IsSane(radius) && radius >= kMinRadius && ParticleMassIsSane(radius, m_density)) m_radius = radius;
}
void CPhysicsParticleSystem::SetDensity(float density) {
  if (PhysicsKit_IsSane(density) && density > 0.0f && ParticleMassIsSane(m_radius, density)) m_density = density;
}
// Stored as given if sane; Step clamps it to 0..1 when it is used.
void CPhysicsParticleSystem::SetDamping(float damping) {
  if (PhysicsKit_IsSane(damping)) m_damping = damping;
}
void CPhysicsParticleSystem::SetGravityScale(float scale) {
  if (PhysicsKit_IsSane(scale)) m_gravityScale = scale;
}

// The arrays must grow together, since one index addresses all of them. Nothing is checked here;
// CreateParticle does that first.
void CPhysicsParticleSystem::AppendParticle(uint32_t flags, b2Vec2 position, b2Vec2 velocity,
                                            PhysicsParticleColour colour, int32_t userData, int32_t group) {
  m_positions.push_back(position);
  m_velocities.push_back(velocity);
  m_flags.push_back(flags);
  m_colours.push_back(colour);
  m_userData.push_back(userData);
  m_groupIds.push_back(group);
}

// Returns the new index, or -1 at the limit or for a position or velocity that is not sane. A
// maximum of 0 or less leaves just the built-in ceiling. The group id is stored as given and no
// group's run is widened, so the caller must keep the run contiguous, as CreateGroup does by
// appending.
int32_t CPhysicsParticleSystem::CreateParticle(uint32_t flags, b2Vec2 position, b2Vec2 velocity,
                                               PhysicsParticleColour colour, int32_t userData, int32_t group) {
  const int32_t limit = m_maxCount > 0 ? std::min(m_maxCount, kParticleCeiling) : kParticleCeiling;
  if (Count() >= limit || !PhysicsKit_IsSane(position.x, position.y) || !PhysicsKit_IsSane(velocity.x, velocity.y))
    return -1;
  AppendParticle(flags, position, velocity, colour, userData, group);
  return Count() - 1;
}

// Marks the particle and leaves its index valid until RemoveZombies runs at the end of a step. An
// index out of range is ignored.
void CPhysicsParticleSystem::DestroyParticle(int32_t index) {
  if (index >= 0 && index < Count()) m_flags[size_t(index)] |= PARTICLE_ZOMBIE;
}

// Tests particle centres only, without their radius. The kit's edge and chain shapes contain no
// point, so they mark nothing.
void CPhysicsParticleSystem::DestroyParticlesInShape(const b2Shape& shape, const b2Transform& xf) {
  for (size_t i = 0; i < m_positions.size(); ++i)
    if (shape.TestPoint(xf, m_positions[i])) m_flags[i] |= PARTICLE_ZOMBIE;
}

// Ids stay fixed while places in m_groups shift as groups are erased, so an id has to be searched
// for.
int32_t CPhysicsParticleSystem::GroupIndex(int32_t id) const {
  for (size_t i = 0; i < m_groups.size(); ++i)
    if (m_groups[i].id == id) return int32_t(i);
  return -1;
}

// The pointer leads into m_groups, so adding or erasing a group makes it invalid; look the group
// up again afterwards.
PhysicsParticleGroup* CPhysicsParticleSystem::FindGroup(int32_t id) {
  const int32_t i = GroupIndex(id);
  return i < 0 ? nullptr : &m_groups[size_t(i)];
}

const PhysicsParticleGroup* CPhysicsParticleSystem::FindGroup(int32_t id) const {
  const int32_t i = GroupIndex(id);
  return i < 0 ? nullptr : &m_groups[size_t(i)];
}

// Fills the shape's box with a grid in the shape's own coordinates and makes a particle at each
// place inside the shape. New particles are appended, which is what makes the group one contiguous
// run. Returns -1, with no id taken, for a missing shape, values that are not sane or too large a
// grid.
int32_t CPhysicsParticleSystem::CreateGroup(const PhysicsParticleGroupDef& def) {
  if (!def.shape || !PhysicsKit_IsSane(def.position.x, def.position.y) || !PhysicsKit_IsSane(def.angle)) return -1;
  const float stride = kStride * Diameter();
  b2Transform identity;
  identity.SetIdentity();
  b2AABB box;
  def.shape->ComputeAABB(&box, identity, 0);
  // The grid is aligned to whole strides. With stride 0.75, a box from 0.1 to 2.0 starts at 0 and
  // has ceil(2.0 / 0.75) = 3 columns, at 0, 0.75 and 1.5.
  const double x0 = std::floor(double(box.lowerBound.x) / stride) * stride;
  const double y0 = std::floor(double(box.lowerBound.y) / stride) * stride;
  const double columns = std::ceil((double(box.upperBound.x) - x0) / stride);
  const double rows = std::ceil((double(box.upperBound.y) - y0) / stride);
  // Written as a negated test so that NaN, which fails every comparison, is refused as well. This
  // must come before the sizes are converted to integers and used to allocate the grid.
  if (!(columns >= 0 && rows >= 0) || columns * rows > kMaxGroupCells) return -1;
  const b2Transform xf(def.position, b2Rot(def.angle));
  const int32_t id = IdCounter_Take(m_nextGroupId, 0);
  const int32_t first = Count();
  // The grid places of the particles, for the bonds.
  const bool bonded = (def.flags & (PARTICLE_SPRING | PARTICLE_ELASTIC | PARTICLE_BARRIER)) != 0;
  std::vector<int32_t> grid;
  if (bonded) grid.assign(size_t(columns * rows), -1);
  for (int64_t r = 0; r < int64_t(rows); ++r) {
    const float y = float(y0 + double(r) * stride);
    if (y >= box.upperBound.y) break;
    for (int64_t c = 0; c < int64_t(columns); ++c) {
      const float x = float(x0 + double(c) * stride);
      if (x >= box.upperBound.x) break;
      const b2Vec2 local(x, y);
      if (!def.shape->TestPoint(identity, local)) continue;
      const b2Vec2 p = b2Mul(xf, local);
      // Each particle starts with the velocity of a turning rigid body: at offset (3, 0), an
      // angular velocity of 2 adds (0, 6).
      const b2Vec2 v = def.linearVelocity + b2Cross(def.angularVelocity, p - def.position);
      const int32_t index = CreateParticle(def.flags, p, v, def.colour, def.userData, id);
      // A refused particle ends this row only. Later rows still try, and the group keeps whatever
      // was made.
      if (index < 0) break;
      if (bonded) grid[size_t(r * int64_t(columns) + c)] = index;
    }
  }
  PhysicsParticleGroup g;
  g.id = id;
  g.first = first;
  // One past the last particle, so an empty group has first equal to last. Such a group is still
  // recorded and its id returned.
  g.last = Count();
  g.flags = def.groupFlags;
  g.strength = BondStrength(def.strength);
  g.userData = def.userData;
  g.destroyAutomatically = def.destroyAutomatically;
  g.position = def.position;
  g.angle = def.angle;
  m_groups.push_back(g);
  if (bonded) MakeBonds(first, Count(), grid, int64_t(columns), int64_t(rows), g);
  return id;
}

// Joins grid neighbours while their places are still known; afterwards the bonds stand on their
// own. Pairs serve the spring and barrier solvers, triads the elastic one, and each stores its
// rest shape from the positions at this moment.
void CPhysicsParticleSystem::MakeBonds(int32_t first, int32_t end, const std::vector<int32_t>& grid, int64_t columns,
                                       int64_t rows, const PhysicsParticleGroup& group) {
  if (end <= first) return;
  // Places past the last column or row, like grid places without a particle, give -1, so the
  // callers need no edge cases of their own.
  auto at = [&](int64_t c, int64_t r) { return c < columns && r < rows ? grid[size_t(r * columns + c)] : -1; };
  const bool rigid = (group.flags & PARTICLE_GROUP_RIGID) != 0;
  // In a group that is not rigid, both ends need a wall, spring or elastic flag. Barrier particles
  // with none of these get no pairs, though the barrier flag alone does have the grid built.
  auto connectable = [&](int32_t i) {
    return rigid || (m_flags[size_t(i)] & (PARTICLE_WALL | PARTICLE_SPRING | PARTICLE_ELASTIC)) != 0;
  };
  const float d2 = Diameter() * Diameter();
  auto pair = [&](int32_t a, int32_t b) {
    if (a < 0 || b < 0) return;
    const uint32_t flags = m_flags[size_t(a)] | m_flags[size_t(b)];
    const float distance2 = b2DistanceSquared(m_positions[size_t(a)], m_positions[size_t(b)]);
    if (!(flags & (PARTICLE_SPRING | PARTICLE_BARRIER)) || !connectable(a) || !connectable(b) || distance2 >= d2) return;
    m_pairs.push_back({a, b, group.strength, std::sqrt(distance2)});
  };
  auto triad = [&](int32_t a, int32_t b, int32_t c) {
    if (a < 0 || b < 0 || c < 0) return;
    const uint32_t flags = m_flags[size_t(a)] | m_flags[size_t(b)] | m_flags[size_t(c)];
    if (!(flags & PARTICLE_ELASTIC) || !connectable(a) || !connectable(b) || !connectable(c)) return;
    const b2Vec2 pa = m_positions[size_t(a)], pb = m_positions[size_t(b)], pc = m_positions[size_t(c)];
    const b2Vec2 middle = (1.0f / 3.0f) * (pa + pb + pc);
    // The corners are stored relative to their centre, which is the form SolveElastic compares
    // with the present triangle.
    m_triads.push_back({a, b, c, group.strength, pa - middle, pb - middle, pc - middle});
  };
  for (int64_t r = 0; r < rows; ++r)
    for (int64_t c = 0; c < columns; ++c) {
      // Each square of four places gives two triangles that share the diagonal from right to down.
      // Pairs go only right and down, so no neighbours are joined twice.
      const int32_t i = at(c, r), right = at(c + 1, r), down = at(c, r + 1), corner = at(c + 1, r + 1);
      // Without i there are no pairs and no first triangle, and without right there is no second.
      // If only i is missing, the second triangle can still be made.
      if (i < 0 && right < 0) continue;
      if (i >= 0) {
        pair(i, right);
        pair(i, down);
      }
      triad(i, right, down);
      triad(right, corner, down);
    }
}

// Swaps two adjacent blocks, [start, mid) and [mid, end), in every particle array, then corrects
// the indices held by bonds and groups. For 2, 5, 9, index 3 becomes 7 and index 6 becomes 3.
// Contacts and proxies are not corrected, because Step builds them anew before using them.
void CPhysicsParticleSystem::RotateParticles(int32_t start, int32_t mid, int32_t end) {
  if (start >= mid || mid >= end) return;
  auto turn = [&](auto& v) { std::rotate(v.begin() + start, v.begin() + mid, v.begin() + end); };
  turn(m_positions);
  turn(m_velocities);
  turn(m_flags);
  turn(m_colours);
  turn(m_userData);
  turn(m_groupIds);
  auto moved = [&](int32_t& i) {
    if (i >= start && i < mid)
      i += end - mid;
    else if (i >= mid && i < end)
      i -= mid - start;
  };
  for (Pair& p : m_pairs) moved(p.a), moved(p.b);
  for (Triad& t : m_triads) moved(t.a), moved(t.b), moved(t.c);
  for (PhysicsParticleGroup& g : m_groups) {
    // A run moves as a whole, so the blocks must be cut where groups begin and end; a cut through
    // a run would break it.
    if (g.first >= start && g.first < mid && g.last <= mid) {
      g.first += end - mid;
      g.last += end - mid;
    } else if (g.first >= mid && g.first < end) {
      g.first -= mid - start;
      g.last -= mid - start;
    }
  }
}

// Brings the two runs together so that the joined group is again one run. With 10 particles, a at
// [0, 3) and b at [5, 7), b first moves to [8, 10), then a to [5, 8), and the result is [5, 10).
void CPhysicsParticleSystem::JoinGroups(int32_t idA, int32_t idB) {
  if (idA == idB || GroupIndex(idA) < 0 || GroupIndex(idB) < 0) return;
  // b's run to the end, then a's run just before it.
  {
    const PhysicsParticleGroup& b = *FindGroup(idB);
    RotateParticles(b.first, b.last, Count());
  }
  {
    const PhysicsParticleGroup& a = *FindGroup(idA);
    const PhysicsParticleGroup& b = *FindGroup(idB);
    RotateParticles(a.first, a.last, b.first);
  }
  PhysicsParticleGroup& a = *FindGroup(idA);
  const PhysicsParticleGroup b = *FindGroup(idB);
  // Group a keeps its id, strength and other fields and gains b's flags. The erase comes last
  // because it may shift a's place and so end the use of the reference. No bonds are made across
  // the seam.
  for (int32_t i = b.first; i < b.last; ++i) m_groupIds[size_t(i)] = idA;
  a.last = b.last;
  a.flags |= b.flags;
  m_groups.erase(m_groups.begin() + GroupIndex(idB));
}

// The group's record stays for now; RemoveZombies decides whether it goes once its run is empty.
void CPhysicsParticleSystem::DestroyGroupParticles(int32_t id) {
  if (const PhysicsParticleGroup* g = FindGroup(id))
    for (int32_t i = g->first; i < g->last; ++i) m_flags[size_t(i)] |= PARTICLE_ZOMBIE;
}

// Marked particles still count until they are removed, since the run includes them.
float CPhysicsParticleSystem::GroupMass(const PhysicsParticleGroup& g) const {
  return ParticleMass() * float(g.last - g.first);
}

namespace {

// The mean of the group's entries of values; (0, 0) for an empty group.
b2Vec2 GroupMean(const std::vector<b2Vec2>& values, const PhysicsParticleGroup& g) {
  b2Vec2 m(0.0f, 0.0f);
  if (g.last <= g.first) return m;
  for (int32_t i = g.first; i < g.last; ++i) m += values[size_t(i)];
  m *= 1.0f / float(g.last - g.first);
  return m;
}

}  // namespace

// Particles of one system share one mass, so the plain mean of the positions is the centre of
// mass.
b2Vec2 CPhysicsParticleSystem::GroupCentre(const PhysicsParticleGroup& g) const { return GroupMean(m_positions, g); }

b2Vec2 CPhysicsParticleSystem::GroupLinearVelocity(const PhysicsParticleGroup& g) const {
  return GroupMean(m_velocities, g);
}

// Particles count as points about the group's centre: two of them 2 apart give (1 + 1) times the
// particle mass.
float CPhysicsParticleSystem::GroupInertia(const PhysicsParticleGroup& g) const {
  const b2Vec2 c = GroupCentre(g);
  float sum = 0.0f;
  for (int32_t i = g.first; i < g.last; ++i) sum += (m_positions[size_t(i)] - c).LengthSquared();
  return ParticleMass() * sum;
}

// Angular momentum about the centre divided by inertia; the common mass cancels and is left out.
// Particles at (1, 0) and (-1, 0) with velocities (0, 3) and (0, -3) give 6 / 2 = 3. A single
// particle has no inertia and gives 0.
float CPhysicsParticleSystem::GroupAngularVelocity(const PhysicsParticleGroup& g) const {
  const b2Vec2 c = GroupCentre(g), lv = GroupLinearVelocity(g);
  float moment = 0.0f, inertia = 0.0f;
  for (int32_t i = g.first; i < g.last; ++i) {
    const b2Vec2 r = m_positions[size_t(i)] - c;
    moment += b2Cross(r, m_velocities[size_t(i)] - lv);
    inertia += r.LengthSquared();
  }
  return inertia > 0.0f ? moment / inertia : 0.0f;
}

uint64_t CPhysicsParticleSystem::CellTag(b2Vec2 p) const {
  const float inv = 1.0f / Diameter();
  return Tag(CellOf(p.x, inv), CellOf(p.y, inv));
}

// Visits live particles whose cell meets the box, which can include some outside the box itself,
// so callers must test further. It relies on the sorted proxies of FindContacts and on positions
// not having moved since, and the visitor must not change the proxy list.
template <typename Visit>
void CPhysicsParticleSystem::ForEachProxyNear(const b2AABB& box, Visit&& visit) const {
  const float invD = 1.0f / Diameter();
  const int64_t x0 = CellOf(box.lowerBound.x, invD), x1 = CellOf(box.upperBound.x, invD);
  const int64_t y0 = CellOf(box.lowerBound.y, invD), y1 = CellOf(box.upperBound.y, invD);
  // Cells lie within 32 bits, so the row count below and the row loop's
  // last step stay far from the ends of 64 bits. A box of more rows than
  // there are particles (a tiny radius, a huge fixture) is cheaper to meet
  // by one pass over the particles.
  if (y1 - y0 >= int64_t(m_proxies.size())) {
    for (const Proxy& p : m_proxies) {
      const uint64_t tag = p.tag;
      // Flipping the top bit again undoes the bias and gives back the signed cell.
      const int64_t cx = int64_t(int32_t(uint32_t(tag) ^ 0x80000000u));
      const int64_t cy = int64_t(int32_t(uint32_t(tag >> 32) ^ 0x80000000u));
      if (cx >= x0 && cx <= x1 && cy >= y0 && cy <= y1) visit(p.index);
    }
    return;
  }
  // For each row, a binary search finds the first tag at or after column x0, and the walk stops
  // past column x1.
  for (int64_t y = y0; y <= y1; ++y) {
    auto it = std::lower_bound(m_proxies.begin(), m_proxies.end(), Tag(x0, y),
                               [](const Proxy& p, uint64_t t) { return p.tag < t; });
    const uint64_t endTag = Tag(x1, y);
    for (; it != m_proxies.end() && it->tag <= endTag; ++it) visit(it->index);
  }
}

// Builds the sorted proxy list that the later searches share, then the particle contacts. Cells
// are one diameter wide, so two particles in contact are in the same cell or in neighbouring ones.
// Marked particles get no proxy and so take no part in contacts.
void CPhysicsParticleSystem::FindContacts() {
  m_proxies.clear();
  for (int32_t i = 0; i < Count(); ++i)
    if (!(m_flags[size_t(i)] & PARTICLE_ZOMBIE)) m_proxies.push_back({CellTag(m_positions[size_t(i)]), i});
  std::sort(m_proxies.begin(), m_proxies.end(), [](const Proxy& a, const Proxy& b) { return a.tag < b.tag; });
  m_contacts.clear();
  const float d = Diameter(), d2 = d * d, invD = 1.0f / d;
  auto pair = [&](int32_t a, int32_t b) {
    const b2Vec2 delta = m_positions[size_t(b)] - m_positions[size_t(a)];
    const float dist2 = delta.LengthSquared();
    // Exactly one diameter apart is not a contact, so weights stay above zero.
    if (dist2 >= d2) return;
    if (dist2 <= 0.0f) {
      m_contacts.push_back({a, b, 1.0f, ApartDirection(a, b)});
      return;
    }
    const float dist = std::sqrt(dist2);
    // The weight falls from 1 at the same spot to 0 at one diameter: a distance of a quarter
    // diameter gives 0.75. The normal points from a to b, and the solvers' signs depend on that.
    m_contacts.push_back({a, b, 1.0f - dist * invD, (1.0f / dist) * delta});
  };
  auto cellFrom = [&](size_t from, int64_t cx, int64_t cy, int32_t a) {
    // Without this test a neighbour beyond the edge would saturate to the edge cell's own tag, and
    // its pairs would be found twice.
    if (!CellInRange(cx) || !CellInRange(cy)) return;
    const uint64_t tag = Tag(cx, cy);
    auto it = std::lower_bound(m_proxies.begin() + ptrdiff_t(from), m_proxies.end(), tag,
                               [](const Proxy& p, uint64_t t) { return p.tag < t; });
    for (int32_t n = 0; it != m_proxies.end() && it->tag == tag && n < kMaxCellPartners; ++it, ++n) pair(a, it->index);
  };
  for (size_t k = 0; k < m_proxies.size(); ++k) {
    const Proxy& p = m_proxies[k];
    const int64_t cx = int64_t(int32_t(uint32_t(p.tag) ^ 0x80000000u));
    const int64_t cy = int64_t(int32_t(uint32_t(p.tag >> 32) ^ 0x80000000u));
    // Limits the partners from the particle's own cell, as cellFrom does for the neighbouring
    // cells.
    const size_t own = std::min(m_proxies.size(), k + 1 + size_t(kMaxCellPartners));
    for (size_t j = k + 1; j < own && m_proxies[j].tag == p.tag; ++j) pair(p.index, m_proxies[j].index);
    // Only the right cell and three cells of the next row are searched; the other four neighbours
    // find the pair from their side. Those searched sort after this cell, so the search can start
    // at k + 1.
    cellFrom(k + 1, cx + 1, cy, p.index);
    cellFrom(k + 1, cx - 1, cy + 1, p.index);
    cellFrom(k + 1, cx, cy + 1, p.index);
    cellFrom(k + 1, cx + 1, cy + 1, p.index);
  }
}

// One query over the box of all live particles, grown by a diameter, finds the fixtures. Each
// child shape then gathers the particles near it and measures the exact distance.
void CPhysicsParticleSystem::FindBodyContacts(b2World* world) {
  m_bodyContacts.clear();
  if (m_proxies.empty()) return;
  const float d = Diameter(), invD = 1.0f / d, invMass = 1.0f / ParticleMass();
  b2AABB all;
  all.lowerBound = all.upperBound = m_positions[size_t(m_proxies[0].index)];
  for (const Proxy& p : m_proxies) {
    all.lowerBound = b2Min(all.lowerBound, m_positions[size_t(p.index)]);
    all.upperBound = b2Max(all.upperBound, m_positions[size_t(p.index)]);
  }
  all.lowerBound -= b2Vec2(d, d);
  all.upperBound += b2Vec2(d, d);
  std::vector<b2Fixture*>& fixtures = QueryScratch();
  fixtures.clear();
  FixtureQuery query;
  query.found = &fixtures;
  world->QueryAABB(&query, all);
  for (b2Fixture* f : fixtures) {
    b2Body* body = f->GetBody();
    const b2Shape* shape = f->GetShape();
    const b2Transform& xf = body->GetTransform();
    const float bm = body->GetMass();
    // The kit reports inertia about the body's origin; taking off mass times squared centre
    // distance leaves it about the centre of mass, as the contact formula needs.
    const float bI = body->GetInertia() - bm * body->GetLocalCenter().LengthSquared();
    // Bodies with no mass, such as static ones, get an inverse of 0 and so count as immovable.
    const float invBm = bm > 0.0f ? 1.0f / bm : 0.0f, invBI = bI > 0.0f ? 1.0f / bI : 0.0f;
    for (int32_t child = 0; child < shape->GetChildCount(); ++child) {
      b2AABB box = f->GetAABB(child);
      box.lowerBound -= b2Vec2(d, d);
      box.upperBound += b2Vec2(d, d);
      b2DistanceProxy shapeProxy;
      shapeProxy.Set(shape, child);
      ForEachProxyNear(box, [&](int32_t a) {
          const b2Vec2 p = m_positions[size_t(a)];
          if (p.x < box.lowerBound.x || p.x > box.upperBound.x) return;
          b2DistanceProxy point;
          point.m_vertices = &p;
          point.m_count = 1;
          // The particle is a bare point, while useRadii adds the shape's own radius, so the
          // distance runs from the particle's centre to the shape's surface.
          point.m_radius = 0.0f;
          b2DistanceInput in;
          in.proxyA = shapeProxy;
          in.proxyB = point;
          in.transformA = xf;
          in.transformB.SetIdentity();
          in.useRadii = true;
          b2SimplexCache cache;
          cache.count = 0;
          b2DistanceOutput out;
          b2Distance(&out, &cache, &in);
          // At distance 0 the two points coincide and give no direction, and the next line would
          // divide by zero.
          if (out.distance >= d || out.distance <= 0.0f) return;
          const b2Vec2 n = (1.0f / out.distance) * (out.pointA - out.pointB);  // particle into the body
          const float invAm = (m_flags[size_t(a)] & PARTICLE_WALL) ? 0.0f : invMass;
          const float rpn = b2Cross(p - body->GetWorldCenter(), n);
          // The inverse of the mass the contact feels along its normal, including the body's
          // readiness to turn. A particle of mass 0.5 against a body of mass 2, pushed through its
          // centre, gives 2 + 0.5 and so a mass of 0.4. If neither side can move, the stored mass
          // is 0 and no impulse passes.
          const float invM = invAm + invBm + invBI * rpn * rpn;
          m_bodyContacts.push_back({a, body, 1.0f - out.distance * invD, invM > 0.0f ? 1.0f / invM : 0.0f, n});
      });
    }
  }
}

// Replaces the velocities of the run with those of one rigid motion, using its mean velocity and
// its spin. Earlier forces therefore count through their sum on the group, not on single
// particles.
void CPhysicsParticleSystem::SolveRigid(PhysicsParticleGroup& g, float dt) {
  if (g.last <= g.first) return;
  const b2Vec2 c = GroupCentre(g), lv = GroupLinearVelocity(g);
  const float w = GroupAngularVelocity(g);
  const b2Rot q(w * dt);
  const b2Vec2 shift = c + dt * lv;
  const float invDt = 1.0f / dt;
  for (int32_t i = g.first; i < g.last; ++i) {
    const b2Vec2 p = m_positions[size_t(i)];
    const b2Vec2 target = shift + b2Mul(q, p - c);
    // The velocity is the straight path to the turned place divided by the step, so the later move
    // lands exactly on it. A velocity tangent to the turn would let the group grow a little with
    // each step.
    m_velocities[size_t(i)] = invDt * (target - p);
  }
  // The recorded position and angle follow the same motion as the particles, so they stay in step
  // with them.
  g.position = shift + b2Mul(q, g.position - c);
  g.angle += w * dt;
}

// Casts each particle's path for this step against the nearby fixtures and shortens its velocity
// so that it stops at the surface. It must run after the forces and before the move, while the
// proxies still match the positions.
void CPhysicsParticleSystem::SolveCollision(b2World* world, float dt) {
  if (m_proxies.empty()) return;
  const float d = Diameter(), mass = ParticleMass(), invDt = 1.0f / dt;
  b2AABB all;
  all.lowerBound = all.upperBound = m_positions[size_t(m_proxies[0].index)];
  for (const Proxy& p : m_proxies) {
    // Both ends of the path go into the box, so fixtures that are reached only at the end of the
    // step are found too.
    const b2Vec2 a = m_positions[size_t(p.index)], b = a + dt * m_velocities[size_t(p.index)];
    all.lowerBound = b2Min(all.lowerBound, b2Min(a, b));
    all.upperBound = b2Max(all.upperBound, b2Max(a, b));
  }
  std::vector<b2Fixture*>& fixtures = QueryScratch();
  fixtures.clear();
  FixtureQuery query;
  query.found = &fixtures;
  world->QueryAABB(&query, all);
  for (b2Fixture* f : fixtures) {
    b2Body* body = f->GetBody();
    for (int32_t child = 0; child < f->GetShape()->GetChildCount(); ++child) {
      // A particle moves at most a diameter a step (the speed limit).
      b2AABB box = f->GetAABB(child);
      box.lowerBound -= b2Vec2(d, d);
      box.upperBound += b2Vec2(d, d);
      ForEachProxyNear(box, [&](int32_t index) {
          const size_t a = size_t(index);
          const b2Vec2 v = m_velocities[a];
          if (v.x == 0.0f && v.y == 0.0f) return;
          b2RayCastInput in;
          in.p1 = m_positions[a];
          in.p2 = in.p1 + dt * v;
          in.maxFraction = 1.0f;
          b2RayCastOutput out;
          if (!f->RayCast(&out, in, child)) return;
          // The stop lies a small distance off the surface along its normal, so that the next
          // step's ray starts outside the shape.
          const b2Vec2 stop = (1.0f - out.fraction) * in.p1 + out.fraction * in.p2 + b2_linearSlop * out.normal;
          const b2Vec2 nv = invDt * (stop - in.p1);
          m_velocities[a] = nv;
          // The body receives the momentum the particle loses. Leaving out the small offset, a
          // speed of 10 stopped at fraction 0.4 becomes 4, and the body gets 6 times the particle
          // mass. Later fixtures test the shortened velocity.
          body->ApplyLinearImpulse(mass * (v - nv), stop, true);
      });
    }
  }
}

void CPhysicsParticleSystem::RemoveZombies() {
  const int32_t n = Count();
  int32_t kept = 0;
  bool any = false;
  for (int32_t i = 0; i < n && !any; ++i) any = (m_flags[size_t(i)] & PARTICLE_ZOMBIE) != 0;
  if (!any) return;
  // Survivors before each index, to move the group runs.
  std::vector<int32_t>& before = m_before;
  // Holds one entry more than there are particles. For keep, dead, keep, dead, keep it becomes 0,
  // 1, 1, 2, 2, 3: a survivor's entry is its new index, and a run [1, 4) becomes [1, 2).
  before.resize(size_t(n) + 1);
  for (int32_t i = 0; i < n; ++i) {
    before[size_t(i)] = kept;
    if (m_flags[size_t(i)] & PARTICLE_ZOMBIE) continue;
    // Survivors move down in order, so a group's run stays contiguous. A target is never above its
    // source, so no unread entry is overwritten.
    if (kept != i) {
      const size_t to = size_t(kept), from = size_t(i);
      m_positions[to] = m_positions[from];
      m_velocities[to] = m_velocities[from];
      m_flags[to] = m_flags[from];
      m_colours[to] = m_colours[from];
      m_userData[to] = m_userData[from];
      m_groupIds[to] = m_groupIds[from];
    }
    ++kept;
  }
  before[size_t(n)] = kept;
  // The bonds of the dead go (a particle is gone when no survivor was
  // counted at it); the others follow their particles down.
  auto gone = [&](int32_t i) { return before[size_t(i) + 1] == before[size_t(i)]; };
  // Bonds of removed particles must go before the others are renumbered, since gone() needs the
  // old indices.
  std::erase_if(m_pairs, [&](const Pair& p) { return gone(p.a) || gone(p.b); });
  for (Pair& p : m_pairs) p.a = before[size_t(p.a)], p.b = before[size_t(p.b)];
  std::erase_if(m_triads, [&](const Triad& t) { return gone(t.a) || gone(t.b) || gone(t.c); });
  for (Triad& t : m_triads) t.a = before[size_t(t.a)], t.b = before[size_t(t.b)], t.c = before[size_t(t.c)];
  m_positions.resize(size_t(kept));
  m_velocities.resize(size_t(kept));
  m_flags.resize(size_t(kept));
  m_colours.resize(size_t(kept));
  m_userData.resize(size_t(kept));
  m_groupIds.resize(size_t(kept));
  for (size_t g = 0; g < m_groups.size();) {
    PhysicsParticleGroup& group = m_groups[g];
    // Just groups emptied by this pass can be erased here; one that was empty before is kept.
    const bool hadParticles = group.last > group.first;
    group.first = before[size_t(group.first)];
    group.last = before[size_t(group.last)];
    if (hadParticles && group.last == group.first && group.destroyAutomatically &&
        !(group.flags & PARTICLE_GROUP_CAN_BE_EMPTY)) {
      m_groups.erase(m_groups.begin() + ptrdiff_t(g));
      // The next group has slid into place g, so g must not advance.
      continue;
    }
    ++g;
  }
}

// Needs the weights that Step summed. The first pass adds up, for each particle, the normals of
// its contacts weighted by (1 - w) * w, which is greatest at half weight; the second uses the
// difference between the two sides.
void CPhysicsParticleSystem::SolveTensile(float critical) {
  m_accumulation.assign(m_positions.size(), b2Vec2(0.0f, 0.0f));
  for (const Contact& c : m_contacts) {
    if (!((m_flags[size_t(c.a)] | m_flags[size_t(c.b)]) & PARTICLE_TENSILE)) continue;
    const b2Vec2 weighted = ((1.0f - c.weight) * c.weight) * c.normal;
    m_accumulation[size_t(c.a)] -= weighted;
    m_accumulation[size_t(c.b)] += weighted;
  }
  const float pressure = kTensilePressureStrength * critical, normal = kTensileNormalStrength * critical;
  const float most = kMaxTensileChange * critical;
  for (const Contact& c : m_contacts) {
    if (!((m_flags[size_t(c.a)] | m_flags[size_t(c.b)]) & PARTICLE_TENSILE)) continue;
    const float h = m_weights[size_t(c.a)] + m_weights[size_t(c.b)];
    const b2Vec2 s = m_accumulation[size_t(c.b)] - m_accumulation[size_t(c.a)];
    // A positive value pushes apart, a negative one pulls together. With weights summing to 1 and
    // no normal difference, it is 0.2 * (1 - 2) = -0.2 critical speeds times the contact weight.
    // The cap bounds the push, not the pull.
    const float fn = std::min(pressure * (h - 2.0f) + normal * b2Dot(s, c.normal), most) * c.weight;
    const b2Vec2 f = fn * c.normal;
    m_velocities[size_t(c.a)] -= f;
    m_velocities[size_t(c.b)] += f;
  }
}

// Pulls each triangle toward its rest shape, turned to fit where its corners would be after this
// step. It works on predicted positions, so velocities already changed by earlier triads count.
void CPhysicsParticleSystem::SolveElastic(float dt) {
  const float strength = kElasticStrength / dt;
  for (const Triad& t : m_triads) {
    if (!((m_flags[size_t(t.a)] | m_flags[size_t(t.b)] | m_flags[size_t(t.c)]) & PARTICLE_ELASTIC)) continue;
    b2Vec2& va = m_velocities[size_t(t.a)];
    b2Vec2& vb = m_velocities[size_t(t.b)];
    b2Vec2& vc = m_velocities[size_t(t.c)];
    b2Vec2 pa = m_positions[size_t(t.a)] + dt * va, pb = m_positions[size_t(t.b)] + dt * vb,
           pc = m_positions[size_t(t.c)] + dt * vc;
    const b2Vec2 middle = (1.0f / 3.0f) * (pa + pb + pc);
    pa -= middle, pb -= middle, pc -= middle;
    // The turn that best lays the made shape over the present one.
    b2Rot r;
    // The summed cross and dot products are the sine and cosine of the best turn times a common
    // length, which the division by the root removes.
    r.s = b2Cross(t.pa, pa) + b2Cross(t.pb, pb) + b2Cross(t.pc, pc);
    r.c = b2Dot(t.pa, pa) + b2Dot(t.pb, pb) + b2Dot(t.pc, pc);
    const float r2 = r.s * r.s + r.c * r.c;
    // Corners collapsed onto one point give no angle, and values that are not finite would spread
    // into the velocities, so such a triad is left alone for this step.
    if (!(r2 > 0.0f) || !std::isfinite(r2)) continue;
    const float inverse = 1.0f / std::sqrt(r2);
    r.s *= inverse, r.c *= inverse;
    const float k = strength * t.strength;
    va += k * (b2Mul(r, t.pa) - pa);
    vb += k * (b2Mul(r, t.pb) - pb);
    vc += k * (b2Mul(r, t.pc) - pc);
  }
}

// Each end moves by a quarter of the length error at strength 1, so one pair alone halves it in a
// step. Rest length 0.75 and predicted length 1.15 move each end by 0.1 and leave 0.95.
void CPhysicsParticleSystem::SolveSpring(float dt) {
  const float strength = kSpringStrength / dt;
  for (const Pair& p : m_pairs) {
    if (!((m_flags[size_t(p.a)] | m_flags[size_t(p.b)]) & PARTICLE_SPRING)) continue;
    b2Vec2& va = m_velocities[size_t(p.a)];
    b2Vec2& vb = m_velocities[size_t(p.b)];
    const b2Vec2 d = (m_positions[size_t(p.b)] + dt * vb) - (m_positions[size_t(p.a)] + dt * va);
    const float length = d.Length();
    // With no length there is no direction to push in, and the next line would divide by zero.
    if (!(length > 0.0f)) continue;
    const b2Vec2 f = (strength * p.strength * (p.distance - length) / length) * d;
    va -= f;
    vb += f;
  }
}

void CPhysicsParticleSystem::SolveBarrier(float dt) {
  for (size_t i = 0; i < m_flags.size(); ++i)
    if ((m_flags[i] & (PARTICLE_BARRIER | PARTICLE_WALL)) == (PARTICLE_BARRIER | PARTICLE_WALL))
      m_velocities[i].SetZero();
  // Filled here and read by Step after the move, so it must start empty at each call.
  m_restores.clear();
  const float ahead = kBarrierSteps * dt, d = Diameter();
  for (const Pair& p : m_pairs) {
    if (!((m_flags[size_t(p.a)] | m_flags[size_t(p.b)]) & PARTICLE_BARRIER)) continue;
    const b2Vec2 pa = m_positions[size_t(p.a)], pb = m_positions[size_t(p.b)];
    const b2Vec2 va = m_velocities[size_t(p.a)], vb = m_velocities[size_t(p.b)];
    const b2Vec2 pba = pb - pa, vba = vb - va;
    const int32_t groupA = m_groupIds[size_t(p.a)], groupB = m_groupIds[size_t(p.b)];
    // The particles of the cells within a diameter of the line.
    b2AABB box;
    box.lowerBound = b2Min(pa, pb) - b2Vec2(d, d);
    box.upperBound = b2Max(pa, pb) + b2Vec2(d, d);
    ForEachProxyNear(box, [&](int32_t c) {
      const b2Vec2 pc = m_positions[size_t(c)];
      const int32_t groupC = m_groupIds[size_t(c)];
      // Particles of either end's own group may cross the line.
      if (groupC == groupA || groupC == groupB) return;
      // When does c cross the moving line from a to b, and where along it:
      // (1 - s)(pa + t va) + s (pb + t vb) = pc + t vc.
      const b2Vec2 vc = m_velocities[size_t(c)];
      const b2Vec2 pca = pc - pa, vca = vc - va;
      // At a crossing c lies on the line, so the cross product e2 * t * t + e1 * t + e0 is zero.
      // For a at (0, 0) and b at (1, 0), both still, and c at (0.5, 0.2) falling at 4, e1 = -4 and
      // e0 = 0.2, so t = 0.05 and s = 0.5.
      const float e2 = b2Cross(vba, vca), e1 = b2Cross(pba, vca) - b2Cross(pca, vba), e0 = b2Cross(pba, pca);
      auto along = [&](float t) {
        const b2Vec2 qba = pba + t * vba, qca = pca + t * vca;
        const float q2 = b2Dot(qba, qba);
        // The fraction of the way from a to b. A line shrunk to a point gives -1, which the range
        // tests on s reject.
        return q2 > 0.0f ? b2Dot(qba, qca) / q2 : -1.0f;
      };
      float s;
      if (e2 == 0.0f) {
        // The distance from the line does not change, so there is no moment of crossing.
        if (e1 == 0.0f) return;
        const float t = -e0 / e1;
        if (!(t >= 0.0f && t < ahead)) return;
        s = along(t);
        if (!(s >= 0.0f && s <= 1.0f)) return;
      } else {
        const float det = e1 * e1 - 4.0f * e0 * e2;
        if (!(det >= 0.0f)) return;
        const float root = std::sqrt(det);
        float t1 = (-e1 - root) / (2.0f * e2), t2 = (-e1 + root) / (2.0f * e2);
        // The earlier crossing is tried first. The later one counts only if the earlier lies
        // outside the time window or off the segment.
        if (t1 > t2) std::swap(t1, t2);
        s = along(t1);
        if (!(t1 >= 0.0f && t1 < ahead && s >= 0.0f && s <= 1.0f)) {
          if (!(t2 >= 0.0f && t2 < ahead)) return;
          s = along(t2);
          if (!(s >= 0.0f && s <= 1.0f)) return;
        }
      }
      // c moves with the line for this step and gets its own velocity back
      // after the moves, whatever the step did to the velocity it moved
      // with (a fixture in its way rewrites that one).
      m_restores.push_back({c, vc});
      m_velocities[size_t(c)] = va + s * vba;
    });
  }
}

// Scales the vector, so its direction stays: at a limit of 6, a speed of 12 is multiplied by
// sqrt(36 / 144) = 0.5. Comparing squares spares the root for slower particles.
void CPhysicsParticleSystem::LimitVelocities(float critical2) {
  for (b2Vec2& v : m_velocities) {
    const float v2 = v.LengthSquared();
    if (v2 > critical2) v *= std::sqrt(critical2 / v2);
  }
}

// Runs one step on the positions found at its start. The solvers change velocities one after
// another and see each other's results, so their order is part of the behaviour. A step that is
// zero, negative or not finite does nothing, and marked particles then stay.
void CPhysicsParticleSystem::Step(b2World* world, float dt) {
  if (!(dt > 0.0f) || !std::isfinite(dt)) return;
  if (Count() == 0) return;
  FindContacts();
  FindBodyContacts(world);
  const size_t n = size_t(Count());
  const float d = Diameter(), invMass = 1.0f / ParticleMass();
  // The critical speed crosses one diameter in one step: diameter 0.1 at a sixtieth of a second
  // gives 6. The solvers scale their pushes by it and the speed limit holds to it.
  const float critical = d / dt, critical2 = critical * critical;

  // A particle's weight is the sum over its contacts with particles and bodies. It measures how
  // crowded the particle is, and both the tension and pressure passes read it.
  m_weights.assign(n, 0.0f);
  for (const Contact& c : m_contacts) {
    m_weights[size_t(c.a)] += c.weight;
    m_weights[size_t(c.b)] += c.weight;
  }
  for (const BodyContact& c : m_bodyContacts) m_weights[size_t(c.index)] += c.weight;

  const b2Vec2 gravity = (dt * m_gravityScale) * world->GetGravity();
  uint32_t all = 0;
  for (size_t i = 0; i < n; ++i) {
    // The union of the flags lets whole passes be skipped when no particle asks for them.
    all |= m_flags[i];
    m_velocities[i] += gravity;
  }
  LimitVelocities(critical2);

  if (all & PARTICLE_VISCOUS) {
    for (const Contact& c : m_contacts) {
      if (!((m_flags[size_t(c.a)] | m_flags[size_t(c.b)]) & PARTICLE_VISCOUS)) continue;
      const b2Vec2 f = (kViscousStrength * c.weight) * (m_velocities[size_t(c.b)] - m_velocities[size_t(c.a)]);
      m_velocities[size_t(c.a)] += f;
      m_velocities[size_t(c.b)] -= f;
    }
    for (const BodyContact& c : m_bodyContacts) {
      if (!(m_flags[size_t(c.index)] & PARTICLE_VISCOUS)) continue;
      const b2Vec2 p = m_positions[size_t(c.index)];
      // An impulse built on the contact's mass; the particle takes it divided by its own mass and
      // the body takes the opposite, so momentum is kept.
      const b2Vec2 f = (kViscousStrength * c.mass * c.weight) *
                       (c.body->GetLinearVelocityFromWorldPoint(p) - m_velocities[size_t(c.index)]);
      m_velocities[size_t(c.index)] += invMass * f;
      c.body->ApplyLinearImpulse(-f, p, true);
    }
  }
  if (all & PARTICLE_POWDER) {
    // The threshold 0.25 is the contact weight at the filling distance of 0.75 diameters, so
    // powder at that spacing is not pushed. A weight of 0.65 gives 0.5 * 0.4 = 0.2 critical
    // speeds.
    const float strength = kPowderStrength * critical, minWeight = 1.0f - kStride;
    for (const Contact& c : m_contacts) {
      if (!((m_flags[size_t(c.a)] | m_flags[size_t(c.b)]) & PARTICLE_POWDER) || c.weight <= minWeight) continue;
      const b2Vec2 f = (strength * (c.weight - minWeight)) * c.normal;
      m_velocities[size_t(c.a)] -= f;
      m_velocities[size_t(c.b)] += f;
    }
  }

  if (all & PARTICLE_TENSILE) SolveTensile(critical);

  // Pressure: a linear function of the contact weights beyond rest.
  const float criticalPressure = m_density * critical2;
  const float perWeight = kPressureStrength * criticalPressure, maxPressure = kMaxPressure * criticalPressure;
  m_pressures.assign(n, 0.0f);
  for (size_t i = 0; i < n; ++i)
    m_pressures[i] = std::min(perWeight * std::max(0.0f, m_weights[i] - kMinWeight), maxPressure);
  // This times the critical pressure is the critical speed. Two particles both at the pressure cap
  // have h = 0.5 in those units and each change by half a critical speed times the contact weight.
  const float perPressure = dt / (m_density * d);
  for (const BodyContact& c : m_bodyContacts) {
    const b2Vec2 p = m_positions[size_t(c.index)];
    // The body has no pressure of its own, so the contact's weight stands in for it. A lone
    // particle, whose pressure is zero, is thus still pushed off.
    const float h = m_pressures[size_t(c.index)] + perWeight * c.weight;
    const b2Vec2 f = (perPressure * c.weight * c.mass * h) * c.normal;
    m_velocities[size_t(c.index)] -= invMass * f;
    c.body->ApplyLinearImpulse(f, p, true);
  }
  for (const Contact& c : m_contacts) {
    const float h = m_pressures[size_t(c.a)] + m_pressures[size_t(c.b)];
    const b2Vec2 f = (perPressure * c.weight * h) * c.normal;
    m_velocities[size_t(c.a)] -= f;
    m_velocities[size_t(c.b)] += f;
  }

  // Damping of the approach speed along each contact: at most the whole of
  // it (a stronger damping would throw the pair apart faster than they came,
  // and faster again the next step).
  const float quadratic = 1.0f / critical, dampingStrength = std::clamp(m_damping, 0.0f, 1.0f);
  for (const BodyContact& c : m_bodyContacts) {
    const b2Vec2 p = m_positions[size_t(c.index)];
    const float vn = b2Dot(c.body->GetLinearVelocityFromWorldPoint(p) - m_velocities[size_t(c.index)], c.normal);
    // The normal points from the particle into the body, so a relative speed of zero or more means
    // they are not approaching, and nothing is damped.
    if (vn >= 0.0f) continue;
    // The larger of the set damping and one that grows with speed, the latter held to 0.5. At
    // setting 1, weight 0.2 and an approach of 0.3 critical speeds, it is max(0.2, 0.3) = 0.3.
    const float damping = std::max(dampingStrength * c.weight, std::min(-quadratic * vn, 0.5f));
    const b2Vec2 f = (damping * c.mass * vn) * c.normal;
    m_velocities[size_t(c.index)] += invMass * f;
    c.body->ApplyLinearImpulse(-f, p, true);
  }
  for (const Contact& c : m_contacts) {
    const float vn = b2Dot(m_velocities[size_t(c.b)] - m_velocities[size_t(c.a)], c.normal);
    if (vn >= 0.0f) continue;
    const float damping = std::max(dampingStrength * c.weight, std::min(-quadratic * vn, 0.5f));
    const b2Vec2 f = (damping * vn) * c.normal;
    m_velocities[size_t(c.a)] += f;
    m_velocities[size_t(c.b)] -= f;
  }

  // The bonds pull with the velocities left after every other force.
  if (all & PARTICLE_ELASTIC) SolveElastic(dt);
  if (all & PARTICLE_SPRING) SolveSpring(dt);
  // A bond stretched far (a particle held or carried away from its
  // partners) pulls in proportion, and a particle of many bonds sums them:
  // the speed limit again, so that none leaves faster than a diameter a step.
  if (all & (PARTICLE_ELASTIC | PARTICLE_SPRING)) LimitVelocities(critical2);

  // Solid groups push the particles of other groups out.
  bool anySolid = false, anyRigid = false;
  for (const PhysicsParticleGroup& g : m_groups) {
    anySolid |= (g.flags & PARTICLE_GROUP_SOLID) != 0;
    anyRigid |= (g.flags & PARTICLE_GROUP_RIGID) != 0;
  }
  if (anySolid) {
    // A twentieth of the critical speed at full weight, taken once for each side of the contact
    // that belongs to a solid group, so twice between two solid groups.
    const float ejection = kEjectionStrength * 0.1f * d / dt;
    for (const Contact& c : m_contacts) {
      const int32_t ga = m_groupIds[size_t(c.a)], gb = m_groupIds[size_t(c.b)];
      if (ga == gb) continue;
      const PhysicsParticleGroup* a = ga >= 0 ? FindGroup(ga) : nullptr;
      const PhysicsParticleGroup* b = gb >= 0 ? FindGroup(gb) : nullptr;
      const float h = float((a && (a->flags & PARTICLE_GROUP_SOLID)) + (b && (b->flags & PARTICLE_GROUP_SOLID)));
      if (h == 0.0f) continue;
      const b2Vec2 f = (ejection * h * c.weight) * c.normal;
      m_velocities[size_t(c.a)] -= f;
      m_velocities[size_t(c.b)] += f;
    }
  }
  // Runs after the forces, because it averages them into the group's motion and overwrites the
  // separate velocities.
  if (anyRigid)
    for (PhysicsParticleGroup& g : m_groups)
      if (g.flags & PARTICLE_GROUP_RIGID) SolveRigid(g, dt);
  // Comes after the rigid groups, which would otherwise hand their motion to wall particles in
  // their run.
  if (all & PARTICLE_WALL)
    for (size_t i = 0; i < n; ++i)
      if (m_flags[i] & PARTICLE_WALL) m_velocities[i].SetZero();

  if (all & PARTICLE_BARRIER) SolveBarrier(dt);

  // Comes after the velocity changes above, since a push added later could carry a particle
  // through a surface.
  SolveCollision(world, dt);
  for (size_t i = 0; i < n; ++i)
    if (!(m_flags[i] & PARTICLE_ZOMBIE)) m_positions[i] += dt * m_velocities[i];
  // Last first: a particle held by more than one pair ends with the
  // velocity it had before the first.
  if (all & PARTICLE_BARRIER)
    for (auto r = m_restores.rbegin(); r != m_restores.rend(); ++r) m_velocities[size_t(r->index)] = r->velocity;

  if (all & PARTICLE_COLOUR_MIXING) {
    for (const Contact& c : m_contacts) {
      if (!(m_flags[size_t(c.a)] & m_flags[size_t(c.b)] & PARTICLE_COLOUR_MIXING)) continue;
      PhysicsParticleColour& a = m_colours[size_t(c.a)];
      PhysicsParticleColour& b = m_colours[size_t(c.b)];
      auto mix = [](uint8_t& x, uint8_t& y) {
        // A quarter of the difference passes over: 0 and 200 give 25600 >> 9 = 50, and so 50 and
        // 150. What one channel gains the other loses, and both results stay between the old
        // values, so neither overflows.
        const int32_t delta = (128 * (int32_t(y) - int32_t(x))) >> 9;
        x = uint8_t(int32_t(x) + delta);
        y = uint8_t(int32_t(y) - delta);
      };
      mix(a.r, b.r);
      mix(a.g, b.g);
      mix(a.b, b.b);
      mix(a.a, b.a);
    }
  }
  // Must be last: contacts and the velocities to restore refer to particles by index, and this
  // renumbers them.
  RemoveZombies();
}
