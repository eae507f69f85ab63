// What a game's code may name of the runner, for the header it is built
// with: the built-in functions with their argument counts and the built-in
// constants with their values, as the runner registers them when it loads
// a game of that header (its runtime mode, version, Steam and script-object
// flags). The builder checks calls against the first and writes the second
// in place of reads of their names.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "gamebuild/game_builder.h"

namespace gamebuild {

// Name to argument count (-1: any number) of every built-in function, the
// first registration of a name: the one a call by name reaches. The
// runner's registrars run (once per kind of header) with a table of their
// own; the process's table and header state are put back after.
// The header and the options' "VersionMajor" say which.
const std::unordered_map<std::string, int32_t>& RunnerBuiltinsFor(const GameBuilder& game);

// How many arguments a call of a built-in passes that it reads: the
// registry's count, but for the built-ins that read more than their count
// (all of them, found by their handlers' reads): one that needs more, and
// one that reads more when more are passed (fewest, most).
struct ArgumentsRead {
  int32_t fewest, most;
};
ArgumentsRead RunnerArgumentsRead(const std::string& name, int32_t registered);

// Name to value of every built-in constant, the last registration of a
// name: the one a look-up finds. Reads the runner's tables only.
const std::unordered_map<std::string, double>& RunnerConstantsFor(const Header& header);

// The name among `candidates` nearest to `name` by edits (a letter added,
// dropped, changed, or two swapped), when it is near enough to be what was
// meant; empty when none is.
std::string NearestName(const std::string& name, const std::vector<const std::string*>& candidates);

}  // namespace gamebuild
