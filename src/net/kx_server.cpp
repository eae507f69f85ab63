#include "net/kx_server.h"

#include <algorithm>
#include <string>

#include "base/console.h"
#include "base/timing.h"
#include "data/buffer.h"
#include "host/sockets.h"
#include "net/kx_socket.h"
#include "net/network_events.h"
#include "net/network_layer.h"
#include "net/packet_framing.h"
#include "net/socket_table.h"
#include "net/web_socket.h"

bool kxSocketSet::Add(kxSocket* socket) {
  if (!socket || Contains(socket) || count >= kCapacity) return false;
  for (kxSocket*& slot : slots) {
    if (slot) continue;
    slot = socket;
    ++count;
    return true;
  }
  return false;
}

bool kxSocketSet::Remove(kxSocket* socket) {
  if (!socket) return false;
  for (kxSocket*& slot : slots) {
    if (slot != socket) continue;
    slot = nullptr;
    --count;
    return true;
  }
  return false;
}

bool kxSocketSet::Contains(const kxSocket* socket) const {
  if (!socket) return false;
  for (const kxSocket* slot : slots)
    if (slot == socket) return true;
  return false;
}

kxServer::kxServer(bool raw) : m_raw(raw) {
  if (!g_Network.winsockStarted) Network_StartWinsock();
}

kxServer::~kxServer() {
  delete m_listen;
  delete m_master;
  delete m_scratch;
}

namespace {

bool IsStreamKind(int32_t kind) {
  return kind == SOCKET_KIND_TCP || kind == SOCKET_KIND_TCP_PLAIN || kind == SOCKET_KIND_WEBSOCKET;
}

// A client a step of its login cannot be sent to (`sent` is the send's
// answer) cannot log in: it is given up, freed by the read's caller, as one
// whose hello could not go.
void GiveUpUnlessSent(kxSocket* client, int32_t sent) {
  if (sent >= 0) return;
  ErrorConsole->Output("send error");
  client->m_dropped = true;
}

}  // namespace

int32_t kxServer::Listen(int32_t kind, int32_t port, int32_t limit, bool debugger, uint32_t address) {
  m_limit = limit;
  m_kind = kind;
  if (kind < 0 || kind > SOCKET_KIND_WEBSOCKET || kind == SOCKET_KIND_BLUETOOTH) return -1;
  delete m_listen;
  m_listen = new kxSocket(kind);
  m_listen->m_debugger = debugger;
  m_listen->m_server = nullptr;
  if (m_listen->OpenListenSocket() != 0 || m_listen->m_os < 0) {
    ErrorConsole->Output("Error: Can't open main server socket\n");
    delete m_listen;
    m_listen = nullptr;
    return -1;
  }
  if (const int32_t r = m_listen->Bind(port, address); r != 0) {
    ErrorConsole->Output("cannot bind port ");
    delete m_listen;
    m_listen = nullptr;
    return r < 0 ? r : -r;
  }
  if (IsStreamKind(kind)) {
    if (const int32_t r = Network_Host()->Listen(m_listen->m_os, 5); r != 0) {
      ErrorConsole->Output("cannot listen on selected port");
      delete m_listen;
      m_listen = nullptr;
      return -r;
    }
  } else {
    m_listen->AllocReceiveBlock(65536);
  }
  m_listen->m_port = port;
  delete m_master;
  delete m_scratch;
  m_master = new kxSocketSet;
  (void)m_master->Add(m_listen);  // (a new set takes its first socket)
  m_scratch = new kxSocketSet;
  return 0;
}

void kxServer::SetIndex(int32_t index) {
  m_index = index;
  if (m_listen) m_listen->m_index = index;
}

bool kxServer::RemoveClient(kxSocket* client) {
  if (!m_master || client == m_listen || !m_master->Remove(client)) return false;
  if (m_clientCount > 0) --m_clientCount;
  return true;
}

void kxServer::Tick() {
  SocketLock lock;
  if (!m_listen || !m_master) return;
  // The ready sockets of one zero-time look, by slot.
  *m_scratch = *m_master;
  HostPollEntry entries[kxSocketSet::kCapacity];
  kxSocket* owners[kxSocketSet::kCapacity];
  bool packetsWaiting[kxSocketSet::kCapacity];
  int n = 0;
  const uint64_t now = Timing_Time();
  // A time-out the script set to nothing (or nearly) would drop every client
  // before its first answer could be read.
  const int32_t loginMs = std::max(g_Network.connectTimeoutMs, kLoginTimeoutFloorMs);
  for (kxSocket* s : m_scratch->slots) {
    if (!s || s->m_os < 0) continue;
    // A client that never ends its login or upgrade gives its slot back.
    if ((s->m_state == SOCKET_STATE_HELLO_SENT || s->m_state == SOCKET_STATE_WAIT_UPGRADE) &&
        now - s->m_handshakeStart > uint64_t(loginMs) * 1000u) {
      ErrorConsole->Output("Client(%d) did not log in within %d ms, dropped: %s\n", s->m_index, loginMs,
                           s->m_peerAddress);
      s->m_dropped = true;
      DropClient(s);
      continue;
    }
    // What a slow client could not take yet goes on as it reads.
    if (s->HasOutgoing()) s->FlushOutgoing();
    packetsWaiting[n] = s != m_listen && s->m_packetsWaiting;
    entries[n] = {s->m_os, HOST_POLL_READ, 0}, owners[n++] = s;
  }
  const int32_t ready = Network_Host()->Wait(entries, n, 0);
  if (ready < 0) {
    Network_LogWinsockError(Network_Host()->LastError());
    return;
  }
  for (int i = 0; i < n; ++i) {
    kxSocket* s = owners[i];
    // A client whose last read stopped at its packet budget goes on too.
    if (!entries[i].ready && !packetsWaiting[i]) continue;
    if (s == m_listen) {
      if (IsStreamKind(m_kind)) Accept();
      else TickDatagrams();
    } else if (m_master->Contains(s)) {
      ReadClient(s);
    }
  }
}

