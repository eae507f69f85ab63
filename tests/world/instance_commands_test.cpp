// Instance commands through their built-ins, and the room and game commands.
#include "base/runner_state.h"
#include "world/game_commands.h"
#include "lib/game_functions.h"
#include "world/instance_commands.h"
#include "world/room_layers.h"
#include "vm/js_helper_builtins.h"
#include "world_fixture.h"

namespace {

using namespace listing;

class CommandTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    game.header.roomOrder = {0};
  }
  void Room(std::vector<int32_t> objects) {
    gamebuild::Room room;
    for (int32_t o : objects) room.instances.push_back(gamebuild::RoomInstance{0, 0, o});
    game.AddRoom(std::move(room));
  }
  // Runs a listing as the create event of a fresh instance of a new object
  // (its index is the next one) placed last in the room.
  int32_t Runner(const std::string& text) { return GameObject("runner", {{0, 0, text}}); }
};

TEST_F(CommandTest, DestroyRunsItsEventsOnce) {
  // The victim's destroy event destroys itself again; the quiet one is
  // destroyed without events and only cleans up.
  int32_t victim = GameObject("victim", {{1, 0, Print(Str("destroy")) + Do("instance_destroy")},
                                         {12, 0, Print(Str("clean up"))}});
  int32_t quiet = GameObject("quiet", {{1, 0, Print(Str("quiet destroy"))}, {12, 0, Print(Str("quiet clean up"))}});
  int32_t runner = Runner(Do("instance_destroy", {Num(victim)}) + Do("instance_destroy", {Num(quiet), Num(0)}) +
                          Print(Call("instance_number", {Num(victim)})) + Print(Call("instance_exists", {Num(quiet)})));
  Room({victim, quiet, runner});
  ASSERT_TRUE(Start());
  EXPECT_EQ(Printed(), (std::vector<std::string>{"destroy", "clean up", "quiet clean up", "0", "0"}));
  EXPECT_EQ(Room_Current()->m_active.count, 1) << "removed at the end of the room entry";
}

TEST_F(CommandTest, DestroyingAnObjectPassesOverTheInstancesItsDestroyEventsMake) {
  // Each phoenix makes a new one as it is destroyed (at most ten in all, so
  // that a walk that meets the new ones still ends): only the two that were
  // there when instance_destroy began are destroyed.
  const std::string respawn = "push.v $respawns$ imm=-5\npush.i 10\nset.i.v mode=1\nbf skip\n"
                              "push.v $respawns$ imm=-5\npush.i 1\nadd.i.v\npop.v.v $respawns$ imm=-5\n" +
                              Do("instance_create_depth", {Num(0), Num(0), Num(0), Num(0)}) + "skip:\n";
  const int32_t phoenix = GameObject("phoenix", {{1, 0, Print(Str("destroy")) + respawn}});
  ASSERT_EQ(phoenix, 0);
  const int32_t runner = Runner("push.i 0\npop.v.i $respawns$ imm=-5\n" + Do("instance_destroy", {Num(phoenix)}) +
                                Print(Call("instance_number", {Num(phoenix)})));
  Room({phoenix, phoenix, runner});
  ASSERT_TRUE(Start());
  EXPECT_EQ(Printed(), (std::vector<std::string>{"destroy", "destroy", "2"}));
}

TEST_F(CommandTest, ChangeRunsEventsAndCountsTheNewObjectAtOnce) {
  int32_t a = GameObject("a", {{1, 0, Print(Str("a destroy"))}});
  int32_t b = GameObject("b", {{14, 0, Print(Str("b pre-create"))}, {0, 0, Print(Str("b create"))}});
  Room({});
  ASSERT_TRUE(Load());
  Run_StartGame();
  CInstance* inst = Room_Current()->AddInstance(0, 0, a);
  debug.text.clear();
  Command_InstanceChange(inst, a, true);
  EXPECT_TRUE(Printed().empty()) << "into its own object: nothing";
  Command_InstanceChange(inst, b, true);
  EXPECT_EQ(Printed(), (std::vector<std::string>{"a destroy", "b pre-create", "b create"}));
  EXPECT_EQ(Command_InstanceNumber(a), 0);
  EXPECT_EQ(Command_InstanceNumber(b), 1);
  // Once destroy has begun, a change runs no destroy event but still creates.
  debug.text.clear();
  inst->m_instFlags |= INSTFLAG_DESTROY_BEGUN;
  Command_InstanceChange(inst, a, true);
  EXPECT_TRUE(Printed().empty());
  Command_InstanceChange(inst, b, true);
  EXPECT_EQ(Printed(), (std::vector<std::string>{"b pre-create", "b create"}));
  UpdateActiveLists();
  EXPECT_EQ(Command_InstanceNumber(b), 1);
  EXPECT_EQ(Object_FindByIndex(b)->m_instances.Count(), 1) << "moved between object lists once";
}

