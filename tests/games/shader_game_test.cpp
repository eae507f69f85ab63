// A whole game that draws through a script shader whose SHDR chunk is laid
// out here word by word from the chunk's field list (not by the game
// builder) and appended to a game the builder made from
// tests/games/shader_draw.game. The real runner plays it for a few frames
// with no display; it saves the window, and the test reads the PNG back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "game_files.h"
#include "gamebuild/game_builder.h"
#include "gamebuild/game_source.h"
#include "gfx/shader_chunk.h"
#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;

const char* const kVertex = kPassThroughVertexES;
const char kFragment[] =
    "precision mediump float;\n"
    "varying vec2 v_uv;\n"
    "varying vec4 v_colour;\n"
    "uniform sampler2D qv_BaseTexture;\n"
    "uniform vec4 u_tint;\n"
    "void main() { gl_FragColor = texture2D(qv_BaseTexture, v_uv) * v_colour * u_tint; }\n";

// Appends an SHDR chunk holding one entry, "shd_tint", to a FORM image and
// fixes the FORM's length. Offsets count from the start of the file.
void AppendShaderChunk(std::vector<uint8_t>& file) {
  const uint32_t chunk = uint32_t(file.size());
  const uint32_t body = chunk + 8;
  std::vector<uint8_t> b;
  auto word = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
  };
  // The body: the count, one entry offset, the entry, then the texts.
  const std::vector<std::string> attributes = {"in_Position", "in_Colour", "in_TextureCoord"};
  const uint32_t entry = body + 8;
  const uint32_t entrySize = 44 + 4 * uint32_t(attributes.size());
  uint32_t text = entry + entrySize;
  std::vector<std::string> texts;
  auto place = [&](const std::string& s) {
    const uint32_t at = text;
    texts.push_back(s);
    text += uint32_t(s.size()) + 1;
    return at;
  };
  word(1);
  word(entry);
  word(place("shd_tint"));     // name
  word(1);                     // kind, no version field
  word(place(kVertex));        // GLSL ES vertex text
  word(place(kFragment));      // GLSL ES fragment text
  for (int k = 0; k < 4; ++k) word(0);  // GLSL and HLSL texts: absent
  word(0);                     // compiled vertex shader: absent
  word(0);                     // compiled pixel shader: absent
  word(uint32_t(attributes.size()));
  for (const std::string& a : attributes) word(place(a));
  for (const std::string& s : texts) {
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
  }
  for (const char c : std::string("SHDR")) file.push_back(uint8_t(c));
  const uint32_t length = uint32_t(b.size());
  for (int i = 0; i < 4; ++i) file.push_back(uint8_t(length >> (8 * i)));
  file.insert(file.end(), b.begin(), b.end());
  const uint32_t form = uint32_t(file.size()) - 8;
  for (int i = 0; i < 4; ++i) file[4 + size_t(i)] = uint8_t(form >> (8 * i));
}

bool Near(uint32_t a, uint32_t b) {
  for (int s = 0; s < 32; s += 8)
    if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > 4) return false;
  return true;
}

TEST(ShaderGame, DrawsThroughAHandLaidShaderAndSavesTheScreen) {
  gamebuild::GameBuilder game;
  gamebuild::SourceError error;
  ASSERT_TRUE(ParseGamesSource("shader_draw", game, &error)) << error.line << ": " << error.message;
  std::vector<uint8_t> bytes = game.Build();
  AppendShaderChunk(bytes);
  const fs::path dir = NewGameFolder("shader");
  const std::string file = (dir / "data.win").string();
  ASSERT_TRUE(gamebuild::WriteFile(file, bytes));

  ProgramResult r = RunGameFrames(file, dir);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("[shader] shader_is_compiled: 1"), std::string::npos) << r.out << r.err;
  EXPECT_NE(r.out.find("[shader] shader_current: -1"), std::string::npos) << r.out;

  fs::path shot;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.path().filename() == "shot.png") shot = e.path();
  ASSERT_FALSE(shot.empty()) << "screen_save wrote nothing\n" << r.out << r.err;
  const Image image = ReadPng(shot);
  fs::remove_all(dir);
  ASSERT_EQ(image.width, 80);
  ASSERT_EQ(image.height, 64);
  // The square: white through the tint (1, 0.5, 0); the triangle drawn after
  // the shader was reset keeps its blue; the room's colour around them.
  EXPECT_PRED2(Near, image.At(30, 30), 0xFF0080FFu);
  EXPECT_PRED2(Near, image.At(63, 11), 0xFFFF0000u);
  EXPECT_PRED2(Near, image.At(70, 50), 0xFF000000u);
}

}  // namespace
