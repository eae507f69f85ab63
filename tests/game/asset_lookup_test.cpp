// Assets found by name and named by index across the asset tables, through
// Asset_Find and Asset_GetName and the built-ins that use them
// (asset_get_index, asset_get_type, the tag built-ins), and the sound
// resource built-ins of both sound systems.
#include <algorithm>
#include <fstream>
#include <string>

#include "audio/audio_engine.h"
#include "audio/sound.h"
#include "audio/sound_hardware.h"
#include "audio/audio_fixture.h"
#include "game/asset_query.h"
#include "game/code_constant.h"
#include "game/resource_fixture.h"
#include "support/captured_console.h"
#include "support/sandbox_fixture.h"
#include "vm/script.h"
#include "world/room_table.h"

namespace {

char* Copy(const char* text) {
  const size_t n = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(MemoryManager::Alloc(n, __FILE__, __LINE__, true));
  std::memcpy(copy, text, n);
  return copy;
}

// A game with objects, rooms, scripts, sounds of the older table and of
// the audio engine; names chosen so that tables share some of them.
class AssetLookupTest : public ResourceFunctionsTest {
 protected:
  void SetUp() override {
    ResourceFunctionsTest::SetUp();
    Named(MakeObject(0), "obj_hero");
    Named(MakeObject(1), "shared");  // an object, a room and a sound: the object answers
    MakeRoom();
    MakeRoom();
    Room_SetEntry(0, Room_Find(0), Copy("rm_start"));
    Room_SetEntry(1, Room_Find(1), Copy("shared"));
    Script_AddInMemory("qvl_Script_scr_move", nullptr);
    Script_AddInMemory("scr_plain", nullptr);
    // Older sounds: the first of a name answers.
    for (const char* name : {"snd_old", "snd_twice", "snd_twice", "shared"}) {
      g_Sound.sounds.push_back(new CSound);
      g_Sound.names.push_back(Copy(name));
    }
    // Engine sounds: the newest of a name answers.
    for (const char* name : {"snd_new", "snd_dup", "snd_dup"}) {
      g_Audio.assets.push_back(new CAudioSound);
      g_Audio.assetNames.push_back(Copy(name));
    }
  }
  void TearDown() override {
    Script_ClearInMemory();
    Sound_Reset();
    Audio_FreeAssets();
    Audio_SetNewAudioOption(false);
    ResourceFunctionsTest::TearDown();
  }
  static void Named(CObject* obj, const char* name) { obj->SetName(name); }

