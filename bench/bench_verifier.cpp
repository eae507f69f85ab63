// The check of code at load time: its time and its peak memory over code
// whose paths meet in many places while the stack is deep. Each case runs
// in a child process, whose rise of its peak resident memory is the
// check's. Then what the check costs a throw later: a try handler must find
// its frame's stack as its code was checked.
//   joins_6000: 6,000 values pushed, then 6,000 branches, each to the next
//     instruction (a place where paths meet with the whole stack);
//   entry_300k: one entry of about 300 KB: 20,000 values pushed, then
//     if-else shapes that meet again, 5,000 of them;
//   throws_300k, throws_3k: 1,000 throws caught in one function of about
//     300 KB (and of about 3 KB), after statements and if-else shapes that
//     fill it: the time of the run (the filling statements run once);
//   cond_N: N conditional values held on the stack at once (c ? 0 : 1, the
//     0 a constant kept where paths meet), then an array literal of them;
//   value_loops_16: 16 nested repeat loops whose counts are values of 4,
//     around 2,000 statements.
//   deep_32000_meets_32000: a layout 32,000 int32 codes deep meeting 32,000
//     branches whose layouts differ from the first path's at the bottom;
//   wide_copies_1mb: 1 MB of copies of 32,768 slots each (refused: the
//     copies of a deep stack of int32 words, each of them new nodes);
//   int_copies_1mb: 1 MB of "dup.i 3" over int32 values the code computes:
//     each copy four slots deeper than any before;
//   wide_values_1000, wide_values_1mb: 32,768 values (copied in doubling
//     steps from one), then 1,000 turns (and 1 MB of turns) of
//     dup.v 32767; an array of the 32,768 copies; its discard;
//   unlike_join_60000, unlike_join_1mb: a place reached first with an int32
//     and then by 60,000 branches (and 1 MB of them) each with a text
//     (refused: the paths disagree);
//   plain_15k, plain_1mb, plain_1171k: int32 pushes and discards.
// Each row gives the processor time of the first check in a process
// (first_ms: the memory it takes is new to the process, as at a game's
// load) and of a check once the process has memory (cpu_ms), and the rise
// of the peak memory of the first (peak_mb); each shape's row the same of a
// plain block of its size beside them, and the ratios cpu_x, first_x and
// memory_x: no shape may take more than 10 times (a row over it says
// OVER_10X; the last line names the worst). The rows give the walk's units
// of work (work=, every unit counted) too. BENCH_VERIFIER_ONLY=NAME runs that one shape in this process
// (for counting its instructions with a profiler).
// The check of the last ones keeps its layouts, as a game's load does:
// steps is the instructions its walk stepped over (per instruction in
// steps/instr), kept_kb the memory its kept layouts hold afterwards.
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "asm/assembler.h"
#include "shell/startup.h"
#include "value/gc.h"
#include "value/rvalue.h"
#include "vm/code_entry.h"
#include "vm/code_function.h"
#include "vm/code_verifier.h"
#include "vm/code_walk.h"
#include "vm/js_helper_builtins.h"
#include "vm/vm_buffer.h"
#include "vm/vm_error.h"
#include "vm/vm_exec.h"
#include "vm/vm_opcodes.h"

