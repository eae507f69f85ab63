// The reliable UDP layer against a peer the test plays itself over
// loopback, on a clock the test moves: late copies of a datagram, a number
// with other contents, a socket made again on its port, peers that go away,
// a full table of peers, a full window, a forged CRC and a flood.
#include <poll.h>
#include <sys/resource.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string_view>
#include <vector>

#include "base/crc32.h"
#include "host/host_clock_manual.h"
#include "net/packet_framing.h"
#include "net/reliable_udp.h"
#include "net_fixture.h"

namespace {

// One datagram of the layer as the peer got it.
struct Got {
  int kind = -1;
  uint32_t sequence = 0;
  std::string body;                // type 1
  std::vector<uint32_t> acks;      // type 2
};

// The peer: a UDP socket on loopback that writes and reads the layer's
// datagrams byte by byte.
class Peer {
 public:
  // Bound to a loopback address of its own when asked (127.0.0.2, ...).
  explicit Peer(uint32_t address = INADDR_LOOPBACK) {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    port_ = BindLoopback(fd_, address);
  }
  ~Peer() { close(fd_); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  int Port() const { return port_; }
  void Send(int to, uint32_t kind, uint32_t sequence, const std::string& body) {
    std::string d(12 + body.size(), '\0');
    auto* b = reinterpret_cast<uint8_t*>(d.data());
    Packet_WriteU32(b + 4, kind);
    Packet_WriteU32(b + 8, sequence);
    std::memcpy(b + 12, body.data(), body.size());
    Packet_WriteU32(b, CRC32_Calc(b + 4, d.size() - 4));
    SendBytes(to, d);
  }
  void SendBytes(int to, const std::string& d) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(to));
    sendto(fd_, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  // A reliable datagram whose CRC does not match.
  void SendDamaged(int to, const std::string& body) {
    std::string d(12 + body.size(), '\0');
    Packet_WriteU32(reinterpret_cast<uint8_t*>(d.data()) + 4, 1);
    std::memcpy(d.data() + 12, body.data(), body.size());
    SendBytes(to, d);
  }
  void SendAcks(int to, uint32_t sequence, const std::vector<uint32_t>& acks) {
    std::string body(acks.size() * 4, '\0');
    for (size_t i = 0; i < acks.size(); ++i) Packet_WriteU32(reinterpret_cast<uint8_t*>(body.data()) + 4 * i, acks[i]);
    Send(to, 2, sequence, body);
  }
  // Everything that arrives within the time.
  std::vector<Got> Drain(int waitMs = 30) {
    std::vector<Got> all;
    pollfd p{fd_, POLLIN, 0};
    while (poll(&p, 1, waitMs) > 0) {
      uint8_t d[2048];
      const ssize_t n = recv(fd_, d, sizeof d, 0);
      if (n < 12) continue;
      Got g;
      g.kind = d[4];
      g.sequence = Packet_ReadU32(d + 8);
      if (g.kind == 1) g.body.assign(reinterpret_cast<const char*>(d + 12), size_t(n - 12));
      if (g.kind == 2)
        for (ssize_t i = 12; i + 4 <= n; i += 4) g.acks.push_back(Packet_ReadU32(d + i));
      all.push_back(g);
    }
    return all;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A peer as the layer is described, and nothing more: one counter from 1
// for its reliable and acknowledgement datagrams, a ring of the 255 numbers
// it last received, its acknowledgements a second after, and every datagram
// not yet acknowledged sent again three seconds after its last send. Its
// only sender is the game; it reads the test's clock.
class DescribedPeer {
 public:
  // Bound to a loopback address of its own when asked (127.0.0.2, ...).
  explicit DescribedPeer(int game, uint32_t address = INADDR_LOOPBACK) : game_(game) {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    port_ = BindLoopback(fd_, address);
  }
  ~DescribedPeer() { close(fd_); }
  DescribedPeer(const DescribedPeer&) = delete;
  DescribedPeer& operator=(const DescribedPeer&) = delete;

  int Port() const { return port_; }
  void SendReliable(const std::string& body) { Queue(1, reinterpret_cast<const uint8_t*>(body.data()), body.size()); }
  // Takes what arrived; while `lost`, it all goes unread (an outage).
  void Receive(bool lost = false) {
    uint8_t d[2048];
    ssize_t n;
    while ((n = recv(fd_, d, sizeof d, 0)) >= 0) {
      if (lost || n < 12 || Packet_ReadU32(d) != CRC32_Calc(d + 4, size_t(n - 4))) continue;
      const uint32_t sequence = Packet_ReadU32(d + 8);
      if (std::find(ring_.begin(), ring_.end(), sequence) != ring_.end()) continue;
      if (!heard_) lastAck_ = Timing_Time();
      heard_ = true;
      ring_[write_] = sequence;
      write_ = (write_ + 1) % kRelyRing;
      if (d[4] == 1) got_.emplace_back(reinterpret_cast<const char*>(d + 12), size_t(n - 12));
      if (d[4] != 2) continue;
      for (ssize_t at = 12; at + 4 <= n; at += 4) {
        const uint32_t acked = Packet_ReadU32(d + at);
        auto e = std::find_if(resend_.begin(), resend_.end(), [&](const Entry& x) { return x.sequence == acked; });
        if (e != resend_.end()) resend_.erase(e);
      }
    }
  }
  // Acknowledgements due, resends due.
  void Update() {
    const uint64_t now = Timing_Time();
    const int waiting = (write_ - acked_ + kRelyRing) % kRelyRing;
    if (waiting > 0 && now - lastAck_ > kRelyAckInterval) {
      std::vector<uint8_t> list(size_t(waiting) * 4);
      for (int i = 0; i < waiting; ++i) Packet_WriteU32(list.data() + 4 * i, ring_[(acked_ + i) % kRelyRing]);
      Queue(2, list.data(), list.size());
      acked_ = write_;
      lastAck_ = now;
    }
    while (!resend_.empty() && now - resend_.front().sent > kRelyResendInterval) {
      Entry e = std::move(resend_.front());
      resend_.pop_front();
      Send(e.datagram);
      e.sent = now;
      resend_.push_back(std::move(e));
    }
  }
  // The reliable datagrams it received, each once.
  const std::vector<std::string>& Got() const { return got_; }
  // Every reliable datagram of its acknowledged.
  bool Settled() const {
    return std::none_of(resend_.begin(), resend_.end(), [](const Entry& e) { return e.datagram[4] == 1; });
  }

 private:
  struct Entry {
    uint32_t sequence;
    std::vector<uint8_t> datagram;
    uint64_t sent;
  };
  void Queue(uint32_t kind, const uint8_t* body, size_t size) {
    Entry e{counter_++, std::vector<uint8_t>(12 + size), Timing_Time()};
    Packet_WriteU32(e.datagram.data() + 4, kind);
    Packet_WriteU32(e.datagram.data() + 8, e.sequence);
    if (size) std::memcpy(e.datagram.data() + 12, body, size);
    Packet_WriteU32(e.datagram.data(), CRC32_Calc(e.datagram.data() + 4, e.datagram.size() - 4));
    Send(e.datagram);
    resend_.push_back(std::move(e));
  }
  void Send(const std::vector<uint8_t>& d) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(game_));
    sendto(fd_, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }

  int fd_ = -1, port_ = 0, game_ = 0;
  uint32_t counter_ = 1;
  std::vector<uint32_t> ring_ = std::vector<uint32_t>(kRelyRing, 0);
  int acked_ = 0, write_ = 0;
  bool heard_ = false;
  uint64_t lastAck_ = 0;
  std::deque<Entry> resend_;
  std::vector<std::string> got_;
};

// Lets the process hold `files` descriptors (a crowd of ports).
void RaiseFileLimit(size_t files) {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_cur >= files) return;
  limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, files);
  setrlimit(RLIMIT_NOFILE, &limit);
}

int Count(const std::vector<Got>& all, int kind, const std::string& body = "") {
  int n = 0;
  for (const Got& g : all) n += g.kind == kind && (kind != 1 || g.body == body);
  return n;
}

class ReliableUdpTest : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    Timing_SetClock(&clock_);
    Timing_Init();
    clock_.Advance(1000);
    // A port found free can be taken by another process (the crowd tests
    // bind hundreds) before the game's socket binds it: take another then.
    for (int attempt = 0; attempt < 20 && game_ < 0; ++attempt) {
      port_ = FreePort(SOCK_DGRAM);
      game_ = int(Call("network_create_socket_ext", {1, port_}));
    }
    ASSERT_GE(game_, 0);
    Call("network_set_config", {2, game_});
  }
  void TearDown() override {
    NetTest::TearDown();
    Timing_SetClock(nullptr);
    Timing_Init();
  }
  // Moves the clock on and runs one frame's network pass and async pass.
  void Pass(uint64_t micros) {
    clock_.Advance(micros);
    Network_PollSockets();
    RunAsyncPass();
  }
  // Frames without time passing until the game has read what was sent.
  void Settle() { PumpFor(60); }
  // The game's frames, without time passing: each reads at most a pass's
  // share of datagrams.
  void Frames(int n = 4) {
    for (int i = 0; i < n; ++i) Network_PollSockets();
    RunAsyncPass();
  }
  // Moves the clock in steps of `step`, each a few frames of the game and a
  // turn of every peer (before each step, `each` with the step's number),
  // until `done` holds after a step or `limit` microseconds have passed;
  // whether it held.
  bool Run(std::vector<std::unique_ptr<DescribedPeer>>& peers, uint64_t step, uint64_t limit,
           const std::function<bool()>& done, const std::function<void(int64_t)>& each = nullptr,
           const std::function<bool()>& lost = nullptr) {
    for (int64_t n = 0; uint64_t(n) * step < limit; ++n) {
      if (each) each(n);
      clock_.Advance(step);
      Frames();
      const bool out = lost && lost();
      for (auto& p : peers) {
        p->Receive(out);
        p->Update();
      }
      Frames();
      if (done()) return true;
    }
    return false;
  }
  // Once the copies still on the way are in: `count` payloads reached the
  // game, each once.
  void ExpectEachDeliveredOnce(std::vector<std::unique_ptr<DescribedPeer>>& peers, uint64_t step, size_t count) {
    Run(peers, step, 2 * kRelyResendInterval, [] { return false; });
    std::map<std::string, int> n;
    for (const NetEvent& e : Events())
      if (e.type == 3 && e.id == game_) ++n[e.bytes];
    EXPECT_EQ(n.size(), count);
    int twice = 0;
    for (const auto& [body, times] : n) twice += times != 1;
    EXPECT_EQ(twice, 0);
  }

  CManualClock clock_{5000000, 0};
  int port_ = 0;
  int game_ = -1;
};

