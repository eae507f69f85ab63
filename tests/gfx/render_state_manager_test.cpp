/*
 * Checks a cache that holds render and sampler states, remembers the values last sent, and passes
 * only the differences to a sink when flushed. The fixture attaches a recording sink and flushes
 * once, so current and sent values agree when a test begins. Tests then change, push or pop states
 * and look at Summary, which is nonzero while something waits to be sent, or at what the sink
 * received.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "data/buffer.h"

#include "gfx/render_state_manager.h"
#include "gfx_test_support.h"

namespace {

struct Sent {
  bool render;
  int index, value;
};

class SinkRecorder final : public IRenderStateSink {
 public:
  std::vector<Sent> sent;
  void SetRenderState(int state, int value) override { sent.push_back({true, state, value}); }
  // Packs stage and state into one number, so state 8 of stage 7 is recorded as 78. This stays
  // unique because states run from 0 to 9.
  void SetSamplerState(int stage, int state, int value) override { sent.push_back({false, stage * 10 + state, value}); }
};

class RenderStateCache : public ::testing::Test {
 protected:
  void SetUp() override {
    cache.SetSink(&sink);
    // Sends the starting values and then forgets them, so that later entries come from the test
    // itself.
    cache.Flush();
    sink.sent.clear();
  }
  CRenderStateManager cache;
  SinkRecorder sink;
};

TEST_F(RenderStateCache, AfterResetEveryStateIsSentInAscendingOrder) {
  cache.Reset();
  EXPECT_NE(cache.Summary(), 0u);
  cache.Flush();
  // 36 render states, then 10 sampler states for each of 8 stages.
  ASSERT_EQ(sink.sent.size(), 36u + 80u);
  for (int i = 0; i < 36; ++i) {
    EXPECT_TRUE(sink.sent[i].render);
    EXPECT_EQ(sink.sent[i].index, i);
  }
  EXPECT_EQ(sink.sent[0].value, 0);
  for (int i = 0; i < 80; ++i) {
    EXPECT_FALSE(sink.sent[36 + i].render);
    EXPECT_EQ(sink.sent[36 + i].index, i);
  }
  EXPECT_EQ(cache.Summary(), 0u);
}

TEST_F(RenderStateCache, ChangingAndRestoringAStateLeavesNothingToSend) {
  cache.SetRenderState(kRS_AlphaBlendEnable, 0);
  EXPECT_NE(cache.Summary(), 0u);
  // 1 is the value already sent, so returning to it withdraws the pending change.
  cache.SetRenderState(kRS_AlphaBlendEnable, 1);
  EXPECT_EQ(cache.Summary(), 0u);
  cache.Flush();
  EXPECT_TRUE(sink.sent.empty());
}

TEST_F(RenderStateCache, OnlyDirtyStatesAreSentAndSamplersOfEveryStageCount) {
  // Set first but sent last: a flush goes by kind and index, not by the order of the calls.
  cache.SetSamplerState(7, kSS_MaxAniso, 4);
  cache.SetRenderState(kRS_SrcBlend, 2);
  cache.SetRenderState(kRS_CullMode, 2);
  cache.Flush();
  ASSERT_EQ(sink.sent.size(), 3u);
  EXPECT_TRUE(sink.sent[0].render && sink.sent[0].index == 6 && sink.sent[0].value == 2);
  EXPECT_TRUE(sink.sent[1].render && sink.sent[1].index == 8);
  EXPECT_TRUE(!sink.sent[2].render && sink.sent[2].index == 78 && sink.sent[2].value == 4);
  EXPECT_EQ(cache.GetSentSamplerState(7, kSS_MaxAniso), 4);
}

TEST_F(RenderStateCache, RenderStatesOneToThirtyFiveGoToABuffer) {
  cache.SetRenderState(kRS_AlphaRef, 0x44);
  Buffer_Standard buffer(0, buffer_grow, 1);
  cache.WriteRenderStates(&buffer);
  ASSERT_EQ(buffer.m_UsedSize, 35 * 4);
  int32_t words[35];
  std::memcpy(words, buffer.m_pData, sizeof words);
  // State 0 is left out, so state n sits at word n - 1.
  EXPECT_EQ(words[kRS_AlphaRef - 1], 0x44);
  EXPECT_EQ(words[kRS_ColourWriteEnable - 1], 15);
  EXPECT_EQ(words[34], 6);  // destination alpha blend, the last
}

TEST_F(RenderStateCache, OutOfRangeReadsGiveZero) {
  EXPECT_EQ(cache.GetRenderState(36), 0);
  EXPECT_EQ(cache.GetRenderState(-1), 0);
  EXPECT_EQ(cache.GetSamplerState(8, 0), 0);
  EXPECT_EQ(cache.GetSamplerState(0, 10), 0);
  // A valid read gives a nonzero default, so the zeros above come from the range check.
  EXPECT_EQ(cache.GetRenderState(kRS_ColourWriteEnable), 15);
}

TEST_F(RenderStateCache, ThirtyThirdPushReportsAndPopRestoresTheThirtySecond) {
  ConsoleCapture capture;
  for (int i = 0; i < 32; ++i) {
    cache.SetRenderState(kRS_AlphaRef, i);
    cache.Push();
  }
  EXPECT_TRUE(capture.errors.text.empty());
  cache.SetRenderState(kRS_AlphaRef, 99);
  // The stack already holds 32 snapshots, with values 0 to 31. This push stores nothing, so 99 is
  // lost and the next pop brings back 31.
  cache.Push();
  EXPECT_EQ(capture.errors.text, "GPU state stack has run out of space\n");
  EXPECT_EQ(cache.Depth(), 32);
  cache.Pop();
  EXPECT_EQ(cache.GetRenderState(kRS_AlphaRef), 31);
  while (cache.Depth() > 0) cache.Pop();
}

TEST_F(RenderStateCache, PopAtTheBottomReportsAndRestoresTheBottomSnapshot) {
  cache.SetRenderState(kRS_SrcBlend, 2);
  cache.Push();
  cache.Pop();
  cache.SetRenderState(kRS_SrcBlend, 9);
  ConsoleCapture capture;
  // The depth is already 0, but the snapshot from the earlier push is still in the bottom slot, so
  // 9 goes back to 2.
  cache.Pop();
  EXPECT_EQ(capture.errors.text, "Attempting to drop below bottom of GPU state stack\n");
  EXPECT_EQ(cache.GetRenderState(kRS_SrcBlend), 2);
  EXPECT_EQ(cache.Depth(), 0);
}

TEST_F(RenderStateCache, PopMarksOnlyStatesThatDifferFromTheSentValues) {
  cache.Push();
  // Not flushed, so the sent values still match the snapshot when it is popped.
  cache.SetRenderState(kRS_ZEnable, 1);
  cache.Pop();  // back to the sent value: nothing to send
  EXPECT_EQ(cache.Summary(), 0u);
}

}  // namespace
