// Event dispatch: inheritance through parents, the nesting limit, the event
// values around nested events, the room-change gate and the display names.
#include "world_fixture.h"

namespace {

using namespace listing;

class DispatchTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    game.header.roomOrder = {0};
  }
  // A room with one instance of each object, in order.
  void Place(std::vector<int32_t> objects) {
    gamebuild::Room room;
    room.name = "rm_test";
    for (int32_t o : objects) room.instances.push_back(gamebuild::RoomInstance{16, 16, o});
    game.AddRoom(std::move(room));
  }
};

TEST_F(DispatchTest, InheritedEventsRunWithTheAncestorAsEventObject) {
  const std::string report = Print(Var("event_object")) + Print(Var("object_index")) + Print(Var("event_type"));
  int32_t parent = GameObject("parent", {{0, 0, report}, {7, 10, Print(Str("parent user 0"))}});
  int32_t child = GameObject("child", {{7, 10, Print(Str("child user 0"))}}, parent);
  Place({child});
  ASSERT_TRUE(Start());
  EXPECT_EQ(Printed(), (std::vector<std::string>{"0", "1", "0"}));
  CInstance* inst = Room_Current()->m_active.head;
  debug.text.clear();
  PerformInstanceEvent(inst, inst, 7, 10);
  EXPECT_EQ(Printed(), (std::vector<std::string>{"child user 0"})) << "the child's own event wins";
}

TEST_F(DispatchTest, NestedEventsRestoreTheOuterEventValues) {
  // The outer create event destroys a second instance (its destroy event
  // runs nested) and then reports its own event values again.
  int32_t victim = GameObject("victim", {{1, 0, Print(Var("event_type")) + Print(Var("event_object"))}});
  int32_t outer = GameObject(
      "outer", {{0, 0,
                 Do("instance_destroy", {Call("instance_find", {Num(victim), Num(0)})}) + Print(Var("event_type")) +
                     Print(Var("event_number")) + Print(Var("event_object"))}});
  Place({victim, outer});
  ASSERT_TRUE(Start());
  EXPECT_EQ(Printed(), (std::vector<std::string>{"1", "0", "0", "0", "1"}));
  EXPECT_EQ(Event_NestingCount(), 0);
}

TEST_F(DispatchTest, The33rdNestedEventFailsWithTheRecursionError) {
  // Every create event makes another instance of its own object.
  int32_t self = 0;
  GameObject("breeder", {{0, 0, Print(Str("create")) +
                                    Do("instance_create_depth", {Num(0), Num(0), Num(0), Num(self)})}});
  game.AddRoom(gamebuild::Room{});
  ASSERT_TRUE(Load());
  Run_StartGame();
  debug.text.clear();
  CInstance* first = Room_Current()->AddInstance(0, 0, 0);
  try {
    PerformInstanceEvent(first, first, 0, 0);
    ADD_FAILURE() << "no error";
  } catch (const KXQVLException& e) {
    const char* message = KXQVLException_Message(e);
    ASSERT_NE(message, nullptr);
    EXPECT_NE(std::string(message).find(
                  "PerformEvent recursion depth failure - check for infinite loops, check objects for parenting"),
              std::string::npos);
  }
  EXPECT_EQ(Printed().size(), 32u) << "32 nested events run, the 33rd fails";
  EXPECT_EQ(Event_NestingCount(), 0);
}

TEST_F(DispatchTest, APendingRoomChangeHoldsBackMostEvents) {
  GameObject("obj", {{2, 0, Print(Str("alarm"))}, {3, 0, Print(Str("step"))}, {12, 0, Print(Str("clean up"))}});
  game.AddRoom(gamebuild::Room{});
  ASSERT_TRUE(Load());
  Run_StartGame();
  CInstance* inst = Room_Current()->AddInstance(0, 0, 0);
  Run_SetRoomChangeCode(0);
  debug.text.clear();
  for (int type : {2, 3, 12}) PerformInstanceEvent(inst, inst, type, 0);
  inst->m_instFlags |= INSTFLAG_PERSISTENT;
  for (int type : {2, 3}) PerformInstanceEvent(inst, inst, type, 0);
  EXPECT_EQ(Printed(), (std::vector<std::string>{"clean up", "alarm"}));
  // While the code run last (a Destroy event's) has recorded an error, no
  // clean-up event runs (tests/games/quiet_destroy drives it from a game).
  g_VMError.errorInRun = true;
  debug.text.clear();
  PerformInstanceEvent(inst, inst, 12, 0);
  EXPECT_TRUE(Printed().empty());
  g_VMError.errorInRun = false;
}

TEST_F(DispatchTest, PerformEventAllReachesLiveInstancesInListOrder) {
  // The first instance's user event destroys the second; the walk still
  // reaches the third, and skips the deactivated fourth.
  int32_t obj = GameObject("obj", {{7, 10, Print(Var("id")) +
                                               Do("instance_destroy", {Num(100002)})}});
  Place({obj, obj, obj, obj});
  ASSERT_TRUE(Load());
  Run_StartGame();
  CInstance* fourth = CInstance::Find(100004);
  ASSERT_NE(fourth, nullptr);
  fourth->m_instFlags |= INSTFLAG_DEACTIVATED;
  debug.text.clear();
  PerformEventAll(7, 10);
  EXPECT_EQ(Printed(), (std::vector<std::string>{"100001", "100003"}));
}

TEST_F(DispatchTest, DisplayNames) {
  GameObject("obj_wall", {});
  ASSERT_TRUE(Load());
  const struct {
    int type, subtype;
    const char* name;
  } cases[] = {
      {0, 0, "Create Event"},          {2, 3, "Alarm Event for alarm 3"},
      {3, 1, " Step Event1"},          {4, 0, " Step Eventobj_wall"},
      {4, 9, " Step Event<undefined>"}, {5, 65, "Keyboard Event for A-key Key"},
      {9, 13, "Key Press Event for <Enter> Key"}, {10, 113, "Key Release Event for F2 Key"},
      {5, 100, "Keyboard Event for Keypad-4 Key"}, {5, 200, "Keyboard Event for <unknown> Key"},
      {6, 22, "Mouse Event for Joystick 1 Button 2"}, {6, 33, "Mouse Event for Joystick 2 Up"},
      {6, 12, "Mouse Event for <unknown>"}, {7, 12, "Other Event: User Defined 2"},
      {7, 45, "Other Event: Outside View 5"}, {7, 59, "Other Event: <unknown>"},
      {7, 62, "Async Event: HTTP"},    {7, 64, "Async Event: <unknown>"},
      {8, 64, "Draw Event"},           {14, 0, "PreCreate Event"},
      {12, 0, "CleanUp Event"},        {15, 0, "<Unknown Event>"},
  };
  for (const auto& c : cases) EXPECT_STREQ(Event_GetDisplayName(c.type, c.subtype), c.name) << c.type << "," << c.subtype;
}

}  // namespace
