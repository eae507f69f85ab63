// Room switches: persistent instances carried into the next room, persistent
// rooms kept between visits, and the events of leaving rooms and the game.
#include "world_fixture.h"

namespace {

using namespace listing;

// Both objects print a line from each of their events, so a test can compare the printed lines
// with the expected event order. AddRoom adds to the game that is still being built, so it has to
// be called before Start. The room order set here names rooms 0 and 1, which is why the tests that
// keep it add two rooms.
class RoomEntryTest : public WorldTest {
 protected:
  int32_t traveller_ = -1, local_ = -1;
  void SetUp() override {
    WorldTest::SetUp();
    const std::string id = Print(Var("id"));
    traveller_ = GameObject("traveller", {{0, 0, Print(Str("traveller create")) + id},
                                          {7, 4, Print(Str("traveller room start")) + id},
                                          {7, 5, Print(Str("traveller room end"))},
                                          {12, 0, Print(Str("traveller clean up"))},
                                          {7, 3, Print(Str("traveller game end"))}});
    // Only the traveller is persistent. The local object is left ordinary, so one room switch
    // shows both what is carried along and what is left behind.
    game.objects[size_t(traveller_)]->persistent = true;
    local_ = GameObject("local", {{0, 0, Print(Str("local create"))}, {7, 4, Print(Str("local room start"))},
                                  {7, 3, Print(Str("local game end"))}});
    game.header.roomOrder = {0, 1};
  }
  void AddRoom(std::vector<int32_t> objects, bool persistent = false) {
    gamebuild::Room room;
    room.persistent = persistent;
    // No id is given here. The instances then get ids from 100001 on in list order, so the first
    // object listed is the one the tests look up as 100001.
    for (int32_t o : objects) room.instances.push_back(gamebuild::RoomInstance{0, 0, o});
    game.AddRoom(std::move(room));
  }
};

TEST_F(RoomEntryTest, PersistentInstancesAreCarriedIntoTheNextRoom) {
  AddRoom({traveller_, local_});
  AddRoom({local_});
  ASSERT_TRUE(Start());
  // Drops what the game start printed, so the list below holds only the events of the switch. The
  // traveller must not print its create line again.
  debug.text.clear();
  SwitchRoom(1);
  // The carried instance joins the active list by depth, after the room's
  // own instances of the same depth.
  EXPECT_EQ(Printed(), (std::vector<std::string>{"traveller room end", "local create", "local room start",
                                                 "traveller room start", "100001"}));
  EXPECT_EQ(Run_RoomIndex(), 1);
  CInstance* carried = CInstance::Find(100001);
  ASSERT_NE(carried, nullptr);
  EXPECT_TRUE(carried->m_instFlags & INSTFLAG_PERSISTENT);
  // One instance, not two: the traveller was moved into room 1 and no copy of it stayed registered
  // with its object.
  EXPECT_EQ(Object_FindByIndex(traveller_)->m_instances.Count(), 1);
  EXPECT_EQ(CInstance::Find(100002), nullptr) << "the old room's own instances are gone";
  // The two are the carried traveller and the local instance that room 1 created for itself.
  EXPECT_EQ(Room_Current()->m_active.count, 2);
}

TEST_F(RoomEntryTest, APersistentRoomIsKeptBetweenVisits) {
  AddRoom({local_}, true);
  AddRoom({});
  ASSERT_TRUE(Start());
  // Kept to compare after the return: a persistent room must come back as the same CRoom object,
  // not as a new one built from its definition.
  CRoom* first = Room_Current();
  SwitchRoom(1);
  debug.text.clear();
  SwitchRoom(0);
  EXPECT_EQ(Room_Current(), first);
  EXPECT_EQ(Printed(), (std::vector<std::string>{"local room start"})) << "no creation events again";
  // Here the local object is the only one placed, so 100001 is its instance. It outlived the stay
  // in room 1, and the count of 1 below shows that no second one was made on return.
  EXPECT_NE(CInstance::Find(100001), nullptr);
  EXPECT_EQ(Object_FindByIndex(local_)->m_instances.Count(), 1);
}

TEST_F(RoomEntryTest, EndingTheGameRunsRoomEndCleanUpAndGameEnd) {
  AddRoom({traveller_, local_});
  AddRoom({});
  ASSERT_TRUE(Start());
  debug.text.clear();
  Run_SetRoomChangeCode(ROOM_CHANGE_END_GAME);
  Run_EndGame();
  // The local instance prints only its game end line because it has no room end or clean up event.
  // The traveller shows the order: room end, clean up, game end.
  EXPECT_EQ(Printed(), (std::vector<std::string>{"traveller room end", "traveller clean up", "traveller game end",
                                                 "local game end"}));
  EXPECT_EQ(Room_Current(), nullptr);
}

// The room's creation code runs as no event: event_type -2, event_number
// and event_object -1; the room start event that follows has its own.
TEST_F(RoomEntryTest, TheRoomCreationCodeRunsAsNoEvent) {
  // The same code is used for the watcher's room start event and for the room's creation code, so
  // the six printed lines split into two groups of three: -2, -1, -1 from the creation code, then
  // 7, 4 and the watcher's index from the event.
  const std::string values = Print(Var("event_type")) + Print(Var("event_number")) + Print(Var("event_object"));
  const int32_t watcher = GameObject("watcher", {{7, 4, values}});
  gamebuild::Room room;
  room.creationCode = GameCode("room_creation", values);
  room.instances.push_back(gamebuild::RoomInstance{0, 0, watcher});
  game.AddRoom(std::move(room));
  // This test adds a single room, so the fixture's order of two rooms is replaced.
  game.header.roomOrder = {0};
  ASSERT_TRUE(Start());
  EXPECT_EQ(Printed(), (std::vector<std::string>{"-2", "-1", "-1", "7", "4", std::to_string(watcher)}));
}

}  // namespace
