#include "net/reliable_udp.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <list>
#include <string>
#include <unordered_map>
#include <utility>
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

// What we know of one number a peer sent.
enum : uint8_t {
  NUMBER_SETTLED = 1,  // the peer acknowledged an acknowledgement of ours that carried it: it sends no more copies
  NUMBER_WAITING = 4,  // it goes in our next acknowledgement
  NUMBER_ACKS = 8,     // an acknowledgement datagram: a copy of it is harmless, never delivered
};
// A copy of these would not reach the game.
constexpr uint8_t kNumberQuiet = NUMBER_SETTLED | NUMBER_ACKS;

// The numbers a peer sent, in order of arrival, each with the CRC of its
// datagram. Kept apart by field: a look-up reads only numbers.
struct RelyNumbers {
  std::vector<uint32_t> number, crc;
  std::vector<uint8_t> flags;

  size_t Size() const { return number.size(); }
  void Add(uint32_t n, uint32_t c, uint8_t f) {
    number.push_back(n);
    crc.push_back(c);
    flags.push_back(f);
  }
  // Keeps the entries keep(i) holds for, in order.
  template <class Keep>
  void KeepIf(Keep keep) {
    size_t to = 0;
    for (size_t i = 0; i < Size(); ++i) {
      if (!keep(i)) continue;
      number[to] = number[i], crc[to] = crc[i], flags[to] = flags[i];
      ++to;
    }
    number.resize(to), crc.resize(to), flags.resize(to);
  }
};

