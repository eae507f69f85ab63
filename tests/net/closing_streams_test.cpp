// What a send accepted reaches the peer after the stream is let go: a
// socket destroyed (a client, a server's client, a server with its clients,
// on TCP and WebSocket), or a peer that ends its sending side and goes on
// reading; a Python peer reads 10 MB that mostly still waited in the game
// and checks every packet. What finally cannot go is named in a line.
#include <dirent.h>

#include <memory>

#include "host/host_clock_manual.h"
#include "net/closing_streams.h"
#include "net_fixture.h"

namespace {

// The clock of a case, given back however the case ends (none: the real one).
struct ClockInUse {
  IHostClock* clock;
  explicit ClockInUse(IHostClock* c) : clock(c) {
    if (clock) Timing_SetClock(clock), Timing_Init();
  }
  ~ClockInUse() {
    if (clock) Timing_SetClock(nullptr), Timing_Init();
  }
  ClockInUse(const ClockInUse&) = delete;
  ClockInUse& operator=(const ClockInUse&) = delete;
};

// The descriptors the process holds.
int OpenDescriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (const dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n - 1;  // the listing's own
}

// The count of the first "Socket(N): COUNT bytes" line, -1 when none.
long long NamedBytes(const std::string& text) {
  for (size_t at = text.find("Socket("); at != std::string::npos; at = text.find("Socket(", at + 1)) {
    long long bytes = 0;
    char word[16] = {};
    if (std::sscanf(text.c_str() + at, "Socket(%*d): %lld %15s", &bytes, word) == 2 && std::string(word) == "bytes")
      return bytes;
  }
  return -1;
}

// A peer of the game, as its server ("server": prints its port) or as a
// client of a game's server ("client" PORT). It keeps its receive window
// small, reads nothing until the test tells it to (with "half-close": ends
// its sending side first, once the game's bytes have begun to come), then
// reads to the end, printing "progress N" at each megabyte, and checks the
// packets: every one whole, its bytes its own number mod 251. Over WebSocket
// ("ws") it runs the upgrade first and decodes the frames.
const char* kDeliveryPeerStart = R"(
import socket, struct, sys, time
role, proto, end = sys.argv[1], sys.argv[2], sys.argv[3]
def small(s): s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
if role == 'server':
    srv = socket.socket(); small(srv); srv.bind(('127.0.0.1', 0)); srv.listen(1)
    print(srv.getsockname()[1], flush=True)
    c, _ = srv.accept()
else:
    c = socket.socket(); small(c); c.connect(('127.0.0.1', int(sys.argv[4])))
c.settimeout(30)
data = bytearray()
if proto == 'ws':
    got = b''
    if role == 'server':
        while b'\r\n\r\n' not in got: got += c.recv(1)
        c.sendall(b'HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: x\r\n\r\n')
    else:
        c.sendall(b'GET / HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n')
        while b'\r\n\r\n' not in got: got += c.recv(1)
if end == 'half-close':
    data += c.recv(1)
    c.shutdown(socket.SHUT_WR)
sys.stdin.readline()
while True:
    d = c.recv(1 << 20)
    if not d: break
    if len(data) >> 20 != (len(data) + len(d)) >> 20: print('progress', len(data) + len(d), flush=True)
    data += d
if proto == 'ws':
    stream, i = bytearray(), 0
    while len(data) - i >= 2:
        n, j = data[i + 1] & 127, i + 2
        if n == 126: n, j = struct.unpack_from('>H', data, j)[0], j + 2
        elif n == 127: n, j = struct.unpack_from('>Q', data, j)[0], j + 8
        key = data[j:j + 4] if data[i + 1] & 128 else None
        j += 4 if key else 0
        if len(data) - j < n: break
        p = bytes(data[j:j + n])
        if key:
            mask = (bytes(key) * (n // 4 + 1))[:n]
            p = (int.from_bytes(p, 'big') ^ int.from_bytes(mask, 'big')).to_bytes(n, 'big')
        stream += p; i = j + n
    # A frame cut short leaves the packets cut short too.
    data = stream + (b'?' if len(data) > i else b'')
)";
const std::string kDeliveryPeer = std::string(kDeliveryPeerStart) + kCheckPackets;

}  // namespace

// 100 sends of 100 KB, all accepted, most of them still waiting in the game
// when the stream is let go: the peer gets all 100, then the end.
TEST_F(NetTest, WhatASendAcceptedReachesThePeerAfterADestroyOrItsHalfClose) {
  constexpr int kPackets = 100;
  constexpr int kSize = 100 * 1024;
  struct Case {
    const char* name;
    bool gameIsClient;
    int kind;
    const char* end;  // "destroy", "destroy-server" or "half-close"
  } cases[] = {
      {"a client destroyed", true, 0, "destroy"},
      {"a server's client destroyed", false, 0, "destroy"},
      {"a server destroyed with its client", false, 0, "destroy-server"},
      {"a WebSocket client destroyed", true, 6, "destroy"},
      {"a WebSocket server's client destroyed", false, 6, "destroy"},
      {"a client whose peer half-closes", true, 0, "half-close"},
      {"a server's client whose peer half-closes", false, 0, "half-close"},
  };
  std::vector<int> buffers;
  for (int i = 0; i < kPackets; ++i) buffers.push_back(BufferOf(std::string(kSize, char(i % 251))));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    console_.text.clear();
    ForgetEvents();
    const char* proto = c.kind == 6 ? "ws" : "tcp";
    std::unique_ptr<PythonPeer> peer;
    int socket = -1, server = -1;
    if (c.gameIsClient) {
      peer = std::make_unique<PythonPeer>(kDeliveryPeer, std::vector<std::string>{"server", proto, c.end});
      const int port = std::atoi(peer->Line().c_str());
      ASSERT_GT(port, 0);
      socket = int(Call("network_create_socket", {c.kind}));
      ASSERT_EQ(Call("network_connect_raw", {socket, "127.0.0.1", port}), 0) << console_.text;
    } else {
      const int port = FreePort();
      server = int(Call("network_create_server_raw", {c.kind, port, 2}));
      ASSERT_GE(server, 0);
      peer = std::make_unique<PythonPeer>(kDeliveryPeer,
                                          std::vector<std::string>{"client", proto, c.end, std::to_string(port)});
      ASSERT_TRUE(Await(1, server));
      socket = Take(1, server).socket;
    }
    for (int i = 0; i < kPackets; ++i)
      EXPECT_GT(Call("network_send_packet", {socket, buffers[size_t(i)], kSize}), kSize) << i;
    // Most of it still waits in the game.
    ASSERT_TRUE(Socket_Entry(socket)->socket->HasOutgoing());
    if (std::string(c.end) == "destroy") {
      Call("network_destroy", {socket});
    } else if (std::string(c.end) == "destroy-server") {
      Call("network_destroy", {server});
    } else {
      // The game hears of the peer's end and lets the stream go.
      ASSERT_TRUE(Await(2, c.gameIsClient ? socket : server));
      EXPECT_TRUE(!Socket_Entry(socket) || Socket_Entry(socket)->socket->m_os < 0);
    }
    peer->Tell("read");
    EXPECT_EQ(ResultOf(*peer), "packets 100 whole") << console_.text;
    EXPECT_EQ(console_.text.find("not delivered"), std::string::npos) << console_.text;
    ASSERT_TRUE(PumpUntil([] { return Network_ClosingCount() == 0; }));
    if (server >= 0) Call("network_destroy", {server});
    if (c.gameIsClient) Call("network_destroy", {socket});
  }
}

