// The code examples of the authors' pages (docs/authoring.md,
// docs/gamebuild.md and docs/networking.md), built with the game builder
// and run by the real runner. Every indented block of those pages follows a note of the form
//   <!-- example KIND [GAME]
//   KEY: VALUE
//   -->
// that says what the block is and how to try it:
//   syntax      a form with placeholders: not built
//   shell       commands: run in a fresh folder that holds the tree's docs/,
//               the builder and the runner standing for build/bin/gamebuild
//               and build/bin/runner ("./dev build" lines left out)
//   output GAME what docs/examples/GAME.game prints: the game is built and
//               run as its GAME.expected says (an "exit N" line: the exit
//               code; "frames": it runs its frames until it ends itself),
//               and the block's lines must come in that order
//   source      lines of a game source: built with the "source:" lines
//               before them and the "after:" lines after them
//   code        lines of a listing: built as the create event of an
//               instance of obj_main in rm_main (with the "source:" lines
//               before the game's code, the listing's "before:" and
//               "after:" lines around the block, "locals:" and the
//               header's "flags:"), and run
// Further keys: "file: NAME PATH" copies the tree's PATH into the game's
// folder as NAME; "runs" runs a source example (a header with room_order 0
// and a room are added when it has none); "prints: TEXT" is a line the run
// must print, in order with the others (a source example with one runs).
// A run must end by itself with exit code 0 (an output example: its
// game's), and print no sanitizer line and no error report
// but the one that ends such a game.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "example_faults.h"
#include "gamebuild/game_builder.h"
#include "gamebuild/game_source.h"
#include "support/run_program.h"
#include "support/test_paths.h"
#include "support/text_lines.h"

namespace {

namespace fs = std::filesystem;

const fs::path kRoot = fs::path(TestPaths_Source());
const char* const kPages[] = {"docs/authoring.md", "docs/gamebuild.md", "docs/networking.md"};
constexpr int kTimeLimitSeconds = 120;

struct Example {
  std::string page;
  int line = 0;  // the block's first line in its page
  std::string kind, game;
  std::multimap<std::string, std::string> keys;
  bool runs = false;
  std::vector<std::string> block;  // its lines, less the four spaces of indent
  std::string note;                // what is wrong with the note, if anything
};

std::vector<std::string> Values(const Example& e, const std::string& key) {
  std::vector<std::string> values;
  for (auto [at, end] = e.keys.equal_range(key); at != end; ++at) values.push_back(at->second);
  return values;
}

// Every indented block of a page with the note before it (blank lines between).
std::vector<Example> ReadExamples(const std::string& page) {
  const std::vector<std::string> lines = TextLines(ReadFileText((kRoot / page).string()));
  std::vector<Example> examples;
  auto indented = [](const std::string& l) { return l.rfind("    ", 0) == 0; };
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!indented(lines[i]) || (i > 0 && !lines[i - 1].empty())) continue;
    Example e;
    e.page = page;
    e.line = int(i + 1);
    size_t end = i;
    while (end < lines.size() &&
           (indented(lines[end]) || (lines[end].empty() && end + 1 < lines.size() && indented(lines[end + 1])))) {
      e.block.push_back(lines[end].substr(std::min<size_t>(4, lines[end].size())));
      ++end;
    }
    // The note: the nearest "-->" above, with blank lines only between.
    size_t close = i;
    while (close > 0 && lines[close - 1].empty()) --close;
    if (close == 0 || lines[close - 1] != "-->") {
      e.note = "has no example note before it";
    } else {
      size_t open = close - 1;
      while (open > 0 && lines[open].rfind("<!-- example", 0) != 0) --open;
      std::istringstream head(lines[open].substr(std::strlen("<!-- example")));
      head >> e.kind >> e.game;
      for (size_t k = open + 1; k + 1 < close; ++k) {
        const std::string& l = lines[k];
        if (l == "runs") {
          e.runs = true;
          continue;
        }
        const size_t colon = l.find(": ");
        if (colon == std::string::npos) {
          e.note = "has a note line that is no KEY: VALUE: '" + l + "'";
          continue;
        }
        e.keys.emplace(l.substr(0, colon), l.substr(colon + 2));
      }
      if (e.kind != "syntax" && e.kind != "shell" && e.kind != "output" && e.kind != "source" && e.kind != "code")
        e.note = "has a note of no known kind: '" + e.kind + "'";
    }
    examples.push_back(std::move(e));
    i = end;
  }
  return examples;
}