namespace {
void Word(std::vector<uint8_t>& code, uint32_t w) {
  const size_t at = code.size();
  code.resize(at + 4);
  std::memcpy(code.data() + at, &w, 4);
}
// push.l.v of local 0 (its id, 100000, as the loader links it)
void PushLocal(std::vector<uint8_t>& code) {
  Word(code, 0xC1050000u | uint16_t(-7));
  Word(code, 0xA0000000u | 100000u);
}
// A branch of `words` words forward: b, bt or bf.
uint32_t Branch(uint8_t opcode, int32_t words) { return uint32_t(opcode) << 24 | (uint32_t(words) & 0x7FFFFF); }

std::vector<uint8_t> Joins(int values, int branches) {
  std::vector<uint8_t> code;
  for (int i = 0; i < values; ++i) PushLocal(code);
  for (int i = 0; i < branches; ++i) Word(code, Branch(VMOP_B, 1));
  Word(code, 0x9D000000u);  // exit
  return code;
}

// if (c) { x } else { y } over a deep stack: push.i, bf to else, push.i,
// popz.i, b over it, else: push.i, popz.i.
std::vector<uint8_t> Entry(int values, int shapes) {
  std::vector<uint8_t> code;
  for (int i = 0; i < values; ++i) PushLocal(code);
  for (int i = 0; i < shapes; ++i) {
    Word(code, 0x84020000u | 1);         // push.i 1 (a bool's bytes)
    Word(code, Branch(VMOP_BF, 4));      // to the else
    Word(code, 0x84020000u | 2);         // push.i 2
    Word(code, 0x9E020000u);             // popz.i
    Word(code, Branch(VMOP_B, 3));       // over the else
    Word(code, 0x84020000u | 3);         // else: push.i 3
    Word(code, 0x9E020000u);             // popz.i
  }
  Word(code, 0x9D000000u);  // exit
  return code;
}

// Words of code laid one after another (little-endian).
struct Words {
  std::vector<uint8_t> code;
  void W(uint32_t w) {
    const size_t at = code.size();
    code.resize(at + 4);
    std::memcpy(code.data() + at, &w, 4);
  }
  int32_t At() const { return int32_t(code.size()); }
  // A branch word of `opcode` at `at` leading to `to`.
  void Branch(int32_t at, uint8_t opcode, int32_t to) {
    const uint32_t w = uint32_t(opcode) << 24 | (uint32_t((to - at) / 4) & 0x7FFFFFu);
    std::memcpy(code.data() + at, &w, 4);
  }
};
uint32_t Op(uint8_t opcode, unsigned t1 = 0, int imm = 0) { return uint32_t(opcode) << 24 | t1 << 16 | (uint32_t(imm) & 0xFFFF); }

// `kb` KB of int32 pushes and discards.
std::vector<uint8_t> Plain(int kb) {
  Words w;
  while (w.At() + 12 <= kb * 1024) {
    w.W(Op(VMOP_PUSHI, VMT_INT, 1));
    w.W(Op(VMOP_POPZ, VMT_INT));
  }
  w.W(Op(VMOP_EXIT));
  return w.code;
}

// The process's processor time so far (its own code and the kernel's work
// for it, as page faults), in milliseconds: steadier than the clock on a
// loaded machine.
double CpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

long MaxRssKb() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return r.ru_maxrss;
}

// What one check of a block cost, measured in a process of its own (the
// least of three: other processes on the machine only ever add): the
// processor time of the first check (`firstMs`: the memory it takes is new
// to the process, as at a game's load) and of one check once the process
// has memory (`cpuMs`, the least of several, at least three and as many as
// make a quarter of a second, each of a fresh copy of the code; small
// blocks many at once), the rise of the peak resident memory over the
// first check, and its units of work.
struct Cost {
  double firstMs = 0;
  double cpuMs = 0;
  double peakMb = 0;
  unsigned long long work = 0;
  int accepted = 0;
  std::string why;
};

Cost MeasureOnce(const std::vector<uint8_t>& code) {
  Cost c;
  const long before = MaxRssKb();
  const uint64_t work = VM_CodeWalkWork();
  double cpu = CpuMs();
  c.accepted = CodeVerifier_Check(code.data(), int32_t(code.size()), 0, &c.why);
  c.firstMs = CpuMs() - cpu;
  c.peakMb = double(MaxRssKb() - before) / 1024.0;
  c.work = VM_CodeWalkWork() - work;
  c.cpuMs = c.firstMs;
  double spent = c.firstMs;
  std::string why;
  for (int runs = 1; (runs < 3 || spent < 250.0) && runs < 64; ++runs) {
    const int batch = c.cpuMs < 5 ? 64 : 1;
    std::vector<std::vector<uint8_t>> copies(size_t(batch), code);
    cpu = CpuMs();
    for (auto& copy : copies) (void)CodeVerifier_Check(copy.data(), int32_t(copy.size()), 0, &why);
    const double once = (CpuMs() - cpu) / batch;
    spent += once * batch;
    c.cpuMs = std::min(c.cpuMs, once);
  }
  return c;
}

// This program's own file.
std::string g_self;