namespace {

// A peer that reads nothing; "reset" ends the connection with a reset when
// the test tells it to.
const char* kStillPeer = R"(
import socket, struct, sys
srv = socket.socket(); srv.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
srv.bind(('127.0.0.1', 0)); srv.listen(1)
print(srv.getsockname()[1], flush=True)
c, _ = srv.accept()
if sys.argv[1] == 'reset':
    sys.stdin.readline()
    c.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))
    c.close()
sys.stdin.read()
)";

}  // namespace

// What cannot go after a destroy is given up with a line naming its bytes:
// when the connection breaks, when the peer takes nothing for 30 seconds,
// when the game ends, and, oldest first, when closed connections would hold
// more than kClosingLimit.
TEST_F(NetTest, WhatCannotGoAfterADestroyIsNamed) {
  struct Case {
    const char* name;
    const char* peer;
    const char* line;
  } cases[] = {
      {"the peer resets", "reset", "the connection broke"},
      {"the peer takes nothing for 30 seconds", "still", "the peer took nothing for 30 seconds"},
      {"the game ends", "still", "the game ended"},
  };
  const int data = BufferOf(std::string(1 << 20, 'x'));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    console_.text.clear();
    PythonPeer peer(kStillPeer, {c.peer});
    const int port = std::atoi(peer.Line().c_str());
    ASSERT_GT(port, 0);
    const int socket = int(Call("network_create_socket", {0}));
    ASSERT_EQ(Call("network_connect_raw", {socket, "127.0.0.1", port}), 0);
    // The sends never wait: the clock of the second case stands still.
    Call("network_set_timeout", {socket, 120, 0});
    for (int i = 0; i < 10; ++i) EXPECT_EQ(Call("network_send_raw", {socket, data, 1 << 20}), 1 << 20);
    ASSERT_TRUE(Socket_Entry(socket)->socket->HasOutgoing());
    CManualClock clock(1000000, 0);
    const bool still = std::string(c.line).find("30 seconds") != std::string::npos;
    const ClockInUse inUse(still ? &clock : nullptr);
    Call("network_destroy", {socket});
    if (std::string(c.peer) == "reset") {
      peer.Tell("reset");
      ASSERT_TRUE(PumpUntil([&] { return console_.text.find(c.line) != std::string::npos; })) << console_.text;
    } else if (still) {
      // A second of the clock a step; while the OS still takes a little,
      // the 30 seconds start again.
      uint64_t waited = 0;
      while (Network_ClosingCount() > 0 && waited < 4 * kClosingStall) {
        PumpFor(20);
        clock.Advance(1000000);
        waited += 1000000;
      }
      PumpFor(20);
      EXPECT_GE(waited, kClosingStall);
    } else {
      Network_Shutdown();
    }
    EXPECT_EQ(Network_ClosingCount(), 0);
    const size_t at = console_.text.find("bytes were not delivered to 127.0.0.1: ");
    ASSERT_NE(at, std::string::npos) << console_.text;
    EXPECT_NE(console_.text.find(c.line, at), std::string::npos) << console_.text;
    long long bytes = 0;
    ASSERT_EQ(std::sscanf(console_.text.c_str() + console_.text.rfind("Socket(", at), "Socket(%*d): %lld", &bytes), 1);
    EXPECT_GT(bytes, 0);
    EXPECT_LE(bytes, 10 << 20);
  }
  // Three peers that never read, 25 MB waiting for each: the first one
  // destroyed goes when the third comes.
  console_.text.clear();
  std::vector<std::unique_ptr<PythonPeer>> peers;
  std::vector<int> sockets;
  for (int p = 0; p < 3; ++p) {
    peers.push_back(std::make_unique<PythonPeer>(kStillPeer, std::vector<std::string>{"still"}));
    const int port = std::atoi(peers.back()->Line().c_str());
    ASSERT_GT(port, 0);
    sockets.push_back(int(Call("network_create_socket", {0})));
    ASSERT_EQ(Call("network_connect_raw", {sockets.back(), "127.0.0.1", port}), 0);
    Call("network_set_timeout", {sockets.back(), 120, 0});
    for (int i = 0; i < 25; ++i) EXPECT_EQ(Call("network_send_raw", {sockets.back(), data, 1 << 20}), 1 << 20);
  }
  for (int p = 0; p < 3; ++p) {
    Call("network_destroy", {sockets[size_t(p)]});
    EXPECT_EQ(Network_ClosingCount(), p < 2 ? p + 1 : 2) << console_.text;
  }
  EXPECT_NE(console_.text.find("Socket(" + std::to_string(sockets[0]) + "): "), std::string::npos) << console_.text;
  EXPECT_NE(console_.text.find("closed connections hold too much"), std::string::npos) << console_.text;
  EXPECT_EQ(console_.text.find("Socket(" + std::to_string(sockets[1]) + "): "), std::string::npos) << console_.text;
}

