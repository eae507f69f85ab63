#include "net/reliable_udp.h"

#include <ext/pb_ds/assoc_container.hpp>
#include <ext/pb_ds/tree_policy.hpp>
#include <sys/random.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <list>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/console.h"
#include "base/crc32.h"
#include "base/digests.h"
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

// The numbers a peer sent, in order of arrival, each with the keyed digest
// of its datagram and the last acknowledgement datagram of ours that
// carried it. Kept apart by field: a look-up reads only numbers.
struct RelyNumbers {
  std::vector<uint32_t> number;
  std::vector<uint64_t> digest;
  std::vector<uint32_t> carriedBy;  // 0 before the first
  std::vector<uint8_t> flags;

  size_t Size() const { return number.size(); }
  void Add(uint32_t n, uint64_t d, uint8_t f) {
    number.push_back(n);
    digest.push_back(d);
    carriedBy.push_back(0);
    flags.push_back(f);
  }
  // Keeps the entries keep(i) holds for, in order.
  template <class Keep>
  void KeepIf(Keep keep) {
    size_t to = 0;
    for (size_t i = 0; i < Size(); ++i) {
      if (!keep(i)) continue;
      number[to] = number[i], digest[to] = digest[i], carriedBy[to] = carriedBy[i], flags[to] = flags[i];
      ++to;
    }
    number.resize(to), digest.resize(to), carriedBy.resize(to), flags.resize(to);
  }
};

struct RelyPeer;

// Why a peer of a full table gives its place to a new sender, from the
// least to the most it loses by it. None loses what was delivered: the
// numbers of its that a copy may still come of stay with it as a former
// peer (as the former peers' bounds allow), and its next datagram asks for
// a place again.
enum Displaced : uint8_t {
  GONE,             // not heard for as long as resends go on
  IDLE,             // its numbers all settled, nothing owed, quiet for kRelyAckSilence: it loses nothing
  UNACKNOWLEDGING,  // acknowledging none of the game's data for kRelyAckSilence
  CROWDED,          // acknowledging none of it for kRelyAckGrace, on an address holding more places
  LAST,             // the last to come of those not kept
  KEPT,             // taking the game's data: the last to come of these, when no other gives its place
  kDisplacedKinds
};

// A placed peer's entry in the table's order of giving places (Displace):
// within its reason, by (first, second, third), the last unique.
struct PlaceKey {
  uint64_t first = 0, second = 0, third = 0;
  RelyPeer* peer = nullptr;
  bool operator<(const PlaceKey& o) const {
    return std::tie(first, second, third) < std::tie(o.first, o.second, o.third);
  }
  bool operator==(const PlaceKey&) const = default;
};

// The claim a peer's numbers not yet settled have to be remembered once it
// gives its place, in order: none for a peer that never acknowledged the
// game's data or has been silent for kRelyFormerStale (the longest silent
// first); then one that sent no copy of its datagrams for kRelyStillSending
// before one still sending them (whose acknowledgements are lost: a copy
// may come any moment); then the fewer of the game's datagrams it
// acknowledged for the numbers it holds, the weaker; the longest silent
// first among equals. The former peers' bounds keep the strongest claims.
struct FormerRank {
  bool proven = false;
  bool sending = false;
  int64_t credit = 0;  // the game's datagrams it acknowledged, less the numbers it holds (0 without a claim)
  uint64_t heard = 0;
  uint64_t serial = 0;
  int32_t numbers = 0;  // (not compared) the numbers it holds
  uint64_t copied = 0;  // (not compared) when its last copy came
  RelyPeer* peer = nullptr;
  bool operator<(const FormerRank& o) const {
    return std::tie(proven, sending, credit, heard, serial) <
           std::tie(o.proven, o.sending, o.credit, o.heard, o.serial);
  }
};

// A sender whose reliable or acknowledgement datagram arrived on one of our
// reliable sockets: with a place in the table, or (a former peer) only the
// numbers of its that a copy may still come of, until it asks for a place
// again or the former peers' bounds need its room.
//
// Only an acknowledgement of the game's own data is a peer's progress: an
// acknowledgement of our acknowledgement datagrams answers the layer's own
// traffic, which any peer (a crowd too) keeps up without taking anything
// the game sends. So `lastAcked`, `proven` and `taken` count the game's
// datagrams alone, and a peer is heard (`lastHeard`) when its own reliable
// datagram comes or it acknowledges the game's data.
struct RelyPeer {
  std::string address;
  int32_t port = 0;
  int32_t socket = -1;     // -1 once that socket is destroyed: the records wait for a new one on localPort
  int32_t localPort = 0;   // the port our socket is bound to (0 when not chosen)
  bool placed = true;
  uint64_t serial = 0;     // the order records were made in
  RelyNumbers numbers;
  int32_t waiting = 0;    // numbers marked NUMBER_WAITING, and `unremembered`
  int32_t fresh = 0;      // of those, the ones that arrived (new or again) since the last round
  // Its acknowledgement datagrams taken when the window had no room to
  // remember them: acknowledged in the next round all the same.
  std::vector<uint32_t> unremembered;
  int32_t unsettled = 0;  // numbers (not acknowledgement datagrams) a copy may still come of
  uint64_t lastAck = 0;
  uint64_t lastHeard = 0;  // its last reliable datagram, or acknowledgement of the game's data
  bool heard = false;  // any datagram of its since our last acknowledgement round
  uint64_t made = 0;
  uint64_t placedAt = 0;   // when it took the place it holds
  uint64_t placing = 0;    // the order places were taken in
  uint64_t lastSpoke = 0;  // when its last reliable datagram (not acknowledgements) came
  uint64_t lastAcked = 0;  // when it last acknowledged one of the game's datagrams
  uint64_t lastCopy = 0;   // when a copy of a datagram of its last came (0: none)
  bool proven = false;     // it has acknowledged one of the game's datagrams
  int64_t taken = 0;       // the game's datagrams it acknowledged
  // (vectors, not deques: they hold a few dozen at most, and a record made
  // for each new sender allocates nothing before it is used)
  std::vector<uint32_t> ackDatagrams;  // ours to it, still in the resend queue, oldest first
  // The newest kRelyAcksRemembered acknowledgement datagrams of ours to it,
  // in the resend queue or not, in order of sending: its acknowledgement of
  // one settles what it carried.
  std::vector<uint32_t> acksSent;
  // With a place: where it stands in the table's indexes (Reindex), and
  // when that may next change by time alone. Without one: its entry in the
  // former peers' order, while it is in it.
  Displaced level = LAST;
  bool grace = false;  // a candidate of its address's crowd
  PlaceKey placeKey, graceKey;
  uint64_t wake = 0;
  uint64_t lookedAt = 0;  // the last look for a place to give that passed it over
  bool ranked = false;
  FormerRank rank;

  // How long it has acknowledged none of the game's datagrams (since it was
  // made, when it never did).
  uint64_t Unacknowledging(uint64_t now) const { return now - AckedSince(); }
  uint64_t AckedSince() const { return std::max(made, proven ? lastAcked : 0); }
};

// Who a record or a destination is: our socket and the remote address and
// port; for a record whose socket is destroyed (socket -1), the port that
// socket was bound to, which a new socket on it takes over.
struct RelyKey {
  int32_t socket = -1;
  int32_t localPort = 0;
  int32_t port = 0;
  std::string address;
  bool operator==(const RelyKey&) const = default;
};

// The game's datagrams waiting for one destination, and what came from it
// (heard and acknowledged as for a peer: its own reliable datagrams, its
// acknowledgements of the game's data).
struct RelyDestination {
  int32_t count = 0;
  int64_t bytes = 0;
  uint64_t since = 0;      // when the first of those waiting was accepted
  uint64_t lastHeard = 0;  // 0: not since
  uint64_t lastAcked = 0;  // the game's data
  // Their numbers in order of acceptance; some may have left the queue
  // (skipped, and dropped once they outnumber those waiting).
  std::deque<uint32_t> order;

  bool Silent(uint64_t now) const { return now - std::max(since, lastHeard) > kRelyPeerGone; }
  uint64_t Unacknowledging(uint64_t now) const { return now - std::max(since, lastAcked); }
};

