// Skeleton constraints on small rigs whose answers are worked out by hand:
// a two-bone arm reaching a target (both bends, half mixed, out of reach
// and stretched), one bone aimed, compressed and stretched, a bone copying
// another's rotation, position and scale in the four transform modes, bones
// laid on a straight path, the order field deciding which constraint goes
// first, and the constraint timelines. World y grows downwards: a rig's
// point (x, y) lands at (x, -y) with the skeleton at the origin.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "anim/skeleton_constraints.h"
#include "anim/skeleton_data.h"
#include "anim/skeleton_pose.h"

namespace {

std::unique_ptr<SkSkeletonData> Read(const std::string& json) {
  static const SkAtlas atlas;
  std::string error;
  auto data = SkSkeletonData_ReadJson(json.data(), json.size(), atlas, &error);
  EXPECT_NE(data, nullptr) << error;
  return data;
}

float WrapFloatDegrees(float d) {
  d = std::fmod(d, 360.0f);
  return d > 180 ? d - 360 : d <= -180 ? d + 360 : d;
}

// The world point at `along` on the bone's x axis.
void ExpectTip(const SkBone& b, float along, float x, float y) {
  EXPECT_NEAR(b.worldX + b.a * along, x, 1e-3);
  EXPECT_NEAR(b.worldY + b.c * along, y, 1e-3);
}

// An upper and a lower arm of 10 each along x, a hand at the lower arm's
// end and a target bone; the IK constraint's own fields are spliced in.
std::string Arm(const std::string& ik, float tx, float ty, const std::string& more = "") {
  return R"({"bones":[{"name":"root"},{"name":"upper","parent":"root","length":10},)"
         R"({"name":"lower","parent":"upper","x":10,"length":10},{"name":"hand","parent":"lower","x":10},)"
         R"({"name":"target","parent":"root","x":)" +
         std::to_string(tx) + R"(,"y":)" + std::to_string(ty) + R"(}],"ik":[{"name":"reach",)" + ik + "}]" + more +
         "}";
}

TEST(SkeletonIk, TwoBoneArmReachesItsTargetBendingEitherWay) {
  struct Case {
    const char* what;
    std::string ik;
    float tx, ty;
    float upper, lower;  // local rotations after the constraint
    float tipX, tipY;    // the hand's world place
  } cases[] = {
      // (10, 10) is sqrt(200) away: with arms of 10 the elbow is square.
      {"bend positive", R"("bones":["upper","lower"],"target":"target")", 10, 10, 0, 90, 10, -10},
      {"bend negative", R"("bones":["upper","lower"],"target":"target","bendPositive":false)", 10, 10, 90, -90, 10, -10},
      // Half mixed: each turn halved; the hand falls short.
      {"mix 0.5", R"("bones":["upper","lower"],"target":"target","bendPositive":false,"mix":0.5)", 10, 10, 45, -45,
       10 * std::cos(0.7853982f) + 10, -10 * std::sin(0.7853982f)},
      // Out of reach: the arm points straight at it.
      {"out of reach", R"("bones":["upper","lower"],"target":"target")", 0, 30, 90, 0, 0, -20},
      // Stretched: the upper arm's x scale takes the arm all the way.
      {"stretched", R"("bones":["upper","lower"],"target":"target","stretch":true)", 30, 0, 0, 0, 30, 0},
      // One bone: turned straight at the target; the lower arm follows.
      {"one bone", R"("bones":["upper"],"target":"target")", 0, 10, 90, 0, 0, -20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto data = Read(Arm(c.ik, c.tx, c.ty));
    ASSERT_NE(data, nullptr);
    SkSkeleton sk(data.get());
    sk.UpdateWorldTransform();
    EXPECT_NEAR(WrapFloatDegrees(sk.bones[1].arotation), c.upper, 1e-2);
    EXPECT_NEAR(WrapFloatDegrees(sk.bones[2].arotation), c.lower, 1e-2);
    // The hand, placed again after the constraint, rides on the lower arm.
    EXPECT_NEAR(sk.bones[3].worldX, c.tipX, 1e-2);
    EXPECT_NEAR(sk.bones[3].worldY, c.tipY, 1e-2);
    // Local values are not changed: the next pose starts from the setup.
    EXPECT_FLOAT_EQ(sk.bones[1].rotation, 0);
  }
}

TEST(SkeletonIk, OneBoneCompressesAndStretchesToTheTarget) {
  struct Case {
    const char* ik;
    float ty, scaleX, scaleY;
  } cases[] = {
      {R"("bones":["upper"],"target":"target","stretch":true)", 20, 2, 1},
      {R"("bones":["upper"],"target":"target","stretch":true,"uniform":true)", 20, 2, 2},
      {R"("bones":["upper"],"target":"target","compress":true)", 5, 0.5f, 1},
      {R"("bones":["upper"],"target":"target","compress":true)", 20, 1, 1},  // compress only shortens
      {R"("bones":["upper"],"target":"target","stretch":true)", 5, 1, 1},    // stretch only lengthens
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ik);
    auto data = Read(Arm(c.ik, 0, c.ty));
    SkSkeleton sk(data.get());
    sk.UpdateWorldTransform();
    EXPECT_NEAR(sk.bones[1].ascaleX, c.scaleX, 1e-4);
    EXPECT_NEAR(sk.bones[1].ascaleY, c.scaleY, 1e-4);
    ExpectTip(sk.bones[1], 10, 0, -10 * c.scaleX);
  }
}

// A bone "a" turned 60 at (4, 0) with x scale 2, and a bone "b" at (20, 0)
// turned 20 that a transform constraint pulls toward it.
std::string Copier(const std::string& fields) {
  return R"({"bones":[{"name":"root"},{"name":"a","parent":"root","x":4,"rotation":60,"scaleX":2},)"
         R"({"name":"b","parent":"root","x":20,"rotation":20,"length":10}],)"
         R"("transform":[{"name":"copy","bones":["b"],"target":"a",)" +
         fields + "}]}";
}

TEST(SkeletonTransform, BoneCopiesAnotherHalfWayInEachMode) {
  const std::string rotateOnly = R"("rotateMix":0.5,"translateMix":0,"scaleMix":0,"shearMix":0)";
  struct Case {
    const char* what;
    std::string fields;
    float rotation;  // b's rotation, y up
    float x, y;      // b's world place
    float scaleX;
  } cases[] = {
      // Absolute: halfway from 20 to 60; relative: 20 plus half of 60.
      {"world", rotateOnly, 40, 20, 0, 1},
      {"world relative", rotateOnly + R"(,"relative":true)", 50, 20, 0, 1},
      {"local", rotateOnly + R"(,"local":true)", 40, 20, 0, 1},
      {"local relative", rotateOnly + R"(,"local":true,"relative":true)", 50, 20, 0, 1},
      {"offset rotation", rotateOnly + R"(,"rotation":10)", 45, 20, 0, 1},
      // Position: onto a's point 5 along its axis, (4 + 2.5, 4.33) up.
      {"world translate", R"("rotateMix":0,"translateMix":1,"scaleMix":0,"shearMix":0,"x":2.5)", 20, 6.5f, -4.3301f, 1},
      {"local translate", R"("rotateMix":0,"translateMix":0.5,"scaleMix":0,"shearMix":0,"local":true)", 20, 12, 0, 1},
      // Relative in the world: moved by a's place from the skeleton's
      // origin, wherever the skeleton stands.
      {"world relative translate",
       R"("rotateMix":0,"translateMix":1,"scaleMix":0,"shearMix":0,"relative":true)", 20, 24, 0, 1},
      {"world scale", R"("rotateMix":0,"translateMix":0,"scaleMix":0.5,"shearMix":0)", 20, 20, 0, 1.5f},
      {"local relative scale",
       R"("rotateMix":0,"translateMix":0,"scaleMix":1,"shearMix":0,"local":true,"relative":true)", 20, 20, 0, 2},
  };
  for (const float skeletonX : {0.0f, 100.0f}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(skeletonX));
      auto data = Read(Copier(c.fields));
      ASSERT_NE(data, nullptr);
      SkSkeleton sk(data.get());
      sk.x = skeletonX;
      sk.UpdateWorldTransform();
      const SkBone& b = sk.bones[2];
      EXPECT_NEAR(b.WorldRotationX(), -c.rotation, 1e-3);
      EXPECT_NEAR(b.worldX, skeletonX + c.x, 1e-3);
      EXPECT_NEAR(b.worldY, c.y, 1e-3);
      EXPECT_NEAR(b.WorldScaleX(), c.scaleX, 1e-4);
      // The applied values read back from the moved world transform.
      SkBone copy = b;
      sk.UpdateAppliedTransform(copy);
      EXPECT_NEAR(copy.arotation, c.rotation, 1e-3);
      EXPECT_NEAR(copy.ax, c.x, 1e-3);
    }
  }
}