// The numbers of our acknowledgements among what the peer got.
std::vector<uint32_t> AcksIn(const std::vector<Got>& all) {
  std::vector<uint32_t> numbers;
  for (const Got& g : all)
    if (g.kind == 2) numbers.insert(numbers.end(), g.acks.begin(), g.acks.end());
  return numbers;
}

// A copy is known by its contents whatever its age, and acknowledged again
// each time; the same number with other contents (a new run of the peer, or
// a forged source: the wire cannot tell) is delivered, and nothing the game
// sends the peer goes because of it.
TEST_F(ReliableUdpTest, ACopyOfAnyAgeIsDroppedAndOtherContentsAreDelivered) {
  Peer peer;
  peer.Send(port_, 1, 1, "one");
  ASSERT_TRUE(PumpUntil([&] { return DataOf(game_) == "one"; }));
  // Ours, which the peer never acknowledges.
  EXPECT_EQ(Call("network_send_udp", {game_, "127.0.0.1", peer.Port(), BufferOf("mine"), 4}), 4);
  EXPECT_EQ(Count(peer.Drain(), 1, "mine"), 1);
  // The game acknowledges a second later; the peer acknowledges that.
  Pass(1100000);
  std::vector<Got> got = peer.Drain();
  ASSERT_EQ(Count(got, 2), 1);
  const Got ack = got[got[0].kind == 2 ? 0 : 1];
  EXPECT_EQ(ack.acks, std::vector<uint32_t>{1});
  peer.SendAcks(port_, 2, {ack.sequence});
  Settle();
  // Copies the network held back come half a second and seven seconds after
  // all that: dropped, and acknowledged again.
  for (const uint64_t late : {500000, 7000000}) {
    SCOPED_TRACE(late);
    console_.text.clear();
    Pass(late);
    peer.Drain();
    peer.Send(port_, 1, 1, "one");
    Settle();
    EXPECT_EQ(DataOf(game_), "one");
    EXPECT_NE(console_.text.find("Already received packet 1 from 127.0.0.1"), std::string::npos) << console_.text;
    Pass(1100000);
    const std::vector<uint32_t> acks = AcksIn(peer.Drain());
    EXPECT_NE(std::find(acks.begin(), acks.end(), 1u), acks.end());
  }
  // Number 1 with other contents is a datagram of its own.
  peer.Send(port_, 1, 1, "fresh");
  ASSERT_TRUE(PumpUntil([&] { return DataOf(game_) == "onefresh"; })) << DataOf(game_) << console_.text;
  // It is acknowledged, and "mine" still goes until the peer acknowledges it.
  Pass(kRelyResendInterval + 100000);
  got = peer.Drain();
  EXPECT_EQ(Count(got, 1, "mine"), 1);
  const std::vector<uint32_t> acks = AcksIn(got);
  EXPECT_NE(std::find(acks.begin(), acks.end(), 1u), acks.end());
  for (const Got& g : got)
    if (g.kind == 1) peer.SendAcks(port_, 3, {g.sequence});
  Settle();
  Pass(kRelyResendInterval + 100000);
  EXPECT_EQ(Count(peer.Drain(), 1, "mine"), 0);
  // A late copy of either is still dropped.
  peer.Send(port_, 1, 1, "one");
  peer.Send(port_, 1, 1, "fresh");
  Settle();
  EXPECT_EQ(DataOf(game_), "onefresh");
}

// A socket destroyed acknowledges at once what it owes; a socket made again
// on its port knows the copies of what the first one delivered; the game's
// datagrams that waited on the first are given up with a line.
TEST_F(ReliableUdpTest, ASocketMadeAgainOnItsPortKnowsTheCopiesOfTheFirst) {
  Peer peer;
  peer.Send(port_, 1, 1, "x");
  ASSERT_TRUE(PumpUntil([&] { return DataOf(game_) == "x"; }));
  EXPECT_EQ(Call("network_send_udp", {game_, "127.0.0.1", peer.Port(), BufferOf("mine"), 4}), 4);
  peer.Drain();
  Call("network_destroy", {game_});
  // No time passes: the acknowledgement goes with the destroy.
  std::vector<uint32_t> acks = AcksIn(peer.Drain());
  EXPECT_NE(std::find(acks.begin(), acks.end(), 1u), acks.end());
  EXPECT_NE(console_.text.find("RELY: socket " + std::to_string(game_) + " destroyed, 1 datagrams to 127.0.0.1:" +
                               std::to_string(peer.Port()) + " never acknowledged"),
            std::string::npos)
      << console_.text;
  const int again = int(Call("network_create_socket_ext", {1, port_}));
  ASSERT_GE(again, 0);
  Call("network_set_config", {2, again});
  // The peer lost that acknowledgement and sends again: a copy.
  console_.text.clear();
  peer.Send(port_, 1, 1, "x");
  Settle();
  EXPECT_EQ(DataOf(again), again == game_ ? "x" : "");
  EXPECT_EQ(DataOf(game_), "x");
  EXPECT_NE(console_.text.find("Already received packet 1 from 127.0.0.1"), std::string::npos) << console_.text;
  Pass(1100000);
  acks = AcksIn(peer.Drain());
  EXPECT_NE(std::find(acks.begin(), acks.end(), 1u), acks.end());
  // Nothing of the first socket's goes again.
  Pass(kRelyResendInterval + 100000);
  EXPECT_EQ(Count(peer.Drain(), 1, "mine"), 0);
}

// A silent peer is remembered: a copy of its datagram after three minutes
// is dropped. Our datagrams to it stop after kRelyMaxSends sends.
TEST_F(ReliableUdpTest, ASilentPeerIsRememberedAndOurDatagramsStopAfterAMinute) {
  Peer peer;
  peer.Send(port_, 1, 1, "x");
  ASSERT_TRUE(PumpUntil([&] { return DataOf(game_) == "x"; }));
  EXPECT_EQ(Call("network_send_udp", {game_, "127.0.0.1", peer.Port(), BufferOf("mine"), 4}), 4);
  std::vector<Got> got = peer.Drain();
  for (int second = 0; second < 180; ++second) {
    Pass(1000000);
    for (const Got& g : peer.Drain(second % 10 == 0 ? 30 : 2)) got.push_back(g);
  }
  for (const Got& g : peer.Drain(100)) got.push_back(g);
  EXPECT_EQ(Count(got, 2), kRelyMaxSends);
  EXPECT_EQ(Count(got, 1, "mine"), kRelyMaxSends);
  EXPECT_NE(console_.text.find("after 20 sends, datagram"), std::string::npos) << console_.text;
  peer.Send(port_, 1, 1, "x");
  Settle();
  EXPECT_EQ(DataOf(game_), "x");
  EXPECT_NE(console_.text.find("Already received packet 1"), std::string::npos) << console_.text;
}