// A sender whose reliable or acknowledgement datagram arrived on one of our
// reliable sockets.
struct RelyPeer {
  std::string address;
  int32_t port = 0;
  int32_t socket = -1;     // -1 once that socket is destroyed: the records wait for a new one on localPort
  int32_t localPort = 0;   // the port our socket is bound to (0 when not chosen)
  RelyNumbers numbers;
  int32_t waiting = 0;    // numbers marked NUMBER_WAITING
  int32_t unsettled = 0;  // numbers (not acknowledgement datagrams) a copy may still come of
  uint64_t lastAck = 0;
  uint64_t lastHeard = 0;
  std::deque<uint32_t> ackDatagrams;  // ours to it, still in the resend queue, oldest first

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
  int32_t failed = 0;  // sends the system refused (each still counts as a send)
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
// joins the resend queue like a reliable one; through `via` (a socket
// about to go) it is only sent.
void FlushAcks(RelyPeer& p, uint64_t now, kxSocket* via = nullptr) {
  if (p.waiting == 0) return;
  RelyNumbers& r = p.numbers;
  std::vector<uint8_t> list;
  list.reserve(size_t(p.waiting) * 4);
  const uint32_t sequence = NextSequence();
  for (size_t i = 0; i < r.Size(); ++i) {
    if (!(r.flags[i] & NUMBER_WAITING)) continue;
    r.flags[i] &= uint8_t(~NUMBER_WAITING);
    list.resize(list.size() + 4);
    Packet_WriteU32(list.data() + list.size() - 4, r.number[i]);
  }
  p.waiting = 0;
  p.lastAck = now;
  std::vector<uint8_t> d = Datagram(RELY_ACKS, sequence, list.data(), list.size());
  if (via) {
    via->SendToAddress(p.address.c_str(), p.port, d.data(), int64_t(d.size()));
    return;
  }
  SendRaw(p.socket, p.address, p.port, d);
  AddPending({sequence, std::move(d), p.address, p.port, p.socket, now, &p});
  p.ackDatagrams.push_back(sequence);
  // A peer that never acknowledges keeps only the newest few waiting; the
  // numbers the others carried are acknowledged again when copies come.
  if (int32_t(p.ackDatagrams.size()) > kRelyMaxAckDatagrams)
    RemovePending(State().bySequence.at(p.ackDatagrams.front()));
}

void MarkWaiting(RelyPeer& p, size_t i, uint64_t now) {
  if (p.numbers.flags[i] & NUMBER_WAITING) return;
  p.numbers.flags[i] |= NUMBER_WAITING;
  // One acknowledgement datagram holds at most kRelyRing - 1 numbers.
  if (++p.waiting >= kRelyRing - 1) FlushAcks(p, now);
}

// The peer acknowledged our datagram: it leaves the queue. When it was an
// acknowledgement datagram, the numbers it last carried are settled.
void AckReceived(int32_t socket, const char* address, int32_t port, uint32_t sequence) {
  RelyState& s = State();
  auto found = s.bySequence.find(sequence);
  if (found == s.bySequence.end()) return;
  PendingList::iterator it = found->second;
  // Only the peer the datagram went to can acknowledge it.
  if (it->socket != socket || it->port != port || it->address != address) return;
  if (RelyPeer* p = it->acksOf) {
    // Whichever datagram of ours carried them, the peer has them acknowledged.
    std::vector<uint32_t> carried;
    for (size_t at = kRelyHeaderSize; at + 4 <= it->datagram.size(); at += 4)
      carried.push_back(Packet_ReadU32(it->datagram.data() + at));
    std::sort(carried.begin(), carried.end());
    RelyNumbers& r = p->numbers;
    for (size_t i = 0; i < r.Size(); ++i) {
      if ((r.flags[i] & NUMBER_SETTLED) || !std::binary_search(carried.begin(), carried.end(), r.number[i]))
        continue;
      if (!(r.flags[i] & kNumberQuiet)) --p->unsettled;
      r.flags[i] |= NUMBER_SETTLED;
    }
  }
  RemovePending(it);
}

// The record of a sender on one of our sockets. A socket on a port that an
// earlier, destroyed socket was bound to takes that one's records of the
// sender. A new sender takes a place in the table; a full table gives up the
// peer silent longest among those no copy to be delivered may still come
// from (every reliable datagram of theirs settled), else among all.
RelyPeer* FindPeer(int32_t socket, int32_t localPort, const char* address, int32_t port, uint64_t now) {
  RelyState& s = State();
  for (RelyPeer& p : s.peers)
    if (p.Is(socket, address, port)) return &p;
  if (localPort > 0)
    for (RelyPeer& p : s.peers)
      if (p.localPort == localPort && p.Is(-1, address, port)) {
        p.socket = socket;
        return &p;
      }
  if (int32_t(s.peers.size()) >= kRelyMaxPeers) {
    auto quietest = s.peers.end();
    for (const bool settledOnly : {true, false}) {
      for (auto it = s.peers.begin(); it != s.peers.end(); ++it)
        if ((!settledOnly || it->unsettled == 0) && (quietest == s.peers.end() || it->lastHeard < quietest->lastHeard))
          quietest = it;
      if (quietest != s.peers.end()) break;
    }
    ErrorConsole->Output("RELY: too many peers, %s:%d is forgotten\n", quietest->address.c_str(), quietest->port);
    DropPeer(quietest);
  }
  RelyPeer& p = s.peers.emplace_back();
  p.address = address;
  p.port = port;
  p.socket = socket;
  p.localPort = localPort;
  p.lastAck = now;
  return &p;
}

// Makes room for one more number, a batch at a time: the oldest of those
// no copy to be delivered may come of go first; the others only when
// nothing else is left.
void MakeRoom(RelyPeer& p) {
  RelyNumbers& r = p.numbers;
  if (r.Size() < size_t(kRelyRemembered)) return;
  constexpr size_t kBatch = kRelyRemembered / 16;
  size_t settled = 0;
  for (size_t i = 0; i < r.Size() && settled < kBatch; ++i) settled += (r.flags[i] & kNumberQuiet) != 0;
  size_t unsettled = kBatch - settled;
  size_t gone = 0;
  r.KeepIf([&](size_t i) {
    const bool quiet = (r.flags[i] & kNumberQuiet) != 0;
    if (quiet ? gone >= settled : unsettled == 0) return true;
    if (quiet) ++gone;
    else --unsettled, --p.unsettled;
    if (r.flags[i] & NUMBER_WAITING) --p.waiting;
    return false;
  });
}

// False for a copy: a number remembered with the same contents, from
// whichever run of the peer; it is acknowledged again. A number met with
// other contents is a datagram of its own.
bool NoteReceived(RelyPeer& p, uint8_t type, uint32_t sequence, uint32_t crc, uint64_t now) {
  RelyNumbers& r = p.numbers;
  for (size_t i = 0; i < r.Size(); ++i) {
    if (r.number[i] != sequence || r.crc[i] != crc) continue;
    ErrorConsole->Output("Already received packet %d from %s:%d\n", int32_t(sequence), p.address.c_str(), p.port);
    MarkWaiting(p, i, now);
    return false;
  }
  MakeRoom(p);
  r.Add(sequence, crc, type == RELY_ACKS ? NUMBER_ACKS : 0);
  if (type != RELY_ACKS) ++p.unsettled;
  MarkWaiting(p, r.Size() - 1, now);
  return true;
}

}  // namespace

