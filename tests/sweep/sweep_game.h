// The running game the built-in sweep and the built-in fuzz target call
// built-ins in, the hostile values they pass, and the built-ins they leave
// out. The call is made as the interpreter makes it from a script.
#pragma once
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/console.h"
#include "game/run_frame.h"
#include "game/run_game.h"
#include "gamebuild/game_builder.h"
#include "gamebuild/game_source.h"
#include "host/message_box.h"
#include "host/quit_signals.h"
#include "shell/command_line_parser.h"
#include "shell/startup.h"
#include "support/headless_game.h"
#include "value/arg_readers.h"
#include "value/builtin_args.h"
#include "value/builtin_variables.h"
#include "value/gc.h"
#include "value/instance.h"
#include "value/object_base.h"
#include "value/ref_array.h"
#include "value/rvalue.h"
#include "value/variable_access.h"
#include "vm/code_function.h"
#include "vm/vm_error.h"
#include "vm/vm_exec.h"
#include "world/instance_commands.h"
#include "world/run_state.h"

namespace sweep {

namespace fs = std::filesystem;

// Built-ins the sweep does not call, with the reason.
struct Skipped {
  const char* name;
  const char* reason;
};
inline constexpr Skipped kSkipped[] = {
    {"execute_program", "starts a process by design"},
    {"execute_shell", "starts a process by design"},
    {"url_open", "opens the desktop's browser by design"},
    {"url_open_ext", "opens the desktop's browser by design"},
    {"url_open_full", "opens the desktop's browser by design"},
    {"http_get", "reaches the network by design"},
    {"http_get_file", "reaches the network by design"},
    {"http_post_string", "reaches the network by design"},
    {"http_request", "reaches the network by design"},
    {"network_connect", "reaches the network by design"},
    {"network_connect_async", "reaches the network by design"},
    {"network_connect_raw", "reaches the network by design"},
    {"network_connect_raw_async", "reaches the network by design"},
    {"network_resolve", "asks the name service by design"},
    {"network_send_broadcast", "reaches the network by design"},
    {"network_send_udp", "reaches the network by design"},
    {"network_send_udp_raw", "reaches the network by design"},
    {"sleep", "blocks for the time it is given by design"},
    {"external_define", "loads the native library it names by design"},
};

inline const char* SkipReason(const char* name) {
  for (const Skipped& s : kSkipped)
    if (std::strcmp(s.name, name) == 0) return s.reason;
  return nullptr;
}

inline std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The lines written to the sweep's consoles (the debug lines a game prints
// among them).
inline int64_t g_sweepLines = 0;
// A quiet console: the sweep's script errors and debug lines would fill the log.
struct SweepDropConsole final : tagIConsole {
  void OutputV(const char*, va_list) override { ++g_sweepLines; }
};

// Built-ins that wait for the time they are given (up to 3 s a call) by
// design: the exhaustive forms give them the ordinary set.
inline bool WaitsByDesign(const char* name) { return std::strcmp(name, "action_sleep") == 0; }

// A hash of a text that is the same from build to build: the shard of a
// built-in (one process each, so that ctest runs them side by side) and the
// choices a sweep makes for it.
inline uint32_t SweepHash(const std::string& text) {
  uint32_t h = 2166136261u;
  for (char c : text) h = (h ^ uint8_t(c)) * 16777619u;
  return h;
}
inline int SweepShardOf(const std::string& name, int shards) { return int(SweepHash(name) % uint32_t(shards)); }

// Whether the exhaustive form runs (CORVANTIS_SWEEP_FULL=1).
inline bool SweepFull() {
  const char* v = std::getenv("CORVANTIS_SWEEP_FULL");
  return v && std::strcmp(v, "1") == 0;
}

// A count from the environment, `otherwise` when unset or not a count.
inline int64_t SweepEnvCount(const char* name, int64_t otherwise) {
  const char* v = std::getenv(name);
  if (!v || !*v) return otherwise;
  char* end = nullptr;
  const long long n = std::strtoll(v, &end, 10);
  return *end || n < 0 ? otherwise : int64_t(n);
}

// A shard ends between two calls once SIGTERM or SIGINT came, as the runner
// does: it names the next call's number, where CORVANTIS_SWEEP_FROM goes on.
inline void SweepEndOnSignal(const char* sweep, int shard, int64_t call) {
  const int sig = HostQuitSignals_Received();
  if (!sig) return;
  std::printf("%s shard %d: ended by signal %d after call %lld (CORVANTIS_SWEEP_FROM=%lld goes on)\n", sweep, shard,
              sig, static_cast<long long>(call), static_cast<long long>(call + 1));
  std::fflush(stdout);
  _exit(128 + sig);
}

// What the hostile kinds read as handles once the game runs: handles that
// were valid and are gone.
struct Stale {
  double table = 1;     // index 1 of the data structures, buffers and surfaces, freed
  double instance = 0;  // an instance destroyed before the sweep
};

// The running game of the sweep and of the built-in fuzz target: built from
// tests/sweep/sweep.game (pictures and sounds from demo/), written to a
// folder of its own that is also the save area, and started headless by the
// runner's own start-up.
class SweepGame {
 public:
  fs::path folder;
  std::string failure;  // why Start failed
  Stale stale;
  std::string bigText;
  int64_t calls = 0, errors = 0, frames = 0;

