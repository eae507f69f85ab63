// Differential fuzz target of the load check: the input is a block of code
// (its first byte the count of its entries, 0 to 3, then the entries' word
// places as bytes; the code after), checked by the load check's walk and by
// a plain second check written apart from it (tests/vm/code_check_reference.h:
// every instruction visited until nothing changes, the facts read after).
// The two must agree on whether the block passes and, when it does, on
// every fact the run trusts: the computed instance codes, the values and
// texts each copy by a number type copies, the layout before each
// instruction. A difference aborts (a finding), as does a crash or a
// sanitizer report. The seeds in tests/fuzz/code_reference are blocks of
// compiled games (tests/fuzz/code holds them with their function names).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../vm/code_check_reference.h"
#include "fuzz_setup.h"
#include "vm/code_function.h"
#include "vm/js_helper_builtins.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_Prepare();
  static const bool functions = [] {
    int id;
    if (!Code_Function_Find("@@throw@@", &id)) InitJavascriptFunctions();
    return true;
  }();
  (void)functions;
  if (size < 1) return 0;
  const size_t entryCount = data[0] % 4;
  if (size < 1 + entryCount) return 0;
  std::vector<int32_t> entries{0};
  for (size_t i = 0; i < entryCount; ++i) entries.push_back(4 * int32_t(data[1 + i]));
  const uint8_t* code = data + 1 + entryCount;
  const size_t length = size - 1 - entryCount;
  if (length == 0 || length > 64 * 1024) return 0;
  const std::vector<uint8_t> copy(code, code + length);
  const std::string diff = code_reference::Differences(copy.data(), int32_t(copy.size()), entries);
  if (!diff.empty()) {
    std::fprintf(stderr, "the load check and the plain check differ: %s\n", diff.c_str());
    std::abort();
  }
  return 0;
}
