// The built-in variables through assembled code: reads, writes, errors and
// the derived updates of the instance and global variables.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <utility>
#include <string>
#include <vector>

#include <unistd.h>

#include "assets/sprite.h"
#include "game/caption.h"
#include "game/run.h"
#include "host/message_box.h"
#include "value/builtin_variables.h"
#include "world/instance_world.h"
#include "value/object_base.h"
#include "value/ref_string.h"
#include "vm/vm_error.h"
#include "vm/vm_exec.h"
#include "vm_fixture.h"
#include "world/game_commands.h"
#include "world/object.h"
#include "world/room.h"

namespace {

// Builds short assembler listings as text, runs them with one fixture instance as both self and
// other, and checks what comes back or what changed in the instance, the room or the caption
// state. Read, Write and WriteError wrap RunOn, which assembles and executes a listing; tests call
// RunOn directly where the kind of the result matters. The variable table, the caption state, the
// current room and the sprites are shared by the whole process, so SetUp rebuilds the first two
// and TearDown clears the rest.
class BuiltinVariableTest : public VmTest {
 protected:
  void SetUp() override {
    VmTest::SetUp();
    Variable_BuiltIn_Init();
    // Later tests read these numbers back: 20 as y and 100123 as id. The instance is held only by
    // a C++ member, so it is made a GC root for as long as the test runs.
    inst_ = CInstance_New(10, 20, 100123, -1, false);
    GCRoots_Add(inst_);
    g_Caption = CaptionState();
  }
  void TearDown() override {
    Room_SetCurrent(nullptr);
    Sprite_ClearInMemory();
    GCRoots_Remove(inst_);
    g_Caption = CaptionState();
    VmTest::TearDown();
  }

  // Runs a listing with the instance as self (and other); the result value.
  RValue RunOn(const std::string& listing, ArgBlock* args = nullptr) {
    // Stays undefined if no code could be made from the listing. Read then returns NAN and the
    // comparison in the test fails instead of passing by chance.
    RValue result = RValue_OfKind(KIND_UNDEFINED);
    ArgBlock none;
    // The caller's block is used by reference, not copied, so writes to argument variables can be
    // checked in it after the run.
    ArgBlock& given = args ? *args : none;
    CCode* c = Code(listing, 4, given.Count());
    if (c) VM_ExecCode(c, inst_, inst_, &result, nullptr, given, nullptr);
    return result;
  }
  // An index is pushed before the access and marked by ref=0x04; without one the plain form is
  // used. A result that is not a real comes back as NAN, which compares equal to nothing, so
  // EXPECT_EQ on it fails.
  double Read(const std::string& name, const char* index = nullptr) {
    RValue r = RunOn(index ? std::string("push.i ") + index + "\npush.v $" + name + "$ imm=-1 ref=0x04\n"
                           : "push.v $" + name + "$ imm=-1\n");
    const double d = r.Kind() == KIND_REAL ? r.val : NAN;
    RValue_Free(&r);
    return d;
  }
  // The value text must push a double, because conv.d.v follows it. The value goes on the stack
  // first and the index above it, the order the indexed pop takes them in. The closing push gives
  // the run a value to end on after the pop has used up the stack.
  void Write(const std::string& name, const std::string& value, const char* index = nullptr) {
    RValue r = RunOn(value + "\nconv.d.v\n" + (index ? std::string("push.i ") + index + "\n" : "") + "pop.v.v $" +
                     name + "$ imm=-1" + (index ? " ref=0x04" : "") + "\npush.d 0\nconv.d.v\n");
    RValue_Free(&r);
  }
  // std::to_string prints six decimals, so 7.5 becomes 7.500000 and anything finer than a
  // millionth is lost before the listing is assembled.
  void WriteNumber(const std::string& name, double v, const char* index = nullptr) {
    Write(name, "push.d " + std::to_string(v), index);
  }
  // Returns the raised text, or "<no error>" when the write goes through, so both outcomes can be
  // compared as strings.
  std::string WriteError(const std::string& name, double v) {
    try {
      WriteNumber(name, v);
    } catch (const KXQVLException& e) {
      return ErrorMessage(e.m_value);
    }
    return "<no error>";
  }