namespace {

// A server that takes n connections and keeps its end of each open: it
// reads each to our end, then prints how many ended and the sizes they
// brought; it holds them until the test ends.
const char* kOpenEndedPeer = R"(
import select, socket, sys
n = int(sys.argv[1])
srv = socket.socket(); srv.bind(('127.0.0.1', 0)); srv.listen(128)
print(srv.getsockname()[1], flush=True)
reading, held, sizes = {}, [], []
while len(sizes) < n:
    for s in select.select([srv] + list(reading), [], [], 60)[0]:
        if s is srv:
            c, _ = srv.accept(); reading[c] = 0
            continue
        d = s.recv(65536)
        if d:
            reading[s] += len(d)
        else:
            sizes.append(reading.pop(s)); held.append(s)
print('ended', len(sizes), 'sizes', sorted(set(sizes)), flush=True)
sys.stdin.read()
)";

// A peer that sends without end from the start and reads nothing until the
// test's word (its window kept small), then reads to the end or the reset
// and prints how many bytes came and whether every one was the game's.
const char* kFloodingPeer = R"(
import socket, sys, threading
srv = socket.socket(); srv.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
srv.bind(('127.0.0.1', 0)); srv.listen(1)
print(srv.getsockname()[1], flush=True)
c, _ = srv.accept()
def flood():
    block = b'f' * 65536
    try:
        while True: c.sendall(block)
    except OSError:
        pass
