// The main step's passes: their order within a step, the stop after a pass
// that left a room change, alarms, the event stamp that keeps a pass from
// visiting instances its own events made, animation, the outside-room events,
// timelines, and the async pass with `async_load`.
#include <limits>
#include <string>
#include <vector>

#include <SDL2/SDL.h>

#include "base/command_line.h"
#include "base/window_state.h"
#include "data/async_requests.h"
#include "data/buffer.h"
#include "data/buffer_table.h"
#include "data/ds_tables.h"
#include "game/async_pass.h"
#include "game/event_passes.h"
#include "game/options.h"
#include "game/run.h"
#include "game/run_step.h"
#include "host/gamepads.h"
#include "input/io_main.h"
#include "input/io_update.h"
#include "value/arg_readers.h"
#include "world/world_fixture.h"

namespace {

std::vector<std::string> g_trace;

// trace(text): what the events of a test did, in order.
void F_Trace(RValue*, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
  std::string line = argc > 0 ? KXGetString(args, 0) : "";
  if (CInstance* inst = CInstance_From(self)) line += "@" + std::to_string(inst->i_id);
  g_trace.push_back(line);
}
// trace_async(): the event number and `async_load` of an async event.
void F_TraceAsync(RValue*, KXObjectBase*, KXObjectBase*, int, RValue*) {
  g_trace.push_back("async " + std::to_string(Event_CurrentNumber()) + " map " + std::to_string(Run_AsyncLoad()));
}
// change_room(code): what room_goto and game_end leave for the frame.
void F_ChangeRoom(RValue*, KXObjectBase*, KXObjectBase*, int, RValue* args) {
  Run_SetRoomChangeCode(KXGetInt32Sat(args, 0));
}
// spawn(object): a new instance of the object in the current room.
void F_Spawn(RValue*, KXObjectBase*, KXObjectBase*, int, RValue* args) {
  Room_Current()->AddInstance(900, 900, KXGetInt32Sat(args, 0));
}

// spawn_while(object): spawn(object) while fewer than ten events have been
// traced, a bound for a walk that would otherwise not end.
void F_SpawnWhile(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args) {
  if (g_trace.size() < 10) F_Spawn(result, self, other, argc, args);
}
// take_async_load(): what an async event's script may do with what it is
// given: destroys async_load's map and the buffer the test posted with it,
// then makes a map and a buffer of its own (they take the same indices).
int32_t g_postedBuffer = -1, g_ownMap = -1, g_ownBuffer = -1;
void F_TakeAsyncLoad(RValue*, KXObjectBase*, KXObjectBase*, int, RValue*) {
  DS_MapDestroyIndex(Run_AsyncLoad());
  Buffer_Free(g_postedBuffer);
  g_ownMap = DS_MapCreate();
  g_ownBuffer = Buffer_Create(8, buffer_grow, 1);
  g_trace.push_back("took map " + std::to_string(Run_AsyncLoad()) + " buffer " + std::to_string(g_postedBuffer));
}

// A call of the built-in with the one argument pushed, or with none.
std::string Call(const std::string& name, const std::string& argument) {
  return argument + "\n  call.i " + name + (argument.empty() ? " imm=0" : " imm=1") + "\n  popz.v\n";
}
std::string TraceCode(const std::string& text) { return Call("trace", "  push.s \"" + text + "\"\n  conv.s.v"); }
std::string IntCall(const std::string& name, int value) {
  return Call(name, "  push.i " + std::to_string(value) + "\n  conv.i.v");
}

class EventPassTest : public WorldTest {
 protected:
  CRoom* room = nullptr;
  void SetUp() override {
    WorldTest::SetUp();
    g_trace.clear();
    Code_Function_Add("trace", F_Trace, 1);
    Code_Function_Add("trace_async", F_TraceAsync, 0);
    Code_Function_Add("change_room", F_ChangeRoom, 1);
    Code_Function_Add("spawn", F_Spawn, 1);
    Code_Function_Add("spawn_while", F_SpawnWhile, 1);
    Code_Function_Add("take_async_load", F_TakeAsyncLoad, 0);
    room = MakeRoom(640, 480);
  }
  void TearDown() override {
    // Whatever the test left in the async list goes with it.
    LoadSave_HandleAsyncRequests(nullptr);
    WorldTest::TearDown();
  }
  // An object whose listed events trace their names.
  CObject* Tracing(int32_t index, std::vector<std::pair<std::pair<int32_t, int32_t>, std::string>> events) {
    CObject* obj = MakeObject(index);
    for (auto& [key, text] : events) AddEvent(obj, key.first, key.second, TraceCode(text));
    return obj;
  }
  CInstance* Place(int32_t object, float x = 100, float y = 100) { return room->AddInstance(x, y, object); }
  void Ready() { Object_BuildEventLists(); }
};

TEST_F(EventPassTest, OneStepRunsThePassesInTheirOrder) {
  const int box = MakeSprite(0, 0, 7, 7);
  CObject* obj = Tracing(0, {{{EVENT_STEP, 1}, "begin step"},
                             {{EVENT_ALARM, 0}, "alarm"},
                             {{EVENT_KEYBOARD, 0}, "no key"},
                             {{EVENT_STEP, 0}, "step"},
                             {{EVENT_OTHER, 0}, "outside"},
                             {{EVENT_COLLISION, 1}, "collision"},
                             {{EVENT_STEP, 2}, "end step"},
                             {{EVENT_DRAW, 0}, "draw"}});
  AddEvent(obj, EVENT_OTHER, 62, Call("trace_async", ""));
  obj->m_spriteIndex = box;
  MakeObject(1, box);
  Ready();
  // Both outside the room on the same spot.
  CInstance* inst = Place(0, -50, 50);
  Place(1, -50, 50);
  inst->i_timer[0] = 1;
  LoadSave_PostAsyncEvent(-1, ASYNC_EVENT_HTTP);
  const int32_t steps = g_RunStep.stepCounter;
  Run_Step();
  const std::string id = "@" + std::to_string(inst->i_id);
  const std::vector<std::string> expected = {"begin step" + id, "alarm" + id,     "no key" + id,
                                             "step" + id,       "outside" + id,   "async 62 map -1",
                                             "collision" + id,  "end step" + id,  "draw" + id};
  EXPECT_EQ(g_trace, expected);
  EXPECT_EQ(g_RunStep.stepCounter, steps + 1);
  EXPECT_EQ(Run_AsyncLoad(), -1);
}

TEST_F(EventPassTest, ARoomChangeInBeginStepEndsTheStep) {
  CObject* obj = Tracing(0, {{{EVENT_STEP, 0}, "step"}, {{EVENT_STEP, 2}, "end step"}, {{EVENT_DRAW, 0}, "draw"}});
  AddEvent(obj, EVENT_STEP, 1, TraceCode("begin step") + IntCall("change_room", 3));
  AddEvent(obj, EVENT_ALARM, 0, TraceCode("alarm"));
  Ready();
  CInstance* inst = Place(0);
  inst->i_timer[0] = 1;
  const int32_t steps = g_RunStep.stepCounter;
  Run_Step();
  EXPECT_EQ(g_trace, std::vector<std::string>{"begin step@" + std::to_string(inst->i_id)});
  EXPECT_EQ(Run_RoomChangeCode(), 3);
  EXPECT_EQ(g_RunStep.stepCounter, steps) << "a step cut short is not counted";
}

TEST_F(EventPassTest, AnAlarmSetToKFiresKStepsLater) {
  Tracing(0, {{{EVENT_ALARM, 2}, "alarm"}});
  MakeObject(1);  // no alarm event: its alarms are not counted down
  Ready();
  const int32_t settings[] = {0, 1, 3};
  std::vector<CInstance*> instances;
  for (int32_t k : settings) {
    instances.push_back(Place(0));
    instances.back()->i_timer[2] = k;
  }
  CInstance* other = Place(1);
  other->i_timer[2] = 2;
  for (int step = 1; step <= 4; ++step) {
    g_trace.clear();
    HandleAlarm();
    std::vector<std::string> expected;
    for (size_t i = 0; i < instances.size(); ++i)
      if (settings[i] == step) expected.push_back("alarm@" + std::to_string(instances[i]->i_id));
    EXPECT_EQ(g_trace, expected) << "step " << step;
  }
  EXPECT_EQ(instances[0]->i_timer[2], -1) << "an alarm set to 0 never fires and stays off";
  EXPECT_EQ(other->i_timer[2], 2);
}

TEST_F(EventPassTest, APassSkipsInstancesItsOwnEventsMade) {
  CObject* spawner = Tracing(0, {});
  AddEvent(spawner, EVENT_STEP, 0, TraceCode("step") + IntCall("spawn", 1));
  Tracing(1, {{{EVENT_STEP, 0}, "child step"}, {{EVENT_STEP, 2}, "child end step"}});
  Ready();
  CInstance* parent = Place(0);
  HandleStep(0);
  UpdateActiveLists();
  HandleStep(2);
  ASSERT_EQ(g_trace.size(), 2u);
  EXPECT_EQ(g_trace[0], "step@" + std::to_string(parent->i_id));
  EXPECT_EQ(g_trace[1].rfind("child end step@", 0), 0u) << g_trace[1];
}

TEST_F(EventPassTest, AnimationWrapsAndEndsOnceAFrame) {
  const int sprite = MakeSprite(0, 0, 7, 7);
  sprites.back()->m_numFrames = 4;
  CObject* obj = Tracing(0, {{{EVENT_OTHER, 7}, "animation end"}});
  obj->m_spriteIndex = sprite;
  Ready();
  CInstance* inst = Place(0);
  inst->SetSpriteIndex(obj->m_spriteIndex);
  ASSERT_EQ(inst->GetImageNumber(), 4);
  inst->i_imagespeed = 1;
  inst->i_imageindex = 2;
  Run_AnimateInstance(inst);
  EXPECT_TRUE(g_trace.empty());
  Run_AnimateInstance(inst);  // 3 to 4: the animation ended
  EXPECT_EQ(inst->i_imageindex, 0.0f);
  EXPECT_EQ(g_trace.size(), 1u);
  inst->i_imagespeed = -1;
  Run_AnimateInstance(inst);  // below 0 wraps to the end
  EXPECT_EQ(inst->i_imageindex, 3.0f);
  EXPECT_EQ(g_trace.size(), 2u);

  CInstance* bare = Place(0);
  bare->SetSpriteIndex(-1);
  bare->i_imageindex = 5;
  g_trace.clear();
  Run_AnimateInstance(bare);
  EXPECT_TRUE(g_trace.empty()) << "no animation without frames";
}

// An older game's explosion: one frame at image speed 1, whose animation
// end spawns the next explosion at the same depth. The new one is animated
// (and ends) from the next step on, not in the walk that made it.
TEST_F(EventPassTest, AnAnimationEndThatSpawnsItsOwnKindWaitsForTheNextStep) {
  const int sprite = MakeSprite(0, 0, 7, 7);
  CObject* obj = Tracing(0, {});
  AddEvent(obj, EVENT_OTHER, 7, TraceCode("end") + IntCall("spawn_while", 0));
  obj->m_spriteIndex = sprite;
  Ready();
  CInstance* first = Place(0);
  first->SetSpriteIndex(sprite);
  first->i_imagespeed = 1;
  Run_Step();
  EXPECT_EQ(g_trace, std::vector<std::string>{"end@" + std::to_string(first->i_id)});
  g_trace.clear();
  Run_Step();
  EXPECT_EQ(g_trace.size(), 2u) << "the first and the one it made";
}

TEST_F(EventPassTest, ExtremeSpeedsAndIndexesAnimateWithoutAnIntegerOverflow) {
  const int sprite = MakeSprite(0, 0, 7, 7);
  sprites.back()->m_numFrames = 4;
  Tracing(0, {});
  Ready();
  CInstance* inst = Place(0);
  inst->SetSpriteIndex(sprite);
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float index, speed;
  } cases[] = {{0, 1e30f}, {0, inf}, {0, -inf}, {inf, 0}, {-inf, 0}, {9.2233720e18f, 1}, {3e38f, 1}, {-3e38f, -1}};
  for (const Case& c : cases) {
    inst->i_imageindex = c.index;
    inst->i_imagespeed = c.speed;
    Run_AnimateInstance(inst);
    Run_AnimateInstance(inst);
    // Changing the sprite looks at the frame as an integer too.
    inst->SetSpriteIndex(sprite);
  }
}