struct RelyPending {
  uint32_t sequence;
  std::vector<uint8_t> datagram;
  std::string address;
  int32_t port;
  int32_t socket;
  uint64_t sendTime;
  RelyPeer* acksOf;  // the peer an acknowledgement datagram answers; null for the game's own
  RelyDestination* dest = nullptr;  // the game's own: where it goes
  int32_t sends = 1;
  int32_t failed = 0;  // sends the system refused (each still counts as a send)
};
using PendingList = std::list<RelyPending>;

// The lines a peer's traffic causes, by kind. Each peer writes at most one
// line of a kind a second, and a count of the others once the second is
// over; past kRelyLinedPeers peers of a kind in one second the rest share
// one count.
enum LineKind : uint8_t {
  LINE_CRC,        // a datagram whose CRC does not match
  LINE_MALFORMED,  // too short, or of an unknown type
  LINE_COPY,       // a copy of a datagram already delivered
  LINE_FORGOTTEN,  // a peer gave its place to a new one
  LINE_NO_PEER,    // a new peer found no room in the table
  LINE_NO_NUMBER,  // a peer's numbers not yet settled fill its window
  LINE_QUEUE,      // the game's datagram to a peer refused: the queue is full
  LINE_GIVEN_UP,   // the game's datagram to a peer given up unacknowledged
  LINE_KINDS
};
constexpr const char* kLineSummary[LINE_KINDS] = {
    "crc does not match, discarded",
    "malformed, discarded",
    "already received, discarded",
    "too many peers, one gave its place for each",
    "too many peers, none can give its place, refused",
    "numbers not yet settled fill the window, refused",
    "no room in the resend queue, datagrams to it refused",
    "never acknowledged, datagrams to it given up",
};
constexpr int32_t kRelyLinedPeers = 2;  // peers of one kind with lines of their own in a second

struct LineLimit {
  LineKind kind;
  std::string address;
  int32_t port;
  uint64_t since;  // the start of its second
  int64_t more;    // lines not written in it
};

// The layer's key, from the system's random source, drawn at start: the
// digests of datagrams and the hash of the tables' keys use it, so no one
// outside can make two datagrams with one digest or crowd a table's bucket.
struct LayerKey {
  uint64_t k[2] = {0, 0};
  LayerKey() {
    uint8_t bytes[16];
    size_t got = 0;
    while (got < sizeof bytes) {
      const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
      if (n <= 0) break;
      got += size_t(n);
    }
    if (got < sizeof bytes) {
      std::random_device device;  // the system's source by another road
      for (uint8_t& b : bytes) b = uint8_t(device());
    }
    std::memcpy(k, bytes, sizeof bytes);
  }
};
const LayerKey& Key() {
  static const LayerKey key;
  return key;
}

struct RelyKeyHash {
  size_t operator()(const RelyKey& k) const {
    uint8_t b[12 + 64];
    const size_t n = std::min(k.address.size(), size_t(64));
    std::memcpy(b, &k.socket, 4);
    std::memcpy(b + 4, &k.localPort, 4);
    std::memcpy(b + 8, &k.port, 4);
    std::memcpy(b + 12, k.address.data(), n);
    return size_t(SipHash24(Key().k[0], Key().k[1], b, 12 + n));
  }
};

using PeerList = std::list<RelyPeer>;

struct TextHash {
  size_t operator()(const std::string& text) const {
    return size_t(SipHash24(Key().k[0], Key().k[1], text.data(), text.size()));
  }
};

// The places of one address, and those of its peers that its crowd gives
// first (acknowledging none of the game's data for kRelyAckGrace).
struct AddressPlaces {
  int32_t places = 0;
  std::set<PlaceKey> grace;
};

// What the former peers below a claim hold in all, and the most one holds:
// kept in each node of their tree, so that what a claim can make room for
// is found in a walk down it.
struct FormerSums {
  int64_t records = 0, numbers = 0;
  int32_t most = 0;
};
template <class NodeCItr, class NodeItr, class CmpFn, class Alloc>
struct FormerTotals {
  using metadata_type = FormerSums;
  void operator()(NodeItr it, NodeCItr end) {
    const FormerRank& r = **it;
    FormerSums m{1, r.numbers, r.numbers};
    for (const NodeItr child : {it.get_l_child(), it.get_r_child()}) {
      if (child == end) continue;
      const FormerSums& c = child.get_metadata();
      m.records += c.records;
      m.numbers += c.numbers;
      m.most = std::max(m.most, c.most);
    }
    const_cast<FormerSums&>(it.get_metadata()) = m;
  }
  virtual NodeCItr node_begin() const = 0;
  virtual NodeCItr node_end() const = 0;
  virtual ~FormerTotals() = default;
};
using FormerTree =
    __gnu_pbds::tree<FormerRank, __gnu_pbds::null_type, std::less<FormerRank>, __gnu_pbds::rb_tree_tag, FormerTotals>;
// (when, record serial, record)
using TimedPeers = std::set<std::tuple<uint64_t, uint64_t, RelyPeer*>>;

struct RelyState {
  uint32_t nextSequence = 1;  // the whole program's, never reset
  uint64_t serials = 0;
  uint64_t looks = 0;         // looks for a place to give (Displace)
  uint64_t placings = 0;
  PeerList peers;             // with a place, in order of creation
  PeerList formers;           // without one, in order of giving it up
  std::unordered_map<RelyKey, PeerList::iterator, RelyKeyHash> records;  // both
  // The table's order of giving places: the placed peers by reason (but
  // CROWDED, which is decided by address), when each may next change
  // reason by time alone, and the places and crowd of each address, the
  // addresses with a crowd by their places.
  std::set<PlaceKey> levels[kDisplacedKinds];
  TimedPeers wakes;
  std::unordered_map<std::string, AddressPlaces, TextHash> addresses;
  std::set<std::pair<int32_t, std::string>> crowded;
  // The former peers by claim; those with one by when they were heard, and
  // those still sending by when their last copy came (kRelyFormerStale and
  // kRelyStillSending after those, they are ranked again).
  FormerTree ranks;
  TimedPeers claims, sending;
  int64_t formerNumbers = 0;    // the numbers former peers hold
  PendingList pending;        // in order of sending
  std::unordered_map<uint32_t, PendingList::iterator> bySequence;
  std::unordered_map<RelyKey, RelyDestination, RelyKeyHash> destinations;  // of the game's datagrams waiting
  int32_t gameCount = 0;  // the game's own datagrams in the queue
  int64_t gameBytes = 0;
  std::vector<LineLimit> limits;           // at most kRelyLinedPeers a kind
  LineLimit others[LINE_KINDS] = {};       // the rest, by kind (since 0: none)
  int64_t steps = 0;                       // entries the receiving side looked at
};

RelyState& State() {
  static RelyState s;
  return s;
}

RelyKey KeyOf(int32_t socket, int32_t localPort, const char* address, int32_t port) {
  return RelyKey{socket, socket < 0 ? localPort : 0, port, address};
}
RelyKey KeyOf(const RelyPeer& p) { return KeyOf(p.socket, p.localPort, p.address.c_str(), p.port); }

// Writes the counts of the seconds that are over; a peer whose second
// passed without more lines leaves the table.
void FlushLines(uint64_t now) {
  RelyState& s = State();
  for (auto it = s.limits.begin(); it != s.limits.end();) {
    if (now - it->since < kRelyAckInterval) {
      ++it;
      continue;
    }
    if (it->more == 0) {
      it = s.limits.erase(it);
      continue;
    }
    ErrorConsole->Output("RELY: %lld more from %s:%d in the last second: %s\n", (long long)it->more,
                         it->address.c_str(), it->port, kLineSummary[it->kind]);
    it->since = now;
    it->more = 0;
    ++it;
  }
  for (int k = 0; k < LINE_KINDS; ++k) {
    LineLimit& o = s.others[k];
    if (o.more == 0 || now - o.since < kRelyAckInterval) continue;
    ErrorConsole->Output("RELY: %lld more from other peers in the last second: %s\n", (long long)o.more,
                         kLineSummary[k]);
    o.more = 0;
  }
}

// One line a traffic of the peer caused, within the limits above.
[[gnu::format(printf, 4, 5)]] void Line(LineKind kind, const std::string& address, int32_t port, const char* format,
                                        ...) {
  RelyState& s = State();
  const uint64_t now = Timing_Time();
  FlushLines(now);
  int32_t lined = 0;
  for (LineLimit& l : s.limits) {
    if (l.kind != kind) continue;
    if (l.port == port && l.address == address) {
      ++l.more;
      return;
    }
    ++lined;
  }
  if (lined >= kRelyLinedPeers) {
    LineLimit& o = s.others[kind];
    if (o.more++ == 0) o.since = now;
    return;
  }
  s.limits.push_back({kind, address, port, now, 0});
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  ErrorConsole->Output("%s", text);
}

