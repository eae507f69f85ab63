// Try statements left open: a loop whose rounds each hook a try that is
// never unhooked and end a catch block (tests/games/try_left_open.game's
// loop), at 8,000 and at 64,000 rounds, so that 8,000 and 64,000 tries are
// open at the end. Each hook and each end of a block costs the same however
// many are open, so eight times the rounds take about eight times the time;
// a walk over the open ones at each end of a block would take some 64 times.
// The loop runs in this process, three times at each size; prints
// "try_left_open rounds=N seconds=S us_per_round=U" for each (the medians)
// and "try_left_open growth=G" (the ratio of the two medians: 8 where each
// round costs the same).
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

std::string Listing(int rounds) {
  return "push.i 0\nconv.i.v\npop.v.v $i$ imm=-7\n"
         "round:\npush.l.v $i$ imm=-7\npush.d " +
         std::to_string(rounds) +
         "\nconv.d.v\nset.v.v mode=1\nbf done\n"
         "push.i -1\nconv.i.v\npush.i &caught\nconv.i.v\ncall.i @@try_hook@@ imm=2\npopz.v\n"
         "call.i @@finish_catch@@ imm=0\npopz.v\n"
         "push.l.v $i$ imm=-7\npush.i 1\nadd.i.v\npop.v.v $i$ imm=-7\nb round\n"
         "caught:\npop.v.v $e$ imm=-7\nexit\n"
         "done:\npush.l.v $i$ imm=-7\nret.v\n";
}

// Seconds of one run of `rounds` rounds; -1 when it fails.
double Seconds(int rounds) {
  AsmContext context;
  context.locals = {"i", "e"};
  AsmError error;
  VMBuffer* b = Asm_AssembleBuffer(Listing(rounds), "try_left_open", context, &error);
  if (!b) {
    std::fprintf(stderr, "bench_try_statements: line %d: %s\n", error.line, error.message.c_str());
    return -1;
  }
  CCode* code = Asm_MakeCode("try_left_open", b, 2, 0, 0);
  RValue result = RValue_OfKind(KIND_UNDEFINED);
  const auto t0 = std::chrono::steady_clock::now();
  try {
    VM_ExecCode(code, nullptr, nullptr, &result, nullptr, 0, nullptr, nullptr);
  } catch (const KXQVLException& e) {
    const char* m = KXQVLException_Message(e);
    std::fprintf(stderr, "bench_try_statements: %s\n", m ? m : "?");
    delete code;
    return -1;
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const bool ran = result.Kind() == KIND_REAL && result.val == rounds;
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
  double medians[2];
  const int sizes[2] = {8000, 64000};
  for (int k = 0; k < 2; ++k) {
    double s[3];
    for (double& one : s) {
      one = Seconds(sizes[k]);
      if (one < 0) return 1;
    }
    medians[k] = MedianOfThree(s[0], s[1], s[2]);
    std::printf("try_left_open rounds=%d seconds=%.4f us_per_round=%.3f\n", sizes[k], medians[k],
                medians[k] * 1e6 / sizes[k]);
  }
  std::printf("try_left_open growth=%.1f (8 where each round costs the same, 64 where each walks the open tries)\n",
              medians[1] / medians[0]);
  return 0;
}
