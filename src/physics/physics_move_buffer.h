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
// removal and pairing would leave them. So they are reached only in the kit
// they were read in: the build takes that version alone, and the first world
// made checks the kit the runner runs with; on any other, one line says so
// and every removal goes through the kit alone (at its cost).
#pragma once
#include <cstdint>

class b2World;
class b2BroadPhase;
struct PhysicsKitGoing;

// Whether the kit's list is reached: the kit's version, checked once (its
// b2_version) at the first call.
bool PhysicsMoveBuffer_ReachesTheKit();
// Checks the kit's version as if it were this one (tests: another version
// gives the kit's own removals to the worlds made after); false, with one
// line on the error console, for a version other than the one read.
bool PhysicsMoveBuffer_CheckKit(int32_t major, int32_t minor, int32_t revision);
// The entries of the kit's list read by removals while it is reached: the
// pass's one read, and the kit's own read of what it is shown for each
// proxy it destroys.
int64_t PhysicsMoveBuffer_EntriesRead();

class CPhysicsMoveBuffer {
 public:
  explicit CPhysicsMoveBuffer(b2World* kit);
  CPhysicsMoveBuffer(const CPhysicsMoveBuffer&) = delete;
  CPhysicsMoveBuffer& operator=(const CPhysicsMoveBuffer&) = delete;

  // Before the kit destroys the proxies of the going fixtures, and after.
  void BeforeGoing(const PhysicsKitGoing& going);
  void AfterGoing();
  // The world is going: nothing will be paired again, so the list is
  // emptied once rather than read by every body that goes.
  void ForgetListed();

 private:
  void Hide(b2BroadPhase& broadPhase, const PhysicsKitGoing& going);

  b2World* m_kit;
  bool m_reach;  // the kit's list is reached (else the kit removes alone)
  // The length of the list hidden from the kit, -1 when none is.
  int32_t m_hidden = -1;
};