// The keyed digest of a datagram's bytes after its CRC.
uint64_t Digest(const uint8_t* d, int64_t length) {
  return SipHash24(Key().k[0], Key().k[1], d + 4, size_t(length - 4));
}

uint32_t NextSequence() {
  RelyState& s = State();
  const uint32_t n = s.nextSequence++;
  if (s.nextSequence == 0) s.nextSequence = 1;  // 0 is never a number
  return n;
}

// The socket table's road for the layer's sends.
int32_t SocketSend(int32_t socket, const char* address, int32_t port, const uint8_t* d, int64_t length) {
  kxSocket* s = Socket_Sender(socket);
  if (!s) return -1;
  return s->SendToAddress(address, port, d, length);
}

RelySender g_sender = SocketSend;

[[nodiscard]] int32_t SendRaw(int32_t socket, const std::string& address, int32_t port, const std::vector<uint8_t>& d) {
  return g_sender(socket, address.c_str(), port, d.data(), int64_t(d.size()));
}

// A datagram sent once only, through `endpoint` or the socket with that id,
// only while it has its own port open (a socket of the table whose system
// socket is gone would make a new one, on another port); one the system
// refuses is as one lost on the way.
void SendOnce(int32_t socket, kxSocket* endpoint, const std::string& address, int32_t port,
              const std::vector<uint8_t>& d) {
  if (g_sender != SocketSend && !endpoint) {
    (void)g_sender(socket, address.c_str(), port, d.data(), int64_t(d.size()));
    return;
  }
  kxSocket* via = endpoint ? endpoint : Socket_Sender(socket);
  if (via && via->m_os >= 0) (void)via->SendToAddress(address.c_str(), port, d.data(), int64_t(d.size()));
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

void DestinationChanged(const RelyKey& key);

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
    RelyDestination& d = *it->dest;
    --d.count;
    d.bytes -= int64_t(it->datagram.size());
    if (d.count == 0) {
      const RelyKey key = KeyOf(it->socket, 0, it->address.c_str(), it->port);
      s.destinations.erase(key);
      DestinationChanged(key);
    }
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

// ---- The table's order of giving places ------------------------------------
//
// Each placed peer stands in one set by the reason it would give its place
// for (Displaced: all but CROWDED), ordered within it as Displace takes
// them; one that has acknowledged none of the game's data for
// kRelyAckGrace and would go only as the last to come stands in its
// address's crowd too. A peer's reason changes by what it does (Reindex
// after each of its datagrams, and when the game's datagrams start or stop
// waiting for it) and by time alone: it is looked at again when that time
// comes (`wakes`). So finding who gives a place costs a few steps down
// ordered sets, whatever the table holds.

// Whether the game has datagrams waiting for the peer.
bool Owed(const RelyPeer& p) { return p.socket >= 0 && State().destinations.count(KeyOf(p)) > 0; }

// The peer's key among those giving their places for `reason`: for the
// first two the longest silent first; for the next two one that never
// acknowledged the game's data first (the longest silent of those), then
// the one that has acknowledged none of it for the longest; for the last
// two one that never acknowledged it first, then the last to come.
PlaceKey PlaceKeyOf(RelyPeer& p, Displaced reason) {
  PlaceKey k;
  k.peer = &p;
  k.third = p.serial;
  if (reason <= IDLE) {
    k.first = p.lastHeard;
  } else if (reason <= CROWDED) {
    k.first = p.proven;
    k.second = p.proven ? p.AckedSince() : p.lastHeard;
  } else {
    k.first = p.proven;
    k.second = ~p.placedAt;
    k.third = ~p.placing;
  }
  return k;
}

// The places of an address change by `delta`.
void CountPlace(const std::string& address, int32_t delta) {
  RelyState& s = State();
  AddressPlaces& a = s.addresses[address];
  if (!a.grace.empty()) s.crowded.erase({a.places, address});
  a.places += delta;
  if (!a.grace.empty()) s.crowded.emplace(a.places, address);
  if (a.places == 0 && a.grace.empty()) s.addresses.erase(address);
}

// Where a placed peer stands at a time, and the earliest time that may
// change by time alone.
struct Standing {
  Displaced level = LAST;
  bool grace = false;
  PlaceKey key, graceKey;
  uint64_t wake = UINT64_MAX;
};

Standing Assess(RelyPeer& p, uint64_t now) {
  Standing st;
  // Whether more than `span` has passed since `since`; when not, when it
  // will have is a time to look at the peer again.
  const auto past = [&](uint64_t since, uint64_t span) {
    since = std::min(since, now);
    if (now - since > span) return true;
    st.wake = std::min(st.wake, since + span + 1);
    return false;
  };
  const bool gone = past(p.lastHeard, kRelyPeerGone);
  const bool kept = p.proven && !past(p.lastAcked, kRelyAckSilence);
  const bool quiet = past(p.lastSpoke, kRelyAckSilence);
  const bool unacknowledging = past(p.AckedSince(), kRelyAckSilence);
  const bool grace = past(p.AckedSince(), kRelyAckGrace);
  if (gone) st.level = GONE;
  else if (kept) st.level = KEPT;
  else if (p.unsettled == 0 && quiet && !Owed(p)) st.level = IDLE;
  else if (unacknowledging) st.level = UNACKNOWLEDGING;
  else st.level = LAST;
  st.key = PlaceKeyOf(p, st.level);
  st.grace = st.level == LAST && grace;
  if (st.grace) st.graceKey = PlaceKeyOf(p, CROWDED);
  return st;
}

void EnterCrowd(RelyPeer& p, const PlaceKey& key) {
  RelyState& s = State();
  AddressPlaces& a = s.addresses[p.address];
  if (a.grace.empty()) s.crowded.emplace(a.places, p.address);
  a.grace.insert(key);
  p.graceKey = key;
  p.grace = true;
}

void LeaveCrowd(RelyPeer& p) {
  RelyState& s = State();
  AddressPlaces& a = s.addresses.at(p.address);
  a.grace.erase(p.graceKey);
  if (a.grace.empty()) s.crowded.erase({a.places, p.address});
  p.grace = false;
}

void SetWake(RelyPeer& p, uint64_t wake) {
  RelyState& s = State();
  if (p.wake != UINT64_MAX) s.wakes.erase({p.wake, p.serial, &p});
  p.wake = wake;
  if (wake != UINT64_MAX) s.wakes.emplace(wake, p.serial, &p);
}

// Puts the placed peer in the indexes by what it is at `now`.
void Index(RelyPeer& p, uint64_t now) {
  const Standing st = Assess(p, now);
  p.level = st.level;
  p.placeKey = st.key;
  State().levels[p.level].insert(p.placeKey);
  p.wake = UINT64_MAX;
  SetWake(p, st.wake);
  if (st.grace) EnterCrowd(p, st.graceKey);
}

// Takes the placed peer out of the indexes (but for its address's places).
void Unindex(RelyPeer& p) {
  State().levels[p.level].erase(p.placeKey);
  SetWake(p, UINT64_MAX);
  if (p.grace) LeaveCrowd(p);
}

// The placed peer's standing again, after what it did or time passed. Only
// what changed moves; a wake later than the one it has waits for that one.
void Reindex(RelyPeer& p, uint64_t now) {
  RelyState& s = State();
  const Standing st = Assess(p, now);
  if (st.level != p.level || !(st.key == p.placeKey)) {
    s.levels[p.level].erase(p.placeKey);
    p.level = st.level;
    p.placeKey = st.key;
    s.levels[p.level].insert(p.placeKey);
  }
  if (p.grace && (!st.grace || !(st.graceKey == p.graceKey))) LeaveCrowd(p);
  if (st.grace && !p.grace) EnterCrowd(p, st.graceKey);
  if (st.wake < p.wake) SetWake(p, st.wake);
}

// The peers whose reason changed by time alone since they were last looked at.
void Ripen(uint64_t now) {
  RelyState& s = State();
  while (!s.wakes.empty() && std::get<0>(*s.wakes.begin()) <= now) {
    ++s.steps;
    RelyPeer& p = *std::get<2>(*s.wakes.begin());
    SetWake(p, UINT64_MAX);
    Reindex(p, now);
  }
}

// The game's datagrams started or stopped waiting for the destination.
void DestinationChanged(const RelyKey& key) {
  const RelyState& s = State();
  if (const auto f = s.records.find(key); f != s.records.end() && f->second->placed)
    Reindex(*f->second, Timing_Time());
}

// ---- The former peers' order --------------------------------------------
//
// The former peers stand in one tree by the claim of their numbers
// (FormerRank), each node holding what the nodes below it hold: what the
// claims weaker than one hold in all, and which of them holds the most, are
// each a walk down it.

// The claim the numbers of the peer not yet settled have (see FormerRank).
FormerRank RankOf(RelyPeer& p, uint64_t now) {
  FormerRank r;
  r.proven = p.proven && now - std::min(p.lastHeard, now) <= kRelyFormerStale;
  r.sending = r.proven && p.lastCopy > 0 && now - std::min(p.lastCopy, now) <= kRelyStillSending;
  r.copied = p.lastCopy;
  r.credit = r.proven ? p.taken - p.unsettled : 0;
  r.heard = p.lastHeard;
  r.serial = p.serial;
  r.numbers = p.unsettled;
  r.peer = &p;
  return r;
}

// The former peer joins the order (its numbers are all such that a copy
// may still come).
void EnterFormers(RelyPeer& p, uint64_t now) {
  RelyState& s = State();
  p.rank = RankOf(p, now);
  p.ranked = true;
  s.ranks.insert(p.rank);
  s.formerNumbers += p.rank.numbers;
  if (p.rank.proven) s.claims.emplace(p.rank.heard, p.serial, &p);
  if (p.rank.sending) s.sending.emplace(p.rank.copied, p.serial, &p);
}

// It leaves the order: it asks for a place again, or goes.
void LeaveFormers(RelyPeer& p) {
  if (!p.ranked) return;
  RelyState& s = State();
  s.ranks.erase(p.rank);
  s.formerNumbers -= p.rank.numbers;
  if (p.rank.proven) s.claims.erase({p.rank.heard, p.serial, &p});
  if (p.rank.sending) s.sending.erase({p.rank.copied, p.serial, &p});
  p.ranked = false;
}

// Former peers that sent no copy for kRelyStillSending, or were silent for
// kRelyFormerStale, are ranked again.
void Lapse(uint64_t now) {
  RelyState& s = State();
  for (TimedPeers* timed : {&s.sending, &s.claims}) {
    const uint64_t span = timed == &s.sending ? kRelyStillSending : kRelyFormerStale;
    while (!timed->empty() && now - std::min(std::get<0>(*timed->begin()), now) > span) {
      ++s.steps;
      RelyPeer& p = *std::get<2>(*timed->begin());
      LeaveFormers(p);
      EnterFormers(p, now);
    }
  }
}

// The record goes, with a place or not.
void DropPeer(PeerList::iterator p) {
  RelyState& s = State();
  DropAckDatagrams(*p);
  s.records.erase(KeyOf(*p));
  if (p->placed) {
    Unindex(*p);
    CountPlace(p->address, -1);
    s.peers.erase(p);
  } else {
    LeaveFormers(*p);
    s.formers.erase(p);
  }
}

// A number of the peer's that a copy may still come of.
bool Live(const RelyNumbers& r, size_t i) { return !(r.flags[i] & kNumberQuiet); }

// Acknowledgement datagrams of ours to the peer leave the queue unanswered;
// the numbers not yet settled that one of them carried last wait for the
// next round, so that every such number stays on its way to the peer until
// it acknowledges a datagram that carries it.
void Retire(RelyPeer& p, const std::vector<uint32_t>& gone) {
  RelyState& s = State();
  RelyNumbers& r = p.numbers;
  s.steps += int64_t(r.Size());
  for (size_t i = 0; i < r.Size(); ++i) {
    if (!Live(r, i) || (r.flags[i] & NUMBER_WAITING) ||
        std::find(gone.begin(), gone.end(), r.carriedBy[i]) == gone.end())
      continue;
    r.flags[i] |= NUMBER_WAITING;
    ++p.waiting;
  }
  for (const uint32_t sequence : gone) RemovePending(s.bySequence.at(sequence));
}

// Past kRelyMaxAckDatagrams of ours to the peer in the queue (it
// acknowledges none of them: a hostile peer, or a path that loses them),
// those that carry last the fewest numbers not yet settled leave it, the
// oldest among equals, and those numbers go again in the next round.
// Retiring the emptiest keeps the rounds from growing: the window's
// numbers not yet settled fit in fewer datagrams than the bound.
void TrimAckDatagrams(RelyPeer& p) {
  if (p.ackDatagrams.size() <= size_t(kRelyMaxAckDatagrams)) return;
  const size_t excess = p.ackDatagrams.size() - size_t(kRelyMaxAckDatagrams);
  std::unordered_map<uint32_t, size_t> at;  // sequence -> place in ackDatagrams
  at.reserve(p.ackDatagrams.size());
  for (size_t i = 0; i < p.ackDatagrams.size(); ++i) at.emplace(p.ackDatagrams[i], i);
  std::vector<int32_t> live(p.ackDatagrams.size(), 0);
  const RelyNumbers& r = p.numbers;
  State().steps += int64_t(r.Size());
  for (size_t i = 0; i < r.Size(); ++i)
    if (Live(r, i))
      if (const auto found = at.find(r.carriedBy[i]); found != at.end()) ++live[found->second];
  std::vector<size_t> order(p.ackDatagrams.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) { return live[x] < live[y]; });
  std::vector<uint32_t> gone;
  for (size_t i = 0; i < excess; ++i) gone.push_back(p.ackDatagrams[order[i]]);
  Retire(p, gone);
}

