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
// goes between BeforeGoing and AfterGoing. BeforeGoing takes the going
// proxies out of the list in one pass, exactly as the kit's own removal
// would (their entries stay as empty entries, in place), and hides the list
// from the kit while it destroys them; AfterGoing shows it again. The kit's
// tree, its list, its pairs and contacts are then those of the kit alone,
// so positions and events match the kit alone in every scene. The kit gives
// no call for this: its list is reached through its own members (they are
// private to its broad phase), read and written only as its removal would.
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

 private:
  b2World* m_kit;
  // The length of the list hidden from the kit, -1 when none is.
  int32_t m_hidden = -1;
};
