// Contacts: while the kit steps a world, its contact listener gathers the
// touching fixture pairs into the world's contact stack, one record per
// pair with one manifold per sub-step (at most 8). After the last sub-step
// the world pops the records, last first, and performs the collision event
// of each instance of a pair with the other; while an event runs the popped
// record is the world's current contact, which the phy_collision variables
// read.
#pragma once
#include <box2d/box2d.h>

#include <cstdint>

class CPhysicsWorld;

struct PhysicsContactRecord {
  static constexpr int32_t kMaxManifolds = 8;
  int32_t manifoldCount = 0;
  b2Fixture* fixtureA = nullptr;  // null once forgotten
  b2Fixture* fixtureB = nullptr;
  b2Manifold manifolds[kMaxManifolds];
  b2WorldManifold worldManifolds[kMaxManifolds];
};

// The frame's records. The array is kept from frame to frame; only the
// count returns to 0 as the records are popped. A pair's record is found
// through a small open-addressed index of the frame's pairs, which holds
// the same order as a search from the first record would give.
class CPhysicsContactStack {
 public:
  CPhysicsContactStack();
  ~CPhysicsContactStack();
  CPhysicsContactStack(const CPhysicsContactStack&) = delete;
  CPhysicsContactStack& operator=(const CPhysicsContactStack&) = delete;

  void Push(b2Contact* contact);
  // The last record, or null; the record stays valid until the next Push.
  PhysicsContactRecord* Pop();
  // Drops every record.
  void Clear();
  int32_t Count() const { return m_count; }
  int32_t Capacity() const { return m_capacity; }
  PhysicsContactRecord* Record(int32_t i) { return &m_records[i]; }
  static void AddManifold(PhysicsContactRecord* record, const b2Manifold& manifold, const b2WorldManifold& world);

 private:
  int32_t FindPair(const b2Fixture* a, const b2Fixture* b) const;
  void IndexPair(int32_t record);
  void GrowIndex();

  PhysicsContactRecord* m_records = nullptr;
  int32_t m_count = 0;
  int32_t m_capacity = 0;
  // The pair index: record numbers (-1 empty), a power-of-two size at least
  // twice the count; emptied when the stack empties.
  int32_t* m_index = nullptr;
  int32_t m_indexSize = 0;
  int32_t m_indexed = 0;
};

class CRunnerContactListener final : public b2ContactListener {
 public:
  explicit CRunnerContactListener(CPhysicsWorld* world) : m_world(world) {}
  // Records the contact when either fixture is a sensor.
  void BeginContact(b2Contact* contact) override;
  void EndContact(b2Contact*) override {}
  void PreSolve(b2Contact*, const b2Manifold*) override {}
  // Records the contact.
  void PostSolve(b2Contact* contact, const b2ContactImpulse* impulses) override;

 private:
  CPhysicsWorld* m_world;
};
