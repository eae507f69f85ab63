// The network built-ins on loopback: a server and a client of one game,
// the game as a client of a Python server and as a server of a Python
// client (the hello handshake on both ends), the argument errors of the
// built-ins and the socket table's bounds.
#include "net/closing_streams.h"
#include "net_fixture.h"

namespace {

// A Python server that runs the server's side of the hello, then echoes one
// framed packet back with "echo:" before its payload.
const char* kHelloServer = R"(
import socket, struct, sys
MARK = 0xC0DA5EED
s = socket.socket(); s.bind(('127.0.0.1', 0)); s.listen(1)
print(s.getsockname()[1])
s.settimeout(10)
c, _ = s.accept(); c.settimeout(10)
def exact(n):
    b = b''
    while len(b) < n:
        got = c.recv(n - len(b))
        if not got: sys.exit(3)
        b += got
    return b
c.sendall(b'QV:Dodada-Connect\0')
if struct.unpack('<III', exact(16)[:12]) != (0xCAFEBABE, 0xDEADB00B, 16): sys.exit(4)
c.sendall(struct.pack('<III', 0xDEAFBEAD, 0xF00DBEEF, 12))
mark, twelve, n = struct.unpack('<III', exact(12))
if (mark, twelve) != (MARK, 12): sys.exit(5)
body = b'echo:' + exact(n)
c.sendall(struct.pack('<III', MARK, 12, len(body)) + body)
c.recv(1)
)";

// A Python client of a game's server: the client's side of the hello, one
// framed packet out, one framed answer in, printed.
const char* kHelloClient = R"(
import socket, struct, sys
MARK = 0xC0DA5EED
c = socket.create_connection(('127.0.0.1', int(sys.argv[1])), timeout=10)
def exact(n):
    b = b''
    while len(b) < n:
        got = c.recv(n - len(b))
        if not got: sys.exit(3)
        b += got
    return b
if exact(18) != b'QV:Dodada-Connect\0': sys.exit(4)
c.sendall(struct.pack('<IIII', 0xCAFEBABE, 0xDEADB00B, 16, 0))
if struct.unpack('<III', exact(12)) != (0xDEAFBEAD, 0xF00DBEEF, 12): sys.exit(5)
c.sendall(struct.pack('<III', MARK, 12, 4) + b'ping')
mark, twelve, n = struct.unpack('<III', exact(12))
print(exact(n).decode())
)";

}  // namespace

TEST_F(NetTest, ServerAndClientOfOneGameExchangeFramedAndRawPackets) {
  const int port = FreePort();
  const int server = int(Call("network_create_server", {0, port, 4}));
  ASSERT_GE(server, 0);
  const int client = int(Call("network_create_socket", {0}));
  ASSERT_GE(client, 0);
  // The game's own server answers the hello while the connect waits.
  ASSERT_EQ(Call("network_connect", {client, "127.0.0.1", port}), 0);
  ASSERT_TRUE(Await(1, server));
  const NetEvent joined = Take(1, server);
  const int accepted = joined.socket;
  EXPECT_EQ(joined.ip, "127.0.0.1");
  EXPECT_EQ(joined.port, port);

  EXPECT_EQ(Call("network_send_packet", {client, BufferOf("hello"), 5}), 17);
  ASSERT_TRUE(Await(3, accepted));
  EXPECT_EQ(Take(3, accepted).bytes, "hello");

  // Framed and raw from the server's side; raw bytes arrive as they are.
  EXPECT_EQ(Call("network_send_packet", {accepted, BufferOf("framed"), 6}), 18);
  ASSERT_TRUE(Await(3, client));
  EXPECT_EQ(Take(3, client).bytes, "framed");
  EXPECT_EQ(Call("network_send_raw", {accepted, BufferOf("1234567"), 7}), 7);
  ASSERT_TRUE(Await(3, client));
  EXPECT_EQ(Take(3, client).bytes, "1234567");

  // A send longer than its buffer is refused; nothing goes out.
  EXPECT_EQ(Call("network_send_packet", {client, BufferOf("abc"), 4096}), -1);

  // The client goes: its server reports the disconnect.
  Call("network_destroy", {client});
  ASSERT_TRUE(Await(2, server));
  EXPECT_EQ(Take(2, server).socket, accepted);
  EXPECT_EQ(g_Sockets.entries[accepted].used, false);
}

