// The profiler on a clock that moves only when the test moves it: the call
// tree and the debugger reply laid out by hand, the frame stream, switching
// off in mid-frame, and the dump file (merged rows, ranking, its period, no
// division by zero before a frame was measured).
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/game_header.h"
#include "base/timing.h"
#include "data/buffer.h"
#include "host/file_write.h"
#include "host/host_clock_manual.h"
#include "net/profiler.h"
#include "support/le_bytes.h"
#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;

class ProfilerTest : public testing::Test {
 protected:
  void SetUp() override {
    clock_ = CManualClock{5000000, 0};
    Timing_SetClock(&clock_);
    Timing_Init();
    clock_.Advance(1000);
    savedVersion_ = g_GameHeader.version;
    savedNewer_ = g_GameHeader.newerRuntime;
    g_GameHeader.version = 15;
    g_GameHeader.newerRuntime = false;  // the older runtime keeps a frame stream
  }
  void TearDown() override {
    CProfiler::Free();
    g_GameHeader.version = savedVersion_;
    g_GameHeader.newerRuntime = savedNewer_;
    Timing_SetClock(nullptr);
    Timing_Init();
  }
  // Opens a sample, lets `micros` pass inside it (after `inner` ran) and closes it.
  template <typename F>
  void Sample(int kind, int id, uint64_t micros, F inner) {
    CProfiler::Push(kind, id);
    inner();
    clock_.Advance(micros);
    CProfiler::Pop();
  }
  void Sample(int kind, int id, uint64_t micros) {
    Sample(kind, id, micros, [] {});
  }
  static std::string Reply() {
    Buffer_Standard b(16, buffer_grow, 1);
    CProfiler::WriteToBuffer(&b);
    return std::string(reinterpret_cast<const char*>(b.m_pData), size_t(b.m_Position));
  }

  CManualClock clock_;
  int savedVersion_ = 0;
  bool savedNewer_ = false;
};

TEST_F(ProfilerTest, ReplyHoldsTheTreeTotalsAndFrameStream) {
  CProfiler::Init(nullptr, 0);
  CProfiler::SetEnabled(true);
  CProfiler::BeginFrame();
  // HandleStep { code 7 (100); built-in 3 { code 7 (50) } } then 10 more.
  Sample(6, 4, 0, [&] {
    Sample(1, 7, 100);
    Sample(0, 3, 0, [&] { Sample(1, 7, 50); });
  });
  clock_.Advance(10);
  CProfiler::EndFrame();

  const std::string reply = Reply();
  LEBytes want;
  want.S32(1).F32(0.16f).F32(0).F32(0).S32(5);
  struct Node {
    uint32_t id, calls, total;
    int32_t child, sibling;
  };
  const Node nodes[] = {
      {0, 0, 0, 1, -1},            // root
      {600004, 1, 150, 2, -1},     // [HandleStep]
      {100007, 1, 100, -1, 3},     // code 7 under HandleStep
      {3, 1, 50, 4, -1},           // built-in 3
      {100007, 1, 50, -1, -1},     // code 7 again, under built-in 3: a node of its own
  };
  for (const Node& n : nodes) want.U32(n.id).U32(n.calls).U32(n.total).S32(n.child).S32(n.sibling);
  want.U32(1);  // the frame stream follows
  want.S32(160).S32(0).S32(5);
  const uint32_t frameTimes[] = {0, 150, 100, 50, 50};
  for (int i = 0; i < 5; ++i)
    want.U32(nodes[i].id).U32(frameTimes[i]).U32((uint32_t(nodes[i].sibling) & 0xFFFF) << 16 | (uint32_t(nodes[i].child) & 0xFFFF));
  EXPECT_EQ(reply, want.b);
  // The reply reset the totals: nothing is measured until the next frame.
  EXPECT_EQ(Reply(), LEBytes().S32(0).b);
}

// The frame stream belongs to the older runtime (the header's runtime
// word), whatever the format's version byte: every game has 15 or more.
TEST_F(ProfilerTest, RootOnlyFramesAndTheNewerRuntime) {
  struct Case {
    int version;
    bool newerRuntime;
    std::string tail;  // what follows the five totals
  };
  const std::string stream = LEBytes().U32(1).S32(40).S32(0).S32(1).S32(60).S32(0).S32(1).b;  // three integers a frame
  const Case cases[] = {
      {15, false, stream},
      {17, false, stream},
      {15, true, LEBytes().U32(0).b},  // no frame stream
      {17, true, LEBytes().U32(0).b},
  };
  for (const Case& c : cases) {
    g_GameHeader.version = c.version;
    g_GameHeader.newerRuntime = c.newerRuntime;
    CProfiler::Init(nullptr, 0);
    CProfiler::SetEnabled(true);
    for (uint64_t t : {40u, 60u}) {
      CProfiler::BeginFrame();
      clock_.Advance(t);
      CProfiler::EndFrame();
    }
    EXPECT_EQ(Reply(), LEBytes().S32(2).F32(0.1f).F32(0).F32(0.04f).S32(1).b + c.tail)
        << c.version << (c.newerRuntime ? " newer runtime" : " older runtime");
  }
}

