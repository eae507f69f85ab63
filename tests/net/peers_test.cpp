// The game against independent peers on loopback: WebSocket with Debian's
// python3-websockets on both ends, reliable UDP through a Python relay that
// drops and reorders datagrams, and hostile peers whose lengths lie or who
// flood; the game goes on and each bad connection ends with a line.
#include <map>
#include <memory>
#include <set>

#include "host/host_clock_manual.h"
#include "net/reliable_udp.h"
#include "net_fixture.h"

namespace {

// A websockets server: one fragmented message, a ping it waits the pong
// of, then an echo of what the game sends.
const char* kWebSocketServer = R"(
import asyncio, websockets
async def handler(ws, *args):
    await ws.send([b'abc', b'def', b'ghi'])
    await asyncio.wait_for(await ws.ping(b'hi'), 10)
    print('pong', flush=True)
    got = await asyncio.wait_for(ws.recv(), 10)
    await ws.send(b'echo:' + got)
async def main():
    async with websockets.serve(handler, '127.0.0.1', 0) as server:
        print(server.sockets[0].getsockname()[1], flush=True)
        await asyncio.sleep(20)
asyncio.run(main())
)";

// A websockets client of a game's raw WebSocket server: a message out, a
// ping, the game's framed packet in.
const char* kWebSocketClient = R"(
import asyncio, struct, sys, websockets
async def main():
    async with websockets.connect('ws://127.0.0.1:' + sys.argv[1], open_timeout=10) as ws:
        await ws.send(b'hello')
        await asyncio.wait_for(await ws.ping(b'p'), 10)
        got = await asyncio.wait_for(ws.recv(), 10)
        mark, twelve, n = struct.unpack('<III', got[:12])
        print(hex(mark), twelve, n, got[12:].decode(), flush=True)
asyncio.run(main())
)";

// A relay between a sender and a receiving port: the first copy of every
// third reliable datagram is dropped, every other one is held back behind
// the next; what comes from the receiver goes back to the last sender.
const char* kRelay = R"(
import select, socket, struct, sys, time
target = ('127.0.0.1', int(sys.argv[1]))
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(('127.0.0.1', 0))
print(s.getsockname()[1], flush=True)
sender, seen, held, end = None, set(), None, time.time() + 600
while time.time() < end:
    if not select.select([s], [], [], 0.05)[0]:
        if held: s.sendto(held, target); held = None
        continue
    d, a = s.recvfrom(65536)
    if a == target:
        if sender: s.sendto(d, sender)
        continue
    sender = a
    kind, seq = d[4], struct.unpack('<I', d[8:12])[0]
    first = (kind, seq) not in seen
    seen.add((kind, seq))
    if kind == 1 and first and seq % 3 == 0: continue
    if kind == 1 and first and seq % 2 == 0 and held is None: held = d; continue
    s.sendto(d, target)
    if held: s.sendto(held, target); held = None
)";

// The start of a peer of the reliable layer: its datagrams, a socket, the
// game's port.
const char* kRelyPeer = R"(
import socket, struct, sys, zlib
def crc(b): return zlib.crc32(b) ^ 0xFFFFFFFF
def dgram(kind, seq, body):
    rest = struct.pack('<II', kind, seq) + body
    return struct.pack('<I', crc(rest)) + rest
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
to = ('127.0.0.1', int(sys.argv[1]))
)";

// A client that sends hex bytes (after a WebSocket upgrade when asked) and
// tells whether the game closed the connection.
const char* kHostileClient = R"(
import socket, sys
c = socket.create_connection(('127.0.0.1', int(sys.argv[1])), timeout=10)
if sys.argv[3] == 'ws':
    c.sendall(b'GET / HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n')
    answer = b''
    while b'\r\n\r\n' not in answer: answer += c.recv(1000)
c.sendall(bytes.fromhex(sys.argv[2]))
if sys.argv[4] == 'close': c.close(); print('sent'); sys.exit(0)
try:
    while c.recv(1000): pass
    print('closed')
except socket.timeout:
    print('open')
)";

}  // namespace

