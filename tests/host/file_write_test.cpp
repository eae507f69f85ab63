// The whole-file writer: the target changes only once every byte reached
// the device and the new file was closed; a failure at any step leaves the
// target byte for byte as it was and nothing beside it. The failing steps
// come from a device of the test's own over the real one.
#include "host/file_write.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

// Fails one step of every file: the create, the write past `at` bytes (a
// short write, then ENOSPC, as a full disk gives), the flush and close, or
// the move.
struct FailingDevice {
  enum Step { kNone, kCreate, kByte, kClose, kReplace };
  static inline Step step = kNone;
  static inline int64_t at = 0;
  static inline int64_t written = 0;

  static int Create(HostWriteSite site, const char* target, char* temp, size_t capacity) {
    written = 0;
    if (step == kCreate) {
      errno = ENOSPC;
      return -1;
    }
    return HostFileDevice_Posix()->CreateBeside(site, target, temp, capacity);
  }
  static int64_t Write(int handle, const void* data, size_t n) {
    if (step == kByte) {
      if (written >= at) {
        errno = ENOSPC;
        return -1;
      }
      n = std::min<size_t>(n, size_t(at - written));
    }
    const int64_t done = HostFileDevice_Posix()->Write(handle, data, n);
    if (done > 0) written += done;
    return done;
  }
  static bool Close(int handle) {
    const bool closed = HostFileDevice_Posix()->FlushClose(handle);
    if (step == kClose) {
      errno = EIO;
      return false;
    }
    return closed;
  }
  static bool Replace(const char* temp, const char* target) {
    if (step == kReplace) {
      errno = EXDEV;
      return false;
    }
    return HostFileDevice_Posix()->Replace(temp, target);
  }
  static void Discard(const char* temp) { HostFileDevice_Posix()->Discard(temp); }
};
const HostFileDevice kFailing = {"failing", FailingDevice::Create, FailingDevice::Write, FailingDevice::Close,
                                 FailingDevice::Replace, FailingDevice::Discard};

class FileWriteTest : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/corvantis_file_write_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    FailingDevice::step = FailingDevice::kNone;
    HostFileDevice_Set(&kFailing);
  }
  void TearDown() override {
    HostFileDevice_Set(nullptr);
    fs::remove_all(dir_);
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void Put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.insert(e.path().filename().string());
    return names;
  }

  fs::path dir_;
};

constexpr HostWriteSite kSite{"test"};

TEST_F(FileWriteTest, WritesWholeAndReplacesTheOldFile) {
  const std::string target = Path("save.dat");
  Put(target, "old bytes");
  std::string big(200000, 'x');  // past the writer's own buffer: sent in pieces
  for (size_t i = 0; i < big.size(); ++i) big[i] = char('a' + i % 26);
  HostFileWriter w(kSite, target.c_str());
  ASSERT_TRUE(w.Write(big.data(), 100));
  ASSERT_TRUE(w.Print("%s", ""));
  ASSERT_TRUE(w.Write(big.data() + 100, big.size() - 100));
  EXPECT_EQ(Read(target), "old bytes") << "the target changes only at the commit";
  ASSERT_TRUE(w.Commit());
  EXPECT_EQ(Read(target), big);
  EXPECT_EQ(Names(), std::set<std::string>{"save.dat"});
}

// Every step that can fail, at every byte of a small file: the old file
// stays as it was, nothing is left beside it, and the writer says it failed.
TEST_F(FileWriteTest, AFailureAnywhereLeavesTheOldFileAndNothingBesideIt) {
  const std::string target = Path("save.dat");
  const std::string bytes = "a new file of some forty bytes, or so...";
  struct Case {
    FailingDevice::Step step;
    int64_t at;
  };
  std::vector<Case> cases = {{FailingDevice::kCreate, 0}, {FailingDevice::kClose, 0}, {FailingDevice::kReplace, 0}};
  for (int64_t n = 0; n < int64_t(bytes.size()); ++n) cases.push_back({FailingDevice::kByte, n});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "step " << c.step << " at " << c.at);
    Put(target, "old bytes");
    FailingDevice::step = c.step;
    FailingDevice::at = c.at;
    EXPECT_FALSE(HostFile_WriteWhole(kSite, target.c_str(), bytes.data(), bytes.size()));
    EXPECT_NE(errno, 0);
    EXPECT_EQ(Read(target), "old bytes");
    EXPECT_EQ(Names(), std::set<std::string>{"save.dat"});
    // Absent before, absent after.
    fs::remove(target);
    EXPECT_FALSE(HostFile_WriteWhole(kSite, target.c_str(), bytes.data(), bytes.size()));
    EXPECT_TRUE(Names().empty());
  }
}

