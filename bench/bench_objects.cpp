// Reading the object chunk and building the event lists for a game whose
// objects form one parent chain (the root last, so every object's ancestors
// come after it in the table), with one more object colliding with the root
// (its collision event widens to every object of the chain). Prints the
// microseconds per object for a short and a long chain and their ratio. A
// load linear in the number of objects keeps the ratio at a few at most (the
// caches hold the short chain's records, not the long one's); a load whose
// work grows with the square of the chain multiplies it by the chains'
// length ratio, 8.
//
// Then a with-statement over one object's 20,000 instances, once with the
// room's lists settled and once right after every instance was deactivated
// and activated again (each then stands on the activation list as well as
// on its object's, and the statement gathers it twice). Prints the
// milliseconds of each (the best of a few runs) and their ratio: gathering
// linear in the instances keeps it near 1.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "asm/assembler.h"
#include "base/console.h"
#include "base/game_data.h"
#include "base/memory_manager.h"
#include "game/game_chunks.h"
#include "gamebuild/game_builder.h"
#include "shell/startup.h"
#include "value/gc.h"
#include "value/instance.h"
#include "vm/code_entry.h"
#include "vm/code_function.h"
#include "vm/vm_error.h"
#include "world/activation.h"
#include "world/deferred_lists.h"
#include "world/object.h"
#include "world/object_lists.h"
#include "world/room.h"

namespace {

constexpr int32_t kShort = 1000;
constexpr int32_t kLong = 8000;
constexpr int kRuns = 5;

struct Found {
  const uint8_t* body = nullptr;
  uint32_t length = 0;
};

std::vector<uint8_t> ChainGame(int32_t n) {
  gamebuild::GameBuilder game;
  gamebuild::CodeBlock exit;
  exit.name = "event_code";
  exit.bytecode = {0x00, 0x00, 0x00, 0x9D};
  const int32_t code = game.AddCode(std::move(exit));
  for (int32_t i = 0; i < n; ++i) {
    gamebuild::Object o;
    o.name = "chain" + std::to_string(i);
    o.parent = i + 1 < n ? i + 1 : -1;
    o.events.push_back({3, 0, code});
    if (i + 1 == n) o.events.push_back({7, 10, code});
    game.AddObject(std::move(o));
  }
  gamebuild::Object hitter;
  hitter.name = "hitter";
  hitter.events.push_back({4, n - 1, code});
  game.AddObject(std::move(hitter));
  return game.Build();
}

// Microseconds per object of the object chunk and the event lists (best of
// a few runs); -1 when the loaded objects are wrong.
double MicrosPerObject(int32_t n) {
  std::vector<uint8_t> bytes = ChainGame(n);
  auto* image = static_cast<uint8_t*>(KX_ALLOC(bytes.size()));
  std::memcpy(image, bytes.data(), bytes.size());
  GameData_SetImage(image, bytes.size());
  if (GameData_PreLoadPass(image, bytes.size()) != GameDataStatus::Ok) return -1;
  Found objt;
  GameData_WalkChunks(
      image, bytes.size(),
      [](const GameDataChunk& c, void* context) {
        if (std::strcmp(c.tag, "OBJT") == 0) *static_cast<Found*>(context) = {c.body, c.length};
      },
      &objt, "game");
  double best = -1;
  for (int run = 0; run < kRuns; ++run) {
    Object_Init();
    auto start = std::chrono::steady_clock::now();
    Object_Load(objt.body, objt.length, image);
    Object_BuildEventLists();
    double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    const CObject* deepest = Object_FindByIndex(0);
    const CObject* hitter = Object_FindByIndex(n);
    const CEvent* inherited = deepest ? deepest->FindEvent(7, 10) : nullptr;
    if (!inherited || inherited->m_owner != n - 1 || !hitter || !hitter->FindEvent(4, 0) ||
        Object_EventList(3, 0).count != n)
      return -1;
    if (best < 0 || us < best) best = us;
    Object_FreeEventLists();
  }
  Object_FreeAll();
  GameData_Free();
  return best / n;
}

constexpr int32_t kWithInstances = 20000;
int64_t g_visits = 0;

void Visit(RValue*, KXObjectBase*, KXObjectBase*, int, RValue*) { ++g_visits; }

// Milliseconds of one with-statement over every instance of object 0 (the
// best of a few runs), with the lists settled or with every instance
// pending after a deactivate and an activate; -1 when it visits the wrong
// number of instances.
double WithMs(CCode* code, CInstance* self, bool pending) {
  double best = -1;
  for (int run = 0; run < kRuns; ++run) {
    if (pending) {
      Game_InstanceDeactivateObject(self, self, 0);
      Game_ActivateObject(self, self, 0);
    }
    g_visits = 0;
    RValue result{};
    const auto start = std::chrono::steady_clock::now();
    Code_Execute(self, self, code, &result);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (g_visits != kWithInstances) return -1;
    UpdateActiveLists();
    if (best < 0 || ms < best) best = ms;
  }
  return best;
}

bool BenchWithOverPending() {
  Runner_InstallHooks();
  GC_CreateGlobals(0);
  Code_Function_Add("visit", Visit, 0);
  Object_Add(new CObject(0));
  Object_Add(new CObject(1));
  Object_BuildEventLists();
  Room_SetLastInstanceId(100000);
  auto* room = new CRoom();
  Room_SetCurrent(room);
  for (int32_t i = 0; i < kWithInstances; ++i) room->AddInstance(float(i % 200), float(i / 200), 0);
  CInstance* self = room->AddInstance(0, 0, 1);
  AsmContext context;
  AsmError error;
  VMBuffer* buffer = Asm_AssembleBuffer(
      "push.i 0\npushenv end\nbody:\ncall.i visit imm=0\npopz.v\nend:\npopenv body\n", "with_all", context, &error);
  if (!buffer) {
    std::printf("with: line %d: %s\n", error.line, error.message.c_str());
    return false;
  }
  CCode* code = Asm_MakeCode("with_all", buffer, 0, 0, 0);
  const double settled = WithMs(code, self, false);
  const double pending = WithMs(code, self, true);
  delete code;
  if (settled < 0 || pending < 0) {
    std::printf("with: the statement visited %lld instances, not %d\n", static_cast<long long>(g_visits),
                kWithInstances);
    return false;
  }
  std::printf("with: %d instances, settled %.2f ms, all pending after a deactivate and activate %.2f ms, ratio %.2f\n",
              kWithInstances, settled, pending, pending / settled);
  return true;
}

}  // namespace

int main() {
  // The loader reports its widening time on the debug console.
  DummyConsole quiet;
  DebugConsole = &quiet;
  const double shortChain = MicrosPerObject(kShort);
  const double longChain = MicrosPerObject(kLong);
  if (shortChain < 0 || longChain < 0) {
    std::printf("objects: the chain loaded wrong\n");
    return 1;
  }
  std::printf("objects: chain of %d %.2f us/object, chain of %d %.2f us/object, ratio %.2f\n", kShort, shortChain,
              kLong, longChain, longChain / shortChain);
  return BenchWithOverPending() ? 0 : 1;
}