TEST_F(NetTest, WebSocketClientTakesFragmentsAndAnswersPings) {
  PythonPeer peer(kWebSocketServer);
  const int port = std::atoi(peer.Line().c_str());
  ASSERT_GT(port, 0);
  const int ws = int(Call("network_create_socket", {6}));
  ASSERT_EQ(Call("network_connect_raw", {ws, "127.0.0.1", port}), 0);
  ASSERT_TRUE(Await(3, ws));
  EXPECT_EQ(Take(3, ws).bytes, "abcdefghi");
  PumpUntil([] { return false; }, 200);
  EXPECT_EQ(peer.Line(), "pong");
  // A client's frames are masked; the peer would refuse them otherwise.
  EXPECT_EQ(Call("network_send_raw", {ws, BufferOf("hi"), 2}), 2 + 2 + 4);
  ASSERT_TRUE(Await(3, ws));
  EXPECT_EQ(Take(3, ws).bytes, "echo:hi");
  // The peer closes: the game answers the close and hears of it once.
  ASSERT_TRUE(Await(2, ws));
  EXPECT_NE(console_.text.find("Connection closed, error code 1000"), std::string::npos);
}

TEST_F(NetTest, WebSocketServerUpgradesAPythonClient) {
  const int port = FreePort();
  const int server = int(Call("network_create_server_raw", {6, port, 4}));
  ASSERT_GE(server, 0);
  PythonPeer peer(kWebSocketClient, {std::to_string(port)});
  ASSERT_TRUE(Await(1, server));
  const int client = Take(1, server).socket;
  EXPECT_NE(console_.text.find("Socket(" + std::to_string(client) +
                               "): WebSocket handshake completed, switching to WS protocol.\n"),
            std::string::npos);
  ASSERT_TRUE(Await(3, client));
  EXPECT_EQ(Take(3, client).bytes, "hello");
  EXPECT_EQ(Call("network_send_packet", {client, BufferOf("back"), 4}), 2 + 12 + 4);
  std::string line;
  ASSERT_TRUE(PumpUntil([&] { return !(line = peer.Line(20)).empty(); }));
  EXPECT_EQ(line, "0xc0da5eed 12 4 back");
  ASSERT_TRUE(Await(2, server));
}

// Each datagram is delivered when it first arrives: the order is the relay's.
TEST_F(NetTest, ReliableUdpDeliversEveryMessageOnceThroughALossyRelay) {
  const int receivePort = FreePort(SOCK_DGRAM);
  const int receiver = int(Call("network_create_socket_ext", {1, receivePort}));
  const int sender = int(Call("network_create_socket_ext", {1, FreePort(SOCK_DGRAM)}));
  ASSERT_GE(receiver, 0);
  ASSERT_GE(sender, 0);
  Call("network_set_config", {2, receiver});
  Call("network_set_config", {2, sender});
  PythonPeer relay(kRelay, {std::to_string(receivePort)});
  const int relayPort = std::atoi(relay.Line().c_str());
  ASSERT_GT(relayPort, 0);
  std::multiset<std::string> expected;
  size_t total = 0;
  for (int i = 0; i < 20; ++i) {
    const std::string m = "m" + std::to_string(i) + ";";
    expected.insert(m);
    total += m.size();
    EXPECT_EQ(Call("network_send_udp", {sender, "127.0.0.1", relayPort, BufferOf(m), int(m.size())}), m.size());
  }
  // Dropped ones come again after three seconds (a stall of a minute is a
  // hang, not a slow machine).
  ASSERT_TRUE(PumpWhileProgress([&] { return DataOf(receiver).size() >= total; },
                                [&] { return int64_t(DataOf(receiver).size()); }));
  PumpFor(200);
  std::multiset<std::string> got;
  for (const NetEvent& e : Events())
    if (e.type == 3 && e.id == receiver) got.insert(e.bytes);
  EXPECT_EQ(got, expected);
  // Raw sends skip the layer.
  EXPECT_EQ(Call("network_send_udp_raw", {sender, "127.0.0.1", receivePort, BufferOf("raw"), 3}), 3);
}

