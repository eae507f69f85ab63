// The text form of a game (docs/gamebuild.md): sections of lines that fill a
// GameBuilder. Code blocks hold the interpreter's listing and go through the
// assembler.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "gamebuild/asset_names.h"
#include "gamebuild/game_builder.h"

namespace gamebuild {

struct SourceError {
  int line = 0;
  std::string message;
};

// The event kinds the "event" statement names, with their numbers.
const std::vector<std::pair<std::string, int32_t>>& EventKindNames();

// The grammar the reader reads. The words that open a section, or make a
// statement of their own, at the top of a source: a line of another word
// there is refused ("unknown section").
const std::vector<std::string>& SourceOpeningWords();

// Each section's opening word with the keys its lines begin with (a
// sequence's with its tracks'): a line of another key is refused before
// anything reads it ("unknown object key"), or, when its word opens a
// section, tells that the open section lacks its "end". A failing line of
// one of them is reported with its own mistake. Each number a line holds is
// read through an entry of its own key in the numbers table
// (gamebuild/source_numbers.h).
const std::vector<std::pair<std::string, std::vector<std::string>>>& SectionKeys();

// What a source is checked for besides its own form.
struct SourceChecks {
  // Every function a call names is a built-in of the runner (called with
  // the arguments it takes), a script or an extension function of the game.
  // The runner's registrars run (once per kind of header) to list the
  // built-ins: the command does it; a test that loads games in its own
  // process does it when it asks.
  bool calls = false;
  // Where a call of a built-in that passes another number of arguments
  // than the registry gives goes (line and text), when given: a built-in
  // reads missing ones as undefined, and some take optional ones past the
  // registry's count, so it is not refused.
  std::vector<SourceError>* warnings = nullptr;
  // The game can run: it has a room, and its header's room order names
  // the room it starts in (the command checks it; a test may build a part
  // of a game).
  bool runnable = false;
};

// Reads a game source into `game`; `folder` is where file names in it are
// looked up. False with the first error, at its line: every mistake the
// source holds is one, never a throw out of here.
[[nodiscard]] bool ParseGameSource(const std::string& text, const std::string& folder, GameBuilder& game, SourceError* error,
                     const SourceChecks& checks = {});

// A call of a function by name in a listing: the name, the arguments it
// passes (imm=) and its line in the listing (1-based).
struct NamedCall {
  std::string name;
  int32_t arguments;
  int line;
};

// A variable a listing names: its name, instance code, whether the
// instruction stores into it, and its line in the listing (1-based).
struct NamedVariable {
  std::string name;
  int32_t instanceCode;
  bool store;
  int line;
};

// Assembles the listing of a code block into its bytecode with the places
// that name functions and variables, its unnamed locals added to its local
// names, and where each instruction came from; then runs the runner's own
// load check over the code. False with a message and the line of the
// listing it is about (1-based).
// The block's calls by name go to `calls` when it is given, the variables
// it names by name to `variables`. A read of a
// name of `assets` (push.v with no instance code or self's, or the integer
// operand of a push) is the asset's value; the names so read go to `assetsRead`.
[[nodiscard]] bool AssembleCodeBlock(const std::string& listing, GameBuilder& game, CodeBlock& block, SourceError* error,
                       std::vector<NamedCall>* calls = nullptr, const AssetNames* assets = nullptr,
                       std::vector<std::string>* assetsRead = nullptr, std::vector<NamedVariable>* variables = nullptr);

}  // namespace gamebuild
