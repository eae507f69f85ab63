// The skeleton runtime: a sprite's skeleton block laid out by hand from its
// field list (scrambled texts included), damaged skeletons refused with a
// reason, world positions of the setup pose and of an animation time worked
// out by hand from the rig, mixing, events across a loop, and frames mapped
// onto time.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "anim/skeleton_instance.h"
#include "anim/skeleton_sprite.h"
#include "assets/draw_test_support.h"
#include "assets/sprite.h"
#include "base/game_header.h"
#include "data/ds_map.h"
#include "data/ds_tables.h"
#include "support/test_paths.h"
#include "value/rvalue.h"
#include "support/captured_console.h"
#include "support/le_bytes.h"
#include "support/sandbox_fixture.h"

namespace {

std::string ReadRigFile(const char* name) {
  std::ifstream f(TestPaths_Source() + "/tests/games/" + name, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The texts as the block stores them: each byte plus a key that starts at
// 0x2A and becomes k * (k + 1) modulo 256 after each byte.
std::string Scrambled(const std::string& text) {
  std::string out = text;
  uint8_t k = 0x2A;
  for (char& c : out) {
    c = char(uint8_t(uint8_t(c) + k));
    k = uint8_t(k * (k + 1));
  }
  return out;
}

// Version 2: version, JSON length, atlas length, texture count, the texts,
// then per texture width, height, byte count and the bytes.
std::string Version2Block(const std::string& json, const std::string& atlas, uint32_t textures = 0) {
  LEBytes b;
  b.U32(2).U32(uint32_t(json.size())).U32(uint32_t(atlas.size())).U32(textures);
  b.Raw(Scrambled(json).data(), json.size()).Raw(Scrambled(atlas).data(), atlas.size());
  return b.b;
}

class SkeletonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_GameHeader.newerRuntime = false;  // rates are the room speed: 30
    json = ReadRigFile("rig.json");
    atlas = ReadRigFile("rig.atlas");
    ASSERT_FALSE(json.empty());
    const std::string block = Version2Block(json, atlas);
    std::string error;
    ASSERT_TRUE(sprite.LoadFromBlock(reinterpret_cast<const uint8_t*>(block.data()), block.size(), &error)) << error;
  }
  std::string json, atlas;
  CSkeletonSprite sprite;
};

// The world corners of a slot's region attachment, or the world vertices
// of its mesh.
std::vector<float> WorldPoints(CSkeletonInstance& st, const char* slotName) {
  SkSkeleton& sk = *st.Skeleton();
  const SkSlot& slot = sk.slots[size_t(sk.FindSlot(slotName))];
  std::vector<float> out;
  if (slot.attachment->type == SkAttachmentType::Region) {
    out.resize(8);
    SkRegion_ComputeWorldVertices(slot.attachment, sk.bones[size_t(slot.bone)], out.data());
  } else {
    out.resize(size_t(slot.attachment->worldVerticesLength));
    SkVertices_ComputeWorldVertices(slot.attachment, sk, slot, out.data());
  }
  return out;
}

void ExpectPoints(const std::vector<float>& got, const std::vector<float>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-3) << "coordinate " << i;
}

TEST_F(SkeletonTest, HandLaidBlockLoadsTheRigWithItsNamesAndDefaults) {
  const SkSkeletonData* d = sprite.Data();
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->bones.size(), 3u);
  EXPECT_EQ(d->bones[2].name, "arm");
  EXPECT_EQ(d->bones[2].parent, 1);
  ASSERT_EQ(d->slots.size(), 4u);
  EXPECT_EQ(d->slots[3].attachment, "head");
  ASSERT_NE(d->defaultSkin, nullptr);
  EXPECT_NE(d->FindSkin("alt"), nullptr);
  ASSERT_EQ(d->animations.size(), 2u);
  EXPECT_FLOAT_EQ(d->FindAnimation("wave")->duration, 2.0f);
  EXPECT_EQ(sprite.GetAtlasPageCount(), 1);
  EXPECT_EQ(sprite.GetAtlasPageTexture(0), -1);  // no texture in the block
  // Texture coordinates from the page size: the arm sits at (32, 0) 16 x 8.
  const SkAtlasRegion* arm = sprite.Atlas().FindRegion("arm");
  ASSERT_NE(arm, nullptr);
  EXPECT_FLOAT_EQ(arm->u, 0.5f);
  EXPECT_FLOAT_EQ(arm->u2, 0.75f);
  EXPECT_FLOAT_EQ(arm->v2, 0.25f);
  EXPECT_EQ(sprite.GetAnimationFrameCount("walk"), 60);
  // An animation the skeleton lacks: 0, and a warning naming it.
  CapturedConsole warnings;
  tagIConsole* saved = ErrorConsole;
  ErrorConsole = &warnings;
  EXPECT_EQ(sprite.GetAnimationDuration("run"), 0.0f);
  EXPECT_EQ(sprite.GetAnimationFrameCount("run"), 0);
  ErrorConsole = saved;
  EXPECT_EQ(warnings.text, "WARNING: Could not find animation \"run\"\nWARNING: Could not find animation \"run\"\n");
}

