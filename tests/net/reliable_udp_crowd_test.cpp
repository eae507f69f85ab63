// The reliable layer among crowds of peers, on a simulated network and
// clock in one process (tests/net/rely_sim.h): the test plays the game,
// which sends through RELY_SendReliable, takes what arrives at its
// endpoint through RELY_ReceiveAt and runs RELY_Update once a frame.
//
// Beside one legitimate peer (a peer as the layer is described, which
// acknowledges every datagram the game sends it), a crowd of 1 to 300
// ports on 1 to 260 addresses acknowledges nothing, some, all, only the
// game's acknowledgement datagrams or only its data, is owed echoes it never
// takes, sends or not, resends or not, restarts; the legitimate peer comes
// late or early, is cut off for 1 to 120 s one way or both, restarts. Each
// run checks what the layer declares (docs/architecture.md):
// - every datagram of the legitimate peer is delivered once and none twice
//   (but for one a restart of the peer dropped before it was acknowledged,
//   or one whose number an earlier run used, which the peer may take an
//   acknowledgement of that run's for: the wire carries no run);
// - one it sends is delivered within kPlaceBound of its first send, or of
//   the end of an outage that lost it (its place is never refused for
//   longer);
// - the game's sends to it are never refused while it acknowledges the
//   game's data and holds less than its fair share of the queue, and one
//   refused because it holds more is taken once its next acknowledgements
//   come (kOverShareBound); each reaches it unless it was out of reach for
//   longer than kRelyAckSilence;
// - the layer holds no more than its bounds: places, former peers and their
//   numbers, the queue (always below its whole bounds) and each
//   destination's share of it, our acknowledgement datagrams and a peer's
//   numbers not yet settled;
// - the error console gets only the layer's own lines.
//
// The finder draws its mixes from seeds (a failure prints its seed):
// CORVANTIS_RELY_MIXES=N runs N from the first, CORVANTIS_RELY_SEED=S runs
// mix S alone, or N from S with both. The CI run has the mixes of kCiSeeds,
// which between them drive every bound of the layer past its limit, and
// two mixes of its own that put the former peers' claims to the test
// (ClaimMixes); CORVANTIS_RELY_TRACE=1 prints what each mix took, reached
// and found.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/timing.h"
#include "host/host_clock_manual.h"
#include "net/reliable_udp.h"
#include "rely_sim.h"
#include "support/captured_console.h"

namespace {

using relysim::kSecond;
using relysim::Outage;
using relysim::PeerWays;
using relysim::SimNet;
using relysim::SimPeer;

constexpr uint64_t kStep = 100000;  // one step: the peers' turns and the game's frames
// A datagram the legitimate peer sends while it is reachable is delivered
// within this (its first send, or the resend after a refusal: a place is
// never refused for longer).
constexpr uint64_t kPlaceBound = kRelyResendInterval + kStep;
// The game's sends to the legitimate peer are never refused while it
// acknowledges the game's data and holds less than its fair share of the
// queue (the queue's bounds over one more than the destinations with
// datagrams waiting, and never more than one destination's bounds). One refused because it holds more is taken once its
// next acknowledgements come: the peer acknowledges a second after its last
// round, and the game sees them on its next frame.
constexpr uint64_t kOverShareBound = kRelyAckInterval + 2 * kStep;
// How long after an outage of the peer ends before the bounds hold again:
// the game's datagrams that waited for it go again within a resend
// interval, and it acknowledges them a second later.
constexpr uint64_t kRecovery = 2 * kRelyResendInterval + kRelyAckInterval;
// Seeds of the CI run: places (and a flood of 18,970 new senders), the
// former peers' records, their numbers, the queue and one destination's
// share each past its limit, and mixes of the other shapes.
constexpr uint64_t kCiSeeds[] = {1, 2, 3, 152, 164, 262, 322, 371, 415};

// Draws of a mix, from its seed (the same draws on every machine).
class Draws {
 public:
  explicit Draws(uint64_t seed) : s_(seed) { s_ = Next() ^ 0x632BE59BD9B4E019ull; }
  uint64_t Next() {
    uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int Int(int lo, int hi) { return lo + int(Next() % uint64_t(hi - lo + 1)); }  // lo..hi
  double Real(double lo, double hi) { return lo + (hi - lo) * double(Next() >> 11) / double(uint64_t(1) << 53); }
  double LogReal(double lo, double hi) { return lo * std::pow(hi / lo, Real(0, 1)); }
  bool Chance(double p) { return Real(0, 1) < p; }

 private:
  uint64_t s_;
};

// The crowd's ways of taking what the game sends.
struct CrowdKind {
  const char* name;
  PeerWays ways;
};

// When a port of the crowd quits (its program ends).
enum class Departure {
  kStays,
  kAtOnce,        // once it has sent its burst
  kWhenSettled,   // once what it sent is acknowledged and it acknowledged what it got, after a last datagram
  kWhenItTook,    // once it acknowledged some of the game's data
};
constexpr const char* kDepartureNames[] = {"stays", "quits after its burst", "quits once settled, after a last datagram",
                                           "quits once it acknowledged the game's data"};

// One run: the crowd, the legitimate peer and the game.
struct Mix {
  uint64_t seed = 0;
  // The crowd: `ports` ports over `addresses` addresses; with
  // `sharesAddress` the first of them is the legitimate peer's.
  int ports = 0, addresses = 1;
  bool sharesAddress = false;
  CrowdKind kind{"all", {}};
  // Ports arriving a second from `from` (0: all over the first seconds).
  double arrivals = 0;
  Departure departs = Departure::kStays;
  int burst = 0;            // datagrams each port sends when it arrives
  double rate = 0;          // datagrams a second each port sends after that
  double from = 0, to = 0;  // seconds: while the crowd talks
  bool echoed = false;      // the game answers each datagram of the crowd's
  int echoSize = 16;
  int streamed = 0;         // ports of the crowd the game sends a stream to
  double streamRate = 0;    // datagrams a second to each
  int streamSize = 16;
  std::vector<std::pair<double, int>> crowdRestarts;  // second, port
  // The legitimate peer and what the game sends it (an echo of each of its
  // datagrams, and a stream).
  double peerFrom = 0;
  double peerRate = 5;
  int peerSize = 32;
  double gameRate = 5;
  int gameSize = 32;
  std::vector<Outage> outages;  // microseconds from the start
  std::vector<double> peerRestarts;
  double end = 60;  // seconds: the peer and the game stop sending new datagrams

