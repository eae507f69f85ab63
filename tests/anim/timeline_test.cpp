// Timelines: the TMLN reader over a chunk laid out by hand from its field
// list, the moment operations, and indices that deleting leaves in place.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "anim/timeline.h"
#include "base/game_data.h"
#include "base/memory_manager.h"
#include "game/game_chunks.h"
#include "support/le_bytes.h"

namespace {

// Events "loaded" by the hooks: the record offset they were read from.
std::vector<uint32_t> g_loaded;
// Holds what the destroy hook received, shifted back down to record offsets, so it can be compared
// with the offsets the load hook saw.
std::vector<uintptr_t> g_destroyed;

class TimelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_loaded.clear();
    g_destroyed.clear();
    TimelineEventHooks hooks;
    hooks.load = [](uint32_t record) -> void* {
      g_loaded.push_back(record);
      // The shift keeps the low bit clear. Script moments read back as (script << 1) | 1, so a
      // loaded event can't be mistaken for one.
      return reinterpret_cast<void*>(uintptr_t(record) << 4);  // an even, recognisable pointer
    };
    hooks.destroy = [](void* event) { g_destroyed.push_back(reinterpret_cast<uintptr_t>(event) >> 4); };
    TimeLine_InstallEventHooks(hooks);
    TimeLine_Reset();
  }
  void TearDown() override {
    // Runs while the recording hooks are still installed, because the event pointers are made-up
    // numbers that only the recording destroy hook can take.
    TimeLine_FreeAll();
    TimeLine_InstallEventHooks(TimelineEventHooks{});
  }

  // Installs the image (texts, then the body at `bodyStart`) and reads it.
  static void Read(const LEBytes& image, uint32_t bodyStart) {
    // The reader works on this separate copy, so what it reads doesn't depend on the caller's
    // LEBytes staying alive.
    auto* bytes = static_cast<uint8_t*>(KX_ALLOC(image.b.size()));
    std::memcpy(bytes, image.b.data(), image.b.size());
    GameData_SetImage(bytes, image.b.size());
    // The size counts only from the body on, but the offsets inside the body are measured from the
    // image start, hence the third argument.
    TimeLine_Load(g_GameData.image + bodyStart, uint32_t(image.b.size() - bodyStart), g_GameData.image);
  }
};

TEST_F(TimelineTest, TheReaderTakesEveryFieldOfAHandLaidChunk) {
  // Offsets: 8 "walk", 16 the body: count 3, record offsets (32, 0, 56);
  // record at 32: name 8, 2 moments (5, event 100) (9, event 200); record at
  // 56: name 0, no moments.
  LEBytes image;
  image.U32(0).U32(0).Str("walk");
  while (image.b.size() < 16) image.b += '\0';
  image.S32(3).U32(32).U32(0).U32(56);
  // Takes 8 + 2 * 8 = 24 bytes, which puts the next record at 32 + 24 = 56.
  image.U32(8).S32(2).S32(5).U32(100).S32(9).U32(200);
  image.U32(0).S32(0);
  // Checks the hand-computed offsets before they are used: 16 + 16 + 24 + 8 = 64.
  ASSERT_EQ(image.b.size(), 64u);
  Read(image, 16);

  EXPECT_EQ(TimeLine_Count(), 3);
  // The zero record offset at index 1 keeps its place in the count but makes no timeline. A zero
  // name offset, as at index 2, makes an existing timeline with an empty name.
  EXPECT_EQ(TimeLine_CountExisting(), 2);
  EXPECT_STREQ(TimeLine_GetName(0), "walk");
  EXPECT_STREQ(TimeLine_GetName(1), "<undefined>");
  EXPECT_STREQ(TimeLine_GetName(2), "");
  EXPECT_EQ(TimeLine_FindByName("walk"), 0);
  CTimeLine* walk = TimeLine_Find(0);
  ASSERT_NE(walk, nullptr);
  ASSERT_EQ(walk->GetMomentCount(), 2);
  EXPECT_EQ(walk->GetMomentTime(0), 5);
  EXPECT_EQ(walk->GetMomentTime(1), 9);
  EXPECT_EQ(g_loaded, (std::vector<uint32_t>{100, 200}));
  EXPECT_EQ(walk->GetMomentEvent(1), uintptr_t(200) << 4);
  EXPECT_EQ(walk->GetMomentEvent(2), 0u);
  EXPECT_EQ(TimeLine_Find(2)->GetMomentCount(), 0);
}

