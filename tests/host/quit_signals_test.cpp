// The quit signals' end of a game that does not stop: what the game wrote to
// standard output and still sat in its buffer reaches the reader before the
// process ends.
#include "host/quit_signals.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

namespace {

TEST(QuitSignals, TheEndAfterTheGracePeriodFlushesStandardOutput) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  std::fflush(stdout);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipeEnds[0]);
    dup2(pipeEnds[1], STDOUT_FILENO);
    close(pipeEnds[1]);
    // A pipe: standard output keeps the line in its buffer.
    std::setvbuf(stdout, nullptr, _IOFBF, 4096);
    HostQuitSignals_Install();
    std::fputs("a game line\n", stdout);
    kill(getpid(), SIGTERM);
    for (;;) pause();  // never stops: the grace period ends it
  }
  close(pipeEnds[1]);
  std::string out;
  char chunk[256];
  for (ssize_t n; (n = read(pipeEnds[0], chunk, sizeof chunk)) > 0;) out.append(chunk, size_t(n));
  close(pipeEnds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  EXPECT_EQ(out, "a game line\n");
}

}  // namespace