  std::string Describe() const {
    char text[800];
    std::snprintf(text, sizeof text,
                  "crowd of %d ports on %d addresses%s acknowledging %s (takes data %.2f, acks %.2f, %s), "
                  "arriving %.1f/s, %s, "
                  "burst %d, %.2f/s each from %.1f to %.1f s, %s (%d bytes), stream to %d ports at %.1f/s "
                  "(%d bytes), %zu crowd restarts; peer from %.1f s at %.1f/s (%d bytes), game to it %.1f/s "
                  "(%d bytes), end %.1f s",
                  ports, addresses, sharesAddress ? " (one the peer's)" : "", kind.name, kind.ways.takesData,
                  kind.ways.takesAcks, kind.ways.resends ? "resends" : "never resends", arrivals,
                  kDepartureNames[int(departs)], burst, rate, from, to, echoed ? "echoed" : "not echoed", echoSize,
                  streamed, streamRate, streamSize, crowdRestarts.size(), peerFrom, peerRate, peerSize, gameRate,
                  gameSize, end);
    std::string s = text;
    for (const Outage& o : outages)
      s += "; outage " + std::to_string(double(o.from) / kSecond) + " to " + std::to_string(double(o.to) / kSecond) +
           " s" + (o.toPeer && o.fromPeer ? " both ways" : o.toPeer ? " to the peer" : " from the peer");
    for (const double r : peerRestarts) s += "; peer restarts at " + std::to_string(r) + " s";
    return s;
  }
};

// A mix drawn from a seed. Three pressures are drawn apart, each in one
// mix of two: on the queue (the game sends the crowd more than the queue
// holds, by echoes or streams, in large datagrams), on the table (more
// ports than places, every one sending from the start and the crowd
// talking for a long time) and on the peer (an outage of up to 120 s).
// The crowd's shape is drawn too: ports that stay (1 to 300 of them, as
// many mixes as the other two together), ports that come over minutes and
// each quit (300 to 2,400 of them, so that those that gave their places
// pass the former peers' bounds: at once, once settled after a last
// datagram, or once they acknowledged the game's data; some of them send
// bursts of up to 600 numbers first, so that what former peers hold passes
// its bound too), or a flood of 2,000 to 20,000 new senders, each sending
// a datagram or three and gone. Everything else is drawn over its whole
// range. A mix's cost stays within some tens of thousands of datagrams (a
// few hundred thousand for the crowds that pass the former peers' bounds)
// and about a hundred megabytes sent: the crowd's rate is drawn on a log
// scale, and what the crowd sends (a crowd that resends and takes no
// acknowledgement resends all it ever sent), the echoes and the streams
// are capped.
Mix Drawn(uint64_t seed) {
  Draws d(seed);
  Mix m;
  m.seed = seed;
  const bool queue = d.Chance(0.5), table = d.Chance(0.5), outage = d.Chance(0.5);
  const int shape = d.Int(0, 3);  // 0-1: ports that stay; 2: ports that come and quit; 3: a flood
  const bool departing = shape == 2, flood = shape == 3;
  const double p = d.Real(0.05, 0.7);
  const CrowdKind kinds[] = {
      {"nothing", {0, 0, true}},
      {"nothing", {0, 0, false}},
      {"some", {p, p, d.Chance(0.5)}},
      {"all", {1, 1, true}},
      {"only acknowledgement datagrams", {0, 1, true}},
      {"only data", {1, 0, d.Chance(0.5)}},
      {"only acknowledgement datagrams and some data", {p * 0.2, 1, true}},
  };
  m.kind = kinds[d.Int(0, int(std::size(kinds)) - 1)];
  if (departing) {
    m.ports = d.Chance(0.5) ? d.Int(1300, 2400) : d.Int(300, 1300);
    // (crowds that take the game's data and leave numbers not yet settled
    // behind them, most of the time)
    if (d.Chance(0.7)) m.kind = d.Chance(0.5) ? kinds[3] : kinds[5];
    // (a way of quitting it comes to)
    m.departs = m.kind.ways.takesData == 0   ? Departure::kAtOnce
                : m.kind.ways.takesAcks == 0 ? (d.Chance(0.5) ? Departure::kAtOnce : Departure::kWhenItTook)
                                             : Departure(d.Int(1, 3));
  } else if (flood) {
    m.ports = d.Int(2000, 20000);
    m.departs = Departure::kAtOnce;
  } else if (table) {
    m.ports = d.Int(kRelyMaxPeers + 1, 300);
  } else {
    m.ports = d.Chance(0.5) ? d.Int(1, 16) : d.Int(17, 300);
  }
  switch (d.Int(0, 2)) {
    case 0: m.addresses = 1; break;
    case 1: m.addresses = std::min(m.ports, d.Int(2, 8)); break;
    default: m.addresses = std::min(m.ports, d.Int(9, 260)); break;
  }
  m.sharesAddress = d.Chance(0.15);
  m.peerFrom = d.Chance(queue ? 0.7 : 0.5) ? 0 : d.Real(1, 30);
  m.end = d.Real(25, 70);
  m.from = d.Chance(0.5) ? 0 : d.Real(0, 15);
  if (departing || flood) {
    m.arrivals = departing ? m.ports / d.Real(40, 300) : d.LogReal(200, 20000);
    m.to = m.from + m.ports / m.arrivals + 1;
    m.end = std::max(m.end, m.to + d.Real(0, 10));
    // (the peer comes into the crowd as often as before it)
    if (d.Chance(0.5)) m.peerFrom = d.Real(0, m.to);
  } else {
    m.to = std::min(m.end, m.from + d.Real(15, 60));
  }
  if (outage) {
    Outage o;
    const double at = d.Real(m.peerFrom + 1, m.peerFrom + 30);
    const double length = d.Real(1, 120);
    o.from = uint64_t(at * kSecond);
    o.to = uint64_t((at + length) * kSecond);
    const int way = d.Int(0, 4);
    o.toPeer = way != 3;
    o.fromPeer = way != 4;
    m.outages.push_back(o);
    m.end = std::max(m.end, at + length + d.Real(3, 10));
  }
  if (table && !departing && !flood) m.to = std::max(m.to, m.end - d.Real(0, 10));
  const double talk = m.to - m.from;
  if (departing || flood) {
    // Each port sends its burst when it comes; some bursts are long.
    m.burst = flood ? d.Int(1, 3) : d.Chance(0.3) ? std::min(d.Int(64, 600), 150000 / m.ports) : 1;
    m.rate = 0;
  } else {
    m.rate = d.LogReal(table ? 10 : 1, 600) / m.ports;  // the crowd's datagrams a second, shared
    if (table || d.Chance(0.85)) m.burst = d.Chance(0.6) ? 1 : d.Int(1, std::max(1, 20000 / m.ports));
    const double most = m.kind.ways.resends && m.kind.ways.takesAcks < 1 ? 600 : 8000;
    if (const double all = m.ports * (m.burst + m.rate * talk); all > most) {
      m.burst = std::max(table ? 1 : 0, int(m.burst * most / all));
      m.rate *= most / all;
    }
  }
  const int sizes[] = {16, 200, 16, 200, 8192, 60000};
  const auto size = [&](double count) {  // a size the count of datagrams may have
    int s = sizes[d.Int(0, 5)];
    while (s > 16 && count * s > 100e6) s = s == 60000 ? 8192 : s == 8192 ? 200 : 16;
    return s;
  };
  // (a crowd that quits is echoed most of the time: it takes the game's
  // data before it goes)
  m.echoed = d.Chance(departing ? 0.85 : 0.5);
  if (!m.echoed && m.departs == Departure::kWhenItTook) m.departs = Departure::kAtOnce;
  if (queue) {
    // 90 to 140 MB for the crowd while it talks (the queue holds 64):
    // echoes of 60,000 bytes (the crowd sends enough to be echoed that
    // much), or streams of 8,192 or 60,000 bytes to several of its ports.
    const double bytes = d.Real(90e6, 140e6);
    if (m.echoed) {
      m.burst = std::max(m.burst, int(bytes / 60000 / m.ports) + 1);
      m.echoSize = int(std::clamp(bytes / (double(m.ports) * m.burst), 16.0, 60000.0));
    } else {
      m.streamed = std::min(m.ports, d.Int(6, 32));
      m.streamSize = d.Chance(0.5) ? 8192 : 60000;
      m.streamRate = bytes / m.streamSize / (m.streamed * talk);
    }
  } else {
    m.echoSize = size(m.echoed ? m.ports * (m.burst + m.rate * talk) : 0);
    if (d.Chance(0.3)) {
      m.streamed = d.Int(1, std::min(m.ports, 32));
      m.streamRate = std::min(d.LogReal(1, 600), 8000.0 / (m.streamed * talk));
      m.streamSize = size(m.streamed * m.streamRate * talk);
    }
  }
  for (int n = d.Chance(0.2) ? d.Int(1, 6) : 0; n > 0; --n)
    m.crowdRestarts.push_back({d.Real(m.from, m.to), d.Int(0, m.ports - 1)});
  m.peerRate = d.LogReal(0.5, 30);
  m.peerSize = d.Int(1, 200);
  m.gameRate = d.Chance(0.2) ? 0 : d.LogReal(0.5, 30);
  m.gameSize = d.Int(1, 1024);
  for (int n = d.Chance(0.15) ? d.Int(1, 2) : 0; n > 0; --n) m.peerRestarts.push_back(d.Real(m.peerFrom, m.end));
  m.end = std::max(m.end, m.peerFrom + 10);
  return m;
}

// The layer's declared bounds, and which of them a run drove to its limit
// (`at`) and past it (`past`: at the limit, more was asked of it: a place,
// a former peer's room, the queue's).
enum Bound { kPlaces, kFormerRecords, kFormerNumbers, kQueue, kShare, kBounds };
constexpr const char* kBoundNames[kBounds] = {"places", "former peers", "former peers' numbers", "the queue",
                                              "one destination's share"};
struct Reach {
  bool at[kBounds] = {}, past[kBounds] = {};
  void Add(const Reach& o) {
    for (int b = 0; b < kBounds; ++b) at[b] |= o.at[b], past[b] |= o.past[b];
  }
};

// One datagram of the legitimate peer's.
struct Sent {
  uint64_t first = 0;    // when it was sent first
  int run = 1;
  uint32_t sequence = 0;
  bool abandoned = false;  // a restart of the peer dropped it before it was acknowledged
  // Its number was an earlier run's too: an acknowledgement the game still
  // owes that run may reach this one, which takes it for its own (the wire
  // carries no run) and stops sending it.
  bool reused = false;
  std::vector<uint64_t> delivered;
};

// One datagram of the game's to the legitimate peer.
struct Owed {
  uint64_t asked = 0;     // when the game first tried to send it
  uint64_t accepted = 0;  // 0: not yet
  int size = 0;
  bool arrived = false;
};

class ReliableUdpCrowds : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = ErrorConsole;
    ErrorConsole = &console_;
    Timing_SetClock(&clock_);
    Timing_Init();
  }
  void TearDown() override {
    RELY_Reset();
    ErrorConsole = saved_;
    Timing_SetClock(nullptr);
    Timing_Init();
  }