TEST_F(NetTest, ReliableUdpDropsCorruptAndDuplicateDatagrams) {
  const int port = FreePort(SOCK_DGRAM);
  const int receiver = int(Call("network_create_socket_ext", {1, port}));
  Call("network_set_config", {2, receiver});
  PythonPeer peer(std::string(kRelyPeer) + R"(
good = dgram(1, 1, b'one')
bad = bytearray(dgram(1, 2, b'two')); bad[-1] ^= 1
for d in (good, good, bytes(bad), dgram(1, 2, b'two'), struct.pack('<I', crc(b'\0\0\0\0plain')) + b'\0\0\0\0plain', b'\1\2'):
    s.sendto(d, to)
s.settimeout(5)
d, _ = s.recvfrom(1000)
print(d[4], sorted(struct.unpack('<%dI' % ((len(d) - 12) // 4), d[12:])))
)",
                  {std::to_string(port)});
  ASSERT_TRUE(PumpUntil([&] { return DataOf(receiver) == "onetwoplain"; }));
  EXPECT_NE(console_.text.find("Already received packet 1 from 127.0.0.1"), std::string::npos);
  EXPECT_NE(console_.text.find("does not match, discarding!"), std::string::npos);
  // Acknowledgements a second later: both numbers, each once (a copy is not
  // noted again).
  std::string line;
  ASSERT_TRUE(PumpUntil([&] { return !(line = peer.Line(20)).empty(); }));
  EXPECT_EQ(line, "2 [1, 2]");
}

TEST_F(NetTest, HostilePeersLoseTheirConnectionWithALine) {
  struct Case {
    const char* name;
    int kind;
    std::string hex, mode, line;
  } cases[] = {
      {"packet header claiming 2 GB", 0, "ed5edac00c00000000000080616263", "wait", "over the limit"},
      {"frame with a 63-bit length", 6, "827f7fffffffffffffff", "ws", "over the limit"},
      {"half a header, then a close", 0, "ed5edac00c00", "close", "Disconnected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    console_.text.clear();
    ForgetEvents();
    const int port = FreePort();
    const int server = int(Call("network_create_server_raw", {c.kind, port, 4}));
    ASSERT_GE(server, 0);
    PythonPeer peer(kHostileClient, {std::to_string(port), c.hex, c.kind == 6 ? "ws" : "tcp", c.mode});
    ASSERT_TRUE(Await(1, server));
    ASSERT_TRUE(Await(2, server));
    EXPECT_NE(console_.text.find(c.line), std::string::npos) << console_.text;
    EXPECT_EQ(peer.Line(), c.mode == "close" ? "sent" : "closed");
    Call("network_destroy", {server});
  }
}

TEST_F(NetTest, ADatagramFloodLeavesTheGameRunning) {
  const int port = FreePort(SOCK_DGRAM);
  const int udp = int(Call("network_create_socket_ext", {1, port}));
  ASSERT_GE(udp, 0);
  PythonPeer peer(R"(
import socket, sys, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
to = ('127.0.0.1', int(sys.argv[1]))
for i in range(20000): s.sendto(b'x' * 1400, to)
for i in range(50): s.sendto(b'end', to); time.sleep(0.02)
)",
                  {std::to_string(port)});
  ASSERT_TRUE(PumpUntil([&] {
    const NetEvent* e = Find(3, udp);
    for (; e; e = Find(3, udp)) {
      if (e->bytes == "end") return true;
      Take(3, udp);
    }
    return false;
  }, 15000));
  EXPECT_EQ(Find(3, udp)->ip, "127.0.0.1");
}

TEST_F(NetTest, AUdpServerReportsEachDatagramWithItsSender) {
  const int port = FreePort(SOCK_DGRAM);
  const int server = int(Call("network_create_server", {1, port, 1}));
  ASSERT_GE(server, 0);
  const int client = int(Call("network_create_socket", {1}));
  EXPECT_EQ(Call("network_send_udp", {client, "127.0.0.1", port, BufferOf("dgram"), 5}), 17);
  EXPECT_EQ(Call("network_send_udp_raw", {client, "localhost", port, BufferOf("raw"), 3}), 3);
  ASSERT_TRUE(PumpUntil([&] { return DataOf(server) == "dgramraw"; }));
  EXPECT_EQ(Take(3, server).ip, "127.0.0.1");
  EXPECT_EQ(Call("network_send_udp", {client, "no.such.host.invalid", port, BufferOf("x"), 1}), -1);
}

namespace {

// A TCP peer that reads nothing until the test tells it to (its receive
// window kept small), then reads to the end, printing "progress N" at each
// megabyte, and checks the framing: every packet whole, its bytes its own
// number, nothing after a packet cut short.
const char* kSlowReaderStart = R"(
import socket, struct, sys
srv = socket.socket()
srv.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
srv.bind(('127.0.0.1', 0)); srv.listen(1)
print(srv.getsockname()[1], flush=True)
c, _ = srv.accept()
sys.stdin.readline()
data = bytearray()
while True:
    try:
        d = c.recv(1 << 20)
    except ConnectionResetError:
        break
    if not d: break
    if len(data) >> 20 != (len(data) + len(d)) >> 20: print('progress', len(data) + len(d), flush=True)
    data += d
)";
const std::string kSlowReader = std::string(kSlowReaderStart) + kCheckPackets;

}  // namespace

namespace {

// The host's sockets, whose waits pass on the game's clock (the test's,
// moved by exactly the time a wait would take), so the time a frame's sends
// wait is counted exactly, whatever the machine's load.
CManualClock* g_waitClock = nullptr;
int64_t g_waitedMs = 0;
int32_t CountedWait(HostPollEntry* entries, int count, int timeoutMs) {
  const int32_t r = HostSockets_Posix()->Wait(entries, count, 0);
  if (r == 0 && timeoutMs > 0) {
    g_waitedMs += timeoutMs;
    g_waitClock->Advance(uint64_t(timeoutMs) * 1000);
  }
  return r;
}

}  // namespace

// Peers that stop reading: the sends of one frame wait one write time-out
// in all, whatever they carry and to however many peers; what the OS cannot
// take waits whole and in order and goes as the peer reads; a peer that
// lets too much wait loses the connection with a line, and the stream it got
// ends at a packet (or inside the last one), never in a broken frame.
TEST_F(NetTest, APeerThatNeverReadsNeitherStallsTheGameNorBreaksTheFraming) {
  constexpr int kPacket = 65536;
  constexpr int kPerFrame = 64;  // 4 MB a frame to each peer
  constexpr int kWriteTimeoutMs = 120;
  HostSockets counted = *HostSockets_Posix();
  counted.Wait = CountedWait;
  CManualClock clock(1000000, 0);
  g_waitClock = &clock;
  Timing_SetClock(&clock);
  Timing_Init();
  struct ClockBack {
    ~ClockBack() {
      Timing_SetClock(nullptr);
      Timing_Init();
    }
  } clockBack;
  struct Case {
    const char* name;
    int peers;
    int frames;
    bool overflows;
  } cases[] = {{"everything waits, then goes", 3, 3, false}, {"too much waits", 1, 9, true}};
  std::map<int, int> buffers;  // by packet number mod 251
  for (int i = 0; i < 251; ++i) buffers[i] = BufferOf(std::string(kPacket, char(i)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    console_.text.clear();
    ForgetEvents();
    std::vector<std::unique_ptr<PythonPeer>> peers;
    std::vector<int> clients;
    for (int p = 0; p < c.peers; ++p) {
      peers.push_back(std::make_unique<PythonPeer>(kSlowReader));
      const int port = std::atoi(peers.back()->Line().c_str());
      ASSERT_GT(port, 0);
      clients.push_back(int(Call("network_create_socket", {0})));
      ASSERT_EQ(Call("network_connect_raw", {clients.back(), "127.0.0.1", port}), 0);
      EXPECT_EQ(Call("network_set_timeout", {clients.back(), 120, kWriteTimeoutMs}), 0);
    }
    int refused = 0;
    for (int frame = 0; frame < c.frames; ++frame) {
      g_Network.host = &counted;
      g_waitedMs = 0;
      for (int k = 0; k < kPerFrame; ++k) {
        const int i = frame * kPerFrame + k;
        for (const int client : clients) {
          const double r = Call("network_send_packet", {client, buffers[i % 251], kPacket});
          if (r < 0) ++refused;
          else EXPECT_EQ(r, 12 + kPacket);
        }
      }
      g_Network.host = nullptr;
      // One write time-out a frame; before, each peer's sends waited one,
      // and again whenever their queue had emptied.
      EXPECT_LE(g_waitedMs, kWriteTimeoutMs) << "frame " << frame;
      Network_PollSockets();
      RunAsyncPass();
    }
    if (!c.overflows) {
      EXPECT_EQ(refused, 0);
      for (auto& peer : peers) peer->Tell("read");
      for (const int client : clients) {
        kxSocket* s = Socket_Entry(client)->socket;
        ASSERT_TRUE(PumpWhileProgress([&] { return !s->HasOutgoing(); }, [&] { return int64_t(s->m_outgoing.Size()); }));
        Call("network_destroy", {client});
      }
      for (auto& peer : peers)
        EXPECT_EQ(ResultOf(*peer), "packets " + std::to_string(c.frames * kPerFrame) + " whole") << console_.text;
    } else {
      EXPECT_GT(refused, 0);
      EXPECT_NE(console_.text.find("the peer takes no more data"), std::string::npos) << console_.text;
      ASSERT_TRUE(Await(2, clients[0]));
      peers[0]->Tell("read");
      const std::string line = ResultOf(*peers[0]);
      EXPECT_EQ(line.rfind("packets ", 0), 0u) << line;
      Call("network_destroy", {clients[0]});
    }
  }
}

namespace {

// A client of a game's server whose login comes in pieces: the upgrade
// request cut after 40 bytes (WebSocket), the hello answer as 8 + 8 bytes
// with a framed packet right behind it.
const char* kSplitLoginClient = R"(
import socket, struct, sys, time
ws = sys.argv[2] == 'ws'
c = socket.create_connection(('127.0.0.1', int(sys.argv[1])), timeout=10)
def frame(payload):
    if not ws: return payload
    key = b'\1\2\3\4'
    return bytes([0x82, 0x80 | len(payload)]) + key + bytes(b ^ key[i % 4] for i, b in enumerate(payload))
def read(n):
    got = b''
    while len(got) < n: got += c.recv(n - len(got))
    return got
if ws:
    request = b'GET / HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n'
    c.sendall(request[:40]); time.sleep(0.3); c.sendall(request[40:])
    answer = b''
    while b'\r\n\r\n' not in answer: answer += c.recv(1)
hello = read(20)[2:] if ws else read(18)
if hello != b'QV:Dodada-Connect\0': print('bad hello', hello); sys.exit()
answer = struct.pack('<IIII', 0xCAFEBABE, 0xDEADB00B, 16, 0)
after = struct.pack('<III', 0xC0DA5EED, 12, 5) + b'after'
if ws:
    c.sendall(frame(answer)[:9]); time.sleep(0.3); c.sendall(frame(answer)[9:] + frame(after))
else:
    c.sendall(answer[:8]); time.sleep(0.3); c.sendall(answer[8:] + after)
got = read(14)[2:] if ws else read(12)
print('answered' if got == struct.pack('<III', 0xDEAFBEAD, 0xF00DBEEF, 12) else 'bad answer', flush=True)
time.sleep(2)
)";

// A server for a game's client whose hello and answers come in pieces: the
// hello as 9 + 9 bytes and the server answer as 8 + 4 (TCP), or the 101
// answer with the first part of the hello frame right behind it (the answer
// itself cut in two, 0.8 s apart, in mode ws-split).
const char* kSplitHelloServer = R"(
import socket, struct, sys, time
ws = sys.argv[1].startswith('ws')
srv = socket.socket(); srv.bind(('127.0.0.1', 0)); srv.listen(1)
print(srv.getsockname()[1], flush=True)
c, _ = srv.accept(); c.settimeout(10)
def frame(payload): return bytes([0x82, len(payload)]) + payload if ws else payload
def read(n):
    got = b''
    while len(got) < n: got += c.recv(n - len(got))
    return got
hello = frame(b'QV:Dodada-Connect\0')
if ws:
    request = b''
    while b'\r\n\r\n' not in request: request += c.recv(1)
    answer = b'HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: x\r\n\r\n'
    if sys.argv[1] == 'ws-split': c.sendall(answer[:20]); time.sleep(0.8); answer = answer[20:]
    c.sendall(answer + hello[:10])
else:
    c.sendall(hello[:9])
time.sleep(0.3)
c.sendall(hello[10:] if ws else hello[9:])
got = read(22) if ws else read(16)
answer = frame(struct.pack('<III', 0xDEAFBEAD, 0xF00DBEEF, 12))
c.sendall(answer[:8]); time.sleep(0.3); c.sendall(answer[8:])
c.sendall(frame(struct.pack('<III', 0xC0DA5EED, 12, 2) + b'ok'))
time.sleep(3)
)";

}  // namespace

TEST_F(NetTest, AServerTakesALoginThatComesInPieces) {
  for (const int kind : {0, 6}) {
    SCOPED_TRACE(kind == 6 ? "WebSocket" : "TCP");
    ForgetEvents();
    const int port = FreePort();
    const int server = int(Call("network_create_server", {kind, port, 4}));
    ASSERT_GE(server, 0);
    PythonPeer peer(kSplitLoginClient, {std::to_string(port), kind == 6 ? "ws" : "tcp"});
    std::string line;
    ASSERT_TRUE(PumpUntil([&] { return !(line = peer.Line(5)).empty(); }));
    EXPECT_EQ(line, "answered") << console_.text;
    ASSERT_TRUE(Await(1, server));
    const int client = Take(1, server).socket;
    ASSERT_TRUE(Await(3, client));
    EXPECT_EQ(Take(3, client).bytes, "after");
    Call("network_destroy", {server});
  }
}

TEST_F(NetTest, AClientTakesAHelloAndAnUpgradeAnswerThatComeInPieces) {
  struct Case {
    const char* name;
    int kind;
    bool nonBlocking;
    const char* mode;
  } cases[] = {{"TCP", 0, false, "tcp"},
               {"WebSocket", 6, false, "ws"},
               {"WebSocket, not blocking", 6, true, "ws"},
               {"WebSocket, not blocking, the answer in pieces", 6, true, "ws-split"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ForgetEvents();
    PythonPeer peer(kSplitHelloServer, {c.mode});
    const int port = std::atoi(peer.Line().c_str());
    ASSERT_GT(port, 0);
    Call("network_set_config", {1, c.nonBlocking ? 1 : 0});
    const int client = int(Call("network_create_socket", {c.kind}));
    EXPECT_EQ(Call("network_connect", {client, "127.0.0.1", port}), 0) << console_.text;
    Call("network_set_config", {1, 0});
    if (c.nonBlocking) {
      ASSERT_TRUE(Await(4, client));
      EXPECT_EQ(Take(4, client).succeeded, 1) << console_.text;
    }
    ASSERT_TRUE(Await(3, client)) << console_.text;
    EXPECT_EQ(Take(3, client).bytes, "ok");
    Call("network_destroy", {client});
  }
}

namespace {

// Two clients that connect and say nothing; each tells when it is closed.
const char* kSilentClients = R"(
import socket, sys
cs = [socket.create_connection(('127.0.0.1', int(sys.argv[1])), timeout=10) for i in range(2)]
for c in cs:
    try:
        while c.recv(1000): pass
        print('closed', flush=True)
    except socket.timeout:
        print('open', flush=True)
)";

// A WebSocket server that answers the upgrade and then sends hex bytes, at
// once behind its answer or a moment later; it tells whether the game
// closed the connection.
const char* kHostileWebSocketServer = R"(
import socket, sys, time
srv = socket.socket(); srv.bind(('127.0.0.1', 0)); srv.listen(1)
print(srv.getsockname()[1], flush=True)
c, _ = srv.accept(); c.settimeout(10)
request = b''
while b'\r\n\r\n' not in request: request += c.recv(1)
answer = b'HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: x\r\n\r\n'
hostile = bytes.fromhex(sys.argv[1])
if sys.argv[2] == 'behind': c.sendall(answer + hostile)
else: c.sendall(answer); time.sleep(0.5); c.sendall(hostile)
try:
    while c.recv(1000): pass
    print('closed', flush=True)
except (socket.timeout, ConnectionResetError):
    print('closed' if sys.exc_info()[0] is ConnectionResetError else 'open', flush=True)
)";

}  // namespace