// A datagram whose sends the system refuses (here the broadcast address,
// which a socket without the broadcast option may not send to) waits for
// the next round as any other, and goes only with the give-up line, which
// counts the refused sends.
TEST_F(ReliableUdpTest, SendsTheSystemRefusesAreResentAndGivenUpWithALine) {
  Call("network_send_udp", {game_, "255.255.255.255", FreePort(SOCK_DGRAM), BufferOf("lost"), 4});
  for (int second = 0; second < 10; ++second) Pass(1000000);
  EXPECT_EQ(console_.text.find("given up"), std::string::npos) << console_.text;
  for (int second = 10; second < 180; ++second) Pass(1000000);
  EXPECT_NE(console_.text.find("after 20 sends, datagram"), std::string::npos) << console_.text;
  EXPECT_NE(console_.text.find("given up (20 sends failed)"), std::string::npos) << console_.text;
}

// Bytes that no datagram carries are refused at once, and nothing of them
// waits to be resent.
TEST_F(ReliableUdpTest, BytesThatNoDatagramCarriesAreRefusedAtOnce) {
  Peer peer;
  const std::string fits(size_t(kRelyMaxDatagram - kRelyHeaderSize), 'f'), over(fits.size() + 1, 'o');
  EXPECT_EQ(Call("network_send_udp", {game_, "127.0.0.1", peer.Port(), BufferOf(over), int(over.size())}), -1);
  EXPECT_NE(console_.text.find("do not fit in one datagram"), std::string::npos) << console_.text;
  for (int second = 0; second < 70; ++second) Pass(1000000);
  EXPECT_EQ(console_.text.find("given up"), std::string::npos) << console_.text;
  EXPECT_EQ(Call("network_send_udp", {game_, "127.0.0.1", peer.Port(), BufferOf(fits), int(fits.size())}),
            int(fits.size()));
}

// A full table keeps the peers that take the game's data. Of two that do
// not, one acknowledging only our acknowledgement datagrams (`acker`) and
// one acknowledging nothing (`quiet`), each gives its place to a new sender
// once it has taken none of the game's data for kRelyAckSilence, the one
// not heard for longer first. A place given loses nothing: the
// acknowledgement it is owed comes at once, the game's datagram to it still
// comes, and its copy is not delivered again; it takes a place back from
// the last to come of those that take no data, and what it sent is settled
// once it acknowledges again.
TEST_F(ReliableUdpTest, AFullTableKeepsPeersThatTakeTheGamesDataAndAPlaceGivenUpLosesNothing) {
  const auto delivered = [&] {
    size_t n = 0;
    for (const NetEvent& e : Events()) n += e.type == 3 && e.id == game_;
    return n;
  };
  std::vector<std::unique_ptr<Peer>> peers;
  for (int i = 0; i < kRelyMaxPeers; ++i) {
    peers.push_back(std::make_unique<Peer>());
    peers.back()->Send(port_, 1, 1, "p");
    if (i % 32 == 31) Settle();
  }
  ASSERT_TRUE(PumpUntil([&] { return delivered() == size_t(kRelyMaxPeers); }));
  const int owed = BufferOf("owed"), tick = BufferOf("tick");
  for (const auto& p : peers) ASSERT_EQ(Call("network_send_udp", {game_, "127.0.0.1", p->Port(), owed, 4}), 4);
  // Each second the game sends every peer a datagram, and every peer
  // acknowledges what it got, but for `acker` (only acknowledgement
  // datagrams) and `quiet` (nothing, until it answers everything).
  Peer& acker = *peers[4];
  Peer& quiet = *peers[5];
  bool quietAnswers = false;
  std::vector<uint32_t> next(peers.size(), 2);
  next[5] = 3;
  std::vector<Got> quietGot;
  Peer newcomer, other;  // they come later, and acknowledge what they get
  uint32_t lateNext = 2;
  const auto second = [&] {
    for (const auto& p : peers) Call("network_send_udp", {game_, "127.0.0.1", p->Port(), tick, 4});
    Pass(1000000);
    for (size_t i = 0; i < peers.size(); ++i) {
      const std::vector<Got> got = peers[i]->Drain(i == 0 ? 5 : 0);
      if (peers[i].get() == &quiet) {
        quietGot.insert(quietGot.end(), got.begin(), got.end());
        if (!quietAnswers) continue;
      }
      std::vector<uint32_t> acks;
      for (const Got& g : got)
        if (g.kind == 2 || peers[i].get() != &acker) acks.push_back(g.sequence);
      if (!acks.empty()) peers[i]->SendAcks(port_, next[i]++, acks);
    }
    for (Peer* late : {&newcomer, &other}) {
      std::vector<uint32_t> acks;
      for (const Got& g : late->Drain(0)) acks.push_back(g.sequence);
      if (!acks.empty()) late->SendAcks(port_, lateNext++, acks);
    }
    Settle();
  };
  second();
  quiet.Send(port_, 1, 2, "quiet");
  Settle();
  ASSERT_EQ(delivered(), size_t(kRelyMaxPeers) + 1);
  for (int i = 0; i < 11; ++i) second();
  quietGot.clear();
  newcomer.Send(port_, 1, 1, "new");
  Settle();
  EXPECT_NE(console_.text.find("too many peers, 127.0.0.1:" + std::to_string(acker.Port()) +
                               " acknowledges nothing and gives its place"),
            std::string::npos)
      << console_.text.substr(0, 3000);
  other.Send(port_, 1, 1, "other");
  Settle();
  EXPECT_EQ(delivered(), size_t(kRelyMaxPeers) + 3) << console_.text.substr(0, 3000);
  EXPECT_NE(console_.text.find("too many peers, 127.0.0.1:" + std::to_string(quiet.Port()) +
                               " acknowledges nothing and gives its place"),
            std::string::npos)
      << console_.text.substr(0, 3000);
  for (const Got& g : quiet.Drain()) quietGot.push_back(g);
  std::vector<uint32_t> acks = AcksIn(quietGot);
  EXPECT_NE(std::find(acks.begin(), acks.end(), 2u), acks.end());
  // Its copy is known; it asks for a place and takes the last comer's (a
  // second later, so that the line is one of its own).
  Pass(kRelyAckInterval);
  console_.text.clear();
  quiet.Send(port_, 1, 2, "quiet");
  Settle();
  EXPECT_EQ(delivered(), size_t(kRelyMaxPeers) + 3);
  EXPECT_NE(console_.text.find("Already received packet 2 from 127.0.0.1:" + std::to_string(quiet.Port())),
            std::string::npos)
      << console_.text;
  EXPECT_NE(console_.text.find("127.0.0.1:" + std::to_string(other.Port()) + ", the last to come, gives its place"),
            std::string::npos)
      << console_.text;
  EXPECT_GE(RELY_PeerPlaced(game_, "127.0.0.1", quiet.Port()), 0);
  // The game's datagram to it still comes, and the copy is acknowledged again.
  Pass(kRelyResendInterval + 100000);
  const std::vector<Got> got = quiet.Drain();
  EXPECT_EQ(Count(got, 1, "owed"), 1);
  acks = AcksIn(got);
  EXPECT_NE(std::find(acks.begin(), acks.end(), 2u), acks.end());
  EXPECT_EQ(console_.text.find("given up"), std::string::npos) << console_.text;
  // From now on it acknowledges everything: both its numbers are settled,
  // though it never answered what it got when it gave its place.
  quietAnswers = true;
  std::vector<uint32_t> all;
  for (const Got& g : got) all.push_back(g.sequence);
  quiet.SendAcks(port_, next[5]++, all);
  for (int i = 0; i < 10 && RELY_Counts().unsettled != 0; ++i) second();
  EXPECT_EQ(RELY_Counts().unsettled, 0);
}