// The cost of a shape (by its name) or of a plain block (of `kb` KB, named
// "plain:KB"), each in processes of their own: this program run again.
Cost MeasureCost(const std::string& what) {
  Cost best;
  for (int i = 0; i < 3; ++i) {
    std::fflush(stdout);
    FILE* child = popen(("'" + g_self + "' --cost '" + what + "'").c_str(), "r");
    if (!child) return Cost{};
    Cost c;
    char why[256] = {};
    const int got = std::fscanf(child, "cost %lf %lf %lf %llu %d %255[^\n]", &c.firstMs, &c.cpuMs, &c.peakMb, &c.work,
                                &c.accepted, why);
    pclose(child);
    if (got < 5) return Cost{};
    c.why = why;
    if (i == 0) {
      best = c;
    } else {
      best.firstMs = std::min(best.firstMs, c.firstMs);
      best.cpuMs = std::min(best.cpuMs, c.cpuMs);
      best.peakMb = std::min(best.peakMb, c.peakMb);
    }
  }
  return best;
}

// The worst shape so far against a plain block of its size.
struct Worst {
  double ratio = 0;
  std::string name;
} g_worst;

// A row: the check of the code, and what it costs against a plain block of
// the same size (pushes and discards of an int32), in processor time and in
// memory. Every shape must stay within 10 times.
void Measure(const char* name, const std::vector<uint8_t>& code) {
  const Cost c = MeasureCost(name);
  std::printf("bench_verifier %s code_kb=%zu first_ms=%.2f cpu_ms=%.3f peak_mb=%.1f work=%llu", name,
              code.size() / 1024, c.firstMs, c.cpuMs, c.peakMb, c.work);
  if (std::strncmp(name, "plain_", 6) != 0) {
    const Cost plain = MeasureCost("plain:" + std::to_string(code.size() / 1024));
    // (memory below 1 MB is noise: counted as 1 MB)
    const double cpu = c.cpuMs / std::max(plain.cpuMs, 0.001);
    const double first = c.firstMs / std::max(plain.firstMs, 0.001);
    const double memory = std::max(c.peakMb, 1.0) / std::max(plain.peakMb, 1.0);
    const double worst = std::max({cpu, first, memory});
    std::printf(" plain_first_ms=%.2f plain_cpu_ms=%.3f plain_peak_mb=%.1f first_x=%.1f cpu_x=%.1f memory_x=%.1f%s",
                plain.firstMs, plain.cpuMs, plain.peakMb, first, cpu, memory, worst > 10 ? " OVER_10X" : "");
    if (worst > g_worst.ratio) g_worst = {worst, name};
  }
  std::printf(" %s%s\n", c.accepted ? "accepted" : "REFUSED: ", c.accepted ? "" : c.why.c_str());
  std::fflush(stdout);
}

// A function of about `kb` KB: statements a += 1 and if-else shapes, then
// 1,000 turns of try { throw 5 } catch (e) { b += e }; it returns b.
std::string Throws(int kb) {
  std::string code = "push.i 0\nconv.i.v\npop.v.v $a$ imm=-7\n";
  const std::string statement = "push.l.v $a$ imm=-7\npush.d 1\nadd.d.v\npop.v.v $a$ imm=-7\n";  // 32 bytes
  for (int i = 0; 64 * i < 1024 * kb - 300; ++i)
    code += statement + "push.l.v $a$ imm=-7\npush.i 3\nset.i.v mode=1\nbf e" + std::to_string(i) + "\n" +
            "push.i 1\npopz.i\ne" + std::to_string(i) + ":\n";  // 64 bytes in all
  return code +
         "push.i 0\nconv.i.v\npop.v.v $b$ imm=-7\npush.i 0\nconv.i.v\npop.v.v $i$ imm=-7\n"
         "turn:\npush.l.v $i$ imm=-7\npush.i 1000\nset.i.v mode=1\nbf done\n"
         "push.i &catch\nconv.i.v\npush.i -1\nconv.i.v\ncall.i @@try_hook@@ imm=2\npopz.v\n"
         "push.d 5\nconv.d.v\ncall.i @@throw@@ imm=1\npopz.v\n"
         "call.i @@try_unhook@@ imm=0\npopz.v\nb next\n"
         "catch:\npop.v.v $e$ imm=-7\ncall.i @@try_unhook@@ imm=0\npopz.v\ncall.i @@finish_catch@@ imm=0\npopz.v\n"
         "push.l.v $b$ imm=-7\npush.l.v $e$ imm=-7\nadd.v.v\npop.v.v $b$ imm=-7\n"
         "next:\npush.l.v $i$ imm=-7\npush.i 1\nadd.i.v\npop.v.v $i$ imm=-7\nb turn\n"
         "done:\npush.l.v $b$ imm=-7\nret.v\n";
}

