// The check of code at load time: its time and its peak memory over code
// whose paths meet in many places while the stack is deep. Each case runs
// in a child process, whose peak resident memory less the parent's is the
// check's.
//   joins_6000: 6,000 values pushed, then 6,000 branches, each to the next
//     instruction (a place where paths meet with the whole stack);
//   entry_300k: one entry of about 300 KB: 20,000 values pushed, then
//     if-else shapes that meet again, 5,000 of them.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "vm/code_verifier.h"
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

long MaxRssKb() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return r.ru_maxrss;
}

void Measure(const char* name, const std::vector<uint8_t>& code) {
  const long parent = MaxRssKb();
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    std::string why;
    const bool ok = CodeVerifier_Check(code.data(), int32_t(code.size()), 0, &why);
    if (!ok) std::fprintf(stderr, "bench_verifier: %s refused: %s\n", name, why.c_str());
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  const long peak = usage.ru_maxrss > parent ? usage.ru_maxrss - parent : 0;
  std::printf("bench_verifier %s code_kb=%zu ms=%.1f peak_mb=%.1f %s\n", name, code.size() / 1024, ms,
              double(peak) / 1024.0, WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "accepted" : "REFUSED");
}
}  // namespace

int main() {
  Measure("joins_6000", Joins(6000, 6000));
  Measure("entry_300k", Entry(20000, 5000));
  return 0;
}
