// Rooms read from built game files, room entry with its placed instances,
// the room table and room order, and the room's instance lists.
#include <cmath>

#include "world/instance_behaviour.h"
#include "world/room_table.h"
#include "world_fixture.h"

namespace {

using namespace listing;

// Tests that call Load only read the definitions and look at the room table; those that call Start
// also enter the first room and run its events. The others make their rooms directly with MakeRoom
// or on the stack.
class RoomTest : public WorldTest {};

TEST_F(RoomTest, AFreshRoomHasTheDefaults) {
  CRoom room;
  EXPECT_EQ(room.m_width, 640);
  EXPECT_EQ(room.m_height, 480);
  EXPECT_EQ(room.m_speed, 30);
  EXPECT_EQ(room.m_colour, 0xC0C0C0);
  EXPECT_TRUE(room.m_showColour);
  EXPECT_FALSE(room.m_persistent);
  EXPECT_FALSE(room.m_enableViews);
  for (RoomView* v : room.m_views) {
    EXPECT_EQ(v->viewWidth, 640);
    EXPECT_EQ(v->portHeight, 480);
    EXPECT_EQ(v->borderX, 32);
    EXPECT_EQ(v->speedX, -1);
  }
  for (RoomBackground* b : room.m_backgrounds) {
    EXPECT_FALSE(b->visible);
    EXPECT_EQ(b->index, -1);
    EXPECT_TRUE(b->htiled && b->vtiled);
    EXPECT_EQ(b->blend, 0xFFFFFF);
    EXPECT_EQ(b->alpha, 1);
  }
}

TEST_F(RoomTest, EnteringARoomRunsThePlacedInstancesCreationInOrder) {
  // Printed after each event's own line, so the list below shows which instance ran the event as
  // well as the order.
  const std::string who = Print(Var("id"));
  int32_t obj = GameObject("obj", {{14, 0, Print(Str("pre-create event")) + who},
                                   {0, 0, Print(Str("create event")) + who},
                                   {7, 2, Print(Str("game start")) + who},
                                   {7, 4, Print(Str("room start")) + who}});
  gamebuild::Room room;
  room.name = "rm_first";
  room.width = 320;
  room.speed = 45;
  room.creationCode = GameCode("room_code", Print(Str("room creation")) + Print(Var("event_type")) +
                                                Print(Var("event_number")) + Print(Var("event_object")));
  // The last value is the id. With 0 the instance is numbered on loading and becomes 100001, while
  // the second one keeps the 100050 it asks for.
  gamebuild::RoomInstance a{10, 20, obj, 0};
  a.preCreateCode = GameCode("a_pre", Print(Str("pre-create code")));
  a.creationCode = GameCode("a_creation", Print(Str("creation code")));
  // The top byte is the alpha and the lower three are the blend colour: 0x80 is 128, so the alpha
  // becomes 128/255 and the blend 0xFF0000.
  a.colour = 0x80FF0000;
  a.xscale = 2;
  a.angle = 90;
  gamebuild::RoomInstance b{30, 40, obj, 100050};
  room.instances = {a, b};
  game.AddRoom(room);
  game.header.roomOrder = {0};
  ASSERT_TRUE(Start());
  // Each instance is created completely before the next one begins: pre-create event, its own
  // pre-create code, create event, its own creation code. The second has no code of its own and
  // prints only the events. Then come game start for both, the room's creation code, and room
  // start for both.
  EXPECT_EQ(Printed(), (std::vector<std::string>{
                           "pre-create event", "100001", "pre-create code", "create event", "100001",
                           "creation code", "pre-create event", "100050", "create event", "100050",
                           "game start", "100001", "game start", "100050", "room creation", "-2", "-1", "-1",
                           "room start", "100001", "room start", "100050"}));
  CRoom* live = Room_Current();
  ASSERT_NE(live, nullptr);
  EXPECT_EQ(live->m_width, 320);
  EXPECT_EQ(live->m_speed, 45);
  EXPECT_STREQ(Room_GetName(0), "rm_first");
  CInstance* first = CInstance::Find(100001);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->i_imageblend, 0xFF0000u);
  EXPECT_FLOAT_EQ(first->i_imagealpha, 128.0f / 255.0f);
  EXPECT_EQ(first->i_imagescalex, 2);
  EXPECT_EQ(first->i_imageangle, 90);
  // This instance is scaled, turned, tinted and half transparent, so it must not be marked for
  // plain drawing.
  EXPECT_FALSE(first->m_instFlags & INSTFLAG_PLAIN_DRAW);
  EXPECT_TRUE(first->m_instFlags & INSTFLAG_CREATED);
  EXPECT_EQ(Run_RoomIndex(), 0);
  // The next run-time instance follows the highest placed id.
  EXPECT_EQ(live->AddInstance(0, 0, obj)->i_id, 100051);
}