// The loop of throws, checked as a game's code is: its time.
void MeasureThrows(const char* name, int kb) {
  AsmContext context;
  context.locals = {"a", "b", "e", "i"};
  AsmError error;
  VMBuffer* b = Asm_AssembleBuffer(Throws(kb), name, context, &error);
  if (!b) {
    std::printf("bench_verifier %s: line %d: %s\n", name, error.line, error.message.c_str());
    return;
  }
  std::string why;
  if (!CodeVerifier_Check(b->m_pBuffer, b->m_size, 0, &why, &b->m_facts)) {
    std::printf("bench_verifier %s REFUSED: %s\n", name, why.c_str());
    return;
  }
  CCode* code = Asm_MakeCode(name, b, 4, 0, 0);
  b->PrepareHandlers();  // (threading the code is no part of a throw)
  RValue result = RValue_OfKind(KIND_UNDEFINED);
  const auto start = std::chrono::steady_clock::now();
  try {
    VM_ExecCode(code, nullptr, nullptr, &result, nullptr, ArgBlock(), nullptr);
  } catch (const KXQVLException& e) {
    const char* m = KXQVLException_Message(e);
    std::printf("bench_verifier %s: error: %s\n", name, m ? m : "?");
    return;
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("bench_verifier %s code_kb=%d throws=1000 ms=%.1f caught=%s\n", name, b->m_size / 1024, ms,
              result.Kind() == KIND_REAL && result.val == 5000 ? "all" : "WRONG");
  std::fflush(stdout);
  RValue_Free(&result);
  delete code;
}
// N conditional values, then an array literal of them.
std::string Conditionals(int n) {
  std::string code = "push.i 1\nconv.i.v\npop.v.v $a$ imm=-7\n";
  for (int i = 0; i < n; ++i) {
    const std::string k = std::to_string(i);
    code += "push.l.v $a$ imm=-7\nconv.v.b\nbf no" + k + "\npush.i 0\nconv.i.v\nb join" + k + "\nno" + k +
            ":\npush.i 1\nconv.i.v\njoin" + k + ":\n";
  }
  return code + "call.i @@NewQVLArray@@ imm=" + std::to_string(n) + "\nret.v\n";
}

// 16 nested loops of value counts 4 around `statements` statements.
std::string ValueLoops(int depth, int statements) {
  std::string code = "push.i 0\nconv.i.v\npop.v.v $a$ imm=-7\n";
  for (int k = 0; k < depth; ++k)
    code += "push.i 4\nconv.i.v\nhead" + std::to_string(k) + ":\ndup.v 0\npush.i 0\nset.i.v mode=6\nbf end" +
            std::to_string(k) + "\n";
  for (int i = 0; i < statements; ++i) code += "push.l.v $a$ imm=-7\npush.d 1\nadd.d.v\npop.v.v $a$ imm=-7\n";
  for (int k = depth; k-- > 0;)
    code += "push.i 1\nsub.i.v\nb head" + std::to_string(k) + "\nend" + std::to_string(k) + ":\npopz.v\n";
  return code + "push.l.v $a$ imm=-7\nret.v\n";
}

// The check of a listing as a game's load makes it, keeping its layouts:
// its time, its steps, and the memory the kept layouts hold.
void MeasureKept(const char* name, const std::string& listing) {
  AsmContext context;
  context.locals = {"a", "b", "e", "i"};
  AsmError error;
  std::vector<uint8_t> code;
  if (!Asm_Assemble(listing, name, context, code, &error)) {
    std::printf("bench_verifier %s: line %d: %s\n", name, error.line, error.message.c_str());
    return;
  }
  uint64_t instructions = 0;
  for (size_t at = 0; at + 4 <= code.size();) {
    uint32_t w;
    std::memcpy(&w, code.data() + at, 4);
    at += VM_InstructionLength(w);
    ++instructions;
  }
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    const size_t heapBefore = mallinfo2().uordblks;
    const long before = MaxRssKb();
    const uint64_t steps = VM_CodeWalkSteps();
    const auto start = std::chrono::steady_clock::now();
    const double cpu = CpuMs();
    std::string why;
    std::shared_ptr<const VMCodeFacts> facts;
    const bool ok = CodeVerifier_Check(code.data(), int32_t(code.size()), 0, &why, &facts);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const double cpuMs = CpuMs() - cpu;
    const uint64_t walked = VM_CodeWalkSteps() - steps;
    const long peak = MaxRssKb() - before;
    const double kept = (double(mallinfo2().uordblks) - double(heapBefore)) / 1024.0;
    std::printf("bench_verifier %s code_kb=%zu instr=%llu ms=%.1f cpu_ms=%.1f steps=%llu steps/instr=%.2f "
                "peak_mb=%.1f kept_kb=%.0f %s%s\n",
                name, code.size() / 1024, (unsigned long long)instructions, ms, cpuMs, (unsigned long long)walked,
                double(walked) / double(instructions), double(peak) / 1024.0, kept, ok ? "accepted" : "REFUSED: ",
                ok ? "" : why.c_str());
    std::fflush(stdout);
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
}
}  // namespace


