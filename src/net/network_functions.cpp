// The network built-ins, the per-frame network pass and the shutdown: see
// net/networking.h.
#include "net/networking.h"

#include "base/command_line.h"
#include "base/console.h"
#include "data/buffer.h"
#include "data/buffer_table.h"
#include "net/closing_streams.h"
#include "net/kx_server.h"
#include "net/kx_socket.h"
#include "net/network_events.h"
#include "net/network_layer.h"
#include "net/outgoing_queue.h"
#include "net/reliable_udp.h"
#include "net/socket_table.h"
#include "value/arg_readers.h"
#include "value/rvalue.h"
#include "value/script_error.h"
#include "vm/code_function.h"

namespace {

constexpr int32_t kMaxClients = 1014;

#define NETWORK_BUILTIN(name) void name(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args)

void StartWinsock() {
  // The flag is set by the first start, so later calls cost one test and the missing-sockets error
  // is logged once.
  if (!g_Network.winsockStarted) Network_StartWinsock();
}

// The first `size` bytes of a buffer's data; null when the buffer does not
// exist or holds fewer bytes (a send never reaches past its buffer).
const uint8_t* BufferBytes(int32_t id, int32_t size) {
  IBuffer* b = Buffer_Get(id);
  // The size may equal the buffer's but not pass it: for a buffer of 8 bytes, 8 is accepted and 9
  // gives null. The pointer leads into the buffer itself, so callers use it before they let go of
  // the socket lock.
  if (!b || size < 0 || size > b->m_Size) return nullptr;
  return b->m_pData;
}

// The caller holds the socket lock, which keeps the slot from being seen or taken while it is
// being filled. A refused kind returns before a slot is taken, so there is nothing to give back.
int32_t CreateSocket(int32_t kind) {
  if (kind == SOCKET_KIND_BLUETOOTH) {
    VM_Error("Error: Bluetooth not yet implemented");
    return -1;
  }
  const int32_t index = Socket_AllocSlot();
  if (index < 0) {
    VM_Error("Cannot allocate any more sockets");
    return -1;
  }
  auto* s = new kxSocket(kind);
  g_Sockets.entries[index].socket = s;
  // Entry and socket refer to each other: the entry holds the pointer, and the index in the socket
  // is what its events report as "id".
  s->m_index = index;
  // The network pass skips sockets whose receive block is empty, so without this a client socket
  // would never be read.
  s->AllocReceiveBlock(65536);
  return index;
}

}  // namespace

int32_t Network_CreateSocket(int32_t kind) {
  StartWinsock();
  // Held over both the creation and the look-up by index, so the entry cannot be freed or reused
  // in between.
  SocketLock lock;
  const int32_t index = CreateSocket(kind);
  if (index < 0) return -1;
  kxSocket* s = g_Sockets.entries[index].socket;
  // A datagram socket without its system socket could never send: as the
  // _ext form does, the entry goes and the answer is -1.
  if (s->IsDatagram() && !s->CreateOsSocket()) {
    FreeSocket(index);
    return -1;
  }
  return index;
}

