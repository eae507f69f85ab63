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
// CORVANTIS_RELY_MIXES=N runs N from the first (the CI run draws kCiMixes),
// CORVANTIS_RELY_SEED=S runs mix S alone, or N from S with both.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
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
constexpr int kCiMixes = 12;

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

// One run: the crowd, the legitimate peer and the game.
struct Mix {
  uint64_t seed = 0;
  // The crowd: `ports` ports over `addresses` addresses; with
  // `sharesAddress` the first of them is the legitimate peer's.
  int ports = 0, addresses = 1;
  bool sharesAddress = false;
  CrowdKind kind{"all", {}};
  int burst = 0;            // datagrams each port sends when the crowd starts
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
    char text[640];
    std::snprintf(text, sizeof text,
                  "crowd of %d ports on %d addresses%s acknowledging %s (takes data %.2f, acks %.2f, %s), "
                  "burst %d, %.2f/s each from %.1f to %.1f s, %s (%d bytes), stream to %d ports at %.1f/s "
                  "(%d bytes), %zu crowd restarts; peer from %.1f s at %.1f/s (%d bytes), game to it %.1f/s "
                  "(%d bytes), end %.1f s",
                  ports, addresses, sharesAddress ? " (one the peer's)" : "", kind.name, kind.ways.takesData,
                  kind.ways.takesAcks, kind.ways.resends ? "resends" : "never resends", burst, rate, from, to,
                  echoed ? "echoed" : "not echoed", echoSize, streamed, streamRate, streamSize,
                  crowdRestarts.size(), peerFrom, peerRate, peerSize, gameRate, gameSize, end);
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
// talking for a long time) and on the peer (an outage of up to 120 s);
// everything else is drawn over its whole range. A mix's cost stays
// within some tens of thousands of datagrams and about a hundred megabytes
// sent: the crowd's rate is drawn on a log scale, and what the crowd sends
// (a crowd that resends and takes no acknowledgement resends all it ever
// sent), the echoes and the streams are capped.
Mix Drawn(uint64_t seed) {
  Draws d(seed);
  Mix m;
  m.seed = seed;
  const bool queue = d.Chance(0.5), table = d.Chance(0.5), outage = d.Chance(0.5);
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
  if (table) m.ports = d.Int(kRelyMaxPeers + 1, 300);
  else m.ports = d.Chance(0.5) ? d.Int(1, 16) : d.Int(17, 300);
  switch (d.Int(0, 2)) {
    case 0: m.addresses = 1; break;
    case 1: m.addresses = std::min(m.ports, d.Int(2, 8)); break;
    default: m.addresses = std::min(m.ports, d.Int(9, 260)); break;
  }
  m.sharesAddress = d.Chance(0.15);
  m.peerFrom = d.Chance(queue ? 0.7 : 0.5) ? 0 : d.Real(1, 30);
  m.end = d.Real(25, 70);
  m.from = d.Chance(0.5) ? 0 : d.Real(0, 15);
  m.to = std::min(m.end, m.from + d.Real(15, 60));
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
  if (table) m.to = std::max(m.to, m.end - d.Real(0, 10));
  const double talk = m.to - m.from;
  m.rate = d.LogReal(table ? 10 : 1, 600) / m.ports;  // the crowd's datagrams a second, shared
  if (table || d.Chance(0.85)) m.burst = d.Chance(0.6) ? 1 : d.Int(1, std::max(1, 20000 / m.ports));
  const double most = m.kind.ways.resends && m.kind.ways.takesAcks < 1 ? 600 : 8000;
  if (const double all = m.ports * (m.burst + m.rate * talk); all > most) {
    m.burst = std::max(table ? 1 : 0, int(m.burst * most / all));
    m.rate *= most / all;
  }
  const int sizes[] = {16, 200, 16, 200, 8192, 60000};
  const auto size = [&](double count) {  // a size the count of datagrams may have
    int s = sizes[d.Int(0, 5)];
    while (s > 16 && count * s > 100e6) s = s == 60000 ? 8192 : s == 8192 ? 200 : 16;
    return s;
  };
  m.echoed = d.Chance(0.5);
  if (queue) {
    // 90 to 140 MB for the crowd while it talks (the queue holds 64):
    // echoes of 60,000 bytes (the crowd sends enough to be echoed that
    // much), or streams of 8,192 or 60,000 bytes to several of its ports.
    const double bytes = d.Real(90e6, 140e6);
    if (m.echoed) {
      m.echoSize = 60000;
      m.burst = std::max(m.burst, int(bytes / m.echoSize / m.ports) + 1);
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

  // Runs the mix; what went wrong (empty when nothing did).
  std::string Run(const Mix& m);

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

std::string ReliableUdpCrowds::Run(const Mix& m) {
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
    for (size_t i = 0; i < crowd.size(); ++i) {
      SimPeer& c = *crowd[i];
      // (the ports start over the first seconds)
      if (talking && seconds >= m.from + std::min(5.0, (m.to - m.from) / 2) * double(i) / double(crowd.size())) {
        credit[i] += m.rate * dt;
        if (counter[i] == 0) credit[i] += m.burst;
        for (; credit[i] >= 1; credit[i] -= 1) {
          char text[48];
          const int n = std::snprintf(text, sizeof text, "C%zu:%d:%d", i, c.Runs(), ++counter[i]);
          c.SendReliable(reinterpret_cast<const uint8_t*>(text), size_t(n));
        }
      }
      c.Update();
    }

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
    // Only the layer's own lines.
    size_t from = 0;
    while (from < console_.text.size()) {
      const size_t end = console_.text.find('\n', from);
      const std::string line = console_.text.substr(from, end == std::string::npos ? std::string::npos : end - from);
      if (line.rfind("RELY: ", 0) != 0 && line.rfind("Already received packet ", 0) != 0)
        fail("an unexpected line: " + line);
      if (std::getenv("CORVANTIS_RELY_LINES")) std::fprintf(stderr, "%.1f: %s\n", seconds, line.c_str());
      if (end == std::string::npos) break;
      from = end + 1;
    }
    console_.text.clear();
    if (std::count(failures.begin(), failures.end(), '\n') >= 12) break;
  }
  refusalEnds(now);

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
  if (std::getenv("CORVANTIS_RELY_TRACE"))
    std::fprintf(stderr, "mix %llu: %.2f s; %.0f s, peer sent %zu, game owed %zu, most queued %d, most formers %d; %s\n",
                 (unsigned long long)m.seed, std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count(),
                 double(now) / kSecond, sent.size(), owed.size(), most.gameDatagrams, most.formers, m.Describe().c_str());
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

TEST_F(ReliableUdpCrowds, TheFinderFindsNoMixThatBreaksABound) {
  int mixes = kCiMixes;
  if (const char* n = std::getenv("CORVANTIS_RELY_MIXES"); n && std::atoi(n) > 0) mixes = std::atoi(n);
  uint64_t first = 1;
  if (const char* one = std::getenv("CORVANTIS_RELY_SEED"); one && *one) {
    first = std::strtoull(one, nullptr, 10);
    if (!std::getenv("CORVANTIS_RELY_MIXES")) mixes = 1;
  }
  int failed = 0;
  std::string report;
  for (int i = 0; i < mixes; ++i) {
    const uint64_t seed = first + uint64_t(i);
    const Mix m = Drawn(seed);
    const std::string failures = Run(m);
    if (failures.empty()) continue;
    if (++failed <= 3)
      report += "seed " + std::to_string(seed) + " (run it again: CORVANTIS_RELY_SEED=" + std::to_string(seed) +
                "): " + m.Describe() + "\n" + failures;
    else
      report += "seed " + std::to_string(seed) + ": " + failures.substr(0, failures.find('\n') + 1);
  }
  EXPECT_EQ(failed, 0) << failed << " of " << mixes << " mixes failed:\n" << report;
}

}  // namespace
