// The text form of a game (docs/gamebuild.md): sections of lines that fill a
// GameBuilder. Code blocks hold the interpreter's listing and go through the
// assembler.
#pragma once
#include <string>

#include "gamebuild/game_builder.h"

namespace gamebuild {

struct SourceError {
  int line = 0;
  std::string message;
};

// Reads a game source into `game`; `folder` is where file names in it are
// looked up. False with the first error.
bool ParseGameSource(const std::string& text, const std::string& folder, GameBuilder& game, SourceError* error);

// Assembles the listing of a code block into its bytecode with the places
// that name functions and variables; false with a message.
bool AssembleCodeBlock(const std::string& listing, GameBuilder& game, CodeBlock& block, std::string* error);

}  // namespace gamebuild