// A burst of packets in one read is delivered 256 a pass, in order, on both
// ends: by a server's client and by a client socket; a burst of WebSocket
// messages the same.
TEST_F(NetTest, ABurstOfPacketsIsDeliveredAFewHundredAPassInOrder) {
  for (const int kind : {0, 6}) {
    SCOPED_TRACE(kind == 0 ? "TCP" : "WebSocket");
    const int port = FreePort();
    const int server = int(Call("network_create_server_raw", {kind, port, 4}));
    const int client = int(Call("network_create_socket", {kind}));
    ASSERT_EQ(Call("network_connect_raw", {client, "127.0.0.1", port}), 0);
    ASSERT_TRUE(Await(1, server));
    const int accepted = Take(1, server).socket;
    constexpr int kBurst = 1000;
    std::string burst, expected;
    for (int i = 0; i < kBurst; ++i) {
      const std::string body = std::to_string(i) + ";";
      uint8_t header[12];
      Packet_WriteHeader(header, uint32_t(body.size()));
      burst += std::string(reinterpret_cast<const char*>(header), 12) + body;
      expected += body;
    }
    for (const auto& [from, to] : {std::pair{client, accepted}, std::pair{accepted, client}}) {
      SCOPED_TRACE(from == client ? "to the server's client" : "to the client socket");
      if (kind == 0) {
        ASSERT_EQ(Call("network_send_raw", {from, BufferOf(burst), int(burst.size())}), burst.size());
      } else {
        // One message a send.
        for (int i = 0; i < kBurst; ++i) {
          const std::string body = std::to_string(i) + ";";
          ASSERT_GT(Call("network_send_raw", {from, BufferOf(body), int(body.size())}), 0);
        }
      }
      usleep(100000);  // all of it waits in the OS before the first pass
      size_t before = 0, most = 0;
      ASSERT_TRUE(PumpUntil([&] {
        size_t now = 0;
        for (const NetEvent& e : Events()) now += e.type == 3 && e.id == to;
        most = std::max(most, now - before);
        before = now;
        return DataOf(to).size() >= expected.size();
      }));
      EXPECT_EQ(DataOf(to), expected);
      EXPECT_LE(most, 256u);
    }
    Call("network_destroy", {client});
    Call("network_destroy", {server});
    ForgetEvents();
  }
}

TEST_F(NetTest, RawServerAdmitsAtOnceAndPeerCloseOfAClientIsReported) {
  const int port = FreePort();
  const int server = int(Call("network_create_server_raw", {0, port, 1}));
  const int client = int(Call("network_create_socket", {0}));
  EXPECT_EQ(Call("network_connect_raw", {client, "localhost", port}), 0);
  ASSERT_TRUE(Await(1, server));
  const int accepted = Take(1, server).socket;
  // A second client is over the limit of 1: it is told "QV:BYE".
  const int second = int(Call("network_create_socket", {0}));
  EXPECT_EQ(Call("network_connect_raw", {second, "127.0.0.1", port}), 0);
  ASSERT_TRUE(Await(3, second));
  EXPECT_EQ(Take(3, second).bytes, "QV:BYE");
  EXPECT_NE(console_.text.find("Client Refused: 127.0.0.1"), std::string::npos);

  // The server side goes: the client hears of it once.
  Call("network_destroy", {accepted});
  ASSERT_TRUE(Await(2, client));
  Take(2, client);
  PumpFor(50);
  EXPECT_EQ(Find(2, client), nullptr);
}