  // The elements of the array a built-in answers, sorted (tag tables keep
  // no order), one per line.
  std::string Sorted(const char* name, const std::vector<Arg>& args) {
    RValue r = Call(name, args);
    std::vector<std::string> items;
    if (r.Kind() == KIND_ARRAY)
      for (int32_t i = 0; i < r.pArray->Length(); ++i) items.push_back(TextOf(*r.pArray->Element(i)));
    RValue_Free(&r);
    std::sort(items.begin(), items.end());
    std::string s;
    for (const std::string& item : items) s += item + "\n";
    return s;
  }
};

TEST_F(AssetLookupTest, NamesAreFoundInTheTablesOrder) {
  struct Case {
    const char* name;
    int index, type;
  } cases[] = {
      {"obj_hero", 0, 0},
      {"shared", 1, 0},        // object before sound and room
      {"rm_start", 0, 3},
      {"scr_move", 100000, 6},  // stored with the script prefix
      {"qvl_Script_scr_move", 100000, 6},
      {"scr_plain", 100001, 6},
      {"snd_old", 0, 2},
      {"snd_twice", 1, 2},      // older table: the first
      {"snd_new", 0, 2},
      {"snd_dup", 2, 2},        // engine: the newest
      {"OBJ_HERO", -1, -1},     // exact, case-sensitive
      {"no_such_asset", -1, -1},
      {"", -1, -1},
  };
  for (const Case& c : cases) {
    int type = -1;
    EXPECT_EQ(Asset_Find(c.name, &type), c.index) << c.name;
    EXPECT_EQ(type, c.type) << c.name;
    EXPECT_EQ(Real("asset_get_index", {c.name}), c.index) << c.name;
    EXPECT_EQ(Real("asset_get_type", {c.name}), c.type) << c.name;
  }
  // A miss leaves the caller's type as it was.
  int type = 42;
  EXPECT_EQ(Asset_Find("no_such_asset", &type), -1);
  EXPECT_EQ(type, 42);
  EXPECT_EQ(Asset_Find(nullptr, &type), -1);
}

TEST_F(AssetLookupTest, AConstantIsAnIndexButNotAnAssetType) {
  Code_Constant_AddReal("c_test_constant", 255);
  Code_Constant_AddReal("obj_hero", 77);  // an asset's name shadows a constant
  EXPECT_EQ(Real("asset_get_index", {"c_test_constant"}), 255);
  EXPECT_EQ(Real("asset_get_type", {"c_test_constant"}), -1);
  EXPECT_EQ(Real("asset_get_index", {"obj_hero"}), 0);
  Code_Constant_Free();
}

TEST_F(AssetLookupTest, IndicesAreNamedByType) {
  struct Case {
    int index, type;
    const char* name;  // null: none
  } cases[] = {
      {0, 0, "obj_hero"}, {1, 0, "shared"},       {5, 0, nullptr},       {-1, 0, nullptr},
      {1, 3, "shared"},   {9, 3, nullptr},        {0, 6, "scr_move"},    {100000, 6, "scr_move"},
      {1, 6, "scr_plain"}, {100002, 6, nullptr},  {0, 2, "snd_old"},     {3, 2, "shared"},
      {4, 2, nullptr},    {0, 9, nullptr},        {0, 13, nullptr},      {0, -1, nullptr},
      // Tables that are empty in this game.
      {0, 1, nullptr},    {0, 4, nullptr},        {0, 5, nullptr},       {0, 7, nullptr},
      {0, 8, nullptr},    {0, 10, nullptr},       {0, 11, nullptr},      {0, 12, nullptr},
  };
  for (const Case& c : cases) {
    const char* name = Asset_GetName(c.index, c.type);
    if (c.name)
      EXPECT_STREQ(name, c.name) << c.index << " of type " << c.type;
    else
      EXPECT_EQ(name, nullptr) << c.index << " of type " << c.type;
  }
  // A game on the audio engine names its sounds from the engine.
  Audio_SetNewAudioOption(true);
  EXPECT_STREQ(Asset_GetName(0, 2), "snd_new");
  EXPECT_STREQ(Asset_GetName(2, 2), "snd_dup");
  EXPECT_EQ(Asset_GetName(3, 2), nullptr);
}

TEST_F(AssetLookupTest, TaggedAssetsComeBackByName) {
  EXPECT_EQ(Real("asset_add_tags", {"obj_hero", "player", 0}), 1);
  EXPECT_EQ(Real("asset_add_tags", {"rm_start", ArrayOf({"player", "level"})}), 1);
  EXPECT_EQ(Real("asset_add_tags", {"scr_move", "player"}), 1);
  EXPECT_EQ(Real("asset_add_tags", {"snd_old", "level"}), 1);
  EXPECT_EQ(Sorted("tag_get_assets", {"player"}), "obj_hero\nrm_start\nscr_move\n");
  EXPECT_EQ(Sorted("tag_get_assets", {ArrayOf({"level"})}), "rm_start\nsnd_old\n");
  EXPECT_EQ(Sorted("tag_get_asset_ids", {"player", 6}), "100000\n");
  EXPECT_EQ(Real("asset_has_tags", {"rm_start", ArrayOf({"player", "level"})}), 1);
  EXPECT_EQ(Real("asset_has_any_tag", {"obj_hero", "level"}), 0);
  // A tagged object that is deleted is no longer named.
  EXPECT_EQ(Real("object_delete", {0}), 1);
  EXPECT_EQ(Sorted("tag_get_assets", {"player"}), "rm_start\nscr_move\n");
}

// ---- sound built-ins ------------------------------------------------------------------

// A game of the older sound system whose bundle is a sandbox, on a manual
// audio device.
class SoundFunctionsTest : public SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    library.Begin();
    Runner_CommandLine().noAudio = false;
    Audio_SetNewAudioOption(false);
    saved = ErrorConsole;
    ErrorConsole = &console;
    Code_Function_Clear();
    Resource_RegisterSoundFunctions();
    std::vector<uint8_t> wav = MakeWav(22050, 1, 16, std::vector<int32_t>(220, 3000));
    std::ofstream(Game("hit.wav"), std::ios::binary).write(reinterpret_cast<const char*>(wav.data()),
                                                           std::streamsize(wav.size()));
  }
  void TearDown() override {
    ErrorConsole = saved;
    Sound_Reset();
    for (SoundSlot& s : g_SoundHardware.slots) delete s.sample;
    g_SoundHardware.slots.clear();
    Code_Function_Clear();
    library.End();
    SandboxTest::TearDown();
  }
  RValue Call(const char* name, const std::vector<Arg>& args) { return CallBuiltin(name, args, nullptr, &error); }
  double Real(const char* name, const std::vector<Arg>& args) {
    RValue r = Call(name, args);
    const double d = r.Kind() == KIND_REAL ? r.val : __builtin_nan("");
    RValue_Free(&r);
    return d;
  }
  std::string Text(const char* name, const std::vector<Arg>& args) {
    RValue r = Call(name, args);
    std::string s = r.Kind() == KIND_STRING ? r.GetString() : "<" + TextOf(r) + ">";
    RValue_Free(&r);
    return s;
  }

  Nested<AudioLibraryTest> library;
  CapturedConsole console;
  tagIConsole* saved = nullptr;
  std::string error;
};