// A straight path from (0, 0) up to (60, 80), 100 long, its handles a third
// of the way along, on the root's slot "p"; bones of 20 follow it.
std::string OnPath(const std::string& fields, const char* bones = R"(["b"])") {
  return R"({"bones":[{"name":"root"},{"name":"b","parent":"root","length":20},)"
         R"({"name":"c","parent":"b","x":20,"length":20}],"slots":[{"name":"p","bone":"root","attachment":"line"}],)"
         R"("path":[{"name":"follow","target":"p","bones":)" +
         std::string(bones) + "," + fields +
         R"(}],"skins":{"default":{"p":{"line":{"type":"path","vertexCount":6,"lengths":[100,100],)"
         R"("vertices":[-6,-8, 0,0, 20,26.666667, 40,53.333333, 60,80, 66,88]}}}}})";
}

TEST(SkeletonPath, BonesLieAlongAStraightPath) {
  // The path's direction, y up: atan2(80, 60).
  const float angle = std::atan2(80.0f, 60.0f) * 180 / 3.14159265f;
  struct Case {
    const char* what;
    std::string fields;
    const char* bones;
    float x, y;  // the first bone, y up
    float secondAlong;  // how far along the path the second bone sits (-1: not constrained)
  } cases[] = {
      {"half way", R"("position":0.5)", R"(["b"])", 30, 40, -1},
      {"fixed 25", R"("position":25,"positionMode":"fixed")", R"(["b"])", 15, 20, -1},
      {"past the end", R"("position":1.2)", R"(["b"])", 72, 96, -1},
      {"before the start", R"("position":-10,"positionMode":"fixed")", R"(["b"])", -6, -8, -1},
      // A chain of two: each bone's length (and the spacing) apart.
      {"chain", R"("rotateMode":"chain")", R"(["b","c"])", 0, 0, 20},
      // Spaced, a chain still keeps its links joined: the second bone starts
      // at the first one's tip, though the first is aimed 25 along.
      {"chain spaced 5", R"("rotateMode":"chain","spacing":5)", R"(["b","c"])", 0, 0, 20},
      {"percent spacing", R"("spacingMode":"percent","spacing":0.4,"position":0.1)", R"(["b","c"])", 6, 8, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto data = Read(OnPath(c.fields, c.bones));
    ASSERT_NE(data, nullptr);
    SkSkeleton sk(data.get());
    sk.UpdateWorldTransform();
    const SkBone& b = sk.bones[1];
    EXPECT_NEAR(b.worldX, c.x, 1e-2);
    EXPECT_NEAR(b.worldY, -c.y, 1e-2);
    EXPECT_NEAR(b.WorldRotationX(), -angle, 1e-2);
    if (c.secondAlong >= 0) {
      const SkBone& second = sk.bones[2];
      EXPECT_NEAR(second.worldX, c.secondAlong * 0.6f, 1e-2);
      EXPECT_NEAR(second.worldY, -c.secondAlong * 0.8f, 1e-2);
      EXPECT_NEAR(second.WorldRotationX(), -angle, 1e-2);
    }
  }
}

TEST(SkeletonPath, ChainScaleStretchesBonesToTheirSpacing) {
  // Spacing 5 beyond each bone's length of 20: each bone is scaled to
  // reach the next place 25 along.
  auto data = Read(OnPath(R"("rotateMode":"chainScale","spacing":5)", R"(["b","c"])"));
  SkSkeleton sk(data.get());
  sk.UpdateWorldTransform();
  EXPECT_NEAR(sk.bones[1].WorldScaleX(), 1.25f, 1e-3);
  ExpectTip(sk.bones[1], 20, 15, -20);
}

TEST(SkeletonConstraints, OrderDecidesWhichConstraintReadsTheOther) {
  // IK turns "upper" to 90; a transform constraint copies upper's rotation
  // onto "other". With the IK first the copy sees 90, after it only 0.
  for (const bool ikFirst : {true, false}) {
    SCOPED_TRACE(ikFirst);
    const std::string json =
        R"({"bones":[{"name":"root"},{"name":"upper","parent":"root","length":10},)"
        R"({"name":"other","parent":"root","x":50},{"name":"target","parent":"root","y":10}],)"
        R"("ik":[{"name":"aim","order":)" +
        std::string(ikFirst ? "0" : "1") + R"(,"bones":["upper"],"target":"target"}],)"
        R"("transform":[{"name":"copy","order":)" +
        std::string(ikFirst ? "1" : "0") +
        R"(,"bones":["other"],"target":"upper","translateMix":0,"scaleMix":0,"shearMix":0}]})";
    auto data = Read(json);
    ASSERT_NE(data, nullptr);
    SkSkeleton sk(data.get());
    sk.UpdateWorldTransform();
    EXPECT_NEAR(sk.bones[1].WorldRotationX(), -90, 1e-3);
    EXPECT_NEAR(sk.bones[2].WorldRotationX(), ikFirst ? -90 : 0, 1e-3);
  }
}

TEST(SkeletonConstraints, TimelinesKeyMixesAndThePathPosition) {
  const std::string animations =
      R"(,"animations":{"go":{"ik":{"reach":[{"time":0,"mix":0},{"time":1,"mix":1,"bendPositive":false}]}}})";
  auto data = Read(Arm(R"("bones":["upper","lower"],"target":"target","bendPositive":false)", 10, 10, animations));
  ASSERT_NE(data, nullptr);
  SkSkeleton sk(data.get());
  const SkAnimation& go = data->animations[0];
  SkAnimation_Apply(go, sk, 0, 0.5f, false, nullptr, 1);
  EXPECT_FLOAT_EQ(sk.constraints.ik[0].mix, 0.5f);
  // The bend holds from its key: the first key's is positive.
  EXPECT_EQ(sk.constraints.ik[0].bendDirection, 1);
  sk.UpdateWorldTransform();
  EXPECT_NEAR(sk.bones[2].arotation, 45, 1e-2);
  SkAnimation_Apply(go, sk, 0.5f, 1, false, nullptr, 1);
  EXPECT_EQ(sk.constraints.ik[0].bendDirection, -1);
  sk.UpdateWorldTransform();
  EXPECT_NEAR(sk.bones[1].arotation, 90, 1e-2);
  // The setup pose puts the values back.
  sk.SetBonesToSetupPose();
  EXPECT_FLOAT_EQ(sk.constraints.ik[0].mix, 1);

  auto path = Read(
      R"({"bones":[{"name":"root"},{"name":"b","parent":"root"}],"slots":[{"name":"p","bone":"root","attachment":"line"}],)"
      R"("path":[{"name":"follow","target":"p","bones":["b"]}],)"
      R"("skins":{"default":{"p":{"line":{"type":"path","vertexCount":6,"lengths":[100,100],)"
      R"("vertices":[-6,-8, 0,0, 20,26.666667, 40,53.333333, 60,80, 66,88]}}}},)"
      R"("animations":{"slide":{"paths":{"follow":{"position":[{"time":0,"position":0},{"time":2,"position":1}],)"
      R"("mix":[{"time":0,"rotateMix":0,"translateMix":0.5}]}}}}})");
  ASSERT_NE(path, nullptr);
  SkSkeleton ps(path.get());
  SkAnimation_Apply(path->animations[0], ps, 0, 1, false, nullptr, 1);
  ps.UpdateWorldTransform();
  // Half the path's length along, and the bone moved half of the way there
  // from its own place at the origin; not turned.
  EXPECT_NEAR(ps.bones[1].worldX, 15, 1e-2);
  EXPECT_NEAR(ps.bones[1].worldY, -20, 1e-2);
  EXPECT_NEAR(ps.bones[1].WorldRotationX(), 0, 1e-3);
}

TEST(SkeletonConstraints, DegenerateRigsStayFinite) {
  // Bones scaled to nothing, arms folded onto their own origin, paths of
  // one closed point or no length, weighted paths, uneven spacings: the
  // pose may be odd but every world value stays a number.
  const std::string path =
      R"(,"slots":[{"name":"p","bone":"root","attachment":"line"}],"skins":{"default":{"p":{"line":{"type":"path",)";
  const std::string rigs[] = {
      Arm(R"("bones":["upper","lower"],"target":"target","softness":3)", 19, 1),
      Arm(R"("bones":["upper","lower"],"target":"target","softness":3,"stretch":true)", 40, 0),
      R"({"bones":[{"name":"root","scaleX":0},{"name":"a","parent":"root","length":5},{"name":"b","parent":"a","length":5},)"
      R"({"name":"t","parent":"root","x":3}],"ik":[{"name":"k","bones":["a","b"],"target":"t"}],)"
      R"("transform":[{"name":"c","bones":["b"],"target":"t","local":true}]})",
      // The child on its parent's origin; an uneven parent scale.
      R"({"bones":[{"name":"root"},{"name":"a","parent":"root","length":5,"scaleY":3},{"name":"b","parent":"a","length":5},)"
      R"({"name":"t","parent":"root","x":3,"y":-2}],"ik":[{"name":"k","bones":["a","b"],"target":"t"}]})",
      R"({"bones":[{"name":"root"},{"name":"a","parent":"root","length":5,"scaleX":-1,"scaleY":2},)"
      R"({"name":"b","parent":"a","x":5,"length":5,"scaleX":-1},)"
      R"({"name":"t","parent":"root","x":30,"y":-2}],"ik":[{"name":"k","bones":["a","b"],"target":"t"}]})",
      R"({"bones":[{"name":"root"},{"name":"b","parent":"root","length":2}],"path":[{"name":"f","target":"p","bones":["b"],)"
      R"("position":3.5,"rotateMode":"chainScale"}])" +
          path + R"("closed":true,"vertexCount":3,"lengths":[4],"vertices":[0,0,1,1,2,0]}}}}})",
      R"({"bones":[{"name":"root"},{"name":"b","parent":"root","length":2}],"path":[{"name":"f","target":"p","bones":["b"]}])" +
          path + R"("vertexCount":6,"lengths":[0,0],"vertices":[0,0,0,0,0,0,0,0,0,0,0,0]}}}}})",
      R"({"bones":[{"name":"root"},{"name":"b","parent":"root","length":2},{"name":"c","parent":"b","length":0}],)"
      R"("path":[{"name":"f","target":"p","bones":["b","c"],"spacingMode":"proportional","spacing":1,"rotateMode":"chain",)"
      R"("rotation":30}])" +
          path + R"("constantSpeed":false,"closed":true,"vertexCount":6,"lengths":[5,3],)"
                 R"("vertices":[1,0,0,0,1, 1,1,0,1,1, 1,0,1,0,1, 1,1,2,2,1, 1,0,3,0,1, 1,1,4,1,1]}}}}})",
  };
  for (const std::string& json : rigs) {
    SCOPED_TRACE(json);
    auto data = Read(json);
    ASSERT_NE(data, nullptr);
    SkSkeleton sk(data.get());
    sk.x = 7;
    for (int pass = 0; pass < 2; ++pass) sk.UpdateWorldTransform();
    for (const SkBone& b : sk.bones)
      for (const float v : {b.a, b.b, b.c, b.d, b.worldX, b.worldY})
        EXPECT_TRUE(std::isfinite(v)) << b.data->name;
  }
}

}  // namespace
