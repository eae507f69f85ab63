/*
 * Holds the settings shared by the sockets and the helpers that need no socket of their own. Host
 * names pass through three stages, the fixed "localhost", the dotted form and the host's look-up,
 * and come out as one 32-bit address with the first part in the top byte. The send wait is kept as
 * a single end time per frame, so many slow peers together cannot hold a frame longer than the
 * first of them may.
 */
#include "net/network_layer.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/console.h"
#include "base/timing.h"
#include "host/sockets.h"

// Initialised at compile time, so code that runs before main, such as other statics, finds the
// defaults in place.
constinit NetworkSettings g_Network;

const HostSockets* Network_Host() { return g_Network.host ? g_Network.host : HostSockets_Posix(); }

void Network_NewSendFrame() { g_Network.sendWaitEnds = 0; }

uint64_t Network_SendWaitEnd(int32_t writeTimeoutMs) {
  const uint64_t now = Timing_Time();
  // Returns before the shared wait is opened, so a socket that never waits does not use up the
  // time of those that do.
  if (writeTimeoutMs <= 0) return now;
  const uint64_t own = now + uint64_t(writeTimeoutMs) * 1000u;
  if (g_Network.sendWaitEnds == 0) g_Network.sendWaitEnds = own;
  // With 100 ms time-outs, a first send that waits at 1000000 us sets the end to 1100000. A second
  // at 1060000 would have 1160000 of its own but gets 1100000, so 40 ms remain. A later, shorter
  // time-out still ends at its own time.
  return std::min(own, g_Network.sendWaitEnds);
}

void Network_StartWinsock() {
  g_Network.winsockStarted = true;
  // The host without sockets is recognised by its Open function, so a copy of that table counts as
  // well.
  if (Network_Host()->Open == HostSockets_Null()->Open) ErrorConsole->Output("Error: Cant init winsock\n");
}

void Network_FormatAddress(uint32_t a, char* out, size_t size) {
  // The first part is the top byte: 0x7F000001 gives 127.0.0.1.
  std::snprintf(out, size, "%u.%u.%u.%u", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
}

namespace {

// "a.b.c.d" with four decimal parts of at most 255 each.
bool ParseDotted(const char* text, uint32_t* address) {
  uint32_t value = 0;
  int parts = 0;
  const char* p = text;
  while (parts < 4) {
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    uint32_t part = 0;
    int digits = 0;
    while (std::isdigit(static_cast<unsigned char>(*p)) && digits < 4) part = part * 10 + uint32_t(*p++ - '0'), ++digits;
    // Reading stops at four digits, which keeps the part from overflowing. "0010" is taken as
    // decimal 10, while "256" and a fifth digit are refused.
    if (part > 255 || std::isdigit(static_cast<unsigned char>(*p))) return false;
    value = value << 8 | part;
    if (++parts < 4 && *p++ != '.') return false;
  }
  if (*p) return false;
  *address = value;
  return true;
}

}  // namespace

bool Network_ResolveAddress(const char* host, uint32_t* address) {
  if (!host || !*host) return false;
  if (std::strcmp(host, "localhost") == 0) {
    *address = 0x7F000001u;
    return true;
  }
  if (ParseDotted(host, address)) return true;
  return Network_Host()->Resolve(host, address) == 0;
}

bool Network_ResolveToText(const char* host, char* out, size_t size) {
  uint32_t a = 0;
  if (!Network_ResolveAddress(host, &a)) {
    if (size) *out = 0;
    return false;
  }
  Network_FormatAddress(a, out, size);
  return true;
}

void Network_LogWinsockError(int32_t code) {
  const char* text = nullptr;
  switch (code) {
    case HOST_WSAEINTR: text = "Error (WSAEINTR): interrupted system call\n"; break;
    case HOST_WSAEBADF: text = "Error (WSAEBADF): bad file number\n"; break;
    case HOST_WSAEACCES: text = "Error (WSAEACCES): permission denied\n"; break;
    case HOST_WSAEFAULT: text = "Error (WSAEFAULT): bad address\n"; break;
    case HOST_WSAEINVAL: text = "Error (WSAEINVAL): invalid argument\n"; break;
    case HOST_WSAEMFILE: text = "Error (WSAEMFILE): too many open files\n"; break;
    case HOST_WSAEWOULDBLOCK: text = "Error (WSAEWOULDBLOCK): operation would block\n"; break;
    case HOST_WSAEINPROGRESS: text = "Error (WSAEINPROGRESS): operation now in progress\n"; break;
    case HOST_WSAEALREADY: text = "Error (WSAEALREADY): operation already in progress\n"; break;
    case HOST_WSAENOTSOCK: text = "Error (WSAENOTSOCK): socket operation on non-socket\n"; break;
    case HOST_WSAEDESTADDRREQ: text = "Error (WSAEDESTADDRREQ): destination address required\n"; break;
    case HOST_WSAEPROTOTYPE: text = "Error (WSAEPROTOTYPE): protocol wrong type for socket\n"; break;
    case HOST_WSAEPROTONOSUPPORT: text = "Error (WSAEPROTONOSUPPORT): protocol not suppported\n"; break;
    case HOST_WSAEOPNOTSUPP: text = "Error (WSAEOPNOTSUPP): operation not supported on socket\n"; break;
    case HOST_WSAETIMEDOUT: text = "Error (WSAETIMEDOUT): Connection timed out.\n"; break;
    case HOST_WSAECONNREFUSED: text = "Error (WSAECONNREFUSED): Connection refused.\n"; break;
    case HOST_WSASERVICE_NOT_FOUND: text = "Error (WSASERVICE_NOT_FOUND): (Winsock2)\n"; break;
    default: return;
  }
  ErrorConsole->Output("%s", text);
}

void Network_DumpBytes(const char* prefix, const uint8_t* bytes, int64_t length) {
  if (!g_Network.dump) return;
  std::string text = prefix;
  char piece[32];
  // The whole dump is gathered and logged in one call, so its lines stay together. 20 bytes make
  // two lines, 00000000 with 16 bytes and 00000010 with 4; the short one is not padded.
  for (int64_t line = 0; line < length; line += 16) {
    std::snprintf(piece, sizeof piece, "%08x :: ", uint32_t(line));
    text += piece;
    const int64_t end = line + 16 < length ? line + 16 : length;
    for (int64_t i = line; i < end; ++i) {
      std::snprintf(piece, sizeof piece, " %02x", bytes[i]);
      text += piece;
    }
    text += '\t';
    for (int64_t i = line; i < end; ++i) {
      text += ' ';
      text += std::isalnum(bytes[i]) ? char(bytes[i]) : '.';
    }
    text += '\n';
  }
  ErrorConsole->Output("%s", text.c_str());
}