// A layout `depth` int32 codes deep meeting `branches` branches whose
// layouts differ from the first path's at the bottom (-5 against -9).
std::vector<uint8_t> DeepMeeting(int depth, int branches) {
  Words w;
  w.W(Op(VMOP_PUSH, VMT_BOOL));
  w.W(1);
  const int32_t split = w.At();
  w.W(0);
  auto codes = [&](int32_t bottom) {
    w.W(Op(VMOP_PUSH, VMT_INT));
    w.W(uint32_t(bottom));
    for (int i = 0; i < depth; ++i) {
      w.W(Op(VMOP_PUSH, VMT_INT));
      w.W(uint32_t(-9));
    }
  };
  codes(-5);
  const int32_t first = w.At();
  w.W(0);
  w.Branch(split, VMOP_BF, w.At());
  codes(-9);
  std::vector<int32_t> jumps;
  for (int i = 0; i < branches; ++i) {
    w.W(Op(VMOP_PUSH, VMT_BOOL));
    w.W(1);
    jumps.push_back(w.At());
    w.W(0);
  }
  const int32_t join = w.At();
  w.Branch(first, VMOP_B, join);
  for (int32_t at : jumps) w.Branch(at, VMOP_BT, join);
  w.W(Op(VMOP_EXIT));
  return w.code;
}

// `kb` KB: four int32 the code computes (the check knows none of them),
// then copies of the top four ("dup.i 3"), each making four slots deeper
// than any before.
std::vector<uint8_t> IntCopies(int kb) {
  Words w;
  for (int i = 0; i < 4; ++i) {
    PushLocal(w.code);
    w.W(uint32_t(VMOP_CONV) << 24 | (VMT_VARIABLE | VMT_INT << 4) << 16);  // conv.v.i
  }
  while (w.At() + 8 <= kb * 1024) w.W(Op(VMOP_DUP, VMT_INT, 3));
  w.W(Op(VMOP_EXIT));
  return w.code;
}

// `kb` KB: 32,768 int32 pushed, then copies of all of them ("dup.i 32767").
std::vector<uint8_t> WideCopies(int kb) {
  Words w;
  for (int i = 0; i < 32768; ++i) w.W(Op(VMOP_PUSHI, VMT_INT, 1));
  while (w.At() + 8 <= kb * 1024) w.W(Op(VMOP_DUP, VMT_INT, 32767));
  w.W(Op(VMOP_EXIT));
  return w.code;
}

// 32,768 values copied in doubling steps from one, then `turns` turns (or,
// with `kb`, as many as fill that many KB) of: the 32,768 copied again, an
// array made of the copies, the array discarded.
std::vector<uint8_t> WideValues(int turns, int kb = 0) {
  int array = -1;
  Code_Function_Find("@@NewQVLArray@@", &array);
  Words w;
  w.W(Op(VMOP_PUSHLOC, VMT_VARIABLE, -7));
  w.W(0xA0000000u | 100000u);
  for (int n = 1; n < 32768; n *= 2) w.W(Op(VMOP_DUP, VMT_VARIABLE, n - 1));
  for (int i = 0; kb ? w.At() + 20 <= kb * 1024 : i < turns; ++i) {
    w.W(Op(VMOP_DUP, VMT_VARIABLE, 32767));
    w.W(Op(VMOP_CALL, VMT_INT, int16_t(uint16_t(32768))));
    w.W(uint32_t(array));
    w.W(Op(VMOP_POPZ, VMT_VARIABLE));
  }
  w.W(Op(VMOP_EXIT));
  return w.code;
}

