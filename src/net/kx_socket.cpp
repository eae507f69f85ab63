/*
 * Runs one socket from open to close: connecting, the login handshake, cutting received bytes into
 * messages, and sending. A stream read goes from ReadStream to Deliver, which gathers login bytes
 * first, decodes WebSocket frames where needed, and ends in the server's ProcessLogin or in
 * PostPacket. Bytes that do not yet make a whole unit stay in members between passes
 * (m_loginBytes, m_frameStore, m_packetStore, m_message), so reads must go on in order on the same
 * object. Stream sends meet in SendAll, where new bytes line up behind m_outgoing. With
 * non-blocking connects, Connect only starts the work and repeated PollConnect calls finish it and
 * post the result.
 */
#include "net/kx_socket.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/console.h"
#include "base/timing.h"
#include "data/buffer.h"
#include "data/buffer_table.h"
#include "host/sockets.h"
#include "net/closing_streams.h"
#include "net/kx_server.h"
#include "net/network_events.h"
#include "net/network_layer.h"
#include "net/reliable_udp.h"
#include "net/socket_table.h"
#include "net/web_socket.h"

namespace {

// A UDP receive block holds the largest datagram.
constexpr int32_t kDatagramBlock = 65536;
// Datagrams read, and packets of a stream delivered, in one pass: a flood
// cannot hold the frame.
constexpr int32_t kPacketsPerPass = 256;
// The longest upgrade request a client may send.
constexpr size_t kMaxUpgradeRequest = 16384;
// The synchronous handshake steps wait this long.
constexpr int32_t kSyncHandshakeMs = 5000;

uint64_t NowMicros() { return Timing_Time(); }

// The clock counts microseconds and limits are milliseconds: 5000 becomes 5,000,000, and exactly
// that much elapsed is still in time. A limit of 0 runs out once the clock has moved at all.
bool TimedOut(uint64_t start, int32_t limitMs) { return NowMicros() - start > uint64_t(limitMs) * 1000u; }

// The packets of a read go to the server's login or to scripts; the cut
// stops once the socket was given up.
struct DeliverContext {
  // Both pointers are borrowed for one Deliver call. A null server means the packets go straight
  // to PostPacket.
  kxSocket* socket;
  kxServer* server;
  int32_t* budget;  // packets this pass may still deliver; null: no bound
};

// ProcessLogin may give the client up while handling a packet, so m_dropped is read after the
// call. Returning false keeps later packets of the same read away from a client that is about to
// be freed.
bool DeliverPacket(void* context, const uint8_t* packet, int64_t length) {
  auto* c = static_cast<DeliverContext*>(context);
  if (c->server) c->server->ProcessLogin(c->socket, packet, length);
  else c->socket->PostPacket(packet, length);
  return !c->socket->m_dropped;
}

// A decoded message goes through the packet cut.
bool CutMessage(void* context, const uint8_t* message, int64_t length) {
  auto* c = static_cast<DeliverContext*>(context);
  int64_t claimed = 0;
  // The socket's own packet store goes in with each call, so a packet split over two reads, or
  // over two WebSocket messages, is put together there.
  const PacketCut cut =
      Packet_Cut(c->socket->m_packetStore, message, length, DeliverPacket, context, &claimed, c->budget);
  // A paused cut has used up its budget with packets still to go. The flag makes ReadStream call
  // Deliver again without new bytes, and makes the server visit the client even when its poll
  // shows nothing.
  c->socket->m_packetsWaiting = cut == PACKET_CUT_PAUSED;
  if (cut == PACKET_CUT_TOO_LONG) {
    ErrorConsole->Output("Socket(%d): packet of %lld bytes is over the limit, closing the connection\n",
                         c->socket->m_index, static_cast<long long>(claimed));
    // Only the flag is set here, because the socket is still in use up the call chain. Deliver
    // turns it into READ_DROPPED and the owner closes.
    c->socket->m_dropped = true;
    return false;
  }
  return cut == PACKET_CUT_DONE;
}

// The first message of a synchronous read is kept here.
struct FirstMessage {
  std::vector<uint8_t>* out;
  bool got = false;
};

// Returning true even after the first message lets the walk reach the end of the bytes, so control
// frames behind it are still handled.
bool KeepFirst(void* context, const uint8_t* message, int64_t length) {
  auto* f = static_cast<FirstMessage*>(context);
  if (!f->got) f->out->assign(message, message + length);
  f->got = true;
  return true;
}

}  // namespace

kxSocket::kxSocket(int32_t kind) : m_kind(kind) {}

// Takes over an already open handle, such as an accepted one, and counts it as connected when it
// is valid. The 4096 bytes are only a start: ReadAvailable grows the block as needed.
kxSocket::kxSocket(int osSocket, int32_t kind, bool withReceiveBlock)
    : m_os(osSocket), m_kind(kind), m_connected(osSocket >= 0) {
  if (withReceiveBlock) AllocReceiveBlock(4096);
}

// Close may hand the stream on with its queued bytes, so it runs before the members go. The
// broadcast handle is separate and Close does not touch it.
kxSocket::~kxSocket() {
  Close();
  if (m_broadcast >= 0) Network_Host()->Close(m_broadcast);
  delete m_receiveBuffer;
}

// The block only grows, so a smaller request changes nothing. Growing may move it, which makes
// earlier pointers into m_receive stale.
void kxSocket::AllocReceiveBlock(int32_t size) {
  if (size > int32_t(m_receive.size())) m_receive.resize(size_t(size));
}

// Does nothing when a handle is already open, so callers may ask for one before each use.
bool kxSocket::CreateOsSocket() {
  if (m_os >= 0) return true;
  m_os = Network_Host()->Open(m_kind == SOCKET_KIND_UDP ? HOST_SOCKET_UDP : HOST_SOCKET_TCP);
  return m_os >= 0;
}

// Can be called again at no cost: the first call leaves m_os at -1, and later ones find nothing to
// close or report. Several failure paths rely on this, closing here and again in their caller.
void kxSocket::Close() {
  if (m_os >= 0) {
    // A connected stream that is not set to reset gives its handle and its queued bytes to
    // Network_CloseStream, so the handle must not be closed here as well.
    if (m_connected && !m_lingerZero && !IsDatagram()) {
      Network_CloseStream(m_os, std::move(m_outgoing), m_index, m_peerAddress);
    } else {
      // A reset takes what the system still held with it.
      const bool stream = m_connected && !IsDatagram();
      // With 300 bytes still queued here and 200 sent but not acknowledged, 500 are reported lost.
      // For a datagram socket or one that never connected, only the queue counts.
      const int64_t lost = int64_t(m_outgoing.Size()) + (stream ? Network_Unacknowledged(m_os, false) : 0);
      if (lost > 0)
        ErrorConsole->Output("Socket(%d): %lld bytes were not delivered to %s: %s\n", m_index,
                             static_cast<long long>(lost), m_peerAddress,
                             m_connected ? "the connection was reset" : "it never connected");
      Network_Host()->Close(m_os);
    }
  }
  // The queue may just have been moved from; clearing it puts it in a known state before the
  // object is used again.
  m_outgoing.Clear();
  m_os = -1;
  m_connected = false;
}

