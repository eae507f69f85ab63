// Framed packets over loopback between two sockets of one game: a client
// socket sends 64-byte packets to a raw server's accepted client, and the
// frame's network pass cuts them out and posts each as a data event, which
// the async pass runs. Prints packets a second. Then a burst: 20,000 empty
// packets sent at once, and the longest frame (network pass and async pass)
// until every one has arrived. Then a game that sends four packets of 100 KB
// a frame, 60 frames paced at 60 a second, to a peer that never reads and to
// one that reads 3.2 MB a second: the longest and the mean frame (sends,
// network pass and async pass), in milliseconds. Then one frame that sends
// 8 MB (80 packets of 100 KB) to each of ten peers that never read: its
// milliseconds and the processor time the game's thread spent in it (the
// medians of five such frames; the frame also waits out the sends' write
// time-out, which takes no processor time), cold (every queue block fresh
// from the system, as in a game's first such frame) and warm (the blocks
// the frame before let go taken again, as in steady sending). Last, 1,000 cycles, one a
// frame, of a stream connected, sent 10 KB on and destroyed, to peers that
// keep their end open: the descriptors still held after the last cycle
// (and the most held at once).
#include <dirent.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "data/async_requests.h"
#include "net/closing_streams.h"
#include "net/kx_server.h"
#include "net/kx_socket.h"
#include "net/networking.h"
#include "net/outgoing_queue.h"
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

using Clock = std::chrono::steady_clock;
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A TCP listener on a free loopback port (its port through `port`); -1,
// said in a line, when none can be made.
int LoopbackListener(int backlog, int* port) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(listener, backlog) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
    std::printf("network: no loopback listener\n");
    if (listener >= 0) ::close(listener);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return listener;
}

double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Frames of four 100 KB packets each to a loopback peer that reads
// `bytesPerSecond` (0: never); prints the longest and the mean frame.
void FramesToAPeer(const char* name, const char* key, int64_t bytesPerSecond) {
  constexpr int kFrames = 60;
  constexpr int kPackets = 4;
  constexpr int kPacket = 100 * 1024;
  int port = 0;
  const int listener = LoopbackListener(1, &port);
  if (listener < 0) return;
  const int32_t index = Socket_AllocSlot();
  auto* client = new kxSocket(SOCKET_KIND_TCP);
  g_Sockets.entries[index].socket = client;
  client->m_index = index;
  client->AllocReceiveBlock(65536);
  if (client->ConnectWrap("127.0.0.1", port) != 0) {
    std::printf("network: could not connect over loopback\n");
    return;
  }
  const int peer = ::accept(listener, nullptr, nullptr);
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    if (bytesPerSecond <= 0) return;
    std::vector<char> block(size_t(bytesPerSecond / 100));
    while (!stop) {
      const auto next = Clock::now() + std::chrono::milliseconds(10);
      size_t got = 0;
      while (got < block.size()) {
        const ssize_t n = ::recv(peer, block.data() + got, block.size() - got, MSG_DONTWAIT);
        if (n <= 0) break;
        got += size_t(n);
      }
      std::this_thread::sleep_until(next);
    }
  });
  std::vector<uint8_t> payload(kPacket, 7);
  double longest = 0, total = 0;
  for (int frame = 0; frame < kFrames; ++frame) {
    const auto start = Clock::now();
    for (int i = 0; i < kPackets; ++i) client->SendPacket(payload.data(), kPacket);
    Network_PollSockets();
    LoadSave_HandleAsyncRequests(Count);
    const double ms = Ms(Clock::now() - start);
    longest = std::max(longest, ms);
    total += ms;
    std::this_thread::sleep_until(start + std::chrono::microseconds(16667));
  }
  std::printf("network: %d frames of %d packets of 100 KB to a peer that %s: longest frame %.1f ms, mean %.1f ms\n",
              kFrames, kPackets, name, longest, total / kFrames);
  std::printf("%s=%.1f\n", key, longest);
  stop = true;
  reader.join();
  client->SetLinger();  // what still waits is not the measure's
  FreeSocket(index);
  ::close(peer);
  ::close(listener);
}

// The descriptors the process holds.
int OpenDescriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (const dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n - 1;  // the listing's own
}

