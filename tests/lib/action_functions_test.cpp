// The legacy actions' own checks and results, called as the compiled
// drag-and-drop code calls them (the whole game tests/games/actions.game
// shows their effects on an instance).
#include "lib/action_functions.h"

#include "assets/background.h"
#include "assets/sprite.h"
#include "game/recorded_resource_fixture.h"
#include "gfx/bitmap.h"
#include "gfx/bitmap32.h"
#include "gfx/graphics_core.h"
#include "gfx/graphics_display.h"
#include "gfx/image_decode.h"
#include "gfx/texture_table.h"
#include "host/gpu_recorder.h"
#include "lib/lib_fixture.h"
#include "support/sandbox_fixture.h"
#include "value/instance.h"
#include "vm/code_entry.h"

namespace {

class ActionTest : public LibTest {
 protected:
  void SetUp() override {
    LibTest::SetUp();
    InitActionFunctions();
  }
  void TearDown() override {
    ArgumentRelativeFlag_Set(false);
    LibTest::TearDown();
  }
};

TEST_F(ActionTest, AllNamesAreRegisteredWithTheirCounts) {
  int id = -1;
  for (const auto& [name, count] : std::vector<std::pair<const char*, int>>{
           {"action_move", 2}, {"action_highscore_show", 11}, {"action_set_caption", 6}, {"action_sprite_colour", 2},
           {"action_cd_playing", 0}, {"action_set_relative", 1}, {"action_line_colour", 1}}) {
    ASSERT_TRUE(Code_Function_Find(name, &id)) << name;
    EXPECT_EQ(Code_Function_GetArgCount(id), count) << name;
  }
  int actions = 0;
  for (int32_t i = 0; i < g_BuiltinFunctions.count; ++i)
    if (std::strncmp(g_BuiltinFunctions.entries[i].name, "action_", 7) == 0) ++actions;
  EXPECT_EQ(actions, 136);
}

TEST_F(ActionTest, ActionMoveTakesNineDirectionCharacters) {
  for (const Arg& bad : {Arg("00001000"), Arg("0000100000"), Arg(5.0)})
    EXPECT_EQ(Error("action_move", {Arg(bad.value), 3}), "Wrong argument to action_move().");
  EXPECT_EQ(Error("action_move", {"000000000", 3}), "");
  EXPECT_EQ(Error("action_move", {"000010000", 3}), "");
}

TEST_F(ActionTest, TestsGiveOneOrZero) {
  EXPECT_EQ(Real("action_if_dice", {1}), 1);
  EXPECT_EQ(Real("action_if_dice", {0.5}), 1);
  EXPECT_EQ(Text("action_if", {"kept"}), "kept");
  const struct {
    double a, b;
    int op;
    double expected;
  } cases[] = {{1, 2, 1, 1}, {1, 2, 2, 0}, {2, 2, 3, 1}, {1, 2, 4, 0}, {2, 2, 0, 1}, {2, 3, 7, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(Real("action_if_variable", {c.a, c.b, c.op}), c.expected) << c.a << " " << c.b << " " << c.op;
}

TEST_F(ActionTest, TheRelativeFlagIsSetByItsAction) {
  Call("action_set_relative", {1});
  EXPECT_TRUE(Action_IsRelative());
  Call("action_set_relative", {0});
  EXPECT_FALSE(Action_IsRelative());
}

TEST_F(ActionTest, EmittersMustBeCreatedFirst) {
  EXPECT_EQ(Error("action_partemit_burst", {0, 0, 10}), "The particle emitter must first be created.");
  EXPECT_EQ(Error("action_partemit_stream", {15, 0, 10}), "The particle emitter must first be created.");
  EXPECT_EQ(Error("action_partemit_burst", {16, 0, 10}), "The particle emitter must first be created.");
  EXPECT_EQ(Error("action_partemit_destroy", {3}), "");
}

TEST_F(ActionTest, AMissingScriptIsNamedInTheError) {
  for (double script : {-1.0, 5.0, 100000.0 + 999.0})
    EXPECT_EQ(Error("action_execute_script", {script, 0, 0, 0, 0, 0}), "Trying to execute non-existing script.")
        << script;
}

TEST_F(ActionTest, ReplacingChecksTheResourceFirst) {
  EXPECT_EQ(Error("action_replace_sprite", {99, "x.png", 1}), "Trying to replace non-existing resource.");
  EXPECT_EQ(Error("action_replace_background", {99, "x.png"}), "Trying to replace non-existing resource.");
  EXPECT_EQ(Error("action_draw_sprite", {99, 0, 0, 0}), "Trying to draw a non-existing sprite.");
}

// The actions that change self's own fields: the timeline record (whose
// position reads -1 while the instance has none, the base a relative
// position adds to), the mirror codes of the transform, the alarm that a
// relative setting adds to only while it runs, the path position held to
// 0..1, gravity set or added, and the plain-draw flag of the colour action.
TEST_F(ActionTest, SelfFieldsFollowTheActionsAndTheRelativeFlag) {
  CInstance inst(30, 20, 100001, -1, false);
  self_ = &inst;
  ASSERT_EQ(inst.m_pPathAndTimeline, nullptr);
  Call("action_set_relative", {1});
  Call("action_set_timeline_position", {5});
  ASSERT_NE(inst.m_pPathAndTimeline, nullptr);
  EXPECT_EQ(inst.m_pPathAndTimeline->timelinePosition, 4);
  Call("action_set_timeline_position", {5});
  EXPECT_EQ(inst.m_pPathAndTimeline->timelinePosition, 9);
  Call("action_set_relative", {0});
  Call("action_timeline_start");
  EXPECT_TRUE(inst.m_pPathAndTimeline->timelineRunning);
  Call("action_timeline_pause");
  EXPECT_FALSE(inst.m_pPathAndTimeline->timelineRunning);
  EXPECT_EQ(inst.m_pPathAndTimeline->timelinePosition, 9);
  Call("action_timeline_start");
  Call("action_timeline_stop");
  EXPECT_FALSE(inst.m_pPathAndTimeline->timelineRunning);
  EXPECT_EQ(inst.m_pPathAndTimeline->timelinePosition, 0);
  // start 0 runs it, loop 1 loops it; any other values clear both.
  Call("action_timeline_set", {-1, 3, 0, 1});
  EXPECT_TRUE(inst.m_pPathAndTimeline->timelineRunning);
  EXPECT_NE(inst.m_instFlags & INSTFLAG_TIMELINE_LOOP, 0u);
  EXPECT_EQ(inst.m_pPathAndTimeline->timelinePosition, 3);
  Call("action_timeline_set", {-1, 0, 1, 2});
  EXPECT_FALSE(inst.m_pPathAndTimeline->timelineRunning);
  EXPECT_EQ(inst.m_instFlags & INSTFLAG_TIMELINE_LOOP, 0u);

  struct Mirror {
    int code;
    float xscale, yscale;
  };
  for (const Mirror& m : {Mirror{0, 2, 3}, Mirror{1, -2, 3}, Mirror{2, 2, -3}, Mirror{3, -2, -3}}) {
    Call("action_sprite_transform", {2, 3, 45, m.code});
    EXPECT_EQ(inst.i_imagescalex, m.xscale) << m.code;
    EXPECT_EQ(inst.i_imagescaley, m.yscale) << m.code;
    EXPECT_EQ(inst.i_imageangle, 45) << m.code;
  }
  Call("action_sprite_transform", {1, 1, 0, 0});
  Call("action_sprite_colour", {0xFFFFFF, 1});
  EXPECT_NE(inst.m_instFlags & INSTFLAG_PLAIN_DRAW, 0u);
  Call("action_sprite_colour", {0xFF, 1});
  EXPECT_EQ(inst.m_instFlags & INSTFLAG_PLAIN_DRAW, 0u);
  EXPECT_EQ(inst.i_imageblend, 0xFFu);

  Call("action_set_relative", {1});
  Call("action_set_alarm", {5, 0});  // the alarm is off (-1): set, not added
  EXPECT_EQ(inst.GetAlarm(0), 5);
  Call("action_set_alarm", {3, 0});
  EXPECT_EQ(inst.GetAlarm(0), 8);
  Call("action_set_gravity", {10, 0.5});
  EXPECT_EQ(inst.i_gravitydir, 280);
  EXPECT_EQ(inst.i_gravity, 0.5f);
  Call("action_path_position", {0.75});
  Call("action_path_position", {0.75});
  EXPECT_EQ(inst.m_pPathAndTimeline->pathPosition, 1);
  Call("action_set_relative", {0});
  Call("action_path_position", {-3});
  EXPECT_EQ(inst.m_pPathAndTimeline->pathPosition, 0);
  Call("action_set_gravity", {90, 2});
  EXPECT_EQ(inst.i_gravitydir, 90);
  EXPECT_EQ(inst.i_gravity, 2);
  inst.i_hspeed = 3;
  Call("action_reverse_xdir");
  EXPECT_EQ(inst.i_hspeed, -3);
  self_ = nullptr;
}

// More of self's fields: the starting place, the vertical reversal, speeds
// and friction added when relative, a path speed added to 0 without a
// record, the alignment test, and the sprite actions' frame, speed and
// scale (a frame below 0 and a scale of 0 or less keep what self has).
TEST_F(ActionTest, MotionAlignmentAndSpriteActions) {
  CInstance inst(30, 20, 100001, -1, false);
  inst.i_xstart = 5;
  inst.i_ystart = 6;
  self_ = &inst;
  Call("action_move_start");
  EXPECT_EQ(inst.i_x, 5);
  EXPECT_EQ(inst.i_y, 6);
  EXPECT_EQ(Real("action_if_aligned", {5, 3}), 1);
  EXPECT_EQ(Real("action_if_aligned", {2, 3}), 0);
  EXPECT_EQ(Real("action_if_aligned", {0, 4}), 0) << "a snap of 0 or less is not tested";
  EXPECT_EQ(Real("action_if_aligned", {0, -1}), 1);

  Call("action_set_vspeed", {2});
  Call("action_reverse_ydir");
  EXPECT_EQ(inst.i_vspeed, -2);
  ASSERT_EQ(inst.m_pPathAndTimeline, nullptr);
  Call("action_set_relative", {1});
  Call("action_set_vspeed", {5});
  EXPECT_EQ(inst.i_vspeed, 3);
  Call("action_set_hspeed", {1});
  Call("action_set_hspeed", {1});
  EXPECT_EQ(inst.i_hspeed, 2);
  Call("action_set_friction", {0.25});
  Call("action_set_friction", {0.25});
  EXPECT_EQ(inst.i_friction, 0.5f);
  Call("action_path_speed", {3});
  ASSERT_NE(inst.m_pPathAndTimeline, nullptr) << "the record is made";
  EXPECT_EQ(inst.m_pPathAndTimeline->pathSpeed, 3);
  const float speed = inst.m_pPathAndTimeline->timelineSpeed;
  Call("action_set_timeline_speed", {2});
  EXPECT_EQ(inst.m_pPathAndTimeline->timelineSpeed, speed + 2);
  Call("action_set_relative", {0});

  // No sprite is loaded here: the sprite's own error is recorded quietly and
  // the action goes on with the frame, speed and scale.
  g_VMError.quietErrors = true;
  Call("action_sprite_set", {-1, 2, 0.5});
  EXPECT_EQ(inst.i_imageindex, 2);
  EXPECT_EQ(inst.i_imagespeed, 0.5f);
  Call("action_sprite_set", {-1, -1, 1});
  EXPECT_EQ(inst.i_imageindex, 2) << "a frame below 0 keeps the image index";
  Call("action_set_sprite", {-1, 3});
  EXPECT_EQ(inst.i_imagescalex, 3);
  EXPECT_EQ(inst.i_imagescaley, 3);
  Call("action_set_sprite", {-1, 0});
  EXPECT_EQ(inst.i_imagescalex, 3) << "a scale of 0 keeps the scales";
  g_VMError.quietErrors = false;
  self_ = nullptr;
}

}  // namespace

namespace {

// The replacing actions over the recording graphics device, with files in a
// sandbox.
class ActionReplaceTest : public RecordedResourceTest {
 protected:
  void SetUp() override {
    RecordedResourceTest::SetUp();
    InitActionFunctions();
  }
};

// A replaced sprite keeps its collision, transparency and smoothing flags and
// its origin; a replaced background its transparency, smoothing and preload
// setting. Only the picture changes.
TEST_F(ActionReplaceTest, ReplacingKeepsTheResourcesFlags) {
  const uint32_t pixels[12] = {};
  ASSERT_TRUE(write_png_file("wide.png", pixels, 6, 2));
  const int sprite = Sprite_Create();
  CSprite* s = Sprite_Data(sprite);
  CBitmap32 picture(4, 4, 0x0000FF);
  TBitmap* bitmap = picture.CreateBitmap32();
  s->CreateFromBitmap(bitmap, false, false, false, true, 0, 0, true);
  delete bitmap;
  s->m_precise = false;
  s->m_transparent = false;
  s->m_smooth = true;
  s->m_preload = false;
  s->m_xOrigin = 3;
  s->m_yOrigin = 1;
  EXPECT_EQ(Error("action_replace_sprite", {sprite, "wide.png", 1}), "");
  s = Sprite_Data(sprite);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->m_width, 6) << "the picture is replaced";
  EXPECT_FALSE(s->m_precise);
  EXPECT_FALSE(s->m_transparent);
  EXPECT_TRUE(s->m_smooth);
  EXPECT_EQ(s->m_xOrigin, 3);
  EXPECT_EQ(s->m_yOrigin, 1);

  const int background = int(Real("background_create_colour", {4, 4, 0}));
  CBackground* b = Background_Data(background);
  ASSERT_NE(b, nullptr);
  for (const bool flag : {true, false}) {
    b->m_transparent = flag;
    b->m_smooth = flag;
    b->m_preload = !flag;
    EXPECT_EQ(Error("action_replace_background", {background, "wide.png"}), "");
    b = Background_Data(background);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetWidth(), 6);
    EXPECT_EQ(b->GetTransparent(), flag);
    EXPECT_EQ(b->GetSmooth(), flag);
    EXPECT_EQ(b->GetPreload(), !flag);
  }
}

}  // namespace
