// GIF capture without a graphics device: the capture table, its errors, and
// the stream written to a buffer (tests/games/gif_capture_game_test.cpp
// records real frames).
#include <cstring>
#include <string>

#include "data/buffer.h"
#include "data/buffer_table.h"
#include "lib/gif_functions.h"
#include "lib/lib_fixture.h"

namespace {

class GifTest : public LibTest {
 protected:
  void SetUp() override {
    LibTest::SetUp();
    InitGifFunctions();
  }
};

TEST_F(GifTest, CapturesTakeSlotsAndGiveThemBackWhenSaved) {
  EXPECT_EQ(Error("gif_open", {}), "gif_open: must specify dimensions for gif");
  EXPECT_EQ(Real("gif_open", {0, 10}), -1);
  EXPECT_EQ(Real("gif_open", {70000, 10}), -1);
  const double a = Real("gif_open", {16, 8}), b = Real("gif_open", {4, 4, 0x0000FF});
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
  // A capture or surface that is not there.
  EXPECT_EQ(Real("gif_add_surface", {7, 0, 5}), -1);
  EXPECT_EQ(Real("gif_add_surface", {a, 99, 5}), -1);

  // A capture without frames is a screen and a trailer; the buffer is the script's.
  const double buffer = Real("gif_save_buffer", {a});
  ASSERT_GE(buffer, 0);
  EXPECT_EQ(Real("gif_save_buffer", {a}), -1);
  EXPECT_EQ(Real("gif_save", {a, "x.gif"}), -1);
  IBuffer* bytes = Buffer_Get(int32_t(buffer));
  ASSERT_NE(bytes, nullptr);
  // Read by hand: "GIF89a", the screen (16 by 8, a global table of 256
  // colours of 8 bits, background 0), the table, the trailer.
  const uint8_t* p = bytes->m_pData;
  ASSERT_EQ(bytes->m_UsedSize, 13 + 768 + 1);
  EXPECT_EQ(std::memcmp(p, "GIF89a", 6), 0);
  EXPECT_EQ(p[6] | p[7] << 8, 16);
  EXPECT_EQ(p[8] | p[9] << 8, 8);
  EXPECT_EQ(p[10], 0xF7);
  EXPECT_EQ(p[11], 0);
  // Entry (r * 8 + g) * 4 + b of the fixed palette: 255 is (239, 239, 223),
  // 1 is (15, 15, 95).
  EXPECT_EQ(p[13 + 255 * 3], 239);
  EXPECT_EQ(p[13 + 255 * 3 + 1], 239);
  EXPECT_EQ(p[13 + 255 * 3 + 2], 223);
  EXPECT_EQ(p[13 + 3 + 2], 95);
  EXPECT_EQ(p[13 + 768], 0x3B);
  Buffer_Free(int32_t(buffer));

  // The freed slot is taken again first.
  EXPECT_EQ(Real("gif_open", {2, 2}), 0);
  // The background colour is red's cell of the fixed palette.
  const double second = Real("gif_save_buffer", {b});
  IBuffer* secondBytes = Buffer_Get(int32_t(second));
  ASSERT_NE(secondBytes, nullptr);
  EXPECT_EQ(secondBytes->m_pData[11], Gif_FixedIndex(255, 0, 0));
  Buffer_Free(int32_t(second));
}

TEST_F(GifTest, ASaveThatCannotBeWrittenReportsFailure) {
  // Outside the game's folder and save area: refused by the file rules.
  const double g = Real("gif_open", {8, 8});
  EXPECT_EQ(Real("gif_save", {g, "/proc/no/such/place.gif"}), -1);
  EXPECT_EQ(Real("gif_save", {g, "again.gif"}), -1);  // the slot is empty now
}

TEST_F(GifTest, ACaptureWhoseBufferWasDeletedReportsIt) {
  int32_t before = 0;
  while (Buffer_Get(before)) ++before;
  const double g = Real("gif_open", {8, 8});
  ASSERT_NE(Buffer_Get(before), nullptr);  // the capture's own buffer
  Buffer_Free(before);
  EXPECT_EQ(Error("gif_save_buffer", {g}), "Illegal Buffer Index " + std::to_string(before));
  EXPECT_EQ(Real("gif_save_buffer", {g}), -1);  // the slot was cleared all the same
}

TEST_F(GifTest, ABufferThatTookTheDeletedBuffersIdIsLeftAlone) {
  for (const char* save : {"gif_save", "gif_save_buffer"}) {
    SCOPED_TRACE(save);
    int32_t before = 0;
    while (Buffer_Get(before)) ++before;
    const double g = Real("gif_open", {8, 8});
    Buffer_Free(before);
    const int32_t other = Buffer_Create(4, buffer_fixed, 1);
    ASSERT_EQ(other, before);  // the freed id is taken again
    std::string e = std::string(save) == "gif_save" ? Error(save, {g, "x.gif"}) : Error(save, {g});
    EXPECT_EQ(e, "Illegal Buffer Index " + std::to_string(before));
    IBuffer* kept = Buffer_Get(other);
    ASSERT_NE(kept, nullptr) << "the other buffer was not freed";
    EXPECT_EQ(kept->m_UsedSize, 0) << "nor written";
    Buffer_Free(other);
  }
}

}  // namespace
