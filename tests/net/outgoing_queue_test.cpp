// A stream's outgoing queue: bytes go out whole and in order across its
// blocks, and the blocks it lets go are taken again by the next queue
// (warm memory), up to the pool's bound.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/timing.h"
#include "host/host_clock_manual.h"
#include "net/networking.h"
#include "net/outgoing_queue.h"

namespace {

class OutgoingQueueTest : public ::testing::Test {
 protected:
  void SetUp() override { OutgoingQueue_ReleasePool(); }
  void TearDown() override { OutgoingQueue_ReleasePool(); }
};

TEST_F(OutgoingQueueTest, BytesGoOutInOrderAcrossBlocks) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
  std::vector<uint8_t> all(3 * kOutgoingBlock + 113);
  for (size_t i = 0; i < all.size(); ++i) all[i] = uint8_t(i * 7 + i / 251);
  OutgoingQueue q;
  // Pieces that end inside a block, at its end and past it.
  for (const size_t piece : {size_t(10), kOutgoingBlock - 10, kOutgoingBlock, kOutgoingBlock + 113}) {
    const size_t at = q.Size();
    q.Append(all.data() + at, piece);
  }
  ASSERT_EQ(q.Size(), all.size());
  std::vector<uint8_t> got;
  while (!q.Empty()) {
    ASSERT_GE(q.SendNow(fds[0]), 0);
    uint8_t b[65536];
    ssize_t n;
    while ((n = read(fds[1], b, sizeof b)) > 0) got.insert(got.end(), b, b + n);
  }
  EXPECT_EQ(got, all);
  // Every block it used is kept for the next.
  EXPECT_EQ(OutgoingQueue_PoolBytes(), 4 * kOutgoingBlock);
  close(fds[0]);
  close(fds[1]);
}

TEST_F(OutgoingQueueTest, BlocksLetGoAreTakenAgainUpToTheBound) {
  const std::vector<uint8_t> mb(1024 * 1024, 5);
  {
    OutgoingQueue a;
    for (int i = 0; i < 8; ++i) a.Append(mb.data(), mb.size());
  }
  EXPECT_EQ(OutgoingQueue_PoolBytes(), 8 * mb.size());
  OutgoingQueue b;
  b.Append(mb.data(), mb.size());
  EXPECT_EQ(OutgoingQueue_PoolBytes(), 7 * mb.size());
  // A queue moved away hands its blocks on; the one it moved into lets its
  // own go.
  OutgoingQueue c;
  c.Append(mb.data(), 10);
  c = std::move(b);
  EXPECT_EQ(c.Size(), mb.size());
  EXPECT_EQ(OutgoingQueue_PoolBytes(), 7 * mb.size());
  c.Clear();
  // More than the bound let go at once: the rest goes back to the system.
  {
    OutgoingQueue many;
    for (size_t n = 0; n < kOutgoingPoolBytes / mb.size() + 8; ++n) many.Append(mb.data(), mb.size());
  }
  EXPECT_EQ(OutgoingQueue_PoolBytes(), kOutgoingPoolBytes);
}

// Blocks kept unused for the stated time go back to the system in the
// network pass, with nothing more sent or let go; younger ones stay.
TEST_F(OutgoingQueueTest, KeptBlocksGoBackOnTheClockWithNothingMoreSent) {
  CManualClock clock(5000000);
  Timing_SetClock(&clock);
  Timing_Init();
  const std::vector<uint8_t> mb(1024 * 1024, 5);
  {
    OutgoingQueue a;
    for (int i = 0; i < 8; ++i) a.Append(mb.data(), mb.size());
  }
  clock.Advance(kOutgoingPoolAge / 2);
  {
    OutgoingQueue b, c;
    for (int i = 0; i < 2; ++i) {
      b.Append(mb.data(), mb.size());
      c.Append(mb.data(), mb.size());
    }
  }
  EXPECT_EQ(OutgoingQueue_PoolBytes(), 8 * mb.size());
  clock.Advance(kOutgoingPoolAge / 2);
  Network_PollSockets();
  EXPECT_EQ(OutgoingQueue_PoolBytes(), 8 * mb.size());
  // The first four blocks let go are past their time; the other four were
  // taken again and let go later.
  clock.Advance(1000);
  Network_PollSockets();
  EXPECT_EQ(OutgoingQueue_PoolBytes(), 4 * mb.size());
  clock.Advance(kOutgoingPoolAge / 2);
  Network_PollSockets();
  EXPECT_EQ(OutgoingQueue_PoolBytes(), 0u);
  Timing_SetClock(nullptr);
  Timing_Init();
}

// The process's resident bytes, as the system counts them.
int64_t ResidentBytes() {
  FILE* f = std::fopen("/proc/self/statm", "r");
  long long size = 0, resident = 0;
  const bool read = f && std::fscanf(f, "%lld %lld", &size, &resident) == 2;
  if (f) std::fclose(f);
  return read ? resident * int64_t(sysconf(_SC_PAGESIZE)) : -1;
}

// A large send stops: 120 MB went through a queue to a peer that read it
// all. The blocks stay resident while the pool keeps them, and the
// process's resident memory (not only the pool's count) is back within
// kOutgoingPoolAge and one network pass.
TEST_F(OutgoingQueueTest, ResidentMemoryGoesBackWithinThePoolAge) {
  CManualClock clock(5000000);
  Timing_SetClock(&clock);
  Timing_Init();
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
  constexpr int64_t kMb = 1024 * 1024, kSent = 120 * kMb;
  const std::vector<uint8_t> mb(size_t(kMb), 5);
  std::vector<uint8_t> sink(static_cast<size_t>(kMb));
  const int64_t before = ResidentBytes();
  ASSERT_GT(before, 0);
  int64_t resident = 0;
  {
    OutgoingQueue q;
    for (int64_t i = 0; i < kSent / kMb; ++i) q.Append(mb.data(), mb.size());
    resident = ResidentBytes() - before;
    while (!q.Empty()) {
      ASSERT_GE(q.SendNow(fds[0]), 0);
      while (read(fds[1], sink.data(), sink.size()) > 0) {
      }
    }
    EXPECT_EQ(OutgoingQueue_PoolBytes(), size_t(kSent));
  }
  const int64_t kept = ResidentBytes() - before;
  clock.Advance(kOutgoingPoolAge);
  Network_PollSockets();
  const int64_t early = ResidentBytes() - before;
  clock.Advance(1000);
  Network_PollSockets();
  const int64_t after = ResidentBytes() - before;
  const std::string figures = "resident over the start: " + std::to_string(resident / kMb) + " MB queued, " +
                              std::to_string(kept / kMb) + " MB kept, " + std::to_string(early / kMb) +
                              " MB at the pool age, " + std::to_string(after / kMb) + " MB after";
  EXPECT_GE(resident, kSent * 9 / 10) << figures;
  EXPECT_GE(kept, kSent * 9 / 10) << figures;
  EXPECT_GE(early, kSent * 9 / 10) << figures;
  EXPECT_EQ(OutgoingQueue_PoolBytes(), 0u);
#ifdef CORVANTIS_SANITIZE
  // AddressSanitizer keeps the shadow of the mappings it saw (an eighth of
  // their size) resident: its own, not the queue's.
  constexpr int64_t kShadow = kSent / 8;
#else
  constexpr int64_t kShadow = 0;
#endif
  EXPECT_LE(after, kShadow + 4 * kMb) << figures;
  close(fds[0]);
  close(fds[1]);
  Timing_SetClock(nullptr);
  Timing_Init();
}

}  // namespace