TEST_F(EventPassTest, OutsideTheRoomOnceAndAtTheBoundaryEveryStep) {
  Tracing(0, {{{EVENT_OTHER, 0}, "outside"}, {{EVENT_OTHER, 1}, "boundary"}});
  Ready();
  CInstance* inst = Place(0, -10, 50);
  for (int step = 0; step < 3; ++step) HandleOther();
  const std::string id = "@" + std::to_string(inst->i_id);
  EXPECT_EQ(g_trace, (std::vector<std::string>{"outside" + id, "boundary" + id, "boundary" + id, "boundary" + id}));
  g_trace.clear();
  inst->SetPosition(50, 50);
  HandleOther();
  inst->SetPosition(700, 50);
  HandleOther();
  EXPECT_EQ(g_trace, (std::vector<std::string>{"outside" + id, "boundary" + id})) << "leaving again counts again";
}

// The views' other events, every step: outside a view while the box (or,
// without a sprite, the position) does not meet its area; at its boundary
// while a box meets the area without lying strictly inside it. An instance
// half across the edge is at the boundary, not outside.
TEST_F(EventPassTest, OutsideAViewAndAtItsBoundaryEveryStep) {
  const int box = MakeSprite(0, 0, 7, 7);
  Tracing(0, {{{EVENT_OTHER, 40}, "outside view 0"}, {{EVENT_OTHER, 50}, "boundary view 0"}})->m_spriteIndex = box;
  Tracing(1, {{{EVENT_OTHER, 40}, "point outside view 0"}, {{EVENT_OTHER, 50}, "point boundary view 0"}});
  Ready();
  room->m_enableViews = true;
  room->m_views[0]->visible = true;
  room->m_views[0]->viewWidth = room->m_views[0]->viewHeight = 100;
  room->m_views[1]->visible = false;  // a hidden view has no events
  const CInstance* far = Place(0, 300, 50);
  const CInstance* across = Place(0, 96, 50);
  Place(0, 50, 50);  // inside: nothing
  const CInstance* point = Place(1, 150, 50);
  Place(1, 50, 50);
  for (int step = 0; step < 2; ++step) {
    g_trace.clear();
    HandleOther();
    EXPECT_EQ(g_trace, (std::vector<std::string>{"outside view 0@" + std::to_string(far->i_id),
                                                 "point outside view 0@" + std::to_string(point->i_id),
                                                 "boundary view 0@" + std::to_string(across->i_id)}))
        << "step " << step;
  }
  room->m_enableViews = false;
  g_trace.clear();
  HandleOther();
  EXPECT_TRUE(g_trace.empty()) << "views disabled: no view events";
}