std::vector<Example> AllExamples() {
  std::vector<Example> all;
  for (const char* page : kPages)
    for (Example& e : ReadExamples(page)) all.push_back(std::move(e));
  return all;
}

std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

bool HasLineStarting(const std::string& text, const std::string& word) {
  for (const std::string& l : TextLines(text))
    if (l == word || l.rfind(word + " ", 0) == 0) return true;
  return false;
}

// The whole game source an example stands in.
std::string GameSource(const Example& e) {
  std::vector<std::string> source = Values(e, "source");
  if (e.kind == "code") {
    std::string header = "header\n  name \"Example\"\n  room_order 0\n";
    for (const std::string& flags : Values(e, "flags")) header += "  flags sync " + flags + "\n";
    std::string locals;
    for (const std::string& l : Values(e, "locals")) locals += " " + l;
    std::string text = header + "end\n" + Join(source) + "code main_create" + (locals.empty() ? "" : " locals" + locals) +
                       "\n" + Join(Values(e, "before")) + Join(e.block) + Join(Values(e, "after")) + "end\n" +
                       "object obj_main\n  event create main_create\nend\nroom rm_main\n  instance obj_main 0 0\nend\n";
    return text;
  }
  std::string text = Join(source) + Join(e.block) + Join(Values(e, "after"));
  if (e.runs || !Values(e, "prints").empty()) {
    if (!HasLineStarting(text, "header")) text = "header\n  room_order 0\nend\n" + text;
    if (!HasLineStarting(text, "room")) text += "room rm_main\nend\n";
  }
  return text;
}

// The printed lines must hold `expected` in order (each a whole line, less
// trailing blanks; blank expected lines are skipped).
void ExpectPrinted(const ProgramResult& r, const std::vector<std::string>& expected) {
  std::vector<std::string> printed = TextLines(r.out);
  for (const std::string& l : TextLines(r.err)) printed.push_back(l);
  auto trimmed = [](std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    return s;
  };
  // The standard output first, then the error stream: each searched in order on its own.
  auto find = [&](const std::vector<std::string>& lines) {
    size_t at = 0;
    for (const std::string& want : expected) {
      if (trimmed(want).empty()) continue;
      while (at < lines.size() && trimmed(lines[at]) != trimmed(want)) ++at;
      if (at == lines.size()) return false;
      ++at;
    }
    return true;
  };
  EXPECT_TRUE(find(TextLines(r.out)) || find(TextLines(r.err)) || find(printed))
      << "expected in order:\n" << Join(expected) << "printed:\n" << r.out << r.err;
}

// Builds a source (files relative to `folder`) as the command does, with
// every call checked, into `dir`/data.win with its debug file. Empty when
// it built; else the error.
std::string Build(const std::string& source, const fs::path& folder, const fs::path& dir) {
  gamebuild::GameBuilder game;
  gamebuild::SourceError error;
  gamebuild::SourceChecks checks;
  checks.calls = true;
  std::vector<gamebuild::SourceError> warnings;
  checks.warnings = &warnings;
  if (!gamebuild::ParseGameSource(source, folder.string(), game, &error, checks))
    return std::to_string(error.line) + ": " + error.message;
  for (const gamebuild::SourceError& w : warnings) return std::to_string(w.line) + ": warning: " + w.message;
  if (!gamebuild::WriteFile((dir / "data.win").string(), game.Build())) return "cannot write the game";
  if (std::optional<std::vector<uint8_t>> debug = game.BuildDebugFile())
    if (!gamebuild::WriteFile((dir / "data.kxdebug").string(), *debug)) return "cannot write the debug file";
  return {};
}

