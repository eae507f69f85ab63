// Byte buffers: typed values and their kinds, alignment and the ends of each
// kind, seeking, block reads and writes, resizing, ranges, digests, fills,
// copies and compression.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "base/console.h"
#include "base/memory_manager.h"
#include "data/buffer.h"
#include "support/captured_console.h"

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
  EXPECT_EQ(grow.WriteBlock(data, 1, 6).Count(), 6);
  EXPECT_EQ(grow.m_Size, 6);
  EXPECT_EQ(grow.m_UsedSize, 6);
  EXPECT_EQ(std::memcmp(grow.m_pData, data, 6), 0);

  Buffer_Standard fixed(4, buffer_fixed, 1);
  fixed.m_Position = 2;
  const Counted part = fixed.WriteBlock(data, 2, 3);
  EXPECT_EQ(part.Count(), 2);  // only what fits
  EXPECT_FALSE(part);
  EXPECT_EQ(fixed.m_Position, 4);
  EXPECT_EQ(fixed.WriteBlock(data, 1, 1).Count(), 0);

  Buffer_Standard wrap(4, buffer_wrap, 1);
  wrap.m_Position = 3;
  EXPECT_TRUE(wrap.WriteBlock(data, 1, 3));  // a at 3, then b and c from the start
  EXPECT_EQ(std::string(reinterpret_cast<char*>(wrap.m_pData), 4), std::string("bc\0a", 4));
  EXPECT_EQ(wrap.m_Position, 2);
  char back[6] = {};
  wrap.m_Position = 3;
  EXPECT_TRUE(wrap.ReadBlock(back, 1, 5));
  EXPECT_EQ(std::string(back, 5), std::string("abc\0a", 5));

  char out[4];
  fixed.m_Position = 3;
  const Counted got = fixed.ReadBlock(out, 1, 4);
  EXPECT_EQ(got.Count(), 1);
  EXPECT_FALSE(got);
  EXPECT_EQ(fixed.ReadBlock(out, 1, 4).Count(), 0);
}

TEST(Buffer, ResizeKeepsBytesAndResetsAPositionBeyondTheEnd) {
  Buffer_Standard b(8, buffer_grow, 4);
  ASSERT_TRUE(b.WriteBlock("12345678", 1, 8));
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

// ---- typed values ----------------------------------------------------------

namespace {

std::string TextOf(const RValue& v) {
  char* t = RValue_ToText(&v);
  std::string s = t ? t : "";
  KX_FREE(t);
  return s;
}

RValue Number(double d) { return RValue_Real(d); }
RValue Text(const char* s) {
  RValue v;
  v.InitString(s);
  return v;
}

}  // namespace

TEST(Buffer, EveryDataTypeWritesItsBytesAndReadsBackItsKind) {
  struct Case {
    int32_t type;
    RValue in;
    std::string bytes;  // little-endian, as stored
    uint32_t kind;      // of the value read back
    std::string shown;
  } cases[] = {
      {eBuffer_U8, Number(300), "\x2C", KIND_INT32, "44"},
      {eBuffer_S8, Number(-5), "\xFB", KIND_INT32, "-5"},
      {eBuffer_U16, Number(65535), "\xFF\xFF", KIND_INT32, "65535"},
      {eBuffer_S16, Number(-300), "\xD4\xFE", KIND_INT32, "-300"},
      {eBuffer_U32, Number(4294967295.0), "\xFF\xFF\xFF\xFF", KIND_INT64, "4294967295"},
      {eBuffer_S32, Number(-70000), std::string("\x90\xEE\xFE\xFF", 4), KIND_INT32, "-70000"},
      {eBuffer_F16, Number(1.0), std::string("\x00\x3C", 2), KIND_REAL, "1"},
      {eBuffer_F32, Number(1.5), std::string("\x00\x00\xC0\x3F", 4), KIND_REAL, "1.50"},
      {eBuffer_F64, Number(-2.0), std::string("\0\0\0\0\0\0\0\xC0", 8), KIND_REAL, "-2"},
      {eBuffer_Bool, Number(7), "\x01", KIND_INT32, "1"},
      {eBuffer_String, Text("hi"), std::string("hi\0", 3), KIND_STRING, "hi"},
      {eBuffer_U64, RValue_Int64(0x0102030405060708LL), "\x08\x07\x06\x05\x04\x03\x02\x01", KIND_INT64,
       "72623859790382856"},
      {eBuffer_Text, Text("end"), "end", KIND_STRING, "end"},
  };
  for (Case& c : cases) {
    Buffer_Standard b(0, buffer_grow, 1);
    ASSERT_EQ(b.Write(c.type, &c.in).Code(), 0) << c.type;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b.m_pData), size_t(b.m_UsedSize)), c.bytes) << c.type;
    EXPECT_EQ(Buffer_SizeOfType(c.type), c.type == eBuffer_String || c.type == eBuffer_Text ? 0 : int32_t(c.bytes.size()));
    b.Seek(buffer_seek_start, 0);
    RValue out;
    EXPECT_EQ(b.Read(c.type, &out).Code(), 0) << c.type;
    EXPECT_EQ(out.Kind(), c.kind) << c.type;
    EXPECT_EQ(TextOf(out), c.shown) << c.type;
    RValue_Free(&out);
    RValue_Free(&c.in);
  }
  Buffer_Standard b(4, buffer_grow, 1);
  RValue v = Number(1), out;
  EXPECT_EQ(b.Write(14, &v).Code(), -1);
  EXPECT_EQ(b.Read(0, &out).Code(), -1);
  EXPECT_EQ(out.Kind(), KIND_REAL);
  EXPECT_EQ(out.val, 0.0);
}