void kxServer::Refuse(kxSocket* client) {
  ErrorConsole->Output("Client Refused: %s\n", client->m_peerAddress);
  if (client->Send(reinterpret_cast<const uint8_t*>(kRefusalText), kRefusalSize) < kRefusalSize)
    ErrorConsole->Output("send error");
  delete client;
}

void kxServer::Accept() {
  const HostSockets* h = Network_Host();
  uint32_t address = 0;
  uint16_t peerPort = 0;
  const int os = h->Accept(m_listen->m_os, &address, &peerPort);
  if (os < 0) {
    Network_LogWinsockError(h->LastError());
    return;
  }
  // A connection that cannot be kept from blocking would hold the frame at
  // its first read: it is closed at once.
  if (const int32_t error = h->SetOption(os, HOST_SOCKOPT_NONBLOCKING, 1)) {
    Network_LogWinsockError(error);
    h->Close(os);
    return;
  }
  (void)h->SetOption(os, HOST_SOCKOPT_NODELAY, 1);  // (without it small packets wait a little: nothing is lost)
  auto* client = new kxSocket(os, m_kind, true);
  client->m_server = this;
  client->m_handshakeStart = Timing_Time();  // its login must end within the connect time-out
  Network_FormatAddress(address, client->m_peerAddress, sizeof client->m_peerAddress);
  client->m_peerPort = peerPort;
  client->m_port = m_listen->m_port;
  // A client the set has no slot for would never be read: it is refused.
  if (m_clientCount >= m_limit || !m_master->Add(client)) return Refuse(client);
  int32_t index = -1;
  if (m_listen->m_debugger) {
    client->m_debugger = true;
  } else {
    index = Socket_AllocSlot();
    if (index < 0) {
      (void)m_master->Remove(client);  // (added just now)
      return Refuse(client);
    }
    SocketEntry& e = g_Sockets.entries[index];
    e.serverClient = true;
    e.socket = client;
  }
  ++m_clientCount;
  ErrorConsole->Output("Client(%d) Connected: %s\n", index, client->m_peerAddress);
  client->m_index = index;
  if (!m_raw && m_kind != SOCKET_KIND_WEBSOCKET) {
    client->m_state = SOCKET_STATE_HELLO_SENT;
    if (client->Send(reinterpret_cast<const uint8_t*>(kHelloText), kHelloSize) < kHelloSize) {
      // A client that never got its hello cannot log in: it goes at once.
      ErrorConsole->Output("send error");
      client->m_dropped = true;
      DropClient(client);
      return;
    }
  }
  if (client->m_debugger) client->m_receiveBuffer = new Buffer_Standard(m_clientBufferSize, buffer_grow, 1);
  if (m_kind == SOCKET_KIND_WEBSOCKET) {
    client->m_state = SOCKET_STATE_WAIT_UPGRADE;
  } else if (m_raw) {
    client->m_state = SOCKET_STATE_READY;
    Network_PostConnectEvent(m_index, index, client->m_port, client->m_peerPort, client->m_peerAddress, true);
  }
}

void kxServer::DropClient(kxSocket* client) {
  const int32_t state = client->m_state;
  const int32_t index = client->m_index;
  const int32_t port = client->m_port, peerPort = client->m_peerPort;
  char address[64];
  std::snprintf(address, sizeof address, "%s", client->m_peerAddress);
  // A client given up by its own read (a failed login, a peer over the
  // limits) is only let go; one whose peer went is reported.
  if (!client->m_dropped) ErrorConsole->Output("Client(%d) Disconnected: %s\n", index, address);
  if (client->m_debugger && m_debuggerLink && m_debuggerLink->disconnected) m_debuggerLink->disconnected(client);
  RemoveClient(client);
  client->Close();
  client->m_state = SOCKET_STATE_CLOSED;
  if (client->m_debugger) {
    delete client;
    return;
  }
  // A client no entry holds (none should be) is freed here all the same.
  if (FreeSocketObject(client) < 0) delete client;
  if (state >= SOCKET_STATE_READY && state != SOCKET_STATE_CLOSED && state != SOCKET_STATE_WAIT_UPGRADE)
    Network_PostConnectEvent(m_index, index, port, peerPort, address, false);
}

