// The real device of the file writers: a new file made with O_EXCL beside
// the target, fsync before close, rename over the target.
//
// The new file is named ".NAME.PID.N.corvantis-part" (NAME the target's
// name, cut to kKeptNameBytes; PID this process; N a count of this
// process's files). A run killed while it writes leaves its new file
// behind; the first write of a later run into that folder removes such
// files of runs no longer alive (HostFileWrite_SweepFolder).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "host/file_write.h"

namespace {

// The part of a file name kept in the new file's name: with the prefix and
// suffix added it stays well inside the 255 bytes a name may take.
constexpr size_t kKeptNameBytes = 160;
constexpr char kPartSuffix[] = ".corvantis-part";
constexpr long kMostProcessId = 1L << 22;

std::atomic<uint32_t> g_made{0};

// The folders this process has swept (each once: the first write into it).
struct SweptFolders {
  std::mutex lock;
  std::set<std::string> folders;
};
SweptFolders& Swept() {
  static SweptFolders swept;
  return swept;
}

// The process id of a new file this layer made, read from its name, or 0
// when the name is not of the layer's form: "." NAME "." PID "." N
// kPartSuffix, NAME not empty, PID and N decimal numbers.
long PartOwner(const char* name) {
  const size_t length = std::strlen(name);
  const size_t suffix = sizeof kPartSuffix - 1;
  if (name[0] != '.' || length <= suffix + 5 || std::strcmp(name + length - suffix, kPartSuffix) != 0) return 0;
  // Back from the suffix: N, a dot, PID, a dot, then NAME (one byte at least).
  size_t at = length - suffix;
  auto number = [&](long* value) {
    size_t digits = 0;
    while (at > 0 && name[at - 1] >= '0' && name[at - 1] <= '9') --at, ++digits;
    if (digits == 0 || digits > 10) return false;
    *value = std::strtol(name + at, nullptr, 10);
    return at > 0 && name[--at] == '.';
  };
  long count = 0, pid = 0;
  if (!number(&count) || !number(&pid) || at < 2) return 0;
  // (no process id passes the system's bound: 2^22 on Linux)
  return pid <= kMostProcessId ? pid : 0;
}

// Whether a process of that id is running (one we may not signal runs too).
bool ProcessAlive(long pid) { return kill(pid_t(pid), 0) == 0 || errno != ESRCH; }

// (see HostFile_MayChange)
bool MayChange(const char* path, const struct stat& st) {
  return (st.st_mode & 0222) != 0 && faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) == 0;
}

// Sweeps the folder the first time this process writes into it.
void SweepOnce(const std::string& folder) {
  SweptFolders& swept = Swept();
  {
    std::lock_guard<std::mutex> hold(swept.lock);
    if (!swept.folders.insert(folder).second) return;
  }
  (void)HostFileWrite_SweepFolder(folder.empty() ? "." : folder.c_str());  // (what it removed is no one's concern)
}

int PosixCreateBeside(HostWriteSite, const char* target, char* temp, size_t capacity) {
  const std::string path(target);
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = path.substr(folder.size());
  if (name.empty()) {
    errno = EISDIR;
    return -1;
  }
  // The target's permissions carry over to the file that replaces it; a new
  // target gets what a plain create gives (0666 less the umask).
  struct stat st;
  const bool existed = stat(target, &st) == 0;
  if (existed && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return -1;
  }
  // A device, pipe or socket in the target's place is not a file the move
  // may replace (a game writing to one would take it away).
  if (existed && !S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return -1;
  }
  // A file the user may not write is not replaced by the move either (which
  // asks only the folder): it stays as it is and the write fails.
  if (existed && !MayChange(target, st)) {
    errno = EACCES;
    return -1;
  }
  SweepOnce(folder);
  for (int attempt = 0; attempt < 100; ++attempt) {
    char tail[64];
    std::snprintf(tail, sizeof tail, ".%ld.%u%s", long(getpid()), unsigned(g_made.fetch_add(1)), kPartSuffix);
    const std::string made = folder + "." + name.substr(0, kKeptNameBytes) + tail;
    if (made.size() + 1 > capacity) {
      errno = ENAMETOOLONG;
      return -1;
    }
    const int fd = open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    std::memcpy(temp, made.c_str(), made.size() + 1);
    if (existed && fchmod(fd, st.st_mode & 07777) != 0) {
      const int error = errno;
      (void)close(fd);  // (the new file is removed next: how its close went no longer matters)
      (void)unlink(made.c_str());  // (it was made a moment ago: a failure leaves a new empty file at worst)
      temp[0] = '\0';
      errno = error;
      return -1;
    }
    return fd;
  }
  errno = EEXIST;
  return -1;
}

int64_t PosixWrite(int handle, const void* data, size_t n) {
  for (;;) {
    const ssize_t written = write(handle, data, n);
    if (written >= 0 || errno != EINTR) return written;
  }
}

bool PosixFlushClose(int handle) {
  bool ok = true;
  int error = 0;
  while (fsync(handle) != 0) {
    if (errno == EINTR) continue;
    ok = false;
    error = errno;
    break;
  }
  // After close fails the descriptor is gone all the same: never closed twice.
  if (close(handle) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!ok) errno = error;
  return ok;
}

bool PosixReplace(const char* temp, const char* target) { return rename(temp, target) == 0; }

void PosixDiscard(const char* temp) {
  if (temp && *temp) (void)unlink(temp);  // (a file already gone is what was wanted)
}

const HostFileDevice kPosix = {"posix", PosixCreateBeside, PosixWrite, PosixFlushClose, PosixReplace, PosixDiscard};

}  // namespace

const HostFileDevice* HostFileDevice_Posix() { return &kPosix; }

bool HostFile_MayChange(const char* path) {
  struct stat st;
  if (!path || stat(path, &st) != 0) return true;
  return MayChange(path, st);
}

bool HostFile_MoveNoReplace(const char* from, const char* to) {
  if (!from || !to) return false;
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL) return false;
  // A file system that cannot tell the move to keep the new name's file: a
  // look first (what another process makes there meanwhile may be lost).
  struct stat st;
  if (lstat(to, &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return rename(from, to) == 0;
}

int HostFileWrite_SweepFolder(const char* folder) {
  DIR* dir = folder && *folder ? opendir(folder) : nullptr;
  if (!dir) return 0;
  const long self = long(getpid());
  int removed = 0;
  while (const dirent* entry = readdir(dir)) {
    const long pid = PartOwner(entry->d_name);
    if (pid <= 0 || pid == self || ProcessAlive(pid)) continue;
    // Only a plain file of this user's: never a link, a folder, or a file
    // another user made under a name of this form.
    struct stat st;
    if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != geteuid())
      continue;
    if (unlinkat(dirfd(dir), entry->d_name, 0) == 0) ++removed;
  }
  (void)closedir(dir);  // (a folder only read: nothing of it can be lost)
  return removed;
}
