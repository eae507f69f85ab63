// The network built-ins (network_create_socket to network_set_config), the
// per-frame network pass and the shutdown, over the socket table
// (net/socket_table), its sockets (net/kx_socket) and servers
// (net/kx_server).
#pragma once
#include <cstdint>

// Clears the socket table and registers the built-ins.
void InitNetworkingFunctions();
// Frees every socket and server.
void Network_Shutdown();
// The per-frame network pass: pending connects and handshakes, servers,
// reads of client sockets, then the reliable layer's timers.
void Network_PollSockets();
// A new socket of a kind, as network_create_socket makes it (a datagram
// socket has its OS socket already); its table index or -1.
int32_t Network_CreateSocket(int32_t kind);
// The step's network pass (Network_PollSockets).
void Network_Update();
// Sends a buffer's first size bytes as one datagram, with the packet header
// (through the reliable layer for a reliable socket) or without; the bytes
// sent or a negative result.
int32_t Network_SendUdp(int32_t socket, const char* host, int32_t port, int32_t buffer, int32_t size,
                        bool withHeader);
