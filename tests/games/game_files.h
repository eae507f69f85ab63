// Shared pieces of the whole-game tests that build a game from its source
// under tests/games, run it with its frames and read back the files it
// saved: the source parsed, the game's folder made, the run, a file found
// in the folder, a saved PNG decoded.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "gamebuild/game_builder.h"
#include "gamebuild/game_source.h"
#include "support/run_program.h"

// Parses tests/games/<name>.game into `game`; the files it names are taken
// from beside it. False with the error as the parser gives it.
bool ParseGamesSource(const std::string& name, gamebuild::GameBuilder& game, gamebuild::SourceError* error);

// A new folder for one run of a game: "game_<tag>_<process id>" in the
// temporary folder.
std::filesystem::path NewGameFolder(const std::string& tag);

// Runs the runner on the data file with its frames (an OpenGL context) in
// `dir`, which also takes what the game saves; Mesa's own blocks are not
// checked for leaks. Killed after two minutes.
ProgramResult RunGameFrames(const std::string& file, const std::filesystem::path& dir);

// The first file named `name` anywhere under `dir` (empty when none).
std::filesystem::path FindFile(const std::filesystem::path& dir, const std::string& name);

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  // The pixel as 0xAABBGGRR.
  uint32_t At(int x, int y) const {
    const uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  }
};

// A PNG file decoded (an empty image when it cannot be).
Image ReadPng(const std::filesystem::path& file);
