// Byte buffers: seeking, block reads and writes by kind, resizing, ranges.
#include <gtest/gtest.h>

#include <cstring>

#include "base/memory_manager.h"
#include "data/buffer.h"

TEST(Buffer, SeekByBase) {
  struct { int32_t type, size, position, base, offset, expected; } cases[] = {
      {buffer_grow, 10, 0, buffer_seek_end, 3, 7},
      {buffer_grow, 10, 0, buffer_seek_end, -5, 10},
      {buffer_grow, 10, 4, buffer_seek_relative, -9, 0},
      {buffer_grow, 10, 4, buffer_seek_start, 50, 50},  // no upper limit
      {buffer_wrap, 8, 1, buffer_seek_relative, -3, 6},
      {buffer_wrap, 8, 6, buffer_seek_relative, 5, 3},
      {buffer_wrap, 0, 0, buffer_seek_relative, 5, 0},  // nowhere to wrap to
      {buffer_fixed, 10, 2, 7, 3, 2},                    // unknown base
  };
  for (auto& c : cases) {
    Buffer_Standard b(c.size, c.type, 1);
    b.m_Position = c.position;
    EXPECT_EQ(b.Seek(c.base, c.offset), c.expected) << c.type << " " << c.base << " " << c.offset;
  }
}

TEST(Buffer, BlockWritesByKind) {
  const char data[] = "abcdef";
  Buffer_Standard grow(2, buffer_grow, 1);
  EXPECT_EQ(grow.WriteBlock(data, 1, 6), 6);
  EXPECT_EQ(grow.m_Size, 6);
  EXPECT_EQ(grow.m_UsedSize, 6);
  EXPECT_EQ(std::memcmp(grow.m_pData, data, 6), 0);

  Buffer_Standard fixed(4, buffer_fixed, 1);
  fixed.m_Position = 2;
  EXPECT_EQ(fixed.WriteBlock(data, 2, 3), 2);  // only what fits
  EXPECT_EQ(fixed.m_Position, 4);
  EXPECT_EQ(fixed.WriteBlock(data, 1, 1), 0);

  Buffer_Standard wrap(4, buffer_wrap, 1);
  wrap.m_Position = 3;
  EXPECT_EQ(wrap.WriteBlock(data, 1, 3), 3);  // a at 3, then b and c from the start
  EXPECT_EQ(std::string(reinterpret_cast<char*>(wrap.m_pData), 4), std::string("bc\0a", 4));
  EXPECT_EQ(wrap.m_Position, 2);
  char back[6] = {};
  wrap.m_Position = 3;
  EXPECT_EQ(wrap.ReadBlock(back, 1, 5), 5);
  EXPECT_EQ(std::string(back, 5), std::string("abc\0a", 5));

  char out[4];
  fixed.m_Position = 3;
  EXPECT_EQ(fixed.ReadBlock(out, 1, 4), 1);
  EXPECT_EQ(fixed.ReadBlock(out, 1, 4), 0);
}

TEST(Buffer, ResizeKeepsBytesAndResetsAPositionBeyondTheEnd) {
  Buffer_Standard b(8, buffer_grow, 4);
  b.WriteBlock("12345678", 1, 8);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b.m_pData) % 4, 0u);
  b.Resize(4);
  EXPECT_EQ(b.m_Position, 0);
  EXPECT_EQ(b.m_UsedSize, 4);
  EXPECT_EQ(std::memcmp(b.m_pData, "1234", 4), 0);
  b.Resize(6);
  EXPECT_EQ(b.m_pData[4], 0);
  b.Resize(-1);  // refused
  EXPECT_EQ(b.m_Size, 6);

  uint8_t* range = nullptr;
  int32_t length = 0;
  ASSERT_TRUE(b.GetRange(&range, &length, 1, -1));
  EXPECT_EQ(length, 3);
  EXPECT_EQ(std::memcmp(range, "234", 3), 0);
  KX_FREE(range);
  Buffer_Standard empty(0, buffer_grow, 1);
  ASSERT_TRUE(empty.GetRange(&range, &length, 0, -1));
  EXPECT_EQ(range, nullptr);
  EXPECT_EQ(length, 0);
}