TEST_F(SoundFunctionsTest, OlderSoundsAreAddedQueriedReplacedAndDeleted) {
  const double sound = Real("sound_add", {"hit.wav", 0, 0});
  ASSERT_EQ(sound, 0);
  EXPECT_EQ(Text("sound_get_name", {sound}), "hit.wav");
  EXPECT_EQ(Text("sound_name", {sound}), "hit.wav");
  EXPECT_EQ(Real("sound_exists", {sound}), 1);
  EXPECT_EQ(Real("sound_get_kind", {sound}), 0);
  EXPECT_EQ(Real("sound_get_preload", {sound}), 0);
  int type = -1;
  EXPECT_EQ(Asset_Find("hit.wav", &type), 0);
  EXPECT_EQ(type, 2);
  Call("sound_restore", {sound});
  EXPECT_GE(Sound_Get(0)->sampleSlot, 0);
  Call("sound_discard", {sound});
  EXPECT_EQ(Sound_Get(0)->sampleSlot, -1);

  // A file that is not there adds nothing and replaces nothing.
  EXPECT_EQ(Real("sound_add", {"missing.wav", 0, 0}), -1);
  EXPECT_EQ(Sound_Count(), 1);
  EXPECT_EQ(Real("sound_exists", {1}), 0);
  EXPECT_EQ(Real("sound_replace", {sound, "missing.wav", 1, 1}), 0);
  EXPECT_EQ(Real("sound_get_kind", {sound}), 0);
  EXPECT_EQ(Real("sound_replace", {sound, "hit.wav", 1, 1}), 1);
  EXPECT_EQ(Real("sound_get_kind", {sound}), 1);
  EXPECT_EQ(Real("sound_get_preload", {sound}), 1);
  EXPECT_EQ(Real("sound_replace", {7, "hit.wav", 1, 1}), 0);

  EXPECT_EQ(Real("sound_delete", {sound}), 1);
  EXPECT_EQ(error, "");
  EXPECT_EQ(Real("sound_exists", {sound}), 0);
  EXPECT_EQ(Text("sound_get_name", {sound}), "<undefined>");
  EXPECT_EQ(Real("sound_get_kind", {sound}), -1);
  for (const char* name : {"sound_delete", "audio_delete"}) {
    EXPECT_EQ(Real(name, {sound}), 0) << name;
    EXPECT_EQ(error, "Trying to delete non-existing sound.") << name;
  }
}

// The same built-ins in a game on the audio engine.
class EngineSoundFunctionsTest : public SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    engine.Begin();
    Code_Function_Clear();
    Resource_RegisterSoundFunctions();
    std::ofstream(Game("hit.wav")) << "RIFF";
  }
  void TearDown() override {
    Code_Function_Clear();
    engine.End();
    SandboxTest::TearDown();
  }
  double Real(const char* name, const std::vector<Arg>& args) {
    RValue r = ::CallBuiltin(name, args, nullptr, &error);
    const double d = r.Kind() == KIND_REAL ? r.val : __builtin_nan("");
    RValue_Free(&r);
    return d;
  }
  struct Engine : Nested<AudioEngineTest> {
    using AudioEngineTest::AddWavAsset;
  } engine;
  std::string error;
};

TEST_F(EngineSoundFunctionsTest, TheOlderRowsStepAsideAndTheEngineAnswers) {
  const int32_t asset = engine.AddWavAsset("snd_engine", MakeWav(22050, 1, 16, std::vector<int32_t>(64, 100)));
  EXPECT_EQ(Real("sound_exists", {asset}), 1);
  EXPECT_EQ(Real("sound_exists", {asset + 1}), 0);
  std::string error2;
  RValue name = CallBuiltin("sound_get_name", {asset}, nullptr, &error2);
  EXPECT_STREQ(name.GetString(), "snd_engine");
  RValue_Free(&name);
  EXPECT_EQ(Real("sound_add", {"hit.wav", 0, 1}), 0);
  EXPECT_EQ(Sound_Count(), 0);
  for (const char* row : {"sound_delete", "audio_delete"}) {
    EXPECT_EQ(Real(row, {asset}), 0) << row;
    EXPECT_EQ(error, "") << row;
  }
  EXPECT_EQ(Real("sound_exists", {asset}), 1);
  EXPECT_EQ(Real("sound_replace", {asset, "hit.wav", 0, 1}), 0);
}

}  // namespace
