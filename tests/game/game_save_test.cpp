// Game saves: the whole stream round trip, a save laid out by hand from the
// field lists, and damaged or cut saves refused with the game untouched.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "base/load_save.h"
#include "data/buffer.h"
#include "data/buffer_table.h"
#include "game/caption.h"
#include "gfx/camera_manager.h"
#include "game/game_save.h"
#include "game/run_step.h"
#include "value/code_variable.h"
#include "value/ref_array.h"
#include "value/ref_string.h"
#include "vm/variable_targets.h"
#include "world/instance_world.h"
#include "world/room_table.h"
#include "world/save_records.h"
#include "world/world_fixture.h"

namespace {

using namespace save_records;

class GameSaveTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    for (const char* name : {"obj_a", "obj_b"}) {
      gamebuild::Object obj;
      obj.name = name;
      game.AddObject(obj);
    }
    gamebuild::Room one;
    one.name = "rm_one";
    one.caption = "first";
    one.instances = {{10, 20, 0, 0}, {30, 40, 0, 0}, {50, 60, 1, 0}};
    gamebuild::Room two;
    two.name = "rm_two";
    two.persistent = true;
    two.instances = {{5, 5, 1, 0}};
    game.AddRoom(one);
    game.AddRoom(two);
    game.header.roomOrder = {0, 1};
    ASSERT_TRUE(Start());
    savedSlots = g_GC.globalObject->m_slotCount;
    g_GC.globalObject->m_slotCount = 8;  // the game has globals
  }
  void TearDown() override {
    g_GC.globalObject->m_slotCount = savedSlots;
    WorldTest::TearDown();
  }
  int savedSlots = 0;

  static int32_t Var(const char* name) { return Code_Variable_IdOf(name); }
  static void SetVar(CInstance* inst, const char* name, double v) {
    RValue value = RValue_Real(v);
    RValue_Assign(inst->FindOrAllocOwnSlot(Var(name)), &value);
  }
  static void SetGlobal(const char* name, const RValue& v) { Variable_Global_SetValue(Var(name), ARRAY_NO_INDEX, &v); }
  static std::string Global(const char* name) {
    RValue out;
    Variable_Global_GetValue(Var(name), ARRAY_NO_INDEX, &out, false, false);
    if (out.Kind() == KIND_UNSET) return "unset";
    char* text = RValue_ToText(&out);
    std::string s = text ? text : "";
    KX_FREE(text);
    RValue_Free(&out);
    return s;
  }

  static std::string Save() {
    GameSaveStream b;
    EXPECT_TRUE(Run_WriteGame(&b));
    return std::string(reinterpret_cast<const char*>(b.m_pData), size_t(b.m_Position));
  }
  // A whole save laid out by hand from the field lists, around room 0's
  // record and a camera section.
  static std::string HandLaidSave(const std::string& roomRecord, const std::string& cameras = LEBytes().S32(0).b) {
    // Run state: version, game id, room 0, no change, transition 0, score
    // 250, show score, chosen, caption, lives 2, show lives, caption, health
    // 75, show health, caption, cursor -1, step 99, draw events.
    LEBytes s;
    s.S32(852).S32(0).S32(0).S32(-1).S32(0).S32(250).S32(1).S32(1).Str("Points: ");
    s.S32(2).S32(0).Str("Lives: ").F64(75).S32(0).Str("Health: ").S32(-1).S32(99).S32(1);
    // Globals: one entry "g_level" = real 6, no declared flags.
    s.S32(1).Str("g_level").S32(0).F64(6).S32(0);
    s.Raw(cameras.data(), cameras.size());
    // Rooms: the table of two, the id counters, room 0 present, room 1 not.
    s.S32(2).S32(100020).S32(10000000);
    s.S32(1).Raw(roomRecord.data(), roomRecord.size());
    s.S32(0);
    // Virtual keys: the version and no records.
    s.S32(852).S32(0);
    return s.b;
  }
  static bool LoadBytes(const std::string& bytes) {
    return Run_LoadGameFromBytes(reinterpret_cast<const uint8_t*>(bytes.data()), int32_t(bytes.size()));
  }

  // Everything a load changes, as text: run values, globals, every live
  // room with its instances and their variables, whether the id map and
  // the objects' lists find the current room's instances.
  static std::string World() {
    std::ostringstream s;
    const RunState& r = Run_State();
    s << "room " << r.roomIndex << " change " << r.roomChangeCode << " score " << g_Caption.score << " lives "
      << g_Caption.lives << " health " << g_Caption.health << " caption '"
      << (g_Caption.captionScore && g_Caption.captionScore->Get() ? g_Caption.captionScore->Get() : "") << "' step "
      << g_RunStep.stepCounter << " ids " << Room_LastInstanceId() << "\n";
    s << "g_level " << Global("g_level") << " g_name " << Global("g_name") << "\n";
    for (int32_t i = 0; i < r.liveRoomCount; ++i) {
      CRoom* room = r.liveRooms[i];
      if (!room) continue;
      s << "live room " << i << (room == Room_Current() ? " current" : "") << " '"
        << (room->m_pCaption ? room->m_pCaption : "") << "'\n";
      for (CInstance* inst = room->m_active.head; inst; inst = inst->m_pNextDepth) {
        RValue* hp = inst->FindOrAllocOwnSlot(Var("hp"));
        s << "  " << inst->i_id << " obj " << inst->i_objindex << " at " << inst->i_x << "," << inst->i_y << " hp "
          << (hp->Kind() == KIND_REAL ? hp->val : -1) << (CInstance::Find(inst->i_id) == inst ? " found" : "") << "\n";
      }
    }
    for (int32_t o = 0; o < 2; ++o) s << "object " << o << " lists " << Object_FindByIndex(o)->m_instances.Count() << "\n";
    return s.str();
  }
};

