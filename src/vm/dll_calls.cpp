#include "vm/dll_calls.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/load_save.h"
#include "base/memory_manager.h"
#include "base/text_conversions.h"
#include "host/dynamic_library.h"
#include "host/readable_memory.h"
#include "value/arg_readers.h"
#include "value/rvalue.h"
#include "vm/vm_error.h"

namespace {

// Module state of the external calls: the function table (records are never
// removed while the program runs) and the "-ext" switch.
struct DllCallsState {
  std::vector<DLLFunction*> table;
  int32_t count = 0;  // records in use; a slot past it may be reused
  bool externalCallsOff = false;
  const HostDynamicLibrary* host = nullptr;  // null: native
  DLLLibraryCallbacks libraryCallbacks;
};
DllCallsState g_DllCalls;

const HostDynamicLibrary* Host() { return g_DllCalls.host ? g_DllCalls.host : HostDynamicLibrary_Native(); }

void FreeRecord(DLLFunction* f) {
  if (!f) return;
  KX_FREE(f->path);
  KX_FREE(f->name);
  delete f;
}

bool EndsWithNoCase(const std::string& s, const char* suffix) {
  size_t n = std::strlen(suffix);
  return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, suffix) == 0;
}

}  // namespace

bool DLL_ResolvePath(const char* dllName, char* out, int capacity) {
  if (capacity > 0) out[0] = '\0';
  if (!dllName || !*dllName) return false;
  std::string name = dllName;
  std::vector<std::string> candidates;
  if (EndsWithNoCase(name, ".dll")) candidates.push_back(name.substr(0, name.size() - 4) + ".so");
  candidates.push_back(name);
  // Files the player picked in an open dialog are readable through the
  // bundle too; a library must lie in the game's own folder.
  const char* game = g_LoadSave.roots.gameDirectory ? g_LoadSave.roots.gameDirectory() : nullptr;
  const size_t gameLength = game ? std::strlen(game) : 0;
  for (const std::string& c : candidates) {
    if (!LoadSave_BundleFileExists(c.c_str()) || !LoadSave_BundleFileName(out, capacity, c.c_str())) continue;
    if (out[0] == '/' && gameLength > 0 && std::strncmp(out, game, gameLength) == 0) return true;
  }
  if (capacity > 0) out[0] = '\0';
  return false;
}

int32_t DLL_Define(const char* dllName, const char* functionName, int32_t, int32_t argCount, const int32_t* argKinds,
                   bool resultIsString) {
  if (!dllName || !functionName) return -1;
  if (argCount > kDllMaxArgs) {
    ErrorConsole->Output("ERROR :: DLL_Define :: function %s has too many parameters (limit 16) - has %d\n",
                         functionName, argCount);
    return -1;
  }
  if (argCount < 0) argCount = 0;
  if (argCount > 4) {
    for (int32_t i = 0; i < argCount; ++i) {
      if (argKinds[i] != 0) {
        ErrorConsole->Output(
            "ERROR :: DLL_Define :: function %s has more than 4 parameters and they are not all numbers\n",
            functionName);
        return -1;
      }
    }
  }

  char path[1024];
  void* module = nullptr;
  if (DLL_ResolvePath(dllName, path, sizeof path)) {
    for (int32_t i = 0; i < g_DllCalls.count; ++i)
      if (g_DllCalls.table[size_t(i)]->module && std::strcmp(g_DllCalls.table[size_t(i)]->path, path) == 0)
        module = g_DllCalls.table[size_t(i)]->module;
  }
  if (!module) {
    char why[512] = "not found in the game's folder";
    if (path[0]) module = Host()->Open(path, why, sizeof why);
    if (!module) {
      DebugConsole->Output("LoadLibraryA failed with error code %d\n", 126);
      DebugConsole->Output("%s: %s\n", dllName, why);
      return -1;
    }
  }

  // The next free slot: a failed define leaves its slot for the next one.
  if (size_t(g_DllCalls.count) == g_DllCalls.table.size()) g_DllCalls.table.resize(g_DllCalls.table.size() + 5);
  DLLFunction*& slot = g_DllCalls.table[size_t(g_DllCalls.count)];
  FreeRecord(slot);
  slot = new DLLFunction{Common_CopyText(path), module, Common_CopyText(functionName), nullptr, 0, 0, {}, 0};

  slot->address = Host()->Symbol(module, functionName);
  if (!slot->address && std::strlen(functionName) < 500) {
    int bytes = 0;
    for (int32_t i = 0; i < argCount; ++i) bytes += argKinds[i] == 0 ? 8 : 4;
    char decorated[512];
    std::snprintf(decorated, sizeof decorated, "_%s@%d", functionName, bytes);
    slot->address = Host()->Symbol(module, decorated);
    slot->decorated = 1;
  }
  if (!slot->address) return -1;

  int32_t index = g_DllCalls.count++;
  slot->argCount = argCount;
  for (int32_t i = 0; i < argCount; ++i) slot->argKinds[i] = argKinds[i];
  slot->resultKind = resultIsString ? 1 : 0;

  if (std::strstr(functionName, "RegisterCallbacks")) {
    // Handed to libraries so they can raise async events with maps of their
    // own making.
    const DLLLibraryCallbacks& c = g_DllCalls.libraryCallbacks;
    void* callbacks[4] = {reinterpret_cast<void*>(c.postAsyncEvent), reinterpret_cast<void*>(c.createMapFromPairs),
                          reinterpret_cast<void*>(c.putReal), reinterpret_cast<void*>(c.putString)};
    // (false only when the call could not be made: a library without the
    // callbacks raises no events of its own, and the game runs on)
    (void)Host()->CallWithPointers(slot->address, callbacks, 4);
  }
  return index;
}