// Each body starts at image offset 4. In the last case the count and one offset fill 4 to 11, so
// the record is at 12, and its steps run 9 then 5.
TEST_F(TimelineTest, DamagedChunksAreRefused) {
  struct Case {
    const char* what;
    LEBytes body;
  } cases[] = {
      {"count past the chunk", LEBytes().S32(5).U32(0)},
      {"record outside the chunk", LEBytes().S32(1).U32(900)},
      {"moments out of order", LEBytes().S32(1).U32(12).U32(0).S32(2).S32(9).U32(0).S32(5).U32(0)},
  };
  for (Case& c : cases) {
    LEBytes image;
    image.U32(0);
    image.Add(c.body);
    EXPECT_THROW(Read(image, 4), GameDataError) << c.what;
  }
}

TEST_F(TimelineTest, MomentsStayInStepOrderAndSearchesFindTheirNeighbours) {
  const int32_t t = TimeLine_Add();
  CTimeLine* line = TimeLine_Find(t);
  line->AddMoment(20, 1);
  line->AddMoment(10, 2);
  line->AddMoment(30, 3);
  line->AddMoment(15, 4);
  line->AddMoment(10, 9);  // a moment already there stays
  EXPECT_EQ(line->GetMomentCount(), 4);
  EXPECT_EQ(line->GetMomentTime(1), 15);
  // Step 10 still holds script 2, giving (2 << 1) | 1 = 5; the second add with 9 changed nothing.
  EXPECT_EQ(line->GetMomentEvent(0), (uintptr_t(2) << 1) | 1);
  line->SetMomentScript(10, 7);
  EXPECT_EQ(line->GetMomentEvent(0), (uintptr_t(7) << 1) | 1);
  line->ClearMoment(15);
  EXPECT_EQ(line->GetMomentCount(), 3);
  // Steps 10, 20 and 30 remain, so 20.5 falls between indices 1 and 2. With no match, the forward
  // search gives the count and the backward one -1, also on an empty line.
  EXPECT_EQ(line->FindMomentAtOrAfter(20.5), 2);
  EXPECT_EQ(line->FindMomentAtOrBefore(20.5), 1);
  EXPECT_EQ(line->FindMomentAtOrAfter(31), 3);
  EXPECT_EQ(line->FindMomentAtOrBefore(9), -1);
  line->Clear();
  EXPECT_EQ(line->FindMomentAtOrAfter(1), 0);
  EXPECT_EQ(line->FindMomentAtOrBefore(1), -1);
}

TEST_F(TimelineTest, DeletingLeavesEveryOtherIndexInPlace) {
  const int32_t a = TimeLine_Add(), b = TimeLine_Add(), c = TimeLine_Add();
  EXPECT_STREQ(TimeLine_GetName(b), "__newtimeline1");
  CTimeLine* lineC = TimeLine_Find(c);
  EXPECT_TRUE(TimeLine_Delete(a));
  EXPECT_FALSE(TimeLine_Delete(a));
  EXPECT_FALSE(TimeLine_Exists(a));
  EXPECT_STREQ(TimeLine_GetName(a), "<undefined>");
  EXPECT_EQ(TimeLine_Find(c), lineC);  // an instance running c still runs c
  EXPECT_STREQ(TimeLine_GetName(c), "__newtimeline2");
  EXPECT_EQ(TimeLine_Count(), 3);
  // The new timeline goes on the end; the slot freed at index 0 is not reused.
  EXPECT_EQ(TimeLine_Add(), 3);
  EXPECT_STREQ(TimeLine_GetName(3), "__newtimeline3");
  EXPECT_STREQ(TimeLine_GetName(-1), "<undefined>");
  EXPECT_STREQ(TimeLine_GetName(4), "<undefined>");
}

TEST_F(TimelineTest, EventsDroppedWhileAMomentRunsAreFreedWhenItReturns) {
  LEBytes image;
  image.U32(0).U32(0);
  // The body is at 8 and its record at 16: no name, one moment at step 3 with event 64.
  image.S32(1).U32(16).U32(0).S32(1).S32(3).U32(64);
  Read(image, 8);
  TimeLine_EnterMoment();
  EXPECT_TRUE(TimeLine_Delete(0));  // the moment deletes its own timeline
  // The delete has already succeeded, but the event must outlive the moment still running it, so
  // the destroy hook waits for the leave call.
  EXPECT_TRUE(g_destroyed.empty());
  TimeLine_LeaveMoment();
  EXPECT_EQ(g_destroyed, (std::vector<uintptr_t>{64}));
}

}  // namespace
