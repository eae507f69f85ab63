// Text conversions, the built-in images, the error form's buttons, the
// splash's fit and the registrar order.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>

#include "base/console.h"
#include "gfx/embedded_images.h"
#include "shell/error_form.h"
#include "base/memory_manager.h"
#include "shell/startup.h"
#include "base/text_conversions.h"
#include "host/clipboard.h"
#include "support/captured_console.h"

namespace {

// Widening copies each byte into one unit and decodes nothing, so the two UTF-8 bytes of an
// accented letter become two units, and narrowing restores them exactly.
TEST(TextConversions, WidenNarrowAndTrim) {
  const char* texts[] = {"", "abc", "caf\xc3\xa9 \xff"};
  for (const char* text : texts) {
    char16_t* wide = Common_WidenAscii(text);
    ASSERT_NE(wide, nullptr);
    // The bound includes the terminator. The cast to unsigned char matters where char is signed:
    // 0xC3 would otherwise widen to 0xFFC3.
    for (size_t i = 0; i <= std::strlen(text); ++i) EXPECT_EQ(wide[i], char16_t(static_cast<unsigned char>(text[i])));
    char* back = Common_NarrowWide(wide);
    EXPECT_STREQ(back, text);
    // Both conversions return blocks that the caller has to free.
    KX_FREE(wide);
    KX_FREE(back);
  }
  const char16_t high[] = {0x263A, 0x41, 0};
  char* narrow = Common_WideToNarrow(high);
  // 0x263A keeps only 0x3A. The literal is split so that the A after it is not read as part of the
  // escape.
  EXPECT_STREQ(narrow, "\x3A" "A") << "the low byte of each unit";
  KX_FREE(narrow);
  EXPECT_EQ(Common_WidenAscii(nullptr), nullptr);

  struct Case {
    const char* in;
    const char* out;
  } trims[] = {{"  a b \t\n", "a b"}, {"   ", ""}, {"x", "x"}, {"\x01\x02y\x7f", "y\x7f"}, {nullptr, nullptr}};
  // Control bytes are trimmed like blanks, so \x01\x02 goes, but 0x7F stays. Blanks inside the
  // text are kept, and a null input leaves a null slot.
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

// Reads a word in the machine's byte order. The copy avoids reading through a pointer that may not
// be aligned for 32 bits.
uint32_t Word(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// PNG stores its numbers with the high byte first. The first byte is widened before its shift so
// that a value of 0x80 or more does not reach the sign bit of an int.
uint32_t BigWord(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

TEST(EmbeddedImages, TableHoldsTheRawAndPngPictures) {
  const uint8_t* table = EmbeddedImage_ProgramTable();
  ASSERT_EQ(Word(table), uint32_t(kEmbeddedImageCount));
  // The lookups by index work on the table set here, so this comes before them.
  EmbeddedImage_SetTable(table);
  for (int i = 0; i <= 15; ++i) {
    const uint8_t* image = EmbeddedImage_GetData(i);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(std::memcmp(image, "RAW ", 4), 0) << i;
    const uint32_t w = Word(image + 4), h = Word(image + 8);
    EXPECT_EQ(w, i == 15 ? 256u : 64u) << i;
    EXPECT_EQ(h, i == 15 ? 128u : 64u) << i;
    EXPECT_EQ(Word(image + 12), 0u);
    // A raw picture is a 16-byte header (tag, width, height, zero) followed by four bytes for each
    // pixel. For 64 by 64 that is 16 + 16384 = 16400 bytes.
    EXPECT_EQ(uint32_t(EmbeddedImage_GetSize(i)), 16 + w * h * 4) << i;
  }
  for (int i : {16, 17}) {
    const uint8_t* png = EmbeddedImage_GetData(i);
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(std::memcmp(png, "\x89PNG\r\n\x1a\n", 8), 0);
    // In a PNG the width stands at byte 16 and the height at byte 20, after the 8-byte signature
    // and the length and type of the first chunk.
    EXPECT_EQ(BigWord(png + 16), i == 16 ? 64u : 1920u);
    EXPECT_EQ(BigWord(png + 20), i == 16 ? 64u : 1080u);
  }
  // Indices 0 to 17 are valid. One past the end and a negative one give size 0 instead of reading
  // outside the table.
  EXPECT_EQ(EmbeddedImage_GetSize(18), 0);
  EXPECT_EQ(EmbeddedImage_GetData(18), nullptr);
  EXPECT_EQ(EmbeddedImage_GetSize(-1), 0);
  // Every image byte is recognised, the last one of the last image included.
  const uint8_t* last = EmbeddedImage_GetData(17) + EmbeddedImage_GetSize(17) - 1;
  EXPECT_TRUE(EmbeddedImage_Contains(EmbeddedImage_GetData(0)));
  EXPECT_TRUE(EmbeddedImage_Contains(last));
  EXPECT_FALSE(EmbeddedImage_Contains(last + 1));
  int local = 0;
  EXPECT_FALSE(EmbeddedImage_Contains(&local));
}

TEST(EmbeddedImages, FontGlyphsLieOnTheFontPicture) {
  EmbeddedImage_SetTable(EmbeddedImage_ProgramTable());
  const DebugFontGlyph* glyphs = EmbeddedImage_DebugFontGlyphs();
  // Skips the header of the raw picture to reach its pixels.
  const uint8_t* font = EmbeddedImage_GetData(15) + 16;
  EXPECT_EQ(glyphs[13].width, 0) << "control codes have no glyph";
  EXPECT_EQ(glyphs[200].width, 0);
  for (int c = 32; c <= 126; ++c) {
    const DebugFontGlyph& g = glyphs[c];
    ASSERT_EQ(g.height, 13);
    // These are assertions because the loops below index the pixels with the same numbers and
    // would read outside the 256 by 128 picture.
    ASSERT_LE(g.x + g.width, 256);
    ASSERT_LE(g.y + g.height, 128);
    // Counts the pixels of the glyph whose fourth byte, the alpha, is not zero.
    int lit = 0;
    for (int y = g.y; y < g.y + g.height; ++y)
      for (int x = g.x; x < g.x + g.width; ++x) lit += font[(y * 256 + x) * 4 + 3] != 0;
    // Holds both ways: the blank must have no lit pixel, and every other printable character must
    // have at least one.
    EXPECT_EQ(lit == 0, c == ' ') << "glyph of " << char(c);
  }
}

// OnButton gives -1 for a press that does not settle the error, 1 for Abort and 0 for an allowed
// Ignore.
TEST(ErrorForm, CopyPutsTheTextOnTheClipboardAndClearForgetsIt) {
  CErrorForm form;
  form.m_text = "the error";
  form.m_ignoreAllowed = 0;
  // A known text goes in first, so the later checks can tell a copy from a leftover.
  HostClipboard_SetText("before");
  EXPECT_EQ(form.OnButton(ErrorForm_Ignore), -1) << "no Ignore when ignoring is not allowed";
  EXPECT_EQ(form.OnButton(ErrorForm_Copy), -1);
  EXPECT_EQ(HostClipboard_GetText(), "the error");
  HostClipboard_SetText("unchanged");
  EXPECT_EQ(form.OnButton(ErrorForm_Clear), -1);
  EXPECT_EQ(form.OnButton(ErrorForm_Copy), -1);
  EXPECT_EQ(HostClipboard_GetText(), "unchanged") << "Clear then Copy copies nothing";
  EXPECT_EQ(form.OnButton(ErrorForm_Abort), 1);
  form.m_ignoreAllowed = 1;
  EXPECT_EQ(form.OnButton(ErrorForm_Ignore), 0);
}

TEST(ErrorForm, WithoutADisplayTheTextGoesToStandardErrorAndAborts) {
  CErrorForm form;
  form.m_text = "fatal thing";
  form.m_ignoreAllowed = 1;
  testing::internal::CaptureStderr();
  // The answer is the same as for Abort even though ignoring is allowed, since nobody can press a
  // button.
  EXPECT_EQ(form.ShowModal(), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Code Error: fatal thing"), std::string::npos) << err;
}

TEST(Splash, PictureKeepsItsAspectWithEqualBars) {
  // The height limits the scale: 1080 / 1000 makes the picture 1080 wide, and the remaining 840 is
  // shared as 420 on each side.
  SplashRect r = Runner_SplashFit(1920, 1080, 1000, 1000);
  EXPECT_FLOAT_EQ(r.left, 420);
  EXPECT_FLOAT_EQ(r.right, 1500);
  EXPECT_FLOAT_EQ(r.top, 0);
  EXPECT_FLOAT_EQ(r.bottom, 1080);
  // Here the width limits it: 1080 * 800 / 1920 is 450 high, which leaves bars of 175 above and
  // below.
  r = Runner_SplashFit(800, 800, 1920, 1080);
  EXPECT_FLOAT_EQ(r.left, 0);
  EXPECT_FLOAT_EQ(r.top, 175);
  EXPECT_FLOAT_EQ(r.bottom, 625);
  r = Runner_SplashFit(800, 0, 10, 10);
  EXPECT_FLOAT_EQ(r.right, 800) << "nothing is fitted when a height is 0";
}

TEST(StartupOrder, RegistrarGroupsRunInTheirFixedOrderEveryTime) {
  CapturedConsole captured;
  tagIConsole* saved = ReleaseConsole;
  // The registrars write their names to this global console, so it is swapped for one that records
  // and put back before the checks.
  ReleaseConsole = &captured;
  InitQVLFunctions();
  const std::string first = captured.text;
  // Emptied so that the second run is compared on its own.
  captured.text.clear();
  InitQVLFunctions();
  ReleaseConsole = saved;
  EXPECT_EQ(first,
            "HighScore..Game..Math..Graphic..Action..File..Resource..Interaction..3D..Particle..Misc..DS..Sound.."
            "Physics..Gamepad..Buffers..Networking..Shaders..Orbo..Fini\n");
  EXPECT_EQ(captured.text, first);
  // The line above names 19 groups, and the closing Fini is not counted as one.
  EXPECT_EQ(Runner_RegistrarGroupCount(), 19);
  EXPECT_STREQ(Runner_ShutdownStepName(0), "Gesture_Shutdown");
  EXPECT_STREQ(Runner_ShutdownStepName(Runner_ShutdownStepCount() - 1), "GC_Shutdown");
}

}  // namespace
