// Differential fuzz target of the load check: a block of code checked by the
// load check and by a second check read apart from it
// (tests/vm/code_check_reference.h: its own instruction table and walk,
// every place made again from what its predecessors hand it until nothing
// changes, the facts read after). The two must agree on whether the block
// passes and, when it does, on every fact the run trusts: the computed
// instance codes, the values and texts each copy by a number type copies,
// the layout before each instruction. A difference aborts (a finding), as
// does the second check giving up (it finds no fixed point), a crash or a
// sanitizer report. The load check refusing a block for what checking it
// would cost is counted, not a finding (hostile code may).
//
// Input, two forms. Generated (first byte 0xFF): the block is made by the
// generator of tests/vm/code_generator.h (every instruction form and try
// shape), the second byte giving its size (4 to 15 statements) and, when
// bit 7 is set, a few of its words mutated; each byte after them one of its
// choices, so that a change of one byte changes one choice. Laid out (any
// other first byte): u8 count of function names, the names (each ending in
// a zero byte), u8 count of further entries (0 to 3, taken modulo 4) and
// their word places as bytes, then the code (entered at 0 and at those
// places). A
// call's operand is a position in the names, linked to that built-in's id
// by name (every built-in family is registered); an operand past the names
// stays as it is. A text push's index below 65536 is taken modulo the
// string table's count, which holds a few texts, so that most inputs load.
// The seeds in tests/fuzz/code_reference: blocks of compiled games (made
// from tests/fuzz/code, which holds them in this form without the entries),
// and blocks of tests/vm/code_generator.h (every instruction form and try
// shape). At exit the target prints how many inputs of each form it
// compared, how many both checks passed, and how many the load check
// refused for their cost.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../vm/code_check_reference.h"
#include "../vm/code_generator.h"
#include "fuzz_setup.h"
#include "vm/code_function.h"
#include "vm/js_helper_builtins.h"
#include "vm/vm_opcodes.h"
#include "vm/vm_strings.h"

namespace {

struct Counts {
  const char* form;
  uint64_t compared = 0, passed = 0, costly = 0;
  ~Counts() {
    if (compared)
      std::fprintf(stderr, "fuzz_code_reference: %llu %s inputs compared, %llu (%.1f%%) pass both checks, %llu refused for their cost\n",
                   (unsigned long long)compared, form, (unsigned long long)passed,
                   100.0 * double(passed) / double(compared), (unsigned long long)costly);
  }
};
Counts g_generated{"generated"}, g_laidOut{"laid-out"};

void PrepareOnce() {
  static const bool prepared = [] {
    Runner_RegisterBuiltinFamilies();
    int id;
    if (!Code_Function_Find("@@throw@@", &id)) InitJavascriptFunctions();
    static const char* const kTexts[] = {"", "a", "text", "12", "x", "valueOf", "toString", "message"};
    VM_Strings_Set(int(sizeof kTexts / sizeof kTexts[0]), kTexts);
    return true;
  }();
  (void)prepared;
}

// Links each call's operand (a position in the names) to its built-in and
// takes each text push's index into the string table.
void LinkOperands(std::vector<uint8_t>& code, const std::vector<std::string>& names) {
  for (size_t at = 0; at + 4 <= code.size();) {
    uint32_t w;
    std::memcpy(&w, code.data() + at, 4);
    const size_t length = VM_InstructionLength(w);
    if (at + length > code.size()) return;
    if (VM_WordOpcode(w) == VMOP_CALL && VM_WordType1(w) == VMT_INT && VM_WordHasOperand(w)) {
      uint32_t position;
      std::memcpy(&position, code.data() + at + 4, 4);
      int id = -1;
      if (position < names.size() && Code_Function_Find(names[position].c_str(), &id))
        std::memcpy(code.data() + at + 4, &id, 4);
    }
    if (VM_WordSlot(w) == 0 && VM_WordType1(w) == VMT_STRING && VM_WordHasOperand(w)) {
      uint32_t index;
      std::memcpy(&index, code.data() + at + 4, 4);
      if (index < 65536) index %= uint32_t(VM_Strings_Count());
      std::memcpy(code.data() + at + 4, &index, 4);
    }
    at += length;
  }
}

// Both checks on a block: a difference, or the second check giving up,
// aborts.
void Compare(const std::vector<uint8_t>& code, const std::vector<int32_t>& entries, Counts& counts) {
  const code_reference::Comparison c = code_reference::Compare(code.data(), int32_t(code.size()), entries);
  ++counts.compared;
  if (c.gaveUp && c.differs.rfind("the load check gave up", 0) == 0) {
    ++counts.costly;
    return;
  }
  if (!c.Agree()) {
    std::fprintf(stderr, "the load check and the second check differ: %s\n", c.differs.c_str());
    std::abort();
  }
  counts.passed += c.accepted;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_Prepare();
  PrepareOnce();
  if (size < 1) return 0;
  if (data[0] == 0xFF) {
    if (size < 2) return 0;
    static const code_generator::Functions functions;
    code_generator::Block b =
        code_generator::Generator(code_generator::Choices(data + 2, size - 2), functions, 4 + data[1] % 12).Make();
    if (data[1] & 0x80) {
      std::mt19937 rng{uint32_t(size)};
      code_generator::Mutate(b.code, rng);
    }
    Compare(b.code, b.entries, g_generated);
    return 0;
  }
  size_t at = 1;
  std::vector<std::string> names;
  for (int i = 0; i < data[0]; ++i) {
    const void* end = at < size ? std::memchr(data + at, 0, size - at) : nullptr;
    if (!end) return 0;
    const size_t length = size_t(static_cast<const uint8_t*>(end) - (data + at));
    names.emplace_back(reinterpret_cast<const char*>(data + at), length);
    at += length + 1;
  }
  if (at >= size) return 0;
  const size_t entryCount = data[at++] % 4;
  if (size < at + entryCount) return 0;
  std::vector<int32_t> entries{0};
  for (size_t i = 0; i < entryCount; ++i) entries.push_back(4 * int32_t(data[at + i]));
  at += entryCount;
  std::vector<uint8_t> code(data + at, data + size);
  if (code.empty() || code.size() > 64 * 1024) return 0;
  LinkOperands(code, names);
  Compare(code, entries, g_laidOut);
  return 0;
}