// Clients that never log in are dropped after the connect time-out and give
// their slots back: a server full of them takes a new client again.
TEST_F(NetTest, SilentClientsAreDroppedAndFreeTheirSlots) {
  Call("network_set_config", {0, 1000});
  for (const int kind : {0, 6}) {
    SCOPED_TRACE(kind == 6 ? "WebSocket" : "TCP");
    console_.text.clear();
    ForgetEvents();
    const int port = FreePort();
    const int server = int(Call("network_create_server", {kind, port, 2}));
    ASSERT_GE(server, 0);
    PythonPeer silent(kSilentClients, {std::to_string(port)});
    std::string first, second;
    ASSERT_TRUE(PumpUntil([&] { return !(first = silent.Line(5)).empty(); }));
    ASSERT_TRUE(PumpUntil([&] { return !(second = silent.Line(5)).empty(); }));
    EXPECT_EQ(first + " " + second, "closed closed");
    EXPECT_NE(console_.text.find("did not log in within 1000 ms"), std::string::npos) << console_.text;
    // The login in pieces takes over half a second of the client's own
    // pauses, longer on a loaded machine: it has the default time.
    Call("network_set_config", {0, kNetworkConnectTimeoutMs});
    PythonPeer client(kSplitLoginClient, {std::to_string(port), kind == 6 ? "ws" : "tcp"});
    std::string line;
    ASSERT_TRUE(PumpUntil([&] { return !(line = client.Line(5)).empty(); }));
    EXPECT_EQ(line, "answered") << console_.text;
    EXPECT_EQ(Find(2, server), nullptr);  // the silent ones never were the game's
    Call("network_destroy", {server});
    Call("network_set_config", {0, 1000});
  }
  Call("network_set_config", {0, kNetworkConnectTimeoutMs});
}

