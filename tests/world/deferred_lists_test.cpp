// The deferred instance lists, carried out between passes.
#include "world/deferred_lists.h"

#include <functional>
#include <string>
#include <vector>

#include "vm/vm_profiler.h"
#include "world/instance_behaviour.h"
#include "world_fixture.h"

namespace {

class DeferredTest : public WorldTest {
 protected:
  CRoom* room_ = nullptr;
  void SetUp() override {
    WorldTest::SetUp();
    MakeObject(0);
    MakeObject(1);
    room_ = MakeRoom();
  }
  std::vector<int32_t> Order() const {
    std::vector<int32_t> ids;
    for (CInstance* i = room_->m_active.head; i; i = i->m_pNextDepth) ids.push_back(i->i_id);
    return ids;
  }
};

TEST_F(DeferredTest, DepthChangesResortOnceByTheLastDepth) {
  CInstance* a = room_->AddInstance(0, 0, 0);
  CInstance* b = room_->AddInstance(0, 0, 0);
  CInstance* c = room_->AddInstance(0, 0, 0);
  a->i_depth = -5;
  Run_QueueDepthChange(a);
  a->i_depth = 10;
  Run_QueueDepthChange(a);
  EXPECT_EQ(Run_DepthChangeCount(), 1);
  EXPECT_EQ(Order(), (std::vector<int32_t>{a->i_id, b->i_id, c->i_id})) << "nothing moves during the pass";
  UpdateActiveLists();
  EXPECT_EQ(Order(), (std::vector<int32_t>{b->i_id, c->i_id, a->i_id}));
  EXPECT_EQ(Run_DepthChangeCount(), 0);
  // A deactivated instance is neither taken out nor put back.
  b->i_depth = 20;
  b->m_instFlags |= INSTFLAG_DEACTIVATED;
  Run_QueueDepthChange(b);
  UpdateActiveLists();
  EXPECT_EQ(Order(), (std::vector<int32_t>{b->i_id, c->i_id, a->i_id}));
}

TEST_F(DeferredTest, ActivationAndObjectChangesMoveBetweenLists) {
  CInstance* a = room_->AddInstance(0, 0, 0);
  CInstance* b = room_->AddInstance(0, 0, 0);
  a->SetDeactivated(true);
  Run_QueueActivationChange(a);
  EXPECT_EQ(room_->m_active.count, 2) << "deactivated during its own step: still listed";
  CInstance_SetObject(b, 1);
  EXPECT_EQ(Object_FindByIndex(0)->m_instances.Count(), 2) << "the object lists follow after the pass";
  UpdateActiveLists();
  EXPECT_EQ(room_->m_active.count, 1);
  EXPECT_EQ(room_->m_deactivated.count, 1);
  EXPECT_EQ(Object_FindByIndex(0)->m_instances.Count(), 0);
  EXPECT_EQ(Object_FindByIndex(1)->m_instances.Count(), 1);
  EXPECT_FALSE(b->m_instFlags & INSTFLAG_OBJECT_CHANGE);
}

TEST_F(DeferredTest, AnInstanceLeavesEveryListWhenItIsFreed) {
  CInstance* a = room_->AddInstance(0, 0, 0);
  Run_QueueDepthChange(a);
  CInstance_SetObject(a, 1);
  a->SetDeactivated(true);
  Run_QueueActivationChange(a);
  room_->RemoveInstance(a, true);
  EXPECT_EQ(Run_DepthChangeCount(), 0);
  EXPECT_EQ(Run_PendingObjectChanges().count, 0);
  EXPECT_EQ(Run_PendingActivationChanges().count, 0);
  EXPECT_EQ(room_->m_active.count, 0);
  UpdateActiveLists();  // nothing left to touch the instance
  EXPECT_EQ(room_->m_deactivated.count, 0);
  // Its change never took place: it leaves the lists of the object it had.
  for (int32_t index : {0, 1}) {
    EXPECT_EQ(Object_FindByIndex(index)->m_instances.Count(), 0) << index;
    EXPECT_EQ(Object_FindByIndex(index)->m_instancesWithDescendants.Count(), 0) << index;
  }
  EXPECT_FALSE(a->m_instFlags & INSTFLAG_OBJECT_CHANGE);
}

TEST_F(DeferredTest, AnObjectChangeMeetingAnActivationChangeKeepsOneNode) {
  // Deactivated and changed in one step: in no object's lists until it comes
  // back, then in its new object's once. Changed while coming back: moved
  // once. Either way destroying it leaves no node behind.
  for (bool deactivateFirst : {true, false}) {
    CInstance* a = room_->AddInstance(0, 0, 0);
    if (!deactivateFirst) {
      a->SetDeactivated(true);
      Run_QueueActivationChange(a);
      UpdateActiveLists();
    }
    a->SetDeactivated(deactivateFirst);
    Run_QueueActivationChange(a);
    CInstance_SetObject(a, 1);
    UpdateActiveLists();
    const int32_t listed = deactivateFirst ? 0 : 1;
    EXPECT_EQ(Object_FindByIndex(0)->m_instances.Count(), 0) << deactivateFirst;
    EXPECT_EQ(Object_FindByIndex(1)->m_instances.Count(), listed) << deactivateFirst;
    if (deactivateFirst) {
      a->SetDeactivated(false);
      Run_QueueActivationChange(a);
      UpdateActiveLists();
      EXPECT_EQ(Object_FindByIndex(1)->m_instances.Count(), 1);
    }
    room_->RemoveInstance(a, true);
    EXPECT_EQ(Object_FindByIndex(1)->m_instances.Count(), 0) << deactivateFirst;
    EXPECT_EQ(Object_FindByIndex(1)->m_instancesWithDescendants.Count(), 0) << deactivateFirst;
  }
}

// While the profiler runs, the flush is one runner-phase sample of marker 7
// that opens before the lists are carried out and closes after them; while
// it does not, no sample is taken.
TEST_F(DeferredTest, TheFlushIsOneProfilerSampleAroundTheWholeWork) {
  static std::vector<std::string> events;
  static std::function<bool()> flushed;
  const VMProfiler saved = g_VMProfiler;
  VM_Profiler_Install(
      [](int kind, int id) {
        events.push_back("push " + std::to_string(kind) + ":" + std::to_string(id) + (flushed() ? " after" : " before"));
      },
      [] { events.push_back(flushed() ? "pop after" : "pop before"); }, [](bool) {});
  CInstance* moved = room_->AddInstance(0, 0, 0);
  room_->AddInstance(0, 0, 0);
  for (bool running : {true, false}) {
    events.clear();
    g_VMProfiler.running = running;
    // Last by its depth now, first after the flush, then the other way.
    const bool toFront = Order().back() == moved->i_id;
    flushed = [&] { return toFront ? Order().front() == moved->i_id : Order().back() == moved->i_id; };
    ASSERT_FALSE(flushed());
    moved->i_depth = toFront ? -10 : 10;
    Run_QueueDepthChange(moved);
    UpdateActiveLists();
    EXPECT_TRUE(flushed());
    const std::vector<std::string> expected =
        running ? std::vector<std::string>{"push 6:7 before", "pop after"} : std::vector<std::string>{};
    EXPECT_EQ(events, expected) << running;
  }
  g_VMProfiler = saved;
  flushed = nullptr;
}
}  // namespace
