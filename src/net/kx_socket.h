// kxSocket: one network endpoint over the host's sockets: a client socket
// of the network built-ins, a server's listen socket, or a client a server
// accepted (also the debugger link's). It connects (blocking or not), runs
// the client's side of the hello handshake and of the WebSocket upgrade,
// reads what the peer sent, cuts streams into packets and hands each on,
// and sends framed packets, raw bytes, WebSocket frames, datagrams and
// broadcasts.
//
// Callers hold "SocketMutex" (net/socket_table) around every operation.
// Every length a peer sends is bounded by what arrived and by
// kNetworkMaxMessage; a peer that claims more loses its connection with a
// line on the error console.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "net/outgoing_queue.h"
#include "net/packet_framing.h"

class kxServer;
class IBuffer;

// Socket kinds: the number a script gives network_create_socket.
enum kxSocketKind : int32_t {
  SOCKET_KIND_TCP = 0,
  SOCKET_KIND_UDP = 1,
  SOCKET_KIND_BLUETOOTH = 2,
  SOCKET_KIND_TCP_PLAIN = 3,
  SOCKET_KIND_DATAGRAM_A = 4,
  SOCKET_KIND_DATAGRAM_B = 5,
  SOCKET_KIND_WEBSOCKET = 6,
};

enum kxSocketState : int32_t {
  SOCKET_STATE_PLAIN = 0,         // a client, a listen socket, or not yet logged in
  SOCKET_STATE_HELLO_SENT = 1,    // a server's client that must answer the hello
  SOCKET_STATE_READY = 2,         // a server's client whose login is complete
  SOCKET_STATE_CLOSED = 3,
  SOCKET_STATE_WAIT_UPGRADE = 4,  // a WebSocket server's client that must send its upgrade request
};

// Non-blocking handshake steps.
enum kxHandshakeStep : int32_t {
  HANDSHAKE_START = 0,
  HANDSHAKE_WAIT_HELLO = 1,
  HANDSHAKE_WAIT_SERVER = 3,
  HANDSHAKE_WAIT_UPGRADE = 4,
};

// What a read of a stream found.
enum kxReadResult : int32_t {
  READ_CLOSED = 0,   // the peer closed the connection (or it failed)
  READ_OK = 1,       // read, possibly nothing
  READ_DROPPED = 2,  // the receiver gave the socket up while reading (m_dropped): touch nothing but it
};

class kxSocket {
 public:
  explicit kxSocket(int32_t kind);
  // An accepted connection's socket, with a 4096-byte receive block when asked.
  kxSocket(int osSocket, int32_t kind, bool withReceiveBlock);
  ~kxSocket();
  kxSocket(const kxSocket&) = delete;
  kxSocket& operator=(const kxSocket&) = delete;

  void AllocReceiveBlock(int32_t size);
  // Makes the OS socket of the kind (UDP for kind 1, TCP otherwise) when
  // there is none; false when it cannot be made.
  [[nodiscard]] bool CreateOsSocket();
  // Gives the OS socket up. A stream that is connected (or connecting) and
  // was not set to reset on close hands it, with what still waits to go,
  // to net/closing_streams: the peer gets every byte a send accepted.
  void Close();

  // ---- connecting ----
  int32_t ConnectWrap(const char* host, int32_t port);
  int32_t Connect(const char* host, int32_t port, bool handshake);
  // Per frame while a connect or handshake is pending.
  void PollConnect();
  // 0 failed (socket closed), 1 go on next frame, 2 done.
  int32_t HandshakeStep();
  bool ProcessHandshakeStep1(int32_t waitMs, const uint8_t* given = nullptr, int64_t givenLength = -1);
  bool ProcessHandshakeStep2(int32_t waitMs);
  // 0 failed (socket closed), 1 upgraded, 2 upgraded and a valid hello
  // followed the answer, 3 (only without waiting) the answer is not whole
  // yet: what came of it is kept for the next call.
  [[nodiscard]] int32_t ReadWebSocketResponse(int32_t waitMs, bool helloExpected);
  // What SendAll answers for the request.
  [[nodiscard]] int32_t SendUpgradeRequest(const char* host);

  // ---- reading ----
  // Reads what waits and hands each packet on: to the server's login when a
  // server is given, else to scripts; at most 256 packets of a stream a
  // pass.
  kxReadResult ReadStream(kxServer* server);
  // Cuts packets out of received bytes (decoding WebSocket frames first
  // where they are in use) and hands each on as ReadStream does.
  kxReadResult Deliver(uint8_t* data, int64_t length, kxServer* server);
  // A server's client before its login: gathers the upgrade request (up to
  // its blank line) or the hello answer (16 bytes), hands it to the login,
  // and delivers what came behind it.
  kxReadResult DeliverLogin(const uint8_t* data, int64_t length, kxServer* server);
  void ReadDatagrams();
  // Waits at most timeoutMs for up to `wanted` bytes (one decoded message on
  // a WebSocket); the bytes read through `out` (valid until the next read).
  [[nodiscard]] int32_t ReadSync(int32_t timeoutMs, int32_t wanted, const uint8_t** out, bool decodeFrames = true);
  // Reads up to `wanted` bytes into the receive block from byte `at` on
  // (what lies before stays); the count read.
  [[nodiscard]] int64_t ReadAvailable(int64_t wanted, int64_t at = 0);
  int32_t BytesAvailable() const;
  // Whether the OS socket has something to read (data or the peer's close).
  bool Readable() const;