// ---- connecting ----

int32_t kxSocket::ConnectWrap(const char* host, int32_t port) {
  const HostSockets* h = Network_Host();
  uint32_t address = 0;
  // Checked before anything is opened, so a bad port or an unknown host leaves the socket as it
  // was.
  if (port < 0 || port > 65535 || !Network_ResolveAddress(host, &address)) return -1;
  Network_FormatAddress(address, m_peerAddress, sizeof m_peerAddress);
  m_port = port;
  m_peerPort = port;
  // A handle opened earlier is used again, along with whatever options were already set on it.
  if (m_os < 0) {
    m_os = h->Open(HOST_SOCKET_TCP);
    if (m_os < 0) return -1;
  }
  (void)h->SetOption(m_os, HOST_SOCKOPT_NODELAY, 1);  // (without it small packets wait a little: nothing is lost)
  // A graceful close sends what is queued: a reset would drop it.
  if (h->SetOption(m_os, HOST_SOCKOPT_LINGER_OFF, 0) != 0)
    ErrorConsole->Output("Error (0x%08x): Could not set socket option\n", h->LastError());
  if (const int32_t r = h->SetOption(m_os, HOST_SOCKOPT_NONBLOCKING, 1); r != 0)
    ErrorConsole->Output("ioctlsocket failed with error: %ld\n", long(r));
  const int32_t r = h->Connect(m_os, address, uint16_t(port));
  // On a non-blocking socket "would block" means the connect is under way; other non-zero answers
  // are real failures.
  if (r != 0 && r != HOST_WSAEWOULDBLOCK) {
    Close();
    return -1;
  }
  // The socket counts as connected while the connect is still pending. PollConnect settles the
  // outcome and takes the mark back on failure.
  if (g_Network.nonBlockingConnect) {
    m_connectPending = true;
    m_connectStart = NowMicros();
    m_connected = true;
    return 0;
  }
  // An answer of 0 from Connect means it is already through, so the wait for writability is
  // skipped and only the pending error is looked at.
  HostPollEntry e{m_os, HOST_POLL_WRITE, 0};
  if (r != 0 && h->Wait(&e, 1, g_Network.connectTimeoutMs) <= 0) {
    ErrorConsole->Output("Socket timeout connecting\n");
    Close();
    return -1;
  }
  // A refused connect is ready too: its error tells.
  if (h->PendingError(m_os) != 0) {
    Close();
    return -1;
  }
  m_connected = true;
  return 0;
}

// In synchronous mode this returns after the whole handshake, and 0 means the connection can be
// used. In non-blocking mode 0 only means that the connect was started.
int32_t kxSocket::Connect(const char* host, int32_t port, bool handshake) {
  const int32_t r = ConnectWrap(host, port);
  if (r < 0) {
    ErrorConsole->Output("Socket ConnectWrap failed error:%d\n", r);
    return r;
  }
  // Both wishes are stored for PollConnect: m_handshakeAfterConnect starts the step machine, and
  // m_handshakeWanted tells it whether the hello exchange follows.
  if (g_Network.nonBlockingConnect) {
    m_handshakeWanted = handshake;
    m_handshakeAfterConnect = true;
    return 0;
  }
  bool helloDone = false;
  if (IsWebSocket()) {
    // A request that cannot be sent has no answer to wait for.
    const int32_t answer = SendUpgradeRequest(host) < 0 ? 0 : ReadWebSocketResponse(kSyncHandshakeMs, handshake);
    if (answer == 0) {
      ErrorConsole->Output("Socket(%d): synchronous WebSocket handshake failed.\n", m_index);
      return -1;
    }
    ErrorConsole->Output("Socket(%d): synchronous WebSocket handshake completed.\n", m_index);
    // An answer of 2 means the hello came right behind the upgrade answer and was already replied
    // to. Waiting for it again below would run into the time-out.
    helloDone = answer == 2;
  }
  if (!handshake) return 0;
  if (!helloDone) {
    if (!ProcessHandshakeStep1(kSyncHandshakeMs)) {
      ErrorConsole->Output("Socket(%d): synchronous handshake step 1 failed.\n", m_index);
      Close();
      return -1;
    }
    ErrorConsole->Output("Socket(%d): synchronous handshake step 1 completed.\n", m_index);
  }
  if (!ProcessHandshakeStep2(kSyncHandshakeMs)) {
    ErrorConsole->Output("Socket(%d): synchronous handshake step 2 failed.\n", m_index);
    Close();
    return -1;
  }
  ErrorConsole->Output("Socket(%d): synchronous handshake step 2 completed.\n", m_index);
  return 0;
}

// Meant to be called again and again; it never waits. A connect that completes falls through to
// the first handshake step in the same call, and exactly one result event is posted per connect.
void kxSocket::PollConnect() {
  const HostSockets* h = Network_Host();
  if (m_connectPending) {
    HostPollEntry e{m_os, HOST_POLL_WRITE, 0};
    const bool ready = m_os >= 0 && h->Wait(&e, 1, 0) > 0;
    // The pending error is asked for only once the socket is ready; until then 0 just means that
    // nothing is known yet.
    const int32_t error = ready ? h->PendingError(m_os) : 0;
    if (ready && error == 0) {
      m_connectPending = false;
      m_connectStart = 0;
      if (m_handshakeAfterConnect) {
        m_handshakeStep = HANDSHAKE_START;
        m_handshakeRunning = true;
      } else {
        Network_PostNonBlockingConnectEvent(this, true);
      }
    } else if (ready || TimedOut(m_connectStart, g_Network.connectTimeoutMs)) {
      // A refused connect ends at once; one that never answers, at the time-out.
      m_connectPending = false;
      // Cleared before Close, so the handle is closed plainly. Still marked connected, it would be
      // handed to Network_CloseStream as a live stream.
      m_connected = false;
      Close();
      Network_PostNonBlockingConnectEvent(this, false);
      return;
    }
  }
  if (m_handshakeRunning) {
    // The step answers 0 for failed, 1 for call again and 2 for finished; only 0 and 2 end the run
    // and post an event.
    const int32_t r = HandshakeStep();
    if (r == 0) {
      Close();
      m_handshakeRunning = false;
      Network_PostNonBlockingConnectEvent(this, false);
    } else if (r == 2) {
      m_handshakeRunning = false;
      Network_PostNonBlockingConnectEvent(this, true);
    }
  }
}