// Bytes laid out by hand, as a file of a save would hold them, read by type
// from a buffer over the memory.
TEST(Buffer, ReadsAHandLaidRecordByType) {
  static const uint8_t record[] = {
      0x07,                    // u8 7
      0xFE, 0xFF,              // s16 -2
      0x78, 0x56, 0x34, 0x12,  // u32 0x12345678
      0x00, 0x00, 0xC0, 0x3F,  // f32 1.5
      'o',  'k',  0x00,        // string "ok"
      0x01,                    // bool
  };
  uint8_t copy[sizeof record];
  std::memcpy(copy, record, sizeof record);
  Buffer_Standard b(copy, int32_t(sizeof copy), buffer_fixed, 1, false);
  const struct {
    int32_t type;
    std::string shown;
  } reads[] = {{eBuffer_U8, "7"}, {eBuffer_S16, "-2"}, {eBuffer_U32, "305419896"}, {eBuffer_F32, "1.50"},
               {eBuffer_String, "ok"}, {eBuffer_Bool, "1"}};
  for (const auto& r : reads) {
    RValue out;
    ASSERT_EQ(b.Read(r.type, &out).Code(), 0);
    EXPECT_EQ(TextOf(out), r.shown);
    RValue_Free(&out);
  }
  RValue out;
  EXPECT_EQ(b.Read(eBuffer_U8, &out).Code(), -1);  // past the end
  EXPECT_EQ(out.val, -3.0);
}

TEST(Buffer, KindsAndAlignmentAtTheEnd) {
  RValue one = Number(1);
  {  // a fixed buffer: the aligned position is kept even when the write fails
    Buffer_Standard b(4, buffer_fixed, 4);
    b.m_Position = 2;
    EXPECT_EQ(b.Write(eBuffer_U8, &one).Code(), -2);
    EXPECT_EQ(b.m_Position, 4);
  }
  {  // alignment 4: a u32 after a u8 lands at 4
    Buffer_Standard b(16, buffer_grow, 4);
    ASSERT_TRUE(b.Write(eBuffer_U8, &one));
    RValue big = Number(0xABCDEF);
    ASSERT_TRUE(b.Write(eBuffer_U32, &big));
    EXPECT_EQ(b.m_Position, 8);
    EXPECT_EQ(b.m_pData[4], 0xEF);
  }
  {  // a grow buffer doubles until the value fits
    Buffer_Standard b(10, buffer_grow, 1);
    b.m_Position = 10;
    ASSERT_TRUE(b.Write(eBuffer_F64, &one));
    EXPECT_EQ(b.m_Size, 20);
    b.m_Position = 100;
    ASSERT_TRUE(b.Write(eBuffer_F64, &one));
    EXPECT_EQ(b.m_Size, 160);
  }
  {  // a wrap buffer continues at 0; the used size covers every byte written
    Buffer_Standard b(8, buffer_wrap, 1);
    b.m_Position = 6;
    RValue v = Number(0x04030201);
    EXPECT_EQ(b.Write(eBuffer_U32, &v).Code(), 0);
    EXPECT_EQ(b.m_Position, 2);
    EXPECT_EQ(b.m_pData[6], 1);
    EXPECT_EQ(b.m_pData[7], 2);
    EXPECT_EQ(b.m_pData[0], 3);
    EXPECT_EQ(b.m_pData[1], 4);
    EXPECT_EQ(b.m_UsedSize, 8);
    b.Seek(buffer_seek_start, 4);
    ASSERT_TRUE(b.Write(eBuffer_U32, &v));  // ends exactly at the end
    EXPECT_EQ(b.m_Position, 0);
  }
  {  // a wrap buffer carries the alignment across its end
    Buffer_Standard b(6, buffer_wrap, 4);
    b.m_Position = 5;
    ASSERT_TRUE(b.Write(eBuffer_U8, &one));  // aligns to 8: position 2 of the next lap
    EXPECT_EQ(b.m_Position, 3);
    EXPECT_EQ(b.m_AlignmentPhase, 6 % 4);
  }
  {  // a wrap buffer of size 0 has nowhere to go
    Buffer_Standard b(0, buffer_wrap, 1);
    RValue out;
    EXPECT_EQ(b.Write(eBuffer_U8, &one).Code(), -2);
    EXPECT_EQ(b.Read(eBuffer_U8, &out).Code(), -1);
    EXPECT_EQ(b.Seek(buffer_seek_relative, -5), 0);
  }
  {  // seeks far round a wrap buffer cost no loop
    Buffer_Standard b(3, buffer_wrap, 1);
    EXPECT_EQ(b.Seek(buffer_seek_relative, -2000000000), 1);
    EXPECT_EQ(b.Seek(buffer_seek_relative, 2000000000), 0);
  }
}