// More peers at once than the table holds, each sending one datagram: the
// ones that find no place take the last comer's, which remembers its
// copies, and none is delivered twice.
TEST_F(ReliableUdpTest, ThreeHundredPeersAtOnceDeliverEachDatagramOnce) {
  constexpr int kPeers = 300;
  std::vector<std::unique_ptr<DescribedPeer>> peers;
  for (int i = 0; i < kPeers; ++i) {
    peers.push_back(std::make_unique<DescribedPeer>(port_));
    peers.back()->SendReliable("p" + std::to_string(i));
    if (i % 16 == 15) Frames();
  }
  Frames();
  const auto settled = [&] {
    return std::all_of(peers.begin(), peers.end(), [](const auto& p) { return p->Settled(); });
  };
  ASSERT_TRUE(Run(peers, 100000, 120000000, settled)) << console_.text.substr(0, 3000);
  ExpectEachDeliveredOnce(peers, 100000, kPeers);
  EXPECT_NE(console_.text.find(" gives its place"), std::string::npos);
}

// A peer sends 4,300 datagrams at 600 a second while nothing of the game's
// reaches it for 20 s: its window fills with numbers not yet settled, the
// ones past it are refused until the path is back and acknowledgements
// settle the first, and each is delivered once.
TEST_F(ReliableUdpTest, AWindowFullOfUnsettledNumbersDeliversEachOnceAfterALongOutage) {
  constexpr int kSent = 4300;
  std::vector<std::unique_ptr<DescribedPeer>> peers;
  peers.push_back(std::make_unique<DescribedPeer>(port_));
  DescribedPeer& peer = *peers[0];
  int sent = 0;
  const uint64_t start = Timing_Time();
  const auto send = [&](int64_t) {  // 6 each 10 ms
    for (int i = 0; i < 6 && sent < kSent; ++i) peer.SendReliable("d" + std::to_string(sent++));
  };
  const auto lost = [&] { return Timing_Time() - start < 20000000; };
  ASSERT_TRUE(Run(peers, 10000, 200000000, [&] { return sent == kSent && !lost() && peer.Settled(); }, send, lost))
      << console_.text.substr(0, 3000);
  ExpectEachDeliveredOnce(peers, 10000, kSent);
  EXPECT_NE(console_.text.find("4096 numbers from 127.0.0.1:" + std::to_string(peer.Port()) + " not yet settled"),
            std::string::npos)
      << console_.text.substr(0, 3000);
}

// Crowds that hold every place of the table: ports on one or more
// loopback addresses (from 127.0.0.2), each sending a new number every 30 s
// and never acknowledging.
struct Crowd {
  int addresses, portsEach;
};
class CrowdedTableTest : public ReliableUdpTest, public ::testing::WithParamInterface<Crowd> {};

// A peer that takes the game's data (the game answers each of its
// datagrams), on the crowd's first address and in the table before the
// crowd comes, keeps its place; a sender from another address comes 35 s
// into the crowd (which, past 256 ports, passes places round among itself)
// and gets a place at its first send or its first resend. Both send one
// datagram a second for a minute: each delivered once, and neither ever
// gives its place once it takes the game's data.
TEST_P(CrowdedTableTest, ACrowdThatAcknowledgesNothingKeepsNoNewPeerWaitingAndNoAcknowledgingPeerOut) {
  const Crowd crowd = GetParam();
  const size_t ports = size_t(crowd.addresses) * size_t(crowd.portsEach);
  RaiseFileLimit(ports + 512);
  std::vector<std::unique_ptr<DescribedPeer>> peers;
  peers.push_back(std::make_unique<DescribedPeer>(port_, 0x7f000002));
  DescribedPeer& keeper = *peers[0];
  keeper.SendReliable("keeper 0");
  ASSERT_TRUE(Run(peers, 100000, 2 * kRelyAckInterval + 500000, [&] { return keeper.Settled(); }));
  const int64_t keeperPlaced = RELY_PeerPlaced(game_, "127.0.0.2", keeper.Port());
  ASSERT_GE(keeperPlaced, 0);
  std::vector<std::unique_ptr<Peer>> members;
  for (size_t i = 0; i < ports; ++i)
    members.push_back(std::make_unique<Peer>(0x7f000002 + uint32_t(i) / uint32_t(crowd.portsEach)));
  std::vector<uint32_t> numbers(ports, 0);
  DescribedPeer* newcomer = nullptr;
  int keeperSent = 1, newcomerSent = 0;
  bool talking = true;
  int32_t formersMost = 0;
  // Steps of 100 ms: each member sends its next number every 300, the
  // members spread over them; the two peers send one datagram every 10.
  const int answer = BufferOf("answer");
  size_t answered = 0;
  const auto sends = [&](int64_t n) {
    formersMost = std::max(formersMost, RELY_Counts().formers);
    for (; answered < Events().size(); ++answered) {
      const NetEvent& e = Events()[answered];
      if (e.type == 3 && e.id == game_ && (e.port == keeper.Port() || (newcomer && e.port == newcomer->Port())))
        Call("network_send_udp", {game_, e.ip.c_str(), e.port, answer, 6});
    }
    for (size_t i = size_t(n % 300) * ports / 300; i < size_t(n % 300 + 1) * ports / 300; ++i)
      members[i]->Send(port_, 1, ++numbers[i], "crowd");
    if (!talking || n % 10 != 0) return;
    keeper.SendReliable("keeper " + std::to_string(keeperSent++));
    if (newcomer) newcomer->SendReliable("newcomer " + std::to_string(newcomerSent++));
  };
  const auto delivered = [&](const std::string& body) {
    int n = 0;
    for (const NetEvent& e : Events()) n += e.type == 3 && e.id == game_ && e.bytes == body;
    return n;
  };
  Run(peers, 100000, 35000000, [] { return false; }, sends);
  ASSERT_EQ(RELY_Counts().peers, kRelyMaxPeers);
  peers.push_back(std::make_unique<DescribedPeer>(port_, 0x7f000064));
  newcomer = peers.back().get();
  newcomer->SendReliable("newcomer " + std::to_string(newcomerSent++));
  ASSERT_TRUE(Run(peers, 100000, kRelyResendInterval + 2 * kRelyAckInterval, [&] { return delivered("newcomer 0") > 0; },
                  sends))
      << console_.text.substr(0, 3000);
  const int64_t newcomerPlaced = RELY_PeerPlaced(game_, "127.0.0.100", newcomer->Port());
  ASSERT_GE(newcomerPlaced, 0);
  Run(peers, 100000, 60000000, [] { return false; }, sends);
  talking = false;
  ASSERT_TRUE(Run(peers, 100000, 3 * kRelyResendInterval,
                  [&] { return keeper.Settled() && newcomer->Settled(); }, sends));
  Run(peers, 100000, 2 * kRelyResendInterval, [] { return false; }, sends);
  int twice = 0, missing = 0;
  for (int i = 0; i < keeperSent; ++i) {
    const int n = delivered("keeper " + std::to_string(i));
    twice += n > 1, missing += n == 0;
  }
  for (int i = 0; i < newcomerSent; ++i) {
    const int n = delivered("newcomer " + std::to_string(i));
    twice += n > 1, missing += n == 0;
  }
  EXPECT_EQ(twice, 0);
  EXPECT_EQ(missing, 0);
  EXPECT_GT(newcomerSent, 55);
  // Both hold the places they took when they came; the peers that gave
  // theirs are remembered within the bound.
  EXPECT_EQ(RELY_PeerPlaced(game_, "127.0.0.2", keeper.Port()), keeperPlaced);
  EXPECT_EQ(RELY_PeerPlaced(game_, "127.0.0.100", newcomer->Port()), newcomerPlaced);
  EXPECT_NE(console_.text.find(" gives its place"), std::string::npos) << console_.text.substr(0, 3000);
  EXPECT_LE(formersMost, kRelyMaxFormers);
}
INSTANTIATE_TEST_SUITE_P(Crowds, CrowdedTableTest,
                         ::testing::Values(Crowd{1, kRelyMaxPeers}, Crowd{8, 32}, Crowd{40, 32}),
                         [](const ::testing::TestParamInfo<Crowd>& info) {
                           return std::to_string(info.param.addresses) + "Addresses";
                         });