// Takes at most one step a call. A plain socket goes from start to hello to server answer; a
// WebSocket goes through the upgrade first and may skip the hello step when the hello came with
// it. Without a wanted hello exchange it is finished after the start or the upgrade.
int32_t kxSocket::HandshakeStep() {
  const long long now = static_cast<long long>(NowMicros());
  const long long start = static_cast<long long>(m_handshakeStart);
  switch (m_handshakeStep) {
    case HANDSHAKE_START:
      m_handshakeStart = NowMicros();
      if (!IsWebSocket()) {
        if (!m_handshakeWanted) return 2;
        ErrorConsole->Output("Starting QVS handshake for socket(%d) at t=%lld\n", m_index, now);
        m_handshakeStep = HANDSHAKE_WAIT_HELLO;
      } else {
        ErrorConsole->Output("Starting WebSocket handshake for socket(%d) at t=%lld\n", m_index, now);
        // A request that cannot be sent fails the connect now, not at the time-out.
        if (SendUpgradeRequest(m_peerAddress) < 0) return 0;
        m_handshakeStep = HANDSHAKE_WAIT_UPGRADE;
      }
      return 1;
    case HANDSHAKE_WAIT_HELLO:
    case HANDSHAKE_WAIT_SERVER: {
      // The two waits differ only in the size they need, the function that checks the bytes and
      // the log text, so they share one branch.
      const bool first = m_handshakeStep == HANDSHAKE_WAIT_HELLO;
      const int32_t need = first ? kHelloSize : kServerAnswerSize;
      // A WebSocket frame's header comes before the bytes; part of the
      // frame may already have come behind the upgrade answer.
      const int32_t have = BytesAvailable() + int32_t(m_frameStore.Size());
      // A frame the server sends is not masked, and with up to 125 bytes of payload its header
      // takes 2 bytes. A WebSocket therefore waits for need + 2 bytes.
      const int32_t frame = IsWebSocket() ? 2 : 0;
      ErrorConsole->Output(first ? "Socket(%d): Waiting for handshake step 1 (have %d, need %d)\n"
                                 : "Socket(%d): Waiting for handshake step 2 (have %d, need %d)\n",
                           m_index, have, need);
      if (have < need + frame) {
        if (!TimedOut(m_handshakeStart, g_Network.connectTimeoutMs)) return 1;
        ErrorConsole->Output(first ? "Socket(%d): Handshake step 1 timed out (start=%lld, now=%lld).\n"
                                   : "Socket(%d): Handshake step 2 timed out (start=%lld, now=%lld).\n",
                             m_index, start, now);
        Close();
        return 0;
      }
      // Called with no waiting time, because the bytes counted above are already here. A wrong
      // answer fails the handshake at once instead of waiting for the time-out.
      if (first ? ProcessHandshakeStep1(0) : ProcessHandshakeStep2(0)) {
        if (!first) {
          ErrorConsole->Output("Socket(%d): Handshake completed.\n", m_index);
          return 2;
        }
        ErrorConsole->Output("Socket(%d): Handshake step 1 completed.\n", m_index);
        // The clock starts again, so a slow first step does not eat into the time of the second.
        m_handshakeStart = NowMicros();
        m_handshakeStep = HANDSHAKE_WAIT_SERVER;
        return 1;
      }
      ErrorConsole->Output(first ? "Socket(%d): Handshake step 1 failed (format mismatch).\n"
                                 : "Socket(%d): Handshake step 2 failed (format mismatch).\n",
                           m_index);
      Close();
      return 0;
    }
    case HANDSHAKE_WAIT_UPGRADE: {
      // Part of the answer may have come in an earlier pass.
      const int32_t have = BytesAvailable() + int32_t(m_loginBytes.size());
      ErrorConsole->Output("Socket(%d): Waiting for websocket handshake (have %d, need %d)\n", m_index, have, 13);
      // With fewer than 13 bytes nothing is read and the result is taken as 3, not complete yet.
      // The same 3 comes back when the read finds no blank line.
      const int32_t answer = have < 13 ? 3 : ReadWebSocketResponse(0, m_handshakeWanted);
      if (answer == 3) {
        if (!TimedOut(m_handshakeStart, g_Network.connectTimeoutMs)) return 1;
        ErrorConsole->Output("Socket(%d): WebSocket handshake expired (start=%lld, now=%lld).\n", m_index, start, now);
        Close();
        return 0;
      }
      // ReadWebSocketResponse has already closed the socket on each path that returns 0.
      if (answer == 0) return 0;
      ErrorConsole->Output("Socket(%d): WebSocket handshake completed.\n", m_index);
      if (!m_handshakeWanted) return 2;
      m_handshakeStart = NowMicros();
      if (answer == 2) {
        ErrorConsole->Output("Socket(%d): Handshake step 1 completed (was after WS handshake).\n", m_index);
        m_handshakeStep = HANDSHAKE_WAIT_SERVER;
      } else {
        m_handshakeStep = HANDSHAKE_WAIT_HELLO;
      }
      return 1;
    }
    default: return 0;
  }
}

// Checks the hello and replies to it. Bytes passed in `given` are checked as they are, already
// decoded; without them up to waitMs is spent reading. Success means the reply was sent or queued,
// not that the server accepted it.
bool kxSocket::ProcessHandshakeStep1(int32_t waitMs, const uint8_t* given, int64_t givenLength) {
  const uint8_t* bytes = given;
  int32_t n = int32_t(givenLength);
  if (!given) n = ReadSync(waitMs, kHelloSize, &bytes);
  // The length must match exactly: ReadSync can return a short piece when its time runs out, and
  // that counts as a failure.
  if (n == kHelloSize && Packet_IsHello(bytes, n)) {
    uint8_t answer[kClientAnswerSize];
    Packet_WriteClientAnswer(answer);
    // An answer that cannot go leaves the server waiting: the handshake failed.
    const int32_t sent = IsWebSocket() ? WriteWebSocketFrame(answer, kClientAnswerSize, false)
                                       : Send(answer, kClientAnswerSize);
    if (sent < 0) ErrorConsole->Output("Process Handshake failed: the answer could not be sent\n");
    return sent >= 0;
  }
  if (n > 0 && bytes) {
    const std::string text(reinterpret_cast<const char*>(bytes), size_t(n));
    ErrorConsole->Output("Process Handshake failed size %d expected %d returned %s\n", n, kHelloSize, text.c_str());
  } else {
    ErrorConsole->Output("Process Handshake failed size %d expected %d returned NULL buffer\n", n > 0 ? n : 0,
                         kHelloSize);
  }
  return false;
}

