// The reliable UDP layer against a peer the test plays itself over
// loopback, on a clock the test moves: late copies of a datagram, a number
// with other contents, a socket made again on its port, peers that go away,
// a full table of peers, a full window, a forged CRC and a flood.
#include <poll.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <set>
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
  Peer() {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    port_ = BindLoopback(fd_);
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
};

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
    port_ = FreePort(SOCK_DGRAM);
    game_ = int(Call("network_create_socket_ext", {1, port_}));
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

// A full table of peers makes room for a new one by the longest silent of
// those whose numbers are all settled; when there is none, the new one's
// datagram is refused, neither noted nor acknowledged, with a line.
TEST_F(ReliableUdpTest, AFullTableOfPeersMakesRoomOnlyBySettledOnes) {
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
  // The last one settles its datagram; every other may still send copies.
  Pass(1100000);
  for (const Got& g : peers.back()->Drain())
    if (g.kind == 2) peers.back()->SendAcks(port_, 2, {g.sequence});
  Settle();
  Peer late;
  late.Send(port_, 1, 1, "new");
  Settle();
  EXPECT_EQ(delivered(), size_t(kRelyMaxPeers) + 1) << console_.text;
  EXPECT_NE(console_.text.find("too many peers, 127.0.0.1:" + std::to_string(peers.back()->Port()) + " is forgotten"),
            std::string::npos)
      << console_.text;
  // A second later no peer is settled: the next new one finds no room.
  Pass(1000000);
  Peer refused;
  refused.Send(port_, 1, 1, "refused");
  Settle();
  EXPECT_EQ(delivered(), size_t(kRelyMaxPeers) + 1);
  EXPECT_NE(console_.text.find("too many peers with numbers not yet settled, datagram 1 from 127.0.0.1:" +
                               std::to_string(refused.Port()) + " refused"),
            std::string::npos)
      << console_.text;
  EXPECT_EQ(console_.text.find("127.0.0.1:" + std::to_string(peers[0]->Port()) + " is forgotten"), std::string::npos);
  Pass(kRelyAckInterval + 100000);
  EXPECT_EQ(Count(refused.Drain(), 2), 0);
  // The ones kept still know their copies.
  peers[0]->Send(port_, 1, 1, "p");
  Settle();
  EXPECT_EQ(delivered(), size_t(kRelyMaxPeers) + 1);
  // Peers silent for as long as resends go on send no more copies: a new
  // peer takes the place of one of them, so peers gone before settling do
  // not hold the table for good.
  Pass(kRelyPeerGone + 1000000);
  Peer after;
  after.Send(port_, 1, 1, "after");
  Settle();
  EXPECT_EQ(delivered(), size_t(kRelyMaxPeers) + 2) << console_.text.substr(console_.text.size() > 3000 ? console_.text.size() - 3000 : 0);
}

// More peers at once than the table holds, each sending one datagram: the
// ones that find no room come in when their resend finds a settled peer to
// replace, and none is delivered twice.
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
  EXPECT_NE(console_.text.find("too many peers with numbers not yet settled"), std::string::npos);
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

// One address holds every place of the table with 256 ports, each sending
// a new number every 30 s and never acknowledging: a sender from another
// address still gets a place within a few resends (the crowd's longest
// silent port gives its place), and its datagram is delivered once.
TEST_F(ReliableUdpTest, OneAddressWithManyPortsDoesNotKeepANewPeerWaiting) {
  std::vector<std::unique_ptr<Peer>> crowd;
  for (int i = 0; i < kRelyMaxPeers; ++i) {
    crowd.push_back(std::make_unique<Peer>());
    crowd.back()->Send(port_, 1, 1, "crowd");
    if (i % 32 == 31) Frames();
  }
  Frames();
  std::vector<std::unique_ptr<DescribedPeer>> peers;
  peers.push_back(std::make_unique<DescribedPeer>(port_, 0x7f000002));
  DescribedPeer& other = *peers[0];
  other.SendReliable("other");
  // Steps of 100 ms: each port of the crowd sends its next number every 300.
  const auto crowdSends = [&](int64_t n) {
    if (n % 300 < kRelyMaxPeers) crowd[size_t(n % 300)]->Send(port_, 1, uint32_t(n / 300 + 2), "crowd");
  };
  ASSERT_TRUE(Run(peers, 100000, 3 * kRelyResendInterval + 2 * kRelyAckInterval, [&] { return other.Settled(); },
                  crowdSends))
      << console_.text.substr(0, 3000);
  Run(peers, 100000, 2 * kRelyResendInterval, [] { return false; }, crowdSends);
  int delivered = 0;
  for (const NetEvent& e : Events()) delivered += e.type == 3 && e.id == game_ && e.bytes == "other";
  EXPECT_EQ(delivered, 1);
  EXPECT_NE(console_.text.find("RELY: too many peers from 127.0.0.1, 127.0.0.1:"), std::string::npos)
      << console_.text.substr(0, 3000);
}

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
// line (a wrong CRC, an unknown type, copies, new peers with no room in a
// table of peers that never settle, numbers past a full window) from 300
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
                           "too many peers with numbers not yet settled", "4096 numbers from 127.0.0.1:",
                           "more from 127.0.0.1:", "more from other peers"})
    EXPECT_NE(console_.text.find(line), std::string::npos) << line << "\n" << console_.text.substr(0, 3000);
}


