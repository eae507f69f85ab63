#include "net/reliable_udp.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <list>
#include <string>
#include <unordered_map>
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

// A sender whose reliable or acknowledgement datagram arrived on one of our
// reliable sockets.
struct RelyPeer {
  std::string address;
  int32_t port = 0;
  int32_t socket = -1;
  // The ring of numbers received: the number, the acknowledgement datagram
  // of ours that carried it (0 before one did), and when the peer
  // acknowledged that datagram (0 before): from then on it sends no new
  // copy of the number.
  std::array<uint32_t, kRelyRing> received{};
  std::array<uint32_t, kRelyRing> carrier{};
  std::array<uint64_t, kRelyRing> settled{};
  int32_t filled = 0;  // slots written since the record was made
  int32_t acked = 0;   // first slot not yet acknowledged
  int32_t write = 0;   // next slot to write
  uint64_t lastAck = 0;
  uint64_t lastHeard = 0;
  std::deque<uint32_t> ackDatagrams;  // ours to it, still in the resend queue, oldest first

  int32_t Waiting() const { return (write - acked + kRelyRing) % kRelyRing; }
  bool Is(int32_t s, const char* a, int32_t p) const { return socket == s && port == p && address == a; }
};

struct RelyPending {
  uint32_t sequence;
  std::vector<uint8_t> datagram;
  std::string address;
  int32_t port;
  int32_t socket;
  uint64_t sendTime;
  RelyPeer* acksOf;  // the peer an acknowledgement datagram answers; null for the game's own
  int32_t sends = 1;
};
using PendingList = std::list<RelyPending>;

struct RelyState {
  uint32_t nextSequence = 1;  // the whole program's, never reset
  std::list<RelyPeer> peers;  // in order of creation
  PendingList pending;        // in order of sending
  std::unordered_map<uint32_t, PendingList::iterator> bySequence;
  int32_t gameCount = 0;  // the game's own datagrams in the queue
  int64_t gameBytes = 0;
};
RelyState& State() {
  static RelyState s;
  return s;
}

uint32_t NextSequence() {
  RelyState& s = State();
  const uint32_t n = s.nextSequence++;
  if (s.nextSequence == 0) s.nextSequence = 1;  // 0 is never a number
  return n;
}

int32_t SendRaw(int32_t socket, const std::string& address, int32_t port, const std::vector<uint8_t>& d) {
  kxSocket* s = Socket_Sender(socket);
  if (!s) return -1;
  return s->SendToAddress(address.c_str(), port, d.data(), int64_t(d.size()));
}

// A datagram of the layer: header, then the body.
std::vector<uint8_t> Datagram(uint8_t type, uint32_t sequence, const uint8_t* body, size_t size) {
  std::vector<uint8_t> d(size_t(kRelyHeaderSize) + size);
  Packet_WriteU32(d.data() + 4, type);
  Packet_WriteU32(d.data() + 8, sequence);
  if (size) std::memcpy(d.data() + kRelyHeaderSize, body, size);
  Packet_WriteU32(d.data(), CRC32_Calc(d.data() + 4, d.size() - 4));
  return d;
}

void RemovePending(PendingList::iterator it) {
  RelyState& s = State();
  if (RelyPeer* p = it->acksOf) {
    for (auto a = p->ackDatagrams.begin(); a != p->ackDatagrams.end(); ++a)
      if (*a == it->sequence) {
        p->ackDatagrams.erase(a);
        break;
      }
  } else {
    --s.gameCount;
    s.gameBytes -= int64_t(it->datagram.size());
  }
  s.bySequence.erase(it->sequence);
  s.pending.erase(it);
}

void AddPending(RelyPending&& e) {
  RelyState& s = State();
  const uint32_t sequence = e.sequence;
  // A number met again after the counter went round: the old entry goes.
  if (auto old = s.bySequence.find(sequence); old != s.bySequence.end()) RemovePending(old->second);
  s.pending.push_back(std::move(e));
  s.bySequence[sequence] = std::prev(s.pending.end());
}

// Our acknowledgement datagrams to the peer leave the queue.
void DropAckDatagrams(RelyPeer& p) {
  RelyState& s = State();
  while (!p.ackDatagrams.empty()) RemovePending(s.bySequence.at(p.ackDatagrams.front()));
}

void DropPeer(std::list<RelyPeer>::iterator p) {
  DropAckDatagrams(*p);
  State().peers.erase(p);
}

