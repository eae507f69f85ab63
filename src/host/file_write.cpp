#include "host/file_write.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

std::atomic<const HostFileDevice*> g_device{nullptr};

// Bytes kept before they go to the device: a writer fed line by line makes
// few system calls.
constexpr size_t kPendingBytes = 64 * 1024;
constexpr size_t kTempRoom = 4096 + 64;
// The system's own bound on links followed in one lookup.
constexpr int kMaxLinks = 40;

// `path` with a link in its last place replaced by where it leads (again,
// while that is a link), so the new file goes beside the file the link
// names and the move replaces that file, not the link. A link that leads
// nowhere yet names the file a write through it would make.
std::string FollowLastLinks(std::string path) {
  for (int i = 0; i < kMaxLinks; ++i) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::vector<char> target(size_t(st.st_size > 0 ? st.st_size : 255) + 1);
    const ssize_t n = readlink(path.c_str(), target.data(), target.size());
    if (n <= 0 || size_t(n) >= target.size()) return path;  // changed under us: the move meets what is there
    std::string next(target.data(), size_t(n));
    if (next[0] != '/') {
      const size_t slash = path.rfind('/');
      next = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + next;
    }
    path = std::move(next);
  }
  return path;
}

}  // namespace

void HostFileDevice_Set(const HostFileDevice* device) { g_device.store(device, std::memory_order_release); }

const HostFileDevice* HostFileDevice_Current() {
  const HostFileDevice* d = g_device.load(std::memory_order_acquire);
  return d ? d : HostFileDevice_Posix();
}

void HostFileWrite_Install() { std::signal(SIGXFSZ, SIG_IGN); }

HostFileWriter::HostFileWriter(HostWriteSite site, const char* target) : m_device(HostFileDevice_Current()) {
  if (!target || !*target) {
    Fail(ENOENT);
    return;
  }
  m_target = FollowLastLinks(target);
  char temp[kTempRoom];
  temp[0] = '\0';
  m_handle = m_device->CreateBeside(site, m_target.c_str(), temp, sizeof temp);
  if (m_handle < 0) {
    Fail(errno ? errno : EIO);
    return;
  }
  m_temp = temp;
  m_pending.reserve(kPendingBytes);
}

HostFileWriter::~HostFileWriter() {
  if (!m_committed) Abandon();
}

void HostFileWriter::Fail(int error) {
  if (m_error == 0) m_error = error ? error : EIO;
}

void HostFileWriter::Abandon() {
  if (m_handle >= 0) {
    (void)m_device->FlushClose(m_handle);  // (the file is removed next: what it held no longer matters)
    m_handle = -1;
  }
  if (!m_temp.empty()) m_device->Discard(m_temp.c_str());
  m_temp.clear();
}

bool HostFileWriter::Send(const unsigned char* p, size_t left) {
  while (left > 0 && Ok()) {
    errno = 0;
    const int64_t n = m_device->Write(m_handle, p, left);
    if (n < 0 || size_t(n) > left || (n == 0 && errno != 0)) {
      Fail(errno);
    } else if (n == 0) {
      Fail(ENOSPC);  // a device that takes nothing and says nothing is full
    } else {
      p += n;
      left -= size_t(n);
    }
  }
  return Ok();
}

bool HostFileWriter::Flush() {
  const bool sent = Send(m_pending.data(), m_pending.size());
  m_pending.clear();
  return sent;
}

bool HostFileWriter::Write(const void* data, size_t n) {
  if (!Ok()) return false;
  if (n == 0) return true;
  if (!data) {
    Fail(EINVAL);
    return false;
  }
  const unsigned char* p = static_cast<const unsigned char*>(data);
  if (m_pending.size() + n > kPendingBytes && !Flush()) return false;
  if (n >= kPendingBytes) return Send(p, n);
  m_pending.insert(m_pending.end(), p, p + n);
  return true;
}

bool HostFileWriter::Print(const char* format, ...) {
  if (!Ok()) return false;
  char line[512];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  bool ok = n >= 0;
  if (!ok) {
    Fail(EINVAL);
  } else if (size_t(n) < sizeof line) {
    ok = Write(line, size_t(n));
  } else {
    std::vector<char> longer(size_t(n) + 1);
    std::vsnprintf(longer.data(), longer.size(), format, again);
    ok = Write(longer.data(), size_t(n));
  }
  va_end(again);
  return ok;
}

bool HostFileWriter::Commit() {
  if (m_committed) return Ok();
  if (Ok()) (void)Flush();  // (a failure is kept in m_error)
  if (m_handle >= 0) {
    errno = 0;
    const bool closed = m_device->FlushClose(m_handle);
    m_handle = -1;
    if (!closed) Fail(errno);
  }
  if (Ok()) {
    errno = 0;
    if (!m_device->Replace(m_temp.c_str(), m_target.c_str())) Fail(errno);
  }
  if (!Ok()) {
    Abandon();
    return false;
  }
  m_temp.clear();  // it is the target now
  m_committed = true;
  return true;
}

bool HostFile_WriteWhole(HostWriteSite site, const char* target, const void* data, size_t n) {
  HostFileWriter writer(site, target);
  const bool written = writer.Write(data, n) && writer.Commit();
  if (!written) errno = writer.Error();
  return written;
}