// A destroy event that throws to a handler around instance_destroy(obj):
// the walk stops there. The instance whose event threw is destroyed (its
// clean-up event cannot run while the exception is on its way out); the
// others stay, and a later instance_destroy gives them both their events.
TEST_F(CommandTest, AThrowFromADestroyEventStopsTheWalkOfTheDestroy) {
  int id;
  if (!Code_Function_Find("@@try_hook@@", &id)) InitJavascriptFunctions();
  const std::string throwWhileAsked = "push.v $throwing$ imm=-5\npush.i 1\nset.i.v mode=3\nbf quiet\n" +
                                      Str("thrown") + "call.i @@throw@@ imm=1\npopz.v\nquiet:\n";
  const int32_t thrower =
      GameObject("thrower", {{1, 0, Print(Str("destroy")) + throwWhileAsked}, {12, 0, Print(Str("clean up"))}});
  const std::string tryDestroy =
      "push.i &catch\nconv.i.v\npush.i -1\nconv.i.v\ncall.i @@try_hook@@ imm=2\npopz.v\n" +
      Do("instance_destroy", {Num(thrower)}) +
      "call.i @@try_unhook@@ imm=0\npopz.v\nb after\n"
      "catch:\npop.v.v $e$ imm=-7\ncall.i @@try_unhook@@ imm=0\npopz.v\ncall.i @@finish_catch@@ imm=0\npopz.v\n" +
      Print(Str("caught")) + "after:\n";
  const int32_t runner = Runner("push.i 1\npop.v.i $throwing$ imm=-5\n" + tryDestroy +
                                Print(Call("instance_number", {Num(thrower)})) +
                                "push.i 0\npop.v.i $throwing$ imm=-5\n" + Do("instance_destroy", {Num(thrower)}) +
                                Print(Call("instance_number", {Num(thrower)})));
  Room({thrower, thrower, thrower, runner});
  ASSERT_TRUE(Start());
  EXPECT_EQ(Printed(), (std::vector<std::string>{"destroy", "caught", "2", "destroy", "clean up", "destroy",
                                                 "clean up", "0"}));
}

// An object change asked for from the instance's own destroy or clean-up
// event (run by a change, or by the room's end) runs neither again: the
// change is made once, with the new object's creation events, and the
// change around it, overtaken, makes none.
TEST_F(CommandTest, AChangeFromTheInstancesOwnEndingEventsRunsThemOnce) {
  const int32_t b = GameObject("b", {{0, 0, Print(Str("b create"))}});
  const int32_t c = GameObject("c", {{0, 0, Print(Str("c create"))}});
  const std::string changeToB = Do("instance_change", {Num(b), Num(1)});
  const struct {
    const char* what;
    int32_t object;
  } cases[] = {
      {"destroy", GameObject("from_destroy", {{1, 0, Print(Str("destroy")) + changeToB}})},
      {"clean up", GameObject("from_clean_up", {{12, 0, Print(Str("clean up")) + changeToB}})},
  };
  Room({});
  ASSERT_TRUE(Start());
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    CInstance* inst = Room_Current()->AddInstance(0, 0, k.object);
    debug.text.clear();
    EXPECT_NO_THROW(Command_InstanceChange(inst, c, true));
    EXPECT_EQ(Printed(), (std::vector<std::string>{k.what, "b create"}));
    EXPECT_EQ(inst->i_objindex, b);
  }
  // The room's end runs the clean-up event, which asks for the change.
  Room_Current()->AddInstance(0, 0, cases[1].object);
  UpdateActiveLists();
  debug.text.clear();
  EXPECT_NO_THROW(Run_EndGame());
  EXPECT_EQ(Printed(), (std::vector<std::string>{"clean up", "b create"}));
}