// Sends the peer's waiting numbers as one acknowledgement datagram, which
// joins the resend queue like a reliable one.
void FlushAcks(RelyPeer& p, uint64_t now) {
  const int32_t n = p.Waiting();
  if (n == 0) return;
  std::vector<uint8_t> list(size_t(n) * 4);
  const uint32_t sequence = NextSequence();
  for (int32_t i = 0; i < n; ++i) {
    const int32_t slot = (p.acked + i) % kRelyRing;
    Packet_WriteU32(list.data() + 4 * i, p.received[size_t(slot)]);
    p.carrier[size_t(slot)] = sequence;
  }
  std::vector<uint8_t> d = Datagram(RELY_ACKS, sequence, list.data(), list.size());
  SendRaw(p.socket, p.address, p.port, d);
  AddPending({sequence, std::move(d), p.address, p.port, p.socket, now, &p});
  p.ackDatagrams.push_back(sequence);
  // A peer that never acknowledges keeps only the newest few waiting.
  if (int32_t(p.ackDatagrams.size()) > kRelyMaxAckDatagrams)
    RemovePending(State().bySequence.at(p.ackDatagrams.front()));
  p.acked = p.write;
  p.lastAck = now;
}

// The peer acknowledged our datagram: it leaves the queue. When it was an
// acknowledgement datagram, the numbers it carried are settled.
void AckReceived(int32_t socket, const char* address, int32_t port, uint32_t sequence) {
  RelyState& s = State();
  auto found = s.bySequence.find(sequence);
  if (found == s.bySequence.end()) return;
  PendingList::iterator it = found->second;
  // Only the peer the datagram went to can acknowledge it.
  if (it->socket != socket || it->port != port || it->address != address) return;
  if (RelyPeer* p = it->acksOf)
    for (int32_t i = 0; i < p->filled; ++i)
      if (p->carrier[size_t(i)] == sequence) p->settled[size_t(i)] = std::max<uint64_t>(Timing_Time(), 1);
  RemovePending(it);
}

RelyPeer* FindPeer(int32_t socket, const char* address, int32_t port, uint64_t now) {
  RelyState& s = State();
  for (RelyPeer& p : s.peers)
    if (p.Is(socket, address, port)) return &p;
  if (int32_t(s.peers.size()) >= kRelyMaxPeers) {
    auto quietest = s.peers.begin();
    for (auto it = s.peers.begin(); it != s.peers.end(); ++it)
      if (it->lastHeard < quietest->lastHeard) quietest = it;
    if (now - quietest->lastHeard <= kRelyPeerIdle) return nullptr;
    DropPeer(quietest);
  }
  RelyPeer& p = s.peers.emplace_back();
  p.address = address;
  p.port = port;
  p.socket = socket;
  p.lastAck = now;
  return &p;
}

// A new run of the peer on the same address numbers from 1 again, and its
// numbers meet those the old run left in the ring. Every number from the
// ring's oldest slot up to the one met again came before it, from the old
// run, except the numbers below it that came after it: the new run's own,
// taken already. Those stay, waiting to be acknowledged again (the
// acknowledgement datagrams of ours that carried any of them answered the
// old run too, and leave the queue); the rest is forgotten. The game's own
// datagrams to the address stay in the queue and go on to the new run.
void StartedAgain(RelyPeer& p, int32_t met) {
  ErrorConsole->Output("RELY: %s:%d started again, its earlier datagrams are forgotten\n", p.address.c_str(), p.port);
  const int32_t oldest = p.filled < kRelyRing ? 0 : p.write;
  const int32_t count = p.filled;
  const int32_t metAt = (met - oldest + kRelyRing) % kRelyRing;
  const uint32_t number = p.received[size_t(met)];
  std::array<uint32_t, kRelyRing> kept{};
  int32_t n = 0;
  for (int32_t k = metAt + 1; k < count; ++k) {
    const uint32_t r = p.received[size_t((oldest + k) % kRelyRing)];
    if (r < number) kept[size_t(n++)] = r;
  }
  DropAckDatagrams(p);
  p.received = kept;
  p.carrier.fill(0);
  p.settled.fill(0);
  p.filled = p.write = n;
  p.acked = 0;
}

