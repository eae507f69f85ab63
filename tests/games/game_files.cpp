#include "game_files.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "base/memory_manager.h"
#include "gfx/image_decode.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;

bool ParseGamesSource(const std::string& name, gamebuild::GameBuilder& game, gamebuild::SourceError* error) {
  const fs::path source = fs::path(TestPaths_Source()) / "tests" / "games" / (name + ".game");
  std::ifstream text(source);
  std::stringstream listing;
  listing << text.rdbuf();
  return gamebuild::ParseGameSource(listing.str(), source.parent_path().string(), game, error);
}

fs::path NewGameFolder(const std::string& tag) {
  const fs::path dir = fs::temp_directory_path() / ("game_" + tag + "_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  return dir;
}

ProgramResult RunGameFrames(const std::string& file, const fs::path& dir) {
  setenv("XDG_DATA_HOME", dir.c_str(), 1);
  return RunProgram({TestPaths_Runner(), "-game", file}, dir.string(), 120);
}

fs::path FindFile(const fs::path& dir, const std::string& name) {
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.path().filename() == name) return e.path();
  return {};
}

Image ReadPng(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Image image;
  uint8_t* pixels = Image_DecodeByContent(bytes.data(), int(bytes.size()), &image.width, &image.height);
  if (!pixels) return Image{};
  image.rgba.assign(pixels, pixels + size_t(image.width) * size_t(image.height) * 4);
  KX_FREE(pixels);
  return image;
}
