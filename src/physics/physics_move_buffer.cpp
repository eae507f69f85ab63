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
  b2BroadPhase& broadPhase = BroadPhase(m_kit);
  int32* list = broadPhase.*Member(MoveBufferTag{});
  int32& count = broadPhase.*Member(MoveCountTag{});
  // As the kit's removal of each proxy leaves it: an empty entry in place.
  for (int32 i = 0; i < count; ++i) {
    if (list[i] == b2BroadPhase::e_nullProxy) continue;
    const auto* proxy = static_cast<const b2FixtureProxy*>(broadPhase.GetUserData(list[i]));
    if (going.Holds(proxy->fixture)) list[i] = b2BroadPhase::e_nullProxy;
  }
  m_hidden = count;
  count = 0;
}

void CPhysicsMoveBuffer::AfterGoing() {
  if (m_hidden < 0) return;
  BroadPhase(m_kit).*Member(MoveCountTag{}) = m_hidden;
  m_hidden = -1;
}
