// A room's record in a game save: the record's bytes laid out by hand from
// the field list, the writer's values, and what the reader refuses.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "data/buffer.h"
#include "data/value_serialise.h"
#include "save_records.h"
#include "support/le_bytes.h"
#include "value/code_variable.h"
#include "world/instance_world.h"
#include "world/save_fields.h"
#include "world_fixture.h"

namespace {

using namespace save_records;

using Bytes = LEBytes;

// Objects 0 and 1 exist in each test, so instance records naming them can be read, while a record
// naming object 7 must be refused. Rooms returned by Read belong to the test and have to go back
// through Destroy.
class RoomSaveTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    MakeObject(0);
    MakeObject(1);
  }
  static std::string Written(CRoom* room) {
    Buffer_Standard b(64, buffer_grow, 1);
    room->WriteToSave(&b);
    // The position after writing is the length of the record. Taking the buffer's size instead
    // would add the unused tail of its 64 or more bytes.
    return std::string(reinterpret_cast<const char*>(b.m_pData), size_t(b.m_Position));
  }
  // Reads a record into a fresh room (owned by the caller). A reader that
  // reads on far past the record's bytes fails the test.
  static CRoom* Read(const std::string& bytes, bool link, bool* ok) {
    ReadBudgetBuffer b(bytes);
    auto* room = new CRoom();
    // Running out of budget is turned into a test failure and a false result. The room is still
    // returned in that case, so the caller can destroy it as usual.
    try {
      *ok = room->ReadFromSave(&b, link);
    } catch (const ReadBudgetExhausted& e) {
      ADD_FAILURE() << e.what();
      *ok = false;
    }
    return room;
  }
  static void Destroy(CRoom* room) {
    // The instances have to go before the room: this is what takes linked ones out of the id map
    // and their object's list, which several tests check right after the call.
    room->DiscardInstances();
    delete room;
  }
};

TEST_F(RoomSaveTest, AHandLaidRecordReads) {
  Bytes tiles;
  // A tile is 14 values of 4 bytes each. The ninth is the id, the tenth the x scale and the last
  // the visible flag. The ids run 7 then 3, so a reader that sorted the tiles or numbered them
  // anew would be noticed.
  tiles.F32(8).F32(16).S32(3).S32(0).S32(0).S32(16).S32(16).F32(100).S32(7).F32(1).F32(1).S32(0xFFFFFF).F32(1).S32(1);
  tiles.F32(24).F32(16).S32(3).S32(16).S32(0).S32(16).S32(16).F32(100).S32(3).F32(2).F32(1).S32(0xFF).F32(0.5f).S32(0);
  // The two instances belong to different objects, 1 and 0, so the count of 1 for object 1 below
  // also shows that each was linked to its own object.
  const std::string active = InstanceRecord(100005, 1, 12, 34, "hp", 7).b + InstanceRecord(100006, 0, 1, 2, "hp", 8).b;
  // Taken before the read, since the counter is compared with it afterwards.
  const int32_t lastTile = Room_LastTileId();
  bool ok = false;
  CRoom* room = Read(RoomRecord(tiles.b, 2, active, 2).b, true, &ok);
  ASSERT_TRUE(ok);
  EXPECT_STREQ(room->m_pCaption, "Caption");
  EXPECT_EQ(room->m_width, 320);
  EXPECT_EQ(room->m_speed, 45);
  EXPECT_TRUE(room->m_persistent);
  EXPECT_EQ(room->m_colour, 0xC0C0C0);
  EXPECT_FALSE(room->m_showColour);
  EXPECT_TRUE(room->m_backgrounds[2]->visible);
  EXPECT_EQ(room->m_backgrounds[2]->index, 5);
  EXPECT_FLOAT_EQ(room->m_backgrounds[2]->y, 2.5f);
  EXPECT_FALSE(room->m_backgrounds[2]->vtiled);
  EXPECT_FLOAT_EQ(room->m_backgrounds[2]->alpha, 0.5f);
  EXPECT_TRUE(room->m_enableViews);
  EXPECT_TRUE(room->m_views[0]->visible);
  EXPECT_FLOAT_EQ(room->m_views[0]->viewWidth, 300.0f);
  EXPECT_EQ(room->m_views[0]->camera, -1);
  // Tiles keep their ids and order; the tile id counter is not touched.
  ASSERT_EQ(room->m_tileCount, 2);
  EXPECT_EQ(room->m_tiles[0].id, 7);
  EXPECT_EQ(room->m_tiles[1].id, 3);
  EXPECT_FLOAT_EQ(room->m_tiles[1].xscale, 2.0f);
  EXPECT_FALSE(room->m_tiles[1].visible);
  EXPECT_EQ(Room_LastTileId(), lastTile);
  // Instances with their variables, linked: in the id map and their lists.
  ASSERT_EQ(room->m_active.count, 2);
  CInstance* a = CInstance::Find(100005);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->i_objindex, 1);
  EXPECT_FLOAT_EQ(a->i_y, 34.0f);
  EXPECT_EQ(a->FindOrAllocOwnSlot(Code_Variable_IdOf("hp"))->val, 7);
  EXPECT_EQ(Object_FindByIndex(1)->m_instances.Count(), 1);
  Destroy(room);
  // Destroying the room undoes the linking: both the id map and the object's list are as they were
  // before the read.
  EXPECT_EQ(CInstance::Find(100005), nullptr);
  EXPECT_EQ(Object_FindByIndex(1)->m_instances.Count(), 0);
}

