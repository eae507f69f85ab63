// Try statements left open.
// 1. A loop whose rounds each hook a try that is never unhooked and end a
//    catch block (tests/games/try_left_open.game's loop), at 8,000 and at
//    64,000 rounds, so that 8,000 and 64,000 tries are open at the end. Each
//    hook and each end of a block costs the same however many are open, so
//    eight times the rounds take some eight times the time (somewhat more:
//    the records of 64,000 fill more of the caches); a walk over the open
//    ones at each end of a block would take some 64 times. Prints
//    "try_left_open rounds=N seconds=S us_per_round=U" for each and
//    "try_left_open growth=G" (the ratio of the two).
// 2. 100,000 rounds of a try whose catch takes a throw and ends, over 1,000
//    and over 64,000 tries left open below it (made first, as in 1). Prints
//    "try_over_open open=N us_per_round=U" for each and "try_over_open
//    growth=G": 1 where a round costs the same however many are open.
// Each runs in this process, three times; the figures are the medians.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "asm/assembler.h"
#include "median.h"
#include "one_processor.h"
#include "shell/startup.h"
#include "value/gc.h"
#include "value/object_base.h"
#include "vm/code_entry.h"
#include "vm/js_helper_builtins.h"
#include "vm/script.h"
#include "vm/vm_buffer.h"
#include "vm/vm_error.h"
#include "vm/vm_exec.h"

namespace {

// `open` rounds that leave a try open, then `rounds` rounds of a try whose
// catch takes a throw; the code gives open + rounds.
std::string Listing(int open, int rounds) {
  return "push.i 0\nconv.i.v\npop.v.v $i$ imm=-7\n"
         "open:\npush.l.v $i$ imm=-7\npush.d " +
         std::to_string(open) +
         "\nconv.d.v\nset.v.v mode=1\nbf opened\n"
         "push.i -1\nconv.i.v\npush.i &left\nconv.i.v\ncall.i @@try_hook@@ imm=2\npopz.v\n"
         "call.i @@finish_catch@@ imm=0\npopz.v\n"
         "push.l.v $i$ imm=-7\npush.i 1\nadd.i.v\npop.v.v $i$ imm=-7\nb open\n"
         "left:\npop.v.v $e$ imm=-7\nexit\n"
         "opened:\npush.i 0\nconv.i.v\npop.v.v $j$ imm=-7\n"
         "round:\npush.l.v $j$ imm=-7\npush.d " +
         std::to_string(rounds) +
         "\nconv.d.v\nset.v.v mode=1\nbf done\n"
         "push.i -1\nconv.i.v\npush.i &caught\nconv.i.v\ncall.i @@try_hook@@ imm=2\npopz.v\n"
         "push.i 1\nconv.i.v\ncall.i @@throw@@ imm=1\npopz.v\nexit\n"
         "caught:\npop.v.v $e$ imm=-7\ncall.i @@try_unhook@@ imm=0\npopz.v\ncall.i @@finish_catch@@ imm=0\npopz.v\n"
         "push.l.v $j$ imm=-7\npush.i 1\nadd.i.v\npop.v.v $j$ imm=-7\nb round\n"
         "done:\npush.l.v $i$ imm=-7\npush.l.v $j$ imm=-7\nadd.v.v\nret.v\n";
}

// Seconds of one run; -1 when it fails.
double Seconds(int open, int rounds) {
  AsmContext context;
  context.locals = {"i", "j", "e"};
  AsmError error;
  VMBuffer* b = Asm_AssembleBuffer(Listing(open, rounds), "try_left_open", context, &error);
  if (!b) {
    std::fprintf(stderr, "bench_try_statements: line %d: %s\n", error.line, error.message.c_str());
    return -1;
  }
  CCode* code = Asm_MakeCode("try_left_open", b, 3, 0, 0);
  RValue result = RValue_OfKind(KIND_UNDEFINED);
  const auto t0 = std::chrono::steady_clock::now();
  try {
    VM_ExecCode(code, nullptr, nullptr, &result, nullptr, ArgBlock(), nullptr);
  } catch (const KXQVLException& e) {
    const char* m = KXQVLException_Message(e);
    std::fprintf(stderr, "bench_try_statements: %s\n", m ? m : "?");
    delete code;
    return -1;
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const bool ran = result.Kind() == KIND_REAL && result.val == open + rounds;
  RValue_Free(&result);
  delete code;
  return ran ? s : -1;
}

}  // namespace

int main() {
  KeepToThisProcessor();
  Runner_InstallHooks();
  GC_CreateGlobals(64);
  InitJavascriptFunctions();
  const auto median = [](int open, int rounds) {
    double s[3];
    for (double& one : s) one = Seconds(open, rounds);
    return std::min({s[0], s[1], s[2]}) < 0 ? -1 : MedianOfThree(s[0], s[1], s[2]);
  };
  const int sizes[2] = {8000, 64000};
  double left[2];
  for (int k = 0; k < 2; ++k) {
    left[k] = median(sizes[k], 0);
    if (left[k] < 0) return 1;
    std::printf("try_left_open rounds=%d seconds=%.4f us_per_round=%.3f\n", sizes[k], left[k], left[k] * 1e6 / sizes[k]);
  }
  std::printf("try_left_open growth=%.1f (8 where each round costs the same, 64 where each walks the open tries)\n",
              left[1] / left[0]);
  constexpr int kRounds = 100000;
  const int below[2] = {1000, 64000};
  double over[2];
  for (int k = 0; k < 2; ++k) {
    const double opening = median(below[k], 0), all = median(below[k], kRounds);
    if (opening < 0 || all < 0) return 1;
    over[k] = (all - opening) * 1e6 / kRounds;
    std::printf("try_over_open open=%d us_per_round=%.3f\n", below[k], over[k]);
  }
  std::printf("try_over_open growth=%.2f (1 where a round costs the same however many are open)\n", over[1] / over[0]);
  return 0;
}