TEST_F(CommandTest, AChangeInACleanUpEventAsTheRoomEndsLeavesNoNodeBehind) {
  // Leaving a room (and ending the game) runs the clean-up event of its
  // instances and then frees them; a change made there never reaches the
  // deferred lists, and the old object must not keep the freed instance.
  int32_t b = GameObject("b", {});
  int32_t a = GameObject("a", {{12, 0, Do("instance_change", {Num(b), Num(0)})}});
  game.header.roomOrder = {0, 1};
  Room({a});
  Room({a});
  ASSERT_TRUE(Start());
  ASSERT_TRUE(g_GameHeader.newerRuntime);
  CObject* objA = Object_FindByIndex(a);
  CObject* objB = Object_FindByIndex(b);
  SwitchRoom(1);
  ASSERT_EQ(objA->m_instances.Count(), 1) << "only the instance the new room placed";
  EXPECT_EQ(objA->m_instances.First()->item, Room_Current()->m_active.head);
  EXPECT_EQ(objA->m_instancesWithDescendants.Count(), 1);
  EXPECT_EQ(objB->m_instances.Count(), 0);
  Run_EndGame();
  EXPECT_EQ(objA->m_instances.Count(), 0);
  EXPECT_EQ(objA->m_instancesWithDescendants.Count(), 0);
  EXPECT_EQ(objB->m_instances.Count(), 0);
}

TEST_F(CommandTest, ACopyTakesWhatDescribesItsSourceNotItsBookkeeping) {
  // a collides with b, so its instances are kept in the collision tree; its
  // create event marks it, its destroy event copies it once (the copy takes
  // the mark along).
  const int sprite = MakeSprite(0, 0, 9, 9);
  const std::string copyOnce = Var("copied") + "push.i 0\nset.i.v mode=3\nbf skip\npush.i 1\npop.v.i $copied$ imm=-1\n" +
                               Do("instance_copy", {Num(0)}) + "skip:\n";
  gamebuild::Object a;
  a.name = "a";
  a.sprite = sprite;
  a.events = {{0, 0, GameCode("a_create", "push.i 0\npop.v.i $copied$ imm=-1\n")},
              {1, 0, GameCode("a_destroy", Print(Str("destroy")) + copyOnce)},
              {4, 1, ExitCode("a_collide")}};
  const int32_t objA = game.AddObject(a);
  const int32_t objB = GameObject("b", {});
  Room({objA});
  ASSERT_TRUE(Start());
  CInstance* source = Room_Current()->m_active.head;
  ASSERT_NE(source, nullptr);

  // In the tree at once, like any new instance, though it has not moved.
  const int32_t id = Command_InstanceCopy(source, false);
  CInstance* copy = CInstance::Find(id);
  ASSERT_NE(copy, nullptr);
  InstanceTree_ApplyPending();
  EXPECT_EQ(InstanceTree_Get()->SearchBox(0, 0, 9, 9, nullptr, nullptr), 2) << "the source and its copy";
  EXPECT_TRUE(copy->m_instFlags & INSTFLAG_IN_TREE);
  EXPECT_TRUE(copy->m_instFlags & INSTFLAG_VISIBLE);

  // Copied while its source's object change waits: it is an instance of the
  // new object already, counted as one at once and after the flush.
  Command_InstanceChange(source, objB, false);
  const int32_t changedCopy = Command_InstanceCopy(source, false);
  EXPECT_EQ(Command_InstanceNumber(objB), 2);
  UpdateActiveLists();
  EXPECT_EQ(Command_InstanceNumber(objB), 2);
  EXPECT_EQ(Object_FindByIndex(objB)->m_instances.Count(), 2);
  EXPECT_EQ(Command_InstanceNumber(objA), 1) << "the first copy";

  // Copied in its source's destroy event: the copy's own destroy still runs.
  debug.text.clear();
  Command_InstanceDestroy(copy);
  const int32_t lateCopy = Room_LastInstanceId();
  ASSERT_NE(lateCopy, changedCopy);
  CInstance* late = CInstance::Find(lateCopy);
  ASSERT_NE(late, nullptr);
  EXPECT_FALSE(late->m_instFlags & (INSTFLAG_DESTROYED | INSTFLAG_DESTROY_BEGUN));
  Command_InstanceDestroy(late);
  EXPECT_EQ(Printed(), (std::vector<std::string>{"destroy", "destroy"}));
  EXPECT_TRUE(late->m_instFlags & INSTFLAG_DESTROYED);
}

