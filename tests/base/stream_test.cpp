// Memory streams: typed values, growth, hexadecimal text, compressed
// sub-streams through zlib, files and the script-text substitution.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/memory_manager.h"
#include "base/stream.h"
#include "base/stream_scramble.h"
#include "support/sandbox_fixture.h"

namespace {

std::string Hex(CStream& s) {
  char* text = s.ToHexString();
  std::string out = text ? text : "";
  KX_FREE(text);
  return out;
}

}  // namespace

TEST(Stream, TypedValuesRoundTrip) {
  CStream w;
  w.WriteInteger(-7);
  w.WriteBoolean(true);
  w.WriteBoolean(false);
  w.WriteInt64(int64_t(1) << 40);
  w.WriteReal(2.5);
  w.WriteString("hello");
  w.WriteString(nullptr);
  w.WriteString("");

  CStream r;
  r.Wrap(w.GetMemory(), w.GetPosition());
  EXPECT_EQ(r.ReadInteger(), -7);
  EXPECT_TRUE(r.ReadBoolean());
  EXPECT_FALSE(r.ReadBoolean());
  EXPECT_EQ(r.ReadInt64(), int64_t(1) << 40);
  EXPECT_EQ(r.ReadReal(), 2.5);
  char* text = r.ReadStringNew();
  EXPECT_STREQ(text, "hello");
  KX_FREE(text);
  int pos = r.GetPosition();
  EXPECT_EQ(r.ReadStringNew(), nullptr);  // length 0 reads as null and advances by 4
  EXPECT_EQ(r.GetPosition(), pos + 4);
  EXPECT_EQ(r.ReadStringNew(), nullptr);
  // At the end every typed read is 0 and the position stays.
  pos = r.GetPosition();
  EXPECT_EQ(r.ReadInteger(), 0);
  EXPECT_EQ(r.ReadReal(), 0.0);
  EXPECT_EQ(r.GetPosition(), pos);
}

TEST(Stream, GrowthDoublesAndHexShowsWrittenBytes) {
  CStream s;
  EXPECT_EQ(s.ReadInteger(), 0);
  EXPECT_EQ(s.GetPosition(), 0);
  s.WriteInteger(1);
  EXPECT_EQ(s.GetSize(), 4);
  s.WriteInteger(2);
  EXPECT_EQ(s.GetSize(), 8);
  s.WriteInteger(0x0A0B0C0D);
  EXPECT_EQ(s.GetSize(), 16);
  EXPECT_EQ(s.GetPosition(), 12);
  EXPECT_EQ(Hex(s), "01000000020000000D0C0B0A");
  CStream empty;
  EXPECT_EQ(empty.ToHexString(), nullptr);
}

TEST(Stream, FromHexStringStopsAtTheFirstBadPair) {
  struct { const char* text; std::vector<uint8_t> bytes; } cases[] = {
      {"0aFF", {0x0A, 0xFF}}, {"12G4", {0x12}}, {"123", {0x12}}, {"zz", {}},
  };
  for (auto& c : cases) {
    CStream s(3);
    s.FromHexString(c.text);
    EXPECT_EQ(s.GetPosition(), 0);
    ASSERT_EQ(s.GetSize(), int(c.bytes.size())) << c.text;
    if (!c.bytes.empty()) {
      EXPECT_EQ(std::memcmp(s.GetMemory(), c.bytes.data(), c.bytes.size()), 0) << c.text;
    }
  }
}

TEST(Stream, SeekReadAndShortValues) {
  uint8_t bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  CStream s;
  s.Wrap(bytes, 10);
  EXPECT_EQ(s.Seek(-4, 2), 6);
  EXPECT_EQ(s.Seek(2, 1), 8);
  EXPECT_EQ(s.Seek(5, 7), 8);    // unknown origin: unchanged
  EXPECT_EQ(s.Seek(-20, 1), 0);  // never before the start
  s.Seek(8, 0);
  EXPECT_EQ(s.ReadInteger(), 0x0A09);  // missing high bytes read as zero
  uint8_t out[4];
  s.Seek(8, 0);
  EXPECT_EQ(s.Read(out, 4), 2);
  EXPECT_EQ(s.Read(out, 4), 0);
  EXPECT_EQ(s.Read(nullptr, 4), 0);
  // Writing past a borrowed block copies it into a block of the stream's own.
  s.Seek(10, 0);
  s.WriteInteger(0x11);
  EXPECT_FALSE(s.NotOwned());
  EXPECT_EQ(bytes[9], 10);
  EXPECT_EQ(s.GetMemory()[0], 1);
  EXPECT_EQ(s.GetMemory()[10], 0x11);
}

