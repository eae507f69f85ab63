// Fuzz target of json_decode and json_encode: any text (or, with a leading
// zero byte, the real its next eight bytes hold) is decoded into ds_maps and
// ds_lists and encoded again. Bad input must never crash, hang or leak, and
// the text this program writes must decode to a map that encodes to the same
// text (unless it holds a NaN or an infinity, which JSON cannot spell).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "data/ds_manager.h"
#include "data/ds_tables.h"
#include "data/file_functions.h"
#include "data/json_codec.h"
#include "quiet_console.h"
#include "shell/startup.h"
#include "value/code_variable.h"
#include "value/gc.h"

namespace {

double Decode(const RValue& input) {
  RValue argument;
  RValue_Copy(&argument, &input);
  RValue result = RValue_Real(0);
  F_JsonDecode(&result, nullptr, nullptr, 1, &argument);
  RValue_Free(&argument);
  const double map = result.val;
  RValue_Free(&result);
  return map;
}

std::string Encode(double map) {
  RValue argument = RValue_Real(map);
  RValue result = RValue_Real(0);
  F_JsonEncode(&result, nullptr, nullptr, 1, &argument);
  std::string text = result.GetString() ? result.GetString() : "";
  RValue_Free(&result);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_SilenceConsoles();
  static const bool wired = (Runner_InstallHooks(), true);  // the floors' hooks, as at start-up
  (void)wired;
  if (size > (1u << 16)) return 0;
  if (!g_GC.globalObject) {
    Code_Variable_Init(0, 0, 0);
    GC_CreateGlobals(0);
  }
  RValue input;
  if (size >= 9 && data[0] == 0) {
    double d;
    std::memcpy(&d, data + 1, sizeof d);
    input = RValue_Real(d);
  } else {
    input.InitString(std::string(reinterpret_cast<const char*>(data), size).c_str());
  }
  const double map = Decode(input);
  RValue_Free(&input);
  if (map >= 0) {
    const std::string once = Encode(map);
    if (once.find("nan") == std::string::npos && once.find("inf") == std::string::npos) {
      RValue again;
      again.InitString(once.c_str());
      const double second = Decode(again);
      RValue_Free(&again);
      if (second < 0 || Encode(second) != once) std::abort();
    }
  }
  DS_FreeAll();
  GC_CollectAll();  // what this input made is unreachable now
  return 0;
}
