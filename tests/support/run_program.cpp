#include "support/run_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/test_paths.h"

extern char** environ;

namespace {
constexpr char kGCCheckFinding[] = "GC reference check: ";
constexpr char kLeakFinding[] = "ERROR: LeakSanitizer";
// The runner with the collector's reference check walks the whole heap at
// every collection: a game that collects often takes several times as long
// (the demo's 1,198 collections: 17 s without the check, 104 to over 120 s
// with it at a load of 10 to 12 on 8 processors). Its time limit, a guard
// against a hang, grows by as much.
constexpr int kGCCheckTimeFactor = 5;

// gtest's sharding settings ("NAME=value" entries of an environment).
bool IsShardSetting(const char* entry) {
  for (const char* name : {"GTEST_TOTAL_SHARDS=", "GTEST_SHARD_INDEX=", "GTEST_SHARD_STATUS_FILE="})
    if (std::strncmp(entry, name, std::strlen(name)) == 0) return true;
  return false;
}
}  // namespace

std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

ProgramResult RunProgram(const std::vector<std::string>& argv, const std::string& cwd, int timeoutSeconds,
                         const ProgramSignal* send, long outputLimit) {
  ProgramResult result;
  if (timeoutSeconds > 0 && TestPaths_GCCheck() && !argv.empty() && argv[0] == TestPaths_Runner())
    timeoutSeconds *= kGCCheckTimeFactor;
  const std::string base = (std::filesystem::temp_directory_path() /
                            ("run_program_" + std::to_string(::getpid()) + "_" + std::to_string(rand())))
                               .string();
  const std::string outPath = base + ".out", errPath = base + ".err";

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());

  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // A child is never a shard: a test program that runs one of its own tests
  // in a child (--gtest_filter) would otherwise hand it the share of the
  // filter that this shard's index picks, often none at all.
  std::vector<char*> env;
  for (char** e = environ; *e; ++e)
    if (!IsShardSetting(*e)) env.push_back(*e);
  env.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data()) == 0) {
    int status = 0;
    if (timeoutSeconds <= 0 && !send) {
      waitpid(pid, &status, 0);
    } else {
      // Polls, sends the signals once their text shows, and ends a program
      // that outlives its time.
      using Clock = std::chrono::steady_clock;
      const auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds > 0 ? timeoutSeconds : 600);
      Clock::time_point signalled;
      bool sent = false;
      while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
          ::kill(pid, SIGKILL);
          waitpid(pid, &status, 0);
          result.timedOut = true;
          break;
        }
        std::error_code size;
        if (outputLimit > 0 && long(std::filesystem::file_size(outPath, size)) > outputLimit && !size) {
          ::kill(pid, SIGKILL);
          waitpid(pid, &status, 0);
          result.outputCut = true;
          break;
        }
        if (send && !sent && ReadFileText(outPath).find(send->whenPrinted) != std::string::npos) {
          signalled = Clock::now();
          for (int i = 0; i < send->count; ++i) {
            if (i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ::kill(pid, send->signal);
          }
          sent = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      if (sent && !result.timedOut)
        result.secondsAfterSignal = std::chrono::duration<double>(Clock::now() - signalled).count();
    }
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  result.out = ReadFileText(outPath);
  result.err = ReadFileText(errPath);
  std::remove(outPath.c_str());
  std::remove(errPath.c_str());
  // A runner with the collector's reference check (CORVANTIS_GC_CHECK=1)
  // names what it found on standard error: a finding fails the test that
  // ran it, whatever else it expects of the run.
  for (size_t at = 0; (at = result.err.find(kGCCheckFinding, at)) != std::string::npos; ++at)
    if (at == 0 || result.err[at - 1] == '\n') {
      ADD_FAILURE() << "the collector's reference check found, running " << argv[0] << ":\n" << result.err;
      break;
    }
  // A program that ends with blocks nothing frees any more (the leak check
  // runs in every child: the test main names the suppressions) fails the
  // test that ran it, whatever else it expects of the run.
  if (result.err.find(kLeakFinding) != std::string::npos)
    ADD_FAILURE() << "the leak check found blocks nothing frees, running " << argv[0] << ":\n" << result.err;
  return result;
}

void ExpectNoSanitizerReport(const ProgramResult& r) {
  for (const char* report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", ": runtime error: "})
    if (r.err.find(report) != std::string::npos) {
      ADD_FAILURE() << "a sanitizer reported, running the program:\n" << r.err;
      return;
    }
}