bool DLL_CallNative(int32_t index, int32_t argCount, const DLLArguments& args, DLLResult* result) {
  result->kind = 0;
  result->real = 0;
  result->text = nullptr;
  if (index < 0 || index >= g_DllCalls.count) return false;
  DLLFunction* f = g_DllCalls.table[size_t(index)];
  if (argCount != f->argCount || !f->module) return false;
  if (g_DllCalls.externalCallsOff) return true;
  result->kind = f->resultKind;
  int kinds[kDllMaxArgs];
  for (int32_t i = 0; i < argCount; ++i) kinds[i] = argCount > 4 ? 0 : f->argKinds[i];
  const void* text = nullptr;
  // Both conventions are the one native convention of this platform.
  bool ok = Host()->Call(f->address, argCount, kinds, args.reals, args.texts, f->resultKind == 1, &result->real, &text);
  result->text = static_cast<const char*>(text);
  return ok;
}

void DLL_Call(int32_t index, int32_t argCount, RValue* args, RValue* result) {
  RValue_Free(result);
  *result = RValue_Real(0.0);
  if (index < 0 || index >= g_DllCalls.count) return;
  DLLFunction* f = g_DllCalls.table[size_t(index)];
  if (argCount != f->argCount || !f->module) return;
  DLLArguments converted{};
  // Text arguments of four or fewer (more are all reals) never reach the
  // library as null: a value of another kind passes its text.
  bool wantsText[kDllMaxArgs] = {};
  for (int32_t i = 0; i < argCount; ++i) wantsText[i] = argCount <= 4 && f->argKinds[i] != 0;
  for (int32_t i = 0; i < argCount; ++i) {
    RValue* v = &args[i];
    uint32_t kind = v->Kind();
    if (kind == KIND_REAL || kind == KIND_INT32 || kind == KIND_INT64 || kind == KIND_BOOL)
      converted.reals[i] = KXGetReal(args, i);
    if (v->kind == KIND_PTR && (v->ptr || !wantsText[i]))
      converted.texts[i] = v->ptr;
    else if (kind == KIND_STRING || wantsText[i])
      converted.texts[i] = KXGetString(args, i);
  }
  DLLResult r{};
  if (!DLL_CallNative(index, argCount, converted, &r) || g_DllCalls.externalCallsOff) return;
  if (r.kind != 1) {
    *result = RValue_Real(r.real);
    return;
  }
  if (!r.text) {
    result->SetString(nullptr);
    return;
  }
  // A copy (the library keeps its own text), read so that an answer that is
  // no readable address is an error rather than a fault: a function whose
  // description in the game says text where the library answers a number
  // gives such an answer.
  std::string text;
  if (!HostReadableMemory_CopyText(r.text, &text)) {
    VM_Error("External function %s answered a text that cannot be read: its description in the game, a text "
             "result, does not match the library's function",
             f->name ? f->name : "");
    return;
  }
  result->SetString(text.c_str());
}

void DLL_Free(const char* path) {
  if (!path) return;
  bool released = false;
  for (int32_t i = 0; i < g_DllCalls.count; ++i) {
    DLLFunction* f = g_DllCalls.table[size_t(i)];
    if (!f->module || std::strcmp(f->path, path) != 0) continue;
    if (!released) Host()->Close(f->module);
    released = true;
    f->module = nullptr;
  }
}

void DLL_FreeAll() {
  for (DLLFunction* f : g_DllCalls.table) FreeRecord(f);
  g_DllCalls.table.clear();
  g_DllCalls.count = 0;
}

int32_t DLL_Count() { return g_DllCalls.count; }
const DLLFunction* DLL_Get(int32_t index) {
  return index >= 0 && index < g_DllCalls.count ? g_DllCalls.table[size_t(index)] : nullptr;
}

void DLL_SetExternalCallsOff(bool off) { g_DllCalls.externalCallsOff = off; }
void DLL_SetHost(const HostDynamicLibrary* host) { g_DllCalls.host = host; }

void DLL_InstallLibraryCallbacks(const DLLLibraryCallbacks& callbacks) { g_DllCalls.libraryCallbacks = callbacks; }