namespace {

NETWORK_BUILTIN(F_NetworkCreateSocket) {
  *result = RValue_Real(-1);  // what a refused kind (an error raised) leaves
  *result = RValue_Real(Network_CreateSocket(KXGetInt32Sat(args, 0)));
}

NETWORK_BUILTIN(F_NetworkCreateSocketExt) {
  *result = RValue_Real(-1);
  StartWinsock();
  const int32_t kind = KXGetInt32Sat(args, 0);
  const int32_t port = KXGetInt32Sat(args, 1);
  SocketLock lock;
  const int32_t index = CreateSocket(kind);
  if (index < 0) return;
  kxSocket* s = g_Sockets.entries[index].socket;
  if (!s->CreateOsSocket()) {
    FreeSocket(index);
    return;
  }
  // A SOCKET_KIND_TCP_PLAIN socket is not bound here, and its port argument has no effect. For the
  // other kinds a failed bind frees the entry, and the script gets the -1 set at the start.
  if (kind != SOCKET_KIND_TCP_PLAIN && s->Bind(port) != 0) {
    FreeSocket(index);
    return;
  }
  *result = RValue_Real(index);
}

void CreateServer(RValue* result, RValue* args, bool raw) {
  *result = RValue_Real(-1);
  StartWinsock();
  const int32_t kind = KXGetInt32Sat(args, 0), port = KXGetInt32Sat(args, 1), limit = KXGetInt32Sat(args, 2);
  SocketLock lock;
  // The arguments are checked before a slot is taken, so these early returns leave the table as it
  // was.
  if (limit > kMaxClients) {
    VM_Error("Maximum number of clients for server must be less than %d on this platform", kMaxClients);
    return;
  }
  if (limit < 1) {
    VM_Error("Maximum number of clients for server cannot be less than 1");
    return;
  }
  if (kind == SOCKET_KIND_BLUETOOTH) {
    VM_Error("Error: Bluetooth not yet implemented");
    return;
  }
  const int32_t index = Socket_AllocSlot();
  if (index < 0) {
    VM_Error("Cannot allocate anymore sockets");
    return;
  }
  auto* server = new kxServer(raw);
  SocketEntry& e = g_Sockets.entries[index];
  e.server = server;
  // The entry already points at the server while it starts to listen. On failure both must go:
  // deleting the server alone would leave the network pass ticking a dead pointer.
  if (server->Listen(kind, port, limit, false) != 0) {
    delete server;
    e = SocketEntry{};
    return;
  }
  // The server learns its index only once it listens; that index is also the id the script gets.
  server->SetIndex(index);
  *result = RValue_Real(index);
}

NETWORK_BUILTIN(F_NetworkCreateServer) { CreateServer(result, args, false); }
NETWORK_BUILTIN(F_NetworkCreateServerRaw) { CreateServer(result, args, true); }

// The socket of a connect's id, or null after raising "Illegal socket index".
kxSocket* ConnectTarget(int32_t id) {
  SocketEntry* e = Socket_Entry(id);
  // An entry that holds a server has no socket of its own, so a server's id is refused here like
  // an unknown one.
  if (!e || !e->socket) {
    VM_Error("Illegal socket index");
    return nullptr;
  }
  return e->socket;
}

// The four connects: with or without the hello, waiting or reporting by event.
void ConnectCommon(RValue* result, RValue* args, bool raw, bool async) {
  *result = RValue_Real(async ? -1 : 0);
  StartWinsock();
  const int32_t id = KXGetInt32Sat(args, 0);
  const char* host = KXGetString(args, 1);
  const int32_t port = KXGetInt32Sat(args, 2);
  SocketLock lock;
  kxSocket* s = ConnectTarget(id);
  if (!s) return;
  int32_t r;
  // The hello is asked for by the last argument of Connect. A raw WebSocket still goes through
  // Connect, with false, and only the other raw sockets use ConnectWrap.
  if (!raw) r = s->Connect(host, port, true);
  else if (s->IsWebSocket()) r = s->Connect(host, port, false);
  else r = s->ConnectWrap(host, port);
  // The waiting forms hand back the connect's own result, negative ones included; a missing socket
  // leaves the 0 set at the start.
  if (!async) {
    *result = RValue_Real(r);
    return;
  }
  // An async connect that fails at once is told by the -1 alone, and no event is posted for it.
  // With blocking connects, a success on socket 3 posts its event with "succeeded" 1 and then
  // returns 3.
  if (r < 0) return;
  // A non-blocking connect reports its own outcome from the network pass.
  if (!g_Network.nonBlockingConnect) Network_PostNonBlockingConnectEvent(s, true);
  *result = RValue_Real(id);
}

NETWORK_BUILTIN(F_NetworkConnect) {
  // Checked before an argument is read, because ConnectCommon reads three of them without looking
  // at the count.
  if (argc != 3) {
    *result = RValue_Real(0);
    VM_Error("Illegal argument count");
    return;
  }
  ConnectCommon(result, args, false, false);
}
NETWORK_BUILTIN(F_NetworkConnectRaw) { ConnectCommon(result, args, true, false); }
NETWORK_BUILTIN(F_NetworkConnectAsync) {
  if (argc != 3) {
    *result = RValue_Real(-1);
    VM_Error("Illegal argument count");
    return;
  }
  ConnectCommon(result, args, false, true);
}
NETWORK_BUILTIN(F_NetworkConnectRawAsync) { ConnectCommon(result, args, true, true); }

void SendCommon(RValue* result, RValue* args, bool withHeader) {
  *result = RValue_Real(-1);
  const int32_t id = KXGetInt32Sat(args, 0), buffer = KXGetInt32Sat(args, 1), size = KXGetInt32Sat(args, 2);
  SocketLock lock;
  // Looked up through Socket_Sender and not straight from the entry, as the other sends do. A
  // missing sender, an unknown buffer and a size past the buffer's end all give -1 without raising
  // an error.
  kxSocket* s = Socket_Sender(id);
  const uint8_t* bytes = BufferBytes(buffer, size);
  if (!s || !bytes) return;
  int32_t r;
  // Tested first, because a WebSocket wraps both forms in its own frame and takes the header
  // choice as a flag; the packet and raw sends below are for the other sockets.
  if (s->IsWebSocket()) r = s->WriteWebSocketFrame(bytes, size, withHeader);
  else if (withHeader) r = s->SendPacket(bytes, size);
  else r = s->Send(bytes, size);
  *result = RValue_Real(r);
}

NETWORK_BUILTIN(F_NetworkSendPacket) { SendCommon(result, args, true); }
NETWORK_BUILTIN(F_NetworkSendRaw) { SendCommon(result, args, false); }

NETWORK_BUILTIN(F_NetworkSendBroadcast) {
  *result = RValue_Real(-1);
  StartWinsock();
  const int32_t id = KXGetInt32Sat(args, 0), port = KXGetInt32Sat(args, 1), buffer = KXGetInt32Sat(args, 2),
                size = KXGetInt32Sat(args, 3);
  SocketLock lock;
  // Only an unknown buffer raises an error. A size that does not fit the buffer passes this test
  // and ends in a plain -1 below.
  if (!Buffer_Get(buffer)) {
    VM_Error("Illegal Buffer ID");
    return;
  }
  kxSocket* s = Socket_Sender(id);
  const uint8_t* bytes = BufferBytes(buffer, size);
  if (!s || !bytes) return;
  // A broadcast answers 0 for success, which is turned into the byte count the other sends report:
  // 20 bytes sent give 20, while a nonzero answer goes to the script unchanged.
  const int32_t r = s->SendBroadcast(port, bytes, size);
  *result = RValue_Real(r == 0 ? size : r);
}

NETWORK_BUILTIN(F_NetworkSendUdp) {
  *result = RValue_Real(Network_SendUdp(KXGetInt32Sat(args, 0), KXGetString(args, 1), KXGetInt32Sat(args, 2),
                                        KXGetInt32Sat(args, 3), KXGetInt32Sat(args, 4), true));
}
NETWORK_BUILTIN(F_NetworkSendUdpRaw) {
  *result = RValue_Real(Network_SendUdp(KXGetInt32Sat(args, 0), KXGetString(args, 1), KXGetInt32Sat(args, 2),
                                        KXGetInt32Sat(args, 3), KXGetInt32Sat(args, 4), false));
}

NETWORK_BUILTIN(F_NetworkResolve) {
  const char* host = KXGetString(args, 0);
  SocketLock lock;
  StartWinsock();
  // The longest dotted address has 15 characters and a terminator, so 64 bytes are ample.
  char text[64];
  if (Network_ResolveToText(host, text, sizeof text)) result->InitString(text);
  else result->InitString(nullptr);
}

NETWORK_BUILTIN(F_NetworkDestroy) {
  *result = RValue_Real(0);
  FreeSocket(KXGetInt32Sat(args, 0));
}

NETWORK_BUILTIN(F_NetworkSetTimeout) {
  *result = RValue_Real(0);
  const int32_t id = KXGetInt32Sat(args, 0), readMs = KXGetInt32Sat(args, 1), writeMs = KXGetInt32Sat(args, 2);
  SocketLock lock;
  // An id without a sender leaves the 0 set above and raises no error.
  if (kxSocket* s = Socket_Sender(id)) *result = RValue_Real(s->SetTimeouts(readMs, writeMs));
}

NETWORK_BUILTIN(F_NetworkSetConfig) {
  *result = RValue_Real(0);
  const int32_t setting = KXGetInt32Sat(args, 0);
  SocketLock lock;
  switch (setting) {
    case 0: {
      // A connect never waits without end: the host takes a negative wait as one.
      const int32_t ms = KXGetInt32Sat(args, 1);
      // Only negative values are replaced: -1 becomes 50000, while 0 and 3000 are kept as given.
      g_Network.connectTimeoutMs = ms < 0 ? kNetworkConnectTimeoutMs : ms;
      return;
    }
    case 1: g_Network.nonBlockingConnect = KXGetBool(args, 1); return;
    // One body serves two settings: 2 turns reliable datagrams on for the socket and 3 turns them
    // off. An id without a socket is passed over, and the result is 0 either way.
    case 2:
    case 3:
      if (SocketEntry* e = Socket_Entry(KXGetInt32Sat(args, 1)); e && e->socket) e->socket->m_reliable = setting == 2;
      return;
    case 4:
      if (kxSocket* s = Socket_Sender(KXGetInt32Sat(args, 1))) *result = RValue_Real(s->SetLinger());
      return;
    default:
      *result = RValue_Real(-1);
      VM_Error("network_set_config : unknown parameter");
  }
}

#undef NETWORK_BUILTIN

}  // namespace

