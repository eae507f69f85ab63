#include <cstdio>
#include <cstring>

#include <string>
#include <type_traits>

#include "base/error_place.h"
#include "base/memory_manager.h"
#include "base/random.h"
#include "base/text_conversions.h"
#include "value/gc.h"
#include "value/instance.h"
#include "value/ref_string.h"
#include "value/rvalue.h"
#include "vm/dll_calls.h"
#include "vm/extension.h"
#include "vm/extension_package.h"
#include "value/arg_block.h"
#include "vm/script.h"
#include "vm/vm_error.h"
#include "vm/vm_world.h"

namespace {

// Module state of the extension packages: the package list (a slot is empty
// when the game gave no record or the package was dropped) and the two
// tables indexed by function id.
struct ExtensionState {
  CExtensionPackage** packages = nullptr;
  int32_t count = 0;
  int32_t highestId = 0;
  int32_t* dllIndex = nullptr;  // per id: the DLL function index, or -1
  int32_t* kind = nullptr;      // per id: 0 bound, -1 no prepared function
};
ExtensionState g_Extensions;

void ReplaceText(char** field, const char* text) {
  KX_FREE(*field);
  *field = Common_CopyText(text);
}

// Resizes an array of owned records to exactly `count` entries.
template <typename T>
void SetRecordCount(T**& array, int32_t& current, int32_t count) {
  if (count < 0) count = 0;
  for (int32_t i = count; i < current; ++i) delete array[i];
  T** grown = count ? static_cast<T**>(MemoryManager::ReAlloc(array, sizeof(T*) * size_t(count),
                                                               "Files\\Extension\\Extension_Class.cpp", __LINE__))
                    : nullptr;
  if (!count) KX_FREE(array);
  for (int32_t i = current; i < count; ++i) grown[i] = new T();
  array = grown;
  current = count;
}

void FreeTables() {
  KX_FREE(g_Extensions.dllIndex);
  KX_FREE(g_Extensions.kind);
  g_Extensions.dllIndex = nullptr;
  g_Extensions.kind = nullptr;
  g_Extensions.highestId = 0;
}

// What a visitor of the functions asks for next.
enum class Visit { kNext, kNextPackage, kStop };

// Visits every function of every package in order; a visitor that answers
// nothing sees them all.
template <typename Fn>
void ForEachFunction(Fn fn) {
  for (int32_t p = 0; p < g_Extensions.count; ++p) {
    CExtensionPackage* pkg = g_Extensions.packages[p];
    if (!pkg) continue;
    for (int32_t f = 0; f < pkg->m_FileCount; ++f) {
      CExtensionFile* file = pkg->m_pFiles[f];
      for (int32_t i = 0; i < file->m_FunctionCount; ++i) {
        Visit next = Visit::kNext;
        if constexpr (std::is_void_v<decltype(fn(pkg, file, file->m_pFunctions[i]))>)
          fn(pkg, file, file->m_pFunctions[i]);
        else
          next = fn(pkg, file, file->m_pFunctions[i]);
        if (next == Visit::kStop) return;
        if (next == Visit::kNextPackage) goto nextPackage;
      }
    }
  nextPackage:;
  }
}

}  // namespace

// ---- records -----------------------------------------------------------------

CExtensionConstant::~CExtensionConstant() {
  KX_FREE(m_pName);
  KX_FREE(m_pValue);
}

CExtensionFunction::CExtensionFunction() {
  for (int32_t& k : m_ArgKinds) k = 2;
}

CExtensionFunction::~CExtensionFunction() {
  KX_FREE(m_pName);
  KX_FREE(m_pExternalName);
}

void CExtensionFunction::SetName(const char* name) { ReplaceText(&m_pName, name); }
void CExtensionFunction::SetExternalName(const char* name) { ReplaceText(&m_pExternalName, name); }

CExtensionFile::~CExtensionFile() {
  SetFunctionCount(0);
  SetConstantCount(0);
  KX_FREE(m_pFileName);
  KX_FREE(m_pInitFunction);
  KX_FREE(m_pFinalFunction);
}

void CExtensionFile::SetFileName(const char* name) { ReplaceText(&m_pFileName, name); }
void CExtensionFile::SetInitFunction(const char* name) { ReplaceText(&m_pInitFunction, name); }
void CExtensionFile::SetFinalFunction(const char* name) { ReplaceText(&m_pFinalFunction, name); }
void CExtensionFile::SetFunctionCount(int32_t count) { SetRecordCount(m_pFunctions, m_FunctionCount, count); }
void CExtensionFile::SetConstantCount(int32_t count) { SetRecordCount(m_pConstants, m_ConstantCount, count); }