// A peer sends ten datagrams a second for 47 s and acknowledges what it
// gets; from 20 s nothing of the game's reaches it for 15 s, and from then
// on a crowd that never acknowledges (ports on addresses from 127.0.0.2,
// more than the table has places) sends 60 new numbers a second in all.
// However the crowd is spread, the peer's datagrams are each delivered
// once, the copies it sends after the outage too.
class OutageCrowdTest : public ReliableUdpTest, public ::testing::WithParamInterface<Crowd> {};

TEST_P(OutageCrowdTest, APeerOutOfReachFor15sGetsNothingDeliveredTwiceThroughACrowd) {
  const Crowd crowd = GetParam();
  const size_t ports = size_t(crowd.addresses) * size_t(crowd.portsEach);
  RaiseFileLimit(ports + 512);
  std::vector<std::unique_ptr<DescribedPeer>> peers;
  peers.push_back(std::make_unique<DescribedPeer>(port_));
  DescribedPeer& peer = *peers[0];
  std::vector<std::unique_ptr<Peer>> members;
  for (size_t i = 0; i < ports; ++i)
    members.push_back(std::make_unique<Peer>(0x7f000002 + uint32_t(i) / uint32_t(crowd.portsEach)));
  std::vector<uint32_t> numbers(ports, 0);
  constexpr int kSent = 470;
  int sent = 0;
  size_t turn = 0;
  int64_t step = 0;  // of 100 ms
  const auto each = [&](int64_t) {
    if (sent < kSent) peer.SendReliable("peer " + std::to_string(sent++));
    if (step++ < 200) return;
    for (int k = 0; k < 6; ++k, ++turn) {
      const size_t i = turn % ports;
      members[i]->Send(port_, 1, ++numbers[i], "crowd " + std::to_string(i) + " " + std::to_string(numbers[i]));
    }
  };
  const uint64_t start = Timing_Time();
  const auto lost = [&] { return Timing_Time() - start > 20000000 && Timing_Time() - start <= 35000000; };
  Run(peers, 100000, 47000000, [] { return false; }, each, lost);
  EXPECT_TRUE(Run(peers, 100000, 30000000, [&] { return peer.Settled(); }, each)) << console_.text.substr(0, 3000);
  Run(peers, 100000, 2 * kRelyResendInterval, [] { return false; }, each);
  std::map<std::string, int> n;
  for (const NetEvent& e : Events())
    if (e.type == 3 && e.id == game_ && e.bytes.rfind("peer ", 0) == 0) ++n[e.bytes];
  int twice = 0;
  for (const auto& [body, times] : n) twice += times > 1;
  EXPECT_EQ(n.size(), size_t(kSent));
  EXPECT_EQ(twice, 0);
}
INSTANTIATE_TEST_SUITE_P(Crowds, OutageCrowdTest,
                         ::testing::Values(Crowd{8, 40}, Crowd{40, 8}, Crowd{200, 2}, Crowd{1, 300}),
                         [](const ::testing::TestParamInfo<Crowd>& info) {
                           return std::to_string(info.param.addresses) + "x" + std::to_string(info.param.portsEach);
                         });

// As many peers as the table has places, on addresses of their own, each
// send one datagram a second and acknowledge what they get. A newcomer
// sending one a second from 20 s is delivered its first within 25 s (here
// at once: the last of the crowd to come gives its place, remembering its
// copies, and takes one back when it next sends), and every datagram of
// them all is delivered once.
TEST_F(ReliableUdpTest, ANewcomerIntoACrowdThatAcknowledgesAndSendsIsServedWithin25s) {
  RaiseFileLimit(size_t(kRelyMaxPeers) + 512);
  std::vector<std::unique_ptr<DescribedPeer>> peers;
  for (int i = 0; i < kRelyMaxPeers; ++i)
    peers.push_back(std::make_unique<DescribedPeer>(port_, 0x7f000002 + uint32_t(i)));
  DescribedPeer* newcomer = nullptr;
  size_t sent = 0, seen = 0;
  int64_t step = -1;    // of 100 ms
  int64_t served = -1;  // the step the newcomer's first datagram was delivered
  const auto each = [&](int64_t) {  // sending for a minute
    if (++step >= 600) return;
    for (size_t i = size_t(step % 10); i < size_t(kRelyMaxPeers); i += 10, ++sent)
      peers[i]->SendReliable("crowd " + std::to_string(i) + " " + std::to_string(step / 10));
    if (step == 200) {
      peers.push_back(std::make_unique<DescribedPeer>(port_, 0x7f00ff01));
      newcomer = peers.back().get();
    }
    if (newcomer && step % 10 == 0) {
      newcomer->SendReliable("newcomer " + std::to_string(step / 10));
      ++sent;
    }
  };
  const auto watch = [&] {
    for (; seen < Events().size(); ++seen)
      if (served < 0 && Events()[seen].bytes == "newcomer 20") served = step;
    return false;
  };
  Run(peers, 100000, 60000000, watch, each);
  ASSERT_GE(served, 0) << console_.text.substr(0, 3000);
  EXPECT_LE(served - 200, 250);
  const auto settled = [&] {
    return std::all_of(peers.begin(), peers.end(), [](const auto& p) { return p->Settled(); });
  };
  EXPECT_TRUE(Run(peers, 100000, 30000000, settled, each)) << console_.text.substr(0, 3000);
  ExpectEachDeliveredOnce(peers, 100000, sent);
}

// The game echoes every datagram it receives ("echo:" and the text) to its
// sender; the results of its sends to `peer`'s port that were refused are
// counted in `refused`.
struct Echo {
  size_t answered = 0;
  int refused = 0;
};

// One port sends numbers 1 to 4,300 and never acknowledges, then a copy of
// one every 10 s; the game echoes what it delivers: the echoes fill that
// port's share of the queue. Another peer sends ten datagrams meanwhile,
// one every 10 s: each is delivered, echoed, and its echo reaches it and
// is acknowledged.
TEST_F(ReliableUdpTest, APeerThatNeverAcknowledgesRefusesNoSendToAnother) {
  Peer hog;
  std::vector<std::unique_ptr<DescribedPeer>> peers;
  peers.push_back(std::make_unique<DescribedPeer>(port_, 0x7f000002));
  DescribedPeer& other = *peers[0];
  const int buffer = BufferOf(std::string(64, '.'));
  Echo echo;
  const auto answer = [&] {
    for (; echo.answered < Events().size(); ++echo.answered) {
      const NetEvent& e = Events()[echo.answered];
      if (e.type != 3 || e.id != game_) continue;
      const std::string text = "echo:" + e.bytes;
      std::memcpy(Buffer_Get(buffer)->m_pData, text.data(), text.size());
      const double sent = Call("network_send_udp", {game_, e.ip.c_str(), e.port, buffer, int(text.size())});
      if (e.port == other.Port() && sent != double(text.size())) ++echo.refused;
    }
  };
  for (uint32_t n = 1; n <= 4300; ++n) {
    hog.Send(port_, 1, n, "hog " + std::to_string(n));
    if (n % 100 == 0) {
      Frames();
      answer();
    }
  }
  Frames();
  answer();
  ASSERT_EQ(RELY_Counts().gameDatagrams, kRelyMaxPending);
  int sent = 0;
  const auto each = [&](int64_t step) {  // steps of 100 ms
    if (step % 100 != 0) return;
    hog.Send(port_, 1, 7, "hog 7");
    if (sent < 10) other.SendReliable("other " + std::to_string(sent++));
  };
  Run(peers, 100000, 110000000, [&] {
    answer();
    return false;
  }, each);
  EXPECT_EQ(echo.refused, 0) << console_.text.substr(0, 3000);
  std::map<std::string, int> got;
  for (const std::string& body : other.Got()) ++got[body];
  for (int i = 0; i < 10; ++i) EXPECT_EQ(got["echo:other " + std::to_string(i)], 1) << i;
  EXPECT_TRUE(other.Settled());
  EXPECT_NE(console_.text.find("Already received packet 7 from 127.0.0.1:" + std::to_string(hog.Port())),
            std::string::npos);
}

// The game's datagrams waiting for one destination are bounded, by count
// and by bytes: past the bound its sends alone are refused. The whole
// queue is bounded too, and never fills: a destination takes one more only
// while it holds no more than the queue has left free, and one holding
// less than a fair share (the queue over one more than the destinations)
// takes the place of the oldest datagram of the one holding the most above
// theirs, given up with a line; so destinations filled one after the other
// each end with about a fair share, and a new one is taken at once. A
// destination that has acknowledged nothing for kRelyAckSilence gives up
// its oldest first, with a line that says so; one holding its share is
// refused, with a line.
struct QueueFill {
  const char* name;
  int destinations, size;
};
class QueueBoundTest : public ReliableUdpTest, public ::testing::WithParamInterface<QueueFill> {};