// False for a number already received. A number met again is a copy the
// peer sent again, or one the network held back, unless the peer settled
// it more than kRelyLateCopy ago: no copy of it is under way any more, and
// the number comes from a new run of the peer.
bool NoteReceived(RelyPeer& p, uint32_t sequence, uint64_t now) {
  for (int32_t i = 0; i < p.filled; ++i) {
    if (p.received[size_t(i)] != sequence) continue;
    const uint64_t settled = p.settled[size_t(i)];
    if (settled == 0 || now - settled <= kRelyLateCopy) {
      ErrorConsole->Output("Already received packet %d from %s:%d\n", int32_t(sequence), p.address.c_str(), p.port);
      return false;
    }
    StartedAgain(p, i);
    break;
  }
  const size_t slot = size_t(p.write);
  p.received[slot] = sequence;
  p.carrier[slot] = 0;
  p.settled[slot] = 0;
  p.write = (p.write + 1) % kRelyRing;
  if (p.filled < kRelyRing) ++p.filled;
  // The ring must not run over the numbers still waiting.
  if (p.Waiting() == kRelyRing - 1) FlushAcks(p, now);
  return true;
}

}  // namespace

int32_t RELY_SendReliable(int32_t socket, const char* host, int32_t port, const uint8_t* data, int32_t size) {
  RelyState& s = State();
  char address[64];
  if (size < 0 || !Network_ResolveToText(host, address, sizeof address)) return -1;
  if (s.gameCount >= kRelyMaxPending || s.gameBytes + size > kRelyMaxPendingBytes) {
    ErrorConsole->Output("RELY: resend queue is full, datagram to %s:%d refused\n", address, port);
    return -1;
  }
  const uint32_t sequence = NextSequence();
  std::vector<uint8_t> d = Datagram(RELY_RELIABLE, sequence, data, size_t(size));
  const std::string to = address;
  const int32_t r = SendRaw(socket, to, port, d);
  ++s.gameCount;
  s.gameBytes += int64_t(d.size());
  AddPending({sequence, std::move(d), to, port, socket, Timing_Time(), nullptr});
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
  const uint64_t now = Timing_Time();
  const int32_t id = socket->m_index;
  RelyPeer* p = FindPeer(id, address, port, now);
  if (!p) {
    ErrorConsole->Output("RELY: too many peers, datagram from %s:%d discarded\n", address, port);
    return;
  }
  p->lastHeard = now;
  if (!NoteReceived(*p, Packet_ReadU32(d + 8), now)) return;
  if (type == RELY_RELIABLE) {
    socket->PostPacket(d + kRelyHeaderSize, length - kRelyHeaderSize);
    return;
  }
  const int64_t count = (length - kRelyHeaderSize) / 4;
  for (int64_t i = 0; i < count; ++i) AckReceived(id, address, port, Packet_ReadU32(d + kRelyHeaderSize + 4 * i));
}

void RELY_Update() {
  RelyState& s = State();
  uint64_t now = Timing_Time();
  for (auto it = s.peers.begin(); it != s.peers.end();) {
    auto next = std::next(it);
    // A peer silent this long has gone (or never was: a forged sender); our
    // acknowledgements to it go with its record.
    if (now - it->lastHeard > kRelyPeerIdle) DropPeer(it);
    else if (it->Waiting() > 0 && now - it->lastAck > kRelyAckInterval) FlushAcks(*it, now);
    it = next;
  }
  // Oldest first; each one sent again goes to the tail.
  now = Timing_Time();
  for (size_t n = s.pending.size(); n > 0 && !s.pending.empty(); --n) {
    auto it = s.pending.begin();
    if (now - it->sendTime <= kRelyResendInterval) break;
    if (it->sends >= kRelyMaxSends) {
      if (!it->acksOf)
        ErrorConsole->Output("RELY: no acknowledgement from %s:%d after %d sends, datagram %u given up\n",
                             it->address.c_str(), it->port, it->sends, it->sequence);
      RemovePending(it);
      continue;
    }
    if (SendRaw(it->socket, it->address, it->port, it->datagram) < 0) {
      RemovePending(it);
      continue;
    }
    ++it->sends;
    it->sendTime = now;
    s.pending.splice(s.pending.end(), s.pending, it);
  }
}

void RELY_ForgetSocket(int32_t socket) {
  RelyState& s = State();
  for (auto it = s.peers.begin(); it != s.peers.end();) {
    auto next = std::next(it);
    if (it->socket == socket) DropPeer(it);
    it = next;
  }
  for (auto it = s.pending.begin(); it != s.pending.end();) {
    auto next = std::next(it);
    if (it->socket == socket) RemovePending(it);
    it = next;
  }
}

void RELY_Reset() {
  RelyState& s = State();
  s.peers.clear();
  s.pending.clear();
  s.bySequence.clear();
  s.gameCount = 0;
  s.gameBytes = 0;
}