CExtensionPackage::CExtensionPackage() {
  char name[16];
  std::snprintf(name, sizeof name, "temp%d", Random_Int(999));
  SetName(name);
}

CExtensionPackage::~CExtensionPackage() {
  SetFileCount(0);
  KX_FREE(m_pSecond);
  KX_FREE(m_pName);
  KX_FREE(m_pThird);
}

void CExtensionPackage::SetName(const char* name) { ReplaceText(&m_pName, name); }
void CExtensionPackage::SetSecondString(const char* text) { ReplaceText(&m_pSecond, text); }
void CExtensionPackage::SetThirdString(const char* text) { ReplaceText(&m_pThird, text); }
void CExtensionPackage::SetFileCount(int32_t count) { SetRecordCount(m_pFiles, m_FileCount, count); }

// ---- the package list --------------------------------------------------------

void Extension_Free() {
  for (int32_t i = 0; i < g_Extensions.count; ++i) delete g_Extensions.packages[i];
  KX_FREE(g_Extensions.packages);
  g_Extensions.packages = nullptr;
  g_Extensions.count = 0;
  FreeTables();
}

void Extension_SetPackages(CExtensionPackage** packages, int32_t count) {
  Extension_Free();
  if (count <= 0) return;
  g_Extensions.packages = static_cast<CExtensionPackage**>(MemoryManager::Alloc(
      sizeof(CExtensionPackage*) * size_t(count), "Files\\Extension\\Extension_Main.cpp", __LINE__, true));
  for (int32_t i = 0; i < count; ++i) g_Extensions.packages[i] = packages ? packages[i] : nullptr;
  g_Extensions.count = count;
}

int32_t Extension_PackageCount() { return g_Extensions.count; }

CExtensionPackage* Extension_GetPackage(int32_t index) {
  return index >= 0 && index < g_Extensions.count ? g_Extensions.packages[index] : nullptr;
}

bool Extension_Prepare(bool (*addConstant)(const char* name)) {
  for (int32_t p = 0; p < g_Extensions.count; ++p) {
    CExtensionPackage* pkg = g_Extensions.packages[p];
    if (!pkg) continue;
    if (pkg->m_pName && std::strcmp(pkg->m_pName, "OrboGames") == 0) {
      delete pkg;
      g_Extensions.packages[p] = nullptr;
      continue;
    }
    for (int32_t f = 0; f < pkg->m_FileCount; ++f) {
      CExtensionFile* file = pkg->m_pFiles[f];
      // (a name refused was said in its message box; the others are added)
      for (int32_t c = 0; c < file->m_ConstantCount; ++c) (void)addConstant(file->m_pConstants[c]->m_pName);
    }
  }

  FreeTables();
  int32_t highest = 0;
  ForEachFunction([&](CExtensionPackage*, CExtensionFile*, CExtensionFunction* fn) {
    if (fn->m_ID > highest) highest = fn->m_ID;
  });
  g_Extensions.highestId = highest;
  size_t entries = size_t(highest) + 1;
  g_Extensions.dllIndex = static_cast<int32_t*>(KX_ALLOC(entries * sizeof(int32_t)));
  g_Extensions.kind = static_cast<int32_t*>(KX_ALLOC(entries * sizeof(int32_t)));
  for (size_t i = 0; i < entries; ++i) g_Extensions.dllIndex[i] = g_Extensions.kind[i] = -1;

  ForEachFunction([](CExtensionPackage* pkg, CExtensionFile* file, CExtensionFunction* fn) {
    fn->m_pPackage = pkg;
    if (fn->m_ID < 0) return;  // no id to bind under
    int32_t kinds[16];
    for (int32_t i = 0; i < 16; ++i) kinds[i] = fn->m_ArgKinds[i] == 1 ? 1 : 0;
    int32_t index = DLL_Define(file->m_pFileName, fn->m_pExternalName ? fn->m_pExternalName : "",
                               fn->m_Convention == 12 ? DLL_CDECL : DLL_STDCALL, fn->m_ArgCount, kinds,
                               fn->m_ResultKind == 1);
    g_Extensions.dllIndex[fn->m_ID] = index;
    g_Extensions.kind[fn->m_ID] = 0;
  });
  return true;
}

