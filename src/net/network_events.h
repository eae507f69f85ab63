// The network async event (68): each carries a map that scripts read as
// async_load, with "type" first:
//   1 a server admitted a client, 2 a server's ready client went (or a client
//     socket's peer closed): "id", "socket", "port", "other_port", "ip";
//   3 a packet arrived: "id", "buffer", "size", "ip", "port" (the buffer is
//     deleted after the event);
//   4 a client connect finished: "socket", "id", "succeeded", "ip", "port".
// Posted on the program's async queue; "SocketMutex" is held around the
// posting, taken before "DsMutex".
#pragma once
#include <cstdint>

class kxSocket;

enum NetworkEventType : int32_t {
  NETWORK_TYPE_CONNECT = 1,
  NETWORK_TYPE_DISCONNECT = 2,
  NETWORK_TYPE_DATA = 3,
  NETWORK_TYPE_NON_BLOCKING_CONNECT = 4,
};

void Network_PostConnectEvent(int32_t server, int32_t client, int32_t port, int32_t peerPort, const char* address,
                              bool connected);
// For a packet the socket received: its index, "ip" its peer address and
// "port" its port field.
void Network_PostDataEvent(const kxSocket* socket, int32_t buffer, int32_t size);
void Network_PostNonBlockingConnectEvent(const kxSocket* socket, bool succeeded);