bool kxSocket::ProcessHandshakeStep2(int32_t waitMs) {
  const uint8_t* bytes = nullptr;
  const int32_t n = ReadSync(waitMs, kServerAnswerSize, &bytes);
  if (n == kServerAnswerSize && Packet_IsServerAnswer(bytes, n)) return true;
  // For the log only. A word is read just when all its bytes came: with 8 bytes the first two are
  // filled and the third stays 0.
  uint32_t w[3] = {};
  for (int i = 0; i < 3 && bytes; ++i)
    if (n >= 4 * (i + 1)) w[i] = Packet_ReadU32(bytes + 4 * i);
  ErrorConsole->Output("ProcessQVSHandshakeData2 failed size %d expected %d SIG1 %d SIG2 %d Size %d\n", n,
                       kServerAnswerSize, int32_t(w[0]), int32_t(w[1]), int32_t(w[2]));
  return false;
}

// Needs m_port, which ConnectWrap sets. A negative result means the request could not go;
// otherwise it was sent or queued.
int32_t kxSocket::SendUpgradeRequest(const char* host) {
  const uint64_t first = NowMicros();
  const std::string key = WebSocket_NewKey(first, NowMicros());
  const std::string request = WebSocket_UpgradeRequest(host, m_port, key.c_str());
  return SendAll(reinterpret_cast<const uint8_t*>(request.data()), int64_t(request.size()));
}

// Returns 0 when the upgrade failed and the socket is closed, 1 when it is upgraded, 2 when the
// hello behind the answer was handled as well, and 3, only when not waiting, when the answer is
// still incomplete.
int32_t kxSocket::ReadWebSocketResponse(int32_t waitMs, bool helloExpected) {
  // The answer may come in pieces: read until its blank line or the time is
  // up. Without waiting, what came waits for the next pass.
  std::string& answer = m_loginBytes;
  const uint64_t start = NowMicros();
  size_t end = std::string::npos;
  // The read size shrinks as the answer grows, so it never holds more than 65536 bytes, and a peer
  // that sends no blank line cannot keep the loop going.
  while (end == std::string::npos && answer.size() < 65536 && m_os >= 0) {
    const int64_t n = ReadAvailable(int64_t(65536 - answer.size()));
    if (n > 0) answer.append(reinterpret_cast<const char*>(m_receive.data()), size_t(n));
    end = answer.find("\r\n\r\n");
    // Once 12 bytes are here the status is known, so a refusal ends the loop without waiting for
    // the rest of its headers.
    if (answer.size() >= 12 && answer.compare(0, 12, "HTTP/1.1 101") != 0) break;
    // As long as bytes come, the loop reads again without a pause; the time limit is checked only
    // when a read brought nothing.
    if (n > 0 || end != std::string::npos) continue;
    if (waitMs <= 0 || TimedOut(start, waitMs)) break;
    // The peer may be a server of this game: it must be serviced to answer.
    Network_TickServers();
    HostPollEntry e{m_os, HOST_POLL_READ, 0};
    (void)Network_Host()->Wait(&e, 1, 1);  // (a pause: the next read tells what came)
  }
  // Compares only as much as has come: after "HTTP/1" those 6 characters match, so the answer may
  // still turn out right and the next line can return 3. An empty answer matches too.
  const bool upgraded = answer.compare(0, std::min<size_t>(answer.size(), 12), "HTTP/1.1 101",
                                      std::min<size_t>(answer.size(), 12)) == 0;
  if (upgraded && end == std::string::npos && waitMs <= 0 && answer.size() < 65536 && m_os >= 0) return 3;
  if (answer.size() < 12 || !upgraded || end == std::string::npos) {
    answer.clear();
    Close();
    return 0;
  }
  // The 4 skips the blank line itself: found at 120, it ends the headers, and the bytes from 124
  // on belong to the WebSocket stream.
  std::vector<uint8_t> rest(answer.begin() + int64_t(end + 4), answer.end());
  answer = std::string();
  if (rest.empty()) return 1;
  // The bytes go through the frame decoder, since the hello comes inside a frame after the
  // upgrade.
  if (helloExpected) {
    std::vector<uint8_t> message;
    FirstMessage first{&message};
    bool mustClose = false;
    ForEachWebSocketMessage(rest.data(), int64_t(rest.size()), KeepFirst, &first, &mustClose);
    if (mustClose) {
      Close();
      return 0;
    }
    // Part of a frame stays in m_frameStore, which is why the hello step adds that store's size to
    // the bytes waiting in the system.
    if (!first.got) return 1;
    return ProcessHandshakeStep1(0, message.data(), int64_t(message.size())) ? 2 : 1;
  }
  // What the peer sent behind its answer may already end the connection.
  if (Deliver(rest.data(), int64_t(rest.size()), nullptr) != READ_OK || m_closeReceived) {
    Close();
    return 0;
  }
  return 1;
}

// ---- reading ----

int32_t kxSocket::BytesAvailable() const { return m_os < 0 ? -1 : Network_Host()->Available(m_os); }

// A zero-time poll: it neither waits nor takes bytes out of the socket.
bool kxSocket::Readable() const {
  if (m_os < 0) return false;
  HostPollEntry e{m_os, HOST_POLL_READ, 0};
  return Network_Host()->Wait(&e, 1, 0) > 0;
}

// Reads what has already come into m_receive from offset `at`, up to `wanted` bytes more, and
// returns only the new count. With at = 5 and wanted = 20 it fills up to byte 25. It does not
// wait, and a failed receive just ends it early, so 0 alone does not tell why.
int64_t kxSocket::ReadAvailable(int64_t wanted, int64_t at) {
  const HostSockets* h = Network_Host();
  int64_t got = at;
  wanted += at;
  while (got < wanted) {
    const int32_t waiting = h->Available(m_os);
    if (waiting <= 0) break;
    const int64_t room = int64_t(m_receive.size()) - got;
    // With 4000 bytes held in a 4096-byte block and 1000 waiting, only 96 fit, so the block
    // becomes 4000 + 1000 + 16384 = 21384 bytes. The extra room saves growing again on the next
    // rounds.
    if (room < waiting) m_receive.resize(size_t(got + waiting + 16384));
    const int64_t take = std::min<int64_t>(wanted - got, int64_t(m_receive.size()) - got);
    const int64_t n = h->Receive(m_os, m_receive.data() + got, size_t(take));
    if (n <= 0) break;
    got += n;
  }
  return got - at;
}

