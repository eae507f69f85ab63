// The books of the kit's move buffer hold only while every call that
// changes what the kit lists goes through the world: the finder reads the
// source tree for such calls anywhere else. Only the physics folder sees
// the kit (no other file includes it, directly or through a physics
// header), and there each call has its one file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_paths.h"

namespace fs = std::filesystem;

namespace {

struct Source {
  std::string path;  // from src/
  std::vector<std::string> lines;
};

std::vector<Source> ReadTree(const fs::path& root) {
  std::vector<Source> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".c")) continue;
    Source s{fs::relative(entry.path(), root).generic_string(), {}};
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) s.lines.push_back(line);
    files.push_back(std::move(s));
  }
  return files;
}

// The line without its comment (a // outside a string is taken as one).
std::string Code(const std::string& line) {
  bool quoted = false;
  for (size_t i = 0; i + 1 < line.size(); ++i) {
    if (line[i] == '"' && (i == 0 || line[i - 1] != '\\')) quoted = !quoted;
    if (!quoted && line[i] == '/' && line[i + 1] == '/') return line.substr(0, i);
  }
  return line;
}

// The calls into the kit that add to its move buffer or take from it, our
// two that make them, and the files of the physics folder that may name
// each (declaring, defining or calling it).
const std::map<std::string, std::set<std::string>> kAllowed = {
    {"CreateFixture", {"physics/physics_fixture.cpp"}},  // in CreateKitFixtures
    {"CreateKitFixtures", {"physics/physics_fixture.h", "physics/physics_fixture.cpp", "physics/physics_world.cpp"}},
    {"PhysicsKit_SetFilter", {"physics/physics_kit.h", "physics/physics_kit.cpp", "physics/physics_world.cpp"}},
    {"SetFilterData", {"physics/physics_kit.cpp"}},  // in PhysicsKit_SetFilter
    {"DestroyFixture", {"physics/physics_world.cpp"}},
    {"DestroyBody", {"physics/physics_world.h", "physics/physics_world.cpp"}},  // and the world's own
    {"SetTransform", {"physics/physics_world.cpp"}},
    {"SetType", {"physics/physics_world.cpp"}},
    {"SetEnabled", {"physics/physics_world.cpp"}},
    {"Refilter", {"physics/physics_move_buffer.cpp"}},
    {"FindNewContacts", {"physics/physics_move_buffer.cpp"}},
    {"UpdatePairs", {"physics/physics_move_buffer.cpp"}},
    {"AddPair", {"physics/physics_move_buffer.cpp"}},  // its pass that pairs nothing
    {"CreateProxy", {}},
    {"DestroyProxy", {}},
    {"MoveProxy", {}},
    {"TouchProxy", {}},
    {"ShiftOrigin", {}},
};

TEST(PhysicsMoveBuffer, OnlyTheWorldChangesWhatTheKitLists) {
  const std::vector<Source> files = ReadTree(fs::path(TestPaths_Source()) / "src");
  ASSERT_GT(files.size(), 100u);
  // The files that see the kit: those that include it, and those that
  // include one of them, to the end.
  std::set<std::string> seeing;
  for (bool grew = true; grew;) {
    grew = false;
    for (const Source& s : files) {
      if (seeing.count(s.path)) continue;
      for (const std::string& line : s.lines) {
        std::smatch m;
        static const std::regex include(R"(^\s*#\s*include\s*[<"]([^>"]+)[>"])");
        if (!std::regex_search(line, m, include)) continue;
        if (m[1].str().rfind("box2d/", 0) == 0 || seeing.count(m[1].str())) {
          seeing.insert(s.path);
          grew = true;
          break;
        }
      }
    }
  }
  std::string report;
  for (const std::string& path : seeing)
    if (path.rfind("physics/", 0) != 0) report += path + " sees the kit outside the physics folder\n";
  static const std::regex call(R"(\b([A-Za-z_][A-Za-z_0-9]*)\s*\()");
  for (const Source& s : files) {
    if (!seeing.count(s.path)) continue;
    for (size_t n = 0; n < s.lines.size(); ++n) {
      const std::string code = Code(s.lines[n]);
      for (auto it = std::sregex_iterator(code.begin(), code.end(), call); it != std::sregex_iterator(); ++it) {
        const auto allowed = kAllowed.find((*it)[1].str());
        if (allowed != kAllowed.end() && !allowed->second.count(s.path))
          report += s.path + ":" + std::to_string(n + 1) + ": " + allowed->first + "\n";
      }
    }
  }
  EXPECT_EQ(report, "");
}

}  // namespace