TEST_F(RoomSaveTest, ARecordReadWithoutLinkLeavesTheWorldAlone) {
  bool ok = false;
  CRoom* room = Read(RoomRecord("", 0, InstanceRecord(100009, 0, 0, 0, "hp", 1).b, 1).b, false, &ok);
  ASSERT_TRUE(ok);
  // The instance is in the room's own active list all the same; without link it is only kept out
  // of the id map and the object's list.
  ASSERT_EQ(room->m_active.count, 1);
  EXPECT_EQ(CInstance::Find(100009), nullptr);
  EXPECT_EQ(Object_FindByIndex(0)->m_instances.Count(), 0);
  EXPECT_EQ(room->m_tileCount, 0);
  // With a tile count of 0 the reader leaves the array pointer null, so code that walks the tiles
  // has to go by the count.
  EXPECT_EQ(room->m_tiles, nullptr);
  Destroy(room);
}

TEST_F(RoomSaveTest, TheWriterTruncatesViewsAndWritesTheColourUnsigned) {
  CRoom room;
  room.m_colour = 0xC0C0C0;
  room.m_views[0]->viewX = 10.75f;
  // A negative fraction tells truncation from rounding down: -3.5 must be written as -3, where
  // rounding down would give -4.
  room.m_views[0]->viewY = -3.5f;
  const std::string bytes = Written(&room);
  Bytes expect;
  // The leading fields of a default room: 640 by 480, speed 30, not persistent, colour shown.
  // 12632256 is 0xC0C0C0 in decimal.
  expect.Str("").S32(640).S32(480).S32(30).S32(0).U32(12632256).S32(1).Str("");
  // Stops the test before the comparison and the offsets below if the record is shorter than its
  // own first fields.
  ASSERT_GE(bytes.size(), expect.b.size());
  EXPECT_EQ(bytes.substr(0, expect.b.size()), expect.b);
  // After 8 backgrounds of 13 values and the enable-views word: view 0's x and y.
  const size_t view0 = expect.b.size() + 8 * 13 * 4 + 4;
  int32_t x, y;
  // The x is the second word of the view and the y the third, hence the offsets 4 and 8 from its
  // start.
  std::memcpy(&x, bytes.data() + view0 + 4, 4);
  std::memcpy(&y, bytes.data() + view0 + 8, 4);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, -3);
  // No tiles: the count 0; then no layers and no instances.
  const size_t tiles = view0 + 8 * 17 * 4;
  EXPECT_EQ(bytes.size(), tiles + 4 * 4);
  EXPECT_EQ(bytes.substr(tiles), std::string(16, '\0'));
  // Written and read again: the view comes back as 10.0.
  bool ok = false;
  CRoom* back = Read(bytes, false, &ok);
  ASSERT_TRUE(ok);
  EXPECT_FLOAT_EQ(back->m_views[0]->viewX, 10.0f);
  EXPECT_EQ(back->m_colour, 0xC0C0C0);
  Destroy(back);
}

