// A throw-away sandbox for file tests: a fresh folder holding "game/" (the
// bundle), "save/" (the save area) and "cwd/" (made the current directory),
// with the sandbox's roots pointed at them. Everything is removed afterwards.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/load_save.h"

// The folders and the roots, for fixtures that have a base of their own.
class SandboxFolders {
 protected:
  static inline std::string s_game, s_save, s_work;

  void MakeSandbox() {
    char tmpl[] = "/tmp/corvantis_sandbox_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    namespace fs = std::filesystem;
    fs::create_directories(root_ + "/game");
    fs::create_directories(root_ + "/save");
    fs::create_directories(root_ + "/cwd");
    oldCwd_ = fs::current_path();
    fs::current_path(root_ + "/cwd");
    s_game = root_ + "/game/";
    s_save = root_ + "/save/";
    s_work = "";
    g_LoadSave.roots = {[] { return s_game.c_str(); }, [] { return s_save.c_str(); },
                        [] { return s_work.c_str(); }};
  }

  void RemoveSandbox() {
    std::filesystem::current_path(oldCwd_);
    std::filesystem::remove_all(root_);
    LoadSave_ResetRoots();
  }

  std::string Game(const std::string& rel = "") const { return root_ + "/game" + (rel.empty() ? "" : "/" + rel); }
  std::string Save(const std::string& rel = "") const { return root_ + "/save" + (rel.empty() ? "" : "/" + rel); }
  std::string Cwd() const { return root_ + "/cwd"; }

  static void WriteText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string root_;
  std::filesystem::path oldCwd_;
};

class SandboxTest : public ::testing::Test, public SandboxFolders {
 protected:
  void SetUp() override { MakeSandbox(); }
  void TearDown() override { RemoveSandbox(); }
};
