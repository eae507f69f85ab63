// Reliable UDP: a thin layer a UDP socket can be switched to
// (network_set_config 2). Its datagrams (little-endian) are
//   u32 CRC-32 of bytes 4 to the end (register from 0xFFFFFFFF, no final
//       inversion), u32 type (0 plain, 1 reliable, 2 acknowledgements),
//   type 0: the payload from byte 8;
//   types 1 and 2: u32 sequence number, then the user's bytes (1) or a list
//       of u32 acknowledged numbers (2).
// Sequence numbers count per connection (socket, peer) from 1, so the
// receiver delivers each reliable datagram once and in the order it was
// sent, holding early ones back. The receiver acknowledges what it got once
// a second (at once when its acknowledgement ring is full), also duplicates,
// whose first acknowledgement may have been lost; acknowledgements are plain
// datagrams that are never acknowledged themselves. The sender sends every
// unacknowledged datagram again every three seconds, and takes
// acknowledgements only from the peer it sent to.
//
// Everything runs under "SocketMutex". Peers, held datagrams and the resend
// queue are bounded; a destroyed socket's records go with it.
#pragma once
#include <cstdint>

class kxSocket;

constexpr int32_t kRelyHeaderSize = 12;
constexpr uint64_t kRelyAckInterval = 1000000;     // microseconds
constexpr uint64_t kRelyResendInterval = 3000000;  // microseconds
constexpr int32_t kRelyRing = 255;                 // waiting acknowledgements per peer
constexpr int32_t kRelyMaxPeers = 256;
constexpr int32_t kRelyWindow = 1024;              // how far ahead of the next expected number a datagram is held
constexpr int64_t kRelyMaxHeldBytes = 8 * 1024 * 1024;
constexpr int32_t kRelyMaxPending = 4096;
constexpr int64_t kRelyMaxPendingBytes = 16 * 1024 * 1024;

// Sends size bytes reliably; the user's bytes sent, -4 when the send took no
// more than the layer's header, -1 when refused (queue full, unknown host),
// another negative result of the send unchanged.
int32_t RELY_SendReliable(int32_t socket, const char* host, int32_t port, const uint8_t* data, int32_t size);
// Takes one datagram that arrived on a reliable socket; every payload it
// releases (in order) goes to the socket's PostPacket.
void RELY_Receive(kxSocket* socket, const uint8_t* datagram, int64_t length, const char* address, int32_t port);
// Per frame: acknowledgements due, resends due.
void RELY_Update();
// Drops the records of a destroyed socket.
void RELY_ForgetSocket(int32_t socket);
// Drops everything (shutdown).
void RELY_Reset();