// Positions and sizes are compared whole: a position 4 GB into an 8-byte
// stream is past its end (its low 32 bits alone would point inside), and a
// stream larger than 4 GB reads the bytes before its end. Seeks saturate
// instead of wrapping.
TEST(Stream, TypedReadsAndSeeksComparePositionsIn64Bits) {
  uint8_t bytes[16] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0};
  CStream s;
  s.Wrap(bytes, 8);
  const int64_t far = int64_t(1) << 32;
  EXPECT_EQ(s.Seek(far, 0), far);
  EXPECT_EQ(s.ReadInteger(), 0);
  EXPECT_EQ(s.ReadInt64(), 0);
  EXPECT_EQ(s.ReadReal(), 0.0);
  EXPECT_EQ(s.GetPosition(), far) << "a read at the end leaves the position";
  EXPECT_EQ(s.Seek(INT64_MAX, 1), INT64_MAX);
  EXPECT_EQ(s.ReadInteger(), 0);
  EXPECT_EQ(s.Seek(INT64_MIN, 1), 0);
  EXPECT_EQ(s.ReadInteger(), 1);

  // A size whose low 32 bits are 2: the value at position 4 lies well
  // before the end. Only the first 16 bytes are ever touched.
  CStream big;
  big.Wrap(bytes, far + 2);
  EXPECT_EQ(big.GetSize(), far + 2);
  big.SetPosition(4);
  EXPECT_EQ(big.ReadInteger(), 2);
  EXPECT_EQ(big.GetPosition(), 8);
  big.Seek(-8, 2);
  EXPECT_EQ(big.GetPosition(), far - 6);
  big.SetPosition(8);
  big.SkipBlock();  // a length of 3
  EXPECT_EQ(big.GetPosition(), 15);
}

TEST(Stream, StringLengthBeyondTheDataReadsWhatIsThere) {
  CStream w;
  w.WriteInteger(0x7FFFFFF0);  // a damaged length
  w.Write("abc", 3);
  CStream r;
  r.Wrap(w.GetMemory(), w.GetPosition());
  char* text = nullptr;
  EXPECT_EQ(r.ReadString(&text), 3);
  EXPECT_STREQ(text, "abc");
  KX_FREE(text);
}

TEST(Stream, CompressedSubStreamRoundTripIncludesZeroTail) {
  CStream source(64);
  source.WriteString("compressed payload");
  int64_t written = source.GetPosition();

  CStream out;
  out.WriteInteger(42);
  EXPECT_EQ(out.WriteCompressedStream(&source), written);
  EXPECT_EQ(source.GetPosition(), written);  // kept
  out.WriteInteger(43);

  CStream in;
  in.Wrap(out.GetMemory(), out.GetPosition());
  EXPECT_EQ(in.ReadInteger(), 42);
  std::unique_ptr<CStream> inner(in.ReadCompressedStream());
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(in.ReadInteger(), 43);  // the reader stands right after the block
  ASSERT_EQ(inner->GetSize(), 64);  // the whole source, zero tail included
  EXPECT_EQ(inner->GetPosition(), 0);
  EXPECT_EQ(std::memcmp(inner->GetMemory(), source.GetMemory(), 64), 0);
  char* text = inner->ReadStringNew();
  EXPECT_STREQ(text, "compressed payload");
  KX_FREE(text);
}

TEST(Stream, CompressedStreamsAreInflatedByZlibInSteps) {
  // Larger than several 16 KB steps in and out, produced by zlib itself.
  std::vector<uint8_t> data(100000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t((i * 31) ^ (i >> 7));
  uLongf packedLen = compressBound(data.size());
  std::vector<uint8_t> packed(packedLen);
  ASSERT_EQ(compress(packed.data(), &packedLen, data.data(), data.size()), Z_OK);

  CStream w;
  w.WriteInteger(int32_t(packedLen));
  w.Write(packed.data(), packedLen);
  CStream r;
  r.Wrap(w.GetMemory(), w.GetPosition());
  std::unique_ptr<CStream> inner(r.ReadCompressedStream());
  ASSERT_NE(inner, nullptr);
  ASSERT_EQ(inner->GetSize(), int(data.size()));
  EXPECT_EQ(std::memcmp(inner->GetMemory(), data.data(), data.size()), 0);

  // A length read as 0 (here: at the end) takes the whole source as the
  // compressed data.
  CStream whole;
  whole.Wrap(packed.data(), packedLen);
  whole.Seek(0, 2);
  std::unique_ptr<CStream> again(whole.ReadCompressedStream());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->GetSize(), int(data.size()));
}

TEST(Stream, BrokenCompressedDataGivesNull) {
  struct { std::vector<uint8_t> block; } cases[] = {
      {{'n', 'o', 't', ' ', 'z', 'l', 'i', 'b'}},
      {{0x78, 0x9C, 0x4B}},  // a zlib stream cut short
  };
  for (auto& c : cases) {
    CStream w;
    w.WriteInteger(int32_t(c.block.size()));
    w.Write(c.block.data(), c.block.size());
    CStream r;
    r.Wrap(w.GetMemory(), w.GetPosition());
    EXPECT_EQ(r.ReadCompressedStream(), nullptr);
  }
}