void kxServer::ReadClient(kxSocket* client) {
  const kxReadResult r = client->ReadStream(this);
  if (r == READ_OK && !client->m_closeReceived) return;
  DropClient(client);
}

void kxServer::TickDatagrams() {
  const HostSockets* h = Network_Host();
  kxSocket* s = m_listen;
  s->AllocReceiveBlock(65536);
  // A flood cannot hold the frame: a bounded number a pass.
  for (int i = 0; i < 256; ++i) {
    uint32_t address = 0;
    uint16_t port = 0;
    const int64_t n = h->ReceiveFrom(s->m_os, s->m_receive.data(), s->m_receive.size(), &address, &port);
    if (n < 0) break;
    Network_FormatAddress(address, s->m_peerAddress, sizeof s->m_peerAddress);
    s->m_port = port;
    s->m_peerPort = port;
    ProcessLogin(s, s->m_receive.data(), n);
  }
}

void kxServer::Admit(kxSocket* client) {
  client->m_state = SOCKET_STATE_READY;
  if (client->m_debugger) {
    if (m_debuggerLink && m_debuggerLink->loggedIn) m_debuggerLink->loggedIn(client);
    return;
  }
  Network_PostConnectEvent(m_index, client->m_index, client->m_port, client->m_peerPort, client->m_peerAddress, true);
}

void kxServer::ProcessLogin(kxSocket* client, const uint8_t* packet, int64_t length) {
  if (!IsStreamKind(m_kind)) {
    client->PostPacket(packet, length);
    return;
  }
  switch (client->m_state) {
    case SOCKET_STATE_WAIT_UPGRADE: ProcessWebSocketHandshake(client, packet, length); return;
    case SOCKET_STATE_HELLO_SENT: {
      if (!Packet_IsClientAnswer(packet, length)) {
        ErrorConsole->Output("ERROR: login failed\n");
        client->m_dropped = true;  // freed by the read's caller
        return;
      }
      uint8_t answer[kServerAnswerSize];
      Packet_WriteServerAnswer(answer);
      GiveUpUnlessSent(client, m_kind == SOCKET_KIND_WEBSOCKET
                                   ? client->WriteWebSocketFrame(answer, kServerAnswerSize, false)
                                   : client->Send(answer, kServerAnswerSize));
      if (!client->m_dropped) Admit(client);
      return;
    }
    case SOCKET_STATE_READY:
      if (client->m_debugger && m_debuggerLink && m_debuggerLink->request && length >= kPacketHeaderSize &&
          Packet_ReadU32(packet) == kDebuggerMarker && Packet_ReadU32(packet + 4) == kDebuggerHeaderWord) {
        if (client->m_receiveBuffer) client->m_receiveBuffer->m_Position = 0, client->m_receiveBuffer->m_UsedSize = 0;
        m_debuggerLink->request(client, client->m_receiveBuffer, packet, length);
        return;
      }
      // The debugger's connection carries only debugger requests: anything
      // else is not the game's to see.
      if (client->m_debugger) return;
      client->PostPacket(packet, length);
      return;
    default: return;
  }
}

void kxServer::ProcessWebSocketHandshake(kxSocket* client, const uint8_t* data, int64_t length) {
  std::string key;
  if (const char* reason = WebSocket_CheckUpgrade(data, length, &key)) {
    ErrorConsole->Output("Socket(%d): WS handshake failed (%s).\n", client->m_index, reason);
    if (length < 4 || data[0] != 'G') {
      std::string dump = "Request data:";
      char piece[8];
      for (int64_t i = 0; i < length && i < 4096; ++i) {
        std::snprintf(piece, sizeof piece, data[i] < 32 || data[i] > 127 ? " %02x" : " %c", data[i]);
        dump += piece;
      }
      ErrorConsole->Output("%s\n", dump.c_str());
    }
    client->m_dropped = true;
    return;
  }
  const std::string answer = WebSocket_UpgradeAnswer(key);
  GiveUpUnlessSent(client, client->Send(reinterpret_cast<const uint8_t*>(answer.data()), int64_t(answer.size())));
  if (client->m_dropped) return;
  ErrorConsole->Output("Socket(%d): WebSocket handshake completed, switching to WS protocol.\n", client->m_index);
  if (m_raw) {
    Admit(client);
    return;
  }
  client->m_state = SOCKET_STATE_HELLO_SENT;
  client->m_handshakeStart = Timing_Time();  // each step of the login has the whole time-out
  GiveUpUnlessSent(client, client->WriteWebSocketFrame(reinterpret_cast<const uint8_t*>(kHelloText), kHelloSize, false));
}