// The joystick pass over a device: the directions of the first joystick's
// axes (below 20000 and above 44000 on the scale 0 to 65535) and its held
// buttons, every step; none at all under "-nodirectinput".
TEST_F(EventPassTest, JoystickEventsFollowTheFirstJoysticksAxesAndButtons) {
  ASSERT_TRUE(HostPads_Init()) << SDL_GetError();
  const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 8, 0);
  ASSERT_GE(index, 0) << SDL_GetError();
  SDL_Joystick* js = SDL_JoystickOpen(index);
  ASSERT_NE(js, nullptr) << SDL_GetError();
  Tracing(0, {{{EVENT_MOUSE, 16}, "left"},
              {{EVENT_MOUSE, 17}, "right"},
              {{EVENT_MOUSE, 18}, "up"},
              {{EVENT_MOUSE, 19}, "down"},
              {{EVENT_MOUSE, 23}, "button 3"},
              {{EVENT_MOUSE, 31}, "second left"}});
  Ready();
  const std::string id = "@" + std::to_string(Place(0)->i_id);
  g_EventPasses = EventPassState{};
  auto step = [&](int16_t x, int16_t y, bool button3) {
    SDL_JoystickSetVirtualAxis(js, 0, x);
    SDL_JoystickSetVirtualAxis(js, 1, y);
    SDL_JoystickSetVirtualButton(js, 2, button3 ? 1 : 0);
    SDL_JoystickUpdate();
    g_trace.clear();
    HandleJoystick();
    return g_trace;
  };
  using Trace = std::vector<std::string>;
  EXPECT_EQ(step(-32768, 32767, true), (Trace{"left" + id, "down" + id, "button 3" + id}));
  EXPECT_EQ(step(0, 0, false), Trace{}) << "centred, no button";
  EXPECT_EQ(step(32767, -32768, false), (Trace{"right" + id, "up" + id}));
  EXPECT_EQ(step(32767, -32768, false), (Trace{"right" + id, "up" + id})) << "held: every step";
  Runner_CommandLine().noDirectInput = true;
  EXPECT_EQ(step(-32768, 32767, true), Trace{});
  Runner_CommandLine().noDirectInput = false;
  g_EventPasses = EventPassState{};
  SDL_JoystickClose(js);
  SDL_JoystickDetachVirtual(index);
}

