// Shared fixture of the loader tests: builds a game in memory with the game
// builder, hands a copy to the loader as its image, captures the consoles.
#pragma once
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/memory_manager.h"
#include "game/code_chunks.h"
#include "game/game_chunks.h"
#include "base/game_header.h"
#include "game/game_loading.h"
#include "gamebuild/game_builder.h"
#include "value/gc.h"
#include "support/captured_console.h"


// Name registries standing in for the interpreter's and the variable tables'.
struct FakeNames {
  static inline std::map<std::string, int32_t> functions;
  static inline std::vector<std::string> registered;  // "name type id" per call
  static bool FindFunction(const char* name, int32_t* id) {
    auto it = functions.find(name);
    *id = it == functions.end() ? -1 : it->second;
    return it != functions.end();
  }
  static int32_t Register(const char* name, int32_t type, int32_t id) {
    if (std::strcmp(name, "no_such_variable") == 0) return -1;
    registered.push_back(std::string(name) + " " + std::to_string(type) + " " + std::to_string(id));
    return 100000 + static_cast<int32_t>(registered.size()) - 1;
  }
  static int32_t GlobalFindOrAdd(const char* name) {
    std::string entry = std::string(name) + " -5 0";
    for (size_t i = 0; i < registered.size(); ++i)
      if (registered[i] == entry) return 100000 + static_cast<int32_t>(i);
    return Register(name, -5, 0);
  }
  static void Init(int32_t, int32_t, int32_t) {}
  static void LocalNames(const uint8_t*, uint32_t) {}
};

class LoaderTest : public ::testing::Test {
 protected:
  CapturedConsole release, error;
  tagIConsole* savedRelease = nullptr;
  tagIConsole* savedError = nullptr;
  gamebuild::GameBuilder game;

  void SetUp() override {
    savedRelease = ReleaseConsole;
    savedError = ErrorConsole;
    ReleaseConsole = &release;
    ErrorConsole = &error;
    g_RunnerLoad = RunnerLoadState{};
    g_GameHeader = GameHeaderState{};
    FakeNames::functions = {{"show_debug_message", 42}, {"game_end", 7}};
    FakeNames::registered.clear();
    g_Variables.names = {FakeNames::FindFunction, FakeNames::Register, FakeNames::GlobalFindOrAdd,
                         FakeNames::Init, FakeNames::LocalNames};
  }
  void TearDown() override {
    GameData_Free();
    GC_ReleaseGlobalObject();
    g_Variables.names = Code_DefaultLinkNames();
    ReleaseConsole = savedRelease;
    ErrorConsole = savedError;
  }

  // Hands `bytes` to the loader as its image (the loader owns and edits it).
  void SetImage(const std::vector<uint8_t>& bytes) {
    auto* image = static_cast<uint8_t*>(KX_ALLOC(bytes.size() + 1));
    if (!bytes.empty()) std::memcpy(image, bytes.data(), bytes.size());
    GameData_SetImage(image, bytes.size());
  }
  // Both passes over `bytes`; the result of the main pass.
  bool Load(const std::vector<uint8_t>& bytes) {
    SetImage(bytes);
    if (GameData_PreLoadPass(g_GameData.image, g_GameData.length) != GameDataStatus::Ok) return false;
    return ProcessGameChunks(g_GameData.image, g_GameData.length);
  }
  bool Load() { return Load(game.Build()); }


 public:
  // File offset of the body of the first chunk tagged `tag` in `bytes`.
  static size_t ChunkBody(const std::vector<uint8_t>& bytes, const char* tag) {
    for (size_t pos = 8; pos + 8 <= bytes.size();) {
      uint32_t length;
      std::memcpy(&length, &bytes[pos + 4], 4);
      if (std::memcmp(&bytes[pos], tag, 4) == 0) return pos + 8;
      pos += 8 + length;
    }
    ADD_FAILURE() << "no chunk " << tag;
    return 0;
  }
  static uint32_t WordAt(const std::vector<uint8_t>& bytes, size_t pos) {
    uint32_t v;
    std::memcpy(&v, &bytes[pos], 4);
    return v;
  }
  static void PutWord(std::vector<uint8_t>& bytes, size_t pos, uint32_t v) { std::memcpy(&bytes[pos], &v, 4); }
};
