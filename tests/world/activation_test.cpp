// Activation and deactivation: by target, all, region and the special
// region, the activation list the deferred step applies, and the snapshots
// that cover the frame before it does.
#include "lib/game_functions.h"
#include "value/ref_array.h"
#include "world/activation.h"
#include "world/instance_commands.h"
#include "world_fixture.h"

namespace {

enum : int32_t { kParent = 0, kChild = 1, kOther = 2, kBare = 3 };

class ActivationTest : public WorldTest {
 protected:
  CRoom* room_ = nullptr;
  void SetUp() override {
    WorldTest::SetUp();
    InitGameFunctions();
    const int square = MakeSprite(0, 0, 9, 9);
    CObject* parent = MakeObject(kParent, square);
    CObject* child = MakeObject(kChild, square);
    child->m_parentIndex = kParent;
    child->m_pParent = parent;
    parent->m_children.Insert(kChild, child);
    MakeObject(kOther, square);
    MakeObject(kBare);  // no sprite: placed by its position
    room_ = MakeRoom();
  }
  static bool Off(const CInstance* inst) { return inst->m_instFlags & INSTFLAG_DEACTIVATED; }
  // How often the instance stands on the activation list.
  static int Queued(const CInstance* inst) {
    const PendingList& list = Run_PendingActivationChanges();
    int n = 0;
    for (int32_t i = 0; i < list.count; ++i) n += list.items[i] == inst;
    return n;
  }
  static std::vector<int32_t> Ids(const PendingList& list) {
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < list.count; ++i) ids.push_back(list.items[i]->i_id);
    return ids;
  }
};

TEST_F(ActivationTest, DeactivateAllButTheCaller) {
  CInstance* a = room_->AddInstance(0, 0, kParent);
  CInstance* b = room_->AddInstance(50, 0, kOther);
  CInstance* me = room_->AddInstance(90, 0, kChild);
  Game_InstanceDeactivateAll(me, true);
  EXPECT_TRUE(Off(a));
  EXPECT_TRUE(Off(b));
  EXPECT_FALSE(Off(me));
  EXPECT_EQ(Queued(me), 2) << "deactivated, then activated again";
  // Until the deferred step the instances stay in the active list; queries
  // and walks already pass over them.
  EXPECT_EQ(room_->m_active.count, 3);
  EXPECT_EQ(Command_InstanceNumber(-3), 1);
  UpdateActiveLists();
  EXPECT_EQ(room_->m_active.count, 1);
  EXPECT_EQ(room_->m_deactivated.count, 2);
  Game_InstanceActivateAll();
  EXPECT_FALSE(Off(a));
  // The snapshot of active instances covers the ones coming back before the
  // step moves them.
  EXPECT_EQ(Ids(Game_ActiveInstances(nullptr, nullptr)), (std::vector<int32_t>{me->i_id, a->i_id, b->i_id}));
  UpdateActiveLists();
  EXPECT_EQ(room_->m_active.count, 3);
}

TEST_F(ActivationTest, AFreshInstanceIsDeactivatedWithTheRest) {
  room_->AddInstance(0, 0, kParent);
  Game_ActiveInstances(nullptr, nullptr);  // a snapshot, then a new instance
  CInstance* fresh = Command_InstanceCreate(kOther, 5, 5);
  Game_InstanceDeactivateAll(nullptr, false);
  EXPECT_TRUE(Off(fresh));
}

TEST_F(ActivationTest, RegionsByBoxAndByPosition) {
  CInstance* touching = room_->AddInstance(100, 100, kParent);  // box 100..109: touches the region's left edge
  CInstance* inside = room_->AddInstance(150, 150, kOther);
  CInstance* outside = room_->AddInstance(400, 400, kOther);
  CInstance* bare = room_->AddInstance(205, 150, kBare);  // box 205..205, position past the region
  // The region 109..200 x 109..200.
  Game_InstanceDeactivateRegion(nullptr, 109, 109, 91, 91, true, false);
  EXPECT_TRUE(Off(touching));
  EXPECT_TRUE(Off(inside));
  EXPECT_FALSE(Off(outside));
  EXPECT_FALSE(Off(bare));
  Game_InstanceDeactivateRegion(nullptr, 109, 109, 91, 91, false, false);
  EXPECT_TRUE(Off(outside));
  EXPECT_TRUE(Off(bare));
  UpdateActiveLists();
  // The bare instance is found by its position: 205 is outside 109..200,
  // inside 109..210.
  Game_InstanceActivateRegion(109, 109, 91, 91, true);
  EXPECT_FALSE(Off(touching));
  EXPECT_TRUE(Off(bare));
  Game_InstanceActivateRegion(109, 109, 101, 91, true);
  EXPECT_FALSE(Off(bare));
  EXPECT_TRUE(Off(outside));
}

TEST_F(ActivationTest, TheSpecialRegionKeepsAndDeactivatesByName) {
  CInstance* kept = room_->AddInstance(10, 10, kChild);    // in the region, named by its parent
  CInstance* taken = room_->AddInstance(400, 400, kOther);  // outside, named by its id
  CInstance* plain = room_->AddInstance(20, 20, kOther);    // in the region
  CInstance* me = room_->AddInstance(30, 30, kOther);
  std::vector<RValue> args = {RValue_Real(0),    RValue_Real(0), RValue_Real(100), RValue_Real(100),
                              RValue_Real(1),    RValue_Real(1), RValue(),         RValue()};
  RValue_SetNewArray(&args[6]);
  EXPECT_TRUE(args[6].pArray->Resize(1));
  *args[6].pArray->Element(0) = RValue_Real(kParent);
  RValue_SetNewArray(&args[7]);
  EXPECT_TRUE(args[7].pArray->Resize(1));
  *args[7].pArray->Element(0) = RValue_Real(taken->i_id);
  CallBuiltin("instance_deactivate_region_special", me, std::move(args));
  EXPECT_EQ(builtinError, "");
  EXPECT_FALSE(Off(kept));
  EXPECT_TRUE(Off(taken));
  EXPECT_TRUE(Off(plain));
  EXPECT_FALSE(Off(me)) << "notme";
}

TEST_F(ActivationTest, ActivatingByTarget) {
  CInstance* child = room_->AddInstance(0, 0, kChild);
  CInstance* other = room_->AddInstance(0, 0, kOther);
  CInstance* me = room_->AddInstance(0, 0, kOther);
  Game_ActivateObject(me, me, other->i_id);
  EXPECT_EQ(Queued(other), 0) << "an active instance named by id: nothing";
  Game_ActivateObject(me, me, -1);
  EXPECT_EQ(Queued(me), 1) << "self is queued even when active";
  Game_InstanceDeactivateObject(me, me, kParent);
  EXPECT_TRUE(Off(child)) << "the parent names its child's instances";
  EXPECT_FALSE(Off(other));
  Game_InstanceDeactivateObject(me, me, -3);
  UpdateActiveLists();
  Game_ActivateObject(me, me, kParent);
  EXPECT_FALSE(Off(child));
  EXPECT_TRUE(Off(other));
  Game_ActivateObject(me, me, other->i_id);
  EXPECT_FALSE(Off(other));
  UpdateActiveLists();
  EXPECT_EQ(room_->m_deactivated.count, 1) << "only the caller is left out";
}

}  // namespace