// The option to freeze while the window is in the background: the step
// still collects, applies a queued load and polls input, but runs no event
// and counts no step.
TEST_F(EventPassTest, AFrozenStepRunsNoEventButPollsInput) {
  IO_State() = IOState{};
  IO_Init();
  IO_Update();
  Tracing(0, {{{EVENT_STEP, 0}, "step"}});
  Ready();
  Place(0);
  const bool wasActive = Window_State().appActive;
  g_Options.freezeWhenInactive = true;
  Window_State().appActive = false;
  const int32_t steps = g_RunStep.stepCounter;
  IO_OnKeyDown('A', 0, 0);
  Run_Step();
  EXPECT_TRUE(g_trace.empty());
  EXPECT_EQ(g_RunStep.stepCounter, steps);
  EXPECT_TRUE(IO_KeyPressed('A')) << "input was polled";
  // In the foreground the same step runs.
  Window_State().appActive = true;
  Run_Step();
  EXPECT_EQ(g_trace.size(), 1u);
  EXPECT_EQ(g_RunStep.stepCounter, steps + 1);
  g_Options.freezeWhenInactive = false;
  Window_State().appActive = wasActive;
  IO_OnKeyUp('A');
  IO_State() = IOState{};
}

// Keys and mouse buttons as the steps see them: a press fires its event in
// exactly one step, a held key or button every step until released.
TEST_F(EventPassTest, KeyAndButtonEventsFollowTheInputOfEachStep) {
  IO_State() = IOState{};
  IO_Init();
  IO_Update();  // the first poll
  Tracing(0, {{{EVENT_KEYBOARD, 'A'}, "held A"},
              {{EVENT_KEYPRESS, 'A'}, "pressed A"},
              {{EVENT_KEYRELEASE, 'A'}, "released A"},
              {{EVENT_KEYBOARD, 0}, "no key"},
              {{EVENT_KEYPRESS, 1}, "any press"},
              {{EVENT_MOUSE, 50}, "held left"},
              {{EVENT_MOUSE, 53}, "pressed left"},
              {{EVENT_MOUSE, 56}, "released left"},
              {{EVENT_MOUSE, 60}, "wheel up"}});
  Ready();
  CInstance* inst = Place(0);
  const std::string id = "@" + std::to_string(inst->i_id);
  // What each step traced, the ids dropped.
  auto step = [&] {
    g_trace.clear();
    Run_Step();
    std::vector<std::string> names;
    for (const std::string& t : g_trace) names.push_back(t.substr(0, t.size() - id.size()));
    return names;
  };
  using Names = std::vector<std::string>;
  EXPECT_EQ(step(), Names{"no key"});
  IO_OnKeyDown('A', 0, 0);
  EXPECT_EQ(step(), (Names{"held A", "pressed A", "any press"}));
  IO_OnKeyDown('A', 0, 1);  // auto-repeat
  EXPECT_EQ(step(), Names{"held A"});
  EXPECT_EQ(step(), Names{"held A"});
  IO_OnKeyUp('A');
  IO_OnMouseButtonDown(1, 5, 5);
  // (held buttons before presses: the older runtime's order)
  EXPECT_EQ(step(), (Names{"released A", "no key", "held left", "pressed left"}));
  IO_OnWheelUp();
  EXPECT_EQ(step(), (Names{"no key", "held left", "wheel up"}));
  IO_OnMouseButtonUp(1, 5, 5);
  EXPECT_EQ(step(), (Names{"no key", "released left"}));
  // Down and up between two steps: pressed, held for that step, released.
  IO_OnKeyDown('A', 0, 0);
  IO_OnKeyUp('A');
  EXPECT_EQ(step(), (Names{"held A", "pressed A", "released A", "any press"}));
  IO_State() = IOState{};
}