// Sends the peer's waiting numbers as acknowledgement datagrams of at most
// kRelyMaxAcks numbers each, which join the resend queue like reliable
// ones; `once` (the peer gives its place, or its socket is about to go,
// through `endpoint` when given), they are only sent (SendOnce).
void FlushAcks(RelyPeer& p, uint64_t now, bool once = false, kxSocket* endpoint = nullptr) {
  if (p.waiting == 0) return;
  RelyNumbers& r = p.numbers;
  std::vector<size_t> carried;  // window places, then the unremembered
  carried.reserve(size_t(p.waiting));
  uint8_t* flags = r.flags.data();
  for (size_t i = 0, size = r.Size(); i < size; ++i) {
    if (!(flags[i] & NUMBER_WAITING)) continue;
    flags[i] &= uint8_t(~NUMBER_WAITING);
    carried.push_back(i);
  }
  const size_t inWindow = carried.size();
  for (size_t u = 0; u < p.unremembered.size(); ++u) carried.push_back(r.Size() + u);
  std::vector<uint8_t> list;
  for (size_t from = 0; from < carried.size(); from += size_t(kRelyMaxAcks)) {
    const size_t to = std::min(carried.size(), from + size_t(kRelyMaxAcks));
    const uint32_t sequence = NextSequence();
    list.resize((to - from) * 4);
    for (size_t k = from; k < to; ++k) {
      const size_t i = carried[k];
      uint32_t number;
      if (k < inWindow) {
        r.carriedBy[i] = sequence;
        number = r.number[i];
      } else {
        number = p.unremembered[i - r.Size()];
      }
      Packet_WriteU32(list.data() + 4 * (k - from), number);
    }
    p.acksSent.push_back(sequence);
    if (int32_t(p.acksSent.size()) > kRelyAcksRemembered) p.acksSent.erase(p.acksSent.begin());
    std::vector<uint8_t> d = Datagram(RELY_ACKS, sequence, list.data(), list.size());
    if (once) {
      SendOnce(p.socket, endpoint, p.address, p.port, d);
      continue;
    }
    // A send the system refuses counts as the resends do: the datagram
    // waits in the queue for the next round.
    const int32_t failed = SendRaw(p.socket, p.address, p.port, d) < 0 ? 1 : 0;
    AddPending({sequence, std::move(d), p.address, p.port, p.socket, now, &p, nullptr, 1, failed});
    p.ackDatagrams.push_back(sequence);
  }
  p.unremembered.clear();
  p.waiting = 0;
  p.fresh = 0;
  p.heard = false;
  p.lastAck = now;
  if (!once) TrimAckDatagrams(p);
}