TEST(Buffer, TextsStopAtTheirZeroOrTheEnd) {
  Buffer_Standard b(5, buffer_fixed, 1);
  std::memcpy(b.m_pData, "ab\0cd", 5);
  RValue out;
  ASSERT_EQ(b.Read(eBuffer_String, &out).Code(), 0);
  EXPECT_EQ(TextOf(out), "ab");
  EXPECT_EQ(b.m_Position, 3);
  ASSERT_EQ(b.Read(eBuffer_Text, &out).Code(), 0);  // no zero left: the rest
  EXPECT_EQ(TextOf(out), "cd");
  EXPECT_EQ(b.m_Position, 6);  // one past the end
  EXPECT_EQ(b.Read(eBuffer_String, &out).Code(), -1);
  EXPECT_EQ(out.val, -3.0);
  RValue_Free(&out);
}

TEST(Buffer, PeekAndPokeStayInsideTheBuffer) {
  Buffer_Standard grow(4, buffer_grow, 1);
  RValue v = Number(9);
  grow.Poke(4, eBuffer_U8, &v);  // past the end: nothing, no growth
  grow.Poke(3, eBuffer_U16, &v);
  grow.Poke(-1, eBuffer_U8, &v);
  EXPECT_EQ(grow.m_Size, 4);
  EXPECT_EQ(grow.m_UsedSize, 0);
  RValue out = Number(42);
  grow.Peek(3, eBuffer_U16, &out);
  grow.Peek(-1, eBuffer_U8, &out);
  EXPECT_EQ(out.val, 42.0);  // left as it was
  grow.Poke(2, eBuffer_U16, &v);
  EXPECT_EQ(grow.m_UsedSize, 4);
  EXPECT_EQ(grow.m_Position, 0);

  Buffer_Standard wrap(4, buffer_wrap, 1);
  RValue w = Number(0x0201);
  wrap.Poke(7, eBuffer_U16, &w);  // offset 3, continuing at 0
  EXPECT_EQ(wrap.m_pData[3], 1);
  EXPECT_EQ(wrap.m_pData[0], 2);
  wrap.Peek(7, eBuffer_U16, &out);
  EXPECT_EQ(TextOf(out), "513");
  RValue_Free(&out);
}

TEST(Buffer, HalfFloatConversions) {
  const struct {
    float f;
    uint16_t h;
  } cases[] = {{1.0f, 0x3C00},
               {65504.0f, 0x7BFF},
               {65520.0f, 0x7C00},
               {70000.0f, 0x7C00},
               {1.0f + 1.0f / 2048.0f, 0x3C01},
               {1.0f / 16777216.0f, 0x0001},
               {1.0f / 33554432.0f, 0x0000},
               {-0.0f, 0x8000},
               {-2.0f, 0xC000},
               {std::numeric_limits<float>::infinity(), 0x7C00},
               {std::numeric_limits<float>::quiet_NaN(), 0x7E00}};
  for (const auto& c : cases) EXPECT_EQ(Half_FromFloat(c.f), c.h) << c.f;
  for (uint16_t h : {0x3C00, 0x7BFF, 0x0001, 0x03FF, 0x8000, 0xC000, 0x7C00})
    EXPECT_EQ(Half_FromFloat(Half_ToFloat(h)), h) << h;
  EXPECT_TRUE(std::isnan(Half_ToFloat(0x7E00)));
}