// Runs the game built in `dir`: headless (its start-up events only), or
// its frames until it ends itself. A run of frames opens an OpenGL context,
// and Mesa's own allocations are not ours to check.
ProgramResult RunGame(const fs::path& dir, bool frames = false) {
  setenv("XDG_DATA_HOME", dir.c_str(), 1);
  std::vector<std::string> argv = {TestPaths_Runner(), "-game", (dir / "data.win").string()};
  if (!frames) argv.push_back("-headless");
  return RunProgram(argv, dir.string(), kTimeLimitSeconds);
}

// How an output example's game runs, from the head of its .expected file.
struct OutputRun {
  int exitCode = 0;
  bool frames = false;
};
OutputRun ReadOutputRun(const fs::path& expected) {
  OutputRun run;
  for (const std::string& l : TextLines(ReadFileText(expected.string()))) {
    if (l.rfind("exit ", 0) == 0) run.exitCode = std::stoi(l.substr(5));
    else if (l == "frames") run.frames = true;
    else break;
  }
  return run;
}

class DocsExample : public testing::TestWithParam<size_t> {};

TEST_P(DocsExample, BuildsAndRunsAsDocumented) {
  const std::vector<Example> all = AllExamples();
  ASSERT_LT(GetParam(), all.size());
  const Example& e = all[GetParam()];
  SCOPED_TRACE(e.page + ":" + std::to_string(e.line));
  ASSERT_EQ(e.note, "") << "the block";
  if (e.kind == "syntax") return;
  const fs::path dir = fs::temp_directory_path() / ("docs_example_" + std::to_string(GetParam()) + "_" +
                                                   std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const std::string& file : Values(e, "file")) {
    std::istringstream words(file);
    std::string name, from;
    words >> name >> from;
    fs::copy_file(kRoot / from, dir / name, fs::copy_options::overwrite_existing);
  }
  const std::vector<std::string> prints = Values(e, "prints");
  ProgramResult r;
  bool ran = false;
  int exitCode = 0;
  if (e.kind == "shell") {
    // The page's commands as they stand, from a folder holding the tree's
    // docs, with the builder and runner this build made (the runner with
    // the collector's reference check when the tests ask for it).
    fs::create_directory_symlink(kRoot / "docs", dir / "docs");
    const std::string bin = fs::path(TestPaths_Runner()).parent_path().string();
    std::string script = "set -e\n";
    for (std::string line : e.block) {
      if (line.rfind("./dev build", 0) == 0) continue;
      for (const auto& [word, path] : {std::pair<std::string, std::string>{"build/bin/gamebuild", bin + "/gamebuild"},
                                       {"build/bin/runner", TestPaths_Runner()}}) {
        const size_t at = line.find(word);
        if (at != std::string::npos) line.replace(at, word.size(), path);
      }
      script += line + "\n";
    }
    setenv("XDG_DATA_HOME", dir.c_str(), 1);
    r = RunProgram({"/bin/sh", "-c", script}, dir.string(), kTimeLimitSeconds);
    ran = true;
  } else if (e.kind == "output") {
    const fs::path game = kRoot / "docs" / "examples" / (e.game + ".game");
    ASSERT_EQ(Build(ReadFileText(game.string()), game.parent_path(), dir), "");
    const OutputRun run = ReadOutputRun(game.parent_path() / (e.game + ".expected"));
    r = RunGame(dir, run.frames);
    ran = true;
    exitCode = run.exitCode;
    ExpectPrinted(r, e.block);
  } else {
    const std::string source = GameSource(e);
    ASSERT_EQ(Build(source, dir, dir), "") << source;
    if (e.kind == "code" || e.runs || !prints.empty()) {
      r = RunGame(dir);
      ran = true;
    }
  }
  if (ran) {
    ExpectNoSanitizerReport(r);
    EXPECT_FALSE(r.timedOut) << "the run did not end by itself";
    EXPECT_EQ(r.exitCode, exitCode) << r.out << r.err;
    EXPECT_EQ(Join(ExampleRunFaults(r.out, r.err, exitCode != 0)), "")
        << "an error report or a sanitizer line in what it printed:\n" << r.out << r.err;
    ExpectPrinted(r, prints);
  }
  fs::remove_all(dir);
}

