/*
 * Checks the conversions between 8-bit and 16-bit texts, and the trimming of blanks. Each
 * conversion returns a new block that the caller frees with KX_FREE, while the trim replaces the
 * text held in a caller's slot.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/memory_manager.h"
#include "base/text_conversions.h"

namespace {

TEST(TextConversions, WidenNarrowAndTrim) {
  const char* texts[] = {"", "abc", "caf\xc3\xa9 \xff"};
  for (const char* text : texts) {
    char16_t* wide = Common_WidenAscii(text);
    ASSERT_NE(wide, nullptr);
    // The loop includes the terminator. Going through unsigned char keeps 0xFF as 0x00FF; a signed
    // char would widen to 0xFFFF.
    for (size_t i = 0; i <= std::strlen(text); ++i) EXPECT_EQ(wide[i], char16_t(static_cast<unsigned char>(text[i])));
    char* back = Common_NarrowWide(wide);
    EXPECT_STREQ(back, text);
    KX_FREE(wide);
    KX_FREE(back);
  }
  const char16_t high[] = {0x263A, 0x41, 0};
  char* narrow = Common_WideToNarrow(high);
  EXPECT_STREQ(narrow, "\x3A" "A") << "the low byte of each unit";
  KX_FREE(narrow);
  EXPECT_EQ(Common_WidenAscii(nullptr), nullptr);

  struct Case {
    const char* in;
    // Control bytes such as 0x01 are trimmed like blanks, but 0x7F stays.
    const char* out;
  } trims[] = {{"  a b \t\n", "a b"}, {"   ", ""}, {"x", "x"}, {"\x01\x02y\x7f", "y\x7f"}, {nullptr, nullptr}};
  for (const Case& c : trims) {
    char* slot = static_cast<char*>(KX_ALLOC(8));  // an old text is freed
    Common_TrimString(&slot, c.in);
    if (c.out) {
      ASSERT_NE(slot, nullptr) << "an all-blank text becomes empty, not null";
      EXPECT_STREQ(slot, c.out);
    } else {
      EXPECT_EQ(slot, nullptr);
    }
    KX_FREE(slot);
  }
}

}  // namespace
