// The instance iterator over every kind of target, with instances created,
// destroyed, changed and (de)activated while a walk is under way.
#include "world/instance_iterator.h"

#include "world/instance_behaviour.h"
#include "world/instance_commands.h"
#include "world_fixture.h"

namespace {

class IteratorTest : public WorldTest {
 protected:
  CRoom* room_ = nullptr;
  void SetUp() override {
    WorldTest::SetUp();
    CObject* parent = MakeObject(0);
    CObject* child = MakeObject(1);
    child->m_parentIndex = 0;
    child->m_pParent = parent;
    parent->m_children.Insert(1, child);
    MakeObject(2);
    room_ = MakeRoom();
  }
  CInstance* Add(int32_t object) { return room_->AddInstance(0, 0, object); }
  std::vector<int32_t> Walk(int32_t target, KXObjectBase* self = nullptr, KXObjectBase* other = nullptr,
                            bool includeDeactivated = false) {
    std::vector<int32_t> ids;
    CInstanceIterator it;
    for (it.Init(target, self, other, includeDeactivated); KXObjectBase* o = it.Current(); it.Next()) {
      CInstance* inst = CInstance_From(o);
      ids.push_back(inst ? inst->i_id : -5);
    }
    return ids;
  }
};

TEST_F(IteratorTest, SingleTargetsAllAndObjects) {
  CInstance* a = Add(0);  // 100001
  CInstance* b = Add(1);  // 100002
  Add(2);                 // 100003
  EXPECT_EQ(Walk(-1, a, b), (std::vector<int32_t>{100001}));
  EXPECT_EQ(Walk(-2, a, b), (std::vector<int32_t>{100002}));
  EXPECT_EQ(Walk(-5), (std::vector<int32_t>{-5})) << "the global object";
  EXPECT_EQ(Walk(-3), (std::vector<int32_t>{100001, 100002, 100003}));
  EXPECT_EQ(Walk(100002), (std::vector<int32_t>{100002}));
  EXPECT_TRUE(Walk(100099).empty());
  EXPECT_TRUE(Walk(-4).empty());
  EXPECT_TRUE(Walk(7).empty()) << "an index without an object";
  EXPECT_EQ(Walk(0), (std::vector<int32_t>{100001, 100002})) << "the object and its descendants";
  EXPECT_EQ(Walk(1), (std::vector<int32_t>{100002}));
  // Destroyed instances are still candidates; callers skip them.
  b->m_instFlags |= INSTFLAG_DESTROYED;
  EXPECT_EQ(Walk(0), (std::vector<int32_t>{100001, 100002}));
  Room_SetCurrent(nullptr);
  EXPECT_TRUE(Walk(-3).empty());
  Room_SetCurrent(room_);
}

TEST_F(IteratorTest, InstancesCreatedOrDestroyedWhileWalking) {
  Add(1);
  Add(1);  // 100002: destroyed by the first visit, still walked past
  std::vector<int32_t> seen;
  CInstanceIterator it;
  for (it.Init(0, nullptr, nullptr, false); KXObjectBase* o = it.Current(); it.Next()) {
    CInstance* inst = CInstance_From(o);
    if (!Instance_IsLive(inst)) continue;
    seen.push_back(inst->i_id);
    if (seen.size() == 1) {
      Command_InstanceDestroy(CInstance::Find(100002));
      Add(0);
    } else if (seen.size() == 2) {
      Add(1);
    }
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{100001, 100003, 100004})) << "new instances join the end of the walk";
}

TEST_F(IteratorTest, PendingObjectChangesAndActivationsAreFound) {
  CInstance* a = Add(2);
  CInstance* b = Add(1);
  // a becomes an object-0 instance during the pass: found by its new object
  // (exactly), before the deferred lists move it.
  CInstance_SetObject(a, 0);
  EXPECT_EQ(Walk(0), (std::vector<int32_t>{100002, 100001}));
  EXPECT_TRUE(Walk(1) == (std::vector<int32_t>{100002})) << "only the exact object index";
  UpdateActiveLists();
  EXPECT_EQ(Walk(0), (std::vector<int32_t>{100002, 100001}));

  // b is deactivated and moved to the deactivated list; then activated again
  // twice in one pass: it is yielded once until the lists are updated.
  b->SetDeactivated(true);
  Run_QueueActivationChange(b);
  UpdateActiveLists();
  EXPECT_EQ(Walk(0), (std::vector<int32_t>{100001}));
  EXPECT_EQ(Walk(0, nullptr, nullptr, true), (std::vector<int32_t>{100001, 100002}))
      << "a deactivated child counts for its parent's target when asked";
  b->SetDeactivated(false);
  Run_QueueActivationChange(b);
  Run_QueueActivationChange(b);
  EXPECT_EQ(Walk(1), (std::vector<int32_t>{100002}));
  UpdateActiveLists();
  EXPECT_EQ(Walk(1), (std::vector<int32_t>{100002}));
  EXPECT_EQ(Walk(0), (std::vector<int32_t>{100001, 100002}));
}

}  // namespace
