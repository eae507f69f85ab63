// The reliable UDP layer against a peer the test plays itself over
// loopback, on a clock the test moves: late copies of a datagram, a peer
// that starts again on the same address, peers that go away.
#include <poll.h>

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

TEST_F(ReliableUdpTest, ALateCopyIsDroppedAndAPeerThatStartsAgainIsDeliveredAndStillGetsOurDatagrams) {
  Peer peer;
  peer.Send(port_, 1, 1, "one");
  ASSERT_TRUE(PumpUntil([&] { return DataOf(game_) == "one"; }));
  // Ours, which the peer never acknowledges: it must go on being resent.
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
  // A copy of "one" the network held back comes after all that: dropped.
  Pass(500000);
  peer.Send(port_, 1, 1, "one");
  Settle();
  EXPECT_EQ(DataOf(game_), "one");
  EXPECT_NE(console_.text.find("Already received packet 1 from 127.0.0.1"), std::string::npos) << console_.text;
  EXPECT_EQ(console_.text.find("started again"), std::string::npos) << console_.text;
  Pass(2000000);
  EXPECT_EQ(Count(peer.Drain(), 1, "mine"), 1) << "ours is resent after three seconds";
  // The peer starts again: its counter is at 1 again.
  Pass(kRelyLateCopy);
  peer.Drain();
  peer.Send(port_, 1, 1, "fresh");
  ASSERT_TRUE(PumpUntil([&] { return DataOf(game_) == "onefresh"; })) << DataOf(game_) << console_.text;
  EXPECT_NE(console_.text.find("started again"), std::string::npos) << console_.text;
  // The new run is acknowledged (and only its number: our acknowledgements
  // of the old run are gone), and ours still goes to it.
  Pass(kRelyResendInterval + 100000);
  got = peer.Drain();
  EXPECT_EQ(Count(got, 1, "mine"), 1);
  ASSERT_GE(Count(got, 2), 1);
  for (const Got& g : got)
    if (g.kind == 2) EXPECT_EQ(g.acks, std::vector<uint32_t>{1}) << g.sequence;
}

TEST_F(ReliableUdpTest, APeerThatGoesAwayIsForgottenAndOurDatagramsStopAfterAMinute) {
  Peer peer;
  peer.Send(port_, 1, 1, "x");
  ASSERT_TRUE(PumpUntil([&] { return DataOf(game_) == "x"; }));
  EXPECT_EQ(Call("network_send_udp", {game_, "127.0.0.1", peer.Port(), BufferOf("mine"), 4}), 4);
  // The peer is silent from now on: three minutes of frames, a second each.
  std::vector<Got> got = peer.Drain();
  for (int second = 0; second < 180; ++second) {
    Pass(1000000);
    for (const Got& g : peer.Drain(second % 10 == 0 ? 30 : 2)) got.push_back(g);
  }
  for (const Got& g : peer.Drain(100)) got.push_back(g);
  // Our acknowledgement goes every three seconds until the peer has been
  // silent for kRelyPeerIdle; "mine" is sent kRelyMaxSends times in all.
  EXPECT_GE(Count(got, 2), 5);
  EXPECT_LE(Count(got, 2), int(kRelyPeerIdle / kRelyResendInterval) + 1);
  EXPECT_EQ(Count(got, 1, "mine"), kRelyMaxSends);
  EXPECT_NE(console_.text.find("after 20 sends, datagram"), std::string::npos) << console_.text;
}

}  // namespace
