/*
 * Checks how a growing text buffer sizes its storage and keeps its terminator, through appends and
 * formatted writes, and that appends to fixed arrays truncate. The growing-buffer tests read the
 * length and capacity fields directly.
 */
#include "value/text_buffer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TextBuffer, GrowthRule) {
  CTextBuffer b;
  EXPECT_EQ(b.m_text, nullptr);
  EXPECT_STREQ(b.Text(), "");
  b.Append("0123456789");
  // Ten characters and the terminator need 11 bytes; 11 x 1.5 = 16.5, cut to 16.
  EXPECT_EQ(b.m_capacity, 16) << "1.5 x 11";
  EXPECT_EQ(b.m_length, 10);
  b.Append("abcdefghij");
  EXPECT_EQ(b.m_capacity, 24) << "1.5 x 16, enough for 10 + 11";
  EXPECT_STREQ(b.Text(), "0123456789abcdefghij");
  b.Append(nullptr);
  EXPECT_EQ(b.m_length, 20);

  CTextBuffer c;
  c.AppendChar('x');
  EXPECT_EQ(c.m_capacity, 3);
  c.AppendChar('y');
  c.AppendChar('z');
  EXPECT_STREQ(c.Text(), "xyz");
  c.Clear();
  EXPECT_EQ(c.m_text, nullptr);
  EXPECT_EQ(c.m_capacity, 0);
  EXPECT_EQ(c.m_length, 0);
}

TEST(TextBuffer, PrintfKeepsEveryCharacter) {
  CTextBuffer b;
  b.Printf("%d-%s", 42, "x");
  EXPECT_STREQ(b.Text(), "42-x");
  // Fill so that the next text is exactly as long as the free room.
  const int room = b.m_capacity - b.m_length - 1;
  // The room leaves out the terminator's byte, so this text must fill the block to its last byte
  // without losing a character.
  std::string exact(static_cast<size_t>(room), 'q');
  b.Printf("%s", exact.c_str());
  EXPECT_EQ(std::string(b.Text()), "42-x" + exact);
  std::string big(5000, 'w');
  b.Printf("[%s]", big.c_str());
  EXPECT_EQ(b.m_length, static_cast<int>(4 + exact.size() + 5002));
  EXPECT_EQ(std::string(b.Text()).substr(b.m_length - 3), "ww]");
}

TEST(TextBuffer, FixedBufferAppendsStopAtTheEnd) {
  char buffer[8] = "abc";
  // Four characters fit: 3 + 4 + terminator = 8.
  Text_AppendString(buffer, sizeof buffer, "defghij");
  EXPECT_STREQ(buffer, "abcdefg");
  Text_AppendChar(buffer, sizeof buffer, 'z');
  EXPECT_STREQ(buffer, "abcdefg");
  char small[4] = "a";
  Text_AppendChar(small, sizeof small, 'b');
  EXPECT_STREQ(small, "ab");
}

}  // namespace