TEST_F(CommandTest, NumberFindAndIdGet) {
  int32_t obj = GameObject("obj", {});
  int32_t runner = Runner(Print(Call("instance_find", {Num(obj), Num(0)})) +
                          Print(Call("instance_find", {Num(obj), Num(2)})) +
                          Print(Call("instance_find", {Num(obj), Num(-1)})) + Print(Call("instance_id_get", {Num(1)})) +
                          Print(Call("instance_id_get", {Num(9)})));
  Room({obj, obj, runner});
  ASSERT_TRUE(Start());
  EXPECT_EQ(Printed(), (std::vector<std::string>{"100001", "-4", "-4", "100002", "-4"}));
  // A destroyed instance no longer counts itself.
  CInstance* first = CInstance::Find(100001);
  EXPECT_EQ(Game_InstanceNumber(first, first, -1), 1);
  Command_InstanceDestroy(first);
  EXPECT_EQ(Game_InstanceNumber(first, first, -1), 0);
  EXPECT_EQ(Game_InstanceNumber(first, first, obj), 1);
}

TEST_F(CommandTest, PositionDestroyDestroysEveryInstanceAtThePoint) {
  const int sprite = MakeSprite(0, 0, 9, 9);
  gamebuild::Object o;
  o.name = "box";
  o.sprite = sprite;
  o.events.push_back({1, 0, GameCode("box_destroy", Print(Var("id")))});
  int32_t box = game.AddObject(o);
  int32_t runner = Runner(Do("position_destroy", {Num(5), Num(5)}));
  gamebuild::Room room;
  room.instances = {{0, 0, box}, {3, 3, box}, {20, 20, box}, {0, 0, runner}};
  game.AddRoom(room);
  ASSERT_TRUE(Start());
  EXPECT_EQ(Printed(), (std::vector<std::string>{"100001", "100002"}));
}

TEST_F(CommandTest, CreationErrors) {
  GameObject("obj", {});
  Room({});
  ASSERT_TRUE(Load());
  Run_StartGame();
  try {
    Command_InstanceCreate(42, 0, 0);
    ADD_FAILURE() << "no error";
  } catch (const KXQVLException& e) {
    EXPECT_STREQ(KXQVLException_Message(e), "Creating instance for non-existing object: 42");
  }
  try {
    Command_InstanceCreateLayerName(0, 0, 0, "Instances", nullptr);
    ADD_FAILURE() << "no error";
  } catch (const KXQVLException& e) {
    EXPECT_STREQ(KXQVLException_Message(e), "instance_create_layer :: specified layer \"Instances\" does not exist");
  }
  EXPECT_EQ(Command_InstanceCreateLayer(0, 0, 0, 3, nullptr), nullptr);
  EXPECT_NE(error.text.find("Specified layer does not exist"), std::string::npos);
  g_VMError.quietErrors = true;
  EXPECT_EQ(Command_InstanceCreateDepth(42, 0, 0, 0, nullptr), nullptr) << "quiet errors: nothing created";
  g_VMError.quietErrors = false;
  Room_SetCurrent(nullptr);
  EXPECT_EQ(Command_InstanceCreate(0, 0, 0), nullptr) << "no room";
  EXPECT_EQ(Command_InstanceNumber(-3), 0);
}

TEST_F(CommandTest, RoomCommandsSetTheRoomChangeCode) {
  for (int i = 0; i < 3; ++i) game.AddRoom(gamebuild::Room{});
  game.header.roomOrder = {1, 2};
  ASSERT_TRUE(Load());
  Run_StartGame();
  ASSERT_EQ(Run_RoomIndex(), 1);
  Command_RoomGotoNext();
  EXPECT_EQ(Run_RoomChangeCode(), 2);
  Command_RoomRestart();
  EXPECT_EQ(Run_RoomChangeCode(), 1);
  g_VMError.quietErrors = true;
  Command_RoomGotoPrevious();
  EXPECT_EQ(Run_RoomChangeCode(), ROOM_CHANGE_ABORT) << "before the first room";
  Command_RoomGoto(9);
  EXPECT_EQ(Run_RoomChangeCode(), ROOM_CHANGE_ABORT) << "no such room";
  g_VMError.quietErrors = false;
  Command_RoomGoto(1);
  try {
    Command_RoomGoto(9);
    ADD_FAILURE() << "no error";
  } catch (const KXQVLException& e) {
    EXPECT_STREQ(KXQVLException_Message(e), "Unexisting room number: 9");
  }
  EXPECT_EQ(Run_RoomChangeCode(), 1) << "a refused request leaves the change that was pending";
  Command_RoomGoto(0);
  EXPECT_EQ(Run_RoomChangeCode(), 0) << "any room of the table, in the order or not";
}

