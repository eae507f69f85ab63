// The file sandbox: how script names resolve into the bundle and the save
// area, what is refused, and the whole-file operations built on it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "base/load_save.h"
#include "base/memory_manager.h"
#include "support/captured_console.h"
#include "support/sandbox_fixture.h"

namespace {

// The resolved path ("" when refused); the result says the same.
std::string Bundle(const std::string& name) {
  char out[2048];
  const bool done = bool(LoadSave_BundleFileName(out, sizeof out, name.c_str()));
  EXPECT_EQ(done, out[0] != '\0') << name;
  return out;
}

std::string SaveName(const std::string& name) {
  char out[2048];
  const bool done = bool(LoadSave_SaveFileName(out, sizeof out, name.c_str()));
  EXPECT_EQ(done, out[0] != '\0') << name;
  return out;
}

}  // namespace

using LoadSaveTest = SandboxTest;

TEST_F(LoadSaveTest, BundleResolutionTable) {
  WriteText(Game("data.txt"), "d");
  WriteText(Game("Sub/Mixed.TXT"), "m");
  s_work = s_game;  // the runner's working folder is the game's folder
  struct { std::string name, expected; } cases[] = {
      {"data.txt", Game("data.txt")},
      {"./a/../data.txt", Game("data.txt")},
      {"sub\\mixed.txt", Game("Sub/Mixed.TXT")},     // backslashes and letter case
      {"SUB/MIXED.txt", Game("Sub/Mixed.TXT")},
      {"sub/missing.txt", Game("sub/missing.txt")},  // no match: the name as written
      {"../cwd/x.txt", Game("x.txt")},               // ".." judged by the folded path
      {Game("data.txt"), Game("data.txt")},          // absolute into the bundle
      {Cwd() + "/deep/f.txt", Game("deep/f.txt")},
      {"../../etc/passwd", ""},
      {"/etc/passwd", ""},
      {root_ + "/gamex/f.txt", ""},                  // a sibling sharing the root's name
      {Save("s.txt"), ""},                           // the save area is no part of the bundle
  };
  for (auto& c : cases) EXPECT_EQ(Bundle(c.name), c.expected) << c.name;
}

TEST_F(LoadSaveTest, SaveResolutionTable) {
  struct { std::string name, expected; } cases[] = {
      {"save.txt", Save("save.txt")},
      {"dir\\f.txt", Save("dir/f.txt")},
      {"a/./b/../c.txt", Save("a/c.txt")},
      {Save("s.txt"), Save("s.txt")},        // already in the save area: unchanged
      {Cwd() + "/x/y", Save("x/y")},
      {"../../etc/passwd", ""},
      {"/etc/passwd", ""},
      {root_ + "/savex/f", ""},              // sibling sharing the prefix's name
      {Game("data.txt"), ""},                // the bundle is read-only
  };
  for (auto& c : cases) EXPECT_EQ(SaveName(c.name), c.expected) << c.name;
}

TEST_F(LoadSaveTest, SaveAreaInsideTheCurrentDirectoryIsNotNestedAgain) {
  std::filesystem::current_path(root_);
  EXPECT_EQ(SaveName(Save("s.txt")), Save("s.txt"));
  EXPECT_EQ(SaveName("s.txt"), Save("s.txt"));
}

TEST_F(LoadSaveTest, WithoutSavePrefixNothingPasses) {
  s_save = "";
  EXPECT_EQ(SaveName("save.txt"), "");
  EXPECT_EQ(SaveName("/tmp/x"), "");
  g_LoadSave.sandboxOff = true;  // the game's own option still opens it up
  EXPECT_EQ(SaveName("/tmp/x"), "/tmp/x");
}

TEST_F(LoadSaveTest, SandboxOffPassesOutsidePathsThrough) {
  g_LoadSave.sandboxOff = true;
  EXPECT_EQ(Bundle("/etc/hostname"), "/etc/hostname");
  EXPECT_EQ(SaveName("/var/x"), "/var/x");
  EXPECT_EQ(SaveName("in.txt"), Save("in.txt"));  // relative names are still re-rooted
}