std::vector<size_t> ExampleIndices() {
  std::vector<size_t> indices(AllExamples().size());
  for (size_t i = 0; i < indices.size(); ++i) indices[i] = i;
  return indices;
}

INSTANTIATE_TEST_SUITE_P(Pages, DocsExample, testing::ValuesIn(ExampleIndices()),
                         [](const testing::TestParamInfo<size_t>& info) {
                           static const std::vector<Example> all = AllExamples();
                           const Example& e = all[info.param];
                           std::string name = fs::path(e.page).stem().string() + "_line_" + std::to_string(e.line);
                           return name;
                         });

// What faults a run: every sanitizer line, and error reports but the one
// that ends a game documented to end with its error.
TEST(DocsExamples, ARunWithAReportOrASanitizerLineIsFaulted) {
  const struct {
    const char* out;
    const char* err;
    bool endsWithError;
    const char* faults;
  } kCases[] = {
      {"Hello, world\n9\n", "", false, ""},
      {"[caught] ERROR in the text\n", "", false, ""},
      {"", "ERROR in\nthe body of script describe, run at start-up:\n", false, "ERROR in\n"},
      {"", "ERROR in\naction number 1\n", true, ""},
      {"ERROR!!! :: ####\nERROR in\naction number 1\n", "", true, ""},
      {"ERROR!!! :: ####\nERROR in\n", "", false, "ERROR!!! :: ####\n"},
      {"ERROR!!! :: boom\n", "ERROR in\n", true, "ERROR in\n"},
      {"ERROR in\n", "ERROR in\n", true, "ERROR in\n"},
      {"FATAL ERROR in Room Creation Code for room rm_main\n", "", false,
       "FATAL ERROR in Room Creation Code for room rm_main\n"},
      {"", "COMPILATION ERROR in Script: s\n", false, "COMPILATION ERROR in Script: s\n"},
      {"ERROR!!! :: Variable Get -1.name\n", "", false, "ERROR!!! :: Variable Get -1.name\n"},
      {"", "a.cpp:9:3: runtime error: signed integer overflow\n", true,
       "a.cpp:9:3: runtime error: signed integer overflow\n"},
      {"", "==7==ERROR: AddressSanitizer: heap-use-after-free\n", true,
       "==7==ERROR: AddressSanitizer: heap-use-after-free\n"},
      {"", "==7==ERROR: LeakSanitizer: detected memory leaks\n", false,
       "==7==ERROR: LeakSanitizer: detected memory leaks\n"},
      {"", "SUMMARY: UndefinedBehaviorSanitizer: undefined-behavior a.cpp:9:3\n", false,
       "SUMMARY: UndefinedBehaviorSanitizer: undefined-behavior a.cpp:9:3\n"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(Join(ExampleRunFaults(c.out, c.err, c.endsWithError)), c.faults) << c.out << c.err;
}

// The pages hold examples of every kind the notes name, so that a note
// the reader above no longer finds is not passed over.
TEST(DocsExamples, ThePagesHoldNotedExamples) {
  std::map<std::string, int> kinds;
  for (const Example& e : AllExamples()) ++kinds[e.kind];
  for (const char* kind : {"syntax", "shell", "output", "source", "code"}) EXPECT_GT(kinds[kind], 0) << kind;
}

}  // namespace