// Datagrams between two layers pass through here: the first sends to
// ForFirst(), which forwards from ForSecond() to the second's port, and
// back. While a direction is lossy, its acknowledgement datagrams go no
// further.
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
  // Forwards what waits; the acknowledgement datagrams of a lossy direction
  // are dropped.
  void Pump(bool firstLossy, bool secondLossy) {
    Forward(fd_[0], fd_[1], second_, firstLossy);
    Forward(fd_[1], fd_[0], first_, secondLossy);
  }
  int64_t Dropped() const { return dropped_; }

 private:
  void Forward(int from, int via, int to, bool lossy) {
    static uint8_t d[65536];
    ssize_t n;
    while ((n = recv(from, d, sizeof d, 0)) >= 0) {
      if (lossy && n >= 8 && d[4] == 2) {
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
};

// Two programs' layers, each sending the other 8,000 datagrams at 600 a
// second (a refused send is tried again on the next step, as a game would),
// through a path that loses acknowledgement datagrams for the first 20 s:
// both windows fill with numbers not yet settled, and the layers still
// settle each other once the path is back, so everything is delivered once.
// The second program is this one forked (its own layer, sockets and clock),
// moved a step at a time over a pipe.
class TwoLayersTest : public ReliableUdpTest {
 protected:
  static constexpr int kCount = 8000;
  static constexpr uint64_t kStep = 10000;
  static constexpr int kPerStep = 6;

  struct Tally {
    int32_t distinct = 0, twice = 0, accepted = 0;
  };

  // One program's side: its socket, whom it sends to, what it sent and got.
  struct Side {
    int socket = -1, to = 0, buffer = -1;
    char mark = 'a';
    int next = 0;
    size_t seen = 0;  // events already counted
    std::vector<int> got = std::vector<int>(kCount, 0);
  };

  void Step(Side& s) {
    clock_.Advance(kStep);
    for (int i = 0; i < kPerStep && s.next < kCount; ++i) {
      char body[16];
      std::snprintf(body, sizeof body, "%c%05d", s.mark, s.next);
      std::memcpy(Buffer_Get(s.buffer)->m_pData, body, 6);
      if (Call("network_send_udp", {s.socket, "127.0.0.1", s.to, s.buffer, 6}) != 6) break;
      ++s.next;
    }
    Frames();
    for (; s.seen < Events().size(); ++s.seen) {
      const NetEvent& e = Events()[s.seen];
      if (e.type != 3 || e.id != s.socket || e.bytes.size() != 6) continue;
      const int n = std::atoi(e.bytes.c_str() + 1);
      if (n >= 0 && n < kCount) ++s.got[size_t(n)];
    }
  }
  static Tally Count(const Side& s) {
    Tally t;
    for (const int n : s.got) {
      t.distinct += n > 0;
      t.twice += n > 1;
    }
    t.accepted = s.next;
    return t;
  }

  // Runs both programs for `seconds`, acknowledgements lost for the first
  // 20 s in the directions asked; the tallies of the first and the second.
  std::pair<Tally, Tally> RunBoth(bool firstLossy, bool secondLossy, int seconds) {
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
      s.to = relay.ForSecond();
      s.socket = int(Call("network_create_socket_ext", {1, secondPort}));
      Call("network_set_config", {2, s.socket});
      s.buffer = BufferOf("......");
      char c = s.socket >= 0 ? 'r' : 'x';
      if (write(up[1], &c, 1) != 1) _exit(1);
      while (read(down[0], &c, 1) == 1 && c == 's') {
        Step(s);
        if (write(up[1], &c, 1) != 1) _exit(1);
      }
      const Tally t = Count(s);
      if (write(up[1], &t, sizeof t) != ssize_t(sizeof t)) _exit(1);
      _exit(0);
    }
    close(down[0]);
    close(up[1]);
    Side s;
    s.to = relay.ForFirst();
    s.socket = game_;
    s.buffer = BufferOf("......");
    Tally second{-1, -1, -1};
    char c = 0;
    if (read(up[0], &c, 1) == 1 && c == 'r') {
      const int64_t steps = int64_t(seconds) * 1000000 / int64_t(kStep);
      bool alive = true;
      for (int64_t n = 0; n < steps && alive; ++n) {
        c = 's';
        alive = write(down[1], &c, 1) == 1;
        Step(s);
        alive = alive && read(up[0], &c, 1) == 1;
        const bool losing = uint64_t(n) * kStep < 20000000;
        relay.Pump(losing && firstLossy, losing && secondLossy);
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
    EXPECT_GT(relay.Dropped(), 0);
    return {Count(s), second};
  }
};

// Acknowledgements lost both ways, and one way only.
class TwoLayersLosingTest : public TwoLayersTest, public ::testing::WithParamInterface<std::pair<bool, bool>> {};

TEST_P(TwoLayersLosingTest, LostAcknowledgementsStillSettleAndDeliverEachOnce) {
  const auto [first, second] = RunBoth(GetParam().first, GetParam().second, 100);
  for (const Tally& t : {first, second}) {
    EXPECT_EQ(t.accepted, kCount);
    EXPECT_EQ(t.distinct, kCount);
    EXPECT_EQ(t.twice, 0);
  }
}
INSTANTIATE_TEST_SUITE_P(Directions, TwoLayersLosingTest,
                         ::testing::Values(std::pair(true, true), std::pair(true, false)));

}  // namespace