TEST_F(FileWriteTest, AWriterDroppedWithoutCommitLeavesNothing) {
  const std::string target = Path("save.dat");
  Put(target, "old");
  {
    HostFileWriter w(kSite, target.c_str());
    ASSERT_TRUE(w.Write("new", 3));
  }
  EXPECT_EQ(Read(target), "old");
  EXPECT_EQ(Names(), std::set<std::string>{"save.dat"});
}

TEST_F(FileWriteTest, KeepsTheTargetsPermissionsAndWritesThroughALink) {
  const std::string target = Path("real.dat"), link = Path("link.dat");
  Put(target, "old");
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  fs::create_symlink("real.dat", link);
  ASSERT_TRUE(HostFile_WriteWhole(kSite, link.c_str(), "new", 3));
  EXPECT_TRUE(fs::is_symlink(link)) << "the link stays a link";
  EXPECT_EQ(Read(target), "new");
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Names(), (std::set<std::string>{"link.dat", "real.dat"}));
}

TEST_F(FileWriteTest, RefusesWhatCannotBecomeAFile) {
  fs::create_directory(dir_ / "folder");
  EXPECT_FALSE(HostFile_WriteWhole(kSite, Path("folder").c_str(), "x", 1));
  EXPECT_TRUE(fs::is_directory(dir_ / "folder"));
  // A pipe (or a device) in the target's place is not a file to replace:
  // refused, and it stays what it was.
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
  EXPECT_FALSE(HostFile_WriteWhole(kSite, Path("pipe").c_str(), "x", 1));
  EXPECT_TRUE(fs::is_fifo(dir_ / "pipe"));
  fs::remove(dir_ / "pipe");
  EXPECT_FALSE(HostFile_WriteWhole(kSite, Path("missing/x.dat").c_str(), "x", 1));
  EXPECT_FALSE(HostFile_WriteWhole(kSite, "", "x", 1));
  // A name longer than the file system takes: the new file beside it has a
  // name that fits, the move fails, and nothing is left.
  EXPECT_FALSE(HostFile_WriteWhole(kSite, Path(std::string(300, 'n')).c_str(), "x", 1));
  EXPECT_EQ(Names(), std::set<std::string>{"folder"});
  HostFileDevice_Set(HostFileDevice_Null());
  EXPECT_FALSE(HostFile_WriteWhole(kSite, Path("null.dat").c_str(), "x", 1));
  EXPECT_EQ(Names(), std::set<std::string>{"folder"});
}

