// The crash path's folder maker, which runs inside the signal handler.
#include "host/crash.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Runs the paths in table order and, for those that should succeed, looks on disk too. The order
// matters: the first case creates "fresh", so the later case for "fresh" alone meets an existing
// folder.
TEST(HostCrash, MakeFoldersMakesEveryMissingParent) {
  const fs::path root = fs::temp_directory_path() / ("host_crash_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root);
  // A regular file stands where a folder is wanted, so neither it nor a path below it can be made.
  std::ofstream(root / "file") << "x";
  // The last path holds PATH_MAX letters after the root, so it is over the limit whatever the temp
  // folder is.
  struct Case {
    std::string folder;
    bool made;
  } cases[] = {
      {(root / "fresh" / "user" / "Game").string(), true},
      {(root / "trailing" / "Game").string() + "/", true},
      {(root / "double//slash").string(), true},
      {(root / "fresh").string(), true},  // exists already
      {(root / "file").string(), false},
      {(root / "file" / "below").string(), false},
      {"", false},
      {root.string() + "/" + std::string(PATH_MAX, 'a'), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HostCrash_MakeFolders(c.folder.c_str()), c.made) << c.folder;
    if (c.made) { EXPECT_TRUE(fs::is_directory(c.folder)) << c.folder; }
  }
  EXPECT_FALSE(HostCrash_MakeFolders(nullptr));
  fs::remove_all(root);
}

}  // namespace
