// The sound chunks (SOND, AUDO, AGRP) and audio group files, read from bytes
// laid out by hand from their field lists, and a game from the builder that
// goes through both loader passes.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "audio/sound.h"
#include "audio_fixture.h"
#include "base/game_data.h"
#include "game/game_chunks.h"
#include "gamebuild/game_builder.h"
#include "support/captured_console.h"
#include "support/sandbox_fixture.h"
#include "value/gc.h"
#include <fstream>

namespace {

// A little-endian image written by offset.
struct Image {
  std::vector<uint8_t> bytes;
  // Bytes nobody writes stay zero, so a count or offset left unset reads as 0, which the loaders
  // under test take for an empty entry.
  explicit Image(size_t size) : bytes(size, 0) {}
  // The writers copy the host's own byte order and check no bounds: at + 4 must lie within the
  // size given to the constructor.
  void U32(size_t at, uint32_t v) { std::memcpy(&bytes[at], &v, 4); }
  void F32(size_t at, float v) { std::memcpy(&bytes[at], &v, 4); }
  // The terminator is copied too, so a text needs its length plus one bytes: "snd_a" at 400 ends
  // at 405, before the next text at 410.
  void Text(size_t at, const char* text) { std::memcpy(&bytes[at], text, std::strlen(text) + 1); }
  void Bytes(size_t at, const std::vector<uint8_t>& b) { std::memcpy(&bytes[at], b.data(), b.size()); }
  // Hands the image to the loader (which owns its copy).
  uint8_t* Load() {
    // The loader gets a copy, so later writes to this Image do not reach it; a test that changes a
    // field has to call Load again and use the new pointer. The spare byte is not part of the size
    // handed over.
    auto* image = static_cast<uint8_t*>(KX_ALLOC(bytes.size() + 1));
    std::memcpy(image, bytes.data(), bytes.size());
    GameData_SetImage(image, bytes.size());
    return image;
  }
};

// One SOND entry, field by field: name, kind, extension, file name (string
// offsets), effects, gain, pan, group / preload, AUDO index.
void Entry(Image& im, size_t at, uint32_t name, int32_t kind, uint32_t ext, uint32_t file, int32_t effects, float gain,
           float pan, int32_t group, int32_t audo) {
  // An entry is nine 32-bit words, 36 bytes: the one at 40 ends at 76, clear of the next at 80.
  im.U32(at + 0, name);
  im.U32(at + 4, static_cast<uint32_t>(kind));
  im.U32(at + 8, ext);
  im.U32(at + 12, file);
  im.U32(at + 16, static_cast<uint32_t>(effects));
  im.F32(at + 20, gain);
  im.F32(at + 24, pan);
  im.U32(at + 28, static_cast<uint32_t>(group));
  im.U32(at + 32, static_cast<uint32_t>(audo));
}

// Texts at 400..: names and file names.
constexpr uint32_t kName0 = 400, kName2 = 410, kExt = 420, kFile0 = 430, kFile2 = 440;
constexpr size_t kSond = 16, kAudo = 200;

Image SoundImage(const std::vector<uint8_t>& wav) {
  // The 604 is the WAV's place: its length word sits at 600 and its bytes follow to the end of the
  // image.
  Image im(604 + wav.size());
  im.Text(kName0, "snd_a");
  im.Text(kName2, "snd_c");
  im.Text(kExt, ".wav");
  im.Text(kFile0, "a.wav");
  im.Text(kFile2, "c.ogg");
  // SOND: count 3, entry offsets (the middle one empty), then the entries.
  im.U32(kSond, 3);
  im.U32(kSond + 4, 40);
  im.U32(kSond + 8, 0);
  im.U32(kSond + 12, 80);
  // This sound's AUDO index 1 picks the one filled entry; the other sound's index 5 runs past a
  // list of two.
  Entry(im, 40, kName0, 101, kExt, kFile0, 7, 0.5f, -0.25f, 0, 1);
  Entry(im, 80, kName2, 1, kExt, kFile2, 0, 2.0f, 0.0f, 1, 5);
  // AUDO: count 2, the first entry empty, the second a length and a WAV.
  im.U32(kAudo, 2);
  im.U32(kAudo + 4, 0);
  im.U32(kAudo + 8, 600);
  im.U32(600, static_cast<uint32_t>(wav.size()));
  im.Bytes(604, wav);
  return im;
}

class SoundChunks : public AudioEngineTest {
 protected:
  void TearDown() override {
    GameData_Free();
    GC_ReleaseGlobalObject();
    AudioEngineTest::TearDown();
  }
};

TEST_F(SoundChunks, TheEngineReadsSondAndAudoFieldByField) {
  // Ten samples at 22050 Hz last about 0.45 ms, the length checked at the end.
  const std::vector<uint8_t> wav = MakeWav(22050, 1, 16, std::vector<int32_t>(10, 100));
  Image im = SoundImage(wav);
  uint8_t* image = im.Load();
  // Offsets count from the start of the image, not of the chunk: the entry at 40 is image + 40,
  // although the chunk begins at 16. The second entry, at 80, even lies past the chunk's 60 bytes
  // (16 to 76) and is still read.
  Audio_Load(image + kSond, 60, image);
  // The empty entry keeps its slot as a null, so a sound's index stays its place in the list and a
  // walk over the assets has to expect nulls.
  ASSERT_EQ(g_Audio.assets.size(), 3u);
  ASSERT_EQ(g_Audio.assets[1], nullptr);
  const CAudioSound* a = g_Audio.assets[0];
  EXPECT_STREQ(g_Audio.assetNames[0], "snd_a");
  EXPECT_STREQ(a->fileName, "a.wav");
  EXPECT_FLOAT_EQ(a->gain, 0.5f);
  EXPECT_EQ(a->audoIndex, 1);
  // Kind 101 sets neither the streamed nor the compressed flag.
  EXPECT_FALSE(a->IsOggDriven());
  const CAudioSound* c = g_Audio.assets[2];
  EXPECT_TRUE(c->streamedFromFile && c->compressed);  // kind 1, below 100
  // The group is first taken as the entry has it; Audio_WAVs below turns it into 0.
  EXPECT_EQ(c->groupIndex, 1);
  // The 12 bytes are the count and two offsets. SOND has to be read before, since this pass fills
  // in sounds that already exist by their AUDO index.
  Audio_WAVs(image + kAudo, 12, image, 0);
  // The samples are a pointer into the image, just past the length word at 600, so the image has
  // to live as long as the sound reads them.
  EXPECT_EQ(a->sampleData, image + 604);
  EXPECT_EQ(a->sampleLength, static_cast<int32_t>(wav.size()));
  EXPECT_EQ(c->sampleData, nullptr);  // index 5 is past the list: no data
  EXPECT_EQ(c->groupIndex, 0);        // without audio groups everything is group 0
  // The buffer is made from the attached samples, so this step comes after Audio_WAVs.
  Audio_Prepare();
  EXPECT_GT(a->alBuffer, 0);
  EXPECT_FLOAT_EQ(static_cast<float>(Audio_GetSoundLength(0)), 10.0f / 22050.0f);
}

TEST_F(SoundChunks, KindWordsChooseHowASoundIsDecoded) {
  // The rows sit on both sides of the borders: 1 to 100 stream compressed data, 101 does neither,
  // 102 is compressed without streaming, 103 decompresses on load, and 0 and 104 set no flag.
  struct Case {
    int32_t kind;
    bool streamed, compressed, decompress;
  } cases[] = {{0, false, false, false},  {1, true, true, false},    {99, true, true, false},
               {100, true, true, false},  {101, false, false, false}, {102, false, true, false},
               {103, false, false, true}, {104, false, false, false}};
  for (const Case& k : cases) {
    Image im(600);
    im.Text(kName0, "s");
    im.U32(kSond, 1);
    im.U32(kSond + 4, 40);
    Entry(im, 40, kName0, k.kind, 0, 0, 0, 1, 0, 0, -1);
    uint8_t* image = im.Load();
    Audio_Load(image + kSond, 8, image);
    // Reading slot 0 in each round relies on Audio_Load starting the list anew; if it appended,
    // this would still be the sound of kind 0.
    const CAudioSound* s = g_Audio.assets[0];
    EXPECT_EQ(s->streamedFromFile, k.streamed) << k.kind;
    EXPECT_EQ(s->compressed, k.compressed) << k.kind;
    EXPECT_EQ(s->decompressOnLoad, k.decompress) << k.kind;
    GameData_Free();
  }
}

TEST_F(SoundChunks, DamagedEntriesAreReportedNotRead) {
  // An entry offset past the image, and an AUDO length past it.
  Image im(300);
  im.U32(kSond, 1);
  // An entry at 290 would need bytes up to 326 of a 300-byte image.
  im.U32(kSond + 4, 290);
  uint8_t* image = im.Load();
  EXPECT_THROW(Audio_Load(image + kSond, 8, image), GameDataError);
  im.U32(kAudo, 1);
  im.U32(kAudo + 4, 250);
  // The length word itself is inside the image, but 1000 bytes from 254 would end at 1254.
  im.U32(250, 1000);
  image = im.Load();
  EXPECT_THROW(Audio_WAVs(image + kAudo, 8, image, 0), GameDataError);
  // A count the chunk cannot hold.
  im.U32(kAudo, 1000);
  image = im.Load();
  // A count of 1000 needs 4004 bytes of chunk, and the size passed is 8, room for one offset.
  EXPECT_THROW(Audio_WAVs(image + kAudo, 8, image, 0), GameDataError);
}

TEST_F(SoundChunks, TheLegacySystemReadsTheSameEntriesItsOwnWay) {
  Audio_SetNewAudioOption(false);
  const std::vector<uint8_t> wav = MakeWav(22050, 1, 16, std::vector<int32_t>(10, 100));
  Image im = SoundImage(wav);
  uint8_t* image = im.Load();
  CapturedConsole console;
  tagIConsole* saved = ErrorConsole;
  ErrorConsole = &console;
  // Sound_Init is given just the SOND list, so the pointers into AUDO can be set once Wave_Init
  // has run, and the order matters.
  Sound_Init(image + kSond, 60, image);
  Wave_Init(image + kAudo, 12, image);
  // The console goes back before the first ASSERT, which would leave the test at once with
  // ErrorConsole still pointing at a local.
  ErrorConsole = saved;
  // The exact text also shows that the empty entry and the AUDO index past the list are passed
  // over without a message.
  EXPECT_EQ(console.text, "Sound_Init()\nWave_Init()\n");
  ASSERT_EQ(Sound_Count(), 3);
  EXPECT_FALSE(Sound_Exists(1));
  const CSound* a = Sound_Get(0);
  EXPECT_EQ(a->kind, 101);
  EXPECT_STREQ(a->extension, ".wav");
  EXPECT_EQ(a->effects, 7);
  // 0.5 and -0.25 are exact in binary, so the chunk's 32-bit floats still compare equal as
  // doubles.
  EXPECT_DOUBLE_EQ(a->volume, 0.5);
  EXPECT_DOUBLE_EQ(a->pan, -0.25);
  // The word at +28 that the other system takes as the group is a preload flag here: 0 for this
  // sound, 1 for the third.
  EXPECT_FALSE(a->preload);
  EXPECT_EQ(a->audoEntry, image + 604);
  const CSound* c = Sound_Get(2);
  EXPECT_TRUE(c->preload);
  EXPECT_EQ(c->audoEntry, nullptr);  // AUDO index 5 is past the list
  EXPECT_STREQ(Sound_GetName(2), "snd_c");
  EXPECT_EQ(Sound_Find("snd_c"), 2);
  // The sounds hold pointers into the image, so they are dropped before TearDown frees it.
  Sound_Reset();
}

TEST_F(SoundChunks, AgrpNamesTheGroups) {
  Image im(600);
  im.Text(kName0, "audiogroup_default");
  im.Text(kName2, "music");
  im.U32(kSond, 2);
  im.U32(kSond + 4, 40);
  im.U32(kSond + 8, 44);
  // An AGRP entry is a single word, the offset of the group's name, hence two entries four bytes
  // apart.
  im.U32(40, kName0);
  im.U32(44, kName2);
  uint8_t* image = im.Load();
  AudioGroup_Load(image + kSond, 12, image);
  EXPECT_STREQ(g_AudioGroups.GetName(1), "music");
  // Two groups were read, so index 2 is past the end and gets a placeholder text rather than a
  // null.
  EXPECT_STREQ(g_AudioGroups.GetName(2), "<undefined>");
  // Group 0 counts as loaded from the start, with its progress at 100, and a request to load it is
  // refused.
  EXPECT_TRUE(g_AudioGroups.IsLoaded(0));
  EXPECT_FALSE(g_AudioGroups.IsLoaded(1));
  EXPECT_EQ(g_AudioGroups.GetProgress(0), 100);
  EXPECT_FALSE(g_AudioGroups.Load(0));
}

// ---- audio group files from the bundle ------------------------------------------------------

using AudioGroupFiles = SandboxAudioTest;

// "FORM", its size, "AUDO", the chunk size, then a count and offsets from byte 0.
std::vector<uint8_t> GroupFile(const std::vector<std::vector<uint8_t>>& entries, const char* tag = "AUDO") {
  // The entries start after 16 header bytes, the count and the offsets. With two entries that is
  // 16 + 4 + 8 = 28; if the first holds 3 bytes, the second starts at 28 + 4 + 3 = 35, with no
  // padding between them.
  Image im(16 + 4 + 4 * entries.size());
  size_t at = im.bytes.size();
  std::vector<size_t> offsets;
  for (const auto& e : entries) {
    offsets.push_back(at);
    at += 4 + e.size();
  }
  im.bytes.resize(at);
  std::memcpy(&im.bytes[0], "FORM", 4);
  // Both sizes leave out what precedes them: for one entry of 2 bytes the file is 30 long, FORM
  // says 22 and the chunk 14.
  im.U32(4, static_cast<uint32_t>(at - 8));
  std::memcpy(&im.bytes[8], tag, 4);
  im.U32(12, static_cast<uint32_t>(at - 16));
  im.U32(16, static_cast<uint32_t>(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    im.U32(20 + 4 * i, static_cast<uint32_t>(offsets[i]));
    im.U32(offsets[i], static_cast<uint32_t>(entries[i].size()));
    im.Bytes(offsets[i] + 4, entries[i]);
  }
  return im.bytes;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  // The stream is a temporary, so the file is flushed and closed by the end of this statement and
  // can be loaded right after. Writing the same path again replaces the old contents.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
}

TEST_F(AudioGroupFiles, AGroupLoadsOnItsThreadAndUnloadsWhenSilent) {
  // Two groups; asset 0 in group 1 at entry 1 of its file.
  g_AudioGroups.groups = {new CAudioGroup, new CAudioGroup};
  // The index gives the file its name, audiogroup1.dat.
  g_AudioGroups.groups[1]->index = 1;
  g_AudioGroups.groups[1]->SetName("sfx");
  auto* s = new CAudioSound;
  s->groupIndex = 1;
  s->audoIndex = 1;
  g_Audio.assets.push_back(s);
  // The names run parallel to the assets, so a sound without a name still takes a slot.
  g_Audio.assetNames.push_back(nullptr);
  // Sounds are matched to groups by groupIndex, so this runs once the group and the asset are both
  // in place.
  g_AudioGroups.AssignSounds(g_Audio.assets);
  EXPECT_FALSE(g_AudioGroups.Load(1)) << "no file yet";
  // The three-byte first entry is filler: the sound has to find its WAV by index 1, not by being
  // first.
  WriteBytes(Game("audiogroup1.dat"), GroupFile({{1, 2, 3}, MakeWav(8000, 1, 8, std::vector<int32_t>(80, 200))}));
  ASSERT_TRUE(g_AudioGroups.Load(1));
  EXPECT_FALSE(g_AudioGroups.Load(1)) << "already loading";
  // The thread being done is not enough: the group turns loaded in Audio_Tick, as the next check
  // shows.
  g_AudioGroups.groups[1]->thread->Join();
  EXPECT_FALSE(g_AudioGroups.IsLoaded(1));
  // Earlier events are cleared here so that the list compared below holds just what the tick
  // raised.
  DrainAsyncEvents();
  Audio_Tick();
  EXPECT_TRUE(g_AudioGroups.IsLoaded(1));
  EXPECT_EQ(DrainAsyncEvents(), std::vector<int32_t>{72});  // once per load
  Audio_Tick();
  EXPECT_TRUE(DrainAsyncEvents().empty());
  EXPECT_GT(s->alBuffer, 0);
  const int32_t v = Audio_PlaySound(0, 1, 1);
  ASSERT_GT(v, 0);
  // Unload accepts the request but the samples stay while a voice still reads them; they are gone
  // after the third tick.
  ASSERT_TRUE(g_AudioGroups.Unload(1));
  Audio_Tick();  // the voice fades out over two ticks first
  EXPECT_NE(s->sampleData, nullptr);
  Audio_Tick();
  Audio_Tick();
  EXPECT_EQ(s->sampleData, nullptr);
  // An unloaded sound's buffer id is -1, not 0.
  EXPECT_EQ(s->alBuffer, -1);
  EXPECT_EQ(g_AudioGroups.groups[1]->state, kGroupUnloaded);
}

TEST_F(AudioGroupFiles, BadGroupFilesAreRefusedWithTheirMessage) {
  g_AudioGroups.groups = {new CAudioGroup, new CAudioGroup};
  g_AudioGroups.groups[1]->index = 1;
  auto* s = new CAudioSound;
  s->groupIndex = 1;
  s->audoIndex = 0;
  g_Audio.assets.push_back(s);
  g_Audio.assetNames.push_back(nullptr);
  g_AudioGroups.AssignSounds(g_Audio.assets);
  CapturedConsole console;
  tagIConsole* saved = ErrorConsole;
  ErrorConsole = &console;
  WriteBytes(Game("audiogroup1.dat"), GroupFile({{1, 2}}, "AUDX"));
  // The refusal comes from Load itself, so there is no thread to join before the next file is
  // written.
  EXPECT_FALSE(g_AudioGroups.Load(1));
  std::vector<uint8_t> past = GroupFile({{1, 2}});
  // The single entry starts at 24, so this is the low byte of its length: 2 becomes 255, and 28 +
  // 255 is far past the file's 30 bytes.
  past[24] = 0xFF;  // the entry's length runs past the file
  WriteBytes(Game("audiogroup1.dat"), past);
  EXPECT_FALSE(g_AudioGroups.Load(1));
  ErrorConsole = saved;
  EXPECT_EQ(console.text, "Format error loading audiogroup1.dat\nFormat error loading audiogroup1.dat\n");
  EXPECT_EQ(s->sampleData, nullptr);
}

// A group says each change of its state on the error console, and a missing
// file by its name; a finished load reads 100 before the tick that sees it.
TEST_F(AudioGroupFiles, AGroupLogsEachStateItPassesThrough) {
  g_AudioGroups.groups = {new CAudioGroup, new CAudioGroup};
  g_AudioGroups.groups[1]->index = 1;
  auto* s = new CAudioSound;
  s->groupIndex = 1;
  s->audoIndex = 0;
  g_Audio.assets.push_back(s);
  g_Audio.assetNames.push_back(nullptr);
  g_AudioGroups.AssignSounds(g_Audio.assets);
  CapturedConsole console;
  tagIConsole* saved = ErrorConsole;
  ErrorConsole = &console;
  // A failed load leaves the group able to load once its file exists.
  EXPECT_FALSE(g_AudioGroups.Load(1));
  WriteBytes(Game("audiogroup1.dat"), GroupFile({MakeWav(8000, 1, 8, std::vector<int32_t>(80, 200))}));
  ASSERT_TRUE(g_AudioGroups.Load(1));
  g_AudioGroups.groups[1]->thread->Join();
  EXPECT_EQ(g_AudioGroups.GetProgress(1), 100);
  Audio_Tick();
  ASSERT_TRUE(g_AudioGroups.Unload(1));
  // One tick is enough here because no voice plays the group's sound; a playing one would have to
  // fade out first.
  Audio_Tick();
  ErrorConsole = saved;
  DrainAsyncEvents();
  // Comparing the whole text fixes the order of the messages and rules out repeats.
  EXPECT_EQ(console.text,
            "Failed to load audiogroup1.dat\n"
            "Audio group 1 -> Loading...\n"
            "Audio group 1 -> Loaded\n"
            "Audio group 1 -> Unloading...\n"
            "Audio group 1 -> Unloaded\n");
  EXPECT_EQ(g_AudioGroups.groups[1]->state, kGroupUnloaded);
}

// ---- the builder's chunks through the loader --------------------------------------------------

TEST_F(SoundChunks, BuilderSoundsGoThroughBothPasses) {
  gamebuild::GameBuilder g;
  g.header.version = 17;
  g.options.emplace();
  g.options->flags |= 1u << 2;  // new audio
  g.audioGroups = {"audiogroup_default", "music"};
  gamebuild::Sound a;
  a.name = "snd_hit";
  a.fileName = "hit.wav";
  a.gain = 0.75f;
  const std::vector<uint8_t> wav = MakeWav(11025, 1, 16, std::vector<int32_t>(11025, 50));
  g.AddSound(a, wav);
  gamebuild::Sound b;
  b.name = "mus";
  b.fileName = "mus.ogg";
  b.kind = 102;
  // The group decides where the data goes: this sound's bytes end up in the file of group 1, while
  // the first sound's stay in the game's own image.
  b.group = 1;
  // Four bytes are enough, as the sound is never decoded; they just have to be recognisable in the
  // group file below.
  g.AddSound(b, std::vector<uint8_t>{'O', 'g', 'g', 'S'});
  std::vector<uint8_t> bytes = g.Build();
  auto* image = static_cast<uint8_t*>(KX_ALLOC(bytes.size()));
  std::memcpy(image, bytes.data(), bytes.size());
  GameData_SetImage(image, bytes.size());
  CapturedConsole quiet;
  tagIConsole* savedRelease = ReleaseConsole;
  ReleaseConsole = &quiet;
  ASSERT_TRUE(ProcessGameChunks(image, bytes.size()));
  ReleaseConsole = savedRelease;
  ASSERT_EQ(g_Audio.assets.size(), 2u);
  EXPECT_STREQ(Audio_GetAssetName(0), "snd_hit");
  EXPECT_EQ(g_Audio.assets[0]->sampleLength, static_cast<int32_t>(wav.size()));
  // The group is kept this time because the game has audio groups; in the image laid out by hand,
  // which has none, it became 0.
  EXPECT_EQ(g_Audio.assets[1]->groupIndex, 1);
  EXPECT_EQ(g_Audio.assets[1]->sampleData, nullptr);  // its data is in its group's file
  EXPECT_STREQ(g_AudioGroups.GetName(1), "music");
  // The group file holds the second sound's entry.
  const std::vector<uint8_t> group = g.BuildAudioGroupFile(1);
  // The 28 bytes are the header (16), the count, one offset and one length word, which covers the
  // fixed reads at 8 and 20.
  ASSERT_GE(group.size(), 28u);
  EXPECT_EQ(std::memcmp(group.data() + 8, "AUDO", 4), 0);
  uint32_t offset;
  // The first offset sits at 20, after the count at 16, and counts from the start of the file; the
  // 4 added below steps over the entry's length word.
  std::memcpy(&offset, group.data() + 20, 4);
  EXPECT_EQ(std::memcmp(group.data() + offset + 4, "OggS", 4), 0);
}

}  // namespace