int Extension_FindFunction(const char* name) {
  if (!name) return -1;
  int id = -1;
  ForEachFunction([&](CExtensionPackage*, CExtensionFile*, CExtensionFunction* fn) {
    if (!fn->m_pName || std::strcmp(fn->m_pName, name) != 0) return Visit::kNext;
    // The first match of a package answers when its id is usable.
    if (fn->m_ID < 0) return Visit::kNextPackage;
    id = fn->m_ID;
    return Visit::kStop;
  });
  return id;
}

int Extension_GetArgCount(int id) {
  int answer = -100;
  ForEachFunction([&](CExtensionPackage*, CExtensionFile*, CExtensionFunction* fn) {
    if (fn->m_ID != id) return Visit::kNext;
    answer = fn->m_ArgCount;
    return answer >= 0 ? Visit::kStop : Visit::kNext;  // -1 lets later packages answer
  });
  return answer;
}

int32_t Extension_GetDllIndex(int32_t id) {
  if (id < 0 || id > g_Extensions.highestId || !g_Extensions.kind || g_Extensions.kind[id] != 0) return -1;
  return g_Extensions.dllIndex[id];
}

bool Extension_CallFunction(int id, int argc, RValue* args, RValue* result) {
  if (id < 0 || id > g_Extensions.highestId || !g_Extensions.kind || g_Extensions.kind[id] != 0) return false;
  DLL_Call(g_Extensions.dllIndex[id], argc, args, result);
  return true;
}

namespace {

// The temporary instance an init or final function runs with, as self and
// other: released however the call ends, to the collector, which frees it
// once no script holds it (a script may have kept `self`).
struct TemporaryInstance {
  CInstance* inst = VM_World_NewScratchInstance();
  TemporaryInstance() = default;
  ~TemporaryInstance() { VM_World_ReleaseScratchInstance(inst); }
  TemporaryInstance(const TemporaryInstance&) = delete;
  TemporaryInstance& operator=(const TemporaryInstance&) = delete;
};

// Runs each file's init (or final) function: a game script named
// "qvl_Script_" + the name wins, else the function of that name in the same
// package. A missing or failing function raises a script error and stops the
// remaining files.
bool CallFileFunctions(bool init) {
  for (int32_t p = 0; p < g_Extensions.count; ++p) {
    CExtensionPackage* pkg = g_Extensions.packages[p];
    if (!pkg) continue;
    for (int32_t f = 0; f < pkg->m_FileCount; ++f) {
      CExtensionFile* file = pkg->m_pFiles[f];
      const char* name = init ? file->m_pInitFunction : file->m_pFinalFunction;
      if (!name || !*name) continue;
      TemporaryInstance temp;
      std::string scriptName = std::string("qvl_Script_") + name;
      int script = Script_FindByName(scriptName.c_str());
      if (script >= 0) {
        // A script that fails raises its error from inside, named by its
        // place and line.
        const ErrorPlaceScope place("the %s function %s of extension %s", init ? "init" : "final", name,
                                    pkg->m_pName ? pkg->m_pName : "");
        const RValue zero = RValue_Real(0);
        HeldValue result(&zero);
        ArgBlock none;
        if (!Script_Call(script, temp.inst, temp.inst, none, &result.v)) {
          VM_Error("In script %s:\n%s", scriptName.c_str(), "the script has no code");
          return false;
        }
        continue;
      }
      int id = -1;
      for (int32_t g = 0; g < pkg->m_FileCount && id < 0; ++g) {
        CExtensionFile* other = pkg->m_pFiles[g];
        for (int32_t i = 0; i < other->m_FunctionCount && id < 0; ++i)
          if (other->m_pFunctions[i]->m_pName && std::strcmp(other->m_pFunctions[i]->m_pName, name) == 0)
            id = other->m_pFunctions[i]->m_ID;
      }
      if (id < 0) {
        VM_Error(init ? "Could not locate initialization function %s" : "Could not locate finalization function %s",
                 name);
        return false;
      }
      RValue result;
      (void)Extension_CallFunction(id, 0, nullptr, &result);  // (the id was just found among the functions)
      RValue_Free(&result);
    }
  }
  return true;
}

}  // namespace

bool Extension_CallInitFunctions() { return CallFileFunctions(true); }
bool Extension_CallFinalFunctions() { return CallFileFunctions(false); }