  // `sourceDir` is the repository's top folder; `extraSource` is game source
  // added after sweep.game's (code a suite calls as scripts).
  bool Start(const std::string& sourceDir, const std::string& extraSource = "") {
    char tmpl[] = "/tmp/corvantis_sweep_XXXXXX";
    if (!mkdtemp(tmpl)) return false;
    folder = tmpl;
    // The save area lies inside the folder: what the built-ins write stays there.
    setenv("XDG_DATA_HOME", (folder / "save").c_str(), 1);
    setenv("HOME", folder.c_str(), 1);
    gamebuild::GameBuilder game;
    gamebuild::SourceError e;
    const fs::path source = fs::path(sourceDir) / "tests" / "sweep" / "sweep.game";
    if (!gamebuild::ParseGameSource(ReadText(source) + "\n" + extraSource, sourceDir + "/demo", game, &e)) {
      failure = source.string() + ":" + std::to_string(e.line) + ": " + e.message;
      return false;
    }
    const std::vector<uint8_t> bytes = game.Build();
    const fs::path file = folder / "data.win";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

    static SweepDropConsole drop;
    ReleaseConsole = DebugConsole = &drop;
    // While tracing, errors stay on standard error (an error that ends the
    // game says why).
    if (!std::getenv("CORVANTIS_SWEEP_TRACE")) ErrorConsole = &drop;
    if (!HeadlessGame_Start(file.string())) {
      failure = "the sweep's game did not start";
      return false;
    }
    bigText.assign(10 * 1024 * 1024, 'x');
    // Handles that were valid once: the second of each kind, freed.
    for (const char* kind : {"ds_list", "ds_map", "ds_grid", "ds_stack", "ds_queue", "ds_priority"}) {
      const std::string create = std::string(kind) + "_create", destroy = std::string(kind) + "_destroy";
      std::vector<RValue> size = {RValue_Real(4), RValue_Real(4)};
      Call(create.c_str(), size, nullptr);
      std::vector<RValue> again = {RValue_Real(4), RValue_Real(4)};
      double second = Call(create.c_str(), again, nullptr);
      if (!(second >= 0 && second < 1e6)) second = 1;
      std::vector<RValue> gone = {RValue_Real(second)};
      Call(destroy.c_str(), gone, nullptr);
    }
    std::vector<RValue> buffer = {RValue_Real(16), RValue_Real(1), RValue_Real(1)};
    Call("buffer_create", buffer, nullptr);
    std::vector<RValue> buffer2 = {RValue_Real(16), RValue_Real(1), RValue_Real(1)};
    const double second = Call("buffer_create", buffer2, nullptr);
    std::vector<RValue> gone = {RValue_Real(second >= 0 && second < 1e6 ? second : 1)};
    Call("buffer_delete", gone, nullptr);
    stale.instance = NewSelfId();
    std::vector<RValue> destroy = {RValue_Real(stale.instance)};
    Call("instance_destroy", destroy, nullptr);
    return true;
  }

  void Stop() {
    Run_SetGameRunning(false);
    Run_EndGame();
    RunnerFinish();
    RunnerShutdown();
    std::error_code ec;
    fs::remove_all(folder, ec);
  }

