// The skeleton built-ins by name over the rig of tests/games: the lists a
// skeletal sprite fills, the refusal of a sprite that is not one, and the
// skin, slot colour, slot alpha and collision-drawing settings of an
// instance's skeleton state (answering -1 without one).
#include <string>
#include <vector>

#include "anim/skeleton_instance.h"
#include "data/ds_manager.h"
#include "data/ds_list.h"
#include "data/ds_tables.h"
#include "draw/graphic_functions.h"
#include "world/skeleton_world_fixture.h"

namespace {

class SkeletonFunctionsTest : public SkeletonWorldTest {
 protected:
  void SetUp() override {
    SkeletonWorldTest::SetUp();
    InitGraphicFunctions();
    InitDSFunctions();
    rigSprite_ = RigSprite();
    MakeObject(0, rigSprite_);
    MakeObject(1);
    room_ = MakeRoom(400, 400);
    rig_ = room_->AddInstance(100, 100, 0);
    plain_ = room_->AddInstance(10, 10, 1);
    ASSERT_NE(rig_->m_pSkeletonAnimation, nullptr);
  }
  static RValue R(double d) { return RValue_Real(d); }
  static RValue Text(const char* s) {
    RValue v = RValue_Real(0);
    v.InitString(s);
    return v;
  }
  // The texts of a list, in order.
  static std::vector<std::string> Texts(double list) {
    std::vector<std::string> out;
    CDS_List* l = DS_GetList(int32_t(list));
    for (int32_t i = 0; l && i < l->Size(); ++i) {
      const RValue* v = l->Get(i);
      out.push_back(v->Kind() == KIND_STRING && v->GetString() ? v->GetString() : "?");
    }
    return out;
  }
  CRoom* room_ = nullptr;
  CInstance* rig_ = nullptr;
  CInstance* plain_ = nullptr;
  int rigSprite_ = -1;
};

TEST_F(SkeletonFunctionsTest, SpritesListTheirSkeletonsParts) {
  struct Row {
    const char* name;
    std::vector<std::string> wanted;
    double result;
  };
  const Row rows[] = {
      {"skeleton_skin_list", {"default", "alt"}, -1},
      {"skeleton_bone_list", {"root", "body", "arm"}, -1},
      {"skeleton_slot_list", {"box", "body", "arm", "head"}, -1},
  };
  for (const Row& r : rows) {
    const double list = CallBuiltin("ds_list_create", nullptr, {});
    EXPECT_EQ(CallBuiltin(r.name, nullptr, {R(rigSprite_), R(list)}), r.result) << r.name;
    EXPECT_EQ(builtinError, "") << r.name;
    EXPECT_EQ(Texts(list), r.wanted) << r.name;
  }
  const double animations = CallBuiltin("ds_list_create", nullptr, {});
  CallBuiltin("skeleton_animation_list", nullptr, {R(rigSprite_), R(animations)});
  const std::vector<std::string> names = Texts(animations);
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(names[0], "wave");
  EXPECT_EQ(names[1], "walk");
  const double slots = CallBuiltin("ds_list_create", nullptr, {});
  EXPECT_EQ(CallBuiltin("skeleton_slot_data", nullptr, {R(rigSprite_), R(slots)}), 1);
  EXPECT_EQ(DS_GetList(int32_t(slots))->Size(), 4) << "one map per slot";

  // A sprite that is no skeleton: each list names itself (slot data by its
  // older name), and the list stays empty.
  const double empty = CallBuiltin("ds_list_create", nullptr, {});
  for (const auto& [name, shown] : std::vector<std::pair<const char*, const char*>>{
           {"skeleton_skin_list", "skeleton_skin_list"},
           {"skeleton_animation_list", "skeleton_animation_list"},
           {"skeleton_bone_list", "skeleton_bone_list"},
           {"skeleton_slot_list", "skeleton_slot_list"},
           {"skeleton_slot_data", "skeleton_slot_map"}}) {
    EXPECT_EQ(CallBuiltin(name, nullptr, {R(rigSprite_ + 100), R(empty)}), -1) << name;
    EXPECT_EQ(builtinError, std::string(shown) + ": Sprite is not a Skeleton");
  }
  EXPECT_EQ(DS_GetList(int32_t(empty))->Size(), 0);
}

TEST_F(SkeletonFunctionsTest, InstanceSettingsNeedASkeletonState) {
  EXPECT_EQ(CallBuiltin("skeleton_skin_set", rig_, {Text("alt"), R(0)}), 1);
  EXPECT_STREQ(rig_->m_pSkeletonAnimation->GetSkinName(), "alt");
  EXPECT_EQ(CallBuiltin("skeleton_slot_colour_set", rig_, {Text("arm"), R(0x0000FF), R(0.5)}), 1);
  // The colour comes back with an opaque top byte; the alpha is apart.
  EXPECT_EQ(CallBuiltin("skeleton_slot_color_get", rig_, {Text("arm")}), double(0xFF0000FFu));
  EXPECT_EQ(CallBuiltin("skeleton_slot_alpha_get", rig_, {Text("arm")}), 0.5);
  EXPECT_EQ(CallBuiltin("skeleton_slot_color_set", rig_, {Text("head"), R(0x00FF00), R(1)}), 1);
  EXPECT_EQ(CallBuiltin("skeleton_slot_colour_get", rig_, {Text("head")}), double(0xFF00FF00u));
  EXPECT_EQ(CallBuiltin("skeleton_collision_draw_set", rig_, {R(1)}), 1);
  EXPECT_TRUE(rig_->m_pSkeletonAnimation->drawCollision);
  EXPECT_EQ(builtinError, "");
  for (const char* name : {"skeleton_slot_alpha_get", "skeleton_slot_colour_get"})
    EXPECT_EQ(CallBuiltin(name, plain_, {Text("arm")}), -1) << name;
  EXPECT_EQ(CallBuiltin("skeleton_skin_set", plain_, {Text("alt"), R(0)}), -1);
  EXPECT_EQ(CallBuiltin("skeleton_collision_draw_set", plain_, {R(1)}), -1);
  EXPECT_EQ(builtinError, "");
}

// Names are read with the string reader: a value that has no text (here
// undefined) is refused with the reader's error rather than taken as no name.
TEST_F(SkeletonFunctionsTest, NamesWithoutTextAreTheReadersError) {
  const RValue none = RValue_OfKind(KIND_UNDEFINED);
  for (const char* name : {"skeleton_skin_set", "skeleton_attachment_get", "skeleton_slot_colour_get",
                           "skeleton_animation_get_frames"}) {
    CallBuiltin(name, rig_, {none, R(0)});
    EXPECT_NE(builtinError, "") << name;
  }
  EXPECT_EQ(CallBuiltin("skeleton_skin_set", rig_, {R(12), R(0)}), 1);  // a number is its text
  EXPECT_EQ(builtinError, "");
}

// A bitmap sprite whose frame has no texture page cannot become an
// attachment: it is said on the debug console and the call answers -1, as
// for a sprite that is no bitmap, not 1 as if one were made.
TEST_F(SkeletonFunctionsTest, AnAttachmentThatCannotBeMadeAnswersMinusOne) {
  const int bare = MakeSprite(0, 0, 7, 7);
  for (const char* name : {"skeleton_attachment_create", "skeleton_attachment_create_colour"}) {
    std::vector<RValue> args = {Text("patch"), R(bare), R(0), R(0), R(0), R(1), R(1), R(0)};
    if (std::string(name).ends_with("colour")) args.insert(args.end(), {R(0xFF), R(1)});
    debug.text.clear();
    EXPECT_EQ(CallBuiltin(name, rig_, std::move(args)), -1) << name;
    EXPECT_EQ(debug.text, "ERROR: Sprite '' is not valid for use as an attachment\n") << name;
    EXPECT_EQ(rig_->m_pSkeletonAnimation->FindAttachment("arm", "patch"), nullptr) << name;
  }
}

}  // namespace