TEST_P(QueueBoundTest, OneDestinationFillsOnlyItsShareAndTheQueueAlwaysHasRoomForAnother) {
  const QueueFill fill = GetParam();
  std::vector<std::unique_ptr<Peer>> sinks;  // they never read nor acknowledge
  for (int i = 0; i < fill.destinations; ++i) sinks.push_back(std::make_unique<Peer>());
  const int buffer = BufferOf(std::string(size_t(fill.size), 'q'));
  const auto send = [&](int to) {
    return Call("network_send_udp", {game_, "127.0.0.1", to, buffer, fill.size});
  };
  const auto fillUp = [&](int to) {
    int n = 0;
    while (send(to) == fill.size) ++n;
    return n;
  };
  // The queue is never full, and each holds no more than its own bound.
  const auto bounded = [&] {
    const RelyCounts c = RELY_Counts();
    EXPECT_LT(c.gameDatagrams, kRelyMaxQueued);
    EXPECT_LT(c.gameBytes, kRelyMaxQueuedBytes);
    EXPECT_LE(c.mostPending, kRelyMaxPending);
    EXPECT_LE(c.mostPendingBytes, kRelyMaxPendingBytes);
  };
  const int own = int(std::min<int64_t>(kRelyMaxPending, kRelyMaxPendingBytes / (fill.size + kRelyHeaderSize)));
  EXPECT_EQ(fillUp(sinks[0]->Port()), own);
  EXPECT_NE(console_.text.find("RELY: resend queue for 127.0.0.1:" + std::to_string(sinks[0]->Port()) +
                               " is full, datagram refused"),
            std::string::npos)
      << console_.text;
  for (size_t i = 1; i < sinks.size(); ++i) {
    EXPECT_GE(fillUp(sinks[i]->Port()), 1);
    bounded();
  }
  EXPECT_NE(console_.text.find(", which holds more than its share, given up"), std::string::npos) << console_.text;
  // Another fills once the others have acknowledged nothing for 12 s (the
  // lines of the first seconds written).
  Pass(kRelyAckSilence + 1000000);
  Pass(kRelyAckInterval + 1);
  console_.text.clear();
  Peer late;
  EXPECT_EQ(send(late.Port()), fill.size);
  EXPECT_GE(fillUp(late.Port()), 1);
  EXPECT_NE(console_.text.find(", which has acknowledged nothing for 12 s, given up"), std::string::npos)
      << console_.text;
  bounded();
  EXPECT_NE(console_.text.find("RELY: 127.0.0.1:" + std::to_string(late.Port()) +
                               " holds its share of the resend queue, datagram refused"),
            std::string::npos)
      << console_.text;
}
INSTANTIATE_TEST_SUITE_P(Bounds, QueueBoundTest,
                         ::testing::Values(QueueFill{"Datagrams", kRelyMaxQueued / kRelyMaxPending, 8},
                                           QueueFill{"Bytes", int(kRelyMaxQueuedBytes / kRelyMaxPendingBytes),
                                                     kRelyMaxDatagram - kRelyHeaderSize}),
                         [](const ::testing::TestParamInfo<QueueFill>& info) { return std::string(info.param.name); });

// What one hostile acknowledgement datagram may cost, counted in entries
// looked at: a peer's window is full and it holds every acknowledgement
// datagram of ours we remember. One carrying more numbers than a peer's
// ring lets it send (here the most a datagram carries, 16,373) is discarded
// before anything is looked up; one carrying the most a peer may send,
// ours among them, costs a few steps a number and a few passes over the
// window (which it settles: the peer's next datagram finds room).
TEST_F(ReliableUdpTest, OneHostileAcknowledgementDatagramCostsWhatAPeerMaySend) {
  Peer peer;
  std::set<uint32_t> ours;
  const auto collect = [&] {
    for (const Got& g : peer.Drain(0))
      if (g.kind == 2) ours.insert(g.sequence);
  };
  constexpr uint32_t kRounds = 49;  // one acknowledgement datagram a second each
  uint32_t next = 1;
  while (next <= uint32_t(kRelyRemembered) - kRounds) {
    for (int i = 0; i < 128 && next <= uint32_t(kRelyRemembered) - kRounds; ++i) peer.Send(port_, 1, next++, "w");
    Frames();
    collect();
  }
  for (uint32_t i = 0; i < kRounds; ++i) {
    peer.Send(port_, 1, next++, "w");
    Frames();
    Pass(kRelyAckInterval + 1);
    collect();
  }
  ASSERT_GE(ours.size(), size_t(kRelyAcksRemembered));
  // The window is full: the next datagram is refused.
  peer.Send(port_, 1, next, "refused");
  Settle();
  ASSERT_EQ(DataOf(game_).find("refused"), std::string::npos);

  std::vector<uint32_t> most(size_t(kRelyMaxDatagram - kRelyHeaderSize) / 4);
  for (size_t i = 0; i < most.size(); ++i) most[i] = 0x70000000u + uint32_t(i);
  int64_t before = RELY_ReceiveSteps();
  peer.SendAcks(port_, 0x60000000u, most);
  Frames(1);
  EXPECT_EQ(RELY_ReceiveSteps() - before, 0);
  EXPECT_NE(console_.text.find("more than 254 numbers"), std::string::npos) << console_.text.substr(0, 3000);

  std::vector<uint32_t> list(ours.begin(), ours.end());
  while (list.size() < size_t(kRelyMaxAcks)) list.push_back(0x70000000u + uint32_t(list.size()));
  before = RELY_ReceiveSteps();
  peer.SendAcks(port_, 0x60000001u, list);
  Frames(1);
  const int64_t bound = int64_t(kRelyMaxAcks) * 8 + 2 * kRelyMaxPeers + 4 * kRelyRemembered;
  EXPECT_LE(RELY_ReceiveSteps() - before, bound);
  peer.Send(port_, 1, next, "taken");
  Settle();
  EXPECT_NE(DataOf(game_).find("taken"), std::string::npos);
}

// Four bytes that, appended to `body` in a reliable datagram numbered
// `sequence`, give the datagram the CRC of one carrying `target`. CRC-32 is
// linear: four bytes appended move the register through four steps of
// zeros from the register xor those bytes, and the steps are undone one
// by one.
std::string MatchingTail(uint32_t sequence, const std::string& body, const std::string& target) {
  const auto crc = [&](const std::string& b) {
    std::string d(8 + b.size(), '\0');
    Packet_WriteU32(reinterpret_cast<uint8_t*>(d.data()), 1);
    Packet_WriteU32(reinterpret_cast<uint8_t*>(d.data()) + 4, sequence);
    std::memcpy(d.data() + 8, b.data(), b.size());
    return CRC32_Calc(d.data(), d.size());
  };
  uint32_t table[256];
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = i;
    for (int k = 0; k < 8; ++k) r = (r >> 1) ^ (r & 1 ? 0xEDB88320u : 0);
    table[i] = r;
  }
  uint32_t x = crc(target);
  for (int step = 0; step < 4; ++step) {
    uint32_t index = 0;
    while ((table[index] >> 24) != (x >> 24)) ++index;
    x = ((x ^ table[index]) << 8) | index;
  }
  x ^= crc(body);
  std::string tail(4, '\0');
  Packet_WriteU32(reinterpret_cast<uint8_t*>(tail.data()), x);
  return tail;
}

// A datagram with the live peer's next number and a CRC made to match its
// real one, with other contents, is not taken for the real one: the real
// one is delivered when it comes, and a true copy of it is still a copy.
TEST_F(ReliableUdpTest, ADatagramWithAMatchingCrcAndOtherContentsIsNoCopy) {
  Peer peer;
  peer.Send(port_, 1, 1, "PAY 050");
  ASSERT_TRUE(PumpUntil([&] { return DataOf(game_) == "PAY 050"; }));
  const std::string real = "PAY 100", forged = "PAY 999" + MatchingTail(2, "PAY 999", real);
  const auto wire = [](const std::string& body) {
    const std::string d = std::string("\x01\0\0\0\x02\0\0\0", 8) + body;
    return CRC32_Calc(d.data(), d.size());
  };
  ASSERT_EQ(wire(forged), wire(real));
  peer.Send(port_, 1, 2, forged);
  ASSERT_TRUE(PumpUntil([&] { return DataOf(game_) == "PAY 050" + forged; }));
  peer.Send(port_, 1, 2, real);
  ASSERT_TRUE(PumpUntil([&] { return DataOf(game_) == "PAY 050" + forged + real; })) << console_.text;
  EXPECT_EQ(console_.text.find("Already received packet 2"), std::string::npos) << console_.text;
  peer.Send(port_, 1, 2, real);
  Settle();
  EXPECT_EQ(DataOf(game_), "PAY 050" + forged + real);
  EXPECT_NE(console_.text.find("Already received packet 2 from 127.0.0.1"), std::string::npos) << console_.text;
}

