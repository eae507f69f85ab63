/*
 * Answers questions about the process and its machine from /proc, the environment, small system
 * files and system calls. The functions keep no shared state and can be called in any order. A
 * failed lookup comes back as an empty string, -1 or false.
 */
#include "host/process_env.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/resource.h>
#include <sys/utsname.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>

std::string HostProcess_ExecutablePath() {
  char buffer[4096];
  // readlink writes no terminating NUL, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  return std::string(buffer, size_t(n));
}

std::string HostProcess_UserDataFolder() {
  // Only an absolute $XDG_DATA_HOME counts, as the base-directory rules say.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
    // "/data//" becomes "/data", while a lone "/" stays as it is.
    std::string folder = xdg;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
  }
  const char* home = std::getenv("HOME");
  if (!home || !*home) return {};
  std::string folder = home;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder + "/.local/share";
}

std::string HostProcess_NewUuid() {
  unsigned char b[16] = {};
  bool filled = false;
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    filled = read(fd, b, sizeof b) == ssize_t(sizeof b);
    (void)close(fd);  // read only
  }
  // A short read counts as a failure too, and all 16 bytes are then drawn again.
  if (!filled) {
    std::random_device rd;
    for (unsigned char& c : b) c = static_cast<unsigned char>(rd());
  }
  // The high half of byte 6 holds the version and the top two bits of byte 8 the variant: 0xAB
  // becomes 0x4B here, and 0xFF becomes 0xBF below.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  char text[37];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0],
                b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return text;
}

bool HostProcess_SetPriority(int level) {
  // Indexed by level + 3: level -3 gives nice 19, level 3 gives -15.
  static constexpr int kNice[7] = {19, 10, 5, 0, -5, -10, -15};
  const int nice = level >= -3 && level <= 3 ? kNice[level + 3] : 0;
  return setpriority(PRIO_PROCESS, 0, nice) == 0;
}

std::string HostProcess_MachineId() {
  for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    FILE* f = std::fopen(path, "r");
    if (!f) continue;
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, f) != nullptr;
    (void)std::fclose(f);  // read only
    std::string id;
    // Drops the newline and anything else outside printable ASCII; if nothing is left, the next
    // path is tried.
    for (const char* c = line; read && *c; ++c)
      if (*c > ' ' && *c < 127) id += *c;
    if (!id.empty()) return id;
  }
  return {};
}

std::string HostProcess_LocaleName() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    if (v && *v) return v;
  }
  return {};
}

int HostProcess_OsVersion() {
  utsname u{};
  if (uname(&u) != 0) return -1;
  int major = 0, minor = 0;
  // The limits keep minor within the low 16 bits and the result within an int: "5.15.0" gives 5 *
  // 65536 + 15 = 327695.
  if (std::sscanf(u.release, "%d.%d", &major, &minor) != 2 || major < 0 || minor < 0 || major > 32767 ||
      minor > 65535)
    return -1;
  return major * 65536 + minor;
}

bool HostProcess_NetworkConnected() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool up = false;
  // An entry's address may be null, so it is checked as well as the flags.
  for (ifaddrs* a = list; a && !up; a = a->ifa_next)
    up = a->ifa_addr && (a->ifa_flags & IFF_UP) && (a->ifa_flags & IFF_RUNNING) && !(a->ifa_flags & IFF_LOOPBACK);
  freeifaddrs(list);
  return up;
}