// Waits up to timeoutMs and returns the byte count, or 0 with a null pointer when nothing came.
// The pointer leads into m_receive or m_message, so it holds only until the next read on this
// socket.
int32_t kxSocket::ReadSync(int32_t timeoutMs, int32_t wanted, const uint8_t** out, bool decodeFrames) {
  *out = nullptr;
  const bool decode = decodeFrames && IsWebSocket();
  int64_t ask = wanted;
  // Adds the header length of an unmasked frame: 200 wanted bytes need a 4-byte header, so 204 are
  // asked for.
  if (decode) ask += wanted <= 125 ? 2 : wanted <= 65535 ? 4 : 10;
  const uint64_t start = NowMicros();
  int64_t gathered = 0;  // undecoded bytes read so far: a message may come in pieces
  for (;;) {
    if (m_os < 0) return 0;
    // Plain bytes pile up in m_receive behind those already gathered. Frames are read from offset
    // 0 each time, because the decoder keeps an unfinished frame in m_frameStore.
    const int64_t n = ReadAvailable(decode ? ask : ask - gathered, decode ? 0 : gathered);
    if (!decode) gathered += n;
    // When the time is up, what has come so far is returned although it is short, so callers must
    // compare the count with what they asked for.
    if (!decode && gathered > 0 && (gathered >= ask || TimedOut(start, timeoutMs))) {
      *out = m_receive.data();
      return int32_t(gathered);
    }
    if (decode && n > 0) {
      FirstMessage first{&m_message};
      bool mustClose = false;
      m_message.clear();
      ForEachWebSocketMessage(m_receive.data(), n, KeepFirst, &first, &mustClose);
      if (mustClose) {
        Close();
        return 0;
      }
      if (first.got) {
        *out = m_message.data();
        return int32_t(m_message.size());
      }
    }
    // The peer may be a server of this game: it must be serviced to answer.
    Network_TickServers();
    if (TimedOut(start, timeoutMs)) {
      // Without a waiting time this is only a look, and finding nothing is not worth a message.
      if (timeoutMs > 0) ErrorConsole->Output("Socket(%d): Synchronous read timed out.\n", m_index);
      return 0;
    }
    HostPollEntry e{m_os, HOST_POLL_READ, 0};
    (void)Network_Host()->Wait(&e, 1, 1);  // (a pause: the next read tells what came)
  }
}

// Collects a server client's login until it can be judged, passes exactly that part to the server,
// then treats the remainder as traffic. READ_OK also stands for "still waiting"; the server's
// login time-out ends a client that never finishes.
kxReadResult kxSocket::DeliverLogin(const uint8_t* data, int64_t length, kxServer* server) {
  if (length > 0) m_loginBytes.append(reinterpret_cast<const char*>(data), size_t(length));
  size_t whole = m_loginBytes.size();
  if (m_state == SOCKET_STATE_WAIT_UPGRADE) {
    // Up to the blank line; what is plainly no request goes to the login at once, to fail there.
    const size_t end = m_loginBytes.find("\r\n\r\n");
    // Tests only as many letters as came: "GE" still counts as a possible request and waits, while
    // "XY" does not and goes on to fail.
    const bool request = m_loginBytes.compare(0, std::min<size_t>(whole, 3), "GET", std::min<size_t>(whole, 3)) == 0;
    if (end == std::string::npos && request && whole <= kMaxUpgradeRequest) return READ_OK;
    // The blank line belongs to the request: found at 150, 154 bytes go to the login and the rest
    // stays for afterwards.
    if (end != std::string::npos) whole = end + 4;
  } else {
    uint8_t answer[kClientAnswerSize];
    Packet_WriteClientAnswer(answer);
    const size_t n = std::min<size_t>(whole, kClientAnswerSize);
    // The right answer is a fixed run of bytes, so a short piece that matches so far waits for
    // more, while the first wrong byte sends everything on to be refused.
    if (whole < size_t(kClientAnswerSize) && std::memcmp(m_loginBytes.data(), answer, n) == 0) return READ_OK;
    // A full match cuts the login to its exact size, so packets sent right behind it are not taken
    // as part of it.
    if (std::memcmp(m_loginBytes.data(), answer, n) == 0) whole = kClientAnswerSize;
  }
  const std::string login = m_loginBytes.substr(0, whole);
  std::string rest = m_loginBytes.substr(whole);
  // Emptied before the server is called: the login changes m_state, and whatever is gathered next
  // must not begin with bytes already used.
  m_loginBytes = std::string();
  server->ProcessLogin(this, reinterpret_cast<const uint8_t*>(login.data()), int64_t(login.size()));
  // Checked before the rest is delivered, so nothing a refused client sent behind its login
  // reaches the game.
  if (m_dropped) return READ_DROPPED;
  if (rest.empty()) return READ_OK;
  // Past the login: what came behind it is the first traffic.
  return Deliver(reinterpret_cast<uint8_t*>(rest.data()), int64_t(rest.size()), server);
}

// Sends received bytes on by the socket's state. The data is not const because WebSocket payloads
// are unmasked in place. A null pointer with length 0 is allowed and goes on with what an earlier
// pass kept.
kxReadResult kxSocket::Deliver(uint8_t* data, int64_t length, kxServer* server) {
  // A server's client sends its upgrade request or its hello answer first;
  // either may come in pieces.
  if (server && (m_state == SOCKET_STATE_WAIT_UPGRADE || (m_state == SOCKET_STATE_HELLO_SENT && !IsWebSocket())))
    return DeliverLogin(data, length, server);
  // A stream's packets are bounded a pass, a WebSocket's messages too (each
  // keeps its bounds, so it is cut whole as it is decoded).
  int32_t budget = kPacketsPerPass;
  DeliverContext context{this, server, IsWebSocket() ? nullptr : &budget};
  if (IsWebSocket() && m_state != SOCKET_STATE_WAIT_UPGRADE) {
    bool mustClose = false;
    // Cleared first, since the walk sets it again only if the budget ends with bytes left. A flag
    // left standing would keep ReadStream from ever taking new bytes.
    m_packetsWaiting = false;
    const kxReadResult r = ForEachWebSocketMessage(data, length, CutMessage, &context, &mustClose, &budget);
    // Being given up counts before an orderly close: both end the connection, but the result
    // should name the reason found here.
    if (m_dropped) return READ_DROPPED;
    return mustClose ? READ_CLOSED : r;
  }
  // The answer of the cut is not needed: a pause is kept in m_packetsWaiting, and a packet over
  // the limit in m_dropped.
  CutMessage(&context, data, length);
  return m_dropped ? READ_DROPPED : READ_OK;
}

// Call it only when a poll shows the socket ready or m_packetsWaiting is set, as the server's Tick
// does. Called on an idle socket, it would take the lack of bytes for a close.
kxReadResult kxSocket::ReadStream(kxServer* server) {
  // Packets an earlier pass left go first; new bytes wait for the next pass.
  if (m_packetsWaiting) return Deliver(nullptr, 0, server);
  const int32_t waiting = BytesAvailable();
  // Ready to read with nothing to read is how a stream shows that the peer has closed.
  if (waiting <= 0) return READ_CLOSED;
  const int64_t n = ReadAvailable(waiting);
  if (n <= 0) return READ_CLOSED;
  return Deliver(m_receive.data(), n, server);
}

