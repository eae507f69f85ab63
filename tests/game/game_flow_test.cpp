// A game from start to end through the frame loop: the start-up order of the
// first room, the frames' passes, room changes at the end of a frame, the
// persistent instances carried into the next room, restart and the ending
// codes. Games are written in the builder's text form; their events call
// test built-ins that record what ran.
#include <string>
#include <vector>

#include "base/timing.h"
#include "base/frame_timer.h"
#include "game/run.h"
#include "game/run_frame.h"
#include "game/run_game.h"
#include "game/run_step.h"
#include "gamebuild/game_source.h"
#include "gfx/graphics_core.h"
#include "gfx/graphics_display.h"
#include "gfx/render_state_manager.h"
#include "host/gpu_recorder.h"
#include "host/host_clock_manual.h"
#include "value/arg_readers.h"
#include "value/gc.h"
#include "vm/vm_error.h"
#include "world/run_state.h"
#include "world/world_fixture.h"

namespace {

std::vector<std::string> g_trace;

void F_Trace(RValue*, KXObjectBase*, KXObjectBase*, int, RValue* args) { g_trace.push_back(KXGetString(args, 0)); }
void F_ChangeRoom(RValue*, KXObjectBase*, KXObjectBase*, int, RValue* args) {
  Run_SetRoomChangeCode(KXGetInt32Sat(args, 0));
}
void F_SetAlarm(RValue*, KXObjectBase* self, KXObjectBase*, int, RValue* args) {
  if (CInstance* inst = CInstance_From(self)) inst->i_timer[0] = KXGetInt32Sat(args, 0);
}

// A code block that traces its text, then optionally calls one built-in with
// an integer.
std::string Block(const std::string& name, const std::string& text, const std::string& call = "", int value = 0) {
  std::string s = "code " + name + "\n  push.s \"" + text + "\"\n  conv.s.v\n  call.i trace imm=1\n  popz.v\n";
  if (!call.empty())
    s += "  push.i " + std::to_string(value) + "\n  conv.i.v\n  call.i " + call + " imm=1\n  popz.v\n";
  return s + "end\n";
}

class GameFlowTest : public WorldTest {
 protected:
  // The collector's thread may read the clock at any moment, also after a
  // test: the clock outlives every test.
  static CManualClock& SharedClock() {
    static CManualClock* shared = new CManualClock();
    return *shared;
  }
  CManualClock& clock = SharedClock();
  int32_t frames = 0;

  void SetUp() override {
    WorldTest::SetUp();
    g_trace.clear();
    clock = CManualClock{5000000, 1};
    Timing_SetClock(&clock);
    Timing_Init();
    Timing_SetSleepMargin(0);
    Code_Function_Add("trace", F_Trace, 1);
    Code_Function_Add("change_room", F_ChangeRoom, 1);
    Code_Function_Add("set_alarm", F_SetAlarm, 1);
    g_FrameTimer = CFrameTimer{};
  }
  void TearDown() override {
    if (Run_GameRunning() || Room_Current()) {
      Run_SetGameRunning(false);
      Run_EndGame();
    }
    Run_SetFramePaused(false);
    g_FrameTimer = CFrameTimer{};
    Timing_SetClock(nullptr);
    Timing_Init();
    Timing_SetSleepMargin(10);
    WorldTest::TearDown();
  }

