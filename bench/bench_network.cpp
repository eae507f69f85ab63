// Framed packets over loopback between two sockets of one game: a client
// socket sends 64-byte packets to a raw server's accepted client, and the
// frame's network pass cuts them out and posts each as a data event, which
// the async pass runs. Prints packets a second. Then a burst: 20,000 empty
// packets sent at once, and the longest frame (network pass and async pass)
// until every one has arrived.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "data/async_requests.h"
#include "net/kx_server.h"
#include "net/kx_socket.h"
#include "net/networking.h"
#include "net/packet_framing.h"
#include "net/socket_table.h"
#include "shell/startup.h"

namespace {

constexpr int kPackets = 200000;
constexpr int kBurst = 20000;
constexpr int kBatch = 64;
int g_received = 0;

void Count(int32_t subtype, int32_t) {
  if (subtype == ASYNC_EVENT_NETWORKING) ++g_received;
}

}  // namespace

int main() {
  Runner_InstallHooks();
  Network_ClearTable();
  const int32_t serverIndex = Socket_AllocSlot();
  auto* server = new kxServer(true);
  g_Sockets.entries[serverIndex].server = server;
  int port = 47700;
  while (server->Listen(0, port, 4, false) != 0 && port < 47800) ++port;
  server->SetIndex(serverIndex);
  const int32_t clientIndex = Socket_AllocSlot();
  auto* client = new kxSocket(SOCKET_KIND_TCP);
  g_Sockets.entries[clientIndex].socket = client;
  client->m_index = clientIndex;
  client->AllocReceiveBlock(65536);
  if (client->ConnectWrap("127.0.0.1", port) != 0) {
    std::printf("network: could not connect over loopback\n");
    return 1;
  }
  uint8_t payload[64] = {};
  const auto start = std::chrono::steady_clock::now();
  int sent = 0;
  while (g_received < kPackets + 1) {  // and the connect event
    for (int i = 0; i < kBatch && sent < kPackets; ++i, ++sent) client->SendPacket(payload, sizeof payload);
    Network_PollSockets();
    LoadSave_HandleAsyncRequests(Count);
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(60)) break;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("network: %d framed packets of 64 bytes over loopback, %.0f packets/s\n", g_received - 1,
              (g_received - 1) / seconds);
  // The burst: one send of 20,000 empty packets.
  std::vector<uint8_t> burst(size_t(kBurst) * 12);
  for (int i = 0; i < kBurst; ++i) Packet_WriteHeader(burst.data() + 12 * i, 0);
  const int before = g_received;
  client->Send(burst.data(), int64_t(burst.size()));
  double longest = 0;
  const auto burstStart = std::chrono::steady_clock::now();
  while (g_received - before < kBurst && std::chrono::steady_clock::now() - burstStart < std::chrono::seconds(60)) {
    const auto frame = std::chrono::steady_clock::now();
    Network_PollSockets();
    LoadSave_HandleAsyncRequests(Count);
    longest = std::max(longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - frame).count());
  }
  std::printf("network: a burst of %d empty packets arrived, %d of them, over %.0f ms\n", kBurst, g_received - before,
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - burstStart).count());
  std::printf("net_burst_max_frame_ms=%.1f\n", longest);
  Network_Shutdown();
  return 0;
}
