// The socket table: 1024 entries whose index is the script-visible socket
// id, each holding a client socket (or a server's accepted client) or a
// server, and its lock "SocketMutex" (re-entrant; taken before "DsMutex").
// The per-frame network pass reads every socket and services every server
// from here.
#pragma once
#include <cstdint>

#include "base/mutex.h"

class kxSocket;
class kxServer;

constexpr int32_t kSocketTableSize = 1024;

struct SocketEntry {
  bool used = false;
  bool serverClient = false;    // a client accepted by a server (its server reads it)
  kxSocket* socket = nullptr;   // owned
  kxServer* server = nullptr;   // owned
};

struct SocketTable {
  SocketEntry entries[kSocketTableSize];
  CMutex mutex;  // "SocketMutex"
};
extern SocketTable g_Sockets;

void Socket_Lock();
void Socket_Unlock();
class SocketLock {
 public:
  SocketLock() { Socket_Lock(); }
  ~SocketLock() { Socket_Unlock(); }
  SocketLock(const SocketLock&) = delete;
  SocketLock& operator=(const SocketLock&) = delete;
};

// The first free entry, marked used with nothing in it; -1 when all are used.
int32_t Socket_AllocSlot();
// The used entry of an id, or null.
SocketEntry* Socket_Entry(int32_t id);
// The socket that sends for an id: the entry's socket, or its server's
// listen socket; null for an id that names neither.
kxSocket* Socket_Sender(int32_t id);
// Frees an entry: a server with its accepted clients, or a socket (taken out
// of every server first). An index outside the table logs
// "FreeSocket: Specified socket %d invalid\n".
void FreeSocket(int32_t index);
// Frees the entry that holds the socket; its index, or -1 when none does.
[[nodiscard]] int32_t FreeSocketObject(kxSocket* socket);
void Network_ClearTable();
// Services every server once.
void Network_TickServers();
