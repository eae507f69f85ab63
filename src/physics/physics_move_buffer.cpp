#include "physics/physics_move_buffer.h"

#include <box2d/box2d.h>

#include "base/console.h"
#include "physics/physics_kit.h"

namespace {

// The kit whose list is reached: its broad phase's members, their types and
// what its removal and pairing make of them were read in the 2.4.1 release
// (the build asks for that release alone). That release's library reports
// itself as 2.4.0: its version record was not raised.
constexpr int32_t kKitMajor = 2, kKitMinor = 4, kKitRevision = 0;
enum class KitCheck { NotYet, Reached, KitAlone };
KitCheck g_kitCheck = KitCheck::NotYet;
int64_t g_entriesRead = 0;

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

bool PhysicsMoveBuffer_CheckKit(int32_t major, int32_t minor, int32_t revision) {
  const bool same = major == kKitMajor && minor == kKitMinor && revision == kKitRevision;
  g_kitCheck = same ? KitCheck::Reached : KitCheck::KitAlone;
  if (!same)
    ErrorConsole->Output(
        "Physics kit %d.%d.%d is not the one this runner was built for (2.4.1): removals go through the kit alone\n",
        int(major), int(minor), int(revision));
  return same;
}

bool PhysicsMoveBuffer_ReachesTheKit() {
  if (g_kitCheck == KitCheck::NotYet)
    PhysicsMoveBuffer_CheckKit(b2_version.major, b2_version.minor, b2_version.revision);
  return g_kitCheck == KitCheck::Reached;
}

int64_t PhysicsMoveBuffer_EntriesRead() { return g_entriesRead; }

CPhysicsMoveBuffer::CPhysicsMoveBuffer(b2World* kit) : m_kit(kit), m_reach(PhysicsMoveBuffer_ReachesTheKit()) {}

void CPhysicsMoveBuffer::BeforeGoing(const PhysicsKitGoing& going) {
  // The kit refuses removals inside its step; a disabled body has no
  // proxies to take out.
  if (!m_reach || m_kit->IsLocked() || !going.body->IsEnabled() || m_hidden >= 0) return;
  int32_t proxies = 0;
  going.ForEach([&](const b2Fixture* f) { proxies += f->GetShape()->GetChildCount(); });
  b2BroadPhase& broadPhase = BroadPhase(m_kit);
  // One proxy costs the kit one read of the list, as the pass would.
  if (proxies > 1) Hide(broadPhase, going);
  // The kit's removal reads the list it is shown once for each going proxy.
  g_entriesRead += int64_t{proxies} * (broadPhase.*Member(MoveCountTag{}));
}

void CPhysicsMoveBuffer::Hide(b2BroadPhase& broadPhase, const PhysicsKitGoing& going) {
  int32* list = broadPhase.*Member(MoveBufferTag{});
  int32& count = broadPhase.*Member(MoveCountTag{});
  g_entriesRead += count;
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
  if (m_reach && m_hidden < 0) BroadPhase(m_kit).*Member(MoveCountTag{}) = 0;
}

void CPhysicsMoveBuffer::AfterGoing() {
  if (m_hidden < 0) return;
  BroadPhase(m_kit).*Member(MoveCountTag{}) = m_hidden;
  m_hidden = -1;
}