// 100,000 hostile datagrams over a second, of every kind that writes a
// line (a wrong CRC, an unknown type, copies, new peers taking places in
// a full table of peers that never settle, numbers past a full window) from 300
// source ports: a few dozen lines, the later ones counts.
TEST_F(ReliableUdpTest, AHundredThousandHostileDatagramsWriteAFewDozenLines) {
  constexpr int kPorts = 300, kDatagrams = 100000;
  std::vector<std::unique_ptr<Peer>> ports;
  for (int i = 0; i < kPorts; ++i) ports.push_back(std::make_unique<Peer>());
  for (int i = 0; i < kRelyMaxPeers; ++i) {
    ports[size_t(i)]->Send(port_, 1, 1, "fill");
    if (i % 32 == 31) Frames();
  }
  Frames();
  uint32_t next = 2;  // the numbers port 0 fills its window with
  for (int i = 0; i < kDatagrams; ++i) {
    Peer& from = *ports[size_t(i % kPorts)];
    switch (i % 5) {
      case 0: from.SendDamaged(port_, "wrong"); break;
      case 1: from.Send(port_, 7, 1, "unknown"); break;
      case 2: ports[size_t(i % kRelyMaxPeers)]->Send(port_, 1, 1, "fill"); break;
      case 3: ports[size_t(kRelyMaxPeers + i % (kPorts - kRelyMaxPeers))]->Send(port_, 1, 1, "no room"); break;
      default: ports[0]->Send(port_, 1, next++, "window"); break;
    }
    if (i % 50 == 49) {
      clock_.Advance(500);
      Frames(1);
    }
  }
  Frames();
  Pass(kRelyAckInterval + 1);
  Pass(kRelyAckInterval + 1);
  int lines = 0;
  for (const char ch : console_.text) lines += ch == '\n';
  EXPECT_LE(lines, 40) << console_.text.substr(0, 3000);
  for (const char* line : {"does not match, discarding!", "(unknown type).  discarding!", "Already received packet 1",
                           " gives its place", "4096 numbers from 127.0.0.1:",
                           "more from 127.0.0.1:", "more from other peers"})
    EXPECT_NE(console_.text.find(line), std::string::npos) << line << "\n" << console_.text.substr(0, 3000);
}


// Datagrams between two layers pass through here: the first sends to
// ForFirst(), which forwards from ForSecond() to the second's port, and
// back. While a direction loses acknowledgements, each of its
// acknowledgement datagrams goes no further with the chance asked (the same
// draws in every run); nothing else is lost.
class AckLosingRelay {
 public:
  AckLosingRelay(int first, int second) : first_(first), second_(second) {
    for (int& fd : fd_) {
      fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
      const int big = 4 * 1024 * 1024;
      setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    }
    ports_[0] = BindLoopback(fd_[0]);
    ports_[1] = BindLoopback(fd_[1]);
  }
  ~AckLosingRelay() {
    close(fd_[0]);
    close(fd_[1]);
  }
  AckLosingRelay(const AckLosingRelay&) = delete;
  AckLosingRelay& operator=(const AckLosingRelay&) = delete;

  int ForFirst() const { return ports_[0]; }
  int ForSecond() const { return ports_[1]; }
  // Forwards what waits; of the first's and the second's acknowledgement
  // datagrams, these parts (0 to 1) are lost.
  void Pump(double firstLoss, double secondLoss) {
    Forward(fd_[0], fd_[1], second_, firstLoss);
    Forward(fd_[1], fd_[0], first_, secondLoss);
  }
  int64_t Dropped() const { return dropped_; }

