// The EXTN chunk read by the loader's main pass into extension packages:
// every field in its place, empty slots, the argument kinds past the 16th,
// and damaged chunks reported as one message without records handed over.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/extension_load.h"
#include "game/loader_fixture.h"
#include "vm/extension.h"
#include "vm/extension_package.h"

namespace {

using gamebuild::ExtensionFile;
using gamebuild::ExtensionFunction;
using gamebuild::ExtensionPackage;

// Builds a small game image in memory, loads it through the fixture and compares the records
// reached through the Extension_ calls with what the builder was given. AddPackages fills the
// builder, Load turns it into bytes and reads them, and the damage tests change words in the built
// bytes before handing them to ExpectDamaged. The package list is global state, so it has to be
// released between tests.
class ExtensionLoadTest : public LoaderTest {
 protected:
  void TearDown() override {
    Extension_Free();
    LoaderTest::TearDown();
  }

  // One package "Tools": a file with two functions, then an empty file slot;
  // an empty package slot; a package "Other" with its two texts.
  void AddPackages() {
    ExtensionFile lib;
    lib.fileName = "tools.dll";
    lib.initFunction = "tools_init";
    lib.finalFunction = "tools_final";
    lib.kind = 4;
    lib.functions.push_back({"tool_greet", "greet", 3, 12, 1, {1, 2}});
    ExtensionFunction wide{"tool_wide", "wide", 0, 7, 2, {}};
    // Index 15 is the last kind that is stored. It gets 1 while its neighbours get 2, the default,
    // so a last slot that was skipped or shifted would show up as 2.
    for (int32_t i = 0; i < 20; ++i) wide.argKinds.push_back(i == 15 ? 1 : 2);
    lib.functions.push_back(wide);
    // The two nullopt values are the second and third texts, which load as null pointers; the one
    // in the braces is an empty file slot.
    ExtensionPackage tools{"Tools", std::nullopt, std::nullopt, {lib, std::nullopt}};
    ExtensionPackage other{"Other", "second", "third", {}};
    // Assigns instead of appending, so a test may call this repeatedly and still have three slots.
    game.extensions = {tools, std::nullopt, other};
  }