void kxSocket::ReadDatagrams() {
  const HostSockets* h = Network_Host();
  AllocReceiveBlock(kDatagramBlock);
  for (int32_t i = 0; i < kPacketsPerPass && m_os >= 0; ++i) {
    uint32_t address = 0;
    uint16_t port = 0;
    const int64_t n = h->ReceiveFrom(m_os, m_receive.data(), m_receive.size(), &address, &port);
    // A negative count ends the pass, whether the queue is empty or the receive failed. A count of
    // 0 is a real, empty datagram and is delivered.
    if (n < 0) break;
    Network_FormatAddress(address, m_peerAddress, sizeof m_peerAddress);
    // Address and port are overwritten for each datagram and name the sender of the one being
    // delivered, so they must be set before it is passed on.
    m_port = port;
    if (m_reliable) RELY_Receive(this, m_receive.data(), n, m_peerAddress, port);
    else PostPacket(m_receive.data(), n);
  }
}

// ---- delivering and sending ----

void kxSocket::PostPacket(const uint8_t* data, int64_t length) {
  Network_DumpBytes("RCV : ", data, length);
  const uint8_t* payload = data;
  int64_t size = length;
  // The header is taken off only when both its marker and its size word match; other bytes reach
  // the script whole, as from a peer that sends raw data.
  if (length >= kPacketHeaderSize && Packet_ReadU32(data) == kPacketMarker &&
      Packet_ReadU32(data + 4) == uint32_t(kPacketHeaderSize)) {
    payload = data + kPacketHeaderSize;
    // A header never reaches beyond the bytes that came with it.
    size = std::min<int64_t>(Packet_ReadU32(data + 8), length - kPacketHeaderSize);
  }
  // A message over the limit is left out without ending the connection.
  if (size > kNetworkMaxMessage) return;
  const int32_t id = Buffer_Create(int32_t(size), buffer_fixed, 1);
  IBuffer* buffer = Buffer_Get(id);
  if (!buffer) return;
  if (size > 0) std::memcpy(buffer->m_pData, payload, size_t(size));
  buffer->m_UsedSize = int32_t(size);
  // The event names the buffer by its id, so the buffer is not freed here.
  Network_PostDataEvent(this, id, int32_t(size));
}

// Header and payload are joined in m_send and go out as one piece, so no other send can come
// between them. `data` must not point into m_send, which may move when resized.
int32_t kxSocket::SendPacket(const uint8_t* data, int32_t length) {
  if (length < 0) return -1;
  m_send.resize(size_t(kPacketHeaderSize) + size_t(length));
  Packet_WriteHeader(m_send.data(), uint32_t(length));
  if (length) std::memcpy(m_send.data() + kPacketHeaderSize, data, size_t(length));
  Network_DumpBytes("WRI : ", m_send.data(), int64_t(m_send.size()));
  return SendAll(m_send.data(), int64_t(m_send.size()));
}

// Sends the bytes as they are, without a packet header. The handshake uses it, since its messages
// have a form of their own.
int32_t kxSocket::Send(const uint8_t* data, int64_t length) {
  Network_DumpBytes("WRI : ", data, length);
  return SendAll(data, length);
}

int32_t kxSocket::SendTo(const char* host, int32_t port, const uint8_t* data, int32_t length, bool withHeader) {
  if (length < 0) return -1;
  const size_t header = withHeader ? size_t(kPacketHeaderSize) : 0;
  m_send.resize(header + size_t(length));
  if (withHeader) Packet_WriteHeader(m_send.data(), uint32_t(length));
  if (length) std::memcpy(m_send.data() + header, data, size_t(length));
  return SendToAddress(host, port, m_send.data(), int64_t(m_send.size()));
}

// Returns the bytes sent, -1 when nothing was tried, -2 when the system refused the datagram and
// -3 when it took only part. Datagrams skip m_outgoing, so nothing is kept for a later try.
int32_t kxSocket::SendToAddress(const char* host, int32_t port, const uint8_t* data, int64_t length) {
  uint32_t address = 0;
  // A host that does not resolve is a failure, never a byte count.
  if (port < 0 || port > 65535 || !Network_ResolveAddress(host, &address)) return -1;
  // A socket that has not been used yet gets its handle here, so sending needs no earlier bind.
  if (!CreateOsSocket()) return -1;
  Network_DumpBytes("WRI : ", data, length);
  const HostSockets* h = Network_Host();
  const int64_t n = h->SendTo(m_os, address, uint16_t(port), data, size_t(length));
  if (n < 0) {
    Network_LogWinsockError(h->LastError());
    return -2;
  }
  return n < length ? -3 : int32_t(n);
}

// Uses a UDP handle of its own, opened on the first broadcast and kept until the destructor, so
// the main socket's kind and options do not matter. Success is 0 here, not a byte count.
int32_t kxSocket::SendBroadcast(int32_t port, const uint8_t* data, int32_t length) {
  const HostSockets* h = Network_Host();
  if (length < 0 || port < 0 || port > 65535) return -1;
  if (m_broadcast < 0) {
    m_broadcast = h->Open(HOST_SOCKET_UDP);
    if (m_broadcast < 0) return -1;
    (void)h->SetOption(m_broadcast, HOST_SOCKOPT_BROADCAST, 1);  // (refused: the send below fails and says so)
  }
  const int64_t n = h->SendTo(m_broadcast, 0xFFFFFFFFu, uint16_t(port), data, size_t(length));
  if (n < 0) {
    Network_LogWinsockError(h->LastError());
    return -2;
  }
  return n < length ? -3 : 0;
}

int32_t kxSocket::WriteWebSocketFrame(const uint8_t* data, int32_t length, bool withHeader, uint8_t opcode) {
  if (length < 0) return -1;
  // RFC 6455 has clients mask their frames and servers not. A socket without a server is the
  // client side.
  const bool masked = m_server == nullptr;
  const uint32_t key = uint32_t(NowMicros());
  const uint64_t total = uint64_t(length) + (withHeader ? kPacketHeaderSize : 0);
  // Makes room for the longest header, then uses only the real one. Ten payload bytes without a
  // packet header take 2 + 10 = 12 bytes unmasked, or 6 + 10 = 16 with the mask key; the tail is
  // not sent.
  m_send.resize(size_t(kWebSocketMaxHeader) + size_t(total));
  const int32_t header = WebSocket_WriteHeader(m_send.data(), opcode, total, masked, key);
  uint8_t* body = m_send.data() + header;
  if (withHeader) Packet_WriteHeader(body, uint32_t(length));
  if (length) std::memcpy(body + (withHeader ? kPacketHeaderSize : 0), data, size_t(length));
  // Comes last, because the mask covers the whole payload, the packet header included, and works
  // on the bytes in place.
  if (masked) WebSocket_Mask(body, int64_t(total), key);
  const int64_t whole = header + int64_t(total);
  Network_DumpBytes("WRI : ", m_send.data(), whole);
  return SendAll(m_send.data(), whole);
}

