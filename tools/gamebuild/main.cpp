// gamebuild SOURCE -o FILE: builds a game data file from its text form.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "game/debug_data.h"
#include "gamebuild/game_source.h"
#include "shell/startup.h"

namespace {

// Writes one file of the game; a failure is said with the system's reason.
bool Write(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::string reason;
  if (gamebuild::WriteFile(name, bytes, &reason)) return true;
  std::fprintf(stderr, "gamebuild: cannot write '%s': %s\n", name.c_str(), reason.c_str());
  return false;
}

// Builds the game and writes its files; the exit code. Every mistake of the
// source is reported at its line (SOURCE:LINE: message).
int Build(const char* source, const char* output) {
  std::error_code ec;
  if (std::filesystem::is_directory(source, ec)) {
    std::fprintf(stderr, "gamebuild: '%s' is a folder: give the game's source file\n", source);
    return 1;
  }
  std::ifstream in(source, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "gamebuild: cannot read '%s'\n", source);
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  if (in.bad()) {
    std::fprintf(stderr, "gamebuild: cannot read '%s'\n", source);
    return 1;
  }
  std::string folder = source;
  size_t slash = folder.rfind('/');
  folder = slash == std::string::npos ? "." : folder.substr(0, slash);

  gamebuild::GameBuilder game;
  gamebuild::SourceError error;
  gamebuild::SourceChecks checks;
  std::vector<gamebuild::SourceError> warnings;
  checks.calls = true;
  checks.warnings = &warnings;
  checks.runnable = true;
  const bool parsed = gamebuild::ParseGameSource(text.str(), folder, game, &error, checks);
  for (const gamebuild::SourceError& w : warnings)
    std::fprintf(stderr, "%s:%d: warning: %s\n", source, w.line, w.message.c_str());
  if (!parsed) {
    std::fprintf(stderr, "%s:%d: %s\n", source, error.line, error.message.c_str());
    return 1;
  }
  const std::vector<uint8_t> bytes = game.Build();
  if (!Write(output, bytes)) return 1;
  // The code's listing and line tables go beside it, where the runner looks
  // for them, so that script errors name the lines of the source.
  char debugName[4096];
  if (DebugData_FileName(output, debugName, sizeof debugName) > 0) {
    std::remove(debugName);  // none left from an earlier build
    if (std::optional<std::vector<uint8_t>> debug = game.BuildDebugFile()) {
      if (!Write(debugName, *debug)) return 1;
    }
  }
  // Audio group files and streamed sounds go beside the game file.
  std::string outFolder = output;
  const size_t outSlash = outFolder.rfind('/');
  outFolder = outSlash == std::string::npos ? "." : outFolder.substr(0, outSlash);
  for (const auto& [group, entries] : game.groupAudio) {
    const std::string name = outFolder + "/audiogroup" + std::to_string(group) + ".dat";
    if (!Write(name, game.BuildAudioGroupFile(group))) return 1;
  }
  for (const gamebuild::BundleFile& f : game.bundleFiles) {
    const std::string name = outFolder + "/" + f.name;
    if (!Write(name, f.bytes)) return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // What the builder reads of the runner (its built-in variables, the names
  // its standard objects give the global object...) comes through the
  // hooks the runner's floors fill at start-up: wired here as the runner
  // and the tests wire them, so that the command knows what the library
  // knows in a test.
  Runner_InstallHooks();
  const char* source = nullptr;
  const char* output = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc)
      output = argv[++i];
    else if (!source && argv[i][0] != '-')
      source = argv[i];
    else {
      std::fprintf(stderr, "gamebuild: unknown argument '%s'\n", argv[i]);
      return 2;
    }
  }
  if (!source || !output) {
    std::fprintf(stderr, "usage: gamebuild SOURCE -o data.win\n");
    return 2;
  }
  // (the source's mistakes are reported at their lines; what is left is
  // the builder's own, or the machine's, such as memory running out)
  try {
    return Build(source, output);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gamebuild: %s\n", e.what());
    return 1;
  }
}
