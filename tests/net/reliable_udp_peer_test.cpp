// Reliable UDP between the real runner and an independent peer
// (tests/net/reliable_udp_peer.py): every datagram delivered once, one
// counter numbering reliable and acknowledgement datagrams from 1, the
// acknowledgements sent a second later and themselves acknowledged, a
// resend after three seconds, and a peer that starts again on the same
// address.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "gamebuild/game_builder.h"
#include "gamebuild/game_source.h"
#include "support/run_program.h"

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

// A port whose next one is free too (the game takes the first, the peer the second).
int FreeUdpPortPair() {
  for (int port = 30000 + int(::getpid() % 2000) * 8; port < 65000; port += 2)
    if (UdpPortFree(port) && UdpPortFree(port + 1)) return port;
  return -1;
}

TEST(ReliableUdpPeer, AnIndependentPeerIsDeliveredOnceAcknowledgedAndResentAcrossARestart) {
  const fs::path dir = fs::temp_directory_path() / ("game_rudp_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path source = fs::path(CORVANTIS_SOURCE_DIR) / "tests" / "net" / "reliable_udp_echo.game";
  gamebuild::GameBuilder game;
  gamebuild::SourceError error;
  ASSERT_TRUE(gamebuild::ParseGameSource(ReadFileText(source.string()), source.parent_path().string(), game, &error))
      << error.line << ": " << error.message;
  const std::string file = (dir / "data.win").string();
  ASSERT_TRUE(gamebuild::WriteFile(file, game.Build()));
  const int port = FreeUdpPortPair();
  ASSERT_GT(port, 0);
  const ChildLeakChecksOff noLeakChecks;  // Mesa's own blocks
  const std::string peer = (fs::path(CORVANTIS_SOURCE_DIR) / "tests" / "net" / "reliable_udp_peer.py").string();
  const ProgramResult r =
      RunProgram({"/usr/bin/python3", "-u", peer, CORVANTIS_RUNNER_PATH, file, std::to_string(port)}, dir.string(), 180);
  fs::remove_all(dir);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  for (const char* line : {"the game acknowledged after ", "the game sent its unacknowledged echo again after ",
                           "the game acknowledged our acknowledgements", "the new run of the peer was answered",
                           "datagrams from one counter", "every text reached the game once", "done"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out << r.err;
}

}  // namespace