TEST_F(NetTest, GameAsClientOfAPythonServerRunsTheHello) {
  PythonPeer peer(kHelloServer);
  const int port = std::atoi(peer.Line().c_str());
  ASSERT_GT(port, 0);
  const int client = int(Call("network_create_socket", {0}));
  ASSERT_EQ(Call("network_connect", {client, "127.0.0.1", port}), 0);
  EXPECT_EQ(Call("network_send_packet", {client, BufferOf("abc"), 3}), 15);
  ASSERT_TRUE(Await(3, client));
  EXPECT_EQ(Take(3, client).bytes, "echo:abc");
  Call("network_destroy", {client});
  EXPECT_EQ(peer.Wait(5000), 0);
}

TEST_F(NetTest, NonBlockingConnectWithTheHelloReportsByEvent) {
  PythonPeer peer(kHelloServer);
  const int port = std::atoi(peer.Line().c_str());
  ASSERT_GT(port, 0);
  Call("network_set_config", {1, 1});
  const int client = int(Call("network_create_socket", {0}));
  EXPECT_EQ(Call("network_connect_async", {client, "127.0.0.1", port}), client);
  ASSERT_TRUE(Await(4, client));
  EXPECT_EQ(Take(4, client).succeeded, 1);
  EXPECT_EQ(Call("network_send_packet", {client, BufferOf("xyz"), 3}), 15);
  ASSERT_TRUE(Await(3, client));
  EXPECT_EQ(Take(3, client).bytes, "echo:xyz");
  // Nothing listens on a port: the connect fails by event.
  const int other = int(Call("network_create_socket", {0}));
  EXPECT_EQ(Call("network_connect_async", {other, "127.0.0.1", FreePort()}), other);
  ASSERT_TRUE(Await(4, other));
  EXPECT_EQ(Take(4, other).succeeded, 0);
  Call("network_set_config", {1, 0});
}

TEST_F(NetTest, GameAsServerOfAPythonClientRunsTheHello) {
  const int port = FreePort();
  const int server = int(Call("network_create_server", {0, port, 2}));
  ASSERT_GE(server, 0);
  PythonPeer peer(kHelloClient, {std::to_string(port)});
  ASSERT_TRUE(Await(1, server));
  ASSERT_TRUE(Await(3));
  const NetEvent data = Take(3);
  EXPECT_EQ(data.bytes, "ping");
  EXPECT_EQ(Call("network_send_packet", {data.id, BufferOf("pong"), 4}), 16);
  EXPECT_EQ(peer.Line(), "pong");
  EXPECT_EQ(peer.Wait(5000), 0);
}

TEST_F(NetTest, AWrongHelloAnswerEndsTheClientWithoutEvents) {
  const int port = FreePort();
  const int server = int(Call("network_create_server", {0, port, 2}));
  PythonPeer peer(R"(
import socket, sys
c = socket.create_connection(('127.0.0.1', int(sys.argv[1])), timeout=10)
c.recv(18)
c.sendall(b'0123456789abcdef')
print('closed' if c.recv(10) == b'' else 'open')
)",
                  {std::to_string(port)});
  ASSERT_TRUE(PumpUntil([&] { return console_.text.find("ERROR: login failed") != std::string::npos; }));
  EXPECT_EQ(peer.Line(), "closed");
  PumpFor(50);
  EXPECT_EQ(Find(1, server), nullptr);
  EXPECT_EQ(Find(2, server), nullptr);
  EXPECT_EQ(g_Sockets.entries[server].server->m_clientCount, 0);
}

