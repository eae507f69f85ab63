/*
 * Checks the conversion of UTF-8 text to 16-bit units and back, along with searching, substrings,
 * string values and the character property tables. Positions and counts are in UTF-16 units, so a
 * character beyond U+FFFF takes two and a range can split it. The substring tests go through one
 * helper that turns a unit range back into UTF-8 bytes.
 */
#include "value/utf16_string.h"

#include <gtest/gtest.h>

#include <string>

#include "value/unicode_properties.h"

namespace {

std::string Sub(const C_UTF16String& s, int start, int count) {
  char out[256];
  int n = s.SubstringUTF8(out, sizeof out, start, count);
  // The returned byte count sets the length, so the comparison covers exactly what was written.
  // Expected results must fit the 256-byte array.
  return std::string(out, static_cast<size_t>(n));
}

TEST(UTF16String, UnitsOfMixedText) {
  C_UTF16String s("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");  // a, e-acute, euro, grinning face
  // One unit each for the first three characters and two for the last: U+1F600 less 0x10000 is
  // 0xF600, whose upper ten bits give 0xD83D and lower ten 0xDE00.
  ASSERT_EQ(s.m_length, 5);
  const uint16_t expected[] = {0x61, 0xE9, 0x20AC, 0xD83D, 0xDE00};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(s.m_units[i], expected[i]) << i;
  // The index into raw UTF-8 counts UTF-16 units, not bytes: 3 and 4 both land in the final
  // four-byte sequence and give its two halves. An index outside the text gives 0.
  const char* text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  for (int i = 0; i < 5; ++i) EXPECT_EQ(UTF8_CharCodeAtText(text, i), expected[i]) << i;
  EXPECT_EQ(UTF8_CharCodeAtText(text, 5), 0u);
  EXPECT_EQ(UTF8_CharCodeAtText(text, -1), 0u);
}

TEST(UTF16String, TwoByteLettersDecode) {
  C_UTF16String s("\xD0\x96\xD7\x90");  // Cyrillic Zhe, Hebrew Alef
  ASSERT_EQ(s.m_length, 2);
  // Five bits from the lead and six from the continuation: 0x10 << 6 | 0x16 = 0x416.
  EXPECT_EQ(s.m_units[0], 0x0416);
  EXPECT_EQ(s.m_units[1], 0x05D0);
}

TEST(UTF16String, TextsCutShortNeverReadPastTheEnd) {
  // A three-byte lead with one continuation, then the end; a stray
  // continuation byte stands for itself.
  C_UTF16String cut("ab\xE2\x82");
  // The unfinished sequence counts as one unit after 'a' and 'b'.
  EXPECT_EQ(cut.m_length, 3);
  C_UTF16String stray("\x80z");
  ASSERT_EQ(stray.m_length, 2);
  EXPECT_EQ(stray.m_units[0], 0x80);
  EXPECT_EQ(stray.m_units[1], 'z');
  C_UTF16String empty("");
  EXPECT_EQ(empty.m_length, 0);
}

TEST(UTF16String, Search) {
  C_UTF16String abc("abc"), bc("bc"), none(""), ab("ab"), longer("abcd"), c("c");
  C_UTF16String two("ab");
  EXPECT_EQ(two.Search(none, 3), 2) << "empty needle answers min(start, length)";
  EXPECT_EQ(two.Search(none, 1), 1);
  EXPECT_EQ(abc.Search(bc, 0), 1);
  EXPECT_EQ(abc.Search(bc, 2), -1) << "the needle does not fit after 2";
  EXPECT_EQ(abc.Search(longer, 0), -1);
  EXPECT_EQ(abc.Search(c, 3), -1);
  EXPECT_EQ(abc.Search(ab, 0), 0);
}

TEST(UTF16String, SubstringsAndSurrogates) {
  C_UTF16String s("x\xF0\x9F\x98\x80y");  // x, U+1F600, y
  ASSERT_EQ(s.m_length, 4);
  EXPECT_EQ(Sub(s, 0, 4), "x\xF0\x9F\x98\x80y");
  // 0xD83D alone becomes the three bytes ED A0 BD, the ordinary three-byte pattern applied to a
  // surrogate.
  EXPECT_EQ(Sub(s, 0, 2), "x\xED\xA0\xBD") << "a high half that ends the range is written as itself";
  EXPECT_EQ(Sub(s, 2, 2), "\xED\xB8\x80y") << "a low half on its own is written as itself";
  EXPECT_EQ(Sub(s, 3, 10), "y") << "count clamped to the string";
  EXPECT_EQ(Sub(s, 9, 1), "");

  // These sit at the limits of the encoded lengths: the last one-byte, two-byte and three-byte
  // code points, then the first one above the surrogates.
  C_UTF16String edges("\x7F\xDF\xBF\xEF\xBF\xBF\xEE\x80\x80");  // U+007F, U+07FF, U+FFFF, U+E000
  ASSERT_EQ(edges.m_length, 4);
  EXPECT_EQ(Sub(edges, 0, 1), "\x7F");
  EXPECT_EQ(Sub(edges, 1, 1), "\xDF\xBF");
  EXPECT_EQ(Sub(edges, 2, 1), "\xEF\xBF\xBF");
  EXPECT_EQ(Sub(edges, 3, 1), "\xEE\x80\x80");
}

TEST(UTF16String, StringValueForms) {
  C_UTF16String s("h\xC3\xA9llo");
  RValue out = RValue_Real(1);
  s.Substring(&out, 1, 3);
  ASSERT_EQ(out.Kind(), static_cast<uint32_t>(KIND_STRING));
  EXPECT_STREQ(out.GetString(), "\xC3\xA9ll");
  EXPECT_EQ(UTF8_CharCodeAt(&out, 0), 0xE9u);
  RValue_Free(&out);
  RValue number = RValue_Real(3);
  EXPECT_EQ(UTF8_CharCodeAt(&number, 0), 0u);
  // Owned by a value: releasing the value deletes it.
  RValue owned;
  owned.ptr = static_cast<CValueOwned*>(new C_UTF16String("abc"));
  owned.kind = KIND_PTR;
  owned.flags = FLAG_OWNED;
  RValue_Free(&owned);
}

// Unlike a high half that ends the range, one followed by a unit that is no low half writes
// nothing, and the following unit is kept.
TEST(UTF16String, HighHalfFollowedByAnotherUnitIsDropped) {
  C_UTF16String s("ab");
  s.m_units[0] = 0xD83D;  // a high half, then 'b'
  EXPECT_EQ(Sub(s, 0, 2), "b");
}

TEST(UnicodeProperties, CaseMappingsAndWhiteSpace) {
  EXPECT_EQ(JS_ToUpperCase(0xE9), 0xC9u);
  EXPECT_EQ(JS_ToLowerCase('A'), static_cast<uint32_t>('a'));
  EXPECT_EQ(JS_ToUpperCase('1'), static_cast<uint32_t>('1'));
  // 0x110000 is one past the last code point: case mapping returns it unchanged and its category
  // is 0.
  EXPECT_EQ(JS_ToUpperCase(0x110000), 0x110000u);
  EXPECT_EQ(Unicode_Category(0x110000), 0);
  EXPECT_EQ(Unicode_Category('A'), 1);
  EXPECT_EQ(Unicode_Category(0x2029), 25);

  for (uint32_t cp : {0x20u, 0x09u, 0x0Au, 0x0Du, 0x0Bu, 0xA0u, 0x0Cu, 0x2028u, 0x2029u, 0x3000u, 0xFEFFu, 0x0903u})
    EXPECT_TRUE(JS_IsWhiteSpace(cp)) << std::hex << cp;
  for (uint32_t cp : {0x85u, 0x1Fu, 0x41u, 0x4E00u}) EXPECT_FALSE(JS_IsWhiteSpace(cp)) << std::hex << cp;
}

}  // namespace