  // ---- delivering and sending ----
  void PostPacket(const uint8_t* data, int64_t length);
  int32_t SendPacket(const uint8_t* data, int32_t length);
  [[nodiscard]] int32_t Send(const uint8_t* data, int64_t length);
  int32_t SendTo(const char* host, int32_t port, const uint8_t* data, int32_t length, bool withHeader);
  [[nodiscard]] int32_t SendToAddress(const char* host, int32_t port, const uint8_t* data, int64_t length);
  int32_t SendBroadcast(int32_t port, const uint8_t* data, int32_t length);
  [[nodiscard]] int32_t WriteWebSocketFrame(const uint8_t* data, int32_t length, bool withHeader, uint8_t opcode = 2);
  // Sends the bytes whole and in order behind what still waits: waits for
  // room at most the write time-out, and all the sends of a frame together
  // no longer than one (Network_SendWaitEnd); keeps the rest for
  // FlushOutgoing. The length, or -1 when the connection is broken, or was
  // ended because more than kSendQueueLimit would wait (a line on the error
  // console).
  int32_t SendAll(const uint8_t* data, int64_t length);
  // Sends what waits without waiting; false when the connection broke (what
  // waited is named in a line).
  bool FlushOutgoing();
  bool HasOutgoing() const { return !m_outgoing.Empty(); }

  // ---- listen sockets and options ----
  int32_t OpenListenSocket();
  // Binds to the port on an address (host order; 0, the default, is any
  // address: script servers are reachable from the network).
  int32_t Bind(int32_t port, uint32_t address = 0);
  int32_t SetTimeouts(int32_t readMs, int32_t writeMs);
  int32_t SetLinger();

  // Decodes the WebSocket frames of received data (after what the frame store
  // kept), answering pings and closes, and hands each whole message to the
  // sink. False when the connection must close (a frame or message too long);
  // READ_DROPPED when the sink gave the socket up. With a budget, at most
  // that many messages go out (it is lowered by each); the rest waits in the
  // frame store with m_packetsWaiting set.
  kxReadResult ForEachWebSocketMessage(uint8_t* data, int64_t length, PacketSink sink, void* context,
                                       bool* mustClose, int32_t* budget = nullptr);

  bool IsWebSocket() const { return m_kind == SOCKET_KIND_WEBSOCKET; }
  bool IsDatagram() const {
    return m_kind == SOCKET_KIND_UDP || m_kind == SOCKET_KIND_DATAGRAM_A || m_kind == SOCKET_KIND_DATAGRAM_B;
  }

  // Fields (the order of the data model).
  int m_os = -1;
  int m_broadcast = -1;
  int32_t m_kind = 0;
  int32_t m_state = SOCKET_STATE_PLAIN;
  bool m_debugger = false;
  bool m_connectPending = false;
  bool m_handshakeAfterConnect = false;
  bool m_handshakeWanted = false;
  bool m_handshakeRunning = false;
  bool m_reliable = false;
  int32_t m_handshakeStep = HANDSHAKE_START;
  uint64_t m_handshakeStart = 0;
  uint64_t m_connectStart = 0;
  IBuffer* m_receiveBuffer = nullptr;  // owned: a UDP server's listen socket, a debugger client's replies
  std::vector<uint8_t> m_receive;      // raw bytes read from the OS socket (capacity: its size)
  std::vector<uint8_t> m_send;         // scratch for outgoing frames and packets
  kxPartialStore m_packetStore;
  kxPartialStore m_frameStore;
  int32_t m_index = -1;
  // The port the socket was bound to by number (0: none, or one the system chose).
  int32_t m_localPort = 0;
  char m_peerAddress[64] = {};
  int32_t m_port = 0;
  int32_t m_peerPort = 0;
  int32_t m_readTimeout = 120;
  int32_t m_writeTimeout = 120;
  kxServer* m_server = nullptr;
  std::vector<uint8_t> m_message;  // a fragmented WebSocket message being assembled
  // The receiver gave this socket up while reading it (a failed login or
  // upgrade, a peer over the limits): its server frees it once the read
  // has returned.
  bool m_dropped = false;
  // A server's client's upgrade request or hello answer so far; a client's
  // upgrade answer so far.
  std::string m_loginBytes;
  // A pass stopped at its packet budget: whole packets wait in the packet
  // store (a WebSocket's frames in the frame store), to be delivered before
  // anything newer is read.
  bool m_packetsWaiting = false;
  // A client socket whose peer closed: reported once, then left alone.
  bool m_peerClosed = false;
  // The WebSocket peer sent its close frame: what follows is dropped.
  bool m_closeReceived = false;
  // Bytes accepted for sending that the OS had no room for yet, in order.
  OutgoingQueue m_outgoing;
  // A stream connected, being connected or accepted: its close lets what
  // was sent reach the peer.
  bool m_connected = false;
  // network_set_config 4: a close resets the connection, and what waits is dropped.
  bool m_lingerZero = false;

 private:
  // Sends without anything waiting before, waiting for room no longer than
  // Network_SendWaitEnd allows; the bytes sent, or -1 when the connection
  // is broken.
  int64_t SendWaiting(const uint8_t* data, int64_t length);
};

// The most bytes a stream socket keeps waiting for a peer that reads slowly.
constexpr int64_t kSendQueueLimit = 32 * 1024 * 1024;