// Streams connected, sent 10 KB on and destroyed, one a frame, to a peer
// that accepts every connection and keeps its end open (it reads nothing):
// the descriptors of ours still held after the last cycle.
void DescriptorsAfterCycles() {
  constexpr int kCycles = 1000;
  constexpr int kSize = 10 * 1024;
  int port = 0;
  const int listener = LoopbackListener(128, &port);
  if (listener < 0) return;
  std::atomic<bool> stop{false};
  std::atomic<int> accepted{0};
  std::vector<int> held;  // the peer's ends, open until the measure is taken
  std::thread peer([&] {
    while (!stop) {
      pollfd p{listener, POLLIN, 0};
      if (::poll(&p, 1, 10) <= 0) continue;
      const int c = ::accept(listener, nullptr, nullptr);
      if (c < 0) continue;
      held.push_back(c);
      ++accepted;
    }
  });
  const int before = OpenDescriptors();
  std::vector<uint8_t> payload(kSize, 9);
  int failed = 0, most = 0;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    const int32_t index = Socket_AllocSlot();
    auto* client = new kxSocket(SOCKET_KIND_TCP);
    g_Sockets.entries[index].socket = client;
    client->m_index = index;
    client->AllocReceiveBlock(65536);
    if (client->ConnectWrap("127.0.0.1", port) != 0 || client->Send(payload.data(), kSize) != kSize)
      ++failed;
    FreeSocket(index);
    Network_PollSockets();
    LoadSave_HandleAsyncRequests(Count);
    most = std::max(most, Network_ClosingCount());
  }
  // The game's own: the process's less the peer's ends (once it has taken them all).
  for (int i = 0; i < 5000 && accepted.load() < kCycles - failed; ++i) usleep(1000);
  const int ours = OpenDescriptors() - before - accepted.load();
  std::printf("network: %d cycles of connect, send 10 KB and destroy, one a frame, to peers that keep their end open: "
              "%d descriptors held after the last (%d streams closing, at most %d at once), %d cycles failed\n",
              kCycles, ours, Network_ClosingCount(), most, failed);
  std::printf("net_descriptors_held_after_1000_cycles=%d\n", ours);
  stop = true;
  peer.join();
  for (const int c : held) ::close(c);
  ::close(listener);
}

// One frame of 80 packets of 100 KB to each of ten loopback peers that
// never read (sends, network pass and async pass), five times over; prints
// the median frame and the median processor time of the thread in it, in
// milliseconds. Cold: before each frame the queues' kept blocks and the
// allocator's free memory go back to the system.
void FrameToStoppedPeers(bool cold) {
  constexpr int kPeers = 10;
  constexpr int kPackets = 80;
  constexpr int kPacket = 100 * 1024;
  constexpr int kRounds = 5;
  double frames[kRounds], cpu[kRounds];
  std::vector<uint8_t> payload(kPacket, 7);
  for (int round = 0; round < kRounds; ++round) {
    int listeners[kPeers], peers[kPeers];
    int32_t indices[kPeers];
    for (int p = 0; p < kPeers; ++p) {
      int port = 0;
      if ((listeners[p] = LoopbackListener(1, &port)) < 0) return;
      indices[p] = Socket_AllocSlot();
      auto* client = new kxSocket(SOCKET_KIND_TCP);
      g_Sockets.entries[indices[p]].socket = client;
      client->m_index = indices[p];
      client->AllocReceiveBlock(65536);
      if (client->ConnectWrap("127.0.0.1", port) != 0) {
        std::printf("network: could not connect over loopback\n");
        return;
      }
      peers[p] = ::accept(listeners[p], nullptr, nullptr);
    }
    if (cold) {
      OutgoingQueue_ReleasePool();
      malloc_trim(0);
    }
    const auto start = Clock::now();
    const double cpuStart = ThreadCpuMs();
    for (int p = 0; p < kPeers; ++p)
      for (int i = 0; i < kPackets; ++i) g_Sockets.entries[indices[p]].socket->SendPacket(payload.data(), kPacket);
    Network_PollSockets();
    LoadSave_HandleAsyncRequests(Count);
    frames[round] = Ms(Clock::now() - start);
    cpu[round] = ThreadCpuMs() - cpuStart;
    for (int p = 0; p < kPeers; ++p) {
      g_Sockets.entries[indices[p]].socket->SetLinger();
      FreeSocket(indices[p]);
      ::close(peers[p]);
      ::close(listeners[p]);
    }
  }
  std::sort(frames, frames + kRounds);
  std::sort(cpu, cpu + kRounds);
  const char* memory = cold ? "cold" : "warm";
  std::printf("network: one frame of %d packets of 100 KB to each of %d peers that never read, %s memory: %.1f ms, "
              "%.1f ms of processor time\n",
              kPackets, kPeers, memory, frames[kRounds / 2], cpu[kRounds / 2]);
  std::printf("net_frame_ms_8MB_to_10_stopped_peers_%s=%.1f cpu_ms=%.1f\n", memory, frames[kRounds / 2],
              cpu[kRounds / 2]);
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
  if (client->Send(burst.data(), int64_t(burst.size())) < 0) {
    std::printf("network: the burst could not be sent\n");
    return 1;
  }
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
  FramesToAPeer("never reads", "net_frame_max_ms_peer_never_reads", 0);
  FramesToAPeer("reads 3.2 MB/s", "net_frame_max_ms_peer_reads_3_2MBps", 3200 * 1000);
  FrameToStoppedPeers(true);
  FrameToStoppedPeers(false);
  DescriptorsAfterCycles();
  Network_Shutdown();
  return 0;
}