threading.Thread(target=flood, daemon=True).start()
sys.stdin.readline()
got, intact = 0, True
try:
    while True:
        d = c.recv(1 << 20)
        if not d: break
        got += len(d); intact = intact and d.count(b'y') == len(d)
except OSError:
    pass
print('got', got, 'intact' if intact else 'broken', flush=True)
sys.stdin.read()
)";

}  // namespace

// Streams connected, sent 10 KB on and destroyed once a frame, to peers
// that keep their end open: each gives its descriptor back as soon as the
// peer has every byte (the game's clock stands still: no time-out is
// waited), and each peer read every byte, then our end.
TEST_F(NetTest, AClosedStreamGivesItsDescriptorBackOnceThePeerHasEverything) {
  constexpr int kStreams = 50;
  constexpr int kSize = 10 * 1024;
  PythonPeer peer(kOpenEndedPeer, {std::to_string(kStreams)});
  const int port = std::atoi(peer.Line().c_str());
  ASSERT_GT(port, 0);
  const int data = BufferOf(std::string(kSize, 'd'));
  CManualClock clock(1000000, 0);
  const ClockInUse inUse(&clock);
  const int before = OpenDescriptors();
  for (int i = 0; i < kStreams; ++i) {
    const int socket = int(Call("network_create_socket", {0}));
    ASSERT_EQ(Call("network_connect_raw", {socket, "127.0.0.1", port}), 0) << console_.text;
    EXPECT_EQ(Call("network_send_raw", {socket, data, kSize}), kSize);
    Call("network_destroy", {socket});
    Network_PollSockets();
    RunAsyncPass();
  }
  ASSERT_TRUE(PumpUntil([] { return Network_ClosingCount() == 0; }, 60000)) << Network_ClosingCount();
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_EQ(ResultOf(peer), "ended 50 sizes [10240]");
  EXPECT_EQ(console_.text.find("not delivered"), std::string::npos) << console_.text;
}

// A peer that floods the game while its stream closes and takes nothing
// before the game ends: what it did not get is named, every byte of it
// (what still waited in the game and what the system held); what it got is
// the game's, in order.
TEST_F(NetTest, WhatAFloodingPeerDidNotTakeBeforeTheEndIsNamed) {
  constexpr int kSize = 2000000;
  PythonPeer peer(kFloodingPeer);
  const int port = std::atoi(peer.Line().c_str());
  ASSERT_GT(port, 0);
  const int socket = int(Call("network_create_socket", {0}));
  ASSERT_EQ(Call("network_connect_raw", {socket, "127.0.0.1", port}), 0);
  Call("network_set_timeout", {socket, 120, 0});  // the sends never wait
  EXPECT_EQ(Call("network_send_raw", {socket, BufferOf(std::string(kSize, 'y')), kSize}), kSize);
  Call("network_destroy", {socket});
  PumpFor(100);  // the flood comes meanwhile
  Network_Shutdown();
  peer.Tell("read");
  const std::string line = peer.Line(60000);
  long long got = -1;
  char intact[16] = {};
  ASSERT_EQ(std::sscanf(line.c_str(), "got %lld %15s", &got, intact), 2) << line;
  EXPECT_STREQ(intact, "intact");
  const long long named = NamedBytes(console_.text);
  EXPECT_GT(named, 0) << console_.text;
  EXPECT_NE(console_.text.find("were not delivered to 127.0.0.1: the game ended"), std::string::npos) << console_.text;
  EXPECT_GE(got + named, kSize) << "got " << got << ", named " << named << "\n" << console_.text;
  EXPECT_LE(named, kSize);
}
