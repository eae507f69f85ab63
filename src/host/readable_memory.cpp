#include "host/readable_memory.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

struct Pipe {
  int fds[2] = {-1, -1};
  bool Open() { return fds[0] >= 0 || pipe2(fds, O_CLOEXEC) == 0; }
  ~Pipe() {  // a probe's pipe: nothing is kept in it, so a failed close loses nothing
    if (fds[0] >= 0) (void)close(fds[0]);
    if (fds[1] >= 0) (void)close(fds[1]);
  }
};

// Whether the byte at `at` can be read, asked of the system so that it
// answers rather than faults: a copy of it with process_vm_readv, or a write
// of it into a pipe (EFAULT when it cannot be read). Memory is readable by
// whole pages, so the page's other bytes are then read directly, and no
// byte past the text's end is touched.
bool Readable(uintptr_t at, bool& viaPipe, Pipe& pipe) {
  char byte;
  if (!viaPipe) {
    iovec local{&byte, 1};
    iovec remote{reinterpret_cast<void*>(at), 1};
    const ssize_t got = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    if (got == 1) return true;
    if (got < 0 && errno == EFAULT) return false;
    viaPipe = true;  // (not allowed here: the pipe answers instead)
  }
  if (!pipe.Open() || write(pipe.fds[1], reinterpret_cast<const void*>(at), 1) != 1) return false;
  return read(pipe.fds[0], &byte, 1) == 1;
}

// Copies the text at `address` a page at a time, each page's first byte
// asked of the system first.
bool CopyText(const void* address, std::string* out, bool viaPipe) {
  out->clear();
  if (!address) return false;
  const long pageSize = sysconf(_SC_PAGESIZE);
  const uintptr_t page = pageSize > 0 ? uintptr_t(pageSize) : 4096;
  uintptr_t at = reinterpret_cast<uintptr_t>(address);
  Pipe pipe;
  for (;;) {
    if (!Readable(at, viaPipe, pipe)) {
      out->clear();
      return false;
    }
    const size_t rest = size_t(page - at % page);
    const char* text = reinterpret_cast<const char*>(at);
    if (const void* end = std::memchr(text, 0, rest)) {
      out->append(text, size_t(static_cast<const char*>(end) - text));
      return true;
    }
    out->append(text, rest);
    at += rest;
  }
}

}  // namespace

bool HostReadableMemory_CopyText(const void* address, std::string* out) { return CopyText(address, out, false); }
bool HostReadableMemory_CopyTextThroughPipe(const void* address, std::string* out) {
  return CopyText(address, out, true);
}