TEST(Timelines, MomentsPerformedByOneStep) {
  struct Case {
    std::vector<int32_t> times;
    float position, previous, speed;
    std::vector<int32_t> moments;  // indices performed
    float advanced;
  };
  const Case cases[] = {
      {{0, 1, 2}, 0, 0, 1, {0}, 1},        // speed 1: one moment a step
      {{0, 1, 2}, 1, 0, 1, {1}, 2},
      {{0, 1, 2}, 2, 1, 1, {2}, 3},
      {{0, 1, 2}, 3, 2, 1, {}, 4},
      {{0, 2, 4}, 0, 0, 5, {0, 1, 2}, 5},  // a fast timeline performs all it passes
      {{1, 3}, 3, 3, -1, {1}, 2},          // backwards over (p - 1, p]
      {{1, 3}, 2, 3, -1, {}, 1},
      {{1, 3}, 1, 2, -1, {0}, 0},
      {{0, 5, 9}, 7, 1, 0, {1}, 7},        // standing: the moments a script jumped over
      {{0, 5, 9}, 7, 7, 0, {}, 7},
      {{0, 5, 9}, 2, 7, 0, {}, 2},         // moved back: nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "p " << c.position << " q " << c.previous << " v " << c.speed);
    const TimelineStep t = Run_TimelineStep([&](int32_t m) { return c.times[size_t(m)]; }, int32_t(c.times.size()),
                                            c.position, c.previous, c.speed);
    std::vector<int32_t> performed;
    for (int32_t m = t.first; t.Covers(m); m += t.step) performed.push_back(m);
    EXPECT_EQ(performed, c.moments);
    EXPECT_EQ(t.advanced, c.advanced);
  }
  EXPECT_EQ(Run_TimelineLoop(3, 1, 2), 0.0f);   // past the last moment: back to the start
  EXPECT_EQ(Run_TimelineLoop(2, 1, 2), 2.0f);
  EXPECT_EQ(Run_TimelineLoop(-1, -1, 2), 2.0f);  // backwards below 0: to the last moment
}

