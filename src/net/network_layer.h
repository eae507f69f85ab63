// The thin layer under every socket: the host's sockets, the settings all
// sockets share (network_set_config and "-networkdebug"), address texts, the
// Winsock error texts and the hex dumps of packets.
#pragma once
#include <cstddef>
#include <cstdint>

struct HostSockets;

// The largest packet, WebSocket message or reliable datagram a peer may
// announce. A peer that claims more loses its connection (or its datagram);
// nothing of the claimed size is ever allocated.
constexpr int32_t kNetworkMaxMessage = 16 * 1024 * 1024;

// The connect time-out at start, and what a negative one (a wait without
// end) is taken as.
constexpr int32_t kNetworkConnectTimeoutMs = 50000;
// The least time a server's client has to end its login or upgrade.
constexpr int32_t kLoginTimeoutFloorMs = 1000;

struct NetworkSettings {
  int32_t connectTimeoutMs = kNetworkConnectTimeoutMs;  // a blocking connect, each step of a non-blocking handshake
  bool nonBlockingConnect = false;   // connects return at once and finish in the per-frame poll
  bool dump = false;                 // hex dumps of packets read and written ("-networkdebug")
  bool winsockStarted = false;
  const HostSockets* host = nullptr;  // null: the POSIX sockets (tests substitute)
  // The sends of one frame share one wait: when the first of them that had
  // to wait may wait no longer (Timing_Time); 0 until one has waited. The
  // network pass opens each frame.
  uint64_t sendWaitEnds = 0;
};
extern NetworkSettings g_Network;

const HostSockets* Network_Host();
// A new frame: its sends may wait one write time-out again.
void Network_NewSendFrame();
// How long a send that finds no room now may wait (Timing_Time): its
// socket's write time-out, but never past the end of the wait the frame's
// first waiting send opened. A time-out of 0 or less never waits.
uint64_t Network_SendWaitEnd(int32_t writeTimeoutMs);
// Marks the socket layer started; logs "Error: Cant init winsock\n" when the
// host has no sockets. Callers start it once per run.
void Network_StartWinsock();
// "localhost" is 127.0.0.1, a dotted address is converted directly, any
// other name is looked up. False when it does not resolve.
[[nodiscard]] bool Network_ResolveAddress(const char* host, uint32_t* address);
// The dotted text of a host into out (at least 16 bytes); false and an empty
// text when it does not resolve.
bool Network_ResolveToText(const char* host, char* out, size_t size);
// "a.b.c.d" of an address (out holds at least 16 bytes).
void Network_FormatAddress(uint32_t address, char* out, size_t size);
// Logs the text of a Winsock error number on the error console (nothing for
// numbers without one).
void Network_LogWinsockError(int32_t code);
// With the dump on: the prefix ("RCV : ", "WRI : "), then lines of
// "%08x :: ", " %02x" for up to 16 bytes, a tab, " %c" per byte (a letter or
// digit, else "."), on the error console.
void Network_DumpBytes(const char* prefix, const uint8_t* bytes, int64_t length);