int32_t Network_SendUdp(int32_t id, const char* host, int32_t port, int32_t buffer, int32_t size, bool withHeader) {
  SocketLock lock;
  SocketEntry* e = Socket_Entry(id);
  kxSocket* s = Socket_Sender(id);
  const uint8_t* bytes = BufferBytes(buffer, size);
  if (!s || !bytes) return -1;
  // Only sends with the packet header can go through the reliable layer; a raw send leaves
  // directly even on a reliable socket. The entry is used without a test of its own, which relies
  // on a sender being found only for an id that has an entry.
  if (withHeader && e->socket && e->socket->m_reliable) return RELY_SendReliable(id, host, port, bytes, size);
  return s->SendTo(host, port, bytes, size, withHeader);
}

void InitNetworkingFunctions() {
  // The table is emptied before the first built-in can be called, so scripts start with no
  // sockets.
  Network_ClearTable();
  g_Network.dump = Runner_CommandLine().networkDebug;
  // The last argument is the number of arguments the built-in reads: network_send_udp reads args 0
  // to 4 and is registered with 5.
  Code_Function_Add("network_create_socket", F_NetworkCreateSocket, 1);
  Code_Function_Add("network_create_socket_ext", F_NetworkCreateSocketExt, 2);
  Code_Function_Add("network_create_server", F_NetworkCreateServer, 3);
  Code_Function_Add("network_create_server_raw", F_NetworkCreateServerRaw, 3);
  Code_Function_Add("network_connect", F_NetworkConnect, 3);
  Code_Function_Add("network_connect_raw", F_NetworkConnectRaw, 3);
  Code_Function_Add("network_connect_async", F_NetworkConnectAsync, 3);
  Code_Function_Add("network_connect_raw_async", F_NetworkConnectRawAsync, 3);
  Code_Function_Add("network_send_packet", F_NetworkSendPacket, 3);
  Code_Function_Add("network_send_raw", F_NetworkSendRaw, 3);
  Code_Function_Add("network_send_broadcast", F_NetworkSendBroadcast, 4);
  Code_Function_Add("network_send_udp", F_NetworkSendUdp, 5);
  Code_Function_Add("network_send_udp_raw", F_NetworkSendUdpRaw, 5);
  Code_Function_Add("network_resolve", F_NetworkResolve, 1);
  Code_Function_Add("network_destroy", F_NetworkDestroy, 1);
  Code_Function_Add("network_set_timeout", F_NetworkSetTimeout, 3);
  Code_Function_Add("network_set_config", F_NetworkSetConfig, 2);
}