TEST_F(GameSaveTest, ASavedGameComesBackWhole) {
  CRoom* room = Room_Current();
  CInstance* first = room->m_active.head;
  SetVar(first, "hp", 17);
  g_Caption.score = 1200;
  g_Caption.lives = 3;
  g_Caption.health = 42.5;
  SetGlobal("g_level", RValue_Real(4));
  RValue name;
  name.SetString("hero");
  SetGlobal("g_name", name);
  RValue_Free(&name);
  const std::string before = World();
  ASSERT_NE(before.find("g_level 4 g_name hero"), std::string::npos) << before;
  ASSERT_NE(before.find("hp 17 found"), std::string::npos) << before;
  const std::string saved = Save();

  // The game goes on: values change, an instance goes, another comes.
  SetVar(first, "hp", 1);
  g_Caption.score = 5;
  SetGlobal("g_level", RValue_Real(9));
  Run_State().roomChangeCode = 1;
  room->RemoveInstance(room->m_active.tail, true);
  room->AddInstance(300, 300, 1);
  ASSERT_NE(World(), before);

  error.text.clear();
  ASSERT_TRUE(LoadBytes(saved)) << error.text;
  EXPECT_EQ(World(), before);
  EXPECT_EQ(error.text, "");
  // A loaded game saved and loaded again gives the same bytes.
  const std::string again = Save();
  ASSERT_TRUE(LoadBytes(again));
  EXPECT_TRUE(Save() == again);
  EXPECT_EQ(World(), before);
}

TEST_F(GameSaveTest, PersistentRoomsComeBackUnlinkedAndAPendingChangeStaysPending) {
  SwitchRoom(1);  // rm_two is persistent: it stays live, its instances are then unlinked
  SwitchRoom(0);
  ASSERT_NE(Run_State().liveRooms[1], nullptr);
  Run_State().roomChangeCode = 1;  // a room_goto waiting when the game was saved
  const std::string before = World();
  const std::string saved = Save();
  Run_State().roomChangeCode = ROOM_CHANGE_NONE;
  SwitchRoom(1);
  ASSERT_TRUE(LoadBytes(saved)) << error.text;
  EXPECT_EQ(World(), before);
  EXPECT_EQ(Run_RoomChangeCode(), 1);
  // The persistent room's instance is not in the id map until it is entered.
  CInstance* kept = Run_State().liveRooms[1]->m_active.head;
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(CInstance::Find(kept->i_id), nullptr);
  SwitchRoom(Run_RoomChangeCode());
  EXPECT_EQ(CInstance::Find(kept->i_id), kept);
}

TEST_F(GameSaveTest, CutAndDamagedSavesAreRefusedWithTheGameUntouched) {
  SetVar(Room_Current()->m_active.head, "hp", 17);
  const std::string saved = Save();
  SetVar(Room_Current()->m_active.head, "hp", 3);
  g_Caption.score = 77;
  const std::string before = World();
  std::vector<CInstance*> instances;
  for (CInstance* inst = Room_Current()->m_active.head; inst; inst = inst->m_pNextDepth) instances.push_back(inst);

  auto check = [&](const std::string& bytes, const char* what) {
    SCOPED_TRACE(what);
    error.text.clear();
    EXPECT_FALSE(LoadBytes(bytes));
    EXPECT_NE(error.text.find("WARNING: Game load failed"), std::string::npos) << error.text;
    EXPECT_EQ(World(), before);
    size_t i = 0;
    for (CInstance* inst = Room_Current()->m_active.head; inst; inst = inst->m_pNextDepth, ++i)
      ASSERT_EQ(inst, instances[i]);
  };
  // Cut anywhere: at every section's start and end and on a stride between.
  for (size_t cut = 0; cut < saved.size(); cut += cut < 64 ? 1 : 61) check(saved.substr(0, cut), "cut");
  check(saved.substr(0, saved.size() - 1), "last byte missing");
  // Another version of the run state.
  std::string other = saved;
  other[0] = 0x55;
  check(other, "another version");
  // The saved current room is not a room of this game.
  other = saved;
  const int32_t bad = 7;
  std::memcpy(&other[8], &bad, 4);
  check(other, "current room out of range");
}