TEST_F(SkeletonTest, VersionOneBlockAndDamagedBlocksAreTold) {
  // Version 1: version, JSON length, atlas length, texture byte count, width,
  // height, then the texts and the texture bytes.
  LEBytes v1;
  v1.U32(1).U32(uint32_t(json.size())).U32(uint32_t(atlas.size())).U32(0).U32(64).U32(32);
  v1.Raw(Scrambled(json).data(), json.size()).Raw(Scrambled(atlas).data(), atlas.size());
  CSkeletonSprite one;
  std::string error;
  EXPECT_TRUE(one.LoadFromBlock(reinterpret_cast<const uint8_t*>(v1.b.data()), v1.b.size(), &error)) << error;

  const std::string good = Version2Block(json, atlas);
  struct Case {
    const char* what;
    std::string bytes;
    const char* error;
  } cases[] = {
      {"short header", good.substr(0, 12), "shorter than its header"},
      {"texts past the end", good.substr(0, good.size() - 1), "texts run past the block"},
      {"a texture count with nothing behind it", Version2Block(json, atlas, 1000), "textures run past the block"},
      {"version 3", [&] {
         std::string b = good;
         b[0] = 3;
         return b;
       }(),
       "unknown version"},
      {"unscrambled texts", [&] {
         LEBytes b;
         b.U32(2).U32(uint32_t(json.size())).U32(uint32_t(atlas.size())).U32(0).Raw(json.data(), json.size());
         b.Raw(atlas.data(), atlas.size());
         return b.b;
       }(),
       "atlas"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CSkeletonSprite s;
    std::string why;
    EXPECT_FALSE(s.LoadFromBlock(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), &why));
    EXPECT_NE(why.find(c.error), std::string::npos) << why;
    EXPECT_FALSE(s.IsLoaded());
    EXPECT_EQ(s.GetAtlasPageCount(), 0);
  }
}

TEST_F(SkeletonTest, SpriteRecordOfKindTwoCarriesItsSkeleton) {
  // SPRT: a count, one record offset; the record's 14 words, the count word
  // -1, version 1, kind 2, then (outside the layer mode) the skeleton block.
  for (const bool damaged : {false, true}) {
    SCOPED_TRACE(damaged);
    const std::string block = Version2Block(json, damaged ? std::string("\nrig.png\nsize: x\n") : atlas);
    HandImageScope scope(false);
    HandImage m(256 + block.size());
    m.U32(16, 1);
    m.U32(20, 64);
    m.U32(64, 40);  // name
    for (size_t word = 1; word < 14; ++word) m.U32(64 + 4 * word, 0);
    m.I32(64 + 56, -1);
    m.I32(64 + 60, 1);
    m.I32(64 + 64, 2);
    for (size_t i = 0; i < block.size(); ++i) m.U8(64 + 68 + i, uint8_t(block[i]));
    m.Text(40, "spr_rig");
    m.Install();
    ASSERT_TRUE(Sprite_Load(m.At(16), 8, m.At(0)));
    CSprite* sp = Sprite_Data(0);
    ASSERT_NE(sp, nullptr);
    EXPECT_EQ(sp->m_type, SPRITE_TYPE_SKELETON);
    EXPECT_EQ(sp->m_numFrames, 0x7FFFFFFF);
    // A skeleton that does not load leaves the sprite without one.
    EXPECT_EQ(sp->m_skeletonData == nullptr, damaged);
    if (!damaged) {
      CSkeletonInstance st(sp->m_skeletonData);
      EXPECT_STREQ(st.GetAnimationName(0), "wave");
      EXPECT_EQ(st.GetAnimationFrames(sp, 0), 60);
    }
    Sprite_Reset();
  }
}

