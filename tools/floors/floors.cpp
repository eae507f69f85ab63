/*
 * Checks that quoted includes between the top-level folders of a source tree follow the order
 * given in its floors.txt. Floors_Check drives it: the list's text becomes a FloorOrder, the tree
 * is scanned into a flat list of Include records, and CheckIncludes compares the two and returns
 * the violations, which are then printed one per line. A floor is just an index into the parsed
 * list, so a higher index means a higher floor. The scan works on text alone, so an include counts
 * whatever #if surrounds it.
 */
#include "floors/floors.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace floors {

int FloorOrder::FloorOf(const std::string& folder) const {
  for (size_t i = 0; i < floors.size(); ++i)
    if (std::find(floors[i].begin(), floors[i].end(), folder) != floors[i].end()) return int(i);
  return -1;
}

bool ParseFloorOrder(const std::string& text, FloorOrder* order, std::string* error) {
  order->floors.clear();
  std::set<std::string> seen;
  std::istringstream in(text);
  std::string line;
  // Counts blank and comment lines too, so the number in an error matches the line in the file.
  for (int number = 1; std::getline(in, line); ++number) {
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::vector<std::string> floor;
    for (std::string folder; words >> folder;) {
      // The set spans the whole list, so a repeat is refused on the same floor or another; FloorOf
      // can then have only one answer. The floors read before the repeat stay in *order.
      if (!seen.insert(folder).second) {
        *error = "line " + std::to_string(number) + ": " + folder + " is named twice";
        return false;
      }
      floor.push_back(folder);
    }
    // Blank lines take no floor number: "base", an empty line, then "draw" gives floors 0 and 1.
    if (!floor.empty()) order->floors.push_back(std::move(floor));
  }
  return true;
}

namespace {

bool IsSource(const fs::path& p) {
  const std::string ext = p.extension().string();
  return ext == ".h" || ext == ".cpp" || ext == ".c";
}

// The quoted include on a line ("#  include \"x\""), empty for none.
std::string QuotedInclude(const std::string& line) {
  size_t i = line.find_first_not_of(" \t");
  if (i == std::string::npos || line[i] != '#') return {};
  i = line.find_first_not_of(" \t", i + 1);
  if (i == std::string::npos || line.compare(i, 7, "include") != 0) return {};
  // An angle-bracket include stops here, as its next character is '<', not a quote.
  const size_t open = line.find_first_not_of(" \t", i + 7);
  if (open == std::string::npos || line[open] != '"') return {};
  const size_t close = line.find('"', open + 1);
  return close == std::string::npos ? std::string() : line.substr(open + 1, close - open - 1);
}

// The first path component: "world/room.cpp" gives "world", and "main.cpp" gives an empty string,
// which marks a file directly in the root.
std::string FolderOf(const std::string& relative) {
  const size_t slash = relative.find('/');
  return slash == std::string::npos ? std::string() : relative.substr(0, slash);
}

}  // namespace

std::vector<Include> CollectIncludes(const std::string& srcRoot) {
  std::vector<Include> out;
  const fs::path root = fs::weakly_canonical(srcRoot);
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file() && IsSource(entry.path())) files.push_back(entry.path());
  // Directory iteration has no fixed order; sorting keeps the report the same from run to run.
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    std::ifstream in(file);
    std::string line;
    const std::string self = file.lexically_relative(root).generic_string();
    for (int number = 1; std::getline(in, line); ++number) {
      const std::string name = QuotedInclude(line);
      if (name.empty()) continue;
      // Beside the file first (as the compiler looks), then from src/.
      fs::path target = (file.parent_path() / name).lexically_normal();
      // A name found in neither place is still recorded, as a path under the root, and is judged
      // by that path.
      if (!fs::exists(target)) target = (root / name).lexically_normal();
      out.push_back({self, number, target.lexically_relative(root).generic_string()});
    }
  }
  return out;
}

std::vector<Violation> CheckIncludes(const std::string& srcRoot, const FloorOrder& order,
                                     const std::vector<Include>& includes) {
  std::vector<Violation> out;
  std::set<std::string> folders;
  for (const auto& entry : fs::directory_iterator(srcRoot))
    if (entry.is_directory()) folders.insert(entry.path().filename().string());
  for (const std::string& folder : folders)
    if (order.FloorOf(folder) < 0) out.push_back({{folder, 0, {}}, "the folder " + folder + " is on no floor"});
  for (const auto& floor : order.floors)
    for (const std::string& folder : floor)
      if (!folders.count(folder)) out.push_back({{folder, 0, {}}, "the floor list names " + folder + ", which is not a folder"});

  // Which folder includes which, for the both-ways test on one floor.
  std::set<std::pair<std::string, std::string>> reaches;
  // Must finish before the checking loop, since the opposite include may come from a file later in
  // the list.
  for (const Include& inc : includes) {
    const std::string from = FolderOf(inc.file), to = FolderOf(inc.target);
    if (!from.empty() && !to.empty() && from != to) reaches.insert({from, to});
  }
  for (const Include& inc : includes) {
    const std::string from = FolderOf(inc.file), to = FolderOf(inc.target);
    // Files directly in src/ (the entry point) stand above every floor.
    if (from.empty() || from == to) continue;
    // A target above the root, such as "../lib/x.h", has ".." as its folder, not an empty one, so
    // it needs the prefix test.
    if (to.empty() || inc.target.rfind("..", 0) == 0) {
      out.push_back({inc, "includes a file outside the folders of src/"});
      continue;
    }
    const int a = order.FloorOf(from), b = order.FloorOf(to);
    if (a < 0 || b < 0) continue;  // reported above
    // With base on floor 0 and draw on floor 1, base including draw is reported and draw including
    // base passes. On a shared floor, the includes of both directions are reported once both
    // exist.
    if (b > a)
      out.push_back({inc, "runs up from " + from + "/ (floor " + std::to_string(a) + ") to " + to + "/ (floor " +
                              std::to_string(b) + ")"});
    else if (b == a && reaches.count({to, from}))
      out.push_back({inc, from + "/ and " + to + "/ stand on one floor and include each other"});
  }
  return out;
}

bool Floors_Check(const std::string& srcRoot, std::string* report) {
  std::ifstream in(fs::path(srcRoot) / "floors.txt");
  if (!in) {
    *report = srcRoot + "/floors.txt: cannot be read\n";
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  FloorOrder order;
  std::string error;
  if (!ParseFloorOrder(text.str(), &order, &error)) {
    *report = srcRoot + "/floors.txt: " + error + "\n";
    return false;
  }
  const std::vector<Violation> found = CheckIncludes(srcRoot, order, CollectIncludes(srcRoot));
  // A tree that passes leaves the report empty.
  report->clear();
  for (const Violation& v : found) {
    if (v.include.line == 0)
      *report += "floors.txt: " + v.reason + "\n";
    else
      *report += v.include.file + ":" + std::to_string(v.include.line) + ": includes " + v.include.target + ": " +
                 v.reason + "\n";
  }
  return found.empty();
}

}  // namespace floors
