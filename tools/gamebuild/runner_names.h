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
#include <unordered_set>
#include <vector>

#include "gamebuild/game_builder.h"

namespace gamebuild {

// Name to argument count (-1: any number) of every built-in function, the
// first registration of a name: the one a call by name reaches. The
// runner's registrars run (once per kind of header) with a table of their
// own; the process's table and header state are put back after.
// The header and the options' "VersionMajor" say which.
const std::unordered_map<std::string, int32_t>& RunnerBuiltinsFor(const GameBuilder& game);

// The numbers of arguments a call of a built-in passes that it takes: the
// registry's count, but for the built-ins that take others (all of them,
// found by their handlers' reads and by the runner's answer to each count):
// more than their count (needed, or read when passed), fewer, or a few
// counts with gaps between. Ascending.
struct ArgumentsRead {
  std::vector<int32_t> counts;
  bool Takes(int32_t count) const;
  // "1", "2 or 3", "4 to 10", "6 or 8".
  std::string Describe() const;
};
ArgumentsRead RunnerArgumentsRead(const std::string& name, int32_t registered);

// Name to value of every built-in constant, the last registration of a
// name: the one a look-up finds. Reads the runner's tables only.
const std::unordered_map<std::string, double>& RunnerConstantsFor(const Header& header);

// The names the runner's standard objects give the global object of a game
// of this header (with the script object model: "JSON", "Math", "Array",
// "undefined", "resource"...; none without it), which a global read
// finds. Built once by the runner's own builders on a global object of
// their own; the process's global object, roots and object model are put
// back after.
const std::unordered_set<std::string>& RunnerGlobalNamesFor(const Header& header);

// Edits from a to b (a letter added, dropped or changed), counting a swap of
// two neighbours as one.
size_t NameDistance(const std::string& a, const std::string& b);

// The name among `candidates` nearest to `name` by edits (a letter added,
// dropped, changed, or two swapped), when it is near enough to be what was
// meant; empty when none is.
std::string NearestName(const std::string& name, const std::vector<const std::string*>& candidates);

}  // namespace gamebuild