// A place reached first with an int32, then by `branches` branches (or, with
// `kb`, as many as fill that many KB) each with a text.
std::vector<uint8_t> UnlikeJoin(int branches, int kb = 0) {
  Words w;
  w.W(Op(VMOP_PUSH, VMT_BOOL));
  w.W(1);
  const int32_t split = w.At();
  w.W(0);
  w.W(Op(VMOP_PUSHI, VMT_INT, 5));
  const int32_t first = w.At();
  w.W(0);
  w.Branch(split, VMOP_BF, w.At());
  std::vector<int32_t> jumps;
  for (int i = 0; kb ? w.At() + 32 <= kb * 1024 : i < branches; ++i) {
    w.W(Op(VMOP_PUSHI, VMT_INT, 7));
    w.W(uint32_t(VMOP_CONV) << 24 | (VMT_INT | VMT_STRING << 4) << 16);  // conv.i.s
    w.W(Op(VMOP_PUSHI, VMT_BOOL, 1));
    jumps.push_back(w.At());
    w.W(0);
    w.W(Op(VMOP_POPZ, VMT_STRING));
  }
  const int32_t join = w.At();
  w.Branch(first, VMOP_B, join);
  for (int32_t at : jumps) w.Branch(at, VMOP_BT, join);
  w.W(Op(VMOP_POPZ, VMT_INT));
  w.W(Op(VMOP_EXIT));
  return w.code;
}

// The shapes, by name.
struct Shape {
  const char* name;
  std::vector<uint8_t> (*make)();
};
const Shape kShapes[] = {
    {"plain_15k", [] { return Plain(15); }},
    {"plain_1mb", [] { return Plain(1024); }},
    {"plain_1171k", [] { return Plain(1171); }},
    {"wide_values_1000", [] { return WideValues(1000); }},
    {"wide_values_1mb", [] { return WideValues(0, 1024); }},
    {"unlike_join_60000", [] { return UnlikeJoin(60000); }},
    {"unlike_join_1mb", [] { return UnlikeJoin(0, 1024); }},
    {"deep_32000_meets_32000", [] { return DeepMeeting(32000, 32000); }},
    {"wide_copies_1mb", [] { return WideCopies(1024); }},
    {"int_copies_1mb", [] { return IntCopies(1024); }},
    {"joins_6000", [] { return Joins(6000, 6000); }},
    {"entry_300k", [] { return Entry(20000, 5000); }},
};

int main(int argc, char** argv) {
  Runner_InstallHooks();
  GC_CreateGlobals(64);
  InitJavascriptFunctions();
  if (argc == 3 && std::strcmp(argv[1], "--cost") == 0) {
    // one measurement in this process, for the program that started it
    const std::string what = argv[2];
    std::vector<uint8_t> code;
    if (what.rfind("plain:", 0) == 0) code = Plain(std::atoi(what.c_str() + 6));
    for (const Shape& shape : kShapes)
      if (what == shape.name) code = shape.make();
    const Cost c = MeasureOnce(code);
    std::printf("cost %f %f %f %llu %d %s\n", c.firstMs, c.cpuMs, c.peakMb, c.work, c.accepted, c.why.c_str());
    return 0;
  }
  char self[4096] = {};
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return 1;
  g_self = self;
  const char* only = std::getenv("BENCH_VERIFIER_ONLY");
  for (const Shape& shape : kShapes) {
    if (only && std::strcmp(only, shape.name) != 0) continue;
    const std::vector<uint8_t> code = shape.make();
    if (only) {
      // in this process, once (for a profiler)
      std::string why;
      const bool ok = CodeVerifier_Check(code.data(), int32_t(code.size()), 0, &why);
      std::printf("bench_verifier %s %s%s\n", shape.name, ok ? "accepted" : "REFUSED: ", why.c_str());
      continue;
    }
    Measure(shape.name, code);
  }
  if (only) return 0;
  std::printf("bench_verifier worst_against_plain=%.1f (%s) %s\n", g_worst.ratio, g_worst.name.c_str(),
              g_worst.ratio > 10 ? "OVER_10X" : "within_10x");
  MeasureThrows("throws_300k", 300);
  MeasureThrows("throws_3k", 3);
  MeasureKept("cond_64", Conditionals(64));
  MeasureKept("cond_1024", Conditionals(1024));
  MeasureKept("cond_4096", Conditionals(4096));
  MeasureKept("value_loops_16", ValueLoops(16, 2000));
  MeasureKept("entry_throws_300k", Throws(300));
  return 0;
}