TEST(Stream, SubStreamsAndCopies) {
  CStream w;
  w.WriteInteger(3);
  w.Write("xyz", 3);
  w.WriteInteger(9);

  CStream r;
  r.Wrap(w.GetMemory(), w.GetPosition());
  std::unique_ptr<CStream> block(r.ReadStream());
  EXPECT_EQ(block->GetSize(), 3);
  EXPECT_EQ(block->GetPosition(), 0);
  EXPECT_EQ(std::memcmp(block->GetMemory(), "xyz", 3), 0);
  EXPECT_EQ(r.ReadInteger(), 9);
  // At the end the length reads 0: a copy of the whole stream.
  std::unique_ptr<CStream> whole(r.ReadStream());
  EXPECT_EQ(whole->GetSize(), w.GetPosition());
  EXPECT_EQ(r.GetPosition(), w.GetPosition());

  // A shared copy views the source's bytes without owning them.
  r.Seek(4, 0);
  CStream view;
  EXPECT_EQ(view.CopyFrom(&r, 100, true), 7);  // cut to what the source has
  EXPECT_TRUE(view.NotOwned());
  EXPECT_EQ(view.GetMemory(), w.GetMemory() + 4);
  r.Seek(0, 0);
  r.SkipBlock();
  EXPECT_EQ(r.ReadInteger(), 9);
}

TEST(Stream, ScrambleTablesInvertEachOtherAndDependOnTheSeed) {
  uint8_t a[256], b[256];
  Scramble_BuildPermutation(kScriptTextScrambleSeed, a);
  Scramble_BuildPermutation(kScriptTextScrambleSeed + 1, b);
  EXPECT_NE(std::memcmp(a, b, 256), 0);
  bool seen[256] = {};
  int moved = 0;
  for (int i = 0; i < 256; ++i) {
    seen[a[i]] = true;
    moved += a[i] != i;
  }
  for (bool s : seen) EXPECT_TRUE(s);  // a permutation
  EXPECT_GT(moved, 128);

  // What the game builder scrambles, the loader's descramble restores.
  const char text[] = "show_debug_message(\"hi\");";
  CStream s;
  s.WriteString(text);
  for (int i = 4; i < s.GetPosition(); ++i) s.GetMemory()[i] = a[s.GetMemory()[i]];
  EXPECT_NE(std::memcmp(s.GetMemory() + 4, text, sizeof text - 1), 0);
  s.Descramble(kScriptTextScrambleSeed, 4, s.GetPosition() - 4);
  s.Seek(0, 0);
  char* back = s.ReadStringNew();
  EXPECT_STREQ(back, text);
  KX_FREE(back);
}

using StreamFileTest = SandboxTest;

TEST_F(StreamFileTest, LoadFromFilePrefersTheSaveAreaAndSkips) {
  WriteText(Game("f.bin"), "BUNDLE");
  CStream s;
  s.LoadFromFile("f.bin", 2);
  ASSERT_EQ(s.GetSize(), 4);
  EXPECT_EQ(std::memcmp(s.GetMemory(), "NDLE", 4), 0);
  WriteText(Save("f.bin"), "SAVE");
  s.LoadFromFile("f.bin", 0);
  ASSERT_EQ(s.GetSize(), 4);
  EXPECT_EQ(std::memcmp(s.GetMemory(), "SAVE", 4), 0);
  s.LoadFromFile("missing.bin", 0);
  EXPECT_EQ(s.GetSize(), 0);
  EXPECT_EQ(s.GetMemory(), nullptr);

  CStream out;
  out.WriteString("ok");
  EXPECT_TRUE(out.SaveToFile(Save("out.bin").c_str()));
  EXPECT_EQ(ReadText(Save("out.bin")), std::string("\x02\0\0\0ok", 6));
}

// A write that cannot be made leaves a stream short of bytes: it must then
// give no text and save no file, where before it gave what it held as if
// whole. Each way a write fails, and Free clearing the mark.
TEST_F(StreamFileTest, AWriteThatCannotBeMadeFailsTheStream) {
  const char byte = 'x';
  struct Case {
    const char* name;
    void (*fail)(CStream&, const char*);
  } cases[] = {
      {"past 2 GB", [](CStream& s, const char* p) { EXPECT_EQ(s.Write(p, int64_t(1) << 31), 0); }},
      {"no source", [](CStream& s, const char*) { EXPECT_EQ(s.Write(nullptr, 4), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CStream s;
    s.WriteInteger(7);
    ASSERT_FALSE(s.Failed());
    c.fail(s, &byte);
    s.WriteInteger(8);  // later writes do not clear the mark
    EXPECT_TRUE(s.Failed());
    EXPECT_EQ(s.ToHexString(), nullptr);
    EXPECT_FALSE(s.SaveToFile(Save("short.bin").c_str()));
    EXPECT_FALSE(std::filesystem::exists(Save("short.bin")));
    s.Free();
    EXPECT_FALSE(s.Failed());
    s.SetPosition(0);
    s.WriteInteger(1);
    EXPECT_EQ(Hex(s), "01000000");
  }
}
