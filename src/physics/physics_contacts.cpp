/*
 * Records which fixtures touched during the physics step and turns the records into collision
 * events afterwards. CRunnerContactListener passes contacts between two instances to
 * CPhysicsWorld::AddContact, and the stack keeps one record per fixture pair, found again through
 * a hash index. DispatchContacts later pops the records and performs the event for both instances.
 * While an event runs, m_currentContact names its record, and the collision point and normal
 * queries answer from that. ForgetFixture cuts a fixture out of the records so that it is not
 * followed once gone.
 */
#include "physics/physics_contacts.h"

#include <algorithm>
#include <cstring>

#include "base/console.h"
#include "physics/physics_hooks.h"
#include "physics/physics_world.h"
#include "value/instance.h"

namespace {

// The stack's first capacity, and the least it grows by.
constexpr int32_t kGrowth = 10;

// A null fixture, as ForgetFixture leaves in a record, gives a null instance.
CInstance* InstanceOf(const b2Fixture* f) {
  return f ? reinterpret_cast<CInstance*>(const_cast<b2Body*>(f->GetBody())->GetUserData().pointer) : nullptr;
}

// Only a pair of two instances' bodies makes events: the others (bodies
// the kit was given without an instance) need no record.
bool BetweenInstances(const b2Contact* contact) {
  return InstanceOf(contact->GetFixtureA()) && InstanceOf(contact->GetFixtureB());
}

// Ordering the two addresses first gives (a, b) and (b, a) the same hash. The last shift mixes
// high bits into the low ones, the only bits the slot mask keeps.
uint64_t PairHash(const b2Fixture* a, const b2Fixture* b) {
  uint64_t x = uint64_t(uintptr_t(std::min(a, b))), y = uint64_t(uintptr_t(std::max(a, b)));
  uint64_t h = x * 0x9E3779B97F4A7C15ull ^ (y + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full;
  return h ^ (h >> 29);
}

bool SamePair(const PhysicsContactRecord& r, const b2Fixture* a, const b2Fixture* b) {
  return (r.fixtureA == a && r.fixtureB == b) || (r.fixtureA == b && r.fixtureB == a);
}

}  // namespace

// ---- the stack ------------------------------------------------------------------------

CPhysicsContactStack::CPhysicsContactStack() {
  m_records = new PhysicsContactRecord[kGrowth];
  m_capacity = kGrowth;
}

CPhysicsContactStack::~CPhysicsContactStack() {
  delete[] m_records;
  delete[] m_index;
}

// Linear probing from the pair's hash slot. The loop ends because IndexPair keeps at least half
// the slots at -1.
int32_t CPhysicsContactStack::FindPair(const b2Fixture* a, const b2Fixture* b) const {
  if (m_indexSize == 0) return -1;
  const uint32_t mask = uint32_t(m_indexSize - 1);
  for (uint32_t slot = uint32_t(PairHash(a, b)) & mask;; slot = (slot + 1) & mask) {
    const int32_t r = m_index[slot];
    if (r < 0) return -1;
    // Pop lowers m_count but leaves its index slots filled, so a slot may name a popped record;
    // the search steps past it.
    if (r < m_count && SamePair(m_records[r], a, b)) return r;
  }
}

// The size stays a power of two, as the slot mask requires. Rebuilding from the live records also
// drops slots left by popped ones.
void CPhysicsContactStack::GrowIndex() {
  const int32_t size = m_indexSize ? m_indexSize * 2 : 64;
  delete[] m_index;
  m_index = new int32_t[size_t(size)];
  std::fill(m_index, m_index + size, -1);
  m_indexSize = size;
  m_indexed = 0;
  for (int32_t r = 0; r < m_count; ++r) IndexPair(r);
}

void CPhysicsContactStack::IndexPair(int32_t record) {
  // Keeps the index at most half full: with 64 slots the 33rd entry (2 * 33 = 66) doubles it to
  // 128.
  if (2 * (m_indexed + 1) > m_indexSize) {
    GrowIndex();  // indexes every record, this one included when it is counted
    if (record < m_count) return;
  }
  const uint32_t mask = uint32_t(m_indexSize - 1);
  const PhysicsContactRecord& r = m_records[record];
  uint32_t slot = uint32_t(PairHash(r.fixtureA, r.fixtureB)) & mask;
  while (m_index[slot] >= 0) slot = (slot + 1) & mask;
  m_index[slot] = record;
  ++m_indexed;
}

void CPhysicsContactStack::Push(b2Contact* contact) {
  b2Fixture* a = contact->GetFixtureA();
  b2Fixture* b = contact->GetFixtureB();
  b2WorldManifold world;
  // Box2D fills in only the points the manifold has; the others stay zero in the stored copy.
  std::memset(static_cast<void*>(&world), 0, sizeof world);
  contact->GetWorldManifold(&world);
  // A pair reported again before its record is popped adds a manifold to that record, so it still
  // makes one dispatch.
  const int32_t found = FindPair(a, b);
  if (found >= 0) {
    AddManifold(&m_records[found], *contact->GetManifold(), world);
    return;
  }
  if (m_count == m_capacity) {
    // Doubling, not 10 more at a time: a pile of a thousand touching bodies
    // would otherwise copy the records a hundred times on its first frame.
    const int32_t capacity = std::max(m_capacity + kGrowth, m_capacity * 2);
    auto* grown = new PhysicsContactRecord[size_t(capacity)];
    std::copy(m_records, m_records + m_count, grown);
    delete[] m_records;
    m_records = grown;
    m_capacity = capacity;
  }
  PhysicsContactRecord& r = m_records[m_count++];
  r.manifoldCount = 1;
  r.fixtureA = a;
  r.fixtureB = b;
  r.manifolds[0] = *contact->GetManifold();
  r.worldManifolds[0] = world;
  IndexPair(m_count - 1);
}

// Last in, first out. The storage is kept, so the returned record stays readable until a Push
// reuses its place.
PhysicsContactRecord* CPhysicsContactStack::Pop() {
  if (m_count == 0) return nullptr;
  PhysicsContactRecord* r = &m_records[--m_count];
  if (m_count == 0) Clear();
  return r;
}

void CPhysicsContactStack::Clear() {
  m_count = 0;
  // An index with nothing entered is already all -1, so steps without contacts skip the fill.
  if (m_indexed > 0) std::fill(m_index, m_index + m_indexSize, -1);
  m_indexed = 0;
}

void CPhysicsContactStack::AddManifold(PhysicsContactRecord* record, const b2Manifold& manifold,
                                       const b2WorldManifold& world) {
  // Further manifolds are dropped with a warning; the record keeps those it has.
  if (record->manifoldCount >= PhysicsContactRecord::kMaxManifolds) {
    ErrorConsole->Output("WARNING: Too many manifolds in collision\n");
    return;
  }
  record->manifolds[record->manifoldCount] = manifold;
  record->worldManifolds[record->manifoldCount] = world;
  ++record->manifoldCount;
}

// ---- the listener -----------------------------------------------------------------------

void CRunnerContactListener::BeginContact(b2Contact* contact) {
  // Box2D does not solve sensor contacts, so PostSolve never reports them and they are recorded
  // when the touch begins. Solid pairs are left to PostSolve.
  if ((contact->GetFixtureA()->IsSensor() || contact->GetFixtureB()->IsSensor()) && BetweenInstances(contact))
    m_world->AddContact(contact);
}

void CRunnerContactListener::PostSolve(b2Contact* contact, const b2ContactImpulse*) {
  if (BetweenInstances(contact)) m_world->AddContact(contact);
}

// ---- the world's contacts ------------------------------------------------------------------

void CPhysicsWorld::AddContact(b2Contact* contact) { m_contacts->Push(contact); }

void CPhysicsWorld::ForgetFixture(b2Fixture* fixture) {
  auto forget = [fixture](PhysicsContactRecord* r) {
    if (r->fixtureA == fixture) r->fixtureA = nullptr;
    if (r->fixtureB == fixture) r->fixtureB = nullptr;
  };
  for (int32_t i = 0; i < m_contacts->Count(); ++i) forget(m_contacts->Record(i));
  // The current record has been popped and lies beyond Count(), so the loop above misses it.
  if (m_currentContact) forget(m_currentContact);
}

void CPhysicsWorld::DispatchContacts() {
  // An error escaping an event leaves no record and no current contact
  // behind: the records name fixtures that may be gone by the next frame.
  struct Done {
    CPhysicsWorld* world;
    ~Done() {
      world->m_currentContact = nullptr;
      world->m_contacts->Clear();
    }
  } done{this};
  while (PhysicsContactRecord* r = m_contacts->Pop()) {
    CInstance* a = InstanceOf(r->fixtureA);
    CInstance* b = InstanceOf(r->fixtureB);
    // One of the fixtures was forgotten after the contact was recorded, perhaps by an earlier
    // event of this same loop.
    if (!a || !b) continue;
    // Set before the events so that code they run can query the points of this contact.
    m_currentContact = r;
    if (!(a->m_instFlags & INSTFLAG_DESTROYED) && !(b->m_instFlags & INSTFLAG_DESTROYED)) {
      Physics_PerformEvent(a, b, 4, b->i_objindex);
      Physics_PerformEvent(b, a, 4, a->i_objindex);
    }
    m_currentContact = nullptr;
  }
}

// Counts over all manifolds of the current record; 0 outside an event or for an instance that is
// not part of the contact.
int32_t CPhysicsWorld::CollisionPointCount(CInstance* instance) const {
  const PhysicsContactRecord* r = m_currentContact;
  if (!r || !instance || (InstanceOf(r->fixtureA) != instance && InstanceOf(r->fixtureB) != instance)) return 0;
  int32_t n = 0;
  for (int32_t i = 0; i < r->manifoldCount; ++i) n += r->manifolds[i].pointCount;
  return n;
}

// k runs through the manifolds as one list. With 2 points in the first and 1 in the second, k = 2
// becomes 0 after the first and picks the second's only point. On false, x and y are left
// untouched.
bool CPhysicsWorld::CollisionPoint(CInstance* instance, int32_t k, float* x, float* y, bool normal) const {
  if (k < 0 || k >= CollisionPointCount(instance)) return false;
  const PhysicsContactRecord* r = m_currentContact;
  for (int32_t i = 0; i < r->manifoldCount; ++i) {
    if (k >= r->manifolds[i].pointCount) {
      k -= r->manifolds[i].pointCount;
      continue;
    }
    const b2WorldManifold& w = r->worldManifolds[i];
    // A manifold has one normal, shared by its points. It is a direction, so it is not scaled.
    if (normal) {
      *x = w.normal.x;
      *y = w.normal.y;
    } else {
      // Positions are stored in physics units: with m_scale 0.1, x = 2.5 becomes 25 pixels.
      const float toPixels = 1.0f / m_scale;
      *x = w.points[k].x * toPixels;
      *y = w.points[k].y * toPixels;
    }
    return true;
  }
  return false;
}

// This and the two functions below ask the current world; without one they give 0 or false.
int32_t CPhysicsWorld::GetCollisionPointCount(CInstance* instance) {
  const CPhysicsWorld* world = Physics_CurrentWorld();
  return world ? world->CollisionPointCount(instance) : 0;
}

bool CPhysicsWorld::GetCollisionPoint(CInstance* instance, int32_t k, float* x, float* y) {
  const CPhysicsWorld* world = Physics_CurrentWorld();
  return world && world->CollisionPoint(instance, k, x, y, false);
}

bool CPhysicsWorld::GetCollisionNormal(CInstance* instance, int32_t k, float* x, float* y) {
  const CPhysicsWorld* world = Physics_CurrentWorld();
  return world && world->CollisionPoint(instance, k, x, y, true);
}