TEST_F(RoomTest, PlacedIdsAboveTheHeadersLastIdAreNeverGivenTwice) {
  int32_t obj = GameObject("obj", {});
  gamebuild::Room room;
  room.instances = {{0, 0, obj, 100500}};
  game.AddRoom(room);
  game.header.roomOrder = {0};
  // The header's last id is set below the placed 100500 on purpose. If new ids were counted from
  // the header alone, they would start at 100001 and reach 100500 a second time.
  game.header.lastInstanceId = 100000;
  ASSERT_TRUE(Start());
  CInstance* placed = CInstance::Find(100500);
  CInstance* made = Room_Current()->AddInstance(0, 0, obj);
  EXPECT_EQ(made->i_id, 100501);
  // The id still leads to the placed instance after the new one was made, so its entry in the id
  // map was not taken over.
  EXPECT_EQ(CInstance::Find(100500), placed);
}

TEST_F(RoomTest, RecordFieldsByVersion) {
  gamebuild::Room room;
  room.name = "rm_physics";
  room.caption = "Caption";
  room.persistent = true;
  room.colour = 0x123456;
  // Bit 0 turns the views on and bit 2 keeps the display from being cleared, so the value 5 sets
  // both.
  room.flags = 1 | 4;
  room.physics = true;
  // Both values have a fraction, one of each sign: 9.8 is kept as 9 and -2.5 as -2.
  room.gravityX = 9.8f;
  room.gravityY = -2.5f;
  room.version = 3;
  room.views[2].visible = 1;
  room.views[2].portWidth = 100;
  room.backgrounds[1].visible = 1;
  room.backgrounds[1].background = 4;
  room.backgrounds[1].x = -8;
  // The eighth value is the depth and the ninth the id. The last is the colour with the alpha in
  // its top byte: 0x40 is 64, which the live tile holds as 64/255.
  room.tiles.push_back({1, 2, 3, 4, 5, 6, 7, 8, 10000001, 1, 1, 0x40FFFFFF});
  game.AddRoom(room);
  // An empty slot still takes an index. Room_Count therefore gives 2, while Room_Exists(1) is
  // false and Room_CountExisting gives 1.
  game.rooms.emplace_back();  // an empty slot
  ASSERT_TRUE(Load());
  CRoom* r = Room_Find(0);
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r->m_pCaption, "Caption");
  EXPECT_TRUE(r->m_persistent);
  EXPECT_EQ(r->m_colour, 0x123456);
  EXPECT_TRUE(r->m_enableViews);
  EXPECT_FALSE(r->m_clearDisplay) << "flag bit 2 set means the display is not cleared";
  EXPECT_TRUE(r->m_physicsWorld);
  EXPECT_NE(r->m_pPhysicsWorld, nullptr);
  EXPECT_EQ(r->m_gravityX, 9);
  EXPECT_EQ(r->m_gravityY, -2);
  EXPECT_TRUE(r->m_views[2]->visible);
  EXPECT_EQ(r->m_views[2]->portWidth, 100);
  EXPECT_TRUE(r->m_backgrounds[1]->visible);
  EXPECT_EQ(r->m_backgrounds[1]->x, -8);
  EXPECT_EQ(r->m_backgrounds[1]->xscale, 1) << "a missing background is not stretched";
  // A loaded room keeps its tiles as definitions. They become entries of m_tiles only when a live
  // copy is made, as at the end of this test.
  ASSERT_EQ(r->m_pTileDefinitions->count, 1);
  // A room without placed instances has no definition list at all, so the pointer has to be
  // checked before use.
  EXPECT_EQ(r->m_pInstanceDefinitions, nullptr);
  EXPECT_FALSE(Room_Exists(1));
  EXPECT_EQ(Room_Count(), 2);
  EXPECT_EQ(Room_CountExisting(), 1);
  // A live copy makes the tiles live.
  CRoom live;
  live.CopyFrom(r, false, true);
  ASSERT_EQ(live.m_tileCount, 1);
  EXPECT_EQ(live.m_tiles[0].depth, 8);
  EXPECT_EQ(live.m_tiles[0].id, 10000001);
  EXPECT_FLOAT_EQ(live.m_tiles[0].alpha, 64.0f / 255.0f);
}