  // Runs the mix; what went wrong (empty when nothing did). `then` runs on
  // the layer as the mix left it, on the same network and endpoint.
  std::string Run(const Mix& m, Reach* reach = nullptr,
                  const std::function<void(SimNet&, const RelyEndpoint&)>& then = nullptr);

  CapturedConsole console_;
  tagIConsole* saved_ = nullptr;
  CManualClock clock_{5000000, 0};
};

// What the game's endpoint delivered in one step.
struct Delivered {
  uint32_t address;
  uint16_t port;
  std::string head;  // the payload's first bytes
};

std::string ReliableUdpCrowds::Run(const Mix& m, Reach* reach,
                                   const std::function<void(SimNet&, const RelyEndpoint&)>& then) {
  SimNet net;
  const auto wall = std::chrono::steady_clock::now();
  console_.text.clear();
  constexpr int32_t kGame = 3;  // the game's socket
  std::vector<Delivered> delivered;
  struct Sink {
    SimNet* net;
    std::vector<Delivered>* delivered;
  } sink{&net, &delivered};
  RelyEndpoint at;
  at.socket = kGame;
  at.localPort = 7000;
  at.context = &sink;
  at.deliver = [](void* c, const uint8_t* payload, int64_t size) {
    auto* x = static_cast<Sink*>(c);
    x->delivered->push_back({x->net->From(), x->net->FromPort(),
                             std::string(reinterpret_cast<const char*>(payload), size_t(std::min<int64_t>(size, 24)))});
  };
  const uint64_t t0 = Timing_Time();
  uint64_t now = 0;  // since t0
  std::string failures;
  const auto fail = [&](const std::string& why) {
    if (std::count(failures.begin(), failures.end(), '\n') < 12) failures += why + "\n";
  };

  // The legitimate peer.
  const uint32_t peerAddress = 0x0A000002;
  const std::string peerText = relysim::Dotted(peerAddress);
  SimPeer peer(net, peerAddress, 5000, PeerWays{}, m.seed * 31 + 7);
  peer.SetOutages(m.outages);
  std::vector<Sent> sent;
  std::vector<Owed> owed;
  std::deque<size_t> toSend;  // the game's datagrams to the peer not yet accepted, in order
  peer.SetOnData(
      [](void* c, const uint8_t* body, size_t size) {
        auto* o = static_cast<std::vector<Owed>*>(c);
        if (size < 11 || body[0] != 'G') return;
        const size_t id = size_t(std::strtoull(std::string(reinterpret_cast<const char*>(body) + 1, 10).c_str(),
                                               nullptr, 10));
        if (id < o->size()) (*o)[id].arrived = true;
      },
      &owed);

  // The crowd.
  std::vector<std::unique_ptr<SimPeer>> crowd;
  std::vector<std::string> crowdText;
  for (int i = 0; i < m.ports; ++i) {
    const int a = i % m.addresses;
    const uint32_t address = m.sharesAddress && a == 0 ? peerAddress : 0x0A010000u + uint32_t(a) + 2;
    const uint16_t port = uint16_t(6000 + i / m.addresses);
    crowd.push_back(std::make_unique<SimPeer>(net, address, port, m.kind.ways, m.seed * 131 + uint64_t(i)));
    crowdText.push_back(relysim::Dotted(address));
  }
  std::vector<double> credit(crowd.size(), 0), streamCredit(size_t(m.streamed), 0);
  std::vector<int> counter(crowd.size(), 0);
  std::vector<size_t> active;  // the ports that came and have not quit
  size_t arrived = 0, departed = 0;
  double peerCredit = 0, gameCredit = 0;
  uint32_t used = 0;  // the highest number of the peer's earlier runs
  size_t crowdRestart = 0, peerRestart = 0;
  auto crowdRestarts = m.crowdRestarts;
  std::sort(crowdRestarts.begin(), crowdRestarts.end());
  auto peerRestarts = m.peerRestarts;
  std::sort(peerRestarts.begin(), peerRestarts.end());

  // The game's send of `size` bytes starting with `head`; whether it was accepted.
  std::vector<uint8_t> body(65000, '.');
  const auto send = [&](const std::string& to, int port, const char* head, int size) {
    std::memcpy(body.data(), head, std::min(std::strlen(head), size_t(size)));
    return RELY_SendReliable(kGame, to.c_str(), port, body.data(), size) == size;
  };
  uint64_t refusedSince = 0;  // the game's sends to the peer refused since (0: not refused)
  // Whether `at` is a time the peer could not acknowledge: an outage either
  // way, and the recovery after it.
  const auto unreachable = [&](uint64_t at) {
    return std::any_of(m.outages.begin(), m.outages.end(),
                       [&](const Outage& o) { return at >= o.from && at < o.to + kRecovery; });
  };
  // A stretch of refusals, less the time the peer could not acknowledge
  // (an outage either way, and the recovery after it).
  const auto refusalEnds = [&](uint64_t at) {
    if (refusedSince == 0) return;
    std::vector<std::pair<uint64_t, uint64_t>> parts{{refusedSince, at}};
    for (const Outage& o : m.outages) {
      std::vector<std::pair<uint64_t, uint64_t>> left;
      for (const auto& [a, b] : parts) {
        if (a < o.from) left.push_back({a, std::min(b, o.from)});
        if (b > o.to + kRecovery) left.push_back({std::max(a, o.to + kRecovery), b});
      }
      parts = left;
    }
    for (const auto& [a, b] : parts) {
      if (b - a > kOverShareBound)
        fail("the game's sends to the peer refused from " + std::to_string(double(a) / kSecond) + " s to " +
             std::to_string(double(b) / kSecond) + " s, longer than its acknowledgements take");
    }
    refusedSince = 0;
  };
  const auto owe = [&](int size) {
    owed.push_back({now, 0, std::max(size, 11), false});
    toSend.push_back(owed.size() - 1);
  };

  const uint64_t endAt = uint64_t(m.end * kSecond);
  const uint64_t tail = 3 * kRelyResendInterval + 2 * kRelyAckInterval;
  RelyCounts most;
  Reach reached;
  // The peer's place, and since when it has surely taken the game's data
  // without a break (0: not now). A crowd that takes none of it never
  // makes the peer give its place while it does.
  int64_t placedAt = -1;
  uint64_t takingSince = 0;
  for (;;) {
    clock_.Advance(kStep);
    now = Timing_Time() - t0;
    const double seconds = double(now) / kSecond, dt = double(kStep) / kSecond;
    if (now > endAt + tail && ((peer.Settled() && toSend.empty()) || now > endAt + tail + 60 * kSecond)) break;
    peer.SetNow(now);
    for (auto& c : crowd) c->SetNow(now);

    // The crowd.
    while (crowdRestart < crowdRestarts.size() && crowdRestarts[crowdRestart].first <= seconds)
      crowd[size_t(crowdRestarts[crowdRestart++].second)]->Restart();
    const bool talking = seconds >= m.from && seconds < m.to;
    // (the ports come over the first seconds, or `arrivals` a second)
    const auto arrival = [&](size_t i) {
      return m.from + (m.arrivals > 0 ? double(i) / m.arrivals
                                       : std::min(5.0, (m.to - m.from) / 2) * double(i) / double(crowd.size()));
    };
    while (talking && arrived < crowd.size() && seconds >= arrival(arrived)) active.push_back(arrived++);
    size_t staying = 0;
    for (const size_t i : active) {
      SimPeer& c = *crowd[i];
      if (talking) {
        credit[i] += m.rate * dt;
        if (counter[i] == 0) credit[i] += m.burst;
        for (; credit[i] >= 1; credit[i] -= 1) {
          char text[48];
          const int n = std::snprintf(text, sizeof text, "C%zu:%d:%d", i, c.Runs(), ++counter[i]);
          c.SendReliable(reinterpret_cast<const uint8_t*>(text), size_t(n));
        }
      }
      c.Update();
      const bool burstSent = counter[i] >= std::max(1, m.burst);
      bool quits = false;
      switch (m.departs) {
        case Departure::kStays: break;
        case Departure::kAtOnce: quits = burstSent; break;
        case Departure::kWhenSettled:
          if ((quits = burstSent && c.Settled() && c.Waiting() == 0)) {
            char text[48];
            const int n = std::snprintf(text, sizeof text, "C%zu:%d:last", i, c.Runs());
            c.SendReliable(reinterpret_cast<const uint8_t*>(text), size_t(n));
          }
          break;
        case Departure::kWhenItTook: quits = burstSent && c.Taken() > 0 && c.Waiting() == 0; break;
      }
      if (quits) {
        c.Quit();
        ++departed;
        continue;
      }
      active[staying++] = i;
    }
    active.resize(staying);

    // The legitimate peer.
    while (peerRestart < peerRestarts.size() && peerRestarts[peerRestart] <= seconds) {
      ++peerRestart;
      for (Sent& x : sent)
        if (x.run == peer.Runs()) {
          x.abandoned = !peer.Acknowledged(x.sequence);
          used = std::max(used, x.sequence);
        }
      peer.Restart();
    }
    if (seconds >= m.peerFrom && now < endAt) {
      for (peerCredit += m.peerRate * dt; peerCredit >= 1; peerCredit -= 1) {
        std::string text = "L" + std::to_string(sent.size());
        text.resize(std::max<size_t>(text.size(), size_t(m.peerSize)), '.');
        Sent x;
        x.first = now;
        x.run = peer.Runs();
        x.sequence = peer.SendReliable(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        x.reused = x.sequence <= used;
        sent.push_back(x);
      }
    }
    peer.Update();

    // The game: its frame's network pass, then what its scripts do with
    // what came (an echo to the peer, to the crowd when the mix says so).
    net.Deliver(at);
    RELY_Update();
    for (const Delivered& d : delivered) {
      if (d.address == peerAddress && d.port == peer.Port()) {
        if (d.head.empty() || d.head[0] != 'L') {
          fail("the peer's socket got " + d.head);
          continue;
        }
        const size_t id = size_t(std::atoll(d.head.c_str() + 1));
        if (id >= sent.size()) continue;
        sent[id].delivered.push_back(now);
        owe(m.gameSize);
        continue;
      }
      if (m.echoed) send(net.Text(d.address), d.port, "E", m.echoSize);
    }
    delivered.clear();

    // The game's own sends.
    if (seconds >= m.peerFrom && now < endAt)
      for (gameCredit += m.gameRate * dt; gameCredit >= 1; gameCredit -= 1) owe(m.gameSize);
    while (!toSend.empty()) {
      Owed& o = owed[toSend.front()];
      char head[16];
      std::snprintf(head, sizeof head, "G%010zu", toSend.front());
      if (!send(peerText, int(peer.Port()), head, o.size)) {
        if (refusedSince == 0) refusedSince = now;
        // (the destinations counted with the peer's)
        const RelyHolding h = RELY_Holding(kGame, peerText.c_str(), int(peer.Port()));
        const int64_t shares = int64_t(RELY_Counts().destinations) + (h.datagrams > 0 ? 1 : 2);
        const int64_t bytes = int64_t(o.size) + kRelyHeaderSize;
        // A share is never more than what one destination may hold.
        const int64_t shareCount = std::min<int64_t>(kRelyMaxQueued / shares, kRelyMaxPending);
        const int64_t shareBytes = std::min<int64_t>(kRelyMaxQueuedBytes / shares, kRelyMaxPendingBytes);
        if (h.datagrams + 1 <= shareCount && h.bytes + bytes <= shareBytes && !unreachable(now))
          fail("the game's send to the peer refused at " + std::to_string(seconds) + " s while it holds " +
               std::to_string(h.datagrams) + " datagrams, " + std::to_string(h.bytes) +
               " bytes, below its fair share of " + std::to_string(shareCount) + ", " + std::to_string(shareBytes));
        break;
      }
      o.accepted = now;
      refusalEnds(now);
      toSend.pop_front();
    }
    if (talking)
      for (int i = 0; i < m.streamed; ++i)
        for (streamCredit[size_t(i)] += m.streamRate * dt; streamCredit[size_t(i)] >= 1; streamCredit[size_t(i)] -= 1)
          send(crowdText[size_t(i)], int(crowd[size_t(i)]->Port()), "S", m.streamSize);

    // A peer that takes the game's data keeps its place while the crowd
    // takes none: it is reachable, still sends (each of its datagrams is
    // echoed, at least one every two seconds), was echoed at least once,
    // and some time has passed for an answer.
    bool reachable = now < endAt;
    for (const Outage& o : m.outages) reachable &= now < o.from || now >= o.to + kRecovery;
    if (!reachable || sent.empty() || sent.front().delivered.empty()) takingSince = 0;
    else if (takingSince == 0) takingSince = now + 2 * kRelyAckInterval;
    const int64_t placed = RELY_PeerPlaced(kGame, peerText.c_str(), int(peer.Port()));
    if (m.kind.ways.takesData == 0 && takingSince != 0 && now > takingSince && placedAt >= 0 && placed != placedAt)
      fail("the peer, which takes the game's data, gave its place at " + std::to_string(seconds) +
           " s to a crowd that takes none");
    placedAt = placed;

    // What the layer holds.
    const RelyCounts c = RELY_Counts();
    const auto over = [&](const char* what, int64_t value, int64_t bound) {
      if (value > bound)
        fail(std::string(what) + " " + std::to_string(value) + " over " + std::to_string(bound) + " at " +
             std::to_string(seconds) + " s");
    };
    over("places", c.peers, kRelyMaxPeers);
    over("former peers", c.formers, kRelyMaxFormers);
    over("former peers' numbers", c.formerNumbers, kRelyFormerNumbers);
    over("the queue's datagrams", c.gameDatagrams, kRelyMaxQueued - 1);
    over("the queue's bytes", c.gameBytes, kRelyMaxQueuedBytes - 1);
    over("one destination's datagrams", c.mostPending, kRelyMaxPending);
    over("one destination's bytes", c.mostPendingBytes, kRelyMaxPendingBytes);
    over("one peer's acknowledgement datagrams", c.mostAckDatagrams, kRelyMaxAckDatagrams);
    over("one peer's numbers not yet settled", c.mostUnsettled, kRelyRemembered);
    most.gameDatagrams = std::max(most.gameDatagrams, c.gameDatagrams);
    most.formers = std::max(most.formers, c.formers);
    most.formerNumbers = std::max(most.formerNumbers, c.formerNumbers);
    most.peers = std::max(most.peers, c.peers);
    // Only the layer's own lines; which say a bound was met.
    bool placeGiven = false, queueFull = false, shareFull = false;
    size_t from = 0;
    while (from < console_.text.size()) {
      const size_t end = console_.text.find('\n', from);
      const std::string line = console_.text.substr(from, end == std::string::npos ? std::string::npos : end - from);
      if (line.rfind("RELY: ", 0) != 0 && line.rfind("Already received packet ", 0) != 0)
        fail("an unexpected line: " + line);
      placeGiven |= line.find("gives its place") != std::string::npos ||
                    line.find("gave its place for each") != std::string::npos;
      queueFull |= line.find("resend queue is full, datagram") != std::string::npos ||
                   line.find("holds its share of the resend queue") != std::string::npos ||
                   line.find("no room in the resend queue") != std::string::npos;
      shareFull |= line.find("is full, datagram refused") != std::string::npos;
      if (std::getenv("CORVANTIS_RELY_LINES")) std::fprintf(stderr, "%.1f: %s\n", seconds, line.c_str());
      if (end == std::string::npos) break;
      from = end + 1;
    }
    console_.text.clear();
    Reach r;
    r.at[kPlaces] = c.peers == kRelyMaxPeers;
    r.at[kFormerRecords] = c.formers == kRelyMaxFormers;
    r.at[kFormerNumbers] = c.formerNumbers > kRelyFormerNumbers - 1024;
    r.at[kQueue] = c.gameDatagrams >= kRelyMaxQueued / 2 || c.gameBytes >= kRelyMaxQueuedBytes / 2;
    r.at[kShare] = c.mostPending == kRelyMaxPending || c.mostPendingBytes > kRelyMaxPendingBytes - kRelyMaxDatagram;
    for (const Bound b : {kPlaces, kFormerRecords, kFormerNumbers}) r.past[b] = r.at[b] && placeGiven;
    r.past[kQueue] = r.at[kQueue] && queueFull;
    r.past[kShare] = r.at[kShare] && shareFull;
    reached.Add(r);
    if (std::count(failures.begin(), failures.end(), '\n') >= 12) break;
  }
  refusalEnds(now);
  if (reach) *reach = reached;

  // Every datagram of the peer's delivered once, in time.
  int missing = 0, twice = 0, late = 0;
  std::string example;
  for (size_t i = 0; i < sent.size(); ++i) {
    const Sent& x = sent[i];
    if (x.delivered.size() > 1) {
      if (twice++ == 0)
        example += " L" + std::to_string(i) + " delivered " + std::to_string(x.delivered.size()) + " times;";
      continue;
    }
    if (x.delivered.empty()) {
      // (one an earlier run's acknowledgement took is the peer's own loss)
      const bool stale = x.reused && (x.run < peer.Runs() || peer.Acknowledged(x.sequence));
      if (!x.abandoned && !stale && missing++ == 0)
        example += " L" + std::to_string(i) + " (run " + std::to_string(x.run) + ", number " +
                   std::to_string(x.sequence) + ", sent at " + std::to_string(double(x.first) / kSecond) +
                   " s) never delivered;";
      continue;
    }
    // (from the end of an outage that lost the peer's datagrams)
    uint64_t since = x.first;
    for (const Outage& o : m.outages)
      if (o.fromPeer && o.from < x.delivered[0] && o.to > x.first) since = std::max(since, o.to);
    if (x.delivered[0] - std::min(since, x.delivered[0]) > kPlaceBound && late++ == 0)
      example += " L" + std::to_string(i) + " sent at " + std::to_string(double(x.first) / kSecond) +
                 " s delivered at " + std::to_string(double(x.delivered[0]) / kSecond) + " s;";
  }
  if (twice)
    fail(std::to_string(twice) + " of the peer's " + std::to_string(sent.size()) + " datagrams delivered twice");
  if (missing) fail(std::to_string(missing) + " of the peer's datagrams never delivered");
  if (late) fail(std::to_string(late) + " of the peer's datagrams delivered late");
  // Every datagram the game accepted for the peer reached it, unless the
  // peer was out of reach long enough for the layer to give it up.
  int lost = 0;
  for (const Owed& o : owed) {
    if (o.accepted == 0 || o.arrived) continue;
    bool excused = false;
    for (const Outage& out : m.outages) excused |= out.to > o.accepted && out.to - out.from > kRelyAckSilence;
    lost += !excused;
  }
  if (lost) fail(std::to_string(lost) + " of the game's datagrams to the peer never reached it");
  if (!example.empty()) fail("e.g." + example);
  if (std::getenv("CORVANTIS_RELY_TRACE")) {
    std::string past;
    for (int b = 0; b < kBounds; ++b)
      if (reached.past[b]) past += std::string(past.empty() ? "" : ", ") + kBoundNames[b];
    std::fprintf(stderr,
                 "mix %llu: %.2f s; %.0f s, peer sent %zu, game owed %zu, %zu ports quit, most placed %d, queued %d, "
                 "former peers %d holding %lld; past: %s; %s%s%s\n",
                 (unsigned long long)m.seed, std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count(),
                 double(now) / kSecond, sent.size(), owed.size(), departed, most.peers, most.gameDatagrams, most.formers,
                 (long long)most.formerNumbers, past.c_str(), m.Describe().c_str(), failures.empty() ? "" : "\n  FOUND: ",
                 failures.substr(0, failures.find('\n')).c_str());
  }
  if (then) then(net, at);
  RELY_Reset();
  return failures;
}

// Sixteen ports on one address send 4,300 numbers each to a game that
// echoes every datagram, then one a second; they acknowledge every
// acknowledgement datagram of the game's and never an echo. Beside them a
// peer sends a datagram a second for eight seconds: each is echoed at
// once, and every echo reaches it.
TEST_F(ReliableUdpCrowds, PortsThatAcknowledgeOnlyAcknowledgementsTakeNoSendFromAPeer) {
  Mix m;
  m.ports = 16;
  m.kind = {"only acknowledgement datagrams", {0, 1, true}};
  m.burst = 4300;
  m.rate = 1;
  m.from = 0;
  m.to = 30;
  m.echoed = true;
  m.echoSize = 16;
  m.peerFrom = 12;
  m.peerRate = 1;
  m.gameRate = 0;
  m.end = 20;
  EXPECT_EQ(Run(m), "");
}

// The same without echoes: the game streams to each of sixteen such
// ports, 600 small datagrams a second (the queue's count fills in 7 s) or
// ten of 60,000 bytes (its bytes), and sends a hundred small ones a second
// to the peer (which acknowledges at most 254 a second); none of the
// peer's is refused.
TEST_F(ReliableUdpCrowds, StreamsToPortsThatAcknowledgeOnlyAcknowledgementsRefuseNoneOfThePeers) {
  const struct {
    double rate;
    int size;
  } streams[] = {{600, 16}, {10, 60000}};
  for (const auto& stream : streams) {
    Mix m;
    m.ports = 16;
    m.kind = {"only acknowledgement datagrams", {0, 1, true}};
    m.burst = 1;
    m.rate = 1;
    m.from = 0;
    m.to = 40;
    m.streamed = 16;
    m.streamRate = stream.rate;
    m.streamSize = stream.size;
    m.peerFrom = 0;
    m.peerRate = 5;
    m.gameRate = 100;
    m.gameSize = 16;
    m.end = 40;
    EXPECT_EQ(Run(m), "") << m.Describe();
  }
}

// 300 ports on one address send 60 datagrams a second in all and
// acknowledge the game's acknowledgement datagrams, never its echoes; a
// peer that comes at 20 s has each of its datagrams delivered at once.
TEST_F(ReliableUdpCrowds, ACrowdThatAcknowledgesOnlyAcknowledgementsHoldsNoPlaceFromANewcomer) {
  Mix m;
  m.ports = 300;
  m.kind = {"only acknowledgement datagrams", {0, 1, true}};
  m.burst = 1;
  m.rate = 0.2;
  m.from = 0;
  m.to = 60;
  m.echoed = true;
  m.peerFrom = 20;
  m.peerRate = 7;
  m.gameRate = 0;
  m.end = 60;
  EXPECT_EQ(Run(m), "");
}

// A peer sending ten datagrams a second is out of reach both ways from 10
// to 80 s while peers on 260 addresses fill the table: none of its
// datagrams is delivered twice, the ones it sends again after the outage
// neither.
TEST_F(ReliableUdpCrowds, APeerOutOfReachForSeventySecondsGetsNothingDeliveredTwice) {
  Mix m;
  m.ports = 260;
  m.addresses = 260;
  m.kind = {"all", {1, 1, true}};
  m.burst = 1;
  m.rate = 0.2;
  m.from = 0;
  m.to = 97;
  m.echoed = true;
  m.peerRate = 10;
  m.gameRate = 0;
  Outage o;
  o.from = 10 * kSecond;
  o.to = 80 * kSecond;
  m.outages.push_back(o);
  m.end = 97;
  EXPECT_EQ(Run(m), "");
}

// Ports over ten addresses come one after the other, as the clients of a
// busy server do, and take the game's echo of their datagram: 1,320 (30 a
// second) that acknowledge everything and, once theirs is acknowledged,
// send a last datagram and quit; or 1,290 (20 a second) that acknowledge
// the echo (and nothing of the game's acknowledgement datagrams) and fall
// silent. Each leaves a number not yet settled behind it, and those that
// gave their places pass the former peers' 1,024 records. A peer that
// comes at 75 s has each of its datagrams delivered once, within a resend
// interval of its first send.
Mix QuittingClients(int ports, double arrivals, Departure departs, PeerWays ways) {
  Mix m;
  m.ports = ports;
  m.addresses = 10;
  m.kind = {ways.takesAcks > 0 ? "all" : "only data", ways};
  m.arrivals = arrivals;
  m.departs = departs;
  m.burst = 1;
  m.from = 0;
  m.to = ports / m.arrivals + 1;
  m.echoed = true;
  m.peerFrom = 75;
  m.peerRate = 5;
  m.gameRate = 0;
  m.end = 100;
  return m;
}

TEST_F(ReliableUdpCrowds, ClientsThatTakeTheGamesDataAndQuitNeverKeepANewcomerOut) {
  for (const Mix& m : {QuittingClients(1320, 30, Departure::kWhenSettled, {1, 1, true}),
                       QuittingClients(1290, 20, Departure::kWhenItTook, {1, 0, true})}) {
    Reach r;
    EXPECT_EQ(Run(m, &r), "") << m.Describe();
    EXPECT_TRUE(r.past[kFormerRecords]) << m.Describe();
  }
}

// What a flood costs the layer, in entries it looks at, against a table
// whose places and former peers' records are all taken by clients that
// quit (as above) is what the same flood costs against a layer with room,
// but for the places its ports take (each costing fewer entries than the
// table has places): 64 new ports send five new numbers each a frame for
// ten frames.
TEST_F(ReliableUdpCrowds, AFloodCostsNoMoreAgainstAFullTableThanWithRoom) {
  constexpr int kPorts = 64, kEach = 5, kFrames = 10;
  // The entries the flood has the layer look at.
  const auto flood = [&](SimNet& net, const RelyEndpoint& at) {
    const int64_t before = RELY_ReceiveSteps();
    std::vector<std::unique_ptr<SimPeer>> ports;
    for (int i = 0; i < kPorts; ++i)
      ports.push_back(std::make_unique<SimPeer>(net, 0x0B000000u + uint32_t(i), 9000, PeerWays{0, 0, false}, 1));
    for (int frame = 0; frame < kFrames; ++frame) {
      clock_.Advance(kStep);
      for (auto& p : ports)
        for (int k = 0; k < kEach; ++k) p->SendReliable(reinterpret_cast<const uint8_t*>("flood"), 5);
      net.Deliver(at);
      RELY_Update();
    }
    return RELY_ReceiveSteps() - before;
  };
  int64_t full = -1;
  Mix m = QuittingClients(1320, 30, Departure::kWhenSettled, {1, 1, true});
  m.peerFrom = m.end = 60;  // (no peer beside the clients)
  EXPECT_EQ(Run(m, nullptr, [&](SimNet& net, const RelyEndpoint& at) {
              EXPECT_EQ(RELY_Counts().peers, kRelyMaxPeers);
              EXPECT_EQ(RELY_Counts().formers, kRelyMaxFormers);
              full = flood(net, at);
            }),
            "");
  SimNet net;
  RelyEndpoint at;
  at.socket = 3;
  at.localPort = 7000;
  at.deliver = [](void*, const uint8_t*, int64_t) {};
  const int64_t room = flood(net, at);
  EXPECT_LE(full, room + kPorts * kRelyMaxPeers) << "with room " << room;
}

// A peer takes the game's data for 30 s and is then out of reach both ways
// while clients come four a second, each taking the game's echo and
// quitting with a number not yet settled, until the former peers' records
// are all taken and more are needed. Out of reach for nine minutes, the
// peer's claim (it took more of the game's data than it holds numbers)
// keeps its numbers: nothing of its is delivered twice. For eleven, its
// claim has lapsed (kRelyFormerStale, ten minutes) and the clients' took
// its room: its copies are delivered again.
TEST_F(ReliableUdpCrowds, APeerSilentTenMinutesLosesItsClaimToTheFormerPeersRoom) {
  for (const double minutes : {9.0, 11.0}) {
    Mix m = QuittingClients(2800, 4, Departure::kWhenSettled, {1, 1, true});
    m.peerFrom = 0;
    m.peerRate = 2;
    m.gameRate = 2;
    Outage o;
    o.from = 30 * kSecond;
    o.to = o.from + uint64_t(minutes * 60) * kSecond;
    m.outages.push_back(o);
    m.end = double(o.to) / kSecond + 10;
    const std::string failures = Run(m);
    if (minutes < 10)
      EXPECT_EQ(failures, "") << m.Describe();
    else
      EXPECT_NE(failures.find("delivered twice"), std::string::npos) << failures << m.Describe();
  }
}

// The CI run's mixes that put the former peers' order to the test, both
// with clients that quit thirty a second (QuittingClients), 2,700 or
// 3,300 of them, so that their numbers pass the former peers' records
// over and over: the peer's claim is strong (it took the game's data for
// 20 s) and it is out of reach both ways for 90 s, a former peer all that
// time; or it is weak (out of reach 4 s after it came, when the records
// are all taken by clients that each took the echoes of a burst of eight,
// with fewer of the game's datagrams acknowledged, less the numbers it
// holds, than each of them), and it keeps its place for as long as it is
// out of reach: its numbers would not fit.
std::vector<Mix> ClaimMixes() {
  Mix strong = QuittingClients(3300, 30, Departure::kWhenSettled, {1, 1, true});
  strong.seed = 1000001;
  strong.peerFrom = 0;
  strong.peerRate = 4;
  strong.gameRate = 4;
  strong.outages.push_back({20 * kSecond, 110 * kSecond, true, true});
  strong.end = 120;
  Mix weak = QuittingClients(2700, 30, Departure::kWhenSettled, {1, 1, true});
  weak.seed = 1000002;
  weak.burst = 8;
  weak.peerFrom = 50;
  weak.peerRate = 10;
  weak.outages.push_back({54 * kSecond, 100 * kSecond, true, true});
  weak.end = 110;
  return {strong, weak};
}

TEST_F(ReliableUdpCrowds, TheFinderFindsNoMixThatBreaksABound) {
  std::vector<Mix> mixes;
  const char* count = std::getenv("CORVANTIS_RELY_MIXES");
  const char* from = std::getenv("CORVANTIS_RELY_SEED");
  const bool ci = !(count && std::atoi(count) > 0) && !(from && *from);
  if (ci) {
    mixes = ClaimMixes();
    for (const uint64_t seed : kCiSeeds) mixes.push_back(Drawn(seed));
  } else {
    const uint64_t first = from && *from ? std::strtoull(from, nullptr, 10) : 1;
    const int n = count && std::atoi(count) > 0 ? std::atoi(count) : 1;
    for (int i = 0; i < n; ++i) mixes.push_back(Drawn(first + uint64_t(i)));
  }
  int failed = 0;
  std::string report;
  Reach reached;
  for (const Mix& m : mixes) {
    Reach r;
    const std::string failures = Run(m, &r);
    reached.Add(r);
    if (failures.empty()) continue;
    const std::string seed = std::to_string(m.seed);
    if (++failed <= 3)
      report += "seed " + seed + (m.seed < 1000000 ? " (run it again: CORVANTIS_RELY_SEED=" + seed + ")" : "") + ": " +
                m.Describe() + "\n" + failures;
    else
      report += "seed " + seed + ": " + failures.substr(0, failures.find('\n') + 1);
  }
  EXPECT_EQ(failed, 0) << failed << " of " << mixes.size() << " mixes failed:\n" << report;
  // The CI's mixes between them drive every bound to its limit and past it.
  std::string missed;
  for (int b = 0; b < kBounds; ++b)
    if (!reached.at[b] || !reached.past[b])
      missed += std::string(" ") + kBoundNames[b] + (reached.at[b] ? " (not past it)" : "");
  if (ci)
    EXPECT_EQ(missed, "") << "bounds the CI's mixes did not drive past";
  else if (!missed.empty())
    std::fprintf(stderr, "bounds these mixes did not drive past:%s\n", missed.c_str());
}

}  // namespace
