// Interpreter and data-structure benchmarks against Lua 5.4: each benchmark
// is assembled code (bench/vm_NAME.asm) with a Lua twin (bench/NAME.lua)
// doing the same work.
// Both print one result line, which must agree; each side's time is the best
// of three runs. Prints "NAME ours=SECONDS lua=SECONDS ratio=R".
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "asm/assembler.h"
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
  double seconds = 1e9;
  std::string output;
};

Outcome RunOurs(CCode* code, KXObjectBase* self) {
  Outcome best;
  for (int i = 0; i < 3; ++i) {
    RValue result = RValue_OfKind(KIND_UNDEFINED);
    const auto t0 = std::chrono::steady_clock::now();
    try {
      VM_ExecCode(code, self, self, &result, nullptr, 0, nullptr, nullptr);
    } catch (const KXQVLException& e) {
      const char* m = KXQVLException_Message(e);
      std::fprintf(stderr, "error: %s\n", m ? m : "?");
      return best;
    }
    const double s = Seconds(std::chrono::steady_clock::now() - t0);
    if (s < best.seconds) best.seconds = s;
    best.output = ResultText(result);
    RValue_Free(&result);
  }
  return best;
}

Outcome RunLua(const std::string& file) {
  Outcome best;
  const std::string command = "lua5.4 " + g_dir + "/" + file;
  for (int i = 0; i < 3; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    FILE* p = popen(command.c_str(), "r");
    if (!p) return best;
    char buf[256] = {};
    std::string out;
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    const int status = pclose(p);
    const double s = Seconds(std::chrono::steady_clock::now() - t0);
    if (status != 0) return best;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    if (s < best.seconds) best.seconds = s;
    best.output = out;
  }
  return best;
}
}  // namespace

int main(int argc, char** argv) {
  g_dir = argc > 1 ? argv[1] : "bench";
  const char* only = argc > 2 ? argv[2] : nullptr;  // run one benchmark by name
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
  KXObjectBase* self = KXObjectBase::Alloc(0, KIND_UNSET, OBJKIND_OBJECT, false);
  GCRoots_Add(self);
  int status = 0;
  for (const Bench& b : benches) {
    if (only && std::strcmp(only, b.name) != 0) continue;
    CCode* code = Assemble(b.listing, b.locals, 0, 0);
    if (!code) return 1;
    const Outcome ours = RunOurs(code, self);
    const Outcome lua = RunLua(std::string(b.name) + ".lua");
    delete code;
    if (ours.output != lua.output) {
      std::printf("%s: results differ: ours=%s lua=%s\n", b.name, ours.output.c_str(), lua.output.c_str());
      status = 1;
      continue;
    }
    std::printf("%s ours=%.3f lua=%.3f ratio=%.2f\n", b.name, ours.seconds, lua.seconds,
                ours.seconds / lua.seconds);
    std::fflush(stdout);
  }
  return status;
}