// One more number, new or met again, waits for the peer's next
// acknowledgement round, which comes at once when a datagram's worth of
// them has arrived since the last.
void AddWaiting(RelyPeer& p, uint64_t now) {
  ++p.waiting;
  if (++p.fresh >= kRelyMaxAcks) FlushAcks(p, now);
}

void MarkWaiting(RelyPeer& p, size_t i, uint64_t now) {
  if (p.numbers.flags[i] & NUMBER_WAITING) return;
  p.numbers.flags[i] |= NUMBER_WAITING;
  AddWaiting(p, now);
}

// What one acknowledgement datagram of the peer settles, gathered first so
// the window is passed over once.
struct Settling {
  std::vector<uint32_t> ours;     // our acknowledgement datagrams it acknowledged
  std::vector<uint32_t> carried;  // the numbers those still in the queue carried
  int64_t data = 0;               // the game's datagrams it acknowledged
};

// The peer acknowledged our datagram: it leaves the queue. When it was an
// acknowledgement datagram, whichever datagram of ours carried its numbers
// last, the peer has them acknowledged: they are settled (Settle).
void AckReceived(int32_t socket, const char* address, int32_t port, uint32_t sequence, Settling& settling) {
  RelyState& s = State();
  ++s.steps;
  auto found = s.bySequence.find(sequence);
  if (found == s.bySequence.end()) return;
  PendingList::iterator it = found->second;
  // Only the peer the datagram went to can acknowledge it.
  if (it->socket != socket || it->port != port || it->address != address) return;
  if (it->acksOf)
    for (size_t at = kRelyHeaderSize; at + 4 <= it->datagram.size(); at += 4)
      settling.carried.push_back(Packet_ReadU32(it->datagram.data() + at));
  else
    ++settling.data;
  RemovePending(it);
}

// The acknowledgement datagrams of ours among the newest we sent the peer
// that its list (`count` u32 from `list`) acknowledges, whether or not they
// still wait in the resend queue. Each is found once (then forgotten), by a
// binary search: they were sent in the counter's order, so their distances
// from the oldest grow, across the counter's wrap too.
void FindOurs(RelyPeer& p, const uint8_t* list, int64_t count, Settling& settling) {
  RelyState& s = State();
  for (int64_t i = 0; i < count && !p.acksSent.empty(); ++i) {
    const uint32_t a = Packet_ReadU32(list + 4 * i);
    const uint32_t oldest = p.acksSent.front();
    ++s.steps;
    const auto found =
        std::lower_bound(p.acksSent.begin(), p.acksSent.end(), a, [&](uint32_t x, uint32_t key) {
          ++s.steps;
          return x - oldest < key - oldest;
        });
    if (found == p.acksSent.end() || *found != a) continue;
    settling.ours.push_back(a);
    p.acksSent.erase(found);
  }
}

// Settles, in one pass over the window, the numbers our acknowledged
// acknowledgement datagrams carried last, or (for those still queued)
// carried at all.
void Settle(RelyPeer& p, Settling& settling) {
  // Only numbers a copy may still come of change.
  if (p.unsettled == 0 || (settling.ours.empty() && settling.carried.empty())) return;
  std::sort(settling.ours.begin(), settling.ours.end());
  std::sort(settling.carried.begin(), settling.carried.end());
  RelyNumbers& r = p.numbers;
  const size_t size = r.Size();
  State().steps += int64_t(size);
  for (size_t i = 0; i < size; ++i) {
    if ((r.flags[i] & kNumberQuiet) ||
        !(std::binary_search(settling.ours.begin(), settling.ours.end(), r.carriedBy[i]) ||
          std::binary_search(settling.carried.begin(), settling.carried.end(), r.number[i])))
      continue;
    --p.unsettled;
    r.flags[i] |= NUMBER_SETTLED;
  }
}

// Whether a former peer leaves the former peers' bounds to make room for
// the numbers of a peer that gives its place: only for a stronger claim
// (so a crowd whose claims are weak, however many, cannot push out a peer
// whose claim is strong).
bool Yields(const FormerRank& former, const FormerRank& p) { return former < p; }

// What the former peers that yield to `p` hold in all: a walk down their
// tree.
FormerSums Yielding(const FormerRank& p) {
  RelyState& s = State();
  FormerSums sum;
  const auto end = s.ranks.node_end();
  for (auto n = s.ranks.node_begin(); n != end;) {
    ++s.steps;
    if (!Yields(**n, p)) {
      n = n.get_l_child();
      continue;
    }
    if (const auto left = n.get_l_child(); left != end) {
      sum.records += left.get_metadata().records;
      sum.numbers += left.get_metadata().numbers;
    }
    ++sum.records;
    sum.numbers += (**n).numbers;
    n = n.get_r_child();
  }
  return sum;
}

// The former peer that goes first to make room for `p`: one without a
// claim (the longest silent first), else, of those that yield to it and
// are silent, or else still sending, the one holding the most numbers (the
// weakest claim among equals); null when none yields.
RelyPeer* NextToYield(const FormerRank& p) {
  RelyState& s = State();
  if (s.ranks.empty() || !Yields(*s.ranks.begin(), p)) return nullptr;
  const FormerRank& weakest = *s.ranks.begin();
  if (!weakest.proven) return weakest.peer;
  const auto goes = [&](const FormerRank& f) { return f.sending == weakest.sending && Yields(f, p); };
  // The nodes and whole subtrees the walk passes, in the order of claims;
  // the first holding the most, then down to it.
  const auto end = s.ranks.node_end();
  auto best = end;
  int32_t most = -1;
  bool subtree = false;
  for (auto n = s.ranks.node_begin(); n != end;) {
    ++s.steps;
    if (!goes(**n)) {
      n = n.get_l_child();
      continue;
    }
    if (const auto left = n.get_l_child(); left != end && left.get_metadata().most > most)
      best = left, most = left.get_metadata().most, subtree = true;
    if ((**n).numbers > most) best = n, most = (**n).numbers, subtree = false;
    n = n.get_r_child();
  }
  while (subtree) {
    ++s.steps;
    if (const auto left = best.get_l_child(); left != end && left.get_metadata().most == most) best = left;
    else if ((**best).numbers == most) subtree = false;
    else best = best.get_r_child();
  }
  return best == end ? nullptr : (**best).peer;
}

// Whether the numbers of the peer that a copy may still come of can be
// remembered once it gives its place, with the room the former peers that
// yield to it make. One without a claim gives its place either way, and
// its numbers are kept as room allows.
bool FormerFits(RelyPeer& p, uint64_t now) {
  const FormerRank r = RankOf(p, now);
  if (r.numbers == 0 || !r.proven) return true;
  const RelyState& s = State();
  const FormerSums y = Yielding(r);
  return int64_t(s.ranks.size()) - y.records < kRelyMaxFormers &&
         s.formerNumbers - y.numbers + r.numbers <= kRelyFormerNumbers;
}

// Makes room among the former peers for the numbers of `p`, which gives its
// place: those that yield to it leave (NextToYield). Whether there is room.
bool MakeFormerRoom(RelyPeer& p, uint64_t now) {
  RelyState& s = State();
  const FormerRank r = RankOf(p, now);
  while (int32_t(s.ranks.size()) >= kRelyMaxFormers || s.formerNumbers + r.numbers > kRelyFormerNumbers) {
    RelyPeer* gone = NextToYield(r);
    if (!gone) return false;
    DropPeer(s.records.at(KeyOf(*gone)));
  }
  return true;
}

// The peer gives its place. What it is owed goes now, through its socket:
// every number of its not yet settled is acknowledged again, and our
// acknowledgement datagrams to it leave the queue. The numbers a copy may
// still come of stay remembered (when they fit; else, with a line, they are
// forgotten); the game's datagrams to it stay in the queue.
void Unplace(PeerList::iterator it, uint64_t now) {
  RelyState& s = State();
  RelyPeer& p = *it;
  if (!p.ackDatagrams.empty()) Retire(p, std::vector<uint32_t>(p.ackDatagrams.begin(), p.ackDatagrams.end()));
  if (p.socket >= 0) FlushAcks(p, now, true);
  if (p.unsettled == 0 || !MakeFormerRoom(p, now)) {
    if (p.unsettled > 0 && p.proven)
      Line(LINE_FORGOTTEN, p.address, p.port,
           "RELY: too many former peers, %d numbers from %s:%d not yet settled are forgotten\n", p.unsettled,
           p.address.c_str(), p.port);
    DropPeer(it);
    return;
  }
  Unindex(p);
  CountPlace(p.address, -1);
  RelyNumbers& r = p.numbers;
  r.KeepIf([&](size_t i) { return Live(r, i); });
  // (what could not be sent goes when it takes a place again)
  for (uint8_t& f : r.flags) f &= uint8_t(~NUMBER_WAITING);
  p.waiting = 0;
  p.fresh = 0;
  p.heard = false;
  p.unremembered.clear();
  p.placed = false;
  s.formers.splice(s.formers.end(), s.peers, it);
  EnterFormers(p, now);
}

