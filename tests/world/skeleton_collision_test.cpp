// Skeletal instances in the collision tests: a skeleton against a sprite
// instance meets the sprite's mask, not only its box (both ways round);
// the shape built-ins find a skeleton by its bounding boxes; a mask sprite
// given to a skeletal instance stands in for its skeleton.
#include "lib/game_functions.h"
#include "skeleton_world_fixture.h"
#include "world/instance_commands.h"
#include "world/instance_geometry.h"

namespace {

enum : int32_t { kRig = 0, kPost = 1, kCrate = 2 };

class SkeletonCollisionTest : public SkeletonWorldTest {
 protected:
  void SetUp() override {
    SkeletonWorldTest::SetUp();
    InitGameFunctions();
    rigSprite_ = RigSprite();
    // A 16 x 16 post solid at two opposite corners only: its box is the
    // whole square, its mask two pixels.
    post_ = PostSprite(true);
    boxPost_ = PostSprite(false);
    MakeObject(kRig, rigSprite_);
    MakeObject(kPost, post_);
    MakeObject(kCrate, boxPost_);
    room_ = MakeRoom(400, 400);
    rig_ = room_->AddInstance(100, 100, kRig);
    ASSERT_NE(rig_->m_pSkeletonAnimation, nullptr);
  }

  int PostSprite(bool precise) {
    gamebuild::Picture p;
    p.width = p.height = 16;
    p.rgba.assign(16 * 16 * 4, 0);
    for (const int at : {0, 15 * 16 + 15})
      for (int c = 0; c < 4; ++c) p.rgba[size_t(at) * 4 + size_t(c)] = 255;
    const std::vector<uint8_t> png = gamebuild::EncodePNG(p);
    auto* s = new CSprite();
    sprites.push_back(s);
    EXPECT_TRUE(s->LoadFromImageData(png.data(), int(png.size()), 1, precise, true, false, 0, 0, true));
    return Sprite_AddInMemory(s);
  }