TEST_F(GameSaveTest, AHandLaidSaveLoads) {
  const std::string active = InstanceRecord(100010, 1, 1, 2, "hp", 5).b + InstanceRecord(100011, 0, 3, 4, "hp", 6).b;
  ASSERT_TRUE(LoadBytes(HandLaidSave(RoomRecord("", 0, active, 2).b))) << error.text;

  EXPECT_EQ(g_Caption.score, 250);
  EXPECT_EQ(g_Caption.lives, 2);
  EXPECT_EQ(g_Caption.health, 75);
  EXPECT_STREQ(g_Caption.captionScore->Get(), "Points: ");
  EXPECT_EQ(g_RunStep.stepCounter, 99);
  EXPECT_EQ(Global("g_level"), "6");
  EXPECT_EQ(Room_LastInstanceId(), 100020);
  CRoom* room = Room_Current();
  ASSERT_EQ(room, Run_State().liveRooms[0]);
  EXPECT_EQ(Run_State().liveRooms[1], nullptr);
  EXPECT_STREQ(room->m_pCaption, "Caption");
  ASSERT_EQ(room->m_active.count, 2);
  CInstance* a = CInstance::Find(100010);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->i_objindex, 1);
  EXPECT_EQ(a->FindOrAllocOwnSlot(Var("hp"))->val, 5);
  EXPECT_EQ(Object_FindByIndex(0)->m_instances.Count(), 1);
  EXPECT_EQ(Object_FindByIndex(1)->m_instances.Count(), 1);
  // The instances of the game that ran are gone.
  EXPECT_EQ(CInstance::Find(100001), nullptr);
}

// A save whose structure is whole but whose values no room, instance or
// camera can hold is refused before anything of it is applied.
TEST_F(GameSaveTest, ASaveWithValuesOutOfRangeChangesNothing) {
  SetVar(Room_Current()->m_active.head, "hp", 3);
  const std::string before = World();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::string one = InstanceRecord(100010, 1, 1, 2, "hp", 5).b;
  const std::string cameras = LEBytes().S32(1).S32(1).Add(CameraRecord(0, nan)).b;
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"a view port at x 0x7FFFFFFF", HandLaidSave(RoomRecord("", 0, one, 1, {.portX = 0x7FFFFFFF}).b)},
      {"a room width of -100000", HandLaidSave(RoomRecord("", 0, one, 1, {.width = -100000}).b)},
      {"an instance at x NaN", HandLaidSave(RoomRecord("", 0, InstanceRecord(100010, 1, nan, 2, "hp", 5).b, 1).b)},
      {"a camera at x NaN", HandLaidSave(RoomRecord("", 0, one, 1).b, cameras)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    error.text.clear();
    EXPECT_FALSE(LoadBytes(c.bytes));
    EXPECT_NE(error.text.find("WARNING: Game load failed"), std::string::npos) << error.text;
    EXPECT_EQ(World(), before);
  }
  ASSERT_TRUE(LoadBytes(HandLaidSave(RoomRecord("", 0, one, 1).b))) << "the same save with its values in range";
  EXPECT_NE(World(), before);
}

TEST_F(GameSaveTest, QueuesRefuseWhatCannotBeLoaded) {
  EXPECT_FALSE(Run_LoadGame(nullptr));
  EXPECT_NE(error.text.find("WARNING: Game load failed, null filename passed\n"), std::string::npos);
  EXPECT_FALSE(Run_QueueLoadGame(-1));
  EXPECT_NE(error.text.find("WARNING: No buffer available for -1\n"), std::string::npos);
  EXPECT_FALSE(Run_ApplyQueuedLoad());  // nothing queued
  EXPECT_FALSE(Run_SaveGameToBuffer(-1));
  EXPECT_FALSE(Run_LoadGame("no_such_save.dat"));
  EXPECT_NE(error.text.find("no_such_save.dat not found"), std::string::npos);
}