TEST_F(CommandTest, GameEndRunsTheGameEndScriptsOnce) {
  // The game-end script ends the game itself: that only sets the exit code.
  const int32_t script = GameCode("bye", Print(Str("game end script")) + Do("game_end", {Num(5)}));
  game.gameEnd = std::vector<int32_t>{script};
  Room({});
  ASSERT_TRUE(Load());
  Run_StartGame();
  const int saved = Runner_GetExitCode();
  Game_End();
  Game_End();
  EXPECT_EQ(Printed(), (std::vector<std::string>{"game end script"}));
  EXPECT_EQ(Run_RoomChangeCode(), ROOM_CHANGE_END_GAME);
  EXPECT_EQ(Runner_GetExitCode(), 5);
  Runner_SetExitCode(saved);
}

// What the creation built-ins answer: an id, the failure value, or with the
// script-object model the instance itself (a reference to nothing when none
// was made). A layer is found by its name in any letter case.
TEST_F(CommandTest, CreationAnswersAndLayersByNameInAnyCase) {
  g_GameHeader.newerRuntime = true;
  Layer_InitPools();
  InitGameFunctions();
  MakeObject(0);
  CRoom* room = MakeRoom();
  CLayer* layer = Layer_CreateLayer(room, 0, "Things");
  // Calls the built-in; the result's kind and, for an object, its referent.
  auto call = [&](const char* name, std::vector<RValue> args, KXObjectBase** referent) {
    int id = -1;
    BuiltinFunctionHandler handler = nullptr;
    EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
    Code_Function_Get(id, nullptr, &handler, nullptr);
    RValue result = RValue_Real(0);
    handler(&result, nullptr, nullptr, int(args.size()), args.data());
    for (RValue& v : args) RValue_Free(&v);
    *referent = result.Kind() == KIND_OBJECT ? result.pObj : nullptr;
    const RValue kept = result;
    RValue_Free(&result);
    return kept;
  };
  RValue name;
  name.InitString("tHINGS");
  KXObjectBase* made = nullptr;
  RValue r = call("instance_create_layer", {RValue_Real(5), RValue_Real(6), name, RValue_Real(0)}, &made);
  ASSERT_EQ(r.Kind(), KIND_REAL);
  CInstance* inst = CInstance::Find(int32_t(r.val));
  ASSERT_NE(inst, nullptr);
  EXPECT_EQ(inst->m_layerId, layer->m_id);
  g_VMError.quietErrors = true;
  EXPECT_EQ(call("instance_create_depth", {RValue_Real(0), RValue_Real(0), RValue_Real(0), RValue_Real(42)}, &made).val,
            -1);
  EXPECT_EQ(call("instance_create_layer", {RValue_Real(0), RValue_Real(0), RValue_Real(999), RValue_Real(0)}, &made).val,
            -4);
  g_GameHeader.scriptObjectModel = true;
  r = call("instance_create_depth", {RValue_Real(0), RValue_Real(0), RValue_Real(0), RValue_Real(42)}, &made);
  EXPECT_EQ(r.Kind(), KIND_OBJECT);
  EXPECT_EQ(made, nullptr);
  r = call("instance_create_depth", {RValue_Real(0), RValue_Real(0), RValue_Real(3), RValue_Real(0)}, &made);
  EXPECT_EQ(r.Kind(), KIND_OBJECT);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(CInstance_From(made)->i_depth, 3);
  g_GameHeader.scriptObjectModel = false;
}

TEST_F(CommandTest, TheGroupIsRegisteredInOrderWithItsCounts) {
  for (bool newer : {false, true}) {
    Code_Function_Clear();
    g_GameHeader.newerRuntime = newer;
    InitGameFunctions();
    int id = -1;
    EXPECT_EQ(Code_Function_Find("instance_create", &id), !newer);
    ASSERT_TRUE(Code_Function_Find("instance_destroy", &id));
    EXPECT_EQ(Code_Function_GetArgCount(id), -1);
    int find = -1, sleep = -1;
    ASSERT_TRUE(Code_Function_Find("instance_find", &find));
    ASSERT_TRUE(Code_Function_Find("sleep", &sleep));
    EXPECT_LT(find, sleep);
    EXPECT_EQ(Code_Function_GetArgCount(find), 2);
  }
}

}  // namespace
