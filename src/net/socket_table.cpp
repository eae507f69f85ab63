/*
 * Hands out, looks up and frees the slots of g_Sockets. A slot begins in Socket_AllocSlot, used
 * but empty, and ends in FreeSocket, which first removes what servers and the reliable layer
 * remember of its socket. The functions that change the table take the lock themselves.
 * FreeSocketObject calls FreeSocket with the lock held, so the mutex has to stay re-entrant.
 */
#include "net/socket_table.h"

#include "base/console.h"
#include "net/kx_server.h"
#include "net/kx_socket.h"
#include "net/reliable_udp.h"

constinit SocketTable g_Sockets;

void Socket_Lock() { g_Sockets.mutex.Lock(); }
void Socket_Unlock() { g_Sockets.mutex.Unlock(); }

int32_t Socket_AllocSlot() {
  SocketLock lock;
  for (int32_t i = 0; i < kSocketTableSize; ++i) {
    SocketEntry& e = g_Sockets.entries[i];
    if (e.used) continue;
    e = SocketEntry{};
    e.used = true;
    return i;
  }
  return -1;
}

// Takes no lock. The pointer leads into the table, and FreeSocket resets that entry in place, so
// hold SocketLock while using it.
SocketEntry* Socket_Entry(int32_t id) {
  if (id < 0 || id >= kSocketTableSize || !g_Sockets.entries[id].used) return nullptr;
  return &g_Sockets.entries[id];
}

kxSocket* Socket_Sender(int32_t id) {
  SocketEntry* e = Socket_Entry(id);
  if (!e) return nullptr;
  if (e->socket) return e->socket;
  return e->server ? e->server->m_listen : nullptr;
}

namespace {

void RemoveFromServers(kxSocket* socket) {
  for (SocketEntry& e : g_Sockets.entries)
    if (e.used && e.server) e.server->RemoveClient(socket);
}

}  // namespace

void FreeSocket(int32_t index) {
  if (index < 0 || index >= kSocketTableSize) {
    ErrorConsole->Output("FreeSocket: Specified socket %d invalid\n", index);
    return;
  }
  SocketLock lock;
  SocketEntry& e = g_Sockets.entries[index];
  if (!e.used) return;
  // Cleared first so that RemoveFromServers skips this entry, whose server may be deleted by then.
  e.used = false;
  if (kxServer* server = e.server) {
    for (int32_t i = 0; i < kSocketTableSize; ++i) {
      SocketEntry& c = g_Sockets.entries[i];
      // m_master decides which accepted clients belong to this server; those of other servers
      // stay.
      if (!c.used || !c.serverClient || !c.socket || !server->m_master || !server->m_master->Contains(c.socket)) continue;
      server->RemoveClient(c.socket);
      RELY_ForgetSocket(i, c.socket);
      delete c.socket;
      c = SocketEntry{};
    }
    if (server->m_listen) RELY_ForgetSocket(index, server->m_listen);
    delete server;
  }
  if (kxSocket* socket = e.socket) {
    RemoveFromServers(socket);
    RELY_ForgetSocket(index, socket);
    socket->Close();
    socket->m_state = SOCKET_STATE_CLOSED;
    delete socket;
  }
  e = SocketEntry{};
}

int32_t FreeSocketObject(kxSocket* socket) {
  SocketLock lock;
  for (int32_t i = 0; i < kSocketTableSize; ++i) {
    const SocketEntry& e = g_Sockets.entries[i];
    if (e.used && e.socket == socket) {
      FreeSocket(i);
      return i;
    }
  }
  return -1;
}

// Only resets the entries; closing and deleting what they own is FreeSocket's work.
void Network_ClearTable() {
  SocketLock lock;
  for (SocketEntry& e : g_Sockets.entries) e = SocketEntry{};
}

void Network_TickServers() {
  SocketLock lock;
  for (SocketEntry& e : g_Sockets.entries)
    if (e.used && e.server) e.server->Tick();
}
