// Interpreter and data-structure benchmarks against Lua 5.4 and LuaJIT's
// interpreter (`luajit -joff`): each benchmark is assembled code
// (bench/vm_NAME.asm) with a Lua twin (bench/NAME.lua) doing the same work,
// which both Lua programs run.
// All three print one result line, which must agree. The sides run by
// turns, three times each, so that a burst of load from elsewhere on the
// machine falls on all, and on one processor; both Lua programs are timed
// alike, from their start to their end. Each figure is the median of its
// three (a ratio is the median of the three side-by-side ratios). Prints
// "NAME ours=SECONDS lua=SECONDS luajit_interp=SECONDS ratio=R ratio_luajit=R"
// (without LuaJIT, its two figures read "none").
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "asm/assembler.h"
#include "median.h"
#include "one_processor.h"
#include "data/ds_manager.h"
#include "lib/math_functions.h"
#include "shell/startup.h"
#include "vm/code_entry.h"
#include "value/gc.h"
#include "value/js_conversions.h"
#include "value/js_setup.h"
#include "vm/js_helper_builtins.h"
#include "value/object_base.h"
#include "value/rvalue.h"
#include "vm/code_function.h"
#include "vm/script.h"
#include "vm/vm_buffer.h"
#include "vm/vm_error.h"
#include "vm/vm_exec.h"

