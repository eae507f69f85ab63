/*
 * Turns socket happenings into async events for scripts. Each function takes the socket lock and
 * then the map lock, fills a fresh map and hands it to the async queue before either lock drops.
 * The events share one async event number, so the "type" entry is what tells a script which other
 * keys to expect.
 */
#include "net/network_events.h"

#include "data/async_requests.h"
#include "data/ds_tables.h"
#include "net/kx_socket.h"
#include "net/socket_table.h"

namespace {

// "DsMutex" around the map's making and posting; the caller holds "SocketMutex".
class DsHold {
 public:
  DsHold() { DS_Lock(); }
  ~DsHold() { DS_Unlock(); }
  DsHold(const DsHold&) = delete;
  DsHold& operator=(const DsHold&) = delete;
};

}  // namespace

void Network_PostConnectEvent(int32_t server, int32_t client, int32_t port, int32_t peerPort, const char* address,
                              bool connected) {
  // The network pass calls this with its own SocketLock held, so the lock has to allow a second
  // hold on the same thread.
  SocketLock sockets;
  // Declared after the socket lock, so it is released first; swapping the two lines would reverse
  // the lock order.
  DsHold ds;
  const int32_t map = DS_MapCreateFromPairs(0);
  DS_MapPutReal(map, "type", connected ? NETWORK_TYPE_CONNECT : NETWORK_TYPE_DISCONNECT);
  DS_MapPutReal(map, "id", server);
  DS_MapPutReal(map, "socket", client);
  DS_MapPutReal(map, "port", port);
  DS_MapPutReal(map, "other_port", peerPort);
  DS_MapPutString(map, "ip", address);
  LoadSave_PostAsyncEvent(map, ASYNC_EVENT_NETWORKING);
}

void Network_PostDataEvent(const kxSocket* socket, int32_t buffer, int32_t size) {
  SocketLock sockets;
  DsHold ds;
  const int32_t map = DS_MapCreateFromPairs(0);
  DS_MapPutReal(map, "type", NETWORK_TYPE_DATA);
  DS_MapPutReal(map, "id", socket->m_index);
  DS_MapPutReal(map, "buffer", buffer);
  DS_MapPutReal(map, "size", size);
  DS_MapPutString(map, "ip", socket->m_peerAddress);
  DS_MapPutReal(map, "port", socket->m_port);
  // The buffer's number is passed beside the map, since it has to be deleted once the event has
  // run.
  LoadSave_PostAsyncEventWithBuffer(map, buffer, ASYNC_EVENT_NETWORKING);
}

void Network_PostNonBlockingConnectEvent(const kxSocket* socket, bool succeeded) {
  SocketLock sockets;
  DsHold ds;
  const int32_t map = DS_MapCreateFromPairs(0);
  DS_MapPutReal(map, "type", NETWORK_TYPE_NON_BLOCKING_CONNECT);
  DS_MapPutReal(map, "socket", socket->m_index);
  // A client socket has no server to name, so its own index stands under both keys.
  DS_MapPutReal(map, "id", socket->m_index);
  DS_MapPutReal(map, "succeeded", succeeded ? 1 : 0);
  DS_MapPutString(map, "ip", socket->m_peerAddress);
  DS_MapPutReal(map, "port", socket->m_port);
  LoadSave_PostAsyncEvent(map, ASYNC_EVENT_NETWORKING);
}