  CRoom* room_ = nullptr;
  CInstance* rig_ = nullptr;
  int rigSprite_ = -1, post_ = -1, boxPost_ = -1;
};

TEST_F(SkeletonCollisionTest, SkeletonAgainstASpriteMeetsItsMaskNotItsBox) {
  const CSprite* post = Sprite_Data(post_);
  ASSERT_EQ(post->m_bboxRight, 15);
  ASSERT_EQ(post->m_bboxBottom, 15);
  struct Case {
    float x, y;
    bool meets;
    const char* why;
  } cases[] = {
      // Box 70-85 by 90-105 overlaps the hitbox; (70, 90) lies left of it
      // and (85, 105) below it.
      {70, 90, false, "the box overlaps, neither solid pixel is inside"},
      {90, 80, true, "the top-left pixel lies inside"},
      {70, 50, true, "the bottom-right pixel (85, 65) lies inside"},
      {117, 80, false, "the box lies right of the hitbox"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    CInstance* post = room_->AddInstance(c.x, c.y, kPost);
    CInstance* crate = room_->AddInstance(c.x, c.y, kCrate);
    EXPECT_EQ(Collision_Instance(rig_, post, true, true), c.meets);
    EXPECT_EQ(Collision_Instance(post, rig_, true, true), c.meets);
    // Without per-pixel masks on either side the boxes decide.
    EXPECT_EQ(Collision_Instance(rig_, post, false, true), c.x < 117);
    // A sprite without masks is solid over its whole frame.
    EXPECT_EQ(Collision_Instance(crate, rig_, true, true), c.x < 117);
    // The built-ins ask the same, from either side.
    EXPECT_EQ(CallBuiltin("place_meeting", rig_, {RValue_Real(100), RValue_Real(100), RValue_Real(kPost)}) != 0,
              c.meets);
    EXPECT_EQ(CallBuiltin("place_meeting", post, {RValue_Real(c.x), RValue_Real(c.y), RValue_Real(kRig)}) != 0,
              c.meets);
    Command_InstanceDestroy(post);
    Command_InstanceDestroy(crate);
    UpdateActiveLists();
  }
}

TEST_F(SkeletonCollisionTest, TurnedAndScaledSpritesAreMappedOntoTheirMasks) {
  // Scaled by 2 the post's solid corners cover 2 x 2 pixels each: at
  // (55, 60) the bottom-right one covers 85-86 by 90-91, inside.
  CInstance* post = room_->AddInstance(55, 60, kPost);
  post->i_imagescalex = post->i_imagescaley = 2;
  post->m_instFlags |= INSTFLAG_BBOX_STALE;
  EXPECT_TRUE(Collision_Instance(rig_, post, true, true));
  post->SetPosition(60, 76);  // the box overlaps; the corners cover 60-61 by 76-77 and 90-91 by 106-107
  EXPECT_FALSE(Collision_Instance(rig_, post, true, true));
  // Half a turn about its origin at (120, 70) the post reaches back up and
  // left: its origin pixel lands on (119, 69), right of the hitbox, its far
  // corner on (104, 54), above it.
  CInstance* turned = room_->AddInstance(120, 70, kPost);
  turned->i_imageangle = 180;
  turned->m_instFlags |= INSTFLAG_BBOX_STALE;
  EXPECT_FALSE(Collision_Instance(rig_, turned, true, true));
  turned->SetPosition(116, 75);  // the origin pixel (115, 74) is inside
  EXPECT_TRUE(Collision_Instance(turned, rig_, true, true));
}

TEST_F(SkeletonCollisionTest, SkeletonsMeetWhenOneHoldsTheOtherWhole) {
  // Half the size at (100, 95): 92-108 by 75-95, inside the first hitbox
  // with no edges crossing.
  CInstance* small = room_->AddInstance(100, 95, kRig);
  small->i_imagescalex = small->i_imagescaley = 0.5f;
  EXPECT_TRUE(Collision_Instance(small, rig_, true, true));
  EXPECT_TRUE(Collision_Instance(rig_, small, true, true));
  small->SetPosition(130, 95);  // 122-138: apart
  EXPECT_FALSE(Collision_Instance(rig_, small, true, true));
}

TEST_F(SkeletonCollisionTest, ShapeBuiltInsFindTheSkeletonByItsBoundingBoxes) {
  struct Case {
    const char* builtin;
    std::vector<double> shape;
    bool found;
  } cases[] = {
      {"collision_point", {100, 80}, true},
      {"collision_point", {100, 59}, false},
      {"collision_point", {117, 80}, false},
      {"collision_rectangle", {110, 90, 130, 120}, true},
      {"collision_rectangle", {118, 90, 130, 120}, false},
      {"collision_rectangle", {95, 70, 105, 80}, true},    // inside the hitbox
      {"collision_rectangle", {50, 30, 150, 130}, true},   // around it
      {"collision_line", {60, 70, 140, 70}, true},
      {"collision_line", {60, 50, 140, 58}, false},
      {"collision_ellipse", {100, 90, 130, 120}, true},
      {"collision_ellipse", {117, 40, 140, 58}, false},
      {"collision_circle", {118, 98, 5}, true},
      {"collision_circle", {122, 98, 5}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.builtin) + " " + std::to_string(c.shape[0]) + "," + std::to_string(c.shape[1]));
    std::vector<RValue> args;
    for (const double v : c.shape) args.push_back(RValue_Real(v));
    args.push_back(RValue_Real(kRig));
    args.push_back(RValue_Real(1));  // precise
    args.push_back(RValue_Real(0));  // notme
    EXPECT_EQ(CallBuiltin(c.builtin, rig_, args), c.found ? double(rig_->i_id) : -4.0);
    EXPECT_TRUE(builtinError.empty()) << builtinError;
  }
}

TEST_F(SkeletonCollisionTest, AMaskSpriteStandsInForTheSkeleton) {
  rig_->SetMaskIndex(post_);
  // Inside the hitbox but outside the mask's box: nothing there now.
  EXPECT_FALSE(CInstance_CollisionPoint(rig_, 100, 80, true));
  EXPECT_TRUE(CInstance_CollisionPoint(rig_, 100, 100, true));
  EXPECT_FALSE(CInstance_CollisionPoint(rig_, 101, 101, true));  // in the mask's box, off its pixels
  EXPECT_EQ(rig_->i_bbox.left, 100);
  EXPECT_EQ(rig_->i_bbox.bottom, 115);
  // Against a sprite instance the mask meets the mask.
  CInstance* post = room_->AddInstance(85, 85, kPost);  // its corner (100, 100) is the rig mask's corner
  EXPECT_TRUE(Collision_Instance(rig_, post, true, true));
  post->SetPosition(90, 90);
  EXPECT_FALSE(Collision_Instance(post, rig_, true, true));
  // A skeleton without a mask meets the masked one as a sprite: the post's
  // pixels at (100, 100) and (115, 115) against another rig's hitbox.
  CInstance* other = room_->AddInstance(120, 120, kRig);
  EXPECT_TRUE(Collision_Instance(other, rig_, true, true));  // 104-136 by 80-120 holds (115, 115)
  other->SetPosition(120, 112);                                // 104-136 by 72-112: the boxes overlap, no pixel
  EXPECT_FALSE(Collision_Instance(rig_, other, true, true));
  rig_->SetMaskIndex(-1);
  EXPECT_TRUE(CInstance_CollisionPoint(rig_, 100, 80, true));
}

}  // namespace
