// kxServer: a listening server. A TCP server accepts up to its client
// limit, logs each client in with the hello handshake (a raw server skips
// it) and then hands its packets on; a WebSocket server first performs the
// HTTP upgrade; a UDP server receives datagrams on one port. Scripts make
// servers with network_create_server; the debugger link makes one TCP server
// with one client slot and fills its kxDebuggerLink.
//
// Servicing (Tick) never blocks: one zero-time poll over the server's
// sockets, then only the sockets that are ready are read. Callers hold
// "SocketMutex"; Tick takes it too.
#pragma once
#include <cstdint>
#include <vector>

class kxSocket;
class IBuffer;

// The listen socket and every admitted client, by slot.
class kxSocketSet {
 public:
  static constexpr int32_t kCapacity = 1024;
  // Puts the socket in the first free slot unless present or full.
  [[nodiscard]] bool Add(kxSocket* socket);
  // Empties the socket's slot; false when absent.
  bool Remove(kxSocket* socket);
  bool Contains(const kxSocket* socket) const;
  kxSocket* slots[kCapacity] = {};
  int32_t count = 0;
};

// What the debugger link does with its own server's clients. Without it
// (null) the debugger's clients are only logged in and dropped on close.
struct kxDebuggerLink {
  // The client answered the hello: stop the announcements, mark the link connected.
  void (*loggedIn)(kxSocket* client);
  // The client went: clear the breakpoints, resume, mark the link disconnected.
  void (*disconnected)(kxSocket* client);
  // One debugger request, with the client's reply buffer rewound.
  void (*request)(kxSocket* client, IBuffer* reply, const uint8_t* packet, int64_t length);
};

class kxServer {
 public:
  explicit kxServer(bool raw);
  // Deletes the listen socket and both sets; clients are freed by FreeSocket.
  ~kxServer();
  kxServer(const kxServer&) = delete;
  kxServer& operator=(const kxServer&) = delete;

  // `address` (host order) is where the listen socket binds: 0 any address.
  int32_t Listen(int32_t kind, int32_t port, int32_t limit, bool debugger, uint32_t address = 0);
  void Tick();
  void ProcessLogin(kxSocket* client, const uint8_t* packet, int64_t length);
  void ProcessWebSocketHandshake(kxSocket* client, const uint8_t* data, int64_t length);
  // Removes the client from the master set, lowering the client count when
  // it was there.
  bool RemoveClient(kxSocket* client);
  void SetIndex(int32_t index);

  kxSocket* m_listen = nullptr;
  kxSocketSet* m_master = nullptr;
  kxSocketSet* m_scratch = nullptr;
  std::vector<uint8_t> m_receive;
  int32_t m_clientBufferSize = 131072;
  int32_t m_index = -1;
  bool m_raw = false;
  int32_t m_kind = 0;
  int32_t m_limit = 1014;
  int32_t m_clientCount = 0;
  const kxDebuggerLink* m_debuggerLink = nullptr;

 private:
  void Accept();
  void Refuse(kxSocket* client);
  void ReadClient(kxSocket* client);
  void DropClient(kxSocket* client);
  void TickDatagrams();
  void Admit(kxSocket* client);
};
