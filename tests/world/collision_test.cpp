// The collision pass over the collision tree: one event per meeting pair,
// inclusive edges, solid responses, candidates (precise animated instances
// kept while still), and a check against a brute-force scan of random
// boxes, also after mass destruction.
#include <algorithm>
#include <random>
#include <set>

#include "gamebuild/image_pages.h"
#include "lib/misc_functions.h"
#include "world/instance_geometry.h"
#include "world_fixture.h"

namespace {

using namespace listing;

class CollisionTest : public WorldTest {
 protected:
  CRoom* room_ = nullptr;
  int sprite_ = -1;
  void SetUp() override {
    WorldTest::SetUp();
    InitMiscFunctions();
    sprite_ = MakeSprite(0, 0, 9, 9);
    // Object 0 collides with object 1; each event prints self's then other's id.
    CObject* a = MakeObject(0, sprite_);
    MakeObject(1, sprite_);
    AddEvent(a, 4, 1, Print(Var("id")) + Print("push.v $id$ imm=-2\n"));
    Object_BuildEventLists();
    room_ = MakeRoom(2000, 2000);
  }
  // The pairs (self, other) of the events of one pass.
  std::multiset<std::pair<int32_t, int32_t>> Pass() {
    debug.text.clear();
    HandleCollision();
    std::vector<std::string> lines = Printed();
    std::multiset<std::pair<int32_t, int32_t>> pairs;
    for (size_t i = 0; i + 1 < lines.size(); i += 2) pairs.insert({std::stoi(lines[i]), std::stoi(lines[i + 1])});
    return pairs;
  }
};

TEST_F(CollisionTest, OnePairOneEventAndEdgesAreInclusive) {
  CInstance* a = room_->AddInstance(0, 0, 0);    // 0..9
  CInstance* b = room_->AddInstance(9, 9, 1);    // shares the pixel (9, 9)
  CInstance* c = room_->AddInstance(10, 0, 1);   // starts right after a's edge
  EXPECT_EQ(Pass(), (std::multiset<std::pair<int32_t, int32_t>>{{a->i_id, b->i_id}}));
  // Nothing moved: only the instances that collided are candidates again, and
  // the pair is found once more.
  EXPECT_EQ(Pass(), (std::multiset<std::pair<int32_t, int32_t>>{{a->i_id, b->i_id}}));
  b->SetPosition(500, 500);
  EXPECT_TRUE(Pass().empty());
  c->SetPosition(9, 0);
  EXPECT_EQ(Pass(), (std::multiset<std::pair<int32_t, int32_t>>{{a->i_id, c->i_id}}));
}

TEST_F(CollisionTest, AMovingInstanceMakesTheStillOneACandidate) {
  CInstance* still = room_->AddInstance(100, 100, 1);
  CInstance* mover = room_->AddInstance(300, 100, 0);
  EXPECT_TRUE(Pass().empty());
  EXPECT_TRUE(Pass().empty()) << "no candidates left";
  mover->SetPosition(105, 100);
  EXPECT_EQ(Pass(), (std::multiset<std::pair<int32_t, int32_t>>{{mover->i_id, still->i_id}}));
}

// A still instance whose precise sprite has frames of their own masks
// stays a candidate every pass: when its frame turns to one that meets a
// still neighbour, the next pass finds the pair though nothing moved.
TEST_F(CollisionTest, APreciseAnimatedInstanceStaysACandidateWhileStill) {
  // Two 10 x 10 frames: the first solid in its left column only, the
  // second solid throughout.
  gamebuild::Picture picture;
  picture.width = 20;
  picture.height = 10;
  picture.rgba.assign(20 * 10 * 4, 0);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x)
      if (x == 0 || x >= 10) std::fill_n(picture.rgba.begin() + (y * 20 + x) * 4, 4, uint8_t(255));
  const std::vector<uint8_t> png = gamebuild::EncodePNG(picture);
  auto* s = new CSprite();
  sprites.push_back(s);
  ASSERT_TRUE(s->LoadFromImageData(png.data(), int(png.size()), 2, true, true, false, 0, 0, true));
  Object_FindByIndex(0)->m_spriteIndex = Sprite_AddInMemory(s);
  CInstance* turning = room_->AddInstance(0, 0, 0);
  Compute_BoundingBox(turning, true);
  // Its box starts at the other's last column.
  CInstance* still = room_->AddInstance(float(turning->i_bbox.right), 0, 1);
  ASSERT_TRUE(turning->m_instFlags & INSTFLAG_PRECISE);
  EXPECT_TRUE(Pass().empty()) << "the first frame does not reach it";
  for (int pass = 0; pass < 3; ++pass) EXPECT_TRUE(Pass().empty()) << pass;
  turning->i_imageindex = 1;  // the frame turns; nothing moves
  EXPECT_EQ(Pass(), (std::multiset<std::pair<int32_t, int32_t>>{{turning->i_id, still->i_id}}));
}