  CInstance* inst_ = nullptr;
};

TEST_F(BuiltinVariableTest, RegistryOrderAndNames) {
  EXPECT_EQ(Variable_BuiltIn_Find("x"), 0);
  // The instance variables fill indexes 0 to 88 and the globals start at 89. Adding or moving a
  // record shifts these numbers.
  EXPECT_EQ(Variable_BuiltIn_FirstGlobal(), 89);
  EXPECT_EQ(Variable_BuiltIn_Find("sequence_instance"), 88);
  EXPECT_EQ(Variable_BuiltIn_Find("argument_relative"), 89);
  EXPECT_EQ(Variable_BuiltIn_Find("argument7"), 89 + 9);
  // The last seven records run from font_texture_page_size at count - 7 to browser_height at count
  // - 1.
  EXPECT_EQ(Variable_BuiltIn_Find("font_texture_page_size") + 7, Variable_BuiltIn_Count());
  EXPECT_EQ(Variable_BuiltIn_Find("browser_height"), Variable_BuiltIn_Count() - 1);
  EXPECT_EQ(Variable_BuiltIn_Record(Variable_BuiltIn_Find("object_index"))->canSet, 0);
  EXPECT_EQ(Variable_BuiltIn_Record(Variable_BuiltIn_Find("background_colour"))->canSet, 1);
}

// The 501st registration is refused with its message box; the name dump
// writes every record in index order, read-only ones (an older record of a
// name registered twice among them) marked with "*".
TEST_F(BuiltinVariableTest, RegistryLimitMessageAndNameDump) {
  const int first = Variable_BuiltIn_Count();
  const int x = Variable_BuiltIn_Find("x");
  BuiltinVariableGetter getter = Variable_BuiltIn_Record(x)->getter;
  // A second "x" without a setter. Find must keep returning the first record, while the dump shows
  // both: "x" at the old index and "x*" at index `first`.
  Variable_BuiltIn_Add("x", getter, nullptr);
  std::vector<std::string> names;
  // Each filler is numbered with the index it will get. All strings exist before the first c_str()
  // is handed over, so no later push_back can move their text.
  for (int i = Variable_BuiltIn_Count(); i < BUILTIN_VARIABLE_MAX; ++i) names.push_back("filler" + std::to_string(i));
  for (const std::string& n : names) Variable_BuiltIn_Add(n.c_str(), getter, nullptr);
  ASSERT_EQ(Variable_BuiltIn_Count(), BUILTIN_VARIABLE_MAX);
  // In headless mode the message text goes to stderr, where the capture can find it.
  HostMessageBox_SetHeadless(true);
  testing::internal::CaptureStderr();
  Variable_BuiltIn_Add("one_too_many", getter, nullptr);
  const std::string shown = testing::internal::GetCapturedStderr();
  HostMessageBox_SetHeadless(false);
  EXPECT_NE(shown.find("INTERNAL ERROR: Adding too many variables"), std::string::npos) << shown;
  EXPECT_EQ(Variable_BuiltIn_Count(), BUILTIN_VARIABLE_MAX);

  namespace fs = std::filesystem;
  const fs::path before = fs::current_path();
  // The dump takes no path and writes vnames.txt to the current directory. The test therefore
  // steps into a directory named after its process id, then goes back before it reads the file.
  const fs::path dir = fs::temp_directory_path() / ("vnames_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::current_path(dir);
  Variable_BuiltIn_DumpNames();
  fs::current_path(before);
  std::ifstream in(dir / "vnames.txt");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  fs::remove_all(dir);
  // Must hold before the lines are indexed below, hence ASSERT.
  ASSERT_EQ(lines.size(), static_cast<size_t>(BUILTIN_VARIABLE_MAX));
  EXPECT_EQ(lines[x], "x");
  EXPECT_EQ(lines[Variable_BuiltIn_Find("object_index")], "object_index*");
  EXPECT_EQ(lines[first], "x*");
  EXPECT_EQ(lines.back(), names.back() + "*");
  Variable_BuiltIn_Init();  // the game's own table again for the tests after
}

TEST_F(BuiltinVariableTest, MotionVariablesKeepBothForms) {
  WriteNumber("speed", 4);
  WriteNumber("direction", 90);
  // The y axis points down, so 4 at 90 degrees is a vspeed of -4.
  EXPECT_NEAR(Read("vspeed"), -4, 1e-5);
  EXPECT_NEAR(Read("hspeed"), 0, 1e-5);
  WriteNumber("hspeed", 3);
  // hspeed 3 with the kept vspeed of -4 gives sqrt(9 + 16) = 5, and the direction is atan2(4, 3),
  // about 53.13 degrees.
  EXPECT_NEAR(Read("speed"), 5, 1e-5);
  EXPECT_NEAR(Read("direction"), 53.130102, 1e-3);
  WriteNumber("direction", -90);  // wrapped into 0 .. 360
  EXPECT_NEAR(Read("direction"), 270, 1e-4);
  EXPECT_NEAR(Read("vspeed"), 5, 1e-4);
  WriteNumber("x", 7.5);
  EXPECT_EQ(Read("x"), 7.5);
  EXPECT_EQ(Read("y"), 20);
  EXPECT_TRUE(inst_->m_instFlags & INSTFLAG_BBOX_STALE);
}

// The rows show two truth rules. visible, persistent and solid act as rounded and then tested for
// non-zero: 0.5 gives 0, -0.6 gives -1 and so true. The timeline flags need more than 0.5, so -3
// is false. Halves round to the even number: 2.5 to 2, 3.5 to 4.
TEST_F(BuiltinVariableTest, ConversionsOfSetters) {
  const struct {
    const char* name;
    double value;
    double read;
  } cases[] = {
      {"visible", 0.5, 0},   {"visible", -1, 1},    {"visible", 0.51, 1},  {"persistent", -0.6, 1},
      {"solid", 0.4, 0},     {"solid", 2, 1},       {"timeline_running", 0.5, 0},
      {"timeline_running", 0.51, 1},                 {"timeline_loop", -3, 0},
      {"mask_index", 2.5, 2}, {"mask_index", 3.5, 4}, {"path_endaction", 1.5, 2},
      {"image_speed", 0.25, 0.25},
  };
  for (const auto& c : cases) {
    WriteNumber(c.name, c.value);
    EXPECT_EQ(Read(c.name), c.read) << c.name << " = " << c.value;
  }
}

TEST_F(BuiltinVariableTest, AlarmsAndArrayIndexes) {
  WriteNumber("alarm", 2.7, "3");
  EXPECT_EQ(Read("alarm", "3"), 2);
  // Alarm values are floored, not cut towards zero: -0.5 becomes -1, where a cast would give 0.
  WriteNumber("alarm", -0.5, "4");
  EXPECT_EQ(Read("alarm", "4"), -1);
  // Index 12 and an access without index both mean alarm 0.
  WriteNumber("alarm", 9, "12");
  EXPECT_EQ(Read("alarm", "0"), 9);
  EXPECT_EQ(Read("alarm"), 9);
}

TEST_F(BuiltinVariableTest, ImageVariablesAndThePlainDrawFlag) {
  CSprite sprite;
  sprite.m_width = 16;
  sprite.m_height = 8;
  sprite.m_xOrigin = 4;
  sprite.m_numFrames = 3;
  WriteNumber("sprite_index", Sprite_AddInMemory(&sprite));
  WriteNumber("image_xscale", 2);
  // Size and offset are scaled on reading: 16 * 2 = 32 and 4 * 2 = 8.
  EXPECT_EQ(Read("sprite_width"), 32);
  EXPECT_EQ(Read("sprite_xoffset"), 8);
  EXPECT_EQ(Read("image_number"), 3);
  // The flag is derived again as the image variables change: it is up with scale and alpha at 1,
  // and either an alpha of 0.5 or a blend of 255 takes it down.
  WriteNumber("image_xscale", 1);
  EXPECT_TRUE(inst_->m_instFlags & INSTFLAG_PLAIN_DRAW);
  WriteNumber("image_alpha", 0.5);
  EXPECT_FALSE(inst_->m_instFlags & INSTFLAG_PLAIN_DRAW);
  WriteNumber("image_alpha", 1);
  EXPECT_TRUE(inst_->m_instFlags & INSTFLAG_PLAIN_DRAW);
  WriteNumber("image_blend", 255);
  EXPECT_FALSE(inst_->m_instFlags & INSTFLAG_PLAIN_DRAW);
  EXPECT_EQ(Read("image_blend"), 255);
  // image_single: -1 restarts the animation, a frame stops on it.
  WriteNumber("image_single", 2);
  EXPECT_EQ(Read("image_speed"), 0);
  EXPECT_EQ(Read("image_index"), 2);
  EXPECT_EQ(Read("image_single"), 2);
  WriteNumber("image_single", -1);
  EXPECT_EQ(Read("image_speed"), 1);
  EXPECT_EQ(Read("image_single"), -1);
}

TEST_F(BuiltinVariableTest, PathAndTimelineRecord) {
  // Without a path and timeline record the reads give fixed values. The first write creates the
  // record, whose own defaults then show: timeline_speed goes from -1 to 1.
  EXPECT_EQ(Read("path_speed"), 0);
  EXPECT_EQ(Read("timeline_speed"), -1);
  EXPECT_EQ(Read("path_index"), -1);
  WriteNumber("path_speed", 3);
  ASSERT_NE(inst_->m_pPathAndTimeline, nullptr);
  EXPECT_EQ(Read("path_index"), -1);
  EXPECT_EQ(Read("timeline_speed"), 1);
  // The position is limited to 1.
  WriteNumber("path_position", 1.5);
  EXPECT_EQ(Read("path_position"), 1);
  WriteNumber("timeline_index", 2.5);
  EXPECT_EQ(Read("timeline_index"), 2);
}

TEST_F(BuiltinVariableTest, DepthQueuesOnce) {
  const int32_t before = Run_DepthChangeCount();
  // Writing the depth the instance already has queues nothing, and two real changes share one
  // queue entry.
  WriteNumber("depth", inst_->i_depth);
  EXPECT_EQ(Run_DepthChangeCount(), before);
  WriteNumber("depth", 10);
  WriteNumber("depth", 20);
  EXPECT_EQ(Run_DepthChangeCount(), before + 1);
  EXPECT_EQ(Read("depth"), 20);
  // Takes the fixture's instance out of the pending list, which would otherwise still name it
  // after this test.
  Run_RemoveFromPendingLists(inst_);
}

TEST_F(BuiltinVariableTest, ReadOnlyAndPhysicsErrors) {
  EXPECT_EQ(WriteError("object_index", 1), "unable to set built in variable object_index\n");
  EXPECT_EQ(WriteError("phy_mass", 1), "unable to set built in variable phy_mass\n");
  EXPECT_EQ(WriteError("phy_rotation", 1),
            "Can not set the physics property for object \"<undefined>\", as physics have not been enabled for "
            "this object.");
  // Without a room the world setters do nothing; a room without physics is an error.
  EXPECT_EQ(WriteError("phy_position_x", 1), "<no error>");
  CRoom room;
  Room_SetCurrent(&room);
  EXPECT_EQ(WriteError("phy_position_x", 1), "Can not set any physics properties as physics has not been in this room.");
  // Read would turn undefined into NAN, so the kind is checked on the raw value.
  RValue mass = RunOn("push.v $phy_mass$ imm=-1\n");
  EXPECT_EQ(mass.Kind(), KIND_UNDEFINED);
  EXPECT_EQ(Read("id"), 100123);
  EXPECT_EQ(Read("webgl_enabled"), 1);
  EXPECT_EQ(Read("iap_data"), -1);
}

TEST_F(BuiltinVariableTest, LayerIdWithoutSuchLayer) {
  CRoom room;
  Room_SetCurrent(&room);
  WriteNumber("layer", 7.9);
  // The number is stored as 7 although the room has no such layer, but reading it back gives -1.
  EXPECT_EQ(inst_->m_layerId, 7);
  EXPECT_FALSE(inst_->m_instFlags & INSTFLAG_ON_LAYER);
  EXPECT_EQ(Read("layer"), -1);
}

TEST_F(BuiltinVariableTest, ArgumentsPastTheCount) {
  // A script called with two arguments.
  const RValue values[2] = {RValue_Real(5), RValue_Real(6)};
  ArgBlock args(values, 2);
  RValue r = RunOn("push.v $argument3$ imm=-1\n", &args);
  EXPECT_EQ(r.Kind(), KIND_UNDEFINED);
  r = RunOn("push.v $argument1$ imm=-1\n", &args);
  EXPECT_EQ(r.val, 6);
  r = RunOn("push.v $argument_count$ imm=-1\n", &args);
  EXPECT_EQ(r.val, 2);
  // Writing past the count writes nothing outside the block.
  r = RunOn("push.d 9\nconv.d.v\npop.v.v $argument5$ imm=-1\npush.d 8\nconv.d.v\npop.v.v $argument0$ imm=-1\n"
            "push.v $argument5$ imm=-1\n",
            &args);
  EXPECT_EQ(r.Kind(), KIND_UNDEFINED);
  EXPECT_EQ(args[0].val, 8);
  EXPECT_EQ(args[1].val, 6);
  // `argument` at an index past the count raises.
  try {
    RunOn("push.i 3\npush.v $argument$ imm=-1 ref=0x04\n", &args);
    ADD_FAILURE() << "no error";
  } catch (const KXQVLException& e) {
    EXPECT_EQ(ErrorMessage(e.m_value), "illegal access of argument, argument is not provided to script");
  }
  r = RunOn("push.i 1\npush.v $argument$ imm=-1 ref=0x04\n", &args);
  EXPECT_EQ(r.val, 6);
  // Without an index (a member read of the built-ins object) it reads the
  // first argument, and undefined in a run that has none.
  r = RunOn("push.v $argument$ imm=-1\n", &args);
  EXPECT_EQ(r.val, 8);  // (written above)
  r = RunOn("push.v $argument$ imm=-1\n");
  EXPECT_EQ(r.Kind(), KIND_UNDEFINED);
}

TEST_F(BuiltinVariableTest, LivesAndHealthEvents) {
  // An instance whose object counts its no-more-lives (other 6) and
  // no-more-health (other 9) events in score, by 1 and by 10.
  auto* obj = new CObject(0);
  Object_Add(obj);
  const char* bump = "push.v $score$ imm=-1\npush.d %d\nadd.d.v\npop.v.v $score$ imm=-1\n";
  char listing[128];
  // The amounts differ so that the score tells which event ran: 1 after lives, 11 once health has
  // followed.
  for (auto [subtype, amount] : {std::pair{6, 1}, std::pair{9, 10}}) {
    std::snprintf(listing, sizeof listing, bump, amount);
    CEvent* event = Object_NewEvent(0);
    event->m_code = Code(listing);
    obj->AddEvent(7, subtype, event);
  }
  {
    // The inner scope ends the room, with its instance of object 0, before Object_FreeAll deletes
    // the objects.
    CRoom room;
    Room_SetCurrent(&room);
    room.AddInstance(0, 0, 0);
    WriteNumber("lives", 1);
    WriteNumber("lives", 0);
    EXPECT_EQ(g_Caption.score, 1);
    WriteNumber("lives", -1);  // already out of lives: nothing more
    EXPECT_EQ(g_Caption.score, 1);
    WriteNumber("lives", 3.5);
    EXPECT_EQ(Read("lives"), 4);
    WriteNumber("health", 10);
    WriteNumber("health", 0);
    EXPECT_EQ(g_Caption.score, 11);
    WriteNumber("score", 2.5);
    EXPECT_EQ(Read("score"), 2);
  }
  Object_FreeAll();
}

TEST_F(BuiltinVariableTest, RoomValues) {
  EXPECT_EQ(Read("instance_count"), -1);
  EXPECT_EQ(Read("view_xview"), -1);
  EXPECT_EQ(Read("background_x", "0"), -1);
  WriteNumber("view_xview", 5);  // no room: changes nothing
  CRoom room;
  Room_SetCurrent(&room);
  EXPECT_EQ(WriteError("room_speed", 0), "Trying to set the room speed to a value <= 0.");
  EXPECT_EQ(room.m_speed, 30);
  WriteNumber("room_speed", 60);
  EXPECT_EQ(room.m_speed, 60);
  WriteNumber("room_speed", 0.6);  // rounds to 1: the speed never becomes 0
  EXPECT_EQ(room.m_speed, 1);
  // Background index 9 is out of range and lands on background 0, as alarm 12 lands on alarm 0.
  WriteNumber("background_visible", 1, "9");
  EXPECT_TRUE(room.m_backgrounds[0]->visible);
  WriteNumber("view_xview", 12.5, "2");
  EXPECT_EQ(Read("view_xview", "2"), 12.5);
  EXPECT_EQ(Read("view_xview"), 0);
  WriteNumber("view_wport", 99.5, "1");
  // The port size is rounded to a whole number, while view_xview above keeps its 12.5.
  EXPECT_EQ(room.m_views[1]->portWidth, 100);
  EXPECT_EQ(Read("background_color"), double(0xC0C0C0));
  // instance_id past the count is "no instance".
  CInstanceList::InsertByDepth(&room.m_active, inst_);
  EXPECT_EQ(Read("instance_count"), 1);
  EXPECT_EQ(Read("instance_id", "0"), 100123);
  EXPECT_EQ(Read("instance_id", "1"), -4);
  // The instance belongs to the fixture, so it leaves the list before the local room is destroyed.
  CInstanceList::Remove(&room.m_active, inst_);
  RValue caption = RunOn("push.s \"Level 1\"\nconv.s.v\npop.v.v $room_caption$ imm=-1\npush.v $room_caption$ imm=-1\n");
  EXPECT_STREQ(caption.GetString(), "Level 1");
  RValue_Free(&caption);
}

TEST_F(BuiltinVariableTest, FixedValuesAndCaptions) {
  // Compares two reads of NaN inside the VM and expects false. Read could not prove this, since it
  // also returns NAN for a result of the wrong kind.
  RValue r = RunOn("push.v $NaN$ imm=-1\npush.v $NaN$ imm=-1\nset.v.v mode=3\nconv.b.v\n");
  EXPECT_EQ(r.Kind(), KIND_BOOL);
  EXPECT_EQ(r.val, 0.0);
  EXPECT_TRUE(std::isinf(Read("infinity")));
  r = RunOn("push.v $undefined$ imm=-1\n");
  EXPECT_EQ(r.Kind(), KIND_UNDEFINED);
  r = RunOn("push.v $pointer_null$ imm=-1\n");
  EXPECT_EQ(r.Kind(), KIND_PTR);
  EXPECT_EQ(r.ptr, nullptr);
  // Values out of range are dropped without an error, and the old value stays.
  EXPECT_EQ(WriteError("keyboard_key", 300), "<no error>");
  EXPECT_EQ(Read("keyboard_key"), 0);
  WriteNumber("mouse_button", 4);
  EXPECT_EQ(Read("mouse_button"), 0);
  WriteNumber("mouse_button", 2);
  EXPECT_EQ(Read("mouse_button"), 2);
  WriteNumber("transition_kind", 3);
  EXPECT_EQ(Read("transition_kind"), 0);
  r = RunOn("push.s \"Points: \"\nconv.s.v\npop.v.v $caption_score$ imm=-1\npush.v $caption_score$ imm=-1\n");
  EXPECT_STREQ(r.GetString(), "Points: ");
  RValue_Free(&r);
  // The caption state holds its own reference to the text, released here before TearDown
  // overwrites the state.
  RefString::Release(g_Caption.captionScore);
  WriteNumber("show_score", 0.5);
  EXPECT_FALSE(g_Caption.showScore);
  // Records that the game has set show_score at all, even though the value came out false.
  EXPECT_TRUE(g_Caption.scoreShownChosen);
}

}  // namespace
