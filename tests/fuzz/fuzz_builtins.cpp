// Fuzz target of the built-ins: the input picks a registered built-in, a self
// and an argument vector (hostile kinds, reals, small integers, texts), and
// the built-in is called in the running game of the built-in sweep
// (tests/sweep/sweep_game.h) as a script would call it. A script error is
// an answer; a crash, a sanitizer report or a hang is a finding. The
// built-ins the sweep leaves out are left out here too.
//
// Input: u16 built-in (modulo the count), u8 self (0 a fresh instance, 1
// none, 2 a struct), u8 argument count (modulo 24), then per argument a tag
// byte: a hostile kind, 18 the harmless 0, 19 a real of the next 8 bytes, 20
// a small integer of the next byte, 21 a text of the next byte's length, 22
// the 10 MB text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../sweep/sweep_game.h"
#include "fuzz_setup.h"

using namespace sweep;

namespace {

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool Take(void* out, size_t n) {
    if (size - at < n) return false;
    std::memcpy(out, data + at, n);
    at += n;
    return true;
  }
  uint8_t Byte() {
    uint8_t b = 0;
    Take(&b, 1);
    return b;
  }
};

RValue ArgumentOf(Reader& in) {
  const uint8_t tag = in.Byte();
  if (tag < H_COUNT) return MakeHostile(tag);
  switch (tag) {
    case 19: {
      double d = 0;
      in.Take(&d, 8);
      return RValue_Real(d);
    }
    case 20: return RValue_Real(double(int8_t(in.Byte())));
    case 21: {
      const size_t n = std::min<size_t>(in.Byte(), in.size - in.at);
      std::string text(reinterpret_cast<const char*>(in.data + in.at), n);
      in.at += n;
      RValue v;
      v.InitString(text.c_str());
      v.flags = 0;
      return v;
    }
    case 22: return MakeHostile(H_BIG_STRING);
    default: return RValue_Real(0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Fuzz_SilenceConsoles();
  Runner_InstallHooks();
  StartFuzzGame("fuzz_builtins", Fuzz_SourceDir());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  uint16_t pick = 0;
  if (!in.Take(&pick, 2) || g_BuiltinFunctions.count == 0) return 0;
  const BuiltinFunctionEntry entry = g_BuiltinFunctions.entries[pick % g_BuiltinFunctions.count];
  if (SkipReason(entry.name)) return 0;
  const uint8_t selfKind = in.Byte() % 3;
  const int argc = in.Byte() % 24;
  std::vector<RValue> args;
  for (int i = 0; i < argc; ++i) args.push_back(ArgumentOf(in));

  const double selfId = g_game->NewSelfId();
  RValue plainStruct;
  KXObjectBase* self = CInstance::Find(int32_t(selfId));
  if (selfKind == 1) self = nullptr;
  if (selfKind == 2) {
    plainStruct.SetNewObject();
    Root("__sweep_self", &plainStruct);
    self = plainStruct.pObj;
  }
  RValue result = g_game->CallEntry(entry, args, self);
  RValue_Free(&result);
  if (selfKind == 2) RValue_Free(&plainStruct);
  std::vector<RValue> destroy = {RValue_Real(selfId)};
  g_game->Call("instance_destroy", destroy, nullptr);
  g_game->Settle();
  return 0;
}
