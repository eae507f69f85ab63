// Removals stay linear only while every call by which the kit destroys
// proxies runs inside the move buffer's scope, which the world opens: the
// finder reads the source tree for such calls anywhere else, and for the
// kit's move buffer reached anywhere but its module. Only the physics
// folder sees the kit (no other file includes it, directly or through a
// physics header).
#include <gtest/gtest.h>

#include <cctype>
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

// The calls into the kit that destroy proxies, the kit's move buffer, and
// the files of the physics folder that may name each (declaring, defining
// or calling it).
const std::map<std::string, std::set<std::string>> kAllowed = {
    {"DestroyFixture", {"physics/physics_world.cpp"}},
    {"DestroyBody", {"physics/physics_world.h", "physics/physics_world.cpp"}},  // and the world's own
    {"SetEnabled", {"physics/physics_world.cpp"}},
    {"DestroyProxy", {}},
    {"DestroyProxies", {}},
    {"m_moveBuffer", {"physics/physics_move_buffer.cpp"}},
    {"m_moveCount", {"physics/physics_move_buffer.cpp"}},
};

TEST(PhysicsMoveBuffer, OnlyTheWorldRemovesFromTheKit) {
  const std::vector<Source> files = ReadTree(fs::path(TestPaths_Source()) / "src");
  ASSERT_GT(files.size(), 100u);
  // The files that see the kit: those that include it, and those that
  // include one of them, to the end.
  std::map<std::string, std::vector<std::string>> includes;
  for (const Source& s : files) {
    for (const std::string& line : s.lines) {
      if (line.find("#") == std::string::npos || line.find("include") == std::string::npos) continue;
      std::smatch m;
      static const std::regex include(R"(^\s*#\s*include\s*[<"]([^>"]+)[>"])");
      if (std::regex_search(line, m, include)) includes[s.path].push_back(m[1].str());
    }
  }
  std::set<std::string> seeing;
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [path, included] : includes) {
      if (seeing.count(path)) continue;
      for (const std::string& name : included) {
        if (name.rfind("box2d/", 0) == 0 || seeing.count(name)) {
          seeing.insert(path);
          grew = true;
          break;
        }
      }
    }
  }
  std::string report;
  for (const std::string& path : seeing)
    if (path.rfind("physics/", 0) != 0) report += path + " sees the kit outside the physics folder\n";
  auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  for (const Source& s : files) {
    if (!seeing.count(s.path)) continue;
    for (size_t n = 0; n < s.lines.size(); ++n) {
      const std::string code = Code(s.lines[n]);
      for (const auto& [name, allowed] : kAllowed) {
        for (size_t at = code.find(name); at != std::string::npos; at = code.find(name, at + 1)) {
          const size_t end = at + name.size();
          if ((at > 0 && word(code[at - 1])) || (end < code.size() && word(code[end]))) continue;
          if (!allowed.count(s.path)) report += s.path + ":" + std::to_string(n + 1) + ": " + name + "\n";
        }
      }
    }
  }
  EXPECT_EQ(report, "");
}

}  // namespace
