// The FORM container, both chunk passes and the checks against damaged files.
#include "loader_fixture.h"

namespace {

using gamebuild::RawChunk;

TEST_F(LoaderTest, ZeroLengthChunkIsLoggedButNeverReadAndTheNextChunkFollows) {
  // A LANG body of length 0 would be damaged if it were handed to its reader.
  game.rawChunks.push_back({"LANG", {}, "GEN8"});
  game.globalInit = std::vector<int32_t>{4, 5};
  ASSERT_TRUE(Load());
  EXPECT_NE(release.text.find("Process Chunk: LANG   0\n"), std::string::npos);
  ASSERT_EQ(g_GameData.globalInit.count, 2);
  EXPECT_EQ(g_GameData.globalInit.Word(1), 5u);
}

TEST_F(LoaderTest, OddLengthChunksFollowEachOtherWithoutPadding) {
  game.rawChunks.push_back({"DAFL", {1, 2, 3}, "GEN8"});
  game.rawChunks.push_back({"HELP", {9}, "GEN8"});
  game.globalInit = std::vector<int32_t>{11};
  ASSERT_TRUE(Load());
  EXPECT_NE(release.text.find("Process Chunk: DAFL   3\nProcess Chunk: HELP   1\n"), std::string::npos);
  ASSERT_EQ(g_GameData.globalInit.count, 1);
  EXPECT_EQ(g_GameData.globalInit.Word(0), 11u);
}

// A FORM length shorter than the file leaves bytes that belong to no chunk:
// the file is damaged (read as an empty game it would start a frame loop
// with no room that never ends). No chunk is read.
TEST_F(LoaderTest, FormLengthShorterThanTheFileIsDamagedAndNoChunkIsRead) {
  std::vector<uint8_t> bytes = game.Build();
  PutWord(bytes, 4, WordAt(bytes, 4) - 1);
  SetImage(bytes);
  ASSERT_EQ(GameData_PreLoadPass(g_GameData.image, g_GameData.length), GameDataStatus::Damaged);
  EXPECT_FALSE(ProcessGameChunks(g_GameData.image, g_GameData.length));
  EXPECT_EQ(release.text.find("Process Chunk"), std::string::npos);
  EXPECT_EQ(g_GameHeader.body, nullptr);
  EXPECT_EQ(error.text.rfind("The game file is damaged: chunk FORM: ", 0), 0u) << error.text;
  EXPECT_NE(error.text.find("FORM length"), std::string::npos) << error.text;
}

// A file of another kind in place of the game (a picture, the game's own
// text source, a few stray bytes, nothing) is said to be no game file at
// all, before any length it seems to hold is believed.
TEST_F(LoaderTest, AFileThatIsNoContainerIsSaidToBeNoGameFile) {
  const struct {
    std::vector<uint8_t> bytes;
    const char* begins;
  } kFiles[] = {
      {{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0xFF, 0xFF, 0xFF, 0x7F}, "but with the bytes 89 50 4e 47"},
      {{'h', 'e', 'a', 'd', 'e', 'r', '\n', ' ', ' ', 'n', 'a', 'm', 'e'}, "but with \"head\""},
      {{'F', 'O', 'R'}, nullptr},  // the start of a container, cut short: damage
      {{'a', 'b', 'c'}, "but with \"abc\""},
      {{}, "the file is empty"},
  };
  for (const auto& f : kFiles) {
    error.text.clear();
    release.text.clear();
    SetImage(f.bytes);
    ASSERT_EQ(GameData_PreLoadPass(g_GameData.image, g_GameData.length), GameDataStatus::Damaged);
    EXPECT_EQ(release.text.find("Process Chunk"), std::string::npos);
    if (!f.begins) {
      EXPECT_EQ(error.text.rfind("The game file is damaged: chunk FORM: ", 0), 0u) << error.text;
      continue;
    }
    EXPECT_EQ(error.text.rfind("This is not a game file at all: ", 0), 0u) << error.text;
    EXPECT_NE(error.text.find(f.begins), std::string::npos) << error.text;
    EXPECT_EQ(error.text.find("damaged"), std::string::npos) << error.text;
  }
}

TEST_F(LoaderTest, UnknownChunkIsReportedWithItsNumberAndLaterChunksStillLoad) {
  game.rawChunks.push_back({"ABCD", {0, 0, 0, 0}, "GEN8"});
  game.globalInit = std::vector<int32_t>{3};
  EXPECT_FALSE(Load());
  EXPECT_EQ(error.text, "unknown Chunk ABCD:1145258561\n");
  EXPECT_EQ(g_GameData.globalInit.count, 1);
  EXPECT_FALSE(g_GameData.damaged);
}

TEST_F(LoaderTest, OldHeaderTagsGiveGeneration700AfterTheMainPass) {
  for (const char* tag : {"GENL", "GEN7"}) {
    game.header.tag = tag;
    SetImage(game.Build());
    ASSERT_EQ(GameData_PreLoadPass(g_GameData.image, g_GameData.length), GameDataStatus::Ok);
    EXPECT_EQ(g_GameData.formatGeneration, 800) << tag;
    ASSERT_TRUE(ProcessGameChunks(g_GameData.image, g_GameData.length));
    EXPECT_EQ(g_GameData.formatGeneration, 700) << tag;
  }
}

TEST_F(LoaderTest, ContainsCountsBothEndsOfTheImageAndZeroOffsetsStayNull) {
  ASSERT_TRUE(Load());
  const uint8_t* base = g_GameData.image;
  const uint8_t* end = base + g_GameData.length;
  EXPECT_TRUE(GameData_Contains(base));
  EXPECT_TRUE(GameData_Contains(end));
  EXPECT_FALSE(GameData_Contains(base - 1));
  EXPECT_FALSE(GameData_Contains(end + 1));
  uint32_t zero = 0, eight = 8;
  EXPECT_EQ(GameData_OffsetToPointer(&zero, base), nullptr);
  EXPECT_EQ(GameData_OffsetToPointer(&eight, base), base + 8);
}

TEST_F(LoaderTest, StringTableEntriesAreReadableByIndex) {
  game.strings = {"first", "second"};
  ASSERT_TRUE(Load());
  EXPECT_STREQ(GameData_GetString(1), "second");
  EXPECT_EQ(GameData_GetString(-1), nullptr);
  EXPECT_EQ(GameData_GetString(g_GameData.stringTable.count), nullptr);
}

// Each case damages a well-formed game in one place; the pass must fail with
// one message naming the chunk, and never read outside the image.
struct Damage {
  const char* name;
  const char* chunk;
  void (*apply)(std::vector<uint8_t>& bytes);
};

class DamagedFileTest : public LoaderTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedFileTest, DamagedFileGivesOneMessageNamingTheChunk) {
  game.strings = {"text"};
  game.languageKeys = {"k"};
  game.languages = {{"English", "en", {"hello"}}};
  game.writeLanguages = true;
  game.texturePages = {{0, 0, {1, 2, 3, 4}}};
  game.texturePageEntries = {{}};
  gamebuild::CodeBlock block;
  block.name = "gml_Script_a";
  block.bytecode.assign(16, 0);
  block.functions = {{0, "show_debug_message", 0}};
  block.variables = {{8, "x", -1}};
  game.AddCode(block);
  std::vector<uint8_t> bytes = game.Build();
  GetParam().apply(bytes);
  SetImage(bytes);
  bool ok = GameData_PreLoadPass(g_GameData.image, g_GameData.length) == GameDataStatus::Ok &&
            ProcessGameChunks(g_GameData.image, g_GameData.length);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(g_GameData.damaged);
  std::string expected = std::string("The game file is damaged: chunk ") + GetParam().chunk + ": ";
  EXPECT_EQ(error.text.rfind(expected, 0), 0u) << error.text;
  EXPECT_EQ(std::count(error.text.begin(), error.text.end(), '\n'), 1) << error.text;
}