TEST_F(RoomSaveTest, RecordsThatDoNotFitAreRefused) {
  // One whole instance, used below in a record that announces 90000 of them, so the reader meets
  // good data before the bytes run out.
  const std::string instance = InstanceRecord(100011, 0, 0, 0, "hp", 1).b;
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"tile count beyond the bytes", RoomRecord("", 1000, "", 0).b},
      {"negative tile count", RoomRecord("", -1, "", 0).b},
      {"instance count beyond the bytes", RoomRecord("", 0, instance, 90000).b},
      {"instance of an object that does not exist", RoomRecord("", 0, InstanceRecord(100012, 7, 0, 0, "hp", 1).b, 1).b},
      {"variable count beyond the bytes",
       RoomRecord("", 0, InstanceRecord(100011, 0, 0, 0, "hp", 1, 0x7FFFFFFF).b, 1).b},
      {"negative variable count", RoomRecord("", 0, InstanceRecord(100011, 0, 0, 0, "hp", 1, -1).b, 1).b},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool ok = true;
    CRoom* room = Read(c.bytes, true, &ok);
    EXPECT_FALSE(ok);
    // A refused record may have been read in part, so the room is destroyed first; after that none
    // of the ids it named may be left in the id map.
    Destroy(room);
    EXPECT_EQ(CInstance::Find(100011), nullptr);
    EXPECT_EQ(CInstance::Find(100012), nullptr);
  }
  // Saved layers cannot be read while rooms have no layers.
  Bytes layered = RoomRecord("", 0, "", 0);
  // With no tiles and no instances the record ends in four count words. The layer count is the
  // second of them, so it starts 12 bytes before the end.
  const size_t layerCount = layered.b.size() - 12;
  const int32_t one = 1;
  std::memcpy(&layered.b[layerCount], &one, 4);
  bool ok = true;
  CRoom* room = Read(layered.b, false, &ok);
  EXPECT_FALSE(ok);
  Destroy(room);
}

// Records whose structure is whole but whose values no room or instance can
// hold: the reader refuses them, so a load never applies them.
TEST_F(RoomSaveTest, ValuesOutOfRangeAreRefused) {
  using save_fields::kSaveMaxExtent;
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // Each case names just the fields it changes; the others keep the defaults of RoomFields, so a
  // refusal can only come from the named value.
  auto room = [](RoomFields f) { return RoomRecord("", 0, "", 0, f).b; };
  auto at = [](float x, float y) { return RoomRecord("", 0, InstanceRecord(100015, 0, x, y, "hp", 1).b, 1).b; };
  // Sizes may run from 0 to kSaveMaxExtent and port positions from minus that limit to plus it,
  // both ends included, as the case of the limits themselves shows. An instance's position has
  // only to be finite: -1e30 is accepted, while NaN and infinity are refused.
  struct Case {
    const char* what;
    std::string bytes;
    bool ok;
  } cases[] = {
      {"room width -100000", room({.width = -100000}), false},
      {"room height beyond the limit", room({.height = kSaveMaxExtent + 1}), false},
      {"port at x 0x7FFFFFFF", room({.portX = 0x7FFFFFFF}), false},
      {"port at y below the limit", room({.portY = -kSaveMaxExtent - 1}), false},
      {"negative port width", room({.portWidth = -1}), false},
      {"port height beyond the limit", room({.portHeight = kSaveMaxExtent + 1}), false},
      {"instance at x NaN", at(nan, 0), false},
      {"instance at y infinity", at(0, -inf), false},
      {"the limits themselves",
       room({.width = kSaveMaxExtent, .height = 0, .portX = -kSaveMaxExtent, .portY = kSaveMaxExtent,
             .portWidth = kSaveMaxExtent, .portHeight = 0}),
       true},
      {"an instance far out", at(-1e30f, 3e9f), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts as the opposite of the expected result, so a flag that was not set could not pass by
    // chance.
    bool ok = !c.ok;
    CRoom* read = Read(c.bytes, true, &ok);
    EXPECT_EQ(ok, c.ok);
    Destroy(read);
    // This holds for the accepted instance as well: it was linked by the read, and Destroy has to
    // take it out again.
    EXPECT_EQ(CInstance::Find(100015), nullptr);
  }
}

TEST_F(RoomSaveTest, ARoomWithPhysicsIsNotSaved) {
  CRoom room;
  // The flag alone is enough for the refusal; no physics world is created here.
  room.m_physicsWorld = true;
  Buffer_Standard b(64, buffer_grow, 1);
  std::string message;
  try {
    room.WriteToSave(&b);
  } catch (const KXQVLException& e) {
    // The message can be null, and a std::string must not be built from a null pointer. If nothing
    // is thrown, the message stays empty and the search below fails the test.
    message = KXQVLException_Message(e) ? KXQVLException_Message(e) : "";
  }
  EXPECT_NE(message.find("ERROR: game_save unavailable for rooms using physics"), std::string::npos) << message;
  // The refusal has to come before the first field is written, so the buffer holds no half record.
  EXPECT_EQ(b.m_Position, 0);
}

}  // namespace