// The peer a full table gives up for a new sender from `address`, and why.
// The reasons in order (Displaced; within each, PlaceKeyOf's order). A
// crowded address gives up only a peer of its crowd, the address holding
// the most places first, and only to a sender whose own address holds at
// least two fewer (so that crowds from a few addresses cannot hold the
// table, and a crowd that spreads out stops passing places round among
// itself). Peers that take the game's data give their places last, the
// last to come first: no set of peers, however it acknowledges, keeps a
// sender without a place. A peer whose copies would not fit among the
// former peers' is passed over; after kRelyPassedOver such, the one of
// them with the weakest claim gives its place (and its numbers are
// forgotten).
std::pair<PeerList::iterator, Displaced> Displace(const char* address, uint64_t now) {
  RelyState& s = State();
  Ripen(now);
  Lapse(now);
  const uint64_t looks = ++s.looks;
  RelyPeer* pick = nullptr;
  Displaced why = LAST;
  RelyPeer* weakest = nullptr;
  Displaced weakestWhy = LAST;
  FormerRank weakestRank;
  int32_t passed = 0;
  // Whether the look ends at the candidate.
  const auto consider = [&](RelyPeer& c, Displaced reason) {
    ++s.steps;
    if (c.lookedAt == looks) return false;
    c.lookedAt = looks;
    if (FormerFits(c, now)) {
      pick = &c, why = reason;
      return true;
    }
    const FormerRank r = RankOf(c, now);
    if (!weakest || r < weakestRank) weakest = &c, weakestWhy = reason, weakestRank = r;
    return ++passed >= kRelyPassedOver;
  };
  const auto look = [&] {
    for (const Displaced reason : {GONE, IDLE, UNACKNOWLEDGING})
      for (const PlaceKey& k : s.levels[reason])
        if (consider(*k.peer, reason)) return;
    const auto own = s.addresses.find(address);
    const int32_t ownPlaces = own == s.addresses.end() ? 0 : own->second.places;
    for (auto a = s.crowded.rbegin(); a != s.crowded.rend() && a->first >= ownPlaces + 2; ++a)
      for (const PlaceKey& k : s.addresses.at(a->second).grace)
        if (consider(*k.peer, CROWDED)) return;
    for (const Displaced reason : {LAST, KEPT})
      for (const PlaceKey& k : s.levels[reason])
        if (consider(*k.peer, reason)) return;
  };
  look();
  if (!pick) pick = weakest, why = weakestWhy;
  return {s.records.at(KeyOf(*pick)), why};
}

// The record of a sender on one of our sockets, with a place or not. A
// socket on a port that an earlier, destroyed socket was bound to takes
// that one's records of the sender.
RelyPeer* FindRecord(int32_t socket, int32_t localPort, const char* address, int32_t port) {
  RelyState& s = State();
  ++s.steps;
  if (const auto f = s.records.find(KeyOf(socket, localPort, address, port)); f != s.records.end())
    return &*f->second;
  if (localPort <= 0) return nullptr;
  const auto f = s.records.find(KeyOf(-1, localPort, address, port));
  if (f == s.records.end()) return nullptr;
  const PeerList::iterator it = f->second;
  auto node = s.records.extract(f);
  it->socket = socket;
  node.key() = KeyOf(*it);
  s.records.insert(std::move(node));
  return &*it;
}

// Gives a sender a place: back to its former record (`former`, out of the
// former peers' order, whose numbers are all such that a copy may still
// come), or a new one. A full table first has a peer give up its place
// (Displace): a sender always finds one.
RelyPeer& Admit(RelyPeer* former, int32_t socket, int32_t localPort, const char* address, int32_t port,
                uint64_t now) {
  RelyState& s = State();
  if (int32_t(s.peers.size()) >= kRelyMaxPeers) {
    const auto [gone, why] = Displace(address, now);
    switch (why) {
      case GONE:
        Line(LINE_FORGOTTEN, address, port, "RELY: too many peers, %s:%d, not heard for %llu s, gives its place\n",
             gone->address.c_str(), gone->port, (unsigned long long)((now - gone->lastHeard) / 1000000));
        break;
      case IDLE:
        Line(LINE_FORGOTTEN, address, port, "RELY: too many peers, %s:%d is forgotten\n", gone->address.c_str(),
             gone->port);
        break;
      case UNACKNOWLEDGING:
        Line(LINE_FORGOTTEN, address, port, "RELY: too many peers, %s:%d acknowledges nothing and gives its place\n",
             gone->address.c_str(), gone->port);
        break;
      case CROWDED:
        Line(LINE_FORGOTTEN, address, port, "RELY: too many peers from %s, %s:%d gives its place\n",
             gone->address.c_str(), gone->address.c_str(), gone->port);
        break;
      case LAST:
      case KEPT:
      case kDisplacedKinds:
        Line(LINE_FORGOTTEN, address, port, "RELY: too many peers, %s:%d, the last to come, gives its place\n",
             gone->address.c_str(), gone->port);
        break;
    }
    Unplace(gone, now);
  }
  if (former) {
    const PeerList::iterator it = s.records.at(KeyOf(*former));
    s.peers.splice(s.peers.end(), s.formers, it);
    former->placed = true;
    former->placedAt = now;
    former->placing = ++s.placings;
    former->lastAck = now;
    CountPlace(former->address, +1);
    // What it was acknowledged when it gave its place may have been lost:
    // its numbers go again in the next round, so that each is on its way
    // to it until it is settled.
    for (size_t i = 0; i < former->numbers.Size(); ++i) MarkWaiting(*former, i, now);
    Index(*former, now);
    return *former;
  }
  RelyPeer& p = s.peers.emplace_back();
  p.address = address;
  p.port = port;
  p.socket = socket;
  p.localPort = localPort;
  p.serial = ++s.serials;
  p.lastAck = now;
  p.lastHeard = now;
  p.made = now;
  p.placedAt = now;
  p.placing = ++s.placings;
  p.lastSpoke = now;
  s.records.emplace(KeyOf(p), std::prev(s.peers.end()));
  CountPlace(p.address, +1);
  Index(p, now);
  return p;
}

// Makes room for one more number, a batch at a time: the oldest of those no
// copy to be delivered may come of go. Numbers a copy of may still come are
// never dropped: false when they fill the window.
bool MakeRoom(RelyPeer& p) {
  RelyNumbers& r = p.numbers;
  if (r.Size() < size_t(kRelyRemembered)) return true;
  // Every number not yet settled (a flood of new numbers meets this over
  // and over): nothing to look for.
  if (r.Size() == size_t(p.unsettled)) return false;
  constexpr size_t kBatch = kRelyRemembered / 16;
  State().steps += int64_t(r.Size());
  size_t gone = 0;
  r.KeepIf([&](size_t i) {
    if (gone >= kBatch || !(r.flags[i] & kNumberQuiet)) return true;
    ++gone;
    if (r.flags[i] & NUMBER_WAITING) --p.waiting;
    return false;
  });
  return r.Size() < size_t(kRelyRemembered);
}

// The copy of a number remembered with the same contents (the same keyed
// digest), from whichever run of the peer; -1 when there is none. A number
// met with other contents is a datagram of its own.
int64_t FindCopy(const RelyPeer& p, uint32_t sequence, uint64_t digest) {
  const RelyNumbers& r = p.numbers;
  const size_t size = r.Size();
  const uint32_t* number = r.number.data();
  State().steps += int64_t(size);
  for (size_t i = 0; i < size; ++i)
    if (number[i] == sequence && r.digest[i] == digest) return int64_t(i);
  return -1;
}

