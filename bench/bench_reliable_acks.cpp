// Hostile acknowledgement datagrams at a reliable UDP socket of the game:
// one port whose window of numbers is full (4,096 not yet settled) sends
// 20,000 acknowledgement datagrams a second (a thread, in batches of 20 a
// millisecond), each with a number of its own, first of the most numbers
// one datagram carries (16,373), then of the most a peer's ring lets it
// send (254). The game runs 300 frames of each, 60 a second (longer when
// its frames take longer); a frame here is the network pass and the async
// pass, which reads at most 256 datagrams of the socket. Prints, for each
// kind, the datagrams sent, the longest and the mean frame in
// milliseconds, and the processor time the game's thread spent in a frame.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>
#include <zlib.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "base/crc32.h"
#include "data/async_requests.h"
#include "net/kx_socket.h"
#include "net/networking.h"
#include "net/packet_framing.h"
#include "net/reliable_udp.h"
#include "net/socket_table.h"
#include "shell/startup.h"

namespace {

using Clock = std::chrono::steady_clock;
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void Ignore(int32_t, int32_t) {}

// A datagram of the layer: type, number, then the body.
std::vector<uint8_t> Datagram(uint32_t type, uint32_t sequence, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> d(12 + body.size());
  Packet_WriteU32(d.data() + 4, type);
  Packet_WriteU32(d.data() + 8, sequence);
  if (!body.empty()) std::memcpy(d.data() + 12, body.data(), body.size());
  Packet_WriteU32(d.data(), CRC32_Calc(d.data() + 4, d.size() - 4));
  return d;
}

void SendTo(int fd, int port, const std::vector<uint8_t>& d) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  ::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
}

// 300 frames while the hostile port sends 20,000 acknowledgement
// datagrams a second of `numbers` numbers each. The body is the same in
// each: its CRC is combined with each header's (the layer's CRC is the
// common CRC-32 without its final inversion), so a send copies nothing.
void Run(int hostile, int gamePort, int numbers, uint32_t* sequence) {
  std::vector<uint8_t> body(size_t(numbers) * 4);
  for (int i = 0; i < numbers; ++i) Packet_WriteU32(body.data() + 4 * i, 0x70000000u + uint32_t(i));
  const uLong bodyCrc = crc32(0, body.data(), uInt(body.size()));
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(uint16_t(gamePort));
  const auto send = [&](uint32_t n) {
    uint8_t header[12];
    Packet_WriteU32(header + 4, 2);
    Packet_WriteU32(header + 8, n);
    const uLong crc = crc32_combine(crc32(0, header + 4, 8), bodyCrc, z_off_t(body.size()));
    Packet_WriteU32(header, ~uint32_t(crc));
    iovec parts[2] = {{header, sizeof header}, {body.data(), body.size()}};
    msghdr m{};
    m.msg_name = &to;
    m.msg_namelen = sizeof to;
    m.msg_iov = parts;
    m.msg_iovlen = 2;
    ::sendmsg(hostile, &m, 0);
  };
  std::atomic<bool> stop{false};
  std::atomic<int64_t> sent{0};
  const uint32_t first = *sequence;
  std::thread sender([&] {
    uint32_t n = first;
    auto next = Clock::now();
    while (!stop) {
      for (int i = 0; i < 20; ++i) send(n++);
      sent += 20;
      next += std::chrono::milliseconds(1);
      std::this_thread::sleep_until(next);
    }
  });
  constexpr int kFrames = 300;
  double longest = 0, total = 0, cpu = 0;
  const auto began = Clock::now();
  auto due = began;
  for (int frame = 0; frame < kFrames; ++frame) {
    const auto start = Clock::now();
    const double cpuStart = ThreadCpuMs();
    Network_PollSockets();
    LoadSave_HandleAsyncRequests(Ignore);
    cpu += ThreadCpuMs() - cpuStart;
    const double ms = Ms(Clock::now() - start);
    longest = std::max(longest, ms);
    total += ms;
    due += std::chrono::microseconds(16667);
    std::this_thread::sleep_until(due);
  }
  stop = true;
  const double seconds = Ms(Clock::now() - began) / 1e3;
  sender.join();
  *sequence = first + uint32_t(sent.load());
  std::printf(
      "reliable acks: %lld datagrams of %d numbers in %.1f s (%.0f a second): frames longest %.2f ms, mean %.3f ms, "
      "processor %.3f ms a frame\n",
      (long long)sent.load(), numbers, seconds, double(sent.load()) / seconds, longest, total / kFrames,
      cpu / kFrames);
}

}  // namespace

int main() {
  Runner_InstallHooks();
  Network_ClearTable();
  const int32_t index = Socket_AllocSlot();
  auto* game = new kxSocket(SOCKET_KIND_UDP);
  g_Sockets.entries[index].socket = game;
  game->m_index = index;
  int gamePort = 47900;
  if (!game->CreateOsSocket()) {
    std::printf("reliable acks: no socket\n");
    return 1;
  }
  while (game->Bind(gamePort) != 0 && gamePort < 48000) ++gamePort;
  game->m_reliable = true;
  game->AllocReceiveBlock(65536);
  const int hostile = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(hostile, reinterpret_cast<sockaddr*>(&a), sizeof a);
  // The hostile port's window: numbers it never settles.
  uint32_t sequence = 1;
  const std::vector<uint8_t> one = {'w'};
  while (sequence <= uint32_t(kRelyRemembered)) {
    for (int i = 0; i < 100; ++i) SendTo(hostile, gamePort, Datagram(1, sequence++, one));
    Network_PollSockets();
    LoadSave_HandleAsyncRequests(Ignore);
  }
  for (int i = 0; i < 10; ++i) {
    Network_PollSockets();
    LoadSave_HandleAsyncRequests(Ignore);
  }
  Run(hostile, gamePort, (kRelyMaxDatagram - kRelyHeaderSize) / 4, &sequence);
  Run(hostile, gamePort, kRelyMaxAcks, &sequence);
  ::close(hostile);
  Network_Shutdown();
  return 0;
}
