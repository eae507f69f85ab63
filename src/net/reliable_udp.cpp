#include "net/reliable_udp.h"

#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/crc32.h"
#include "base/timing.h"
#include "net/kx_socket.h"
#include "net/network_layer.h"
#include "net/packet_framing.h"
#include "net/socket_table.h"

namespace {

enum : uint8_t { RELY_PLAIN = 0, RELY_RELIABLE = 1, RELY_ACKS = 2 };

// One connection: a socket of this game and a peer's address and port.
struct RelyPeer {
  std::string address;
  int32_t port = 0;
  int32_t socket = -1;
  uint32_t nextSend = 1;      // the number of the next reliable datagram sent to it
  uint32_t nextExpected = 1;  // the number of the next one it must deliver
  std::map<uint32_t, std::vector<uint8_t>> held;  // arrived early, by number
  int64_t heldBytes = 0;
  std::vector<uint32_t> acks;  // numbers received and not yet acknowledged
  uint64_t lastAck = 0;
};

struct RelyPending {
  int32_t socket;
  std::string address;
  int32_t port;
  uint32_t sequence;
  std::vector<uint8_t> datagram;
  uint64_t sendTime;
};

struct RelyState {
  std::deque<RelyPeer> peers;
  std::deque<RelyPending> pending;
  int64_t pendingBytes = 0;
};
RelyState& State() {
  static RelyState s;
  return s;
}

RelyPeer* FindPeer(int32_t socket, const char* address, int32_t port, bool make) {
  RelyState& s = State();
  for (RelyPeer& p : s.peers)
    if (p.socket == socket && p.port == port && p.address == address) return &p;
  if (!make || int32_t(s.peers.size()) >= kRelyMaxPeers) return nullptr;
  RelyPeer& p = s.peers.emplace_back();
  p.address = address;
  p.port = port;
  p.socket = socket;
  p.lastAck = Timing_Time();
  return &p;
}

void Seal(std::vector<uint8_t>& d) { Packet_WriteU32(d.data(), CRC32_Calc(d.data() + 4, d.size() - 4)); }

int32_t SendRaw(int32_t socket, const std::string& address, int32_t port, const std::vector<uint8_t>& d) {
  kxSocket* s = Socket_Sender(socket);
  if (!s) return -1;
  return s->SendToAddress(address.c_str(), port, d.data(), int64_t(d.size()));
}

// Acknowledgements are plain: they are never acknowledged, nor sent again.
void SendAcks(RelyPeer& p) {
  if (p.acks.empty()) return;
  std::vector<uint8_t> d(size_t(kRelyHeaderSize) + 4 * p.acks.size());
  Packet_WriteU32(d.data() + 4, RELY_ACKS);
  Packet_WriteU32(d.data() + 8, 0);
  for (size_t i = 0; i < p.acks.size(); ++i) Packet_WriteU32(d.data() + kRelyHeaderSize + 4 * i, p.acks[i]);
  Seal(d);
  SendRaw(p.socket, p.address, p.port, d);
  p.acks.clear();
  p.lastAck = Timing_Time();
}

void NoteForAck(RelyPeer& p, uint32_t sequence) {
  p.acks.push_back(sequence);
  if (int32_t(p.acks.size()) >= kRelyRing) SendAcks(p);
}

void TakeAcks(int32_t socket, const char* address, int32_t port, const uint8_t* list, int64_t count) {
  RelyState& s = State();
  for (int64_t i = 0; i < count; ++i) {
    const uint32_t sequence = Packet_ReadU32(list + 4 * i);
    for (auto it = s.pending.begin(); it != s.pending.end(); ++it) {
      // Only the peer the datagram went to can acknowledge it.
      if (it->sequence != sequence || it->socket != socket || it->port != port || it->address != address) continue;
      s.pendingBytes -= int64_t(it->datagram.size());
      s.pending.erase(it);
      break;
    }
  }
}

}  // namespace

int32_t RELY_SendReliable(int32_t socket, const char* host, int32_t port, const uint8_t* data, int32_t size) {
  RelyState& s = State();
  char address[64];
  if (size < 0 || !Network_ResolveToText(host, address, sizeof address)) return -1;
  if (int32_t(s.pending.size()) >= kRelyMaxPending || s.pendingBytes + size > kRelyMaxPendingBytes) {
    ErrorConsole->Output("RELY: resend queue is full, datagram to %s:%d refused\n", address, port);
    return -1;
  }
  RelyPeer* p = FindPeer(socket, address, port, true);
  if (!p) return -1;
  std::vector<uint8_t> d(size_t(kRelyHeaderSize) + size_t(size));
  const uint32_t sequence = p->nextSend++;
  Packet_WriteU32(d.data() + 4, RELY_RELIABLE);
  Packet_WriteU32(d.data() + 8, sequence);
  if (size) std::memcpy(d.data() + kRelyHeaderSize, data, size_t(size));
  Seal(d);
  const int32_t r = SendRaw(socket, address, port, d);
  s.pendingBytes += int64_t(d.size());
  s.pending.push_back({socket, address, port, sequence, std::move(d), Timing_Time()});
  if (r > kRelyHeaderSize) return r - kRelyHeaderSize;
  return r >= 0 ? -4 : r;
}

