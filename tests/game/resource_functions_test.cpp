// The resource built-ins called by their registered names: objects, rooms,
// scripts, timelines, texture groups and asset tags.
#include <string>

#include "assets/background.h"
#include "game/asset_query.h"
#include "game/resource_fixture.h"
#include "value/ref_array.h"
#include "vm/script.h"
#include "world/object_lists.h"
#include "world/path.h"
#include "world/room_table.h"

namespace {

using namespace listing;

// ---- objects ----------------------------------------------------------------------

class ObjectFunctionsTest : public ResourceFunctionsTest {
 protected:
  void SetUp() override {
    ResourceFunctionsTest::SetUp();
    // A (no parent), B (parent A), C (parent B); A has a step event.
    a = MakeObject(0);
    b = MakeObject(1);
    c = MakeObject(2);
    AddEvent(a, EVENT_STEP, 0, "exit.i\n");
    for (int i = 0; i < 10; ++i) Object_AddInternal();  // objects 3 to 12
    Call("object_set_parent", {1, 0});
    Call("object_set_parent", {2, 1});
  }
  CObject *a = nullptr, *b = nullptr, *c = nullptr;
};

TEST_F(ObjectFunctionsTest, AncestorsAndTheParentRelation) {
  EXPECT_EQ(Real("object_is_ancestor", {2, 0}), 1);
  EXPECT_EQ(Real("object_is_ancestor", {0, 2}), 0);
  EXPECT_EQ(Real("object_is_ancestor", {0, 0}), 0);
  EXPECT_EQ(Real("object_get_parent", {2}), 1);
  // C inherited A's step event through B.
  EXPECT_TRUE(c->HasEvent(EVENT_STEP, 0));

  // A cycle is refused and A keeps no parent.
  EXPECT_EQ(Error("object_set_parent", {0, 2}), "Creating a cycle in the parent relation.");
  EXPECT_EQ(Real("object_get_parent", {0}), -1);
  EXPECT_EQ(Error("object_set_parent", {0, 99}), "Setting a non-existing parent.");
  // An object made its own parent: nothing, no error.
  EXPECT_EQ(Error("object_set_parent", {1, 1}), "");
  EXPECT_EQ(Real("object_get_parent", {1}), 0);

  // No parent at all: C loses what it inherited, and its parent record.
  Call("object_set_parent", {2, -1});
  EXPECT_EQ(Real("object_get_parent", {2}), -1);
  EXPECT_FALSE(c->HasEvent(EVENT_STEP, 0));
  EXPECT_EQ(c->m_pParent, nullptr);
  EXPECT_EQ(b->m_children.Count(), 0);
  // A new parent's events fire for the object: the event lists include it.
  Call("object_set_parent", {2, 0});
  EXPECT_TRUE(c->HasEvent(EVENT_STEP, 0));
  const ObjectEventList& steps = Object_EventList(EVENT_STEP, 0);
  EXPECT_EQ(std::count(steps.indices, steps.indices + steps.count, 2), 1);
}

TEST_F(ObjectFunctionsTest, InstancesFollowTheirObjectToANewParent) {
  CRoom* room = MakeRoom();
  CInstance* inst = room->AddInstance(0, 0, 2);
  EXPECT_EQ(a->m_instancesWithDescendants.Count(), 1);
  Call("object_set_parent", {2, 3});  // C under an internal object: A's list loses the instance
  EXPECT_EQ(a->m_instancesWithDescendants.Count(), 0);
  EXPECT_EQ(b->m_instancesWithDescendants.Count(), 0);
  EXPECT_EQ(Object_FindByIndex(3)->m_instancesWithDescendants.Count(), 1);
  room->RemoveInstance(inst, true);
}

TEST_F(ObjectFunctionsTest, GettersSettersAddingAndDeleting) {
  struct Case {
    const char* name;
    double missing;
  } getters[] = {{"object_get_sprite", -1}, {"object_get_solid", 0},      {"object_get_visible", 0},
                 {"object_get_persistent", 0}, {"object_get_mask", -1}, {"object_get_parent", -1},
                 {"object_get_physics", 0}, {"object_exists", 0}};
  for (const Case& g : getters) EXPECT_EQ(Real(g.name, {77}), g.missing) << g.name;
  EXPECT_EQ(Text("object_get_name", {77}), "<undefined>");

  Call("object_set_sprite", {1, 5});
  Call("object_set_solid", {1, 1});
  Call("object_set_visible", {1, 0});
  Call("object_set_collisions", {1, 0});
  EXPECT_EQ(Real("object_get_sprite", {1}), 5);
  EXPECT_EQ(Real("object_get_solid", {1}), 1);
  EXPECT_EQ(Real("object_get_visible", {1}), 0);
  EXPECT_EQ(b->m_flags & OBJECT_COLLISIONS, 0u);

  // Objects added at run time take the next indices and generated names.
  EXPECT_EQ(Real("object_add"), 13);
  EXPECT_EQ(Real("object_add"), 14);
  EXPECT_EQ(Text("object_get_name", {14}), "__KXInternalObject__14");

  EXPECT_EQ(Error("object_delete", {77}), "Trying to delete non-existing object.");
  EXPECT_EQ(Real("object_delete", {14}), 1);
  EXPECT_EQ(Real("object_exists", {14}), 0);
  EXPECT_EQ(Real("object_event_add", {1, 0, 0, 0}), 0);
  EXPECT_NE(error.text.find("object_event_add :: deprecated function\n"), std::string::npos);
}

TEST_F(ObjectFunctionsTest, OlderRowsMasksPersistenceAndClearedEvents) {
  Call("object_set_mask", {1, 4});
  Call("object_set_persistent", {1, 1});
  EXPECT_EQ(Real("object_get_mask", {1}), 4);
  EXPECT_EQ(Real("object_get_persistent", {1}), 1);
  Call("object_set_persistent", {1, 0.4});  // the Boolean reader: 0.4 is false
  EXPECT_EQ(Real("object_get_persistent", {1}), 0);
  // An event cleared keeps its place and its code; an inherited one is not
  // the object's own and is left alone.
  Call("object_event_clear", {0, EVENT_STEP, 0});
  EXPECT_TRUE(a->HasEvent(EVENT_STEP, 0));
  Call("object_event_clear", {2, EVENT_STEP, 0});
  EXPECT_TRUE(c->HasEvent(EVENT_STEP, 0));
  EXPECT_EQ(Error("object_event_clear", {77, EVENT_STEP, 0}), "");

  // The depth rows exist only outside the newer-runtime mode.
  int id = -1;
  EXPECT_FALSE(Code_Function_Find("object_get_depth", &id));
  g_GameHeader.newerRuntime = false;
  Code_Function_Clear();
  InitResourceFunctions();
  Call("object_set_depth", {1, -25});
  EXPECT_EQ(Real("object_get_depth", {1}), -25);
  EXPECT_EQ(Real("object_get_depth", {77}), -1);
  Call("object_set_depth", {77, 5});  // missing: nothing
}

TEST_F(ObjectFunctionsTest, AnObjectWithLiveInstancesIsNotDeleted) {
  CRoom* room = MakeRoom();
  CInstance* active = room->AddInstance(0, 0, 1);
  EXPECT_EQ(Real("object_delete", {1}), 0);
  EXPECT_EQ(Real("object_exists", {1}), 1);
  EXPECT_NE(error.text.find("object_delete: object 1 still has instances"), std::string::npos);
  // A deactivated instance counts too.
  room->RemoveInstance(active, true);
  CInstance* sleeping = room->AddInstance(0, 0, 1);
  CInstanceList::Remove(&room->m_active, sleeping);
  room->AppendDeactivated(sleeping);
  CObject::RemoveInstance(sleeping->m_pObject, sleeping);
  EXPECT_EQ(Real("object_delete", {1}), 0);
  room->RemoveInstance(sleeping, true);
  EXPECT_EQ(Real("object_delete", {1}), 1);
  EXPECT_EQ(Real("object_exists", {1}), 0);
}

// ---- rooms ------------------------------------------------------------------------

class RoomFunctionsTest : public ResourceFunctionsTest {
 protected:
  void SetUp() override {
    ResourceFunctionsTest::SetUp();
    MakeObject(0);
    Room_SetLastInstanceId(100100);
  }
};

TEST_F(RoomFunctionsTest, DefinitionsChangeTheNextFreshEntry) {
  const int32_t room = int32_t(Real("room_add"));
  EXPECT_EQ(Text("room_get_name", {room}), "__newroom" + std::to_string(room));
  // Consecutive instance ids after the last instance id.
  EXPECT_EQ(Real("room_instance_add", {room, 10.7, -3.2, 0}), 100101);
  EXPECT_EQ(Real("room_instance_add", {room, 20, 30, 0}), 100102);
  EXPECT_EQ(Real("room_instance_add", {99, 0, 0, 0}), -1);
  Call("room_instance_clear", {room});
  const RoomDefinitionList* defs = Room_Find(room)->m_pInstanceDefinitions;
  ASSERT_EQ(defs->count, 2);
  EXPECT_EQ(GameData_I32(defs->records[0] + ROOMINST_X), 10);
  EXPECT_EQ(GameData_I32(defs->records[0] + ROOMINST_Y), -3);
  EXPECT_EQ(GameData_U32(defs->records[1] + ROOMINST_COLOUR), 0xFFFFFFFFu);

  // Entering the room afresh creates the added instances.
  Run_SetLiveRoomCount(Room_Count());
  Run_StartRoom(room, false);
  EXPECT_NE(CInstance::Find(100101), nullptr);
  EXPECT_NE(CInstance::Find(100102), nullptr);

  Call("room_set_caption", {room, "Hello"});
  Call("room_set_width", {room, 320});
  Call("room_set_background_colour", {room, 0x123456, 0});
  EXPECT_STREQ(Room_Find(room)->m_pCaption, "Hello");
  EXPECT_EQ(Room_Find(room)->m_width, 320);
  EXPECT_EQ(Room_Find(room)->m_colour, 0x123456);
  EXPECT_FALSE(Room_Find(room)->m_showColour);
}

// A room assigned from another shares its definitions until either changes
// them: each change gives the changed room a list of its own, and every list
// is freed once (the fixture frees the rooms).
TEST_F(RoomFunctionsTest, AssignedRoomsChangeTheirDefinitionsApart) {
  const int32_t a = int32_t(Real("room_add")), b = int32_t(Real("room_add"));
  Real("room_instance_add", {a, 1, 1, 0});
  Call("room_assign", {b, a});
  Real("room_instance_add", {b, 2, 2, 0});
  Real("room_instance_add", {a, 3, 3, 0});
  Real("room_instance_add", {b, 4, 4, 0});
  const RoomDefinitionList* defsA = Room_Find(a)->m_pInstanceDefinitions;
  const RoomDefinitionList* defsB = Room_Find(b)->m_pInstanceDefinitions;
  ASSERT_NE(defsA, defsB);
  ASSERT_EQ(defsA->count, 2);
  ASSERT_EQ(defsB->count, 3);
  EXPECT_EQ(GameData_I32(defsA->records[1] + ROOMINST_X), 3);
  EXPECT_EQ(GameData_I32(defsB->records[2] + ROOMINST_X), 4);
}

TEST_F(RoomFunctionsTest, ViewportsCamerasAndTiles) {
  const int32_t room = int32_t(Real("room_add"));
  Call("room_set_viewport", {room, 1, 1, 10, 20, 300, 200});
  RValue v = Call("room_get_viewport", {room, 1});
  EXPECT_EQ(TextOf(v), "[ 1,10,20,300,200 ]");
  RValue_Free(&v);
  v = Call("room_get_viewport", {room, 9});
  EXPECT_EQ(TextOf(v), "[ 0,0,0,0,0 ]");
  RValue_Free(&v);
  Call("room_set_camera", {room, 2, 7});
  EXPECT_EQ(Real("room_get_camera", {room, 2}), 7);
  EXPECT_EQ(Real("room_get_camera", {room, 8}), -1);
  EXPECT_EQ(Real("room_get_camera", {99, 0}), -1);
  // A tile of a background that does not exist is refused.
  EXPECT_EQ(Error("room_tile_add", {room, 55, 0, 0, 16, 16, 0, 0, 0}), "Background does not exist.");
  EXPECT_EQ(Real("room_tile_add", {room, 55, 0, 0, 16, 16, 0, 0, 0}), -1);
  // The tile definitions become an empty list.
  Call("room_tile_clear", {room});
  EXPECT_EQ(Room_Find(room)->m_pTileDefinitions->count, 0);
}

// room_tile_add_ext puts its alpha, clamped to 0 to 1, in the top byte of a
// white colour; room_tile_add's tiles are opaque white.
TEST_F(RoomFunctionsTest, TileColoursCarryTheirAlpha) {
  const int32_t room = int32_t(Real("room_add"));
  const double background = Background_Create();
  const struct {
    double alpha;
    uint32_t colour;
  } cases[] = {{0.5, 0x7FFFFFFF}, {2, 0xFFFFFFFF}, {-1, 0x00FFFFFF}, {0, 0x00FFFFFF}, {1, 0xFFFFFFFF}};
  for (const auto& c : cases) {
    const double tile =
        Real("room_tile_add_ext", {room, background, 0, 0, 16, 16, 32, 48, 10, 2, 3, c.alpha});
    const RoomDefinitionList* defs = Room_Find(room)->m_pTileDefinitions;
    const uint8_t* d = defs->records[defs->count - 1];
    EXPECT_EQ(GameData_U32(d + 44), c.colour) << c.alpha;
    EXPECT_EQ(GameData_I32(d + 32), int32_t(tile)) << c.alpha;
  }
  Real("room_tile_add", {room, background, 0, 0, 16, 16, 32, 48, 10});
  const RoomDefinitionList* defs = Room_Find(room)->m_pTileDefinitions;
  EXPECT_EQ(GameData_U32(defs->records[defs->count - 1] + 44), 0xFFFFFFFFu);
  EXPECT_EQ(Real("room_tile_add_ext", {99, background, 0, 0, 16, 16, 0, 0, 0, 1, 1, 1}), -1) << "missing room";
  Background_Init();
}

// The settings rows change the room's definition; a copy takes the next
// index and its own name.
TEST_F(RoomFunctionsTest, SettingsAndCopies) {
  const int32_t room = int32_t(Real("room_add"));
  Call("room_set_persistent", {room, 1});
  Call("room_set_view_enabled", {room, 1});
  Call("room_set_code", {room, "x = 1"});
  Call("room_set_background", {room, 2, 1, 1, 7, 10.5, 20.5, 1, 0, 1.5, -2, 0.25});
  CRoom* r = Room_Find(room);
  EXPECT_TRUE(r->m_persistent);
  EXPECT_TRUE(r->m_enableViews);
  const RoomBackground& b = *r->m_backgrounds[2];
  EXPECT_TRUE(b.visible && b.foreground && b.htiled);
  EXPECT_FALSE(b.vtiled);
  EXPECT_EQ(b.index, 7);
  EXPECT_EQ(b.x, 10.5f);
  EXPECT_EQ(b.hspeed, 1.5f);
  EXPECT_EQ(b.vspeed, -2.0f);
  EXPECT_EQ(b.alpha, 0.25f);
  Call("room_set_background", {room, 8, 1, 1, 7, 0, 0, 1, 1, 0, 0, 1});  // outside 0 to 7: nothing
  const int32_t copy = int32_t(Real("room_duplicate", {room}));
  EXPECT_EQ(copy, room + 1);
  EXPECT_EQ(Text("room_get_name", {copy}), "__newroom" + std::to_string(copy));
  EXPECT_EQ(Room_Find(copy)->m_backgrounds[2]->index, 7);
  EXPECT_EQ(Real("room_duplicate", {99}), -1);
}

// ---- scripts ------------------------------------------------------------------------

// Registered as reading three arguments: how many of them are undefined.
void UndefinedOfThree(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue* args) {
  int n = 0;
  for (int i = 0; i < 3; ++i) n += args[i].Kind() == KIND_UNDEFINED;
  *result = RValue_Real(n);
}

TEST_F(ResourceFunctionsTest, ScriptNamesAndExecution) {
  CCode* twice = Code("push.v $argument0$ imm=-6\npush.v $argument0$ imm=-6\nadd.v.v\nret.v\n", "twice");
  const int32_t script = Script_AddInMemory("qvl_Script_double_it", twice);
  const int32_t id = script + 100000;
  EXPECT_EQ(Text("script_get_name", {id}), "double_it");
  EXPECT_EQ(Text("script_get_name", {-5}), "<unknown>");
  int builtin = -1;
  ASSERT_TRUE(Code_Function_Find("room_add", &builtin));
  EXPECT_EQ(Text("script_get_name", {builtin}), "room_add");
  EXPECT_EQ(Real("script_exists", {id}), 1);
  EXPECT_EQ(Real("script_exists", {id + 1}), 0);

  EXPECT_EQ(Real("script_execute", {id, 21}), 42);
  // An id below 100000 calls the built-in of that index: a script's plain
  // index is not a script.
  int exists = -1;
  ASSERT_TRUE(Code_Function_Find("script_exists", &exists));
  EXPECT_EQ(Real("script_execute", {exists, id}), 1);
  EXPECT_EQ(Error("script_execute", {id + 5}), "Trying to execute non-existing script.");
  for (double negative : {-1.0, -2147483648.0, -1e300})
    EXPECT_EQ(Error("script_execute", {negative}), "Trying to execute non-existing script.") << negative;
  // A built-in reading more arguments than script_execute passes it reads
  // undefined for the rest.
  int readsThree = -1;
  Code_Function_Add("test_undefined_of_three", UndefinedOfThree, 3);
  ASSERT_TRUE(Code_Function_Find("test_undefined_of_three", &readsThree));
  EXPECT_EQ(Real("script_execute", {readsThree}), 3);
  EXPECT_EQ(Real("script_execute", {readsThree, 7}), 2);
  EXPECT_EQ(Error("script_execute"), "script_execute() - wrong number of arguments");
  Script_ClearInMemory();
}

// ---- paths --------------------------------------------------------------------------

TEST_F(ResourceFunctionsTest, PathsAreReadAndEdited) {
  const double p = Real("path_add");
  EXPECT_EQ(Text("path_get_name", {p}), "__newpath" + std::to_string(int(p)));
  EXPECT_EQ(Real("path_exists", {p}), 1);
  Call("path_set_closed", {p, 0});
  Call("path_add_point", {p, 0, 0, 100});
  Call("path_add_point", {p, 30, 40, 50});
  EXPECT_EQ(Real("path_get_number", {p}), 2);
  EXPECT_EQ(Real("path_get_length", {p}), 50);
  EXPECT_EQ(Real("path_get_x", {p, 0.5}), 15);
  EXPECT_EQ(Real("path_get_y", {p, 1}), 40);
  EXPECT_EQ(Real("path_get_point_speed", {p, 1}), 50);
  EXPECT_EQ(Real("path_get_point_x", {p, 9}), 0);  // past the end: the shared point
  EXPECT_EQ(Real("path_get_point_speed", {p, 9}), 1);
  EXPECT_EQ(Real("path_get_closed", {p}), 0);

  // Kind and precision keep to their ranges.
  const struct {
    const char* setter;
    double value;
    const char* getter;
    double stored;
  } sets[] = {{"path_set_kind", 1, "path_get_kind", 1},         {"path_set_kind", 5, "path_get_kind", 0},
              {"path_set_precision", 20, "path_get_precision", 8}, {"path_set_precision", -3, "path_get_precision", 0}};
  for (const auto& c : sets) {
    Call(c.setter, {p, c.value});
    EXPECT_EQ(Real(c.getter, {p}), c.stored) << c.setter << " " << c.value;
  }

  Call("path_insert_point", {p, 0, -10, 0, 100});
  Call("path_insert_point", {p, 7, 99, 99, 100});  // past the end: nothing
  Call("path_change_point", {p, 2, 30, 0, 100});
  Call("path_delete_point", {p, 5});
  EXPECT_EQ(Real("path_get_number", {p}), 3);
  EXPECT_EQ(Real("path_get_point_x", {p, 0}), -10);
  Call("path_shift", {p, 10, 5});
  EXPECT_EQ(Real("path_get_point_x", {p, 0}), 0);
  EXPECT_EQ(Real("path_get_point_y", {p, 0}), 5);
  Call("path_reverse", {p});
  EXPECT_EQ(Real("path_get_point_x", {p, 0}), 40);

  const double copy = Real("path_duplicate", {p});
  EXPECT_NE(copy, p);
  EXPECT_EQ(Real("path_get_number", {copy}), 3);
  Call("path_append", {copy, p});
  EXPECT_EQ(Real("path_get_number", {copy}), 6);
  Call("path_clear_points", {copy});
  EXPECT_EQ(Real("path_get_number", {copy}), 0);
  Call("path_assign", {copy, p});
  EXPECT_EQ(Real("path_get_number", {copy}), 3);

  // Missing paths: getters -1 (closed 0), the rows with a text raise it.
  EXPECT_EQ(Real("path_get_length", {77}), -1);
  EXPECT_EQ(Real("path_get_point_x", {77, 0}), -1);
  EXPECT_EQ(Real("path_get_closed", {77}), 0);
  EXPECT_EQ(Text("path_get_name", {77}), "<undefined>");
  EXPECT_EQ(Error("path_duplicate", {77}), "Trying to duplicate non-existing path.");
  EXPECT_EQ(Real("path_duplicate", {77}), 0);
  EXPECT_EQ(Error("path_append", {77, p}), "Appending to non-existing path.");
  EXPECT_EQ(Error("path_append", {p, 77}), "Appending a non-existing path.");
  // Appending a path to itself doubles it: up to the ceiling, then an error
  // and the path as it was.
  const double twice = Real("path_add", {});
  Call("path_add_point", {twice, 1, 2, 100});
  error_.clear();
  for (int i = 0; i < 20; ++i) Call("path_append", {twice, twice});
  EXPECT_EQ(error_, "");
  EXPECT_EQ(Real("path_get_number", {twice}), 1 << 20);
  EXPECT_EQ(Error("path_append", {twice, twice}), "path_append: the path would hold more than 1048576 points");
  EXPECT_EQ(Real("path_get_number", {twice}), 1 << 20);
  EXPECT_EQ(Real("path_delete", {twice}), 1);
  EXPECT_EQ(Error("path_assign", {p, 77}), "Error assigning a path.");
  EXPECT_EQ(Real("path_delete", {copy}), 1);
  EXPECT_EQ(Real("path_exists", {copy}), 0);
  EXPECT_EQ(Error("path_delete", {copy}), "Trying to delete non-existing path.");
  int type = -1;
  EXPECT_EQ(Asset_Find(Path_GetName(int(p)), &type), p);
  EXPECT_EQ(type, 5);
  EXPECT_STREQ(Asset_GetName(int(p), 5), Path_GetName(int(p)));
  EXPECT_EQ(Asset_GetName(int(copy), 5), nullptr);
  Path_FreeAll();
}

// ---- timelines and texture groups ---------------------------------------------------

TEST_F(ResourceFunctionsTest, MissingTimelinesAndTextureGroups) {
  EXPECT_EQ(Real("timeline_size", {3}), -1);
  EXPECT_EQ(Real("timeline_max_moment", {3}), -1);
  EXPECT_EQ(Error("timeline_delete", {3}), "Trying to delete non-existing timeline.");
  EXPECT_EQ(Text("timeline_get_name", {3}), "<undefined>");
  Call("timeline_moment_add", {0, 0, 0});
  EXPECT_NE(error.text.find("timeline_moment_add :: deprecated function\n"), std::string::npos);

  EXPECT_EQ(Real("texture_flush", {"nogroup"}), -1);
  EXPECT_NE(error.text.find("texture_flush(): Texture group nogroup not found\n"), std::string::npos);
  EXPECT_EQ(Real("texture_flush", {12345}), -1);  // an empty slot: nothing
  EXPECT_EQ(Real("texture_is_ready", {"nogroup"}), 0);
  RValue sprites = Call("texturegroup_get_sprites", {"nogroup"});
  ASSERT_EQ(sprites.Kind(), KIND_ARRAY);
  EXPECT_EQ(sprites.pArray->Length(), 0);
  RValue_Free(&sprites);
  EXPECT_EQ(Error("texturegroup_get_sprites", {"a", "b"}), "texturegroup_get_sprites() - needs the name of the texture group");
}

// Moments added by script keep step order, one per step; clearing takes the
// moment at exactly that step, or all of them.
TEST_F(ResourceFunctionsTest, TimelineMomentsAreAddedAndCleared) {
  CCode* body = Code("exit.i\n", "moment");
  const int32_t script = Script_AddInMemory("qvl_Script_moment", body) + 100000;
  const double t = Real("timeline_add");
  for (double step : {5, 1, 3, 3}) Call("timeline_moment_add_script", {t, step, script});
  EXPECT_EQ(Real("timeline_size", {t}), 3) << "a second script at step 3 adds no moment";
  EXPECT_EQ(Real("timeline_max_moment", {t}), 5);
  Call("timeline_moment_clear", {t, 2});  // no moment there
  EXPECT_EQ(Real("timeline_size", {t}), 3);
  Call("timeline_moment_clear", {t, 5});
  EXPECT_EQ(Real("timeline_size", {t}), 2);
  EXPECT_EQ(Real("timeline_max_moment", {t}), 3);
  Call("timeline_clear", {t});
  EXPECT_EQ(Real("timeline_size", {t}), 0);
  EXPECT_EQ(Real("timeline_max_moment", {t}), 0);
  Call("timeline_moment_clear", {77, 1});  // missing: nothing
  Call("timeline_clear", {77});
  EXPECT_EQ(error_, "");
  EXPECT_EQ(Real("timeline_delete", {t}), 1);
  Script_ClearInMemory();
}

// Fonts that do not exist: each getter's own answer, the errors of the rows
// that have one; the two settings of the family read back.
TEST_F(ResourceFunctionsTest, MissingFontsAndTheFontSettings) {
  const struct {
    const char* getter;
    double missing;
  } getters[] = {{"font_get_size", 0},  {"font_get_bold", 0},  {"font_get_italic", 0},
                 {"font_get_first", -1}, {"font_get_last", -1}, {"font_exists", 0}};
  for (const auto& g : getters) EXPECT_EQ(Real(g.getter, {40}), g.missing) << g.getter;
  EXPECT_EQ(Text("font_get_name", {40}), "<undefined>");
  EXPECT_EQ(Text("font_get_fontname", {40}), "");
  EXPECT_EQ(Error("font_delete", {40}), "Trying to delete non-existing font.");
  EXPECT_EQ(Real("font_delete", {40}), 0);
  EXPECT_EQ(Error("font_add_sprite", {40, 32, 1, 0}), "Trying to create font from non-existing sprite.");
  EXPECT_EQ(Real("font_add_sprite_ext", {40, "abc", 1, 0}), -1);
  EXPECT_EQ(Error("font_replace_sprite", {40, 0, 32, 1, 0}), "Trying to replace non-existing font.");

  const double aa = Real("font_add_get_enable_aa");
  for (double flag : {0.0, 1.0}) {
    Call("font_add_enable_aa", {flag});
    EXPECT_EQ(Real("font_add_get_enable_aa"), flag);
  }
  Call("font_add_enable_aa", {aa});
  const double size = Real("font_get_dynamic_texture_size");
  Call("font_set_dynamic_texture_size", {512});
  EXPECT_EQ(Real("font_get_dynamic_texture_size"), 512);
  Call("font_set_dynamic_texture_size", {size});
}

// ---- asset tags ---------------------------------------------------------------------

TEST_F(ResourceFunctionsTest, TagBuiltIns) {
  // An asset by index needs its type; a name that is found by nothing adds nothing.
  EXPECT_EQ(Error("asset_add_tags", {3, "enemy"}), "asset_add_tags() - asset type argument is required");
  EXPECT_EQ(Real("asset_add_tags", {"no_such_asset", "enemy"}), 0);
  EXPECT_EQ(Error("asset_add_tags", {3}), "asset_add_tags() - wrong number of arguments");
  EXPECT_EQ(Error("asset_has_tags", {3}), "asset_has_tag() - wrong number of arguments");

  EXPECT_EQ(Real("asset_add_tags", {3, ArrayOf({"enemy", 7, "boss"}), 1}), 1);
  EXPECT_EQ(Real("asset_add_tags", {4, "other", 1}), 1);  // "other" is a tag, not asset 3's
  RValue tags = Call("asset_get_tags", {3, 1});
  EXPECT_EQ(TextOf(tags), "[ \"enemy\",\"boss\" ]");
  RValue_Free(&tags);
  EXPECT_EQ(Real("asset_has_tags", {3, ArrayOf({"enemy", "other"}), 1}), 0);
  EXPECT_EQ(Real("asset_has_any_tag", {3, ArrayOf({"enemy", "other"}), 1}), 1);
  // Texts never used as tags: all true, any false.
  EXPECT_EQ(Real("asset_has_tags", {3, ArrayOf({"xx", "yy"}), 1}), 1);
  EXPECT_EQ(Real("asset_has_any_tag", {3, ArrayOf({"xx", "yy"}), 1}), 0);
  EXPECT_EQ(Real("asset_remove_tags", {3, "enemy", 1}), 1);
  RValue ids = Call("tag_get_asset_ids", {ArrayOf({"boss", "other"}), 1});
  EXPECT_EQ(ids.pArray->Length(), 2);
  RValue_Free(&ids);
  ids = Call("tag_get_asset_ids", {"boss", 0});
  EXPECT_EQ(TextOf(ids), "[  ]");
  RValue_Free(&ids);
  EXPECT_EQ(Real("asset_clear_tags", {3, 1}), 1);
  tags = Call("asset_get_tags", {3, 1});
  EXPECT_EQ(TextOf(tags), "[  ]");
  RValue_Free(&tags);

  // A tag list given as a number: the warning, the default result.
  EXPECT_EQ(Real("asset_add_tags", {3, 5, 1}), 0);
  EXPECT_NE(error.text.find("asset_add_tags: parameter 2 should be string or array of strings\n"), std::string::npos);
  ids = Call("tag_get_asset_ids", {5, -1});
  EXPECT_EQ(TextOf(ids), "[  ]");
  RValue_Free(&ids);
  EXPECT_EQ(Error("tag_get_assets", {"a", "b"}), "tag_get_assets() - wrong number of arguments");
}

// An asset named by its name: a type argument after it is not read. Type -1
// finds the tagged assets of every type; the names list only assets that
// have one.
TEST_F(ResourceFunctionsTest, TagsOfAssetsByNameAndOfEveryType) {
  MakeObject(0)->SetName("obj_enemy");
  EXPECT_EQ(Real("asset_add_tags", {"obj_enemy", "enemy", 4}), 1);
  EXPECT_EQ(Real("asset_add_tags", {9, "enemy", 1}), 1);  // sprite 9, which has no name
  EXPECT_EQ(Real("asset_has_tags", {"obj_enemy", "enemy", 1}), 1);
  EXPECT_EQ(Real("asset_has_any_tag", {"obj_enemy", ArrayOf({"boss", "enemy"}), 7}), 1);
  RValue ids = Call("tag_get_asset_ids", {"enemy", -1});
  ASSERT_EQ(ids.Kind(), KIND_ARRAY);
  ASSERT_EQ(ids.pArray->Length(), 2);
  const double a = ids.pArray->Element(0)->val, b = ids.pArray->Element(1)->val;
  EXPECT_TRUE((a == 0 && b == 9) || (a == 9 && b == 0)) << a << " " << b;
  RValue_Free(&ids);
  ids = Call("tag_get_asset_ids", {"enemy", 0});
  EXPECT_EQ(TextOf(ids), "[ 0 ]");
  RValue_Free(&ids);
  RValue names = Call("tag_get_assets", {"enemy"});
  EXPECT_EQ(TextOf(names), "[ \"obj_enemy\" ]");
  RValue_Free(&names);
}

}  // namespace
