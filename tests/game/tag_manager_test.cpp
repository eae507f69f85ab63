// Asset tags: the TAGS chunk laid out by hand and written by the builder,
// and the tag operations.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "game/tag_manager.h"
#include "loader_fixture.h"

namespace {

class TagManagerTest : public LoaderTest {
 protected:
  CapturedConsole debug;
  tagIConsole* savedDebug = nullptr;

  void SetUp() override {
    LoaderTest::SetUp();
    savedDebug = DebugConsole;
    DebugConsole = &debug;
    TagManager_Free();
  }
  void TearDown() override {
    DebugConsole = savedDebug;
    LoaderTest::TearDown();  // frees the image and the tags with it
  }

  // The asset's tags as texts, in list order.
  static std::vector<std::string> Tags(int32_t index, int32_t type) {
    std::vector<std::string> out;
    if (const TagList* l = TagManager_GetAssetTags(index, type))
      for (int32_t i = 0; i < l->count; ++i) out.push_back(l->tags[i]);
    return out;
  }
  static bool Add(int32_t index, int32_t type, std::vector<const char*> tags) {
    return TagManager_AddTags(index, type, tags.data(), int32_t(tags.size()));
  }
  static bool Remove(int32_t index, int32_t type, std::vector<const char*> tags) {
    return TagManager_RemoveTags(index, type, tags.data(), int32_t(tags.size()));
  }
  static bool Has(int32_t index, int32_t type, std::vector<const char*> tags, bool all) {
    return TagManager_HasTags(index, type, tags.data(), int32_t(tags.size()), all);
  }
  static std::set<int32_t> Ids(std::vector<const char*> tags, int32_t type) {
    int32_t n = 0;
    int32_t* ids = TagManager_GetAssetIds(tags.data(), int32_t(tags.size()), type, &n);
    std::set<int32_t> out(ids, ids + n);
    KX_FREE(ids);
    return out;
  }
};

// A TAGS chunk laid out by hand from the field list: version, the name
// count and name offsets, the entry count and entry offsets, then the
// entries and the texts, all inside the chunk body. Offsets are patched once
// the body's place in the file is known.
TEST_F(TagManagerTest, AHandLaidChunkLoads) {
  // Body words (w = word index):
  //  0 version 1 | 1 T=2 | 2 name "enemy" | 3 name "boss" | 4 A=2 | 5 entry0 | 6 entry1
  //  entry0 at word 7: key (sprite 1), count 1, "enemy"
  //  entry1 at word 10: key (object 3), count 2, "enemy", "boss"
  //  texts at word 14: "enemy\0\0\0" (2 words), "boss\0\0\0\0" (2 words)
  std::vector<uint32_t> words = {1, 2, 0, 0, 2, 0, 0,
                                 (1u << 24) | 1u, 1, 0,
                                 3u, 2, 0, 0};
  const size_t textWord = words.size();
  std::vector<uint8_t> body(words.size() * 4);
  const char texts[] = "enemy\0\0\0boss\0\0\0\0";
  body.insert(body.end(), texts, texts + 16);
  game.rawChunks.push_back({"TAGS", body, "OBJT"});
  std::vector<uint8_t> bytes = game.Build();
  const size_t at = ChunkBody(bytes, "TAGS");
  auto offset = [&](size_t word) { return uint32_t(at + 4 * word); };
  const uint32_t enemy = offset(textWord), boss = offset(textWord + 2);
  words[2] = enemy, words[3] = boss, words[5] = offset(7), words[6] = offset(10);
  words[9] = enemy, words[12] = enemy, words[13] = boss;
  for (size_t i = 0; i < words.size(); ++i) PutWord(bytes, at + 4 * i, words[i]);

  ASSERT_TRUE(Load(bytes)) << error.text;
  EXPECT_EQ(Tags(1, 1), (std::vector<std::string>{"enemy"}));
  EXPECT_EQ(Tags(3, 0), (std::vector<std::string>{"enemy", "boss"}));
  EXPECT_TRUE(Tags(1, 0).empty());
  // Names in the image are the interned ones: entries share their addresses.
  EXPECT_EQ(TagManager_GetAssetTags(1, 1)->tags[0], TagManager_GetAssetTags(3, 0)->tags[0]);
  EXPECT_EQ(Ids({"enemy"}, -1), (std::set<int32_t>{1, 3}));
  EXPECT_EQ(Ids({"boss"}, -1), (std::set<int32_t>{3}));
  EXPECT_EQ(Ids({"enemy"}, 1), (std::set<int32_t>{1}));
}

TEST_F(TagManagerTest, TheBuilderWritesWhatTheLoaderReads) {
  game.tagNames = {"unused"};
  game.assetTags = {{1, 0, {"player", "hero"}}, {3, 2, {"level"}}, {0, 0x1000001, {"wide"}}};
  std::vector<uint8_t> bytes = game.Build();
  const size_t at = ChunkBody(bytes, "TAGS");
  EXPECT_EQ(WordAt(bytes, at), 1u);      // version
  EXPECT_EQ(WordAt(bytes, at + 4), 5u);  // unused, player, hero, level, wide
  EXPECT_EQ(WordAt(bytes, at + 4 * 7), 3u);  // entries
  const uint32_t entry0 = WordAt(bytes, at + 4 * 8);
  EXPECT_EQ(WordAt(bytes, entry0), (1u << 24) | 0u);
  EXPECT_EQ(WordAt(bytes, entry0 + 4), 2u);
  ASSERT_TRUE(Load(bytes)) << error.text;
  EXPECT_EQ(Tags(0, 1), (std::vector<std::string>{"player", "hero"}));
  EXPECT_EQ(Tags(2, 3), (std::vector<std::string>{"level"}));
  // Only 24 index bits are kept: index 0x1000001 is index 1.
  EXPECT_EQ(Tags(1, 0), (std::vector<std::string>{"wide"}));
  EXPECT_EQ(TagManager_AssetKey(0x1000001, 1), TagManager_AssetKey(1, 1));
  // A name from the list that no asset uses is known: testing for it drops
  // nothing.
  EXPECT_FALSE(Has(0, 1, {"unused"}, true));
}

TEST_F(TagManagerTest, AnotherVersionLeavesTheTablesEmpty) {
  game.assetTags = {{1, 0, {"a"}}};
  std::vector<uint8_t> bytes = game.Build();
  PutWord(bytes, ChunkBody(bytes, "TAGS"), 2);
  ASSERT_TRUE(Load(bytes));
  EXPECT_NE(debug.text.find("unknown TAGS_VERSION:2 expected:1\n"), std::string::npos);
  EXPECT_EQ(TagManager_GetAssetTags(0, 1), nullptr);
}

TEST_F(TagManagerTest, DamagedChunksFailTheLoad) {
  struct Case {
    const char* what;
    size_t word;  // body word to overwrite
    uint32_t value;
  } cases[] = {
      {"name count past the chunk", 1, 0x40000000},
      {"name offset outside the file", 2, 0xFFFFFFF0},
      {"entry count past the chunk", 3, 1000},
      {"entry offset outside the file", 4, 0x7FFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gamebuild::GameBuilder g;
    g.assetTags = {{1, 0, {"a"}}};
    std::vector<uint8_t> bytes = g.Build();
    PutWord(bytes, ChunkBody(bytes, "TAGS") + 4 * c.word, c.value);
    error.text.clear();
    EXPECT_FALSE(Load(bytes));
    EXPECT_NE(error.text.find("damaged"), std::string::npos) << error.text;
    EXPECT_EQ(TagManager_GetAssetTags(0, 1), nullptr);
    GameData_Free();
  }
}

TEST_F(TagManagerTest, AddingRemovingAndClearingWithoutAChunk) {
  // A game without a TAGS chunk starts with empty tables.
  EXPECT_EQ(TagManager_GetAssetTags(0, 1), nullptr);
  EXPECT_FALSE(TagManager_ClearTags(0, 1));
  EXPECT_TRUE(Add(0, 1, {"a", "b", "c"}));
  // The same tag twice keeps one copy; the second call adds nothing.
  EXPECT_FALSE(Add(0, 1, {"a"}));
  EXPECT_TRUE(Add(0, 1, {"a", "d"}));
  EXPECT_EQ(Tags(0, 1), (std::vector<std::string>{"a", "b", "c", "d"}));
  // Removing the first tag moves the last into its place.
  EXPECT_TRUE(Remove(0, 1, {"a"}));
  EXPECT_EQ(Tags(0, 1), (std::vector<std::string>{"d", "b", "c"}));
  EXPECT_FALSE(Remove(0, 1, {"never", "a"}));
  // Empty texts are dropped, tags are case-sensitive.
  EXPECT_TRUE(Add(0, 1, {"", "Enemy"}));
  EXPECT_TRUE(Add(0, 1, {"enemy"}));
  EXPECT_EQ(Tags(0, 1), (std::vector<std::string>{"d", "b", "c", "Enemy", "enemy"}));
  // Negative indices are refused.
  EXPECT_FALSE(Add(-1, 1, {"x"}));
  EXPECT_FALSE(Remove(-1, 1, {"d"}));
  EXPECT_FALSE(TagManager_ClearTags(-1, 1));
  // Clearing keeps the entry, empty.
  EXPECT_TRUE(TagManager_ClearTags(0, 1));
  ASSERT_NE(TagManager_GetAssetTags(0, 1), nullptr);
  EXPECT_EQ(TagManager_GetAssetTags(0, 1)->count, 0);
}

TEST_F(TagManagerTest, TestsInAllAndAnyMode) {
  Add(2, 0, {"red", "big"});
  Add(5, 0, {"blue"});
  struct Case {
    std::vector<const char*> tags;
    bool all, any;
  } cases[] = {
      {{"red"}, true, true},
      {{"red", "big"}, true, true},
      {{"red", "blue"}, false, true},  // blue is a tag, just not this asset's
      {{"nothing", "none"}, true, false},  // no known tag left: all true, any false
      {{}, true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Has(2, 0, c.tags, true), c.all);
    EXPECT_EQ(Has(2, 0, c.tags, false), c.any);
  }
  // An untagged asset answers false in both modes.
  EXPECT_FALSE(Has(3, 0, {"nothing"}, true));
  EXPECT_FALSE(Has(3, 0, {"red"}, false));
}

TEST_F(TagManagerTest, SearchesFilterByTypeAndGrowPastTheirFirstRoom) {
  for (int32_t i = 0; i < 300; ++i) Add(i, 1, {"many"});
  Add(700, 4, {"many"});
  EXPECT_EQ(Ids({"many"}, 1).size(), 300u);
  EXPECT_EQ(Ids({"many"}, 4), (std::set<int32_t>{700}));
  EXPECT_EQ(Ids({"many"}, -1).size(), 301u);
  EXPECT_TRUE(Ids({"unknown"}, -1).empty());
  int32_t n = 5;
  EXPECT_EQ(TagManager_GetAssetIds(nullptr, 0, -1, &n), nullptr);
  EXPECT_EQ(n, 0);
}

}  // namespace
