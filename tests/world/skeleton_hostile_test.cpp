// Extreme values reaching skeletal instances: a track far past any rig's
// tracks is refused with an error instead of a state of that many tracks,
// and an instance posed across most of the plane (its box saturated) meets
// shapes of any size in bounded time, through the point scan of the ellipse
// and the segment narrowing of the line test.
#include "anim/skeleton_instance.h"
#include "draw/graphic_functions.h"
#include "lib/game_functions.h"
#include "skeleton_world_fixture.h"

namespace {

enum : int32_t { kRig = 0 };

RValue Text(const char* text) {
  RValue v = RValue_Real(0);
  v.InitString(text);
  return v;
}

class SkeletonHostileTest : public SkeletonWorldTest {
 protected:
  void SetUp() override {
    SkeletonWorldTest::SetUp();
    InitGameFunctions();
    InitGraphicFunctions();
    MakeObject(kRig, RigSprite());
    room_ = MakeRoom(400, 400);
    rig_ = room_->AddInstance(100, 100, kRig);
  }
  CRoom* room_ = nullptr;
  CInstance* rig_ = nullptr;
};

TEST_F(SkeletonHostileTest, TracksPastTheLimitAreRefusedWithAnError) {
  for (const double track : {2000000000.0, 50000000.0, double(kSkeletonTrackLimit)}) {
    SCOPED_TRACE(track);
    CallBuiltin("skeleton_animation_set_ext", rig_, {Text("walk"), RValue_Real(track)});
    EXPECT_NE(builtinError.find("is past the last track (1023)"), std::string::npos) << builtinError;
  }
  ASSERT_NE(rig_->GetSkeletonAnimation(), nullptr);
  // The last track is there to use, and poses still walk only what is set.
  EXPECT_EQ(CallBuiltin("skeleton_animation_set_ext", rig_, {Text("walk"), RValue_Real(kSkeletonTrackLimit - 1)}), 1);
  EXPECT_STREQ(rig_->GetSkeletonAnimation()->GetAnimationName(kSkeletonTrackLimit - 1), "walk");
  EXPECT_STREQ(rig_->GetSkeletonAnimation()->GetAnimationName(kSkeletonTrackLimit), "");
  SkAnimationState state(nullptr);
  EXPECT_EQ(state.SetAnimation(kSkeletonTrackLimit, &rig_->GetSkeletonAnimation()->Skeleton()->data->animations[0],
                               true),
            nullptr);
  EXPECT_EQ(state.TrackCount(), 0);
}

TEST_F(SkeletonHostileTest, APlaneWideSkeletonMeetsHugeShapesInBoundedTime) {
  rig_->SetPosition(100, 2e9f);
  rig_->i_imagescalex = rig_->i_imagescaley = 1.2e8f;
  rig_->m_instFlags |= INSTFLAG_BBOX_STALE;
  const auto found = [&](const char* builtin, std::vector<double> shape) {
    std::vector<RValue> args;
    for (const double v : shape) args.push_back(RValue_Real(v));
    for (const double v : {double(kRig), 1.0, 0.0}) args.push_back(RValue_Real(v));
    const double id = CallBuiltin(builtin, rig_, args);
    EXPECT_TRUE(builtinError.empty()) << builtinError;
    return id == double(rig_->i_id);
  };
  // The hitbox spans some 3.8e9 by 4.8e9 pixels: no scan covers that, and
  // an overlap that large counts as a meeting.
  EXPECT_TRUE(found("collision_ellipse", {-1e10, -1e10, 1e10, 1e10}));
  EXPECT_TRUE(found("collision_rectangle", {-1e10, -1e10, 1e10, 1e10}));
  // Further on, the box saturates at its right and bottom.
  rig_->SetPosition(2e9f, 2.2e9f);
  EXPECT_TRUE(found("collision_ellipse", {-1e10, -1e10, 1e10, 1e10}));
  EXPECT_EQ(rig_->i_bbox.right, INT32_MAX);
  EXPECT_EQ(rig_->i_bbox.bottom, INT32_MAX);
  // Lines against the saturated box: through the box's far edge and past it.
  EXPECT_TRUE(found("collision_line", {0, 0, 3e9, 3e9}));
  EXPECT_FALSE(found("collision_line", {-3e9, -3e9, -2.5e9, -3e9}));
}

}  // namespace
