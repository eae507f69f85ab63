// Start-up: the wall time of a whole run of a game that ends in the create
// event of its first instance, from starting the process to its exit, beside
// LÖVE 11.4 opening its window and quitting in love.load (bench/startup_love).
// The two run by turns, three times each, and the medians are printed as
// "startup ours= love= ratio=" (seconds; the ratio is the median of the three
// side-by-side ratios ours / love). The same game then runs headless, three
// times, printed as "startup_headless ours=SECONDS maxrss_mb=MB" (the
// medians of the wall time and of the run's peak resident memory). Each
// line ends with the processor time the runs took (user and system, every
// thread), a steadier figure than the wall time on a loaded machine.
//
// A child's peak as wait4 reports it also counts its parent's peak: until it
// executes the program, the spawned child shares the parent's memory, and
// the kernel keeps that peak for the child. So the runs go first, while this
// process is small, and a reading no higher than this process's own peak
// (the runner's own peak then being unknown) is printed as "-".
//
// Then, in this process: the check of the code at load over one block
// shared by 5,000 functions (a large script file, each function an entry at
// its own offset into the block), printed first as "verify_shared_block_ms="
// (the median of three checks of every entry).
#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "asm/assembler.h"
#include "game/code_chunks.h"
#include "gamebuild/game_builder.h"
#include "gamebuild/game_source.h"
#include "median.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const char* const kGame = R"(
header
  name "EndsAtOnce"
  room_order 0
end
code quit_create
  call.i game_end imm=0
  popz.v
end
object obj_quit
  event create quit_create
end
room rm_only
  instance obj_quit 0 0
end
)";

struct Run {
  double seconds = -1;  // -1: it could not be started, or was stopped after a minute
  double maxrssMb = -1;  // -1: not known (no run, or hidden by this process's own peak)
  double cpu = 0;  // user and system seconds
};

// Runs the program to its end with its output thrown away.
Run Time(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  rusage self{};
  getrusage(RUSAGE_SELF, &self);
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  pid_t pid = 0;
  const bool started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  Run run;
  if (!started) return run;
  int status = 0;
  rusage usage{};
  for (;;) {
    const pid_t done = wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) break;
    if (Clock::now() - start > std::chrono::seconds(60)) {
      kill(pid, SIGKILL);
      wait4(pid, &status, 0, &usage);
      return run;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (usage.ru_maxrss > self.ru_maxrss) run.maxrssMb = double(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  run.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  return run;
}

// Milliseconds of the check at load of `functions` functions that share one
// block (each a small body with a branch, entered at its own start); -1
// when the block does not assemble or is refused.
double VerifySharedBlockMs(int functions) {
  std::string listing;
  for (int i = 0; i < functions; ++i) {
    const std::string n = std::to_string(i);
    listing += "f" + n + ":\npush.i 1\npush.i " + n + "\nadd.i.i\npush.i 3\nset.i.i mode=3\nbf low" + n +
               "\npush.d 1.5\nconv.d.v\nret.v\nlow" + n + ":\npush.i 4\nconv.i.v\nret.v\n";
  }
  AsmContext context;
  std::vector<uint8_t> block;
  AsmError error;
  if (!Asm_Assemble(listing, "shared", context, block, &error)) {
    std::printf("bench_startup: the shared block does not assemble: line %d: %s\n", error.line, error.message.c_str());
    return -1;
  }
  const uint32_t body = static_cast<uint32_t>(block.size()) / static_cast<uint32_t>(functions);
  std::vector<CodeEntryData>& entries = g_Variables.entries;
  const std::vector<std::string> names(static_cast<size_t>(functions), "shared_function");
  entries.assign(static_cast<size_t>(functions), CodeEntryData{});
  for (int i = 0; i < functions; ++i) {
    CodeEntryData& d = entries[static_cast<size_t>(i)];
    d.name = names[static_cast<size_t>(i)].c_str();
    d.bytecode = block.data();
    d.length = static_cast<uint32_t>(block.size());
    d.startOffset = body * static_cast<uint32_t>(i);
  }
  double ms[3];
  bool passed = true;
  for (double& m : ms) {
    const auto start = std::chrono::steady_clock::now();
    passed = Code_VerifyEntries() && passed;
    m = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  entries.clear();
  return passed ? MedianOfThree(ms[0], ms[1], ms[2]) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string benchDir = argc > 1 ? argv[1] : "bench";
  const fs::path runner = fs::read_symlink("/proc/self/exe").parent_path() / "runner";
  if (!fs::exists(runner)) {
    std::printf("verify_shared_block_ms=%.1f functions=5000\n", VerifySharedBlockMs(5000));
    std::printf("bench_startup: no runner beside the benchmark; skipped\n");
    return 0;
  }
  gamebuild::GameBuilder game;
  gamebuild::SourceError error;
  if (!gamebuild::ParseGameSource(kGame, ".", game, &error)) {
    std::printf("bench_startup: the game does not build: %s\n", error.message.c_str());
    return 1;
  }
  const fs::path dir = fs::temp_directory_path() / ("bench_startup_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string file = (dir / "data.win").string();
  if (!gamebuild::WriteFile(file, game.Build())) {
    std::printf("bench_startup: cannot write %s\n", file.c_str());
    return 1;
  }
  const std::string loveFolder = benchDir + "/startup_love";
  double ours[3], love[3], ratio[3], headless[3], rss[3], oursCpu[3], loveCpu[3], cpuRatio[3], headlessCpu[3];
  bool loveRan = true;
  for (int i = 0; i < 3; ++i) {
    const Run o = Time({runner.string(), "-game", file});
    const Run l = Time({"love", loveFolder});
    ours[i] = o.seconds, oursCpu[i] = o.cpu;
    love[i] = l.seconds, loveCpu[i] = l.cpu;
    if (love[i] <= 0) loveRan = false;
    ratio[i] = love[i] > 0 ? ours[i] / love[i] : -1;
    cpuRatio[i] = loveCpu[i] > 0 ? oursCpu[i] / loveCpu[i] : -1;
    const Run h = Time({runner.string(), "-game", file, "-headless"});
    headless[i] = h.seconds;
    rss[i] = h.maxrssMb;
    headlessCpu[i] = h.cpu;
  }
  fs::remove_all(dir);
  std::printf("verify_shared_block_ms=%.1f functions=5000\n", VerifySharedBlockMs(5000));
  const double oursMedian = MedianOfThree(ours[0], ours[1], ours[2]);
  auto median = [](const double* v) { return MedianOfThree(v[0], v[1], v[2]); };
  if (loveRan)
    std::printf("startup ours=%.3f love=%.3f ratio=%.2f cpu_ours=%.3f cpu_love=%.3f cpu_ratio=%.2f\n", oursMedian,
                median(love), median(ratio), median(oursCpu), median(loveCpu), median(cpuRatio));
  else
    std::printf("startup ours=%.3f love=- ratio=- cpu_ours=%.3f (love 11.4 is not installed or did not quit)\n",
                oursMedian, median(oursCpu));
  if (std::min({rss[0], rss[1], rss[2]}) > 0)
    std::printf("startup_headless ours=%.3f maxrss_mb=%.1f cpu=%.3f\n", median(headless), median(rss),
                median(headlessCpu));
  else
    std::printf("startup_headless ours=%.3f maxrss_mb=- cpu=%.3f (the runner's own peak is not known)\n",
                median(headless), median(headlessCpu));
  return 0;
}