namespace {
std::string g_dir;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void PairText(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0f %.0f", argc > 0 ? args[0].val : 0.0, argc > 1 ? args[1].val : 0.0);
  result->SetString(buf);
}

CCode* Assemble(const std::string& file, const std::vector<std::string>& locals, int args, int flags) {
  AsmContext ctx;
  ctx.locals = locals;
  AsmError error;
  VMBuffer* b = Asm_AssembleBuffer(ReadFile(g_dir + "/" + file), file.c_str(), ctx, &error);
  if (!b) {
    std::fprintf(stderr, "%s:%d: %s\n", file.c_str(), error.line, error.message.c_str());
    return nullptr;
  }
  return Asm_MakeCode(strdup(file.c_str()), b, int(locals.size()), args, flags);
}

std::string ResultText(const RValue& v) {
  char buf[64];
  if (v.Kind() == KIND_STRING) return v.GetString() ? v.GetString() : "";
  std::snprintf(buf, sizeof buf, "%.0f", v.Kind() == KIND_INT64 ? double(v.v64) : v.val);
  return buf;
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct Outcome {
  double seconds = 0;
  std::string output;
};

// One timed run; seconds < 0 on an error.
Outcome RunOurs(CCode* code, KXObjectBase* self) {
  Outcome out;
  out.seconds = -1;
  RValue result = RValue_OfKind(KIND_UNDEFINED);
  const auto t0 = std::chrono::steady_clock::now();
  try {
    VM_ExecCode(code, self, self, &result, nullptr, ArgBlock(), nullptr);
  } catch (const KXQVLException& e) {
    const char* m = KXQVLException_Message(e);
    std::fprintf(stderr, "error: %s\n", m ? m : "?");
    return out;
  }
  out.seconds = Seconds(std::chrono::steady_clock::now() - t0);
  out.output = ResultText(result);
  RValue_Free(&result);
  return out;
}

// The Lua programs that run the twins: Lua 5.4, and LuaJIT with its
// compiler off (its interpreter alone).
constexpr const char* kLua = "lua5.4";
constexpr const char* kLuaJITInterp = "luajit -joff";

// One timed run of the Lua twin under `program`, from its start to its end;
// seconds < 0 when it fails.
Outcome RunLua(const char* program, const std::string& file) {
  Outcome out;
  out.seconds = -1;
  const std::string command = std::string(program) + " " + g_dir + "/" + file;
  const auto t0 = std::chrono::steady_clock::now();
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[256] = {};
  std::string text;
  while (std::fgets(buf, sizeof buf, p)) text += buf;
  const int status = pclose(p);
  const double s = Seconds(std::chrono::steady_clock::now() - t0);
  if (status != 0) return out;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  out.seconds = s;
  out.output = text;
  return out;
}

// Whether LuaJIT can be run (`./dev bench` installs it).
bool HaveLuaJIT() { return std::system("luajit -v >/dev/null 2>&1") == 0; }

double MedianRatio(const Outcome (&a)[3], const Outcome (&b)[3]) {
  return MedianOfThree(a[0].seconds / b[0].seconds, a[1].seconds / b[1].seconds, a[2].seconds / b[2].seconds);
}

}  // namespace

int main(int argc, char** argv) {
  g_dir = argc > 1 ? argv[1] : "bench";
  const char* only = argc > 2 ? argv[2] : nullptr;  // run one benchmark by name
  KeepToThisProcessor();
  Runner_InstallHooks();
  GC_CreateGlobals(64);
  InitMathFunctions();  // the string and array built-ins
  Code_Function_Add("pair_text", PairText, 2);
  InitDSFunctions();
  // The standard objects of the script object model ("objects" reads Math).
  InitJavascriptFunctions();
  g_JSObjectModel.enabled = true;
  JS_Setup();

  CCode* fib = Assemble("vm_fib.asm", {}, 1, 4 /* no locals object */);
  if (!fib) return 1;
  Script_AddInMemory("fib", fib);

  struct Bench {
    const char* name;
    const char* listing;
    std::vector<std::string> locals;
  } benches[] = {
      {"fib", "vm_fib_main.asm", {}},
      {"loop", "vm_loop.asm", {"s", "i"}},
      {"sieve", "vm_sieve.asm", {"count", "rounds", "n", "i", "j", "flags"}},
      {"concat", "vm_concat.asm", {"total", "round", "s", "i"}},
      {"fields", "vm_fields.asm", {"i"}},
      {"strings", "vm_strings.asm", {"total", "r", "s", "p", "t", "u"}},
      {"arrays", "vm_arrays.asm", {"total", "x", "round", "a", "i", "v", "j", "n", "s", "b"}},
      {"ds_map", "vm_ds_map.asm", {"m", "sum", "round", "i"}},
      {"ds_list", "vm_ds_list.asm", {"l", "sum", "round", "i"}},
      {"ds_grid", "vm_ds_grid.asm", {"g", "sum", "round"}},
      {"objects", "vm_objects.asm", {"p", "hits", "m", "i"}},
  };
  const bool luajit = HaveLuaJIT();
  if (!luajit) std::fprintf(stderr, "bench_vm: luajit not found; no LuaJIT figures\n");
  KXObjectBase* self = KXObjectBase::Alloc(0, KIND_UNSET, OBJKIND_OBJECT, false);
  GCRoots_Add(self);
  int status = 0;
  for (const Bench& b : benches) {
    if (only && std::strcmp(only, b.name) != 0) continue;
    CCode* code = Assemble(b.listing, b.locals, 0, 0);
    if (!code) return 1;
    Outcome ours[3], lua[3], jit[3];
    int failed = -1;
    const Outcome* differs = nullptr;  // the Lua side whose result differs
    for (int i = 0; i < 3 && failed < 0; ++i) {
      const std::string twin = std::string(b.name) + ".lua";
      ours[i] = RunOurs(code, self);
      lua[i] = RunLua(kLua, twin);
      if (luajit) jit[i] = RunLua(kLuaJITInterp, twin);
      if (ours[i].seconds < 0 || lua[i].seconds < 0 || ours[i].output != lua[i].output) {
        failed = i;
        differs = &lua[i];
      } else if (luajit && (jit[i].seconds < 0 || ours[i].output != jit[i].output)) {
        failed = i;
        differs = &jit[i];
      }
    }
    delete code;
    if (failed >= 0) {
      std::printf("%s: results differ: ours=%s %s=%s\n", b.name, ours[failed].output.c_str(),
                  differs == &lua[failed] ? "lua" : "luajit_interp", differs->output.c_str());
      status = 1;
      continue;
    }
    char jitSeconds[32] = "none", jitRatio[32] = "none";
    if (luajit) {
      std::snprintf(jitSeconds, sizeof jitSeconds, "%.4f",
                    MedianOfThree(jit[0].seconds, jit[1].seconds, jit[2].seconds));
      std::snprintf(jitRatio, sizeof jitRatio, "%.2f", MedianRatio(ours, jit));
    }
    std::printf("%s ours=%.4f lua=%.4f luajit_interp=%s ratio=%.2f ratio_luajit=%s\n", b.name,
                MedianOfThree(ours[0].seconds, ours[1].seconds, ours[2].seconds),
                MedianOfThree(lua[0].seconds, lua[1].seconds, lua[2].seconds), jitSeconds,
                MedianRatio(ours, lua), jitRatio);
    std::fflush(stdout);
  }
  return status;
}