TEST_F(LoadSaveTest, AllowListsAdmitPickedFilesAndWorkshopFolders) {
  AllowedPath* bundle = nullptr;
  AllowedPath* save = nullptr;
  std::swap(bundle, g_LoadSave.bundleAllowList);
  std::swap(save, g_LoadSave.saveAllowList);
  LoadSave_AddAllowedPath(&g_LoadSave.bundleAllowList, (root_ + "/picked/Pic.png").c_str(), false);
  LoadSave_AddAllowedPath(&g_LoadSave.saveAllowList, (root_ + "/workshop").c_str(), true);

  // The picked file under any letter case, but only that file.
  EXPECT_EQ(Bundle(root_ + "/PICKED/pic.PNG"), root_ + "/picked/Pic.png");
  EXPECT_EQ(Bundle(root_ + "/picked/other.png"), "");
  // Everything below the workshop folder, with its exact letter case.
  EXPECT_EQ(SaveName(root_ + "/workshop/item/f"), root_ + "/workshop/item/f");
  EXPECT_EQ(SaveName(root_ + "/Workshop/item/f"), "");
  EXPECT_EQ(SaveName(root_ + "/workshop2/f"), "");
  EXPECT_TRUE(LoadSave_IsUnderAllowedFolder(g_LoadSave.saveAllowList, (root_ + "/workshop").c_str()));
  EXPECT_FALSE(LoadSave_IsUnderAllowedFolder(g_LoadSave.bundleAllowList, (root_ + "/picked/Pic.png").c_str()));

  std::swap(bundle, g_LoadSave.bundleAllowList);
  std::swap(save, g_LoadSave.saveAllowList);
  for (AllowedPath* lists[] = {bundle, save}; AllowedPath* p : lists)
    while (p) {
      AllowedPath* next = p->next;
      KX_FREE(p->path);
      KX_FREE(p);
      p = next;
    }
}

TEST_F(LoadSaveTest, AnAllowedPathThatIsReRootedAnywayIsReported) {
  CapturedConsole console;
  tagIConsole* saved = ErrorConsole;
  ErrorConsole = &console;
  AllowedPath* save = nullptr;
  std::swap(save, g_LoadSave.saveAllowList);
  const std::string parent = root_ + "/parent";
  std::filesystem::create_directories(parent);
  LoadSave_SetParentSaveFolder(parent.c_str());

  // Not on the allow list: re-rooted without a word.
  EXPECT_EQ(SaveName("quiet.txt"), Save("quiet.txt"));
  EXPECT_EQ(SaveName(parent + "/p.txt"), parent + "/p.txt");
  EXPECT_EQ(console.text, "");

  LoadSave_AddAllowedPath(&g_LoadSave.saveAllowList, root_.c_str(), true);
  struct {
    std::string name, expected, line;
  } cases[] = {
      {"a.txt", Save("a.txt"), "Warning! Save location - redirected to: '" + Save("a.txt") + "'\n"},
      {Save("b.txt"), Save("b.txt"), "Warning! Save location - redirected to: '" + Save("b.txt") + "'\n"},
      {parent + "/c.txt", parent + "/c.txt",
       "Warning! Save location - redirected to  parent app working dir: '" + parent + "'\n"},
      {root_ + "/elsewhere/d.txt", root_ + "/elsewhere/d.txt", ""},  // allowed, not re-rooted: no word
  };
  for (auto& c : cases) {
    console.text.clear();
    EXPECT_EQ(SaveName(c.name), c.expected) << c.name;
    EXPECT_EQ(console.text, c.line) << c.name;
  }

  LoadSave_SetParentSaveFolder(nullptr);
  std::swap(save, g_LoadSave.saveAllowList);
  KX_FREE(save->path);
  KX_FREE(save);
  ErrorConsole = saved;
}

TEST_F(LoadSaveTest, NullAndOversizedNames) {
  char out[16] = "junk";
  EXPECT_FALSE(LoadSave_BundleFileName(out, sizeof out, nullptr));
  EXPECT_STREQ(out, "");
  strcpy(out, "junk");
  EXPECT_FALSE(LoadSave_SaveFileName(out, sizeof out, nullptr));
  EXPECT_STREQ(out, "");
  // A result longer than the caller's room is refused, never cut short.
  EXPECT_FALSE(LoadSave_SaveFileName(out, sizeof out, "save.txt"));
  EXPECT_STREQ(out, "");
}

TEST_F(LoadSaveTest, WholeFileOperations) {
  WriteText(Game("in.txt"), "bundle");
  ASSERT_TRUE(LoadSave_WriteSaveFile(HostWriteSite{"test"}, "deep\\dir\\out.bin", "abc", 3));
  EXPECT_EQ(ReadText(Save("deep/dir/out.bin")), "abc");

  EXPECT_TRUE(LoadSave_BundleFileExists("IN.TXT"));
  EXPECT_FALSE(LoadSave_SaveFileExists("in.txt"));
  EXPECT_FALSE(LoadSave_BundleFileExists("deep"));  // folders are no files
  EXPECT_EQ(LoadSave_BundleFileSize("in.txt"), 6);
  EXPECT_EQ(LoadSave_SaveFileSize("missing"), -1);

  int32_t size = 0;
  uint8_t* bytes = LoadSave_ReadBundleFile("in.txt", &size);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(size, 6);
  EXPECT_STREQ(reinterpret_cast<char*>(bytes), "bundle");  // terminated
  KX_FREE(bytes);

  EXPECT_EQ(LoadSave_ReadSaveFile("/etc/passwd", &size), nullptr);  // refused reads as missing
  EXPECT_FALSE(LoadSave_WriteSaveFile(HostWriteSite{"test"}, "/etc/corvantis_test", "x", 1));
  EXPECT_TRUE(LoadSave_DeleteSaveFile("deep/dir/out.bin"));
  EXPECT_FALSE(LoadSave_DeleteSaveFile("deep/dir/out.bin"));
}