// Gravity is stored truncated toward zero; a value past the int32 range is
// held at its end and NaN reads as 0, never an undefined cast.
TEST_F(RoomTest, GravityOutsideTheInt32RangeIsHeldAtItsEnds) {
  const struct {
    float in;
    int32_t out;
  } cases[] = {{1e30f, INT32_MAX}, {-1e30f, INT32_MIN}, {NAN, 0}, {-7.9f, -7}};
  for (const auto& c : cases) {
    gamebuild::Room room;
    room.name = "rm_gravity";
    room.physics = true;
    room.gravityX = c.in;
    // The y takes the negated value, so each row also tries the other end of the range: with 1e30,
    // x is held at INT32_MAX and y at INT32_MIN.
    room.gravityY = -c.in;
    room.version = 3;
    // Each round loads a game with one room, so the room under test is at index 0 every time.
    game.rooms.clear();
    game.AddRoom(room);
    ASSERT_TRUE(Load()) << c.in;
    CRoom* r = Room_Find(0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->m_gravityX, c.out) << c.in;
    // The two ends are swapped by hand because INT32_MIN has no positive counterpart in an int32.
    // The other rows are simply negated: -7.9 gives -7 for x and 7 for y.
    EXPECT_EQ(r->m_gravityY, c.out == INT32_MIN ? INT32_MAX : c.out == INT32_MAX ? INT32_MIN : -c.out) << c.in;
  }
}

TEST_F(RoomTest, RoomOrderNavigation) {
  for (int i = 0; i < 6; ++i) game.AddRoom(gamebuild::Room{});
  // Only three of the six rooms are in the order, and not by index. Next and previous go by the
  // position in this list: room 0 stands between 3 and 5.
  game.header.roomOrder = {3, 0, 5};
  ASSERT_TRUE(Load());
  EXPECT_EQ(Room_First(), 3);
  EXPECT_EQ(Room_Last(), 5);
  EXPECT_EQ(Room_Next(0), 5);
  EXPECT_EQ(Room_Next(5), -1);
  EXPECT_EQ(Room_Previous(0), 3);
  EXPECT_EQ(Room_Previous(3), -1);
  // Room 7 is not in the order, so it has no next room; the answer is the same -1 as after the
  // last one.
  EXPECT_EQ(Room_Next(7), -1);
  // The order is passed as raw little-endian 32-bit values, here the single room 2. It replaces
  // the whole order loaded before.
  const uint8_t one[4] = {2, 0, 0, 0};
  Room_SetOrder(1, one);
  EXPECT_EQ(Room_Next(2), -1);
  Room_SetOrder(0, nullptr);
  EXPECT_EQ(Room_First(), -1) << "no order: no first room";
}

TEST_F(RoomTest, RoomsMadeAtRunTimeTakeTheNextIndexAndName) {
  for (const char* name : {"rm_a", "rm_b", "rm_c", "rm_d"}) {
    gamebuild::Room r;
    r.name = name;
    game.AddRoom(r);
  }
  ASSERT_TRUE(Load());
  EXPECT_EQ(Room_Add(), 4);
  EXPECT_STREQ(Room_GetName(4), "__newroom4");
  // The copy gets a name made from its own index, not the name of rm_a, so two rooms do not share
  // one name.
  EXPECT_EQ(Room_Duplicate(0), 5);
  EXPECT_STREQ(Room_GetName(5), "__newroom5");
  EXPECT_TRUE(Room_Find(5)->m_runTimeRoom);
  EXPECT_EQ(Room_Duplicate(-1), -1);
  // The count is 6 by now, so this is the first index past the end.
  EXPECT_EQ(Room_Duplicate(Room_Count()), -1);
  EXPECT_STREQ(Room_GetName(-5), "<undefined>");
  EXPECT_EQ(Room_FindByName("rm_c"), 2);
  // Names are compared with their case.
  EXPECT_EQ(Room_FindByName("RM_C"), -1);
  EXPECT_TRUE(Room_Assign(2, 2));
  EXPECT_STREQ(Room_GetName(2), "rm_c") << "an assigned room keeps its name";
  EXPECT_FALSE(Room_Assign(9, 0));
}

