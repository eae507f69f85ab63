// CPhysicsMoveBuffer: the world's books of the kit's move buffer, the list
// of proxies its broad phase pairs at its next pass. A step empties it: the
// kit pairs at the step's start when a fixture was made, a body moved by
// hand or enabled since its last step, and after the step's solve in any
// case. Until then every proxy the kit destroys reads the whole list, so
// removing n proxies while m are listed costs n x m: a chain bound and
// removed in one frame, or many bodies made and destroyed in one frame,
// would cost the square of their size.
//
// Removals therefore go through BeforeGoing and AfterGoing. While the list
// reads of the removals since the kit last paired stay within
// kReadsPerProxy for each proxy listed or gone, the kit destroys the
// proxies as it would alone. Beyond that the list is emptied first, so that
// what goes reads nothing:
// - when the kit would pair at its next step's start anyway, it pairs what
//   is listed now, the going fixtures with nothing (the world's contact
//   filter holds them). When nothing else is listed that is all the kit
//   alone would do. Otherwise the contacts of the fixtures that stay are
//   the kit alone's, from the same step, but the kit finds them in a tree
//   that still holds the going proxies, and apart from what is made or
//   moved later in the frame, so it may make them in another order; the
//   solver takes them in that order, so positions may part in the last
//   bits and drift apart from there;
// - otherwise everything listed was only touched (a body retyped, a fixture
//   refiltered), which the kit pairs after its next step's solve: the pass
//   pairs nothing, and once the going proxies are gone the fixtures that
//   stay are touched again in the order they were, which lists them as the
//   kit alone would have.
//
// The counts are an upper bound: a body moved by hand counts every proxy,
// though the kit lists only those that left their margin. No caller makes
// a body with fixtures static (which the kit would count as moved, without
// pairing at the step's start).
#pragma once
#include <cstdint>
#include <unordered_set>
#include <vector>

class b2Body;
class b2Fixture;
class b2World;
class PhysicsKitContactFilter;
struct PhysicsKitGoing;

class CPhysicsMoveBuffer {
 public:
  static constexpr uint64_t kReadsPerProxy = 128;

  explicit CPhysicsMoveBuffer(b2World* kit) : m_kit(kit) {}
  // The world's contact filter, which pairs the going fixtures with nothing
  // while the kit pairs for a removal.
  void SetFilter(PhysicsKitContactFilter* filter) { m_filter = filter; }

  // ---- what the kit lists, each told right after the kit's call ----
  // Fixtures made (CreateFixture): `count` from `head` along the list.
  void Made(const b2Fixture* head, int32_t count);
  // A body moved by hand (SetTransform) or enabled (SetEnabled(true)).
  void Moved(const b2Body* body);
  // A body retyped (SetType): its fixtures touched in list order.
  void Touched(const b2Body* body);
  // A fixture refiltered (SetFilterData, Refilter).
  void Touched(const b2Fixture* fixture);
  // A step paired everything.
  void Paired();
  // Nothing will be paired again (the world ends): the list is emptied
  // unpaired.
  void DropAll();

  // ---- removals ----
  // Before the kit destroys the proxies of the going fixtures (fixtures or
  // a body destroyed, a body disabled), and after it has; see above.
  void BeforeGoing(const PhysicsKitGoing& going);
  void AfterGoing();

 private:
  void Empty();

  b2World* m_kit;
  PhysicsKitContactFilter* m_filter = nullptr;
  // Entries the kit lists (its destroyed proxies stay listed, as empty
  // entries it still reads).
  uint64_t m_entries = 0;
  // Reads and proxies of the removals since the kit last paired.
  uint64_t m_reads = 0;
  uint64_t m_goneProxies = 0;
  // The kit pairs at its next step's start.
  bool m_pairsAtStepStart = false;
  // While it does not: the fixtures touched, in order, and those gone.
  std::vector<const b2Fixture*> m_touched;
  std::unordered_set<const b2Fixture*> m_gone;
  // The list was emptied unpaired: AfterGoing touches again.
  bool m_touchAgain = false;
};
