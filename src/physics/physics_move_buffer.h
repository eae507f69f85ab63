// CPhysicsMoveBuffer: removals from the kit's broad phase at a cost linear
// in what goes and what the kit lists.
//
// The kit lists the proxies made, moved by hand, enabled, retyped or
// refiltered since its last pairing (its move buffer; its step pairs them),
// and every proxy it destroys reads the whole list to take itself out of
// it, so removing n proxies while m are listed costs n x m: a chain bound
// and removed in one frame, or many bodies made and destroyed in one frame,
// would cost the square of their size.
//
// Every removal (fixtures or a body destroyed, a body disabled) therefore
// goes between BeforeGoing and AfterGoing. When more than one proxy goes,
// BeforeGoing takes them out of the list in one pass, as the kit's own
// removal would (which leaves empty entries that its pairing passes over:
// the pass closes the entries that stay up, in their order), and hides the
// list from the kit while it destroys them; AfterGoing shows it again. A
// removal of one proxy costs the kit one read of the list, as the pass
// would, so the kit makes it alone: removing many one-proxy bodies in a
// frame that listed many costs what it costs the kit alone.
// The kit's tree, its list, its pairs and contacts are those of the kit
// alone, so positions and events match the kit alone in every scene. The
// kit gives no call for this: its list is reached through its own members
// (they are private to its broad phase), read and written only as its
// removal and pairing would leave them.
#pragma once
#include <cstdint>

class b2World;
struct PhysicsKitGoing;

class CPhysicsMoveBuffer {
 public:
  explicit CPhysicsMoveBuffer(b2World* kit) : m_kit(kit) {}
  CPhysicsMoveBuffer(const CPhysicsMoveBuffer&) = delete;
  CPhysicsMoveBuffer& operator=(const CPhysicsMoveBuffer&) = delete;

  // Before the kit destroys the proxies of the going fixtures, and after.
  void BeforeGoing(const PhysicsKitGoing& going);
  void AfterGoing();
  // The world is going: nothing will be paired again, so the list is
  // emptied once rather than read by every body that goes.
  void ForgetListed();

 private:
  b2World* m_kit;
  // The length of the list hidden from the kit, -1 when none is.
  int32_t m_hidden = -1;
};