TEST_F(LoadSaveTest, TheLoadersLookIntoTheSaveAreaRefusesNothingAloud) {
  CapturedConsole console;
  tagIConsole* saved = ErrorConsole;
  ErrorConsole = &console;
  WriteText(Save("game.win"), "x");
  EXPECT_TRUE(LoadSave_SaveAreaHolds("game.win"));
  EXPECT_FALSE(LoadSave_SaveAreaHolds("missing.win"));
  EXPECT_FALSE(LoadSave_SaveAreaHolds("/no/such/file.win"));
  EXPECT_FALSE(LoadSave_SaveAreaHolds(nullptr));
  EXPECT_EQ(console.text, "");
  // The same name from a script is a refusal, and is reported as one.
  EXPECT_FALSE(LoadSave_SaveFileExists("/no/such/file.win"));
  EXPECT_EQ(console.text, "Error! not allowing file operation with filename '/no/such/file.win'.\n");
  ErrorConsole = saved;
}

TEST_F(LoadSaveTest, LinksAreFollowedBeforeThePathIsJudged) {
  namespace fs = std::filesystem;
  CapturedConsole console;
  tagIConsole* saved = ErrorConsole;
  ErrorConsole = &console;
  WriteText(root_ + "/outside/secret.txt", "s");
  fs::create_directories(Save("inner"));
  fs::create_symlink(root_ + "/outside", Save("out"));                   // a folder leading out
  fs::create_symlink(root_ + "/outside/new.txt", Save("dangling.txt"));  // a file not made yet, outside
  fs::create_symlink(Save("inner"), Save("in"));                         // a link that stays inside
  fs::create_symlink("loop", Save("loop"));                              // a link to itself
  fs::create_symlink(root_ + "/outside", Game("out"));
  fs::create_symlink(Save(), Game("saves"));                             // from the bundle into the save area
  struct { std::string name, expected; } saves[] = {
      {"out/secret.txt", ""},
      {"out/new.txt", ""},
      {"out", ""},
      {"dangling.txt", ""},
      {"loop/x.txt", ""},
      {"in/x.txt", Save("in/x.txt")},
      {"in/../x.txt", Save("x.txt")},  // ".." folds by the name as written
  };
  for (auto& c : saves) EXPECT_EQ(SaveName(c.name), c.expected) << c.name;
  EXPECT_NE(console.text.find("Error! not allowing file operation with filename '" + Cwd() + "/dangling.txt'."),
            std::string::npos);
  struct { std::string name, expected; } bundles[] = {
      {"out/secret.txt", ""},
      {"saves/inner", Game("saves/inner")},
  };
  for (auto& c : bundles) EXPECT_EQ(Bundle(c.name), c.expected) << c.name;

  // Writes through a link never create or change a file outside.
  EXPECT_FALSE(LoadSave_WriteSaveFile(HostWriteSite{"test"}, "dangling.txt", "x", 1));
  EXPECT_FALSE(LoadSave_WriteSaveFile(HostWriteSite{"test"}, "out/secret.txt", "x", 1));
  EXPECT_FALSE(fs::exists(root_ + "/outside/new.txt"));
  EXPECT_EQ(ReadText(root_ + "/outside/secret.txt"), "s");
  int32_t size = 0;
  EXPECT_EQ(LoadSave_ReadBundleFile("out/secret.txt", &size), nullptr);
  EXPECT_EQ(LoadSave_ReadSaveFile("out/secret.txt", &size), nullptr);
  ErrorConsole = saved;
}

TEST_F(LoadSaveTest, RootsReachedThroughLinksStillHoldTheirFiles) {
  namespace fs = std::filesystem;
  fs::create_symlink(Save(), root_ + "/save_link");
  fs::create_symlink(Game(), root_ + "/game_link");
  s_save = root_ + "/save_link/";
  s_game = root_ + "/game_link/";
  WriteText(Game("data.txt"), "d");
  EXPECT_EQ(SaveName("x.txt"), root_ + "/save_link/x.txt");
  EXPECT_EQ(Bundle("data.txt"), root_ + "/game_link/data.txt");
  ASSERT_TRUE(LoadSave_WriteSaveFile(HostWriteSite{"test"}, "x.txt", "x", 1));
  EXPECT_EQ(ReadText(Save("x.txt")), "x");
}