TEST_F(NetTest, BuiltinsRefuseBadArguments) {
  struct Case {
    const char* name;
    std::vector<Arg> args;
    double result;
    const char* error;
  } cases[] = {
      {"network_create_socket", {2}, -1, "Error: Bluetooth not yet implemented"},
      {"network_create_server", {0, 0, 1015}, -1,
       "Maximum number of clients for server must be less than 1014 on this platform"},
      {"network_create_server", {0, 0, 0}, -1, "Maximum number of clients for server cannot be less than 1"},
      {"network_connect", {1023, "127.0.0.1", 1}, 0, "Illegal socket index"},
      {"network_connect_raw", {-1, "127.0.0.1", 1}, 0, "Illegal socket index"},
      {"network_set_config", {7, 0}, -1, "network_set_config : unknown parameter"},
      {"network_send_packet", {500, 0, 1}, -1, nullptr},
      {"network_send_udp", {5000, "127.0.0.1", 1, 0, 1}, -1, nullptr},
      {"network_set_timeout", {-3, 1, 1}, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_EQ(Call(c.name, c.args, &error), c.result);
    if (c.error) { EXPECT_NE(error.find(c.error), std::string::npos) << error; }
    else EXPECT_EQ(error, "");
  }
  Call("network_destroy", {1024});
  EXPECT_NE(console_.text.find("FreeSocket: Specified socket 1024 invalid\n"), std::string::npos);
  EXPECT_EQ(CallText("network_resolve", {"localhost"}), "127.0.0.1");
  EXPECT_EQ(CallText("network_resolve", {"10.1.2.3"}), "10.1.2.3");
}

// A negative connect time-out would make a blocking connect wait without end.
TEST_F(NetTest, ANegativeConnectTimeOutIsTheDefaultOne) {
  Call("network_set_config", {0, -1});
  EXPECT_EQ(g_Network.connectTimeoutMs, kNetworkConnectTimeoutMs);
  Call("network_set_config", {0, 250});
  EXPECT_EQ(g_Network.connectTimeoutMs, 250);
  Call("network_set_config", {0, kNetworkConnectTimeoutMs});
}

TEST_F(NetTest, TheTableHolds1024Sockets) {
  for (int i = 0; i < kSocketTableSize; ++i) ASSERT_EQ(Call("network_create_socket", {0}), i);
  std::string error;
  EXPECT_EQ(Call("network_create_socket", {0}, &error), -1);
  EXPECT_NE(error.find("Cannot allocate any more sockets"), std::string::npos);
}

TEST_F(NetTest, DestroyingAServerFreesItsClients) {
  const int port = FreePort();
  const int server = int(Call("network_create_server_raw", {0, port, 3}));
  const int a = int(Call("network_create_socket", {0})), b = int(Call("network_create_socket", {0}));
  Call("network_connect_raw", {a, "127.0.0.1", port});
  // A waiting connect reports its success before the built-in returns.
  EXPECT_EQ(Call("network_connect_raw_async", {b, "127.0.0.1", port}), b);
  RunAsyncPass();
  ASSERT_NE(Find(4, b), nullptr);
  EXPECT_EQ(Find(4, b)->succeeded, 1);
  ASSERT_TRUE(PumpUntil([&] {
    int n = 0;
    for (int i = 0; i < kSocketTableSize; ++i) n += g_Sockets.entries[i].serverClient ? 1 : 0;
    return n == 2;
  }));
  Call("network_destroy", {server});
  for (int i = 0; i < kSocketTableSize; ++i) EXPECT_FALSE(g_Sockets.entries[i].serverClient) << i;
  EXPECT_FALSE(g_Sockets.entries[server].used);
}

TEST_F(NetTest, WebSocketServerAndClientOfOneGameRunTheHelloInsideFrames) {
  const int port = FreePort();
  const int server = int(Call("network_create_server", {6, port, 2}));
  ASSERT_GE(server, 0);
  const int client = int(Call("network_create_socket", {6}));
  ASSERT_EQ(Call("network_connect", {client, "127.0.0.1", port}), 0);
  ASSERT_TRUE(Await(1, server));
  const int accepted = Take(1, server).socket;
  // A client's frame carries 4 key bytes; a server's does not.
  EXPECT_EQ(Call("network_send_packet", {client, BufferOf("up"), 2}), 2 + 4 + 12 + 2);
  ASSERT_TRUE(Await(3, accepted));
  EXPECT_EQ(Take(3, accepted).bytes, "up");
  EXPECT_EQ(Call("network_send_raw", {accepted, BufferOf("down"), 4}), 2 + 4);
  ASSERT_TRUE(Await(3, client));
  EXPECT_EQ(Take(3, client).bytes, "down");

  // The same without waiting: upgrade and hello run in the network pass.
  Call("network_set_config", {1, 1});
  const int later = int(Call("network_create_socket", {6}));
  EXPECT_EQ(Call("network_connect_async", {later, "127.0.0.1", port}), later);
  ASSERT_TRUE(Await(4, later));
  Call("network_set_config", {1, 0});
  EXPECT_EQ(Take(4, later).succeeded, 1);
  ASSERT_TRUE(Await(1, server));
  const int laterAccepted = Take(1, server).socket;
  EXPECT_EQ(Call("network_send_packet", {later, BufferOf("late"), 4}), 2 + 4 + 12 + 4);
  ASSERT_TRUE(PumpUntil([&] { return DataOf(laterAccepted) == "late"; }));
}

TEST_F(NetTest, WithoutHostSocketsNothingOpensAndNothingCrashes) {
  g_Network.host = HostSockets_Null();
  const int server = int(Call("network_create_server", {0, FreePort(), 2}));
  const int client = int(Call("network_create_socket", {0}));
  const double connect = Call("network_connect", {client, "127.0.0.1", 1});
  const double send = Call("network_send_packet", {client, BufferOf("x"), 1});
  const double udp = Call("network_send_udp", {client, "127.0.0.1", 1, BufferOf("x"), 1});
  PumpFor(20);
  g_Network.host = nullptr;
  EXPECT_EQ(server, -1);
  EXPECT_NE(console_.text.find("Error: Can't create socket\n"), std::string::npos);
  EXPECT_EQ(connect, -1);
  EXPECT_EQ(send, -1);
  EXPECT_EQ(udp, -1);
}

namespace {

// A client that connects, reads to the server's end, then closes its own
// end and says so.
const char* kReadToEndClient = R"(
import socket, sys
c = socket.create_connection(('127.0.0.1', int(sys.argv[1])), timeout=30)
while c.recv(65536): pass
c.close()
print('closed', flush=True)
)";

}  // namespace