TEST_F(EventPassTest, AsyncEventsCarryTheirMapsInListOrder) {
  CObject* listener = Tracing(0, {});
  AddEvent(listener, EVENT_OTHER, 62, Call("trace_async", "") + IntCall("spawn", 0));
  AddEvent(listener, EVENT_OTHER, 72, Call("trace_async", ""));
  AddEvent(listener, EVENT_OTHER, 65, Call("trace_async", ""));
  Ready();
  Place(0);
  LoadSave_PostAsyncEvent(4, ASYNC_EVENT_HTTP);
  LoadSave_PostAsyncEvent(9, ASYNC_EVENT_SAVE_LOAD);
  LoadSave_PostAsyncEvent(3, 65);  // never performed
  HandleAsync();
  // The instance made by the first event does not get that event, but the
  // next event (a walk with a newer stamp) reaches it.
  EXPECT_EQ(g_trace, (std::vector<std::string>{"async 62 map 4", "async 72 map 9", "async 72 map 9"}));
  EXPECT_EQ(Run_AsyncLoad(), -1);
  EXPECT_EQ(LoadSave_RequestListHead(), nullptr);
}

// A script that destroys the map in async_load, and the buffer posted with
// it (a network packet's), and makes its own, which take their indices:
// the pass frees what it made, not the script's.
TEST_F(EventPassTest, AnAsyncEventsScriptKeepsTheMapAndBufferItMadeInTheirPlaces) {
  CObject* listener = Tracing(0, {});
  AddEvent(listener, EVENT_OTHER, 68, Call("take_async_load", ""));
  Ready();
  Place(0);
  const int32_t map = DS_MapCreateFromPairs(1, "type", 3.0, static_cast<const char*>(nullptr));
  g_postedBuffer = Buffer_Create(4, buffer_fixed, 1);
  LoadSave_PostAsyncEventWithBuffer(map, g_postedBuffer, ASYNC_EVENT_NETWORKING);
  HandleAsync();
  EXPECT_EQ(g_trace, std::vector<std::string>{"took map " + std::to_string(map) + " buffer " +
                                              std::to_string(g_postedBuffer)});
  ASSERT_EQ(g_ownMap, map) << "the script's map took the index";
  ASSERT_EQ(g_ownBuffer, g_postedBuffer);
  EXPECT_NE(DS_MapGet(g_ownMap), nullptr) << "the script's map is the script's";
  EXPECT_NE(Buffer_Get(g_ownBuffer), nullptr) << "the script's buffer is the script's";
  DS_MapDestroyIndex(g_ownMap);
  Buffer_Free(g_ownBuffer);
}

}  // namespace