TEST_F(CollisionTest, SolidInstancesGoBackWhenTheyStillMeet) {
  Object_FindByIndex(1)->m_flags |= OBJECT_SOLID;
  CInstance* wall = room_->AddInstance(100, 100, 1);
  CInstance* ball = room_->AddInstance(80, 100, 0);
  ball->i_xprevious = 80;
  ball->i_yprevious = 100;
  ball->SetPosition(95, 100);
  ball->i_hspeed = 20;  // moving further in: it still meets after the step
  wall->i_xprevious = 100;
  wall->i_yprevious = 100;
  EXPECT_EQ(Pass().size(), 1u);
  EXPECT_EQ(ball->i_x, 80) << "back at its previous position";
  EXPECT_EQ(wall->i_x, 100);
  // Moving away, the step after the event leaves it where it moved.
  ball->i_xprevious = 80;
  ball->SetPosition(95, 100);
  ball->i_hspeed = -20;
  EXPECT_EQ(Pass().size(), 1u);
  EXPECT_EQ(ball->i_x, 60);
}

TEST_F(CollisionTest, PairsMatchABruteForceScanOverRandomBoxes) {
  std::mt19937 rng(2024);
  std::uniform_real_distribution<float> pos(0, 1000), scale(0.5f, 6.0f);
  std::vector<CInstance*> all;
  for (int i = 0; i < 400; ++i) {
    CInstance* inst = room_->AddInstance(std::floor(pos(rng)), std::floor(pos(rng)), i % 2);
    inst->SetImageScaleX(scale(rng));
    inst->SetImageScaleY(scale(rng));
    all.push_back(inst);
  }
  auto expected = [&] {
    std::multiset<std::pair<int32_t, int32_t>> pairs;
    for (CInstance* a : all) {
      if (a->i_objindex != 0 || (a->m_instFlags & INSTFLAG_DESTROYED)) continue;
      for (CInstance* b : all)
        if (b->i_objindex == 1 && !(b->m_instFlags & INSTFLAG_DESTROYED) && Collision_Instance(a, b, true, true))
          pairs.insert({a->i_id, b->i_id});
    }
    return pairs;
  };
  std::multiset<std::pair<int32_t, int32_t>> want = expected();
  ASSERT_GT(want.size(), 20u) << "the boxes overlap often enough to matter";
  EXPECT_EQ(Pass(), want);

  // Every instance moves; then most are destroyed at once and the tree is
  // built again from the survivors.
  for (CInstance* inst : all) inst->SetPosition(std::floor(pos(rng)), std::floor(pos(rng)));
  EXPECT_EQ(Pass(), expected());
  for (size_t i = 0; i < 300; ++i) {
    all[i]->m_instFlags |= INSTFLAG_DESTROYED;
    ++Room_DestroyCounter();
  }
  room_->RemoveDestroyedInstances();
  all.erase(all.begin(), all.begin() + 300);
  for (CInstance* inst : all) inst->SetPosition(std::floor(pos(rng) / 3), std::floor(pos(rng) / 3));
  want = expected();
  EXPECT_EQ(Pass(), want);
}

TEST_F(CollisionTest, ObjectsWithCollisionsDisabledAreNotInTheTree) {
  Object_FindByIndex(1)->m_flags &= ~OBJECT_COLLISIONS;
  CInstance* a = room_->AddInstance(0, 0, 0);
  CInstance* off = room_->AddInstance(0, 0, 1);
  EXPECT_FALSE(off->m_instFlags & INSTFLAG_IN_TREE);
  Pass();
  a->SetPosition(1, 1);
  EXPECT_TRUE(Pass().empty()) << "a moving candidate does not find it";
}

}  // namespace