// Sends as much as it can before the deadline and returns the count, which may be short or 0. Only
// a broken connection gives -1; running out of time is no error, and SendAll queues the rest.
int64_t kxSocket::SendWaiting(const uint8_t* data, int64_t length) {
  const HostSockets* host = Network_Host();
  uint64_t until = 0;  // set when the send first finds no room
  int64_t sent = 0;
  while (sent < length) {
    const int64_t n = host->Send(m_os, data + sent, size_t(length - sent));
    if (n > 0) {
      sent += n;
      continue;
    }
    if (n < 0 && host->LastError() != HOST_WSAEWOULDBLOCK) return -1;
    // Set once, at the first lack of room, so a peer taking a few bytes at a time cannot push the
    // deadline back. The lower bound of 1 keeps a real deadline apart from 0, which means not set.
    if (until == 0) until = std::max<uint64_t>(Network_SendWaitEnd(m_writeTimeout), 1);
    const uint64_t now = NowMicros();
    if (now >= until) break;
    HostPollEntry e{m_os, HOST_POLL_WRITE, 0};
    // Microseconds are rounded up: 1500 left gives 2 ms, and 1 left gives 1 ms instead of a wait
    // of 0 that would spin. No single wait is longer than 10 ms.
    if (host->Wait(&e, 1, int(std::min<uint64_t>((until - now + 999) / 1000, 10))) < 0) return -1;
  }
  return sent;
}

// True means the stream still works, not that the queue is empty; callers ask HasOutgoing for
// that.
bool kxSocket::FlushOutgoing() {
  if (m_outgoing.SendNow(m_os) >= 0) return true;
  // Nothing more of this stream goes: what waited and what the system held
  // are named once, here, and its close names nothing again.
  const int64_t lost = int64_t(m_outgoing.Size()) + Network_Unacknowledged(m_os, false);
  ErrorConsole->Output("Socket(%d): %lld bytes were not delivered to %s: the connection broke\n", m_index,
                       static_cast<long long>(lost), m_peerAddress);
  m_outgoing.Clear();
  // With the queue empty and this mark gone, Close takes its plain path and counts 0 bytes lost.
  m_connected = false;
  return false;
}

// Success means each byte was either sent or queued, so the full length is returned even if the
// peer has taken none of it yet.
int32_t kxSocket::SendAll(const uint8_t* data, int64_t length) {
  if (m_os < 0) return -1;
  if (length <= 0) return 0;
  // Older bytes go first. If some still wait afterwards, the new ones are not sent directly, as
  // they would overtake them and break the stream's order.
  if (!FlushOutgoing()) return -1;
  int64_t sent = 0;
  if (!HasOutgoing()) {
    sent = SendWaiting(data, length);
    if (sent < 0) return -1;
  }
  if (sent < length) {
    // The rest waits, whole, so the stream stays a sequence of whole
    // packets and frames; a peer that lets too much wait is ended.
    const int64_t waiting = int64_t(m_outgoing.Size()) + (length - sent);
    if (waiting > kSendQueueLimit) {
      ErrorConsole->Output("Socket(%d): the peer takes no more data (%lld bytes would wait), closing the connection\n",
                           m_index, static_cast<long long>(waiting));
      m_outgoing.Clear();
      // The stream is shut down but the handle stays open, since callers further up still use this
      // socket. Its owner closes it in the usual way.
      Network_Host()->Shutdown(m_os, HOST_SHUTDOWN_BOTH);
      return -1;
    }
    // Of 1000 bytes with 400 sent, the last 600 are queued, and later flushes go on in the middle
    // of the packet.
    m_outgoing.Append(data + sent, size_t(length - sent));
  }
  // The length is 64 bits wide and the result 32, so a larger count is held at INT32_MAX instead
  // of turning negative.
  return int32_t(std::min<int64_t>(length, INT32_MAX));
}

// Decodes frames one after another, answers control frames itself and gives each whole message to
// the sink. READ_OK also covers an unfinished frame or a used-up budget, with the rest kept in
// m_frameStore. The budget counts messages, not frames; null means no bound.
kxReadResult kxSocket::ForEachWebSocketMessage(uint8_t* data, int64_t length, PacketSink sink, void* context,
                                               bool* mustClose, int32_t* budget) {
  kxPartialStore& store = m_frameStore;
  // With an unfinished frame in the store, new bytes are added behind it and parsing runs there.
  // Otherwise it runs on the caller's bytes without a copy.
  const bool merged = !store.Empty();
  if (merged) store.Append(data, length);
  uint8_t* p = merged ? store.Data() : data;
  const int64_t total = merged ? store.Size() : length;
  int64_t at = 0;
  while (at < total) {
    // Looked at before each frame, so the walk stops between frames and the kept rest begins with
    // a frame header.
    if (budget && *budget <= 0) {
      // The rest, whole frames too, waits for the next pass.
      store.KeepRest(merged, p, at, total);
      m_packetsWaiting = true;
      return READ_OK;
    }
    WebSocketFrame f;
    const WebSocketParse parse = WebSocket_ParseFrame(p + at, total - at, &f);
    if (parse == WS_PARSE_TOO_LONG) {
      ErrorConsole->Output("Socket(%d): WebSocket frame of %llu bytes is over the limit, closing the connection\n",
                           m_index, static_cast<unsigned long long>(f.payloadLength));
      store.Clear();
      *mustClose = true;
      return READ_CLOSED;
    }
    if (parse == WS_PARSE_INCOMPLETE) {
      store.KeepRest(merged, p, at, total);
      return READ_OK;
    }
    uint8_t* payload = p + at + f.headerSize;
    const int64_t n = int64_t(f.payloadLength);
    const int64_t left = total - at;
    if (f.opcode >= WS_OP_CLOSE && (n > 125 || !f.fin)) {
      // Control frames are short and whole (RFC 6455).
      ErrorConsole->Output("Socket(%d): WebSocket control frame of %lld bytes%s refused, closing the connection\n",
                           m_index, static_cast<long long>(n), f.fin ? "" : " without FIN");
      store.Clear();
      *mustClose = true;
      return READ_CLOSED;
    }
    // Moved on before the frame is handled, so each way out of the switch goes on at the next
    // header.
    at += f.headerSize + n;
    if (f.masked) WebSocket_Mask(payload, n, f.key);
    switch (f.opcode) {
      case WS_OP_CONTINUATION:
      case WS_OP_TEXT:
      case WS_OP_BINARY:
        // A message in a single frame goes to the sink straight from the input, without being
        // copied.
        if (f.fin && f.opcode != WS_OP_CONTINUATION) {
          m_message.clear();
          if (budget) --*budget;
          if (!sink(context, payload, n)) {
            store.Clear();
            return READ_DROPPED;
          }
          break;
        }
        if (f.opcode != WS_OP_CONTINUATION) m_message.clear();
        // Checked before the piece is added, so the gathered message never grows past the limit,
        // however many fragments come.
        if (int64_t(m_message.size()) + n > kNetworkMaxMessage) {
          ErrorConsole->Output("Socket(%d): WebSocket message is over the limit, closing the connection\n", m_index);
          store.Clear();
          m_message.clear();
          *mustClose = true;
          return READ_CLOSED;
        }
        m_message.insert(m_message.end(), payload, payload + n);
        if (f.fin) {
          std::vector<uint8_t> whole;
          // The gathered fragments leave m_message before the sink runs, so the next message
          // starts empty. A text frame "ab" without FIN and a final continuation "cd" arrive as
          // one "abcd".
          whole.swap(m_message);
          if (budget) --*budget;
          if (!sink(context, whole.data(), int64_t(whole.size()))) {
            store.Clear();
            return READ_DROPPED;
          }
        }
        break;
      case WS_OP_CLOSE:
        // The code is optional and has its high byte first: 0x03 0xE8 gives 3 * 256 + 232 = 1000.
        // With fewer than 2 bytes there is none to read.
        if (n >= 2) ErrorConsole->Output("Socket(%d): Connection closed, error code %d.\n", m_index,
                                         int32_t(payload[0]) << 8 | payload[1]);
        else ErrorConsole->Output("Socket(%d): Connection closed, no error.\n", m_index);
        // The peer waits for the close to be answered (one that cannot go
        // leaves nothing to do: the connection closes here either way).
        if (!m_closeReceived) (void)WriteWebSocketFrame(payload, int32_t(n < 2 ? n : 2), false, WS_OP_CLOSE);
        // Set after the answer is written, so a second close frame is not answered again. The
        // server also reads it to drop the client.
        m_closeReceived = true;
        store.Clear();
        *mustClose = true;
        return READ_CLOSED;
      // Answered with the same payload, as RFC 6455 asks. Pings take nothing from the budget.
      case WS_OP_PING: {
        const std::vector<uint8_t> copy(payload, payload + n);
        // A pong that cannot go: the connection broke (or was ended for a
        // peer that takes nothing more), so it closes.
        if (WriteWebSocketFrame(copy.data(), int32_t(copy.size()), false, WS_OP_PONG) < 0) {
          store.Clear();
          *mustClose = true;
          return READ_CLOSED;
        }
        break;
      }
      case WS_OP_PONG: break;
      default:
        ErrorConsole->Output("Socket(%d): Unknown WebSocket opcode %d (header is 0x%x, length is %d)\n", m_index,
                             f.opcode, f.byte0, int32_t(left));
        store.Clear();
        return READ_OK;
    }
  }
  store.Clear();
  return READ_OK;
}

