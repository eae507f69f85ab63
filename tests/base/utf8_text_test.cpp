// Character walking, measuring, comparing and searching over UTF-8 texts.
#include "base/utf8_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<uint32_t> Decode(const char* text) {
  std::vector<uint32_t> out;
  // The walk moves p itself, so the loop ends only if a step never jumps over the terminator.
  for (const char* p = text; *p;) out.push_back(UTF8_NextChar(&p));
  return out;
}

TEST(UTF8TextTest, DecodesAndEncodesOneToFourByteCharacters) {
  const char bytes[] = "\x41\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  EXPECT_EQ(UTF8_Length(bytes), 4);
  EXPECT_EQ(Decode(bytes), (std::vector<uint32_t>{0x41, 0xE9, 0x20AC, 0x1F600}));
  char out[16] = {};
  char* w = out;
  for (uint32_t cp : {0x41u, 0xE9u, 0x20ACu, 0x1F600u}) UTF8_AddChar(&w, cp);
  EXPECT_EQ(std::string(out, size_t(w - out)), std::string(bytes));
  // The four-byte character starts at byte 6, after characters of 1, 2 and 3 bytes.
  EXPECT_EQ(UTF8_PeekChar(bytes + 6), 0x1F600u);
}

TEST(UTF8TextTest, TheLeadByteAloneDecidesTheLength) {
  // A stray continuation byte starts a two-byte character, 0xE9 a three-byte one.
  EXPECT_EQ(Decode("\x80" "a"), (std::vector<uint32_t>{0x21}));
  // The lead gives its low 4 bits and each later byte its low 6, whatever their top bits: 9, 0x21
  // and 0x22 make 0x9000 + 0x840 + 0x22 = 0x9862.
  EXPECT_EQ(Decode("\xE9" "ab"), (std::vector<uint32_t>{0x9862}));
  EXPECT_EQ(UTF8_Length("\x80" "a" "\xE9" "ab"), 2);
  // Bytes 0xF8-0xFF are three-byte leads; overlong forms give their value.
  EXPECT_EQ(Decode("\xFF" "ab"), (std::vector<uint32_t>{0xF862}));
  // An overlong pair is not rejected: 0 from the lead and 1 from the second byte give 1.
  EXPECT_EQ(Decode("\xC0\x81"), (std::vector<uint32_t>{0x01}));
}

TEST(UTF8TextTest, ACharacterCutByTheTerminatorEndsThere) {
  // Each text ends inside a character: the walk stops on the terminator.
  for (const char* text : {"\xF0", "\xF0\x9F", "\xF0\x9F\x98", "a\xE2\x82", "\xC3"}) {
    const char* p = text;
    int64_t steps = 0;
    while (*p) {
      UTF8_NextChar(&p);
      ++steps;
    }
    EXPECT_EQ(p, text + std::strlen(text)) << text;
    // A cut character still counts as one, so the length agrees with the number of steps.
    EXPECT_EQ(steps, UTF8_Length(text)) << text;
    EXPECT_EQ(UTF8_NextChar(&p), 0u);
    EXPECT_EQ(p, text + std::strlen(text)) << "the cursor stays on the terminator";
    EXPECT_EQ(UTF8_Skip(text, 10), text + std::strlen(text));
  }
  // The lead gives 2 << 12 and the one byte present 2 << 6, together 0x2080.
  EXPECT_EQ(UTF8_PeekChar("\xE2\x82"), 0x2080u) << "the missing group reads as zero bits";
}

// Skipping n characters lands where n steps of the walk land, over long
// ASCII runs, longer characters and stray bytes, and stops on the
// terminator.
TEST(UTF8TextTest, SkipLandsWhereTheWalkLands) {
  // The long runs are there for any handling of several ASCII bytes at once. The stray 0x80 takes
  // the following byte as its second, so characters can straddle two pieces.
  const char* const pieces[] = {"a", "bc", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "0123456789abcdef0123456789",
                                "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\x80", "\xE9" "a"};
  // A fixed seed makes every run build the same texts, so a failure can be repeated.
  uint32_t seed = 99;
  for (int round = 0; round < 200; ++round) {
    std::string text;
    for (int n = 0; n < 1 + round % 40; ++n) {
      seed = seed * 1103515245u + 12345u;
      // The low bits of such a generator repeat after short periods, so they are shifted out
      // before the remainder.
      text += pieces[(seed >> 8) % std::size(pieces)];
    }
    const int64_t length = UTF8_Length(text.c_str());
    const char* walked = text.c_str();
    // Goes 20 counts past the end, where both sides must rest on the terminator.
    for (int64_t n = 0; n <= length + 20; ++n) {
      ASSERT_EQ(UTF8_Skip(text.c_str(), n), walked) << text << " n=" << n;
      if (*walked) UTF8_NextChar(&walked);
    }
    EXPECT_EQ(UTF8_Skip(text.c_str(), INT64_MAX), text.c_str() + text.size());
  }
}