  // Calls a built-in by name (as a script would, padded to its count) and
  // answers its result as a real (NaN for other kinds); the arguments are
  // released.
  double Call(const char* name, std::vector<RValue>& args, KXObjectBase* self) {
    int id = -1;
    if (!Code_Function_Find(name, &id) || id < 0 || id >= g_BuiltinFunctions.count) {
      for (RValue& v : args) RValue_Free(&v);
      return std::nan("");
    }
    RValue result = CallEntry(g_BuiltinFunctions.entries[id], args, self);
    const double d = result.Kind() == KIND_REAL ? result.val : std::nan("");
    RValue_Free(&result);
    return d;
  }

  // The call as the interpreter makes it from a script: the built-in's name
  // and entry set, its count padded to, a script error caught where the game
  // would report it (its message into `raised`, when given). The arguments
  // are released. The result starts as `initial` (a number that is not
  // counted; 0 when not given).
  RValue CallEntry(const BuiltinFunctionEntry& e, std::vector<RValue>& args, KXObjectBase* self,
                   std::string* raised = nullptr, const RValue* initial = nullptr) {
    RValue result = initial ? *initial : RValue_Real(0);
    const char* savedName = g_ArgReaders.currentBuiltinName;
    const void* savedBuiltin = g_VM.currentBuiltin;
    g_ArgReaders.currentBuiltinName = e.name;
    g_VM.currentBuiltin = &e;
    ++calls;
    try {
      WriteTargetScope target(nullptr);
      Builtin_Call(e.handler, e.argCount, &result, self, self, int(args.size()), args.data());
    } catch (const KXQVLException& x) {
      ++errors;
      if (raised) {
        const char* message = KXQVLException_Message(x);
        *raised = message ? message : "(a script error without a message)";
      }
    }
    g_VM.currentBuiltin = savedBuiltin;
    g_ArgReaders.currentBuiltinName = savedName;
    Code_ResetScratch();
    for (RValue& v : args) RValue_Free(&v);
    return result;
  }

  // Writes a built-in variable as a script's assignment does (on the
  // instance `self`, or the global one when null), a script error caught;
  // the value is released.
  void SetVariable(int index, int32_t arrayIndex, RValue value, KXObjectBase* self) {
    ++calls;
    try {
      (void)Variable_SetValue_Direct(self, index, arrayIndex, &value);  // (a refusal raises: counted below)
    } catch (const KXQVLException&) {
      ++errors;
    }
    Code_ResetScratch();
    RValue_Free(&value);
  }

  // One whole frame of the game, unpaced: the step, the draw, the particle,
  // sequence and physics updates run on what the calls before stored. What
  // would stop the game is settled before and after.
  // The collector's own pass of the step runs in one frame of 64 only: it
  // walks the whole heap, which would be most of the sweep's time, and what
  // a call stored does not change what it does.
  void Frame() {
    Settle();
    g_FrameLoop.pacingEnabled = false;
    const bool collecting = g_GC.enabled;
    g_GC.enabled = collecting && frames % 64 == 0;
    try {
      Run_FrameRaising();
    } catch (const KXQVLException&) {
      ++errors;
    }
    g_GC.enabled = collecting;
    Code_ResetScratch();
    ++frames;
    Settle();
  }

  // The instance of an id, made anew (and its id updated) when a call or a
  // frame destroyed it.
  CInstance* Self(double* id) {
    CInstance* inst = CInstance::Find(int32_t(*id));
    if (inst && !(inst->m_instFlags & INSTFLAG_DESTROYED)) return inst;
    *id = NewSelfId();
    return CInstance::Find(int32_t(*id));
  }

  // A new instance of the game's object in the room; its id (0 when none).
  double NewSelfId() {
    CInstance* inst = Command_InstanceCreateDepth(0, 64, 64, 0, nullptr);
    return inst ? inst->i_id : 0;
  }

