// The real device of the file writers: a new file made with O_EXCL beside
// the target, fsync before close, rename over the target.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/file_write.h"

namespace {

// The part of a file name kept in the new file's name: with the prefix and
// suffix added it stays well inside the 255 bytes a name may take.
constexpr size_t kKeptNameBytes = 160;

std::atomic<uint32_t> g_made{0};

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
  for (int attempt = 0; attempt < 100; ++attempt) {
    char tail[64];
    std::snprintf(tail, sizeof tail, ".%ld.%u.part", long(getpid()), unsigned(g_made.fetch_add(1)));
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
