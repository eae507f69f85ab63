// The text and loader services: powers of two and hash line breaks.
#include <gtest/gtest.h>

#include "base/game_header.h"
#include "base/support_services.h"

TEST(SupportServices, NextPowerOfTwo) {
  EXPECT_EQ(Support_NextPowerOf2(5), 8u);
  EXPECT_EQ(Support_NextPowerOf2(8), 8u);
  EXPECT_EQ(Support_NextPowerOf2(0), 0u);
  // The next power would be 2^32, which does not fit in 32 bits, so the result is 0.
  EXPECT_EQ(Support_NextPowerOf2(0x80000001u), 0u);
}

TEST(SupportServices, HashLineBreaksOutsideTheNewerRuntime) {
  bool kept = g_GameHeader.newerRuntime;
  g_GameHeader.newerRuntime = false;
  char a[] = "one#two\\#three";
  // Fourteen characters go in; the escaped hash loses its backslash, which leaves 13.
  EXPECT_EQ(Support_ConvertHashNewlines(a), 13);
  EXPECT_STREQ(a, "one\ntwo#three");
  char b[] = "#start \xC3\xA9";
  // The count is in characters, not bytes: the text has nine bytes, but its last two form one
  // character.
  EXPECT_EQ(Support_ConvertHashNewlines(b), 8);
  EXPECT_STREQ(b, "\nstart \xC3\xA9");
  g_GameHeader.newerRuntime = true;
  char c[] = "a#b";
  EXPECT_EQ(Support_ConvertHashNewlines(c), 3);
  EXPECT_STREQ(c, "a#b");
  g_GameHeader.newerRuntime = kept;
}