TEST(Buffer, FastBuffersTakeBytesOnly) {
  Buffer_Fast b(2, buffer_fast, 1);
  RValue v = Number(300), out;
  EXPECT_EQ(b.Write(eBuffer_U16, &v).Code(), -4);
  EXPECT_EQ(b.Write(eBuffer_U8, &v).Code(), 0);
  EXPECT_EQ(b.Write(eBuffer_U8, &v).Code(), 0);
  EXPECT_EQ(b.Write(eBuffer_U8, &v).Code(), -2);
  EXPECT_EQ(b.m_UsedSize, 2);
  b.Seek(buffer_seek_start, 0);
  EXPECT_EQ(b.Read(eBuffer_U8, &out).Code(), 0);
  EXPECT_EQ(out.Kind(), KIND_REAL);  // a real, not an int32
  EXPECT_EQ(out.val, 44.0);
  b.m_Position = 2;
  EXPECT_EQ(b.Read(eBuffer_U8, &out).Code(), -2);
  EXPECT_EQ(out.val, 0.0);
  b.Peek(5, eBuffer_U8, &out);
  EXPECT_EQ(out.val, 0.0);
}

TEST(Buffer, FillRepeatsAValueWithZeroedGaps) {
  const struct {
    int32_t alignment, stride;
    std::string bytes;
  } cases[] = {
      // 9 bytes of u16 0x0101: four values, the last byte left as it was
      {1, -1, std::string("\x01\x01\x01\x01\x01\x01\x01\x01\xAA", 9)},
      // alignment 4: each value followed by two zero bytes
      {4, -1, std::string("\x01\x01\0\0\x01\x01\0\0\xAA", 9)},
      // stride 3: values at 0, 3 and 6, gaps zeroed
      {1, 3, std::string("\x01\x01\0\x01\x01\0\x01\x01\0", 9)},
  };
  for (const auto& c : cases) {
    Buffer_Standard b(9, buffer_fixed, c.alignment);
    std::memset(b.m_pData, 0xAA, 9);
    RValue v = Number(0x0101);
    b.Fill(0, 9, eBuffer_U16, &v, c.stride, true);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b.m_pData), 9), c.bytes) << c.alignment << " " << c.stride;
    EXPECT_EQ(b.m_Position, 0);
  }
  Buffer_Standard wrap(4, buffer_wrap, 1);
  RValue v = Number(7);
  wrap.Fill(6, 4, eBuffer_U8, &v, -1, true);  // from 2 round to 1
  EXPECT_EQ(std::string(reinterpret_cast<char*>(wrap.m_pData), 4), std::string("\x07\x07\x07\x07", 4));
  RValue empty = Text("");
  wrap.Fill(0, -1, eBuffer_Text, &empty, -1, true);  // nothing to repeat: no endless walk
  RValue_Free(&empty);
}

TEST(Buffer, DigestsCoverTheirRange) {
  Buffer_Standard five(5, buffer_fixed, 1);
  std::memcpy(five.m_pData, "hello", 5);
  RValue out = Number(0);
  five.MD5(&out, 0, 0);
  EXPECT_EQ(TextOf(out), "d41d8cd98f00b204e9800998ecf8427e");  // of nothing
  five.MD5(&out, 0, -1);
  EXPECT_EQ(TextOf(out), "5d41402abc4b2a76b9719d911017c592");
  five.SHA1(&out, 0, -1);
  EXPECT_EQ(TextOf(out), "aaf4c61ddcc5e8a2dabede0f3b482cd9aea9434d");
  five.CRC32(&out, 0, 0);
  EXPECT_EQ(out.val, 4294967295.0);
  five.CRC32(&out, 1, 100);  // clamped to "ello"
  EXPECT_EQ(out.val, double(0x87CB4DF4u));  // the register, not inverted

  Buffer_Standard empty(0, buffer_grow, 1);
  RValue kept = Number(7);
  empty.MD5(&kept, 0, -1);
  EXPECT_EQ(kept.val, 7.0);
  empty.SHA1(&kept, 0, -1);
  EXPECT_EQ(TextOf(kept), "da39a3ee5e6b4b0d3255bfef95601890afd80709");

  Buffer_Standard wrap(5, buffer_wrap, 1);
  std::memcpy(wrap.m_pData, "lohel", 5);
  wrap.MD5(&out, 2, 5);  // "hel" then "lo" from the start
  EXPECT_EQ(TextOf(out), "5d41402abc4b2a76b9719d911017c592");
  RValue_Free(&out);
  RValue_Free(&kept);
}