void Network_PollSockets() {
  // Held for the whole pass, so built-ins that take the lock on another thread wait until the pass
  // ends, and no entry changes under the loop.
  SocketLock lock;
  // A new frame: its sends may wait once more.
  Network_NewSendFrame();
  Network_ServiceClosing();
  for (int32_t i = 0; i < kSocketTableSize; ++i) {
    SocketEntry& e = g_Sockets.entries[i];
    if (!e.used) continue;
    // A server does its own work in Tick. Its clients have entries too, marked serverClient, and
    // the loop leaves their reading to the server.
    if (e.server) {
      e.server->Tick();
      continue;
    }
    kxSocket* s = e.socket;
    if (!s) continue;
    // A server's clients send what waits when their server is serviced.
    if (!e.serverClient && s->m_os >= 0 && s->HasOutgoing()) s->FlushOutgoing();
    // While a connect or handshake is under way, PollConnect has the socket to itself; the
    // ordinary reads below start in a later pass.
    if (s->m_connectPending || s->m_handshakeRunning) {
      s->PollConnect();
      continue;
    }
    // The m_peerClosed test is what keeps a closed connection from posting its disconnect again
    // each frame.
    if (e.serverClient || s->m_receive.empty() || s->m_os < 0 || s->m_peerClosed) continue;
    if (s->IsDatagram()) {
      s->ReadDatagrams();
      continue;
    }
    // Packets already waiting are read even when the system has nothing new; otherwise they would
    // lie there until the peer sent more.
    if (!s->m_packetsWaiting && !s->Readable()) continue;
    // Readable with nothing to read: the peer closed. The script hears it
    // once, and the socket stays until it is destroyed.
    if (s->ReadStream(nullptr) != READ_OK || s->m_closeReceived) {
      s->m_peerClosed = true;
      s->Close();
      // There is no server to name, so the index fills both places: for socket 5 the event carries
      // "id" 5 and "socket" 5.
      Network_PostConnectEvent(i, i, s->m_port, s->m_peerPort, s->m_peerAddress, false);
    }
  }
  RELY_Update();
  OutgoingQueue_TrimPool();
}

void Network_Update() { Network_PollSockets(); }

void Network_Shutdown() {
  // The order matters: sockets are freed first, then the streams still closing get a last limited
  // wait.
  for (int32_t i = 0; i < kSocketTableSize; ++i) FreeSocket(i);
  {
    SocketLock lock;
    Network_FinishClosing(kClosingFinalWaitMs);
  }
  RELY_Reset();
  // Comes last because a queue that is dropped gives its blocks to the pool; blocks given after
  // this call would stay mapped.
  OutgoingQueue_ReleasePool();
}