  // What the sweep's calls may have changed that would stop the game or its
  // frames: a requested room change, the game's end, its speed.
  void Settle() {
    Run_SetRoomChangeCode(ROOM_CHANGE_NONE);
    Run_SetGameRunning(true);
    g_VMError.gameEnding = false;
    std::vector<RValue> speed = {RValue_Real(60), RValue_Real(0)};
    Call("game_set_speed", speed, nullptr);
  }
};

inline SweepGame* g_game = nullptr;

// The game of a test suite (g_game): started before its first test (a
// failed start leaves it null and answers why), stopped after its last.
inline std::string SweepGame_StartSuite(const std::string& sourceDir, const std::string& extraSource = "") {
  g_game = new SweepGame();
  if (g_game->Start(sourceDir, extraSource)) return "";
  std::string failure = g_game->failure.empty() ? "the sweep's game did not start" : g_game->failure;
  delete g_game;
  g_game = nullptr;
  return failure;
}
inline void SweepGame_StopSuite() {
  if (!g_game) return;
  g_game->Stop();
  delete g_game;
  g_game = nullptr;
}

// A fuzz target's running game (g_game): started once, or the target stops.
inline void StartFuzzGame(const char* target, const std::string& sourceDir) {
  const std::string failure = SweepGame_StartSuite(sourceDir);
  if (failure.empty()) return;
  std::fprintf(stderr, "%s: %s\n", target, failure.c_str());
  std::abort();
}

// ---- hostile values --------------------------------------------------------

enum Hostile {
  H_UNDEFINED,
  H_NAN,
  H_INF,
  H_NEG_INF,
  H_HUGE,
  H_NEG_HUGE,
  H_INT32_MIN,
  H_INT32_MAX,
  H_PAST_INT64,
  H_INT64_MIN,
  H_INT64_MAX,
  H_NEGATIVE_HANDLE,
  H_STALE_HANDLE,
  H_STALE_INSTANCE,
  H_EMPTY_STRING,
  H_ARRAY,
  H_STRUCT,
  H_BOOL,
  H_COUNT,
  H_BIG_STRING = H_COUNT,  // only where the vectors ask for it
};

inline const char* const kHostileNames[] = {"undefined", "NaN",         "+inf",          "-inf",        "1e300",       "-1e300",
                               "INT32_MIN", "INT32_MAX",   "2^63",          "int64 min",   "int64 max",   "-1",
                               "stale",     "stale inst",  "\"\"",          "array",       "struct",      "true",
                               "10 MB string"};

// Values a collection could reach only through the arguments: held by the
// global object while the call runs.
inline void Root(const char* name, RValue* v) {
  if (g_GC.globalObject) g_GC.globalObject->Add(name, v, 0);
}

inline RValue MakeHostile(int kind) {
  const double inf = std::numeric_limits<double>::infinity();
  switch (kind) {
    case H_UNDEFINED: return RValue_OfKind(KIND_UNDEFINED);
    case H_NAN: return RValue_Real(std::nan(""));
    case H_INF: return RValue_Real(inf);
    case H_NEG_INF: return RValue_Real(-inf);
    case H_HUGE: return RValue_Real(1e300);
    case H_NEG_HUGE: return RValue_Real(-1e300);
    case H_INT32_MIN: return RValue_Real(-2147483648.0);
    case H_INT32_MAX: return RValue_Real(2147483647.0);
    case H_PAST_INT64: return RValue_Real(9223372036854775808.0);
    case H_INT64_MIN: return RValue_Int64(std::numeric_limits<int64_t>::min());
    case H_INT64_MAX: return RValue_Int64(std::numeric_limits<int64_t>::max());
    case H_NEGATIVE_HANDLE: return RValue_Real(-1);
    case H_STALE_HANDLE: return RValue_Real(g_game->stale.table);
    case H_STALE_INSTANCE: return RValue_Real(g_game->stale.instance);
    case H_EMPTY_STRING: {
      RValue v;
      v.InitString("");
      v.flags = 0;
      return v;
    }
    case H_ARRAY: {
      RValue v;
      RValue_SetNewArray(&v);
      EXPECT_TRUE(v.pArray->Resize(3));
      v.pArray->m_pArray[0] = RValue_Real(-1);
      v.pArray->m_pArray[1].InitString("a");
      v.pArray->m_pArray[2] = RValue_Real(std::nan(""));
      Root("__sweep_array", &v);
      return v;
    }
    case H_STRUCT: {
      RValue v;
      v.SetNewObject();
      v.pObj->AddReal("x", std::nan(""), 0);
      Root("__sweep_struct", &v);
      return v;
    }
    case H_BOOL: return RValue_Bool(true);
    default: {
      RValue v;
      v.InitString(g_game->bigText.c_str());
      v.flags = 0;
      return v;
    }
  }
}

}  // namespace sweep
