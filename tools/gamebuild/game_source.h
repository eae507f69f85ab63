// The text form of a game (docs/gamebuild.md): sections of lines that fill a
// GameBuilder. Code blocks hold the interpreter's listing and go through the
// assembler.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "gamebuild/game_builder.h"

namespace gamebuild {

struct SourceError {
  int line = 0;
  std::string message;
};

// The event kinds the "event" statement names, with their numbers.
const std::vector<std::pair<std::string, int32_t>>& EventKindNames();

// Reads a game source into `game`; `folder` is where file names in it are
// looked up. False with the first error.
bool ParseGameSource(const std::string& text, const std::string& folder, GameBuilder& game, SourceError* error);

// Assembles the listing of a code block into its bytecode with the places
// that name functions and variables, its unnamed locals added to its local
// names, and where each instruction came from; then runs the runner's own
// load check over the code. False with a message and the line of the
// listing it is about (1-based).
bool AssembleCodeBlock(const std::string& listing, GameBuilder& game, CodeBlock& block, SourceError* error);

}  // namespace gamebuild