TEST_F(ProfilerTest, OnlyAFinishedMeasuredFrameIsReported) {
  CProfiler::Init(nullptr, 0);
  // Not enabled: nothing measures.
  CProfiler::BeginFrame();
  EXPECT_FALSE(CProfiler::IsRunning());
  CProfiler::EndFrame();
  EXPECT_EQ(Reply(), LEBytes().S32(0).b);

  CProfiler::SetEnabled(true);
  CProfiler::BeginFrame();
  ASSERT_TRUE(CProfiler::IsRunning());
  CProfiler::Push(6, 4);
  // Asked while the frame runs: one 0, nothing reset.
  EXPECT_EQ(Reply(), LEBytes().S32(0).b);
  // Switched off in mid-frame: measuring stops at once and the frame does not count.
  CProfiler::SetEnabled(false);
  EXPECT_FALSE(CProfiler::IsRunning());
  CProfiler::EndFrame();
  EXPECT_EQ(Reply(), LEBytes().S32(0).b);

  // The next enabled frame starts with no open sample: a stray close does nothing.
  CProfiler::SetEnabled(true);
  CProfiler::BeginFrame();
  CProfiler::Pop();
  Sample(6, 12, 30);
  CProfiler::EndFrame();
  const std::string reply = Reply();
  ASSERT_GT(reply.size(), 20u);
  EXPECT_EQ(reply.substr(16, 4), LEBytes().S32(3).b);  // root, HandleStep from before, DrawRoom

  // Paused: off at once, on again only at the next frame start.
  CProfiler::BeginFrame();
  CProfiler::SetPaused(true);
  EXPECT_FALSE(CProfiler::IsRunning());
  CProfiler::SetPaused(false);
  EXPECT_FALSE(CProfiler::IsRunning());
  CProfiler::BeginFrame();
  EXPECT_TRUE(CProfiler::IsRunning());
}

class ProfilerDumpTest : public ProfilerTest {
 protected:
  void SetUp() override {
    ProfilerTest::SetUp();
    dir_ = fs::temp_directory_path() / ("profiler_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    file_ = (dir_ / "profile.txt").string();
  }
  void TearDown() override {
    fs::remove_all(dir_);
    ProfilerTest::TearDown();
  }
  fs::path dir_;
  std::string file_;
};

TEST_F(ProfilerDumpTest, RowsMergeByKeyAndRankByTotal) {
  CProfiler::Init(file_.c_str(), 0);  // a dump run profiles from the first frame
  for (int frame = 0; frame < 2; ++frame) {
    CProfiler::BeginFrame();
    // SpriteDraw under HandleStep and under DrawRoom: one row in the dump.
    Sample(6, 4, 100, [&] { Sample(6, 15, 300); });
    Sample(6, 12, 0, [&] { Sample(6, 15, 500); });
    Sample(1, 99999, 20);  // a code entry no table knows
    CProfiler::EndFrame();
  }
  CProfiler::Finish();
  const std::string text = ReadFileText(file_);
  const char* lines[] = {
      "Frame Count:                   2\n",
      "Frame total ms:                1\n",
      "Average frame time(ms):        0.92\n",
      "\n\nCALL                                               MS/FRAME     MS/CALL      CALLS/FRAME\n"
      "[SpriteDraw]                                       0.800        0.400        2.000\n"
      "[DrawRoom]                                         0.500        0.500        1.000\n"
      "[HandleStep]                                       0.400        0.400        1.000\n"
      "<?>                                                0.020        0.020        1.000\n",
  };
  for (const char* l : lines) EXPECT_NE(text.find(l), std::string::npos) << l << "\nin:\n" << text;
}

TEST_F(ProfilerDumpTest, DumpsOnItsPeriodAndNeverDividesByZero) {
  CProfiler::Init(file_.c_str(), 1);
  // No frame measured yet: the averages stay finite.
  CProfiler::Dump();
  const std::string empty = ReadFileText(file_);
  EXPECT_NE(empty.find("Average frame time(ms):        0.00\n"), std::string::npos) << empty;
  EXPECT_EQ(empty.find("nan"), std::string::npos) << empty;
  EXPECT_EQ(empty.find("inf"), std::string::npos) << empty;
  fs::remove(file_);

  // The first frame end starts the period; the first end more than a second later dumps.
  const bool dumpedAfter[] = {false, false, true};
  for (bool dumped : dumpedAfter) {
    CProfiler::BeginFrame();
    clock_.Advance(600000);
    CProfiler::EndFrame();
    EXPECT_EQ(fs::exists(file_), dumped);
  }
}

// A dump the disk cannot take (the device takes no byte, as a full disk) is
// said, as one that does not open is, and an earlier dump stays as it was.
int64_t FullDiskWrite(int, const void*, size_t) {
  errno = ENOSPC;
  return -1;
}

TEST_F(ProfilerDumpTest, ADumpTheDiskCannotTakeIsSaid) {
  std::ofstream(file_) << "earlier dump";
  HostFileDevice full = *HostFileDevice_Posix();
  full.Write = FullDiskWrite;
  HostFileDevice_Set(&full);
  CProfiler::Init(file_.c_str(), 0);
  testing::internal::CaptureStdout();
  CProfiler::Dump();
  const std::string said = testing::internal::GetCapturedStdout();
  HostFileDevice_Set(nullptr);
  EXPECT_NE(said.find("Dumping profile data to " + file_ + "\n...FAILED to write file\n"), std::string::npos) << said;
  EXPECT_EQ(ReadFileText(file_), "earlier dump");
}

}  // namespace