// Runs `body` as an ordinary user: in a child process that drops root's
// ids to nobody's (as root), or in a child as it is (as anyone else). The
// child's exit code is the body's answer: 0 when it held.
int AsOrdinaryUser(const std::function<bool()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    _exit(body() ? 0 : 1);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A file the user may not write stays as it is, and the write says so. A
// read-only file (0444) is refused whoever writes, the runner as root too
// (whom the system would let write it); as an ordinary user, so is a file
// of another user's that the system refuses, in a folder that lets the
// user make files (the move, which asks only the folder, would replace it).
TEST_F(FileWriteTest, AFileTheUserMayNotWriteStaysAsItIs) {
  const std::string target = Path("read_only.sav");
  Put(target, "old bytes");
  ASSERT_EQ(chmod(target.c_str(), 0444), 0);
  EXPECT_FALSE(HostFile_WriteWhole(kSite, target.c_str(), "new", 3));
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(Read(target), "old bytes");
  EXPECT_EQ(Names(), std::set<std::string>{"read_only.sav"});
  ASSERT_EQ(chmod(target.c_str(), 0644), 0);
  EXPECT_TRUE(HostFile_WriteWhole(kSite, target.c_str(), "new", 3)) << "a file that may be written is";
  EXPECT_EQ(Read(target), "new");

  // The folder takes anyone's files; the file is its owner's alone.
  ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
  const std::string others = Path("others.sav");
  Put(others, "old bytes");
  ASSERT_EQ(chmod(others.c_str(), 0644), 0);
  const bool root = geteuid() == 0;
  EXPECT_EQ(AsOrdinaryUser([&] {
              // (as anyone but root the file is the user's own: its mode
              // must refuse the user then)
              if (!root && chmod(others.c_str(), 0444) != 0) return false;
              return !HostFile_WriteWhole(kSite, others.c_str(), "new", 3) && errno == EACCES;
            }),
            0);
  EXPECT_EQ(Read(others), "old bytes");
  EXPECT_EQ(Names(), (std::set<std::string>{"read_only.sav", "others.sav"}));
}

// A run killed while it writes leaves its new file beside the target; the
// first write of a later run into that folder removes it. Only the layer's
// own files of runs no longer alive go: not one of a run still alive, not
// a link, a folder or another user's file of that name form, and not a
// file of a name the layer does not make.
TEST_F(FileWriteTest, TheFirstWriteIntoAFolderRemovesWhatAKilledRunLeft) {
  const std::string target = Path("g.sav");
  Put(target, "old bytes");
  const pid_t killed = fork();
  if (killed == 0) {
    HostFileWriter w(kSite, target.c_str());
    (void)w.Write("half of a save", 14);  // (the run ends here, the save unfinished)
    raise(SIGKILL);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(killed, &status, 0), killed);
  ASSERT_TRUE(WIFSIGNALED(status));
  std::set<std::string> names = Names();
  ASSERT_EQ(names.size(), 2u) << "the killed run left its new file";
  const std::string part = *std::find_if(names.begin(), names.end(), [](const std::string& n) { return n[0] == '.'; });
  EXPECT_NE(part.find("." + std::to_string(killed) + "."), std::string::npos) << part;

  const std::string dead = std::to_string(killed);
  const std::set<std::string> kept = {
      ".alive.1." + std::to_string(7) + ".corvantis-part",  // process 1 is alive
      ".own." + std::to_string(getpid()) + ".3.corvantis-part",  // this process's
      ".g.sav." + dead + ".9.part",  // a name of another form
      ".link." + dead + ".1.corvantis-part", ".folder." + dead + ".2.corvantis-part", "." + dead + ".4.corvantis-part",
      ".big.4294967295.1.corvantis-part",  // no process has that id (as a pid_t it would name every process)
  };
  for (const std::string& n : kept)
    if (n.find("link") == std::string::npos && n.find("folder") == std::string::npos) Put(Path(n), "kept");
  fs::create_symlink("g.sav", dir_ / (".link." + dead + ".1.corvantis-part"));
  fs::create_directory(dir_ / (".folder." + dead + ".2.corvantis-part"));
  std::string others;
  if (geteuid() == 0) {  // (only root can give a file to another user)
    others = ".others." + dead + ".5.corvantis-part";
    Put(Path(others), "kept");
    ASSERT_EQ(chown(Path(others).c_str(), 65534, 65534), 0);
  }

  ASSERT_TRUE(HostFile_WriteWhole(kSite, Path("other.sav").c_str(), "new", 3));
  std::set<std::string> expected = kept;
  expected.insert({"g.sav", "other.sav"});
  if (!others.empty()) expected.insert(others);
  EXPECT_EQ(Names(), expected);
  EXPECT_EQ(Read(target), "old bytes");
  // Once a folder: the next write finds nothing more to do.
  EXPECT_EQ(HostFileWrite_SweepFolder(dir_.c_str()), 0);
}

}  // namespace