void RELY_Receive(kxSocket* socket, const uint8_t* d, int64_t length, const char* address, int32_t port) {
  if (length < 8) {
    ErrorConsole->Output("RELY: malformed packet from %s:%d (unknown type).  discarding!\n", address, port);
    return;
  }
  if (CRC32_Calc(d + 4, size_t(length - 4)) != Packet_ReadU32(d)) {
    ErrorConsole->Output("RELY: crc on incoming packet from %s:%d does not match, discarding!\n", address, port);
    return;
  }
  const uint8_t type = d[4];
  if (type == RELY_PLAIN) {
    socket->PostPacket(d + 8, length - 8);
    return;
  }
  if ((type != RELY_RELIABLE && type != RELY_ACKS) || length < kRelyHeaderSize) {
    ErrorConsole->Output("RELY: malformed packet from %s:%d (unknown type).  discarding!\n", address, port);
    return;
  }
  const int32_t id = socket->m_index;
  if (type == RELY_ACKS) {
    TakeAcks(id, address, port, d + kRelyHeaderSize, (length - kRelyHeaderSize) / 4);
    return;
  }
  RelyPeer* p = FindPeer(id, address, port, true);
  if (!p) {
    ErrorConsole->Output("RELY: too many peers, datagram from %s:%d discarded\n", address, port);
    return;
  }
  const uint32_t sequence = Packet_ReadU32(d + 8);
  const uint8_t* payload = d + kRelyHeaderSize;
  const int64_t size = length - kRelyHeaderSize;
  // Before the next expected number, or held already: a copy the sender
  // resent because our acknowledgement was lost. It is acknowledged again.
  if (sequence < p->nextExpected || p->held.count(sequence)) {
    ErrorConsole->Output("Already received packet %d from %s:%d\n", int32_t(sequence), address, port);
    NoteForAck(*p, sequence);
    return;
  }
  if (sequence != p->nextExpected) {
    // Too far ahead, or too much held: dropped unacknowledged, so it comes again.
    if (sequence - p->nextExpected > uint32_t(kRelyWindow) || p->heldBytes + size > kRelyMaxHeldBytes) return;
    p->held.emplace(sequence, std::vector<uint8_t>(payload, payload + size));
    p->heldBytes += size;
    NoteForAck(*p, sequence);
    return;
  }
  NoteForAck(*p, sequence);
  ++p->nextExpected;
  socket->PostPacket(payload, size);
  for (auto it = p->held.find(p->nextExpected); it != p->held.end(); it = p->held.find(p->nextExpected)) {
    std::vector<uint8_t> bytes = std::move(it->second);
    p->heldBytes -= int64_t(bytes.size());
    p->held.erase(it);
    ++p->nextExpected;
    socket->PostPacket(bytes.data(), int64_t(bytes.size()));
  }
}

void RELY_Update() {
  RelyState& s = State();
  const uint64_t now = Timing_Time();
  for (RelyPeer& p : s.peers)
    if (!p.acks.empty() && now - p.lastAck > kRelyAckInterval) SendAcks(p);
  // Oldest first; each resent datagram goes to the tail.
  for (size_t n = s.pending.size(); n > 0 && !s.pending.empty(); --n) {
    if (now - s.pending.front().sendTime <= kRelyResendInterval) break;
    RelyPending e = std::move(s.pending.front());
    s.pending.pop_front();
    if (SendRaw(e.socket, e.address, e.port, e.datagram) < 0) {
      s.pendingBytes -= int64_t(e.datagram.size());
      continue;
    }
    e.sendTime = now;
    s.pending.push_back(std::move(e));
  }
}

void RELY_ForgetSocket(int32_t socket) {
  RelyState& s = State();
  for (auto it = s.peers.begin(); it != s.peers.end();) it = it->socket == socket ? s.peers.erase(it) : it + 1;
  for (auto it = s.pending.begin(); it != s.pending.end();) {
    if (it->socket != socket) {
      ++it;
      continue;
    }
    s.pendingBytes -= int64_t(it->datagram.size());
    it = s.pending.erase(it);
  }
}

void RELY_Reset() {
  RelyState& s = State();
  s.peers.clear();
  s.pending.clear();
  s.pendingBytes = 0;
}
