#include "physics/physics_move_buffer.h"

#include <box2d/box2d.h>

#include "physics/physics_kit.h"

namespace {

// The broad phase's move buffer, reached through its members: an explicit
// instantiation may name private members, and the friend it defines hands
// the member pointers out.
struct MoveBufferTag {
  using type = int32* b2BroadPhase::*;
  friend type Member(MoveBufferTag);
};
struct MoveCountTag {
  using type = int32 b2BroadPhase::*;
  friend type Member(MoveCountTag);
};
template <typename Tag, typename Tag::type M>
struct Reach {
  friend typename Tag::type Member(Tag) { return M; }
};
template struct Reach<MoveBufferTag, &b2BroadPhase::m_moveBuffer>;
template struct Reach<MoveCountTag, &b2BroadPhase::m_moveCount>;

b2BroadPhase& BroadPhase(b2World* kit) {
  return const_cast<b2ContactManager&>(kit->GetContactManager()).m_broadPhase;
}

}  // namespace

void CPhysicsMoveBuffer::BeforeGoing(const PhysicsKitGoing& going) {
  // The kit refuses removals inside its step; a disabled body has no
  // proxies to take out.
  if (m_kit->IsLocked() || !going.body->IsEnabled() || m_hidden >= 0) return;
  // One proxy costs the kit one read of the list, as the pass would.
  int32_t proxies = 0;
  going.ForEach([&](const b2Fixture* f) { proxies += f->GetShape()->GetChildCount(); });
  if (proxies <= 1) return;
  b2BroadPhase& broadPhase = BroadPhase(m_kit);
  int32* list = broadPhase.*Member(MoveBufferTag{});
  int32& count = broadPhase.*Member(MoveCountTag{});
  // The kit's removal leaves an empty entry in place of each going proxy,
  // and its pairing passes over empty entries: the entries that stay keep
  // their order, closed up.
  int32 kept = 0;
  for (int32 i = 0; i < count; ++i) {
    if (list[i] == b2BroadPhase::e_nullProxy) continue;
    const auto* proxy = static_cast<const b2FixtureProxy*>(broadPhase.GetUserData(list[i]));
    if (!going.Holds(proxy->fixture)) list[kept++] = list[i];
  }
  // While it destroys them the kit calls nothing of ours that lists or
  // removes a proxy: the world sets no destruction listener, and the end of
  // each touching contact the kit destroys reaches the contact listener's
  // EndContact, which does nothing (physics_contacts.h). So nothing is
  // listed, and no removal nests, while the list is hidden.
  m_hidden = kept;
  count = 0;
}

void CPhysicsMoveBuffer::ForgetListed() {
  if (m_hidden < 0) BroadPhase(m_kit).*Member(MoveCountTag{}) = 0;
}

void CPhysicsMoveBuffer::AfterGoing() {
  if (m_hidden < 0) return;
  BroadPhase(m_kit).*Member(MoveCountTag{}) = m_hidden;
  m_hidden = -1;
}