TEST(UTF8TextTest, CharLengthsByCodePoint) {
  const struct {
    uint32_t cp;
    // The code points sit on both sides of each change of length, for example 0x7FF with 2 bytes
    // and 0x800 with 3.
    int bytes;
  } cases[] = {{0x7F, 1}, {0x80, 2}, {0x7FF, 2}, {0x800, 3}, {0xFFFF, 3}, {0x10000, 4}, {0x10FFFF, 4}};
  for (const auto& c : cases) {
    EXPECT_EQ(UTF8_CharLength(c.cp), c.bytes) << c.cp;
    char out[4];
    char* w = out;
    UTF8_AddChar(&w, c.cp);
    EXPECT_EQ(w - out, c.bytes) << c.cp;
  }
}

TEST(UTF8TextTest, Comparisons) {
  EXPECT_EQ(UTF8_Compare("abc", "abd"), -1);
  // The result is the difference of the first unequal code points, not just a sign; the ended text
  // counts as 0, so 0 - 0x63.
  EXPECT_EQ(UTF8_Compare("ab", "abc"), -0x63);
  EXPECT_EQ(UTF8_Compare("abc", "ab"), 0x63);
  EXPECT_EQ(UTF8_Compare("", ""), 0);
  EXPECT_EQ(UTF8_Compare("\xC3\xA9", "\xC3\xA9"), 0);
  EXPECT_EQ(UTF8_CompareNoCase("File.TXT", "file.txt"), 0);
  EXPECT_NE(UTF8_CompareNoCase("\xC3\xA9", "\xC3\x89"), 0) << "only A-Z fold";
  EXPECT_NE(UTF8_CompareNoCase("a", "ab"), 0);
  EXPECT_EQ(UTF8_CompareN("abcX", "abcY", 3), 0);
  EXPECT_EQ(UTF8_CompareN("abcX", "abcY", 4), 'X' - 'Y');
  EXPECT_EQ(UTF8_CompareN("abcX", "abcY", 0), 0);
  EXPECT_EQ(UTF8_CompareN("b", "a", -1), 1) << "a negative budget compares the first code points";
  // A budget longer than both texts does not read past their ends: the terminator meets 'c' and
  // decides.
  EXPECT_EQ(UTF8_CompareN("ab", "abc", 5), -'c');
}

TEST(UTF8TextTest, FindAndFindLastOf) {
  const char text[] = "\xC3\xA9\xC3\xA9" "ab";
  // Results are byte pointers, not character counts: two characters of two bytes each put the
  // match at byte 4.
  EXPECT_EQ(UTF8_Find(text, "ab"), text + 4);
  EXPECT_EQ(UTF8_Find(text, ""), text) << "an empty text is found at the start";
  EXPECT_EQ(UTF8_Find("", "a"), nullptr);
  EXPECT_EQ(UTF8_Find("abc", "abcd"), nullptr);
  const char name[] = "dir/sub\\\xC3\xA9.png";
  // Either separator may match and the later one wins: the backslash at byte 7, not the slash at
  // byte 3.
  EXPECT_EQ(UTF8_FindLastOf(name, '\\', '/'), name + 7);
  // A search for a single character passes it twice.
  EXPECT_EQ(UTF8_FindLastOf(name, '.', '.'), name + 10);
  EXPECT_EQ(UTF8_FindLastOf("plain", '\\', '/'), nullptr);
  const char leading[] = "/x";
  EXPECT_EQ(UTF8_FindLastOf(leading, '\\', '/'), leading) << "the first character is examined too";
}

TEST(UTF8TextTest, BackStepsOverContinuationBytesOnly) {
  const char text[] = "a\xE2\x82\xAC" "b";
  EXPECT_EQ(UTF8_Back(text, text + 5), text + 4);
  // From byte 4 it passes the continuation bytes at 3 and 2 and stops on the lead at 1.
  EXPECT_EQ(UTF8_Back(text, text + 4), text + 1);
  EXPECT_EQ(UTF8_Back(text, text + 1), text);
  EXPECT_EQ(UTF8_Back(text, text), text);
  const char stray[] = "\x80\x80";
  // With no lead byte to stop on, only the start of the text ends the steps back.
  EXPECT_EQ(UTF8_Back(stray, stray + 2), stray) << "never before the start";
}

}  // namespace