// ---- listen sockets and options ----

int32_t kxSocket::OpenListenSocket() {
  const HostSockets* h = Network_Host();
  if (m_kind != SOCKET_KIND_TCP && m_kind != SOCKET_KIND_UDP && m_kind != SOCKET_KIND_WEBSOCKET) return -1;
  if (!CreateOsSocket()) {
    ErrorConsole->Output("Error: Can't create socket\n");
    return -1;
  }
  // The options below concern streams, so a UDP socket skips them.
  if (m_kind != SOCKET_KIND_UDP) {
    if (h->SetOption(m_os, HOST_SOCKOPT_NODELAY, 1) != 0) {
      ErrorConsole->Output("Error (0x%8x): Could not set socket option\n", h->LastError());
      return -1;
    }
    if (h->SetOption(m_os, m_debugger ? HOST_SOCKOPT_LINGER_ZERO : HOST_SOCKOPT_LINGER_OFF, 0) != 0) {
      ErrorConsole->Output("Error (0x%08x): Could not set socket option\n", h->LastError());
      return -1;
    }
    // Before the first bind: a server made again on its port takes it while
    // the connections of the earlier one wait out their close (TIME-WAIT),
    // which a retry after a failed bind cannot (the earlier ones would have
    // needed it too). Two listeners on one port stay refused.
    (void)h->SetOption(m_os, HOST_SOCKOPT_REUSEADDR, 1);  // (refused: a bind that needed it fails and says so)
  }
  if (h->SetOption(m_os, HOST_SOCKOPT_NONBLOCKING, 1) != 0) ErrorConsole->Output("Error: Can't put socket into ASYNC mode\n");
  // Time-outs chosen before a handle existed were only stored; this puts them on the new handle.
  return SetTimeouts(m_readTimeout, m_writeTimeout);
}

// Returns 0, -1 without a handle, or the host's error code, which may be positive, so callers must
// test for non-zero. m_localPort changes only when a bind succeeds.
int32_t kxSocket::Bind(int32_t port, uint32_t address) {
  const HostSockets* h = Network_Host();
  if (port < 0 || port > 65535) return HOST_WSAEINVAL;
  if (!CreateOsSocket()) return -1;
  int32_t r = h->Bind(m_os, address, uint16_t(port));
  if (r == 0) {
    m_localPort = port;
    return 0;
  }
  ErrorConsole->Output("Error (0x%8x): Can't bind port\n", r);
  ErrorConsole->Output("Setting SO_REUSEADDR and retrying...");
  (void)h->SetOption(m_os, HOST_SOCKOPT_REUSEADDR, 1);  // (refused: the bind fails again and says so)
  r = h->Bind(m_os, address, uint16_t(port));
  if (r != 0) ErrorConsole->Output("Error (0x%8x): Can't bind port even with SO_REUSEADDR\n", r);
  else m_localPort = port;
  return r;
}

// Stored even without a handle, to be applied when a listen socket opens. The write time-out also
// sets how long SendWaiting waits for room.
int32_t kxSocket::SetTimeouts(int32_t readMs, int32_t writeMs) {
  m_readTimeout = readMs;
  m_writeTimeout = writeMs;
  if (m_os < 0) return 0;
  const HostSockets* h = Network_Host();
  if (const int32_t r = h->SetOption(m_os, HOST_SOCKOPT_RECV_TIMEOUT, readMs)) return r;
  return h->SetOption(m_os, HOST_SOCKOPT_SEND_TIMEOUT, writeMs);
}

// Makes the later close a reset, which drops data not yet delivered. The mark is set only when the
// system took the option, so Close picks the path that matches what the handle will really do.
int32_t kxSocket::SetLinger() {
  const HostSockets* h = Network_Host();
  if (m_os < 0) return -1;
  const int32_t r = h->SetOption(m_os, HOST_SOCKOPT_LINGER_ZERO, 0);
  if (r != 0) ErrorConsole->Output("Error (0x%08x): Could not set socket option\n", r);
  else m_lingerZero = true;
  return r;
}