// A hostile WebSocket server: an over-long control frame or a frame over the
// limit ends the game's connection with a line, whether it comes behind the
// upgrade answer (the connect fails) or later (the socket reports the end).
TEST_F(NetTest, AHostileWebSocketServerLosesTheConnection) {
  struct Case {
    const char* name;
    std::string hex, when, line;
  } cases[] = {
      {"ping of 126 bytes", "897e007e" + std::string(252, '0'), "later", "control frame of 126 bytes"},
      {"close without FIN", "0800", "later", "control frame of 0 bytes without FIN"},
      {"frame with a 63-bit length, later", "827f7fffffffffffffff", "later", "over the limit"},
      {"frame with a 63-bit length behind the answer", "827f7fffffffffffffff", "behind", "over the limit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    console_.text.clear();
    ForgetEvents();
    PythonPeer peer(kHostileWebSocketServer, {c.hex, c.when});
    const int port = std::atoi(peer.Line().c_str());
    ASSERT_GT(port, 0);
    const int ws = int(Call("network_create_socket", {6}));
    const double connected = Call("network_connect_raw", {ws, "127.0.0.1", port});
    if (c.when == "behind") {
      EXPECT_EQ(connected, -1);
    } else {
      EXPECT_EQ(connected, 0);
      ASSERT_TRUE(Await(2, ws));
    }
    EXPECT_NE(console_.text.find(c.line), std::string::npos) << console_.text;
    std::string line;
    ASSERT_TRUE(PumpUntil([&] { return !(line = peer.Line(5)).empty(); }));
    EXPECT_EQ(line, "closed");
    Call("network_destroy", {ws});
  }
}

// A peer that floods reliable datagrams and never acknowledges: the game's
// acknowledgements to it go out as its ring fills, and of those only a
// bounded few wait to be sent again. (Its numbers never settle, so it sends
// no more new ones than the game's window holds: the later rounds are
// copies, which are acknowledged again all the same.)
TEST_F(NetTest, APeerThatNeverAcknowledgesHoldsOnlyAFewAcknowledgementsOfOurs) {
  const int port = FreePort(SOCK_DGRAM);
  const int receiver = int(Call("network_create_socket_ext", {1, port}));
  Call("network_set_config", {2, receiver});
  PythonPeer peer(std::string(kRelyPeer) + R"(
import select, time
s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 22)
first, again = set(), set()
def take(wait):
    if not select.select([s], [], [], wait)[0]: return False
    d, _ = s.recvfrom(65536)
    if d[4] != 2: return True
    seq = struct.unpack('<I', d[8:12])[0]
    (again if seq in first else first).add(seq)
    return True
# Rounds of 254 numbers, each filling the game's ring: it acknowledges at
# once (what the system dropped of a round, a second later); the next round
# waits for that. Rounds after the sixteenth send the first ones' again.
for r in range(30):
    for i in range(254):
        s.sendto(dgram(1, (r % 16) * 254 + i + 1, b'x'), to)
        if i % 50 == 49: time.sleep(0.01)
    n = len(first)
    while len(first) == n: take(0.05)
    print('progress', r, flush=True)
# What is still resent once the flood is over, of the game's
# acknowledgements made until then (a late one may push one of them out).
again.clear()
known = set(first)
end = time.time() + 8
while time.time() < end: take(0.05)
print(len(first), len(again & known), flush=True)
)",
                  {std::to_string(port)});
  const std::string line = ResultOf(peer);
  int sent = 0, resent = 0;
  ASSERT_EQ(std::sscanf(line.c_str(), "%d %d", &sent, &resent), 2) << line;
  EXPECT_GE(sent, 20);
  EXPECT_GT(resent, 0);
  EXPECT_LE(resent, kRelyMaxAckDatagrams);
}
