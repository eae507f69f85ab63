// Fuzz target of json_decode and json_encode: any text (or, with a leading
// zero byte, the real its next eight bytes hold) is decoded into ds_maps and
// ds_lists and encoded again. Bad input must never crash, hang or leak; the
// text this program writes must decode again, and from the second round on
// (once int64 values have become reals) a decode and encode must give the
// same text back (unless it holds a NaN or an infinity, which JSON cannot
// spell).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "data/ds_manager.h"
#include "data/ds_tables.h"
#include "data/file_functions.h"
#include "data/json_codec.h"
#include "fuzz_setup.h"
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
  Fuzz_Prepare();
  if (size > (1u << 16)) return 0;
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
  auto roundTrip = [](const std::string& text) {
    RValue again;
    again.InitString(text.c_str());
    const double decoded = Decode(again);
    RValue_Free(&again);
    if (decoded < 0) std::abort();
    return Encode(decoded);
  };
  if (map >= 0) {
    const std::string once = Encode(map);
    if (once.find("nan") == std::string::npos && once.find("inf") == std::string::npos) {
      const std::string twice = roundTrip(once);
      if (roundTrip(twice) != twice) std::abort();
    }
  }
  DS_FreeAll();
  GC_CollectAll();  // what this input made is unreachable now
  return 0;
}
