// The misc family's registration and its small built-ins: the collector's
// controls, the debug overlay, alarms and the game speed.
#include <sstream>

#include "base/game_header.h"
#include "base/frame_timer.h"
#include "game/game_loading.h"
#include "game/options.h"
#include "lib_fixture.h"
#include "value/instance.h"
#include "value/object_base.h"
#include "world/instance_world.h"
#include "gfx/graphics_display.h"

namespace {

class MiscRegistrarTest : public LibTest {
 protected:
  // The base class registers both families under whatever header is set at that time. Registration
  // depends on the header, so the table is emptied and filled again once the header describes a
  // newer game.
  void SetUp() override {
    LibTest::SetUp();
    savedHeader_ = g_GameHeader;
    savedTimer_ = g_FrameTimer;
    // A newer-runtime game: the collector's names are there too.
    g_GameHeader.runtimeGeneration = 2;
    g_GameHeader.steam = false;
    Code_Function_Clear();
    InitMathFunctions();
    InitMiscFunctions();
  }
  // The header and the timer are process-wide and are restored as whole copies, so tests may
  // change any of their fields freely.
  void TearDown() override {
    g_GameHeader = savedHeader_;
    g_FrameTimer = savedTimer_;
    LibTest::TearDown();
  }
  GameHeaderState savedHeader_;
  CFrameTimer savedTimer_;
};

// Rebuilds the table with the misc family alone under the present header and returns the names in
// table order. The table stays that way, so lookups after a call see only what that header
// allowed.
std::vector<std::string> Registered() {
  Code_Function_Clear();
  InitMiscFunctions();
  std::vector<std::string> names;
  for (int i = 0; i < g_BuiltinFunctions.count; ++i) names.push_back(g_BuiltinFunctions.entries[i].name);
  return names;
}

// The name groups below end in a space so that they can be joined in any combination before being
// split here. kRest comes last and needs none.
std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

const char kEvents[] = "event_inherited event_perform event_user event_perform_object ";
const char kExternal[] =
    "external_define external_call external_free external_define0 external_call0 external_define1 external_call1 "
    "external_define2 external_call2 external_define3 external_call3 external_define4 external_call4 "
    "external_define5 external_call5 external_define6 external_call6 external_define7 external_call7 "
    "external_define8 external_call8 ";
const char kDebug[] =
    "window_handle window_device show_debug_message show_debug_overlay debug_event debug_get_callstack "
    "set_program_priority set_application_title ";
const char kGif[] = "gif_add_surface gif_save gif_save_buffer gif_open ";
const char kAlarmsAndVariables[] =
    "alarm_set alarm_get variable_global_exists variable_global_get variable_global_set variable_instance_exists "
    "variable_instance_get variable_instance_set variable_instance_get_names variable_instance_names_count "
    "variable_struct_exists variable_struct_get variable_struct_set variable_struct_get_names "
    "variable_struct_names_count ";
const char kGc[] = "gc_collect gc_enable gc_is_enabled gc_get_stats ";
const char kRest[] =
    "clipboard_has_text clipboard_set_text clipboard_get_text date_current_datetime date_current_date "
    "date_current_time date_create_datetime date_create_date date_create_time date_valid_datetime date_valid_date "
    "date_valid_time date_inc_year date_inc_month date_inc_week date_inc_day date_inc_hour date_inc_minute "
    "date_inc_second date_get_year date_get_month date_get_week date_get_day date_get_hour date_get_minute "
    "date_get_second date_get_weekday date_get_day_of_year date_get_hour_of_year date_get_minute_of_year "
    "date_get_second_of_year date_year_span date_month_span date_week_span date_day_span date_hour_span "
    "date_minute_span date_second_span date_compare_datetime date_compare_date date_compare_time date_date_of "
    "date_time_of date_datetime_string date_date_string date_time_string date_days_in_month date_days_in_year "
    "date_leap_year date_is_today date_set_timezone date_get_timezone game_set_speed game_get_speed "
    "extension_get_string";

// Registers under three settings and compares the full list each time, so both a missing group and
// a group in the wrong place are caught.
TEST_F(MiscRegistrarTest, RegistersTheFamilyByTheHeader) {
  g_GameHeader.runtimeGeneration = 2;
  g_GameHeader.steam = false;
  const std::vector<std::string> all =
      Words(std::string(kEvents) + kExternal + kDebug + kGif + kAlarmsAndVariables + kGc + kRest);
  ASSERT_EQ(all.size(), 111u);
  EXPECT_EQ(Registered(), all);
  // Older games have no gif_ or gc_ names; external calls may be forbidden.
  g_GameHeader.runtimeGeneration = 1;
  // Two changes are tested at once: the lower generation drops the gif_ and gc_ groups, and the
  // steam flag drops the external_ group.
  g_GameHeader.steam = true;
  EXPECT_EQ(Registered(), Words(std::string(kEvents) + kDebug + kAlarmsAndVariables + kRest));
  // An older header whose options give the version 2 gets the gif_ names.
  g_Options.versionMajor = 2;
  // Only the gif_ group returns. The gc_ names depend on the header's generation alone, and
  // external calls stay out because the steam flag is still set.
  EXPECT_EQ(Registered(), Words(std::string(kEvents) + kDebug + kGif + kAlarmsAndVariables + kRest));
  // TearDown restores the header and the timer but not the options, so this field has to be reset
  // here.
  g_Options.versionMajor = 0;
  int id;
  ASSERT_TRUE(Code_Function_Find("game_get_speed", &id));
  EXPECT_EQ(g_BuiltinFunctions.entries[id].argCount, 2);
  ASSERT_TRUE(Code_Function_Find("date_create_datetime", &id));
  EXPECT_EQ(g_BuiltinFunctions.entries[id].argCount, 6);
  // Called without arguments, the built-in reports the missing parameters instead of reading them.
  EXPECT_EQ(Error("extension_get_string"), "extension_get_string() - should be passed two parameters");
  // Without an options file no extension is listed.
  EXPECT_EQ(Error("extension_get_string", {"Sample", "key"}),
            "extension_get_string() - Extension not found, extension name not listed with options");
}

// Type 0 is frames per second and type 1 microseconds per frame, two views of one stored speed. 30
// frames give 1000000 / 30 = 33333.33 microseconds, and 20000 microseconds give 1000000 / 20000 =
// 50 frames.
TEST_F(MiscRegistrarTest, GameSpeed) {
  Call("game_set_speed", {30, 0});
  EXPECT_EQ(Real("game_get_speed", {0}), 30);
  EXPECT_EQ(Real("game_get_speed", {1}), 33333.333333333336);
  Call("game_set_speed", {20000, 1});
  EXPECT_EQ(Real("game_get_speed", {0}), 50);
  Call("game_set_speed", {99, 7});
  EXPECT_EQ(Real("game_get_speed", {0}), 50) << "another type does nothing";
  // Zero microseconds would mean a division by zero. It is stored as a speed of 0 instead.
  Call("game_set_speed", {0, 1});
  EXPECT_EQ(g_FrameTimer.m_targetFPS, 0);
  EXPECT_EQ(Real("game_get_speed", {0}), 0);
  // A negative speed raises an error, whereas an unknown type is passed over silently.
  EXPECT_EQ(Error("game_set_speed", {-1, 0}), "game_set_speed() - game time can't run backwards");
}

TEST_F(MiscRegistrarTest, CollectorControlsAndStatistics) {
  const bool enabled = g_GC.enabled;
  Call("gc_enable", {0});
  EXPECT_EQ(Real("gc_is_enabled"), 0);
  Call("gc_enable", {1});
  EXPECT_EQ(Real("gc_is_enabled"), 1);
  Call("gc_collect");
  // gc_collect only leaves a request: it sets the flag and names generation 3, the last of the
  // four counted from 0. The request is withdrawn below so that no later test sets off a
  // collection.
  EXPECT_TRUE(g_GC.requested);
  EXPECT_EQ(g_GC.nextGeneration, 3);
  g_GC.requested = false;
  g_GC.nextGeneration = 0;
  g_GC.enabled = enabled;

  // Clearing this flag makes the figures 0 even if an earlier test in the same process has run a
  // collection.
  g_GC.statsValid = false;
  RValue stats = Call("gc_get_stats");
  ASSERT_EQ(stats.Kind(), KIND_OBJECT);
  // Gives a pointer to the slot inside the stats object, or null when the name is absent. Hence
  // the null checks before each use, and hence stats is freed only at the end.
  auto member = [&](const char* name) -> RValue* { return stats.pObj->FindSlotByName(name); };
  for (const char* name : {"objects_touched", "objects_collected", "traversal_time"}) {
    ASSERT_NE(member(name), nullptr) << name;
    EXPECT_EQ(member(name)->val, 0) << name << " is 0 before any recorded collection";
  }
  ASSERT_NE(member("num_generations"), nullptr);
  EXPECT_EQ(member("num_generations")->val, 4);
  RValue* counts = member("num_objects_in_generation");
  ASSERT_NE(counts, nullptr);
  ASSERT_EQ(counts->Kind(), KIND_ARRAY);
  EXPECT_EQ(counts->pArray->m_length, 4);
  // The new object may be counted in the first or in the last generation, so the sum of the two is
  // checked.
  EXPECT_GE(counts->pArray->m_pArray[0].val + counts->pArray->m_pArray[3].val, 1) << "the stats object itself";
  RValue_Free(&stats);
}

TEST_F(MiscRegistrarTest, DebugOverlayBit) {
  const int32_t saved = Graphics_OverlayFlags();
  // Another bit is set beforehand to show that the built-in changes only its own, 0x02: 0x10
  // becomes 0x12 and then 0x10 again.
  Graphics_OverlayFlags() = 0x10;
  Call("show_debug_overlay", {1});
  EXPECT_EQ(Graphics_OverlayFlags(), 0x12);
  Call("show_debug_overlay", {0});
  EXPECT_EQ(Graphics_OverlayFlags(), 0x10);
  Graphics_OverlayFlags() = saved;
}

TEST_F(MiscRegistrarTest, AlarmsOfTheCallingInstance) {
  // The instance is held by a plain pointer that the collector does not know, so it is registered
  // as a root for the length of the test and removed at the end.
  CInstance* inst = CInstance_New(0, 0, 100321, -1, false);
  GCRoots_Add(inst);
  self_ = inst;
  Call("alarm_set", {3, 25});
  EXPECT_EQ(Real("alarm_get", {3}), 25);
  // Index 12 is out of range. Reading it gives -1 and writing it is ignored, and neither raises an
  // error.
  EXPECT_EQ(Real("alarm_get", {12}), -1);
  Call("alarm_set", {12, 5});  // ignored
  EXPECT_EQ(Real("alarm_get", {-1}), -1);
  // Without a calling instance even a valid index gives -1, although alarm 3 was set to 25 above.
  self_ = nullptr;
  EXPECT_EQ(Real("alarm_get", {3}), -1) << "no calling instance";
  Call("event_user", {0});  // no calling instance: nothing runs
  EXPECT_EQ(error_, "");
  GCRoots_Remove(inst);
}

}  // namespace