size_t Body(const std::vector<uint8_t>& b, const char* tag) { return LoaderTest::ChunkBody(b, tag); }
void Put(std::vector<uint8_t>& b, size_t pos, uint32_t v) { LoaderTest::PutWord(b, pos, v); }

const Damage kDamage[] = {
    {"TooShortForForm", "FORM", [](std::vector<uint8_t>& b) { b.resize(5); }},
    {"CutShort", "STRG",
     [](std::vector<uint8_t>& b) { b.resize(b.size() - 3); }},
    {"ChunkLongerThanFile", "GEN8",
     [](std::vector<uint8_t>& b) {
       Put(b, 12, 0x7FFFFFF0);
       Put(b, 4, static_cast<uint32_t>(b.size() - 8));
     }},
    {"HeaderTooShort", "GEN8",
     [](std::vector<uint8_t>& b) {
       // Shrink the header to 8 bytes and make the rest an ignored chunk.
       uint32_t length = LoaderTest::WordAt(b, 12);
       Put(b, 12, 8);
       std::memcpy(&b[8 + 16], "DAFL", 4);
       Put(b, 8 + 20, length - 16);
     }},
    {"StringRecordOutsideFile", "STRG", [](std::vector<uint8_t>& b) { Put(b, Body(b, "STRG") + 4, 0xFFFFFF00); }},
    {"StringWithoutEnd", "STRG",
     [](std::vector<uint8_t>& b) {
       size_t record = LoaderTest::WordAt(b, Body(b, "STRG") + 4);
       Put(b, record, 0x00FFFFFF);
     }},
    {"CodeEntryOutsideFile", "CODE", [](std::vector<uint8_t>& b) { Put(b, Body(b, "CODE") + 4, 0x7FFFFFF0); }},
    {"CodeCountTooLarge", "CODE", [](std::vector<uint8_t>& b) { Put(b, Body(b, "CODE"), 1000000); }},
    {"BytecodeLongerThanFile", "CODE",
     [](std::vector<uint8_t>& b) {
       size_t entry = LoaderTest::WordAt(b, Body(b, "CODE") + 4);
       Put(b, entry + 4, 0x7FFFFFF0);
     }},
    {"FunctionChainLeavesFile", "FUNC",
     [](std::vector<uint8_t>& b) { Put(b, Body(b, "FUNC") + 4 + 8, 0xFFFFFFF0); }},
    {"FunctionChainLoopsForever", "FUNC",
     [](std::vector<uint8_t>& b) { Put(b, Body(b, "FUNC") + 4 + 4, 0x7FFFFFFF); }},
    {"VariableChainLeavesFile", "VARI",
     [](std::vector<uint8_t>& b) { Put(b, Body(b, "VARI") + 12 + 16, 0xFFFFFFF0); }},
    {"TextureEntryOutsideFile", "TXTR", [](std::vector<uint8_t>& b) { Put(b, Body(b, "TPAG") + 4, 0xFFFFFFF0); }},
    {"TexturePageDataOutsideFile", "TXTR",
     [](std::vector<uint8_t>& b) {
       size_t record = LoaderTest::WordAt(b, Body(b, "TXTR") + 4);
       Put(b, record + 8, 0xFFFFFFF0);
     }},
    {"LanguageCountTooLarge", "LANG", [](std::vector<uint8_t>& b) { Put(b, Body(b, "LANG") + 4, 1000); }},
    {"VariableCountsTooLarge", "VARI", [](std::vector<uint8_t>& b) { Put(b, Body(b, "VARI"), 0x7FFFFFFF); }},
    {"UnprintableTagShownAsQuestionMarks", "A?C?",
     [](std::vector<uint8_t>& b) {
       size_t strg = Body(b, "STRG") - 8;
       std::memcpy(&b[strg], "A\0C\x01", 4);
       Put(b, strg + 4, 0x7FFFFFF0);
     }},
    {"RoomOrderTooLong", "GEN8",
     [](std::vector<uint8_t>& b) { Put(b, Body(b, "GEN8") + 4 * 32, 1000); }},
    // The game speed (word 43 with no rooms) paces every frame.
    {"GameSpeedNotANumber", "GEN8", [](std::vector<uint8_t>& b) { Put(b, Body(b, "GEN8") + 4 * 43, 0x7FC00000); }},
    {"GameSpeedInfinite", "GEN8", [](std::vector<uint8_t>& b) { Put(b, Body(b, "GEN8") + 4 * 43, 0xFF800000); }},
    {"FormLengthShorterThanTheFile", "FORM", [](std::vector<uint8_t>& b) { Put(b, 4, static_cast<uint32_t>(b.size() - 9)); }},
    // Chain places must lie in code: a place in the string table is refused.
    {"FunctionPlaceOutsideTheCode", "FUNC",
     [](std::vector<uint8_t>& b) { Put(b, Body(b, "FUNC") + 4 + 8, static_cast<uint32_t>(Body(b, "STRG") + 4)); }},
    {"VariablePlaceOutsideTheCode", "VARI",
     [](std::vector<uint8_t>& b) { Put(b, Body(b, "VARI") + 12 + 16, static_cast<uint32_t>(Body(b, "STRG") + 4)); }},
    {"VariablePlaceInTheLastWordOfTheCode", "VARI",
     [](std::vector<uint8_t>& b) {
       size_t entry = LoaderTest::WordAt(b, Body(b, "CODE") + 4);
       size_t bytecode = entry + 12 + LoaderTest::WordAt(b, entry + 12);
       Put(b, Body(b, "VARI") + 12 + 16, static_cast<uint32_t>(bytecode + 12));
     }},
};

