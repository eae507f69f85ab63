// A whole game (tests/games/gif_capture.game) that records five frames of a
// moving sprite into a GIF through gif_open, gif_add_surface and gif_save;
// the test decodes the file with giflib and checks the frame count, the
// delays and chosen pixels of each frame.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "game_files.h"
#include "gamebuild/game_builder.h"
#include "gamebuild/game_source.h"
#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;

struct Rgb {
  int r, g, b;
};

// The colour of a frame's pixel through its own palette, else the global one.
Rgb PixelOf(const GifFileType* gif, int frame, int x, int y) {
  const SavedImage& image = gif->SavedImages[frame];
  const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
  const GifByteType index = image.RasterBits[y * image.ImageDesc.Width + x];
  const GifColorType& c = map->Colors[index];
  return {c.Red, c.Green, c.Blue};
}

bool Near(Rgb a, Rgb b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

TEST(GifCaptureGame, RecordsFiveFramesOfAMovingSprite) {
  gamebuild::GameBuilder game;
  gamebuild::SourceError error;
  ASSERT_TRUE(ParseGamesSource("gif_capture", game, &error)) << error.line << ": " << error.message;
  const fs::path dir = NewGameFolder("gif");
  const std::string file = (dir / "data.win").string();
  ASSERT_TRUE(gamebuild::WriteFile(file, game.Build()));

  ProgramResult r = RunGameFrames(file, dir);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // A bad capture or surface gives -1, too few dimensions the error; the
  // second save of a saved capture finds its slot empty.
  EXPECT_NE(r.out.find("[open] 0 -1 -1\n[open] error: gif_open: must specify dimensions for gif"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("[save] 0 -1 -1"), std::string::npos) << r.out;

  const fs::path gifFile = FindFile(dir, "capture.gif");
  ASSERT_FALSE(gifFile.empty()) << "gif_save wrote nothing";
  int status = 0;
  GifFileType* gif = DGifOpenFileName(gifFile.c_str(), &status);
  ASSERT_NE(gif, nullptr);
  ASSERT_EQ(DGifSlurp(gif), GIF_OK);
  fs::remove_all(dir);

  EXPECT_EQ(gif->SWidth, 64);
  EXPECT_EQ(gif->SHeight, 32);
  ASSERT_EQ(gif->ImageCount, 5);
  for (int frame = 0; frame < 5; ++frame) {
    GraphicsControlBlock gcb;
    ASSERT_EQ(DGifSavedExtensionToGCB(gif, frame, &gcb), GIF_OK) << "frame " << frame;
    EXPECT_EQ(gcb.DelayTime, 5 * (frame + 1)) << "frame " << frame;
    EXPECT_EQ(gcb.TransparentColor, NO_TRANSPARENT_COLOR);
    const bool quantised = frame == 4;
    EXPECT_EQ(gif->SavedImages[frame].ImageDesc.ColorMap != nullptr, quantised) << "frame " << frame;
    // The dot (250, 250, 250) is 4 pixels wide at x = 8 * frame, y = 0: the
    // fixed palette gives its cell's colour, the quantiser nearly the dot's.
    const Rgb dot = PixelOf(gif, frame, 8 * frame + 1, 1);
    const Rgb left = PixelOf(gif, frame, 8 * frame + 6, 1);
    const Rgb far = PixelOf(gif, frame, 60, 28);
    if (quantised) {
      EXPECT_TRUE(Near(dot, {250, 250, 250}, 8)) << dot.r << " " << dot.g << " " << dot.b;
      EXPECT_TRUE(Near(far, {0, 0, 0}, 8)) << far.r << " " << far.g << " " << far.b;
    } else {
      EXPECT_TRUE(Near(dot, {239, 239, 223}, 0)) << "frame " << frame;
      EXPECT_TRUE(Near(far, {15, 15, 31}, 0)) << "frame " << frame;
    }
    EXPECT_TRUE(Near(left, far, 0)) << "frame " << frame << ": the dot has moved on";
  }
  DGifCloseFile(gif, &status);
}

}  // namespace