int32_t RELY_SendReliable(int32_t socket, const char* host, int32_t port, const uint8_t* data, int32_t size) {
  RelyState& s = State();
  char address[64];
  if (size < 0 || !Network_ResolveToText(host, address, sizeof address)) return -1;
  // A datagram no send can carry would wait out every resend in the queue.
  if (int64_t(size) + kRelyHeaderSize > kRelyMaxDatagram) {
    ErrorConsole->Output("RELY: %d bytes do not fit in one datagram, datagram to %s:%d refused\n", size, address,
                         port);
    return -1;
  }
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
  AddPending({sequence, std::move(d), to, port, socket, Timing_Time(), nullptr, 1, r < 0 ? 1 : 0});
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
  RelyPeer* p = FindPeer(id, socket->m_localPort, address, port, now);
  p->lastHeard = now;
  if (!NoteReceived(*p, type, Packet_ReadU32(d + 8), Packet_ReadU32(d), now)) return;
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
  for (RelyPeer& p : s.peers)
    if (p.waiting > 0 && now - p.lastAck > kRelyAckInterval) FlushAcks(p, now);
  // Oldest first; each one sent again goes to the tail.
  now = Timing_Time();
  for (size_t n = s.pending.size(); n > 0 && !s.pending.empty(); --n) {
    auto it = s.pending.begin();
    if (now - it->sendTime <= kRelyResendInterval) break;
    if (it->sends >= kRelyMaxSends) {
      if (!it->acksOf) {
        char failures[48] = "";
        if (it->failed > 0) std::snprintf(failures, sizeof failures, " (%d sends failed)", it->failed);
        ErrorConsole->Output("RELY: no acknowledgement from %s:%d after %d sends, datagram %u given up%s\n",
                             it->address.c_str(), it->port, it->sends, it->sequence, failures);
      }
      RemovePending(it);
      continue;
    }
    // A send the system refuses (a network gone for a while) is a send all
    // the same: the datagram waits for the next round, and goes only with
    // the line above.
    if (SendRaw(it->socket, it->address, it->port, it->datagram) < 0) ++it->failed;
    ++it->sends;
    it->sendTime = now;
    s.pending.splice(s.pending.end(), s.pending, it);
  }
}

void RELY_ForgetSocket(int32_t socket, kxSocket* endpoint) {
  RelyState& s = State();
  const uint64_t now = Timing_Time();
  for (auto it = s.peers.begin(); it != s.peers.end();) {
    auto next = std::next(it);
    if (it->socket == socket) {
      // What it owes goes now, while its port is still ours; our
      // acknowledgement datagrams cannot be sent again from it.
      if (endpoint && endpoint->m_os >= 0) FlushAcks(*it, now, endpoint);
      DropAckDatagrams(*it);
      if (it->localPort > 0) it->socket = -1;
      else s.peers.erase(it);
    }
    it = next;
  }
  // The game's datagrams that waited on the socket, named by destination.
  std::vector<std::pair<std::string, int32_t>> given;  // destination, datagrams
  for (auto it = s.pending.begin(); it != s.pending.end();) {
    auto next = std::next(it);
    if (it->socket == socket) {
      if (!it->acksOf) {
        const std::string to = it->address + ":" + std::to_string(it->port);
        auto g = std::find_if(given.begin(), given.end(), [&](const auto& e) { return e.first == to; });
        if (g == given.end()) given.emplace_back(to, 1);
        else ++g->second;
      }
      RemovePending(it);
    }
    it = next;
  }
  for (const auto& [to, count] : given)
    ErrorConsole->Output("RELY: socket %d destroyed, %d datagrams to %s never acknowledged\n", socket, count,
                         to.c_str());
}

void RELY_Reset() {
  RelyState& s = State();
  s.peers.clear();
  s.pending.clear();
  s.bySequence.clear();
  s.gameCount = 0;
  s.gameBytes = 0;
}
