#include "physics/physics_move_buffer.h"

#include <box2d/box2d.h>

#include "physics/physics_kit.h"

namespace {

// The kit's contact manager, whose pairing passes the books call (the kit's
// world gives it out read-only).
b2ContactManager& ContactManager(b2World* kit) { return const_cast<b2ContactManager&>(kit->GetContactManager()); }

// The filter holds the going fixtures for the scope.
class FilterOut {
 public:
  FilterOut(PhysicsKitContactFilter* filter, const PhysicsKitGoing& going) : m_filter(filter) {
    if (m_filter) m_filter->SetGoing(&going);
  }
  ~FilterOut() {
    if (m_filter) m_filter->SetGoing(nullptr);
  }
  FilterOut(const FilterOut&) = delete;
  FilterOut& operator=(const FilterOut&) = delete;

 private:
  PhysicsKitContactFilter* m_filter;
};

// A pairing pass that makes nothing of the pairs.
struct DropPairs {
  void AddPair(void*, void*) {}
};

int64_t BodyProxies(const b2Body* body) {
  int64_t proxies = 0;
  for (const b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) proxies += PhysicsKit_ProxyCount(f);
  return proxies;
}

}  // namespace

void CPhysicsMoveBuffer::Made(const b2Fixture* head, int32_t count) {
  m_pairsAtStepStart = true;
  m_touched.clear();
  m_gone.clear();
  const b2Fixture* f = head;
  for (int32_t i = 0; f && i < count; ++i, f = f->GetNext()) m_entries += uint64_t(PhysicsKit_ProxyCount(f));
}

void CPhysicsMoveBuffer::Moved(const b2Body* body) {
  m_pairsAtStepStart = true;
  m_touched.clear();
  m_gone.clear();
  m_entries += uint64_t(BodyProxies(body));
}

void CPhysicsMoveBuffer::Touched(const b2Body* body) {
  for (const b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) Touched(f);
}

void CPhysicsMoveBuffer::Touched(const b2Fixture* fixture) {
  m_entries += uint64_t(PhysicsKit_ProxyCount(fixture));
  if (!m_pairsAtStepStart) m_touched.push_back(fixture);
}

void CPhysicsMoveBuffer::Paired() {
  m_pairsAtStepStart = false;
  m_touched.clear();
  m_gone.clear();
  Empty();
}

void CPhysicsMoveBuffer::Empty() {
  m_entries = 0;
  m_reads = 0;
  m_goneProxies = 0;
}

void CPhysicsMoveBuffer::DropAll() {
  DropPairs drop;
  ContactManager(m_kit).m_broadPhase.UpdatePairs(&drop);
  Paired();
}

void CPhysicsMoveBuffer::BeforeGoing(const PhysicsKitGoing& going) {
  m_touchAgain = false;
  // The kit refuses removals inside its step.
  if (m_kit->IsLocked()) return;
  // Touched fixtures that go (or lose their proxies) are not touched again.
  if (!m_touched.empty()) going.ForEach([&](const b2Fixture* f) { m_gone.insert(f); });
  const uint64_t proxies = uint64_t(going.ProxyCount());
  if (proxies == 0) return;
  const uint64_t reads = proxies * m_entries;
  if (m_reads + reads <= kReadsPerProxy * (m_entries + m_goneProxies + proxies)) {
    m_reads += reads;
    m_goneProxies += proxies;
    return;
  }
  if (m_pairsAtStepStart) {
    // Their contacts go first, as the kit's removal takes them (its pass
    // checks each pair it finds against one body's contacts).
    b2ContactManager& contacts = ContactManager(m_kit);
    for (b2ContactEdge* edge = const_cast<b2Body*>(going.body)->GetContactList(); edge;) {
      b2Contact* c = edge->contact;
      edge = edge->next;
      if (going.Holds(c->GetFixtureA()) || going.Holds(c->GetFixtureB())) contacts.Destroy(c);
    }
    const FilterOut out(m_filter, going);
    contacts.FindNewContacts();
  } else {
    DropPairs drop;
    ContactManager(m_kit).m_broadPhase.UpdatePairs(&drop);
    m_touchAgain = true;
  }
  Empty();
}

void CPhysicsMoveBuffer::AfterGoing() {
  if (!m_touchAgain) return;
  m_touchAgain = false;
  for (const b2Fixture* f : m_touched) {
    if (m_gone.count(f)) continue;
    const_cast<b2Fixture*>(f)->Refilter();
    m_entries += uint64_t(PhysicsKit_ProxyCount(f));
  }
}