TEST(SkeletonData, DamagedSkeletonsAreRefusedWithTheirReason) {
  SkAtlas atlas;
  const std::string atlasText = "\np.png\nsize: 16,16\nr\n  xy: 0, 0\n  size: 8, 8\n";
  std::string error;
  ASSERT_TRUE(SkAtlas_Read(atlasText.data(), atlasText.size(), &atlas, &error)) << error;
  const std::string bones = R"("bones":[{"name":"root"},{"name":"b","parent":"root"}])";
  const std::string slots = R"("slots":[{"name":"s","bone":"b"}])";
  struct Case {
    std::string json;
    const char* error;
  } cases[] = {
      {"{", "not JSON"},
      {"[]", "not a JSON object"},
      {R"({"bones":[]})", "without bones"},
      {R"({"bones":[{"name":"root"},{"name":"b","parent":"nope"}]})", "does not come before it"},
      {R"({"bones":[{"name":"root"},{"name":"b"}]})", "has no parent"},
      {"{" + bones + R"(,"slots":[{"name":"s","bone":"x"}]})", "does not exist"},
      {"{" + bones + "," + slots + R"(,"skins":{"default":{"t":{"r":{}}}}})", "slot \"t\""},
      {"{" + bones + "," + slots + R"(,"skins":{"default":{"s":{"q":{}}}}})", "not in the atlas"},
      {"{" + bones + "," + slots +
           R"(,"skins":{"default":{"s":{"m":{"type":"mesh","path":"r","uvs":[0,0,1,0,1,1],"triangles":[0,1,3],"vertices":[0,0,1,0,1,1]}}}}})",
       "vertex it lacks"},
      {"{" + bones + "," + slots +
           R"(,"skins":{"default":{"s":{"m":{"type":"mesh","path":"r","uvs":[0,0,1,0,1,1],"triangles":[0,1,2],"vertices":[1,7,0,0,1, 1,0,0,0,1, 1,0,1,1,1]}}}}})",
       "bone that does not exist"},
      {"{" + bones + "," + slots +
           R"(,"skins":{"default":{"s":{"b":{"type":"boundingbox","vertexCount":3,"vertices":[0,0,1,0]}}}}})",
       "weighs a vertex"},
      {"{" + bones + "," + slots + R"(,"skins":{"default":{"s":{"x":{"type":"weird"}}}}})", "unknown type"},
      {"{" + bones + R"(,"animations":{"a":{"bones":{"zz":{"rotate":[{"time":0}]}}}}})", "bone \"zz\""},
      {"{" + bones + R"(,"animations":{"a":{"bones":{"b":{"rotate":[{"time":1},{"time":0}]}}}}})", "out of time order"},
      {"{" + bones + R"(,"animations":{"a":{"events":[{"time":0,"name":"boom"}]}}})", "event \"boom\""},
      {"{" + bones + "," + slots + R"(,"animations":{"a":{"drawOrder":[{"offsets":[{"slot":"s","offset":5}]}]}}})",
       "out of the draw order"},
      {"{" + bones + R"(,"slots":[{"name":"s","bone":"b","attachment":"ghost"}]})", "that no skin has"},
      // Constraints: every bone, target and slot they name exists, and an
      // IK constraint holds one bone or a parent and its child.
      {"{" + bones + R"(,"ik":[{"name":"k","bones":["zz"],"target":"b"}]})", "constrains a bone that does not exist"},
      {"{" + bones + R"(,"ik":[{"name":"k","bones":["b"],"target":"zz"}]})", "targets bone \"zz\""},
      {"{" + bones + R"(,"ik":[{"name":"k","bones":["b"],"target":"b"}]})", "targets a bone it constrains"},
      {"{" + bones + R"(,"ik":[{"name":"k","bones":["root","b","b"],"target":"b"}]})", "more than two bones"},
      {"{" + bones + R"(,"ik":[{"name":"k","bones":["b","root"],"target":"b"}]})", "not parent and child"},
      {"{" + bones + R"(,"ik":[{"name":"k","bones":["b"],"target":"root","bendPositive":1}]})", "not true or false"},
      {"{" + bones + R"(,"transform":[{"name":"t","bones":[],"target":"b"}]})", "constrains no bones"},
      {"{" + bones + R"(,"transform":[{"name":"t","bones":[7],"target":"root"}]})", "does not exist"},
      {"{" + bones + "," + slots + R"(,"path":[{"name":"p","bones":["b"],"target":"zz"}]})", "targets slot \"zz\""},
      {"{" + bones + "," + slots + R"(,"path":[{"name":"p","bones":["b"],"target":"s","rotateMode":"spin"}]})",
       "rotate mode \"spin\""},
      {"{" + bones + R"(,"animations":{"a":{"ik":{"nope":[{"time":0}]}}}})", "IK constraint \"nope\""},
      {"{" + bones + R"(,"animations":{"a":{"transform":{"nope":[{"time":0}]}}}})", "transform constraint \"nope\""},
      {"{" + bones + "," + slots +
           R"(,"path":[{"name":"p","bones":["b"],"target":"s"}],"animations":{"a":{"paths":{"p":{"speed":[{"time":0}]}}}}})",
       "path timeline of unknown kind"},
      // A path runs in threes (in-handle, point, out-handle) with a length
      // per point; a clipping polygon stays small.
      {"{" + bones + "," + slots +
           R"(,"skins":{"default":{"s":{"p":{"type":"path","vertexCount":4,"lengths":[1],"vertices":[0,0,1,0,1,1,0,1]}}}}})",
       "whole points"},
      {"{" + bones + "," + slots +
           R"(,"skins":{"default":{"s":{"p":{"type":"path","vertexCount":6,"lengths":[1],"vertices":[0,0,1,0,2,0,3,0,4,0,5,0]}}}}})",
       "length list"},
      {"{" + bones + "," + slots + R"(,"skins":{"default":{"s":{"c":{"type":"clipping","vertexCount":1025,"vertices":[]}}}}})",
       "more than 1024 vertices"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    std::string why;
    EXPECT_EQ(SkSkeletonData_ReadJson(c.json.data(), c.json.size(), atlas, &why), nullptr);
    EXPECT_NE(why.find(c.error), std::string::npos) << why;
  }
}

// A deform key keeps only the vertices the file gives (the rest are the
// setup vertices), and a draw-order key only the slots it moves (the rest
// fill the places left in their own order); small files whose keys or
// linked meshes would expand past the reader's budget are refused.
TEST(SkeletonData, KeysKeepOnlyWhatTheyChangeAndTheReaderHasABudget) {
  SkAtlas atlas;
  const std::string atlasText = "\np.png\nsize: 16,16\nr\n  xy: 0, 0\n  size: 8, 8\n";
  std::string error;
  ASSERT_TRUE(SkAtlas_Read(atlasText.data(), atlasText.size(), &atlas, &error)) << error;
  const std::string head =
      R"({"bones":[{"name":"root"}],"slots":[{"name":"a","bone":"root","attachment":"m"},{"name":"b","bone":"root"},)"
      R"({"name":"c","bone":"root","attachment":"w"},{"name":"d","bone":"root"},{"name":"e","bone":"root"}],)";
  const std::string mesh = R"("m":{"type":"mesh","path":"r","uvs":[0,0,1,0,1,1],"triangles":[0,1,2],)"
                           R"("vertices":[0,0,10,0,10,10]})";
  // A weighted mesh: each vertex wholly on the root; its keys are offsets.
  const std::string weighted = R"("w":{"type":"mesh","path":"r","uvs":[0,0,1,0,1,1],"triangles":[0,1,2],)"
                               R"("vertices":[1,0,0,0,1,1,0,10,0,1,1,0,10,10,1]})";
  const std::string json = head + R"("skins":{"default":{"a":{)" + mesh + R"(},"c":{)" + weighted +
                           R"(}}},"animations":{"x":{"deform":{"default":{)"
                           R"("a":{"m":[{"time":0},{"time":1,"offset":2,"vertices":[5,5]}]},)"
                           R"("c":{"w":[{"time":0},{"time":1,"offset":2,"vertices":[5,5]}]}}},)"
                           R"("drawOrder":[{"time":0,"offsets":[{"slot":"b","offset":2},{"slot":"d","offset":-3}]},)"
                           R"({"time":1}]}}})";
  std::unique_ptr<SkSkeletonData> data = SkSkeletonData_ReadJson(json.data(), json.size(), atlas, &error);
  ASSERT_NE(data, nullptr) << error;
  const SkAnimation& x = data->animations[0];
  for (const SkTimeline& t : x.timelines) {
    if (t.type == SkTimelineType::Deform) {
      EXPECT_TRUE(t.deforms[0].values.empty());
      EXPECT_EQ(t.deforms[1].values.size(), 2u);
    }
    if (t.type == SkTimelineType::DrawOrder) { EXPECT_EQ(t.drawOrders[0].size(), 2u); }
  }
  SkSkeleton sk(data.get());
  sk.SetSlotsToSetupPose();
  SkAnimation_Apply(x, sk, 0.5f, 0.5f, false, nullptr, 1);
  // b moves two places on, d three back; a, c and e fill the places left.
  EXPECT_EQ(sk.drawOrder, (std::vector<int32_t>{3, 0, 2, 1, 4}));
  EXPECT_EQ(sk.slots[0].deform, (std::vector<float>{0, 0, 12.5f, 2.5f, 10, 10}));
  EXPECT_EQ(sk.slots[2].deform, (std::vector<float>{0, 0, 2.5f, 2.5f, 0, 0}));
  SkAnimation_Apply(x, sk, 1, 1, false, nullptr, 1);
  EXPECT_EQ(sk.drawOrder, (std::vector<int32_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(sk.slots[0].deform, (std::vector<float>{0, 0, 15, 5, 10, 10}));
  EXPECT_EQ(sk.slots[2].deform, (std::vector<float>{0, 0, 5, 5, 0, 0}));

  // A parent mesh of 8,000 values copied by 2,500 linked meshes: a file of
  // some 150 KB asking for 20 million values.
  std::string big = R"("m":{"type":"mesh","path":"r","triangles":[0,1,2],"uvs":[)";
  for (int i = 0; i < 4000; ++i) big += i ? ",0" : "0";
  big += R"(],"vertices":[)";
  for (int i = 0; i < 4000; ++i) big += i ? ",1" : "1";
  big += "]}";
  for (int i = 0; i < 2500; ++i) big += R"(,"l)" + std::to_string(i) + R"(":{"type":"linkedmesh","path":"r","parent":"m"})";
  const std::string expanding = head + R"("skins":{"default":{"c":{)" + weighted + R"(},"a":{)" + big + "}}}}";
  EXPECT_EQ(SkSkeletonData_ReadJson(expanding.data(), expanding.size(), atlas, &error), nullptr);
  EXPECT_NE(error.find("skeleton makes more values than"), std::string::npos) << error;
}

TEST(SkeletonAtlas, RotatedRegionsAndRegionsOffTheirPage) {
  SkAtlas atlas;
  std::string error;
  const std::string turned = "\np.png\nsize: 64,32\nr\n  rotate: true\n  xy: 8, 4\n  size: 16, 8\n";
  ASSERT_TRUE(SkAtlas_Read(turned.data(), turned.size(), &atlas, &error)) << error;
  // Turned a quarter, the 16 x 8 region covers 8 x 16 pixels of the page.
  const SkAtlasRegion& r = atlas.regions[0];
  EXPECT_FLOAT_EQ(r.u2, 16.0f / 64);
  EXPECT_FLOAT_EQ(r.v2, 20.0f / 32);
  EXPECT_EQ(r.originalWidth, 16);
  const std::string off = "\np.png\nsize: 16,16\nr\n  xy: 10, 0\n  size: 8, 8\n";
  EXPECT_FALSE(SkAtlas_Read(off.data(), off.size(), &atlas, &error));
  EXPECT_NE(error.find("outside its page"), std::string::npos) << error;
  const std::string bad = "\np.png\nsize: 16,x\n";
  EXPECT_FALSE(SkAtlas_Read(bad.data(), bad.size(), &atlas, &error));
}

TEST_F(SkeletonTest, SetupPoseLandsWhereTheRigSaysMirroredDownwards) {
  CSkeletonInstance st(&sprite);
  ASSERT_TRUE(st.HasSkeleton());
  st.Pose(0, 100, 100, 1, 1, 0, nullptr, nullptr);
  // Body bone 20 above the position; the 32 x 32 body centred on it.
  ExpectPoints(WorldPoints(st, "body"), {84, 96, 84, 64, 116, 64, 116, 96});
  // Arm bone 16 right of the body; its 16 x 8 region 8 along it.
  ExpectPoints(WorldPoints(st, "arm"), {116, 84, 116, 76, 132, 76, 132, 84});
  // The head mesh from 20 to 36 above the body bone.
  ExpectPoints(WorldPoints(st, "head"), {92, 60, 108, 60, 108, 44, 92, 44});
  float box[4];
  ASSERT_TRUE(st.GetMinMax(&box[0], &box[1], &box[2], &box[3]));
  EXPECT_FLOAT_EQ(box[0], 84);
  EXPECT_FLOAT_EQ(box[1], 60);
  EXPECT_FLOAT_EQ(box[2], 116);
  EXPECT_FLOAT_EQ(box[3], 100);
  // Mirrored by a negative x scale: the arm reaches left.
  st.Pose(0, 100, 100, -1, 1, 0, nullptr, nullptr);
  ExpectPoints(WorldPoints(st, "arm"), {84, 84, 84, 76, 68, 76, 68, 84});
  EXPECT_FLOAT_EQ(st.Skeleton()->bones[0].scaleX, 1);
  // Turned by 90 (counter-clockwise on screen like a sprite): the body bone
  // lies 20 to the left of the position.
  st.Pose(0, 100, 100, 1, 1, 90, nullptr, nullptr);
  EXPECT_NEAR(st.Skeleton()->bones[1].worldX, 80, 1e-3);
  EXPECT_NEAR(st.Skeleton()->bones[1].worldY, 100, 1e-3);
}

TEST_F(SkeletonTest, AnimationTimeTurnsTheArmAsKeyed) {
  CSkeletonInstance st(&sprite);
  st.SetAnimation("wave");
  // Frame 30 of 60 at 30 a second is one second: the arm stands at 90,
  // pointing up from its bone at (116, 80).
  st.Pose(30, 100, 100, 1, 1, 0, nullptr, nullptr);
  EXPECT_NEAR(st.Skeleton()->bones[2].rotation, 90, 1e-3);
  ExpectPoints(WorldPoints(st, "arm"), {120, 80, 112, 80, 112, 64, 120, 64});
  // Frame 15 (half a second, linear keys): 45 degrees.
  CSkeletonInstance half(&sprite);
  half.SetAnimation("wave");
  half.Pose(15, 100, 100, 1, 1, 0, nullptr, nullptr);
  EXPECT_NEAR(half.Skeleton()->bones[2].rotation, 45, 1e-3);
  EXPECT_NEAR(half.GetAnimationFrame(0), 15, 1e-3);
}

TEST_F(SkeletonTest, FramesMapOntoTimeAcrossTheLoopAndJumps) {
  CSkeletonInstance st(&sprite);
  st.SetAnimation("walk");
  for (int f = 0; f < 60; ++f) st.Pose(float(f), 0, 0, 1, 1, 0, nullptr, nullptr);
  // 59 -> 0 goes on by one frame: 60 frames, two seconds, the walk's start.
  st.Pose(0, 0, 0, 1, 1, 0, nullptr, nullptr);
  EXPECT_NEAR(st.Skeleton()->bones[1].x, 0, 1e-3);
  // 5 -> 20 moves straight there: x is 10 * 20 / 30.
  CSkeletonInstance jump(&sprite);
  jump.SetAnimation("walk");
  jump.Pose(5, 0, 0, 1, 1, 0, nullptr, nullptr);
  jump.Pose(20, 0, 0, 1, 1, 0, nullptr, nullptr);
  EXPECT_NEAR(jump.Skeleton()->bones[1].x, 10.0f * 20 / 30, 1e-3);
  // The same pose twice does not advance; set_frame makes it pose again.
  jump.Pose(20, 0, 0, 1, 1, 0, nullptr, nullptr);
  EXPECT_NEAR(jump.GetAnimationFrame(0), 20, 1e-2);
  jump.SetAnimationFrame(0, 30);
  EXPECT_TRUE(jump.dirty);
  jump.Pose(20, 0, 0, 1, 1, 0, nullptr, nullptr);
  EXPECT_NEAR(jump.Skeleton()->bones[1].x, 10, 1e-3);
}

TEST_F(SkeletonTest, MixingCrossFadesFromTheOldPoseOverTheMixTime) {
  CSkeletonInstance st(&sprite);
  st.SetAnimation("walk");
  st.Pose(30, 0, 0, 1, 1, 0, nullptr, nullptr);  // body at x 10
  EXPECT_NEAR(st.Skeleton()->bones[1].x, 10, 1e-3);
  st.SetMix("walk", "wave", 1.0f);
  EXPECT_TRUE(st.SetAnimation("wave"));  // it mixes: the frame is kept
  EXPECT_STREQ(st.GetAnimationName(0), "wave");
  // Half a second into a one-second mix: halfway from walk's pose at 1.5 s
  // (body x 5, arm 0) to wave's at 0.5 s (body x 0, arm 45).
  st.Pose(45, 0, 0, 1, 1, 0, nullptr, nullptr);
  EXPECT_NEAR(st.Skeleton()->bones[1].x, 2.5f, 1e-3);
  EXPECT_NEAR(st.Skeleton()->bones[2].rotation, 22.5f, 1e-3);
  // Past the mix the new animation alone: wave at 1.5 s, arm 45.
  st.Pose(75, 0, 0, 1, 1, 0, nullptr, nullptr);
  EXPECT_NEAR(st.Skeleton()->bones[1].x, 0, 1e-3);
  EXPECT_NEAR(st.Skeleton()->bones[2].rotation, 45, 1e-3);
  // Without a mix time the animation starts over at frame 0.
  CSkeletonInstance plain(&sprite);
  EXPECT_FALSE(plain.SetAnimation("wave"));
  EXPECT_FALSE(plain.SetAnimation("nothing"));
  EXPECT_STREQ(plain.GetAnimationName(0), "wave");
}

TEST_F(SkeletonTest, EventsFireOnceEachAsTheirTimeIsPassedAcrossTheLoop) {
  SkStateData data;
  SkAnimationState state(&data);
  std::vector<std::string> fired;
  state.SetListener(
      [](void* user, int32_t track, const SkFiredEvent& e) {
        static_cast<std::vector<std::string>*>(user)->push_back(std::to_string(track) + e.data->name +
                                                               (e.hasString ? e.stringValue : e.data->stringValue));
      },
      &fired);
  SkSkeleton sk(sprite.Data());
  ASSERT_NE(state.SetAnimation(0, sprite.Data()->FindAnimation("wave"), true), nullptr);
  ASSERT_NE(state.SetAnimation(1, sprite.Data()->FindAnimation("walk"), true), nullptr);
  for (int step = 0; step < 80; ++step) {  // two and two thirds seconds
    state.Update(1.0f / 30);
    state.Apply(sk);
    state.Apply(sk);  // applying again fires nothing more
  }
  EXPECT_EQ(fired, (std::vector<std::string>{"0step", "1footleft", "0claphi", "0step"}));
}

TEST_F(SkeletonTest, SkinsSlotsAndBonesAnswerTheirQueries) {
  CSkeletonInstance st(&sprite);
  EXPECT_STREQ(st.GetSkinName(), "default");
  EXPECT_STREQ(st.GetAttachmentName("arm"), "arm");
  st.SetSkin("alt");
  EXPECT_STREQ(st.GetSkinName(), "alt");
  // The alt skin's arm shows the head's region, 16 x 16.
  st.Pose(0, 100, 100, 1, 1, 0, nullptr, nullptr);
  ExpectPoints(WorldPoints(st, "arm"), {116, 88, 116, 72, 132, 72, 132, 88});
  st.SetAttachment("arm", nullptr, false);
  EXPECT_STREQ(st.GetAttachmentName("arm"), "");
  st.SetAttachment("arm", "arm", false);
  EXPECT_STREQ(st.GetAttachmentName("arm"), "arm");
  EXPECT_EQ(st.GetSlotColour("body"), 0xFFFFFFFFu);
  st.SetSlotColour("body", 0x0000FF);
  st.SetSlotAlpha("body", 0.5f);
  EXPECT_EQ(st.GetSlotColour("body"), 0xFF0000FFu);
  EXPECT_FLOAT_EQ(st.GetSlotAlpha("body"), 0.5f);
  EXPECT_EQ(st.GetSlotColour("nope"), 0xFFFFFFFFu);
  EXPECT_FLOAT_EQ(st.GetSlotAlpha("nope"), 1.0f);
  EXPECT_EQ(st.GetBoundingBoxCount(), 1);
  const char* name = nullptr;
  int32_t count = 0;
  float points[8];
  ASSERT_TRUE(st.GetBoundingBox(0, &name, &count, points));
  EXPECT_STREQ(name, "hitbox");
  EXPECT_EQ(count, 4);
  EXPECT_FLOAT_EQ(points[5], 60);  // (16, 40) up from (100, 100)
  EXPECT_FALSE(st.GetBoundingBox(99, &name, &count, nullptr));
  EXPECT_TRUE(st.Bounds().ContainsPoint(100, 80));
  EXPECT_FALSE(st.Bounds().ContainsPoint(130, 80));
  EXPECT_TRUE(st.Bounds().IntersectsSegment(0, 80, 200, 80));
}

TEST(SkeletonState, BoneStateTellsTheAngleAConstraintGave) {
  // A bone aimed straight up at its target by IK: its own angle stays 0,
  // the applied angle is 90.
  const std::string json =
      R"({"bones":[{"name":"root"},{"name":"arm","parent":"root","length":10},{"name":"aim","parent":"root","y":10}],)"
      R"("ik":[{"name":"k","bones":["arm"],"target":"aim"}]})";
  const std::string block = Version2Block(json, "\np.png\nsize: 16,16\n");
  CSkeletonSprite sprite;
  std::string error;
  ASSERT_TRUE(sprite.LoadFromBlock(reinterpret_cast<const uint8_t*>(block.data()), block.size(), &error)) << error;
  CSkeletonInstance st(&sprite);
  st.Pose(0, 0, 0, 1, 1, 0, nullptr, nullptr);
  const int32_t map = DS_MapCreate();
  ASSERT_TRUE(st.GetBoneState("arm", map));
  const auto real = [&](const char* key) {
    RValue k = RValue_Real(0);
    k.InitString(key);
    const RValuePair* p = DS_MapGet(map)->Find(&k);
    RValue_Free(&k);
    return p ? RValue_ToReal(&p->value) : -1.0;
  };
  EXPECT_NEAR(real("angle"), 0, 1e-4);
  EXPECT_NEAR(real("appliedAngle"), 90, 1e-3);
  EXPECT_NEAR(real("worldAngleX"), -90, 1e-3);
  DS_MapDestroyIndex(map);
}

TEST_F(SkeletonTest, CopiesKeepAnimationSkinAndPose) {
  CSkeletonInstance st(&sprite);
  st.SetAnimation("wave");
  st.SetSkin("alt");
  st.SetMix("wave", "walk", 0.25f);
  st.Pose(30, 50, 60, 1, 1, 0, nullptr, nullptr);
  std::unique_ptr<CSkeletonInstance> copy(CSkeletonInstance::CopyFrom(st));
  EXPECT_STREQ(copy->GetAnimationName(0), "wave");
  EXPECT_STREQ(copy->GetSkinName(), "alt");
  EXPECT_NEAR(copy->Skeleton()->bones[2].rotation, 90, 1e-3);
  EXPECT_FLOAT_EQ(copy->Skeleton()->x, 50);
  EXPECT_TRUE(copy->SetAnimation("walk"));  // the mix time came along
}

}  // namespace

namespace {

class SkeletonFiles : public SandboxTest {};

TEST_F(SkeletonFiles, SpriteAddReadsAJsonSkeletonWithItsAtlasBesideIt) {
  g_GameHeader.newerRuntime = false;
  // The atlas and skeleton in the bundle's "rigs" folder; no page image
  // (the page then has no texture, the skeleton still loads).
  CapturedConsole report;
  tagIConsole* saved = ErrorConsole;
  ErrorConsole = &report;
  std::filesystem::create_directories(s_game + "rigs");
  WriteText(s_game + "rigs/rig.json", ReadRigFile("rig.json"));
  WriteText(s_game + "rigs/rig.atlas", ReadRigFile("rig.atlas"));
  const int n = Sprite_Add("rigs/RIG.JSON", 1, false, true, false, false, 0, 0);
  // The name's case is the bundle's business; the lower-case path loads.
  const int m = n >= 0 ? n : Sprite_Add("rigs/rig.json", 1, false, true, false, false, 0, 0);
  ErrorConsole = saved;
  ASSERT_GE(m, 0);
  CSprite* s = Sprite_Data(m);
  EXPECT_EQ(s->m_type, SPRITE_TYPE_SKELETON);
  ASSERT_NE(s->m_skeletonData, nullptr);
  EXPECT_EQ(static_cast<CSkeletonSprite*>(s->m_skeletonData)->Data()->animations.size(), 2u);
  // Reading from files reports the first region, the first page and the
  // default skin.
  EXPECT_NE(report.text.find("First region name: body, x: 0, y: 0\nFirst page name: rig.png, size: 64, 32\n"
                             "Default skin name: default\n"),
            std::string::npos)
      << report.text;
  // A ".json" that is no skeleton falls back to the image path and fails.
  WriteText(s_game + "rigs/plain.json", "{\"a\": 1}");
  EXPECT_EQ(Sprite_Add("rigs/plain.json", 1, false, true, false, false, 0, 0), -1);
  Sprite_Reset();
}

}  // namespace
