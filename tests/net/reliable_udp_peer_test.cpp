// Reliable UDP between the real runner and an independent peer
// (tests/net/reliable_udp_peer.py): every datagram delivered once, one
// counter numbering reliable and acknowledgement datagrams from 1, the
// acknowledgements sent a second later and themselves acknowledged, a
// resend after three seconds, a peer that starts again on the same address
// (after or before its datagrams were settled, repeating its first datagram,
// noticed late), a forged datagram, a socket made again on its port, late
// copies, and outages.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <initializer_list>
#include <string>

#include "gamebuild/game_builder.h"
#include "gamebuild/game_source.h"
#include "support/run_program.h"
#include "support/test_paths.h"

namespace {

namespace fs = std::filesystem;

bool UdpPortFree(int port) {
  const int s = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  const bool free = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return free;
}

// A port whose next one is free too (the game takes the first, the peer the
// second). Both are taken below the kernel's ephemeral range (32768 up), so no
// socket another test process opens without naming a port can land on them
// between this check and the game's bind; each process starts at its own place.
int FreeUdpPortPair() {
  constexpr int kLow = 20000, kHigh = 32766;
  const int start = kLow + int(::getpid() % 3000) * 4;
  for (int i = 0; i < kHigh - kLow; i += 2) {
    const int port = kLow + (start - kLow + i) % (kHigh - kLow);
    if (UdpPortFree(port) && UdpPortFree(port + 1)) return port;
  }
  return -1;
}

// Builds the echo game and runs the peer's scenario against the real runner;
// what the peer printed and its exit code.
ProgramResult RunPeer(const char* scenario) {
  const fs::path dir = fs::temp_directory_path() / ("game_rudp_" + std::to_string(::getpid()) + "_" + scenario);
  fs::create_directories(dir);
  const fs::path source = fs::path(TestPaths_Source()) / "tests" / "net" / "reliable_udp_echo.game";
  gamebuild::GameBuilder game;
  gamebuild::SourceError error;
  ProgramResult r;
  if (!gamebuild::ParseGameSource(ReadFileText(source.string()), source.parent_path().string(), game, &error)) {
    r.out = std::to_string(error.line) + ": " + error.message;
    return r;
  }
  const std::string file = (dir / "data.win").string();
  if (!gamebuild::WriteFile(file, game.Build())) return r;
  const int port = FreeUdpPortPair();
  const std::string peer = (fs::path(TestPaths_Source()) / "tests" / "net" / "reliable_udp_peer.py").string();
  r = RunProgram({"/usr/bin/python3", "-u", peer, TestPaths_Runner(), file, std::to_string(port), scenario},
                 dir.string(), 180);
  fs::remove_all(dir);
  return r;
}

void ExpectLines(const ProgramResult& r, std::initializer_list<const char*> lines) {
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  for (const char* line : lines) EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out << r.err;
}

TEST(ReliableUdpPeer, AnIndependentPeerIsDeliveredOnceAcknowledgedAndResentAcrossARestart) {
  ExpectLines(RunPeer("basic"), {"the game acknowledged after ", "the game sent its unacknowledged echo again after ",
                                 "the game acknowledged our acknowledgements", "the new run of the peer was answered",
                                 "datagrams from one counter", "every text reached the game once", "done"});
}

// The peer's scenarios each run on their own (ctest runs them side by side).
// The layer cannot tell a new run of the peer from a copy, so it loses
// nothing on a guess: a new run before the first was settled is delivered,
// and what the game sent the address still comes.
TEST(ReliableUdpPeer, ANewRunBeforeTheSettlementIsDeliveredAndWhatTheGameSentStillComes) {
  ExpectLines(RunPeer("restart"), {"what the game sent the address before still came", "every text reached the game once",
                                   "done"});
}

// A new run whose first datagram is the earlier run's, byte for byte: it is
// a copy, and acknowledged again, and the run's next datagram is delivered.
TEST(ReliableUdpPeer, ANewRunRepeatingTheFirstDatagramIsAcknowledged) {
  ExpectLines(RunPeer("repeat-first"), {"was acknowledged as a copy", "every text reached the game once", "done"});
}

// The game's answer to a new run noticed only by a later datagram (the
// numbers one host sees have gaps) is sent again until acknowledged.
TEST(ReliableUdpPeer, TheAnswerToANewRunNoticedLateIsNotLost) {
  ExpectLines(RunPeer("late-run"), {"came again after it was lost", "every text reached the game once", "done"});
}

// A datagram with a known number and other contents from the peer's address
// takes nothing of what the game sends the peer.
TEST(ReliableUdpPeer, AForgedDatagramTakesNothingFromTheLivePeer) {
  ExpectLines(RunPeer("forged"), {"took nothing from the live peer", "every text reached the game once", "done"});
}

// A socket destroyed and made again on its port in one frame: what it owed
// is acknowledged at once, and the new socket knows a resend for a copy.
TEST(ReliableUdpPeer, ASocketMadeAgainOnItsPortDeliversNothingTwice) {
  ExpectLines(RunPeer("reopen"), {"knew our resend for a copy", "every text reached the game once", "done"});
}

// A copy seven seconds after its settlement, and outages both ways for 35 s
// and one way for 20 s.
TEST(ReliableUdpPeer, ACopySevenSecondsAfterTheSettlementIsDropped) {
  ExpectLines(RunPeer("late-copy"), {"was dropped", "every text reached the game once", "done"});
}

TEST(ReliableUdpPeer, AfterAnOutageBothWaysOf35SecondsNothingIsDeliveredTwice) {
  ExpectLines(RunPeer("outage-both"), {"delivered once", "every text reached the game once", "done"});
}

TEST(ReliableUdpPeer, AfterAnOutageOneWayOf20SecondsEveryDatagramIsAcknowledged) {
  ExpectLines(RunPeer("outage-one"), {"was acknowledged", "every text reached the game once", "done"});
}

}  // namespace