TEST_F(GameSaveTest, ASaveFileIsWrittenWholeOrReportedAsFailed) {
  namespace fs = std::filesystem;
  char folder[] = "/tmp/corvantis_game_save_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  static std::string s_save;
  s_save = std::string(folder) + "/";
  g_LoadSave.roots = {[] { return s_save.c_str(); }, [] { return s_save.c_str(); }, [] { return ""; }};
  fs::create_directories(s_save + "taken.sav");  // a folder stands where the file would go

  SetVar(Room_Current()->m_active.head, "hp", 17);
  ASSERT_TRUE(Run_SaveGame("slot.sav"));
  std::ifstream in(s_save + "slot.sav", std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(in)), {});
  EXPECT_TRUE(written == Save());
  error.text.clear();
  for (const char* name : {"taken.sav", "../outside.sav"}) {
    EXPECT_FALSE(Run_SaveGame(name)) << name;
    EXPECT_NE(error.text.find(std::string("WARNING: Game save failed, ") + name + " could not be written\n"),
              std::string::npos)
        << error.text;
  }
  EXPECT_FALSE(fs::exists(fs::path(folder).parent_path() / "outside.sav"));

  // game_load reads the file at once and applies it at the next step.
  SetVar(Room_Current()->m_active.head, "hp", 3);
  ASSERT_TRUE(Run_LoadGame("slot.sav"));
  EXPECT_FALSE(Run_LoadGame("slot.sav"));  // one load waits at a time
  EXPECT_NE(error.text.find("WARNING: Load game being ignored due to load game already queued\n"), std::string::npos);
  EXPECT_EQ(Room_Current()->m_active.head->FindOrAllocOwnSlot(Var("hp"))->val, 3);
  EXPECT_TRUE(Run_ApplyQueuedLoad());
  EXPECT_EQ(Room_Current()->m_active.head->FindOrAllocOwnSlot(Var("hp"))->val, 17);
  EXPECT_FALSE(Run_ApplyQueuedLoad());  // the queue is empty again

  LoadSave_ResetRoots();
  fs::remove_all(folder);
}

TEST_F(GameSaveTest, AGameTheStreamCannotTakeWholeIsRefused) {
  GameSaveStream full;
  full.m_Position = kBufferMaxSize;  // nothing fits past the largest buffer
  EXPECT_FALSE(Run_WriteGame(&full));
  EXPECT_FALSE(full.Whole());
}

TEST_F(GameSaveTest, BufferFormsSaveAtThePositionAndLoadFromTheStart) {
  SetVar(Room_Current()->m_active.head, "hp", 17);
  const int32_t grow = Buffer_Create(16, buffer_grow, 1);
  const int32_t small = Buffer_Create(16, buffer_fixed, 1);
  ASSERT_TRUE(Run_SaveGameToBuffer(grow));
  IBuffer* b = Buffer_Get(grow);
  EXPECT_TRUE(std::string(reinterpret_cast<const char*>(b->m_pData), size_t(b->m_Position)) == Save());
  // A buffer that cannot take the whole game takes none of it.
  EXPECT_FALSE(Run_SaveGameToBuffer(small));
  EXPECT_EQ(Buffer_Get(small)->m_Position, 0);

  SetVar(Room_Current()->m_active.head, "hp", 3);
  ASSERT_TRUE(Run_QueueLoadGame(grow));  // its position is at the end: read from the start
  EXPECT_TRUE(Run_ApplyQueuedLoad());
  EXPECT_EQ(Room_Current()->m_active.head->FindOrAllocOwnSlot(Var("hp"))->val, 17);
  // A buffer deleted while its load waits is not read.
  ASSERT_TRUE(Run_QueueLoadGame(grow));
  Buffer_Free(grow);
  EXPECT_FALSE(Run_ApplyQueuedLoad());
  Buffer_Free(small);
}

TEST_F(GameSaveTest, CamerasComeBackUnderTheirIds) {
  CCameraManager::DestroyAll();
  CCamera* made = CCameraManager::CreateCamera();
  ASSERT_NE(made, nullptr);
  const int32_t id = made->GetID();
  made->SetViewX(123);
  const std::string saved = Save();
  made->SetViewX(5);
  const int32_t later = CCameraManager::CreateCamera()->GetID();  // made after the save: it goes
  ASSERT_TRUE(LoadBytes(saved)) << error.text;
  ASSERT_NE(CCameraManager::GetCamera(id), nullptr);
  EXPECT_EQ(CCameraManager::GetCamera(id)->GetViewX(), 123);
  EXPECT_EQ(CCameraManager::GetCamera(later), nullptr);
  // A cut save leaves the cameras as they are.
  CCameraManager::GetCamera(id)->SetViewX(7);
  EXPECT_FALSE(LoadBytes(saved.substr(0, saved.size() - 1)));
  EXPECT_EQ(CCameraManager::GetCamera(id)->GetViewX(), 7);
  CCameraManager::DestroyAll();
}

}  // namespace
