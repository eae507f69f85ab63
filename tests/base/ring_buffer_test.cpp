#include "base/ring_buffer.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(CRingBuffer, HoldsOneByteLessThanItsCapacity) {
  CRingBuffer rb(8);
  const uint8_t in[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(rb.FreeSpace(), 7u);
  EXPECT_EQ(rb.Write(in, 10), 7u);
  EXPECT_EQ(rb.FreeSpace(), 0u);
  EXPECT_EQ(rb.UsedSpace(), 7u);
  EXPECT_EQ(rb.Write(in, 1), 0u);
  uint8_t out[10] = {};
  EXPECT_EQ(rb.Read(out, 10), 7u);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(out[i], i + 1);
  EXPECT_EQ(rb.UsedSpace(), 0u);
  EXPECT_EQ(rb.Read(out, 1), 0u);
}

TEST(CRingBuffer, CopiesAcrossTheWrap) {
  CRingBuffer rb(8);
  const uint8_t a[5] = {1, 2, 3, 4, 5};
  const uint8_t b[5] = {6, 7, 8, 9, 10};
  uint8_t out[5];
  ASSERT_EQ(rb.Write(a, 5), 5u);
  ASSERT_EQ(rb.Read(out, 5), 5u);
  ASSERT_EQ(rb.Write(b, 5), 5u);  // indices 5, 6, 7, 0, 1
  EXPECT_EQ(rb.UsedSpace(), 5u);
  EXPECT_EQ(rb.FreeSpace(), 2u);
  ASSERT_EQ(rb.Read(out, 5), 5u);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 5), std::vector<uint8_t>(b, b + 5));
  // Partial reads leave the rest in order.
  ASSERT_EQ(rb.Write(a, 5), 5u);
  ASSERT_EQ(rb.Read(out, 2), 2u);
  EXPECT_EQ(out[1], 2);
  ASSERT_EQ(rb.Read(out, 5), 3u);
  EXPECT_EQ(out[2], 5);
}

TEST(CRingBuffer, CarriesAStreamFromOneThreadToAnother) {
  CRingBuffer rb(61);
  // Enough to wrap the 61-byte store some three hundred times. A side that
  // finds nothing to move gives up its turn, so that the two threads take
  // turns even on a machine loaded with other work.
  const uint32_t total = 20000;
  std::thread producer([&] {
    uint8_t chunk[37];
    for (uint32_t sent = 0; sent < total;) {
      uint32_t n = std::min<uint32_t>(sizeof chunk, total - sent);
      for (uint32_t i = 0; i < n; ++i) chunk[i] = uint8_t((sent + i) * 7);
      uint32_t done = 0;
      while (done < n) {
        const uint32_t moved = rb.Write(chunk + done, n - done);
        if (moved == 0) std::this_thread::yield();
        done += moved;
      }
      sent += n;
    }
  });
  uint32_t received = 0;
  bool ordered = true;
  uint8_t buf[23];
  while (received < total) {
    uint32_t n = rb.Read(buf, sizeof buf);
    if (n == 0) std::this_thread::yield();
    for (uint32_t i = 0; i < n; ++i) ordered &= buf[i] == uint8_t((received + i) * 7);
    received += n;
  }
  producer.join();
  EXPECT_TRUE(ordered);
  EXPECT_EQ(rb.UsedSpace(), 0u);
}

}  // namespace