TEST(Buffer, CompressesAndInflatesAndRefusesWhatIsNoStream) {
  Buffer_Standard b(0, buffer_grow, 1);
  for (int i = 0; i < 1000; ++i) {
    RValue v = Number(i % 7);
    ASSERT_TRUE(b.Write(eBuffer_U8, &v));
  }
  int32_t length = 0;
  uint8_t* z = b.Compress(0, -1, &length);
  ASSERT_NE(z, nullptr);
  EXPECT_LT(length, 100);
  Buffer_Standard packed(z, length, buffer_grow, 1, true);
  packed.m_UsedSize = length;
  int32_t inflated = 0;
  uint8_t* back = packed.Decompress(&inflated);
  ASSERT_EQ(inflated, 1000);
  EXPECT_EQ(std::memcmp(back, b.m_pData, 1000), 0);
  KX_FREE(back);

  CapturedConsole console;
  tagIConsole* saved = ErrorConsole;
  ErrorConsole = &console;
  Buffer_Standard junk(0, buffer_grow, 1);
  ASSERT_TRUE(junk.WriteBlock("not a zlib stream", 1, 17));
  EXPECT_EQ(junk.Decompress(&inflated), nullptr);
  packed.m_UsedSize = length / 2;  // a stream cut short
  EXPECT_EQ(packed.Decompress(&inflated), nullptr);
  ErrorConsole = saved;
  EXPECT_NE(console.text.find("inflate failed with error:"), std::string::npos) << console.text;
  Buffer_Standard none(0, buffer_grow, 1);
  EXPECT_EQ(none.Compress(0, -1, &length), nullptr);
  EXPECT_EQ(length, 0);
}

TEST(Buffer, CopyIntoWrapsGrowsOrRefuses) {
  const char source[] = "abcdef";
  {  // a wrapping destination takes the bytes in pieces
    Buffer_Standard d(4, buffer_wrap, 1);
    EXPECT_EQ(Buffer_CopyInto(&d, source, 6, 0, 6, 2, true, true, false), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(d.m_pData), 4), "cdef");  // a b at 2 3, then c d e f from 0
    EXPECT_EQ(d.m_UsedSize, 4);
  }
  {  // a grow destination grows to fit
    Buffer_Standard d(2, buffer_grow, 1);
    EXPECT_EQ(Buffer_CopyInto(&d, source, 6, 1, -1, 3, true, false, false), 8);
    EXPECT_EQ(d.m_Size, 8);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(d.m_pData) + 3, 5), "bcdef");
  }
  {  // a fixed destination: cut at its end, or refused past it
    Buffer_Standard d(4, buffer_fixed, 1);
    EXPECT_EQ(Buffer_CopyInto(&d, source, 6, 0, 6, 2, true, false, false), 4);
    EXPECT_EQ(Buffer_CopyInto(&d, source, 6, 0, 6, 4, true, false, false), -1);
    EXPECT_EQ(Buffer_CopyInto(&d, source, 0, 0, 6, 0, true, false, false), -1);
    EXPECT_EQ(Buffer_CopyInto(&d, source, 6, 99, 6, 0, true, false, false), 1);  // the offset clamps to the last byte
  }
  char block[3] = {};
  // Six bytes from "e" round the source, into three bytes from 2 round the block.
  EXPECT_EQ(Buffer_CopyBlock(block, 3, source, 6, 4, -1, 2, true, true), 2);
  EXPECT_EQ(std::string(block, 3), "cdb");
  EXPECT_EQ(Buffer_CopyBlock(block, 3, source, 6, 0, 6, 3, false, false), -1);
}

TEST(Buffer, LoadTakesNoAddresses) {
  Buffer_Standard b;
  EXPECT_FALSE(b.Load("http://example.com/file", 0, -1, 0));
  EXPECT_FALSE(b.Load("https://example.com/file", 0, -1, 0));
  EXPECT_FALSE(b.Load("surely_missing_file.bin", 0, -1, 0));
}