INSTANTIATE_TEST_SUITE_P(Loader, DamagedFileTest, ::testing::ValuesIn(kDamage),
                         [](const ::testing::TestParamInfo<Damage>& info) { return info.param.name; });

TEST_F(LoaderTest, DamagedFileEndsTheProcessWithExitCodeOne) {
  std::vector<uint8_t> bytes = game.Build();
  bytes.resize(bytes.size() - 1);
  SetImage(bytes);
  ErrorConsole = savedError;  // the message must reach the real console
  EXPECT_EXIT((void)LoadGameData(), ::testing::ExitedWithCode(1), "");
}

// A game speed that is no number and a FORM length shorter than the file end
// the process at load, not in a frame loop that paces one frame a second or
// never ends.
TEST_F(LoaderTest, DamagedHeaderSpeedAndFormLengthEndTheProcessWithExitCodeOne) {
  for (int which = 0; which < 2; ++which) {
    std::vector<uint8_t> bytes = game.Build();
    if (which == 0)
      PutWord(bytes, ChunkBody(bytes, "GEN8") + 4 * 43, 0x7FC00000);
    else
      PutWord(bytes, 4, WordAt(bytes, 4) - 4);
    SetImage(bytes);
    ErrorConsole = savedError;
    EXPECT_EXIT(
        {
          PreLoadGameData(g_GameData.image, g_GameData.length);
          std::exit(LoadGameData() ? 0 : 2);
        },
        ::testing::ExitedWithCode(1), "")
        << which;
  }
}

}  // namespace
