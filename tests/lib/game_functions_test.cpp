// The "Game.." group's registration: its hundred names in their order with
// their argument counts, and instance_create only outside the newer runtime;
// sleep on a manual clock.
#include <sstream>

#include "base/game_header.h"
#include "base/timing.h"
#include "host/host_clock_manual.h"
#include "lib/game_functions.h"
#include "lib_fixture.h"

namespace {

// The group as "name:count" words, in registration order.
const char* const kGroup =
    "move_random:2 place_free:2 place_empty:2 place_meeting:3 place_snapped:2 move_snap:2 move_towards_point:3 "
    "move_contact_solid:2 move_contact_all:2 move_outside_solid:2 move_outside_all:2 move_bounce:1 "
    "move_bounce_solid:1 move_bounce_all:1 move_wrap:3 motion_set:2 motion_add:2 distance_to_point:2 "
    "distance_to_object:1 path_start:4 path_end:0 mp_linear_step:4 mp_linear_path:5 mp_linear_step_object:4 "
    "mp_linear_path_object:5 mp_potential_settings:4 mp_potential_step:4 mp_potential_path:6 "
    "mp_potential_step_object:4 mp_potential_path_object:6 mp_grid_create:6 mp_grid_destroy:1 mp_grid_clear_all:1 "
    "mp_grid_clear_cell:3 mp_grid_clear_rectangle:5 mp_grid_add_cell:3 mp_grid_get_cell:3 mp_grid_add_rectangle:5 "
    "mp_grid_add_instances:3 mp_grid_path:7 mp_grid_draw:1 mp_grid_to_ds_grid:1 collision_point:5 "
    "collision_point_list:7 collision_rectangle:7 collision_rectangle_list:9 collision_circle:6 "
    "collision_circle_list:8 collision_ellipse:7 collision_ellipse_list:9 collision_line:7 collision_line_list:9 "
    "instance_find:2 instance_exists:1 instance_number:1 instance_position:3 instance_position_list:4 "
    "instance_nearest:3 instance_furthest:3 instance_place:3 instance_place_list:5 instance_create:3 "
    "instance_create_depth:4 instance_create_layer:4 instance_copy:1 instance_change:2 instance_destroy:-1 "
    "position_empty:2 position_meeting:3 position_destroy:2 position_change:4 instance_id_get:1 "
    "instance_deactivate_all:1 instance_deactivate_object:1 instance_deactivate_region:6 instance_activate_all:0 "
    "instance_activate_object:1 instance_activate_region:5 instance_deactivate_region_special:8 room_goto:1 "
    "room_goto_previous:0 room_goto_next:0 room_previous:1 room_next:1 room_restart:0 game_end:-1 game_restart:0 "
    "game_load:1 game_save:1 game_save_buffer:1 game_load_buffer:1 transition_define:2 transition_exists:1 sleep:1 "
    "point_in_rectangle:6 point_in_triangle:8 point_in_circle:5 rectangle_in_rectangle:8 rectangle_in_triangle:10 "
    "rectangle_in_circle:7";

// Builds the table from nothing and returns it as "name:count" words, in index order, so that a
// name out of place, missing or extra shows up as well as a wrong count. A count of -1 comes out
// as the text "-1", as in "game_end:-1". The table is still filled on return, and callers clear it
// when they have finished.
std::vector<std::string> Registered(bool newerRuntime) {
  const GameHeaderState saved = g_GameHeader;
  // The flag has to be set before InitGameFunctions, which chooses what to register by it. The
  // whole header is put back straight afterwards, so nothing later sees the changed runtime.
  g_GameHeader.newerRuntime = newerRuntime;
  Code_Function_Clear();
  InitGameFunctions();
  g_GameHeader = saved;
  std::vector<std::string> words;
  for (int i = 0; i < g_BuiltinFunctions.count; ++i) {
    const BuiltinFunctionEntry& e = g_BuiltinFunctions.entries[i];
    // The name is copied into a string, so the words stay valid after the table is cleared or
    // filled again.
    words.push_back(std::string(e.name) + ":" + std::to_string(e.argCount));
  }
  return words;
}

TEST(GameFunctionsTest, TheGroupInItsOrderWithItsCounts) {
  std::istringstream in(kGroup);
  std::vector<std::string> expected;
  // Reading with >> splits at blanks, which is why each piece of kGroup but the last ends in a
  // space: without it the last word of one piece would join the first word of the next.
  for (std::string w; in >> w;) expected.push_back(w);
  // Checks the list itself before it is compared, so a word lost or joined while editing kGroup
  // stops the test here.
  ASSERT_EQ(expected.size(), 100u);
  EXPECT_EQ(Registered(false), expected);
  // The newer runtime has no instance_create.
  std::erase(expected, "instance_create:3");
  // The erase above matches whole words, so "instance_create_depth:4" and
  // "instance_create_layer:4" stay, and 99 words remain in the same order.
  EXPECT_EQ(Registered(true), expected);
  Code_Function_Clear();
}

TEST(GameFunctionsTest, BounceAndBounceSolidShareOneHandler) {
  // Called for its effect on the table only; the words are not needed here.
  Registered(false);
  int bounce = -1, solid = -1;
  ASSERT_TRUE(Code_Function_Find("move_bounce", &bounce));
  ASSERT_TRUE(Code_Function_Find("move_bounce_solid", &solid));
  BuiltinFunctionHandler a = nullptr, b = nullptr;
  Code_Function_Get(bounce, nullptr, &a, nullptr);
  Code_Function_Get(solid, nullptr, &b, nullptr);
  EXPECT_EQ(a, b);
  Code_Function_Clear();
}

class SleepTest : public LibTest {
 protected:
  // The collector's thread may read the clock at any moment: it outlives
  // every test.
  static CManualClock& Clock() {
    // Held through a pointer and never deleted, so no destructor runs at exit while another thread
    // could still read it.
    static CManualClock* shared = new CManualClock();
    return *shared;
  }
  void SetUp() override {
    LibTest::SetUp();
    // Assigns new contents to the one shared clock rather than making another, so its address
    // stays valid for whoever holds it. The contents are reset before Timing_Init starts from this
    // clock.
    Clock() = CManualClock{5000000, 0};
    Timing_SetClock(&Clock());
    Timing_Init();
    // The test expects waits exact to the microsecond, so the margin is 0 here; TearDown sets it
    // to 10.
    Timing_SetSleepMargin(0);
    InitGameFunctions();
  }
  void TearDown() override {
    Timing_SetClock(nullptr);
    Timing_Init();
    Timing_SetSleepMargin(10);
    LibTest::TearDown();
  }
  // The microseconds a sleep of ms milliseconds waited.
  uint64_t Waited(double ms) {
    // The difference is unsigned: a clock that ran backwards would give a huge number, not a small
    // negative one.
    const uint64_t before = Timing_Time();
    RValue r = Call("sleep", {ms});
    RValue_Free(&r);
    return Timing_Time() - before;
  }
};

TEST_F(SleepTest, LongWaitsAreCappedNeverWrappedRound) {
  // 20 ms times 1000 is 20000 microseconds, below the cap; 5000 ms would be 5000000 and is cut to
  // 3000000.
  EXPECT_EQ(Waited(20), 20000u);
  EXPECT_EQ(Waited(5000), 3000000u) << "at most three seconds";
  // 3,000,000 ms is 3e9 microseconds: taken in 32 bits it would turn
  // negative and not wait at all.
  EXPECT_EQ(Waited(3000000), 3000000u);
  // A negative time waits not at all, rather than becoming a long unsigned wait.
  EXPECT_EQ(Waited(-5), 0u);
}

}  // namespace
