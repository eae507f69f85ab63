// The achievement queue and its cache file: the file's bytes laid out by
// hand, a damaged file left alone, the queue's bound and the posting step.
#include <string>
#include <vector>

#include "services/achievements.h"
#include "services_fixture.h"

namespace {

// Type 1 "a" = 5, then type 2 "bb" = 0.5f.
const std::string kTwoEntries("\x01\x00\x00\x00" "a\x00" "\x05\x00\x00\x00"
                              "\x02\x00\x00\x00" "bb\x00" "\x00\x00\x00\x3F",
                              21);
constexpr const char* kCacheFile = "playerachievementcache.dat";

std::string Describe(const std::vector<AchievementQueueEntry>& queue) {
  std::string s;
  for (const AchievementQueueEntry& e : queue)
    s += std::to_string(e.type) + ":" + e.name + ":" + std::to_string(e.value) + " ";
  return s;
}

class AchievementCacheTest : public ServicesTest {
 protected:
  void TearDown() override {
    Orbo_InitAchievements();
    ServicesTest::TearDown();
  }
  // A fresh start: the queue emptied, then the cache file loaded.
  void Restart() {
    Orbo_InitAchievements();
    Orbo_LoadAchievementCache();
  }
};

TEST_F(AchievementCacheTest, AFileLaidOutByHandLoadsAndIsWrittenBackTheSame) {
  WriteText(Save(kCacheFile), kTwoEntries);
  Restart();
  EXPECT_EQ(Describe(Orbo_QueuedAchievements()), "1:a:5 2:bb:1056964608 ");
  std::remove(Save(kCacheFile).c_str());
  Orbo_FlushAchievementCache();
  EXPECT_EQ(ReadText(Save(kCacheFile)), kTwoEntries);
  EXPECT_EQ(AchievementCache_Encode(Orbo_QueuedAchievements()),
            std::vector<uint8_t>(kTwoEntries.begin(), kTwoEntries.end()));
}

TEST_F(AchievementCacheTest, ADamagedFileIsIgnoredWhole) {
  const std::string cases[] = {
      kTwoEntries.substr(0, 20),                       // the last value cut short
      kTwoEntries.substr(0, 12),                       // a name without its end
      kTwoEntries + std::string("\x01\x00", 2),        // a type cut short
  };
  for (const std::string& bytes : cases) {
    WriteText(Save(kCacheFile), bytes);
    TakeErrorLines();
    Restart();
    EXPECT_TRUE(Orbo_QueuedAchievements().empty()) << bytes.size();
    EXPECT_EQ(TakeErrorLines(), "The achievement cache \"playerachievementcache.dat\" is damaged and is ignored\n");
    // The file is kept as it was: an empty queue writes nothing.
    Orbo_FlushAchievementCache();
    EXPECT_EQ(ReadText(Save(kCacheFile)), bytes);
  }
}

TEST_F(AchievementCacheTest, TheQueueHoldsAtMost2049Reports) {
  std::vector<AchievementQueueEntry> many;
  for (uint32_t i = 0; i < 2100; ++i) many.push_back({1, "n", i});
  const std::vector<uint8_t> bytes = AchievementCache_Encode(many);
  WriteText(Save(kCacheFile), std::string(bytes.begin(), bytes.end()));
  Restart();
  std::vector<AchievementQueueEntry> queue = Orbo_QueuedAchievements();
  ASSERT_EQ(queue.size(), 2049u);
  EXPECT_EQ(queue.back().value, 2048u);
  Orbo_QueueAchievement(1, "late", 1);
  queue = Orbo_QueuedAchievements();
  EXPECT_EQ(queue.back().name, "n");
}

// With a service: a refused report goes behind the others and the next
// attempt comes 601 frames later; an accepted one leaves the queue and the
// file; a report of an unknown type is dropped.
TEST_F(AchievementCacheTest, ThePostingStep) {
  Orbo_InitAchievements();
  Orbo_QueueAchievement(1, "first", 1);
  Orbo_QueueAchievement(2, "second", 2);
  Orbo_SetAchievementsAvailable(true);
  Orbo_UpdateAchievements();  // posts "first"
  Orbo_SetAchievementPostState(kAchievementFailed);
  Orbo_UpdateAchievements();
  EXPECT_EQ(Describe(Orbo_QueuedAchievements()), "2:second:2 1:first:1 ");
  // 600 frames of waiting, and the frame that finds the wait over.
  for (int frame = 0; frame < 601; ++frame) {
    EXPECT_EQ(Orbo_GetAchievementPostState(), kAchievementWaiting) << frame;
    Orbo_UpdateAchievements();
  }
  EXPECT_EQ(Orbo_GetAchievementPostState(), kAchievementIdle);
  Orbo_UpdateAchievements();  // posts "second"
  EXPECT_EQ(Orbo_GetAchievementPostState(), kAchievementPosting);
  Orbo_SetAchievementPostState(kAchievementPosted);
  Orbo_UpdateAchievements();
  EXPECT_EQ(Describe(Orbo_QueuedAchievements()), "1:first:1 ");
  EXPECT_EQ(ReadText(Save(kCacheFile)), std::string("\x01\x00\x00\x00" "first\x00" "\x01\x00\x00\x00", 14));
  // A type the service does not know is dropped, and the queue rests.
  Orbo_QueueAchievement(7, "odd", 0);
  Orbo_UpdateAchievements();  // posts "first"
  Orbo_SetAchievementPostState(kAchievementPosted);
  Orbo_UpdateAchievements();  // removes it
  Orbo_UpdateAchievements();  // drops "odd"
  EXPECT_TRUE(Orbo_QueuedAchievements().empty());
  EXPECT_EQ(Orbo_GetAchievementPostState(), kAchievementWaiting);
  Orbo_SetAchievementsAvailable(false);
}

}  // namespace