TEST_F(RoomTest, DestroyedInstancesLeaveTheRoomAndTheTreeIsRebuiltPast250) {
  MakeSprite(0, 0, 7, 7);
  CObject* obj = MakeObject(0, 0, OBJECT_SOLID);
  (void)obj;
  // The two values stand on either side of the limit: with 250 destroyed instances the tree is
  // kept, with 251 it is dropped and built again.
  for (int destroyed : {250, 251}) {
    CRoom* room = MakeRoom();
    std::vector<CInstance*> all;
    // Placed 10 apart, the instances start at x 0 to 2990. The search from -100 to 5000 below
    // covers them all, and the marker at 10000 stays outside it.
    for (int i = 0; i < 300; ++i) all.push_back(room->AddInstance(float(i * 10), 0, 0));
    // An entry no instance of the room made, far from them: only the tree it
    // was put in holds it, so it tells a kept tree from a new one (a new
    // tree may take the old one's address).
    int marker = 0;
    // The pointer serves only as a key in the tree. It points at an int, so nothing may follow it
    // as an instance.
    auto* stranger = reinterpret_cast<CInstance*>(&marker);
    InstanceTree_Get()->InsertEntry(10000, 10000, 10001, 10001, stranger);
    for (int i = 0; i < destroyed; ++i) {
      // The test sets the flag and raises the counter itself, one for each instance. The sweep
      // below must bring the counter back to 0.
      all[size_t(i)]->m_instFlags |= INSTFLAG_DESTROYED;
      ++Room_DestroyCounter();
    }
    room->RemoveDestroyedInstances();
    EXPECT_EQ(room->m_active.count, 300 - destroyed);
    EXPECT_EQ(Room_DestroyCounter(), 0);
    const int32_t strangers = InstanceTree_Get()->SearchBox(9000, 9000, 11000, 11000, nullptr, nullptr);
    if (destroyed > 250)
      EXPECT_EQ(strangers, 0) << "dropped and built again";
    else
      EXPECT_EQ(strangers, 1) << "entries removed one by one";
    // In the kept tree the marker has to be taken out by hand, because the int it points at ends
    // with this round of the loop.
    if (strangers) InstanceTree_Get()->RemoveAnywhere(stranger);
    int32_t found = InstanceTree_Get()->SearchBox(-100, -100, 5000, 100, nullptr, nullptr);
    EXPECT_EQ(found, 300 - destroyed) << "the tree holds exactly the survivors";
    Room_FreeAll();
  }
}

TEST_F(RoomTest, RemovingAnInstanceTakesItFromTheListThatHoldsIt) {
  MakeObject(0);
  CRoom* room = MakeRoom();
  CInstance* a = room->AddInstance(0, 0, 0);
  CInstance* b = room->AddInstance(0, 0, 0);
  CInstance* c = room->AddInstance(0, 0, 0);
  // This changes only the flag. The move to the deactivated list is made by ApplyActivation, so
  // between the two calls flag and list disagree.
  b->SetDeactivated(true);
  room->ApplyActivation();
  ASSERT_TRUE(b->m_instFlags & INSTFLAG_IN_DEACTIVATED_LIST);
  // c's flag changes without the lists following yet: it is still active.
  c->SetDeactivated(true);
  // The removal has to go by the list that holds c, not by its flag. Going by the flag would look
  // in the deactivated list and leave c in the active one.
  room->RemoveInstance(c, true);
  EXPECT_EQ(room->m_active.count, 1);
  // Head and tail are both a, so b and c were unlinked from both ends of the chain and not just
  // counted off.
  EXPECT_EQ(room->m_active.head, a);
  EXPECT_EQ(room->m_active.tail, a);
  EXPECT_EQ(room->m_deactivated.count, 1);
  EXPECT_EQ(room->m_deactivated.head, b);
  // b's flag is cleared, but it is still in the deactivated list.
  b->SetDeactivated(false);
  room->RemoveInstance(b, true);
  EXPECT_EQ(room->m_deactivated.count, 0);
  EXPECT_EQ(room->m_active.count, 1);
  EXPECT_EQ(CInstance::Find(b->i_id), nullptr);
}

TEST_F(RoomTest, ACopiedDeactivatedInstanceStaysOutOfLayersAndTheTree) {
  MakeSprite(0, 0, 7, 7);
  MakeObject(0, 0, OBJECT_SOLID);
  CRoom* source = MakeRoom();
  source->AddInstance(0, 0, 0);
  CInstance* d = source->AddInstance(50, 0, 0);
  d->SetDeactivated(true);
  // The source has to have moved the instance to its deactivated list before the copy, since that
  // is the state under test.
  source->ApplyActivation();
  CRoom copy;
  copy.CopyFrom(source, false, false);
  ASSERT_EQ(copy.m_deactivated.count, 1);
  // The list holds one instance, so its tail is the copy of d.
  CInstance* dc = copy.m_deactivated.tail;
  EXPECT_TRUE(dc->m_instFlags & INSTFLAG_IN_DEACTIVATED_LIST);
  // The sprite and the solid object would give an active instance a place in the tree, so the
  // missing flags come from the deactivated state.
  EXPECT_FALSE(dc->m_instFlags & (INSTFLAG_ON_LAYER | INSTFLAG_IN_TREE));
  EXPECT_EQ(copy.m_active.count, 1);
}

}  // namespace
