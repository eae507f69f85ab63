// The reliable UDP layer against a peer the test plays itself over
// loopback, on a clock the test moves: late copies of a datagram, a number
// with other contents, a socket made again on its port, peers that go away.
#include <poll.h>

#include <memory>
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
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(to));
    sendto(fd_, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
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

// A full table of peers makes room for a new one: the longest silent of
// those that may send no more copies goes, else the longest silent of all.
TEST_F(ReliableUdpTest, AFullTableOfPeersMakesRoomForANewOne) {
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
  for (const size_t more : {1, 2}) {
    Peer late;
    late.Send(port_, 1, 1, "new");
    Settle();
    EXPECT_EQ(delivered(), size_t(kRelyMaxPeers) + more) << console_.text;
    // The next one in a second.
    Pass(1000000);
  }
  const size_t last = console_.text.find("too many peers, 127.0.0.1:" + std::to_string(peers.back()->Port()) + " ");
  EXPECT_EQ(last, console_.text.find("too many peers")) << console_.text;
  EXPECT_NE(console_.text.find("too many peers, 127.0.0.1:" + std::to_string(peers[0]->Port()) + " "),
            std::string::npos)
      << console_.text;
  // The ones kept still know their copies.
  peers[1]->Send(port_, 1, 1, "p");
  Settle();
  EXPECT_EQ(delivered(), size_t(kRelyMaxPeers) + 2);
}

}  // namespace
