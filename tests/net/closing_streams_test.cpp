// What a send accepted reaches the peer after the stream is let go: a
// socket destroyed (a client, a server's client, a server with its clients,
// on TCP and WebSocket), or a peer that ends its sending side and goes on
// reading; a Python peer reads 10 MB that mostly still waited in the game
// and checks every packet. What finally cannot go is named in a line.
#include <memory>

#include "host/host_clock_manual.h"
#include "net/closing_streams.h"
#include "net_fixture.h"

namespace {

// A peer of the game, as its server ("server": prints its port) or as a
// client of a game's server ("client" PORT). It keeps its receive window
// small, reads nothing for half a second (with "half-close": ends its
// sending side first, once the game's bytes have begun to come), then reads
// to the end and checks the packets: every one whole, its bytes its own
// number mod 251. Over WebSocket ("ws") it runs the upgrade first and
// decodes the frames.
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
time.sleep(0.5)
while True:
    d = c.recv(1 << 20)
    if not d: break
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
    std::string line;
    ASSERT_TRUE(PumpUntil([&] { return !(line = peer->Line(5)).empty(); }, 30000));
    EXPECT_EQ(line, "packets 100 whole") << console_.text;
    EXPECT_EQ(console_.text.find("never sent"), std::string::npos) << console_.text;
    ASSERT_TRUE(PumpUntil([] { return Network_ClosingCount() == 0; }));
    if (server >= 0) Call("network_destroy", {server});
    if (c.gameIsClient) Call("network_destroy", {socket});
  }
}

namespace {

// A peer that reads nothing; "reset" ends the connection with a reset after
// a second.
const char* kStillPeer = R"(
import socket, struct, sys, time
srv = socket.socket(); srv.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
srv.bind(('127.0.0.1', 0)); srv.listen(1)
print(srv.getsockname()[1], flush=True)
c, _ = srv.accept()
if sys.argv[1] == 'reset':
    time.sleep(1)
    c.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))
    c.close()
time.sleep(30)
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
    // The clock of the case, given back however the case ends.
    struct ClockInUse {
      IHostClock* clock;
      explicit ClockInUse(IHostClock* c) : clock(c) {
        if (clock) Timing_SetClock(clock), Timing_Init();
      }
      ~ClockInUse() {
        if (clock) Timing_SetClock(nullptr), Timing_Init();
      }
    } inUse(still ? &clock : nullptr);
    Call("network_destroy", {socket});
    if (std::string(c.peer) == "reset") {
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
    const size_t at = console_.text.find("bytes were never sent to 127.0.0.1: ");
    ASSERT_NE(at, std::string::npos) << console_.text;
    EXPECT_NE(console_.text.find(c.line, at), std::string::npos) << console_.text;
    long long bytes = 0;
    ASSERT_EQ(std::sscanf(console_.text.c_str() + console_.text.rfind("Socket(", at), "Socket(%*d): %lld", &bytes), 1);
    EXPECT_GT(bytes, 0);
    EXPECT_LT(bytes, 10 << 20);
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