// Notes a new number; false, with a line, when the numbers not yet settled
// fill the window and the datagram is a reliable one (it is then neither
// noted nor acknowledged). An acknowledgement datagram is always taken: its
// acknowledgements were applied, a copy of it would change nothing, and the
// peer settles what we sent it only once we acknowledge it. Were it refused
// too, two peers whose windows are full of each other's numbers would
// never settle either.
bool NoteReceived(RelyPeer& p, uint8_t type, uint32_t sequence, uint64_t digest, uint64_t now) {
  if (!MakeRoom(p)) {
    if (type == RELY_ACKS) {
      p.unremembered.push_back(sequence);
      AddWaiting(p, now);
      return true;
    }
    Line(LINE_NO_NUMBER, p.address, p.port,
         "RELY: %d numbers from %s:%d not yet settled, datagram %u refused until they are\n", kRelyRemembered,
         p.address.c_str(), p.port, sequence);
    return false;
  }
  RelyNumbers& r = p.numbers;
  r.Add(sequence, digest, type == RELY_ACKS ? NUMBER_ACKS : 0);
  if (type != RELY_ACKS) ++p.unsettled;
  MarkWaiting(p, r.Size() - 1, now);
  return true;
}

// Gives up the oldest of the game's datagrams waiting for `d` (which may
// then go), to make room for another destination's; false when none is
// found. `share`: it holds more than its share, else it has acknowledged
// none of the game's data for kRelyAckSilence.
bool GiveUpOldest(RelyDestination& d, bool share, uint64_t now) {
  RelyState& s = State();
  const uint64_t silence = d.Unacknowledging(now) / 1000000;
  while (!d.order.empty()) {
    const uint32_t sequence = d.order.front();
    d.order.pop_front();
    const auto f = s.bySequence.find(sequence);
    if (f == s.bySequence.end() || f->second->dest != &d) continue;
    const PendingList::iterator it = f->second;
    if (share)
      Line(LINE_GIVEN_UP, it->address, it->port,
           "RELY: resend queue is full, datagram %u to %s:%d, which holds more than its share, given up\n",
           it->sequence, it->address.c_str(), it->port);
    else
      Line(LINE_GIVEN_UP, it->address, it->port,
           "RELY: resend queue is full, datagram %u to %s:%d, which has acknowledged nothing for %llu s, given up\n",
           it->sequence, it->address.c_str(), it->port, (unsigned long long)silence);
    RemovePending(it);
    return true;
  }
  return false;
}

// Whether `to` may hold one more datagram of `bytes`: after it, the
// destination holds no more than the queue has left free, by count and by
// bytes. So the destinations together never fill the queue: with n of
// them sending without end, each holds at most 1/(n+1) of it, and a
// newcomer finds room.
bool WithinShare(const RelyDestination& to, int64_t bytes) {
  const RelyState& s = State();
  return int64_t(to.count) + 1 <= int64_t(kRelyMaxQueued) - (int64_t(s.gameCount) + 1) &&
         to.bytes + bytes <= kRelyMaxQueuedBytes - (s.gameBytes + bytes);
}

// Whether `to` (one of the destinations) may hold one more datagram of
// `bytes`. When it may not, room is made: a destination holding more than
// `to` will, that has acknowledged none of the game's data for
// kRelyAckSilence, gives up its oldest datagram; else, while `to` holds
// less than a fair share (the queue's bounds over one more than the
// destinations), one holding more than that gives up its oldest (the one
// holding the most bytes first, in both cases). A destination still
// acknowledging keeps all it holds within its fair share.
bool MakeQueueRoom(const RelyDestination& to, int64_t bytes, uint64_t now) {
  RelyState& s = State();
  const int64_t shares = int64_t(s.destinations.size()) + 1;
  const int64_t fairCount = kRelyMaxQueued / shares, fairBytes = kRelyMaxQueuedBytes / shares;
  const bool under = int64_t(to.count) + 1 <= fairCount && to.bytes + bytes <= fairBytes;
  const auto larger = [](const RelyDestination* than, const RelyDestination& d) {
    return !than || d.bytes > than->bytes || (d.bytes == than->bytes && d.count > than->count);
  };
  while (!WithinShare(to, bytes)) {
    RelyDestination* silent = nullptr;
    RelyDestination* over = nullptr;
    for (auto& [key, d] : s.destinations) {
      if (&d == &to) continue;
      if (d.Unacknowledging(now) > kRelyAckSilence && (d.count > to.count + 1 || d.bytes > to.bytes + bytes) &&
          larger(silent, d))
        silent = &d;
      if (under && (d.count > fairCount || d.bytes > fairBytes) && larger(over, d)) over = &d;
    }
    RelyDestination* from = silent ? silent : over;
    const bool share = !silent;
    if (!from || !GiveUpOldest(*from, share, now)) return false;
  }
  return true;
}

// Drops from the order of a destination the numbers that left the queue.
void CompactOrder(RelyDestination& d) {
  const RelyState& s = State();
  std::erase_if(d.order, [&](uint32_t sequence) {
    const auto f = s.bySequence.find(sequence);
    return f == s.bySequence.end() || f->second->dest != &d;
  });
}

// The peer acknowledged `count` of the game's datagrams: its progress.
void NoteAcknowledged(RelyPeer& p, int64_t count, uint64_t now) {
  p.lastAcked = p.lastHeard = now;
  p.proven = true;
  p.taken += count;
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
  const uint64_t now = Timing_Time();
  const int64_t bytes = int64_t(size) + kRelyHeaderSize;
  const RelyKey key = KeyOf(socket, 0, address, port);
  const auto [at, made] = s.destinations.try_emplace(key);
  RelyDestination& dest = at->second;
  if (made) {
    // What was heard of it before anything waited for it.
    dest.since = now;
    if (const auto f = s.records.find(key); f != s.records.end()) {
      dest.lastHeard = f->second->lastHeard;
      if (f->second->proven) dest.lastAcked = f->second->lastAcked;
    }
  }
  const bool full = dest.count >= kRelyMaxPending || dest.bytes + bytes > kRelyMaxPendingBytes;
  if (full || !MakeQueueRoom(dest, bytes, now)) {
    if (full)
      Line(LINE_QUEUE, address, port, "RELY: resend queue for %s:%d is full, datagram refused\n", address, port);
    else
      Line(LINE_QUEUE, address, port, "RELY: %s:%d holds its share of the resend queue, datagram refused\n", address,
           port);
    if (dest.count == 0) s.destinations.erase(key);
    return -1;
  }
  const uint32_t sequence = NextSequence();
  std::vector<uint8_t> d = Datagram(RELY_RELIABLE, sequence, data, size_t(size));
  const std::string to = address;
  const int32_t r = SendRaw(socket, to, port, d);
  ++s.gameCount;
  s.gameBytes += bytes;
  ++dest.count;
  dest.bytes += bytes;
  dest.order.push_back(sequence);
  if (dest.order.size() > 2 * size_t(dest.count) + 64) CompactOrder(dest);
  AddPending({sequence, std::move(d), to, port, socket, now, nullptr, &dest, 1, r < 0 ? 1 : 0});
  if (dest.count == 1) DestinationChanged(key);
  if (r > kRelyHeaderSize) return r - kRelyHeaderSize;
  return r >= 0 ? -4 : r;
}

void RELY_SetSender(RelySender sender) { g_sender = sender ? sender : SocketSend; }

void RELY_Receive(kxSocket* socket, const uint8_t* datagram, int64_t length, const char* address, int32_t port) {
  RelyEndpoint at;
  at.socket = socket->m_index;
  at.localPort = socket->m_localPort;
  at.deliver = [](void* s, const uint8_t* payload, int64_t size) { static_cast<kxSocket*>(s)->PostPacket(payload, size); };
  at.context = socket;
  RELY_ReceiveAt(at, datagram, length, address, port);
}