  // Reads the source into the builder and the game into the world.
  void LoadSource(const std::string& source) {
    gamebuild::SourceError e;
    ASSERT_TRUE(gamebuild::ParseGameSource(source, ".", game, &e)) << "line " << e.line << ": " << e.message;
    ASSERT_TRUE(Load());
    g_RenderStateManager.Push();  // the game preparation's saved state
  }
  // Starts the game and runs frames until it ends (at most `limit`).
  void Play(int limit) {
    Run_Start();
    for (frames = 0; frames < limit && Run_GameRunning(); ++frames) {
      g_trace.push_back("-- frame");
      Run_Frame();
    }
    if (!Run_GameRunning()) {
      g_trace.push_back("-- end");
      Run_EndGame();
    }
  }
};

const char* kHeader = "header\n  version 17\n  runtime 1\n  room_order 0 1\nend\n";

TEST_F(GameFlowTest, StartUpFramesAndGameEndInTheirOrder) {
  LoadSource(std::string(kHeader) +  //
             Block("pre", "pre-create") + Block("inst_code", "instance creation") +
             Block("create", "create", "set_alarm", 2) + Block("start", "game start") +
             Block("room_code", "room creation") + Block("room_start", "room start") +
             Block("begin", "begin step") + Block("alarm", "alarm", "change_room", -100) + Block("step", "step") +
             Block("end", "end step") + Block("room_end", "room end") + Block("game_end", "game end") +
             "object obj_a\n"
             "  event precreate pre\n  event create create\n  event other 2 start\n"
             "  event other 4 room_start\n  event step 1 begin\n  event alarm 0 alarm\n"
             "  event step step\n  event step 2 end\n  event other 5 room_end\n  event other 3 game_end\n"
             "end\n"
             "room rm_first\n  creation room_code\n  instance obj_a 10 10 creation inst_code\nend\n"
             "room rm_second\nend\n");
  Play(10);
  // The alarm set to 2 in the create event fires in the second step and
  // ends the game: no later pass of that step runs, and the game's end runs
  // room end then game end.
  const std::vector<std::string> expected = {
      "pre-create", "create",     "instance creation", "game start", "room creation", "room start",
      "-- frame",   "begin step", "step",              "end step",   "-- frame",      "begin step",
      "alarm",      "-- end",     "room end",          "game end"};
  EXPECT_EQ(g_trace, expected) << error.text;
  EXPECT_EQ(frames, 2);
  EXPECT_EQ(Room_Current(), nullptr);
}

TEST_F(GameFlowTest, ARoomChangeTakesEffectAtTheFrameEndAndCarriesPersistentInstances) {
  LoadSource(std::string(kHeader) +  //
             Block("p_create", "p create") + Block("p_start", "p room start") + Block("p_step", "p step") +
             Block("door_begin", "door begin step", "change_room", 1) + Block("door_step", "door step") +
             Block("q_create", "q create") + Block("q_step", "q step") +
             "object obj_p\n  persistent\n  event create p_create\n  event other 4 p_start\n"
             "  event step p_step\nend\n"
             "object obj_door\n  event step 1 door_begin\n  event step door_step\nend\n"
             "object obj_q\n  event create q_create\n  event step q_step\nend\n"
             "room rm_first\n  instance obj_p 10 10\n  instance obj_door 20 20\nend\n"
             "room rm_second\n  instance obj_q 30 30\nend\n");
  Play(2);
  const std::vector<std::string> expected = {
      "p create", "p room start", "-- frame", "door begin step",  // nothing else of the old room that frame
      "q create", "p room start", "-- frame", "p step", "q step"};
  EXPECT_EQ(g_trace, expected);
  EXPECT_EQ(Run_RoomIndex(), 1);
}

std::vector<int32_t> g_codes;
// next_code(): the next room-change code of the test's list, once each.
void F_NextCode(RValue*, KXObjectBase*, KXObjectBase*, int, RValue*) {
  if (!g_codes.empty()) {
    Run_SetRoomChangeCode(g_codes.front());
    g_codes.erase(g_codes.begin());
  }
}

TEST_F(GameFlowTest, RestartRunsTheGameAgainAndEndingCodesStopIt) {
  Code_Function_Add("next_code", F_NextCode, 0);
  const std::string source = std::string(kHeader) +  //
                             Block("create", "create") + Block("start", "game start") +
                             Block("game_end", "game end") +
                             "code step\n  call.i next_code imm=0\n  popz.v\nend\n"
                             "object obj_a\n  event create create\n  event other 2 start\n"
                             "  event other 3 game_end\n  event step step\nend\n"
                             "room rm_first\n  instance obj_a 10 10\nend\nroom rm_second\nend\n";
  LoadSource(source);
  for (int32_t ending : {-100, -400}) {
    SCOPED_TRACE(ending);
    g_trace.clear();
    g_codes = {-200, -1, ending};
    Play(10);
    // The restart ends the game (game end) and starts it again (create, game
    // start); the ending code then stops the loop.
    const std::vector<std::string> expected = {"create",   "game start", "-- frame", "game end", "create",
                                               "game start", "-- frame", "-- frame", "-- end",   "game end"};
    EXPECT_EQ(g_trace, expected);
    EXPECT_EQ(frames, 3);
  }
}

// record_persistent(): notes the first persistent instance (obj_p's) of
// the running room.
CInstance* g_persistent = nullptr;
void F_RecordPersistent(RValue*, KXObjectBase* self, KXObjectBase*, int, RValue*) {
  g_persistent = CInstance_From(self);
}

// A restart ends the game and starts it again: the persistent instances that
// the old game's end carried off belong to no game any more and must not stay
// collector roots (the new game places its own).
TEST_F(GameFlowTest, RestartReleasesThePersistentInstancesOfTheOldGame) {
  Code_Function_Add("next_code", F_NextCode, 0);
  Code_Function_Add("record_persistent", F_RecordPersistent, 0);
  LoadSource(std::string(kHeader) +  //
             "code p_create\n  call.i record_persistent imm=0\n  popz.v\nend\n"
             "code step\n  call.i next_code imm=0\n  popz.v\nend\n"
             "object obj_p\n  persistent\n  event create p_create\nend\n"
             "object obj_a\n  event step step\nend\n"
             "room rm_first\n  instance obj_p 10 10\n  instance obj_a 20 20\nend\nroom rm_second\nend\n");
  g_codes = {-200, -1, -1, -100};
  Run_Start();
  CInstance* old = g_persistent;
  ASSERT_NE(old, nullptr);
  ASSERT_TRUE(g_GC.rootContainer->Contains(old));
  g_persistent = nullptr;
  Run_Frame();  // ends with the restart
  ASSERT_NE(g_persistent, nullptr) << "the new game made its own";
  EXPECT_NE(g_persistent, old);
  EXPECT_FALSE(g_GC.rootContainer->Contains(old)) << "the old game's persistent instance is still a root";
  EXPECT_TRUE(g_GC.rootContainer->Contains(g_persistent));
  // The collector may free it now; the game goes on and ends normally.
  GC_Collect(3);
  Play(10);
  EXPECT_FALSE(Run_GameRunning());
}

// record_heading(): keeps the heading an error report would carry now.
std::string g_heading;
void F_RecordHeading(RValue*, KXObjectBase*, KXObjectBase*, int, RValue*) {
  char text[512];
  VM_ErrorHooks().writeHeading(text, sizeof text, nullptr, "boom");
  g_heading = text;
}

// An error in a room's creation code names that room.
TEST_F(GameFlowTest, ErrorsInRoomCreationCodeNameTheRoom) {
  Code_Function_Add("record_heading", F_RecordHeading, 0);
  LoadSource("header\n  version 17\n  runtime 1\n  room_order 1 0\nend\n"
             "code room_code\n  call.i record_heading imm=0\n  popz.v\nend\n"
             "room rm_other\nend\n"
             "room rm_second\n  creation room_code\nend\n");
  g_heading.clear();
  Run_Start();
  EXPECT_EQ(g_heading, "FATAL ERROR in Room Creation Code for room rm_second\n\n\nboom\n");
}

// A room change to an index that names no room (as a damaged saved game
// can leave) raises its error and ends the game, rather than running on
// with no room, where no event runs again.
TEST_F(GameFlowTest, AChangeToAMissingRoomEndsTheGame) {
  LoadSource(std::string(kHeader) + Block("begin", "begin step", "change_room", 5) +
             "object obj_a\n  event step 1 begin\nend\n"
             "room rm_first\n  instance obj_a 10 10\nend\nroom rm_second\nend\n");
  Run_Start();
  std::string raised, report;
  try {
    Run_FrameRaising();
  } catch (const KXQVLException& e) {
    const char* message = KXQVLException_Message(e);
    raised = message ? message : "";
    const char* whole = KXQVLException_Report(e.m_value);
    report = whole ? whole : "";
  }
  EXPECT_EQ(raised, "Unexisting room number: 5");
  // The runner raised it at the frame's end, outside every event (obj_a's
  // begin step ran last): the report names the room's start.
  EXPECT_EQ(report, "ERROR in\nthe start of room 5, which the game lacks:\n\n\nUnexisting room number: 5\n");
  EXPECT_EQ(Room_Current(), nullptr);
  EXPECT_EQ(Run_RoomChangeCode(), ROOM_CHANGE_ABORT) << "the game ends at the end of the next frame";
}

// A game whose room order is empty has no room to start in: the error the
// runner raises starting it names the game's start.
TEST_F(GameFlowTest, AGameWithNoRoomToEnterSaysSoFromItsStart) {
  LoadSource("header\n  version 17\n  runtime 1\nend\nroom rm_first\nend\n");
  std::string report;
  try {
    Run_Start();
  } catch (const KXQVLException& e) {
    const char* whole = KXQVLException_Report(e.m_value);
    report = whole ? whole : "";
  }
  EXPECT_EQ(report,
            "ERROR in\nthe game's start:\n\n\nThe game has no room to enter: its room order is empty\n");
}

GpuDevice* Recorder(void*, bool, std::string*) { return Gpu_CreateRecorder(true); }

// A frame that ends with a switch to a room index shows nothing: the next
// picture is the new room's first frame, cleared to its colour; a frame that
// ends the game (here from the guard's alarm, two steps in) still presents.
TEST_F(GameFlowTest, FramesThatSwitchRoomPresentNothing) {
  Graphics_SetDeviceFactory(Recorder);
  ASSERT_TRUE(GR_D3D_Init(nullptr, 640, 480, 0));
  auto* gpu = static_cast<GpuRecorder*>(Graphics_Device());
  LoadSource(std::string(kHeader) +  //
             Block("door_begin", "door", "change_room", 1) + Block("guard_create", "guard", "set_alarm", 2) +
             Block("guard_alarm", "guard alarm", "change_room", -100) +
             "object obj_door\n  event step 1 door_begin\nend\n"
             "object obj_guard\n  event create guard_create\n  event alarm 0 guard_alarm\nend\n"
             "room rm_first\n  colour 0x0000ff\n  instance obj_door 20 20\nend\n"
             "room rm_second\n  colour 0x00ff00\n  instance obj_guard 30 30\nend\n");
  Run_Start();
  std::vector<int> presents;
  for (int f = 0; f < 3 && Run_GameRunning(); ++f) {
    gpu->calls.clear();
    Run_Frame();
    presents.push_back(gpu->CountCalls(kGpuCallPresent));
    if (f == 1) {
      const GpuCall* clear = nullptr;
      // The room's clear comes first (into the application surface); the
      // window is cleared with the window colour after the views.
      for (const GpuCall& c : gpu->calls)
        if (c.kind == kGpuCallClear && c.clearColour && !clear) clear = &c;
      ASSERT_NE(clear, nullptr);
      EXPECT_EQ(clear->colour[1], 1.0f) << "the second room's green";
      EXPECT_EQ(clear->colour[0], 0.0f);
    }
  }
  EXPECT_EQ(presents, (std::vector<int>{0, 1, 1}));
  EXPECT_FALSE(Run_GameRunning());
  Run_EndGame();
  GR_D3D_Shutdown();
  Graphics_SetDeviceFactory(nullptr);
}

}  // namespace