// A server destroyed after its connections closed gracefully, its side
// first (they wait out their close on its port), is made again on the same
// port at once; a second server on a port still listened on is refused.
TEST_F(NetTest, AServerIsMadeAgainOnItsPortRightAfterGracefulCloses) {
  const int port = FreePort();
  for (const int kind : {0, 6}) {
    SCOPED_TRACE(kind == 6 ? "WebSocket" : "TCP");
    console_.text.clear();
    ForgetEvents();
    const int server = int(Call("network_create_server_raw", {kind, port, 4}));
    ASSERT_GE(server, 0) << console_.text;
    EXPECT_EQ(Call("network_create_server_raw", {kind, port, 4}), -1);
    console_.text.clear();
    PythonPeer client(kReadToEndClient, {std::to_string(port)});
    if (kind == 0) {
      ASSERT_TRUE(Await(1, server));
      EXPECT_EQ(Call("network_send_raw", {Take(1, server).socket, BufferOf("bye"), 3}), 3);
    } else {
      ASSERT_TRUE(PumpUntil([&] { return Socket_Entry(server)->server->m_clientCount == 1; }));
    }
    Call("network_destroy", {server});
    ASSERT_EQ(ResultOf(client), "closed");
    ASSERT_TRUE(PumpUntil([] { return Network_ClosingCount() == 0; }));
    const int again = int(Call("network_create_server_raw", {kind, port, 4}));
    EXPECT_GE(again, 0) << console_.text;
    EXPECT_EQ(console_.text.find("Can't bind port"), std::string::npos) << console_.text;
    Call("network_destroy", {again});
  }
}