 private:
  void Forward(int from, int via, int to, double loss) {
    static uint8_t d[65536];
    ssize_t n;
    while ((n = recv(from, d, sizeof d, 0)) >= 0) {
      if (loss > 0 && n >= 8 && d[4] == 2 && double(draw_() % 1000) < loss * 1000) {
        ++dropped_;
        continue;
      }
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(uint16_t(to));
      sendto(via, d, size_t(n), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
  }
  int fd_[2] = {-1, -1};
  int ports_[2] = {0, 0};
  int first_, second_;
  int64_t dropped_ = 0;
  std::minstd_rand draw_{20240611};
};

// A run of two layers through the relay: each side sends `count` datagrams
// (the second `secondCount`, when not -1) at 600 a second from the start (a refused send is tried again on the
// next step, with the ones that came due meanwhile, as a game would); the
// relay loses the parts asked of each side's acknowledgement datagrams for
// the first `lossSeconds`, then none. Within `settleSeconds` after that,
// every datagram must be delivered once and both windows be empty.
struct AckLoss {
  const char* name;
  double firstLoss, secondLoss;
  int lossSeconds;
  int count;
  int settleSeconds;
  int secondCount = -1;
};

// Two programs' layers sending each other datagrams through a path that
// loses acknowledgement datagrams for a while. The second program is this
// one forked (its own layer, sockets and clock), moved a step at a time
// over a pipe.
class TwoLayers : public ReliableUdpTest {
 protected:
  static constexpr uint64_t kStep = 20000;
  static constexpr int kPerStep = 12;       // 600 a second
  static constexpr int kMostPerStep = 120;  // catching up after refusals
  static constexpr int kRefusingSeconds = 5;  // after the loss, at most

  struct Tally {
    int32_t distinct = -1, twice = -1, accepted = -1;
    // The last step at which the window held a number not yet settled or
    // a datagram of the game waited in the queue; the last step that wrote
    // a line of a datagram refused for want of room, or given up (-1: none).
    int64_t lastBusy = -1, lastRefused = -1, lastGivenUp = -1;
    int32_t unsettledMost = 0;
  };

  // One program's side: its socket, whom it sends to, what it sent and got.
  struct Side {
    int socket = -1, to = 0, buffer = -1;
    char mark = 'a';
    int sends = 0;  // datagrams it sends
    int next = 0;
    size_t seen = 0;     // events already counted
    size_t written = 0;  // console text already looked at
    std::vector<int> got;
    Tally tally;
  };

  void Step(Side& s, int64_t step) {
    const int count = int(s.got.size());
    clock_.Advance(kStep);
    const int due = int(std::min<int64_t>(s.sends, (step + 1) * kPerStep));
    for (int i = 0; i < kMostPerStep && s.next < due; ++i) {
      char body[16];
      std::snprintf(body, sizeof body, "%c%06d", s.mark, s.next);
      std::memcpy(Buffer_Get(s.buffer)->m_pData, body, 7);
      if (Call("network_send_udp", {s.socket, "127.0.0.1", s.to, s.buffer, 7}) != 7) break;
      ++s.next;
    }
    Frames();
    for (; s.seen < Events().size(); ++s.seen) {
      const NetEvent& e = Events()[s.seen];
      if (e.type != 3 || e.id != s.socket || e.bytes.size() != 7) continue;
      const int n = std::atoi(e.bytes.c_str() + 1);
      if (n >= 0 && n < count) ++s.got[size_t(n)];
    }
    const RelyCounts held = RELY_Counts();
    if (held.unsettled > 0 || held.gameDatagrams > 0) s.tally.lastBusy = step;
    s.tally.unsettledMost = std::max(s.tally.unsettledMost, int32_t(held.unsettled));
    const std::string_view lines = std::string_view(console_.text).substr(s.written);
    if (lines.find("not yet settled") != std::string_view::npos) s.tally.lastRefused = step;
    if (lines.find("given up") != std::string_view::npos) s.tally.lastGivenUp = step;
    s.written = console_.text.size();
  }
  static Tally Count(Side& s) {
    Tally t = s.tally;
    t.distinct = t.twice = 0;
    for (const int n : s.got) {
      t.distinct += n > 0;
      t.twice += n > 1;
    }
    t.accepted = s.next;
    return t;
  }

  // Runs both programs through the loss and the settling time after it
  // (in the first, after each of its steps, `each`); the tallies of the
  // first and the second.
  std::pair<Tally, Tally> RunBoth(const AckLoss& run, const std::function<void(int64_t)>& each = nullptr) {
    // A port found free can be taken by another process (the crowd tests
    // bind hundreds) before the second layer binds it: take another then.
    for (int attempt = 0; attempt < 20; ++attempt) {
      bool bound = false;
      auto tallies = RunBothOnce(run, each, &bound);
      if (bound) return tallies;
    }
    ADD_FAILURE() << "the second layer found no port to bind";
    return {};
  }

 private:
  std::pair<Tally, Tally> RunBothOnce(const AckLoss& run, const std::function<void(int64_t)>& each, bool* bound) {
    const int secondCount = run.secondCount < 0 ? run.count : run.secondCount;
    const int secondPort = FreePort(SOCK_DGRAM);
    AckLosingRelay relay(port_, secondPort);
    int down[2], up[2];
    if (pipe(down) != 0 || pipe(up) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
      close(down[1]);
      close(up[0]);
      Call("network_destroy", {game_});
      Side s;
      s.mark = 'b';
      s.sends = secondCount;
      s.got.assign(size_t(run.count), 0);
      s.to = relay.ForSecond();
      s.socket = int(Call("network_create_socket_ext", {1, secondPort}));
      Call("network_set_config", {2, s.socket});
      s.buffer = BufferOf(".......");
      char c = s.socket >= 0 ? 'r' : 'x';
      if (write(up[1], &c, 1) != 1) _exit(1);
      for (int64_t step = 0; read(down[0], &c, 1) == 1 && c == 's'; ++step) {
        Step(s, step);
        if (write(up[1], &c, 1) != 1) _exit(1);
      }
      const Tally t = Count(s);
      if (write(up[1], &t, sizeof t) != ssize_t(sizeof t)) _exit(1);
      _exit(0);
    }
    close(down[0]);
    close(up[1]);
    Side s;
    s.sends = run.count;
    s.got.assign(size_t(secondCount), 0);
    s.to = relay.ForFirst();
    s.socket = game_;
    s.buffer = BufferOf(".......");
    Tally second;
    char c = 0;
    *bound = read(up[0], &c, 1) == 1 && c == 'r';
    if (*bound) {
      const int64_t lossSteps = int64_t(run.lossSeconds) * 1000000 / int64_t(kStep);
      const int64_t steps = int64_t(run.lossSeconds + run.settleSeconds) * 1000000 / int64_t(kStep);
      bool alive = true;
      for (int64_t step = 0; step < steps && alive; ++step) {
        c = 's';
        alive = write(down[1], &c, 1) == 1;
        Step(s, step);
        if (each) each(step);
        alive = alive && read(up[0], &c, 1) == 1;
        const bool losing = step < lossSteps;
        relay.Pump(losing ? run.firstLoss : 0, losing ? run.secondLoss : 0);
      }
      c = 'e';
      if (alive && write(down[1], &c, 1) == 1) {
        ssize_t got = 0;
        while (got < ssize_t(sizeof second)) {
          const ssize_t r = read(up[0], reinterpret_cast<char*>(&second) + got, sizeof second - size_t(got));
          if (r <= 0) break;
          got += r;
        }
      }
    }
    close(down[1]);
    close(up[0]);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    if (*bound && (run.firstLoss > 0 || run.secondLoss > 0)) {
      EXPECT_GT(relay.Dropped(), 0);
    }
    return {Count(s), second};
  }
};

class TwoLayersTest : public TwoLayers, public ::testing::WithParamInterface<AckLoss> {};

// Every datagram is delivered once; nothing is given up to a peer that
// still talks; once the path is clean, neither window refuses a datagram
// for want of room after kRefusingSeconds, and both drain (no number left
// unsettled, nothing of the game's waiting) within the time stated.
TEST_P(TwoLayersTest, LostAcknowledgementsStillSettleAndDeliverEachOnce) {
  const AckLoss& run = GetParam();
  const auto [first, second] = RunBoth(run);
  const int64_t lossSteps = int64_t(run.lossSeconds) * 1000000 / int64_t(kStep);
  const int64_t endSteps = int64_t(run.lossSeconds + run.settleSeconds) * 1000000 / int64_t(kStep);
  for (const Tally& t : {first, second}) {
    const std::string seen = "busy to step " + std::to_string(t.lastBusy) + ", refused to " +
                             std::to_string(t.lastRefused) + ", given up to " + std::to_string(t.lastGivenUp) +
                             ", most unsettled " + std::to_string(t.unsettledMost) + " (loss ends at step " +
                             std::to_string(lossSteps) + ")";
    EXPECT_EQ(t.accepted, run.count) << seen;
    EXPECT_EQ(t.distinct, run.count) << seen;
    EXPECT_EQ(t.twice, 0) << seen;
    EXPECT_EQ(t.lastGivenUp, -1) << seen;
    EXPECT_LT(t.lastRefused, lossSteps + kRefusingSeconds * 1000000 / int64_t(kStep)) << seen;
    EXPECT_LT(t.lastBusy, endSteps - 1) << seen;
  }
}
INSTANTIATE_TEST_SUITE_P(
    Paths, TwoLayersTest,
    ::testing::Values(AckLoss{"AllBothWays20s", 1, 1, 20, 8000, 20}, AckLoss{"AllOneWay20s", 1, 0, 20, 8000, 20},
                      AckLoss{"NinetyPercentBothWays60s", 0.9, 0.9, 60, 42000, 20},
                      AckLoss{"AllOfTheSecondsOneWay70s", 0, 1, 70, 48000, 20}),
    [](const ::testing::TestParamInfo<AckLoss>& info) { return std::string(info.param.name); });

// A game sends 600 datagrams a second for 30 s to a layer that only
// receives (it sends nothing but acknowledgements). From 5 s, peers on 255
// addresses of their own each send the game one datagram a second and
// acknowledge what they get, and one more from 15 s: the table is full
// with the receiving layer, and then past full. The receiving layer keeps
// its place: every datagram the game sent it is delivered once, none is
// refused or given up, and both layers drain; every datagram of the crowd
// is delivered once too.
using ReceiveOnlyTest = TwoLayers;

TEST_F(ReceiveOnlyTest, APeerThatOnlyAcknowledgesKeepsItsPlaceThroughACrowdThatTalks) {
  RaiseFileLimit(size_t(kRelyMaxPeers) + 512);
  std::vector<std::unique_ptr<DescribedPeer>> crowd;
  for (int i = 0; i < kRelyMaxPeers - 1; ++i)
    crowd.push_back(std::make_unique<DescribedPeer>(port_, 0x7f000002 + uint32_t(i)));
  size_t sent = 0;
  const auto each = [&](int64_t step) {  // steps of 20 ms
    if (step == 750) crowd.push_back(std::make_unique<DescribedPeer>(port_, 0x7f00ff01));
    if (step >= 250 && step < 1750)
      for (size_t i = size_t(step % 50); i < crowd.size(); i += 50, ++sent)
        crowd[i]->SendReliable("crowd member " + std::to_string(i) + " " + std::to_string(step / 50));
    for (auto& p : crowd) {
      p->Receive();
      p->Update();
    }
  };
  const AckLoss run{"ReceiveOnly", 0, 0, 0, 18000, 45, 0};
  const auto [first, second] = RunBoth(run, each);
  const int64_t endSteps = int64_t(run.settleSeconds) * 1000000 / int64_t(kStep);
  EXPECT_EQ(first.accepted, run.count);
  EXPECT_EQ(first.lastGivenUp, -1);
  EXPECT_EQ(first.lastRefused, -1);
  EXPECT_LT(first.lastBusy, endSteps - 1);
  EXPECT_EQ(second.distinct, run.count);
  EXPECT_EQ(second.twice, 0);
  EXPECT_EQ(second.lastRefused, -1);
  EXPECT_LT(second.lastBusy, endSteps - 1);
  std::map<std::string, int> n;
  for (const NetEvent& e : Events())
    if (e.type == 3 && e.id == game_ && e.bytes.rfind("crowd member ", 0) == 0) ++n[e.bytes];
  int twice = 0;
  for (const auto& [body, times] : n) twice += times > 1;
  EXPECT_EQ(n.size(), sent);
  EXPECT_EQ(twice, 0);
}

}  // namespace