  void ExpectDamaged(const std::vector<uint8_t>& bytes) {
    EXPECT_FALSE(Load(bytes));
    const std::string expected = "The game file is damaged: chunk EXTN: ";
    // rfind with start position 0 can match only at the very beginning, which makes this a prefix
    // check.
    EXPECT_EQ(error.text.rfind(expected, 0), 0u) << error.text;
    EXPECT_EQ(std::count(error.text.begin(), error.text.end(), '\n'), 1) << error.text;
    EXPECT_EQ(Extension_PackageCount(), 0) << "no records from a damaged chunk";
  }
};

TEST_F(ExtensionLoadTest, EveryFieldLandsInItsRecord) {
  AddPackages();
  ASSERT_TRUE(Load()) << error.text;
  ASSERT_EQ(Extension_PackageCount(), 3);
  // An empty package slot keeps its index, so "Other" is still found at 2.
  EXPECT_EQ(Extension_GetPackage(1), nullptr);

  const CExtensionPackage* tools = Extension_GetPackage(0);
  ASSERT_NE(tools, nullptr);
  EXPECT_STREQ(tools->m_pName, "Tools");
  EXPECT_EQ(tools->m_pSecond, nullptr);
  ASSERT_EQ(tools->m_FileCount, 2);
  const CExtensionFile* file = tools->m_pFiles[0];
  EXPECT_STREQ(file->m_pFileName, "tools.dll");
  EXPECT_STREQ(file->m_pInitFunction, "tools_init");
  EXPECT_STREQ(file->m_pFinalFunction, "tools_final");
  EXPECT_EQ(file->m_Kind, 4);
  ASSERT_EQ(file->m_FunctionCount, 2);

  const CExtensionFunction* greet = file->m_pFunctions[0];
  EXPECT_STREQ(greet->m_pName, "tool_greet");
  EXPECT_STREQ(greet->m_pExternalName, "greet");
  EXPECT_EQ(greet->m_ID, 3);
  EXPECT_EQ(greet->m_Convention, 12);
  EXPECT_EQ(greet->m_ResultKind, 1);
  EXPECT_EQ(greet->m_ArgCount, 2);
  EXPECT_EQ(greet->m_ArgKinds[0], 1);
  EXPECT_EQ(greet->m_ArgKinds[1], 2);
  EXPECT_EQ(greet->m_ArgKinds[2], 2) << "kinds past the count keep their default";

  const CExtensionFunction* wide = file->m_pFunctions[1];
  EXPECT_EQ(wide->m_Convention, 7);
  EXPECT_EQ(wide->m_ArgCount, 20) << "the count is kept past the 16 stored kinds";
  EXPECT_EQ(wide->m_ArgKinds[15], 1);

  // Unlike an empty package slot, an empty file slot still yields a record, with a null name and
  // no functions.
  const CExtensionFile* empty = tools->m_pFiles[1];
  EXPECT_EQ(empty->m_pFileName, nullptr);
  EXPECT_EQ(empty->m_FunctionCount, 0);

  const CExtensionPackage* other = Extension_GetPackage(2);
  ASSERT_NE(other, nullptr);
  EXPECT_STREQ(other->m_pSecond, "second");
  EXPECT_STREQ(other->m_pThird, "third");
  EXPECT_EQ(other->m_FileCount, 0);

  // The code's calls resolve against what was read.
  EXPECT_EQ(Extension_FindFunction("tool_greet"), 3);
  // The argument is a function id, not a position: id 0 is tool_wide, the second function, while
  // the first one has id 3 and takes 2 arguments.
  EXPECT_EQ(Extension_GetArgCount(0), 20);
}

TEST_F(ExtensionLoadTest, AnEmptyChunkEmptiesTheList) {
  AddPackages();
  ASSERT_TRUE(Load());
  ASSERT_EQ(Extension_PackageCount(), 3);
  GameData_Free();
  GC_ReleaseGlobalObject();
  gamebuild::GameBuilder none;
  // One empty slot, not zero packages: the count must become 1, with nothing left of the three
  // packages loaded before.
  none.extensions = {std::nullopt};
  ASSERT_TRUE(Load(none.Build()));
  EXPECT_EQ(Extension_PackageCount(), 1);
  EXPECT_EQ(Extension_GetPackage(0), nullptr);
}

// Offsets inside the first package of AddPackages(), from the chunk body.
size_t PackageRecord(const std::vector<uint8_t>& b) {
  // The body starts with the package count, followed by the slots. A slot holds a position counted
  // from the start of the file, so the word read can be used directly as an index into the bytes.
  return LoaderTest::WordAt(b, LoaderTest::ChunkBody(b, "EXTN") + 4);
}
// Three text words and the file count at +12 come before the first file slot at +16.
size_t FileRecord(const std::vector<uint8_t>& b) { return LoaderTest::WordAt(b, PackageRecord(b) + 16); }
// The function count sits at +16 of the file record and the first slot at +20, so this finds
// tool_greet.
size_t FunctionRecord(const std::vector<uint8_t>& b) { return LoaderTest::WordAt(b, FileRecord(b) + 20); }

TEST_F(ExtensionLoadTest, DamagedChunksGiveOneMessageAndNoRecords) {
  const struct {
    const char* name;
    void (*apply)(std::vector<uint8_t>& b);
  } cases[] = {
      {"package count past the chunk", [](std::vector<uint8_t>& b) { PutWord(b, ChunkBody(b, "EXTN"), 1000); }},
      {"package outside the file", [](std::vector<uint8_t>& b) { PutWord(b, ChunkBody(b, "EXTN") + 4, 0xFFFFFF00); }},
      {"file count past the file", [](std::vector<uint8_t>& b) { PutWord(b, PackageRecord(b) + 12, 0x10000000); }},
      {"negative file count", [](std::vector<uint8_t>& b) { PutWord(b, PackageRecord(b) + 12, 0xFFFFFFFF); }},
      {"file name outside the file", [](std::vector<uint8_t>& b) { PutWord(b, FileRecord(b), uint32_t(b.size())); }},
      {"function offset 0", [](std::vector<uint8_t>& b) { PutWord(b, FileRecord(b) + 20, 0); }},
      {"function id out of range", [](std::vector<uint8_t>& b) { PutWord(b, FunctionRecord(b) + 4, 0x80000000); }},
      {"argument kinds past the file", [](std::vector<uint8_t>& b) { PutWord(b, FunctionRecord(b) + 20, 0x20000000); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AddPackages();
    // A fresh build for each case keeps the damage of the previous one out, so the message can
    // only come from this case's change.
    std::vector<uint8_t> bytes = game.Build();
    c.apply(bytes);
    // ExpectDamaged counts line ends in the whole text, so a message left from the previous case
    // would make it fail.
    error.text.clear();
    ExpectDamaged(bytes);
    // TearDown runs only after the last case, so the loaded state is released here before the next
    // load.
    GameData_Free();
    GC_ReleaseGlobalObject();
  }
}

TEST_F(ExtensionLoadTest, SharedRecordsCannotMultiplyWithoutEnd) {
  // 20 file slots all naming one file record whose 200 function slots all
  // name one function record: 4000 functions from a chunk of under 1 KB.
  constexpr uint32_t kFiles = 20, kFunctions = 200;
  std::vector<uint32_t> words;
  // Positions relative to the chunk body: the package follows the count and one slot at 8, the
  // file record is at 8 + 16 + 80 = 104 and the function record at 104 + 20 + 800 = 924. With its
  // 24 bytes the body is 948 bytes, or 237 words.
  const uint32_t packageAt = 8, fileAt = packageAt + 16 + 4 * kFiles, functionAt = fileAt + 20 + 4 * kFunctions;
  const size_t bodyWords = (functionAt + 24) / 4;
  // Reserves the body as zeros first, because the slots need file positions and those are known
  // only once the image is built.
  game.rawChunks.push_back({"EXTN", std::vector<uint8_t>(4 * bodyWords), ""});
  std::vector<uint8_t> bytes = game.Build();
  const uint32_t body = static_cast<uint32_t>(ChunkBody(bytes, "EXTN"));
  words = {1, body + packageAt, 0, 0, 0, kFiles};
  words.insert(words.end(), kFiles, body + fileAt);
  for (uint32_t w : {0u, 0u, 0u, 0u, kFunctions}) words.push_back(w);
  words.insert(words.end(), kFunctions, body + functionAt);
  for (uint32_t w : {0u, 0u, 12u, 2u, 0u, 0u}) words.push_back(w);
  // Ties the list to the computed layout; a missing or extra word would shift the records away
  // from the positions the slots name.
  ASSERT_EQ(words.size(), bodyWords);
  for (size_t i = 0; i < words.size(); ++i) PutWord(bytes, body + 4 * i, words[i]);
  ExpectDamaged(bytes);
  // Every slot points at a record inside the file, so the refusal has to come from the total
  // number of functions and not from a bad offset.
  EXPECT_NE(error.text.find("more function records than the file can hold"), std::string::npos) << error.text;
}

}  // namespace