void RELY_ReceiveAt(const RelyEndpoint& at, const uint8_t* d, int64_t length, const char* address, int32_t port) {
  if (length < 8) {
    Line(LINE_MALFORMED, address, port, "RELY: malformed packet from %s:%d (unknown type).  discarding!\n", address,
         port);
    return;
  }
  // A peer's ring holds at most kRelyMaxAcks numbers waiting: a longer
  // list is no peer's, and its bytes are not even read.
  if (d[4] == RELY_ACKS && (length - kRelyHeaderSize) / 4 > kRelyMaxAcks) {
    Line(LINE_MALFORMED, address, port,
         "RELY: acknowledgements from %s:%d carry more than %d numbers, discarding!\n", address, port, kRelyMaxAcks);
    return;
  }
  if (CRC32_Calc(d + 4, size_t(length - 4)) != Packet_ReadU32(d)) {
    Line(LINE_CRC, address, port, "RELY: crc on incoming packet from %s:%d does not match, discarding!\n", address,
         port);
    return;
  }
  const uint8_t type = d[4];
  if (type == RELY_PLAIN) {
    at.deliver(at.context, d + 8, length - 8);
    return;
  }
  if ((type != RELY_RELIABLE && type != RELY_ACKS) || length < kRelyHeaderSize) {
    Line(LINE_MALFORMED, address, port, "RELY: malformed packet from %s:%d (unknown type).  discarding!\n", address,
         port);
    return;
  }
  RelyState& s = State();
  const uint64_t now = Timing_Time();
  const int32_t id = at.socket;
  const int32_t localPort = at.localPort;
  const uint32_t sequence = Packet_ReadU32(d + 8);
  const uint64_t digest = Digest(d, length);
  const RelyKey key = KeyOf(id, 0, address, port);
  // Its own reliable datagram (a copy too: it is still sending) is heard;
  // an acknowledgement datagram only for what it acknowledges of the
  // game's data (below).
  const bool reliable = type == RELY_RELIABLE;
  if (reliable)
    if (const auto f = s.destinations.find(key); f != s.destinations.end()) f->second.lastHeard = now;
  RelyPeer* p = FindRecord(id, localPort, address, port);
  // A former peer asks for a place again, whatever it sent, and finds one:
  // it leaves the former peers' order first.
  if (p && !p->placed) LeaveFormers(*p);
  if (p) {
    if (reliable) p->lastHeard = now;
    if (const int64_t copy = FindCopy(*p, sequence, digest); copy >= 0) {
      p->lastCopy = now;
      Line(LINE_COPY, p->address, p->port, "Already received packet %d from %s:%d\n", int32_t(sequence),
           p->address.c_str(), p->port);
      // A copy from a peer without a place is acknowledged again once it
      // has one.
      RelyPeer& q = p->placed ? *p : Admit(p, id, localPort, address, port, now);
      q.heard = true;
      MarkWaiting(q, size_t(copy), now);
      Reindex(q, now);
      return;
    }
  }
  // Acknowledgements are taken before their sender's place is looked at:
  // they settle what makes room. Each costs a look-up in the queue and a
  // binary search among ours; the window is passed over once.
  Settling settling;
  if (type == RELY_ACKS) {
    const int64_t count = (length - kRelyHeaderSize) / 4;
    for (int64_t i = 0; i < count; ++i) AckReceived(id, address, port, Packet_ReadU32(d + kRelyHeaderSize + 4 * i), settling);
    if (p) {
      FindOurs(*p, d + kRelyHeaderSize, count, settling);
      Settle(*p, settling);
      // A former peer remembers only what a copy may still come of.
      if (!p->placed) p->numbers.KeepIf([&](size_t i) { return Live(p->numbers, i); });
    }
    if (settling.data > 0)
      if (const auto f = s.destinations.find(key); f != s.destinations.end())
        f->second.lastAcked = f->second.lastHeard = now;
  }
  RelyPeer& q = p && p->placed ? *p : Admit(p, id, localPort, address, port, now);
  q.heard = true;
  if (settling.data > 0) NoteAcknowledged(q, settling.data, now);
  if (reliable) q.lastSpoke = q.lastHeard = now;
  const bool noted = NoteReceived(q, type, sequence, digest, now);
  Reindex(q, now);
  if (noted && type == RELY_RELIABLE) at.deliver(at.context, d + kRelyHeaderSize, length - kRelyHeaderSize);
}

void RELY_Update() {
  RelyState& s = State();
  uint64_t now = Timing_Time();
  FlushLines(now);
  // A round answers what came: a peer not heard since the last gets no new
  // acknowledgement datagram (what waits goes once it is heard again), so
  // what we send a peer that acknowledges nothing stays in proportion to
  // what it sends.
  for (RelyPeer& p : s.peers)
    if (p.waiting > 0 && p.heard && now - p.lastAck > kRelyAckInterval) FlushAcks(p, now);
  // Oldest first; each one sent again goes to the tail.
  now = Timing_Time();
  for (size_t n = s.pending.size(); n > 0 && !s.pending.empty(); --n) {
    auto it = s.pending.begin();
    if (now - it->sendTime <= kRelyResendInterval) break;
    // An acknowledgement datagram that went kRelyMaxSends times leaves the
    // queue; what it carries that is not yet settled goes again in the
    // next round.
    if (it->sends >= kRelyMaxSends && it->acksOf) {
      Retire(*it->acksOf, {it->sequence});
      continue;
    }
    // A destination still heard from is never given up on: it may be
    // refusing the datagram until its window has room. One that has
    // stopped is, once the datagram has gone kRelyMaxSends times.
    if (it->sends >= kRelyMaxSends && it->dest->Silent(now)) {
      char failures[48] = "";
      if (it->failed > 0) std::snprintf(failures, sizeof failures, " (%d sends failed)", it->failed);
      Line(LINE_GIVEN_UP, it->address, it->port,
           "RELY: no acknowledgement from %s:%d after %d sends, datagram %u given up%s\n", it->address.c_str(),
           it->port, it->sends, it->sequence, failures);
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
  std::vector<PeerList::iterator> its;
  for (PeerList* list : {&s.peers, &s.formers})
    for (auto it = list->begin(); it != list->end(); ++it)
      if (it->socket == socket) its.push_back(it);
  for (const PeerList::iterator it : its) {
    // What it owes goes now, while its port is still ours; our
    // acknowledgement datagrams cannot be sent again from it.
    if (it->placed && endpoint) FlushAcks(*it, now, true, endpoint);
    DropAckDatagrams(*it);
    if (it->localPort <= 0) {
      DropPeer(it);
      continue;
    }
    // The records wait for a socket made again on its port; one an
    // earlier socket there left for the same sender goes.
    if (const auto old = s.records.find(KeyOf(-1, it->localPort, it->address.c_str(), it->port));
        old != s.records.end())
      DropPeer(old->second);
    auto node = s.records.extract(KeyOf(*it));
    it->socket = -1;
    node.key() = KeyOf(*it);
    s.records.insert(std::move(node));
    if (it->placed) Reindex(*it, now);  // nothing is owed it now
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

int64_t RELY_ReceiveSteps() { return State().steps; }

RelyCounts RELY_Counts() {
  const RelyState& s = State();
  RelyCounts c;
  c.peers = int32_t(s.peers.size());
  c.formers = int32_t(s.formers.size());
  for (const RelyPeer& p : s.peers) {
    c.unsettled += p.unsettled;
    c.ackDatagrams += int32_t(p.ackDatagrams.size());
    c.mostAckDatagrams = std::max(c.mostAckDatagrams, int32_t(p.ackDatagrams.size()));
    c.mostUnsettled = std::max(c.mostUnsettled, p.unsettled);
  }
  c.formerNumbers = s.formerNumbers;
  c.gameDatagrams = s.gameCount;
  c.gameBytes = s.gameBytes;
  c.destinations = int32_t(s.destinations.size());
  for (const auto& [key, d] : s.destinations) {
    c.mostPending = std::max(c.mostPending, d.count);
    c.mostPendingBytes = std::max(c.mostPendingBytes, d.bytes);
  }
  return c;
}

int64_t RELY_PeerPlaced(int32_t socket, const char* address, int32_t port) {
  const RelyState& s = State();
  const auto f = s.records.find(KeyOf(socket, 0, address, port));
  return f != s.records.end() && f->second->placed ? int64_t(f->second->placedAt) : -1;
}

RelyHolding RELY_Holding(int32_t socket, const char* address, int32_t port) {
  const RelyState& s = State();
  const auto f = s.destinations.find(KeyOf(socket, 0, address, port));
  if (f == s.destinations.end()) return {};
  return {f->second.count, f->second.bytes};
}

void RELY_Reset() {
  RelyState& s = State();
  s.pending.clear();
  s.bySequence.clear();
  s.destinations.clear();
  s.records.clear();
  s.peers.clear();
  s.formers.clear();
  for (std::set<PlaceKey>& level : s.levels) level.clear();
  s.wakes.clear();
  s.addresses.clear();
  s.crowded.clear();
  s.ranks.clear();
  s.claims.clear();
  s.sending.clear();
  s.formerNumbers = 0;
  s.gameCount = 0;
  s.gameBytes = 0;
  s.limits.clear();
  for (LineLimit& o : s.others) o.more = 0;
}
