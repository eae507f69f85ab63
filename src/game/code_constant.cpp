/*
 * Keeps named values in two parallel arrays that grow by one slot per registration and are
 * searched linearly from the end. Code_Constant_Init feeds in the built-in set and
 * Code_Constant_Prepare the names from g_Options, both by way of Code_Constant_AddReal.
 * Code_Constant_Find asks for an asset of the name before it reads the table. Code_Constant_Free
 * leaves the table empty and ready to be filled again.
 */
#include "game/code_constant.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <string>

#include "base/common.h"
#include "base/memory_manager.h"
#include "game/asset_query.h"
#include "base/game_header.h"
#include "game/game_loading.h"
#include "game/options.h"
#include "services/platform_services.h"
#include "value/gc.h"
#include "value/rvalue.h"
#include "game/code_constant_table.h"
#include "vm/vm_value_util.h"

ConstantTable g_Constants;

void Code_Constant_Add(const char* name, const RValue* value) {
  ConstantTable& t = g_Constants;
  const size_t n = size_t(t.count) + 1;
  t.names = static_cast<char**>(
      MemoryManager::ReAlloc(t.names, sizeof(char*) * n, "Files\\Code\\Code_Constant.cpp", __LINE__));
  t.values = static_cast<RValue*>(
      MemoryManager::ReAlloc(t.values, sizeof(RValue) * n, "Files\\Code\\Code_Constant.cpp", __LINE__));
  t.names[t.count] = VM_StrDup(name);
  {
    WriteTargetScope target(nullptr);
    RValue* slot = &t.values[t.count];
    // ReAlloc hands back raw memory for the new slot, so an RValue must be constructed there
    // before RValue_Copy writes to it.
    new (slot) RValue();
    RValue_Copy(slot, value);
  }
  ++t.count;
}

void Code_Constant_AddReal(const char* name, double value) {
  const RValue v = RValue_Real(value);
  Code_Constant_Add(name, &v);
}

bool Code_Constant_IsValidName(const char* text) {
  if (!text || !*text) return false;
  const unsigned char first = static_cast<unsigned char>(text[0]);
  // The 0x80 test keeps the rule to ASCII even where the C locale counts higher bytes as letters.
  if (!(std::isalpha(first) || first == '_') || first >= 0x80) return false;
  for (const char* p = text; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c >= 0x80 || !(std::isalnum(c) || c == '_')) return false;
  }
  return true;
}

namespace {
// Cuts control characters as well as spaces, so "\t MAX_HP \n" becomes "MAX_HP"; null or all-blank
// input gives an empty string, which Code_Constant_IsValidName refuses.
std::string Trim(const char* name) {
  std::string s = name ? name : "";
  size_t a = 0, b = s.size();
  while (a < b && static_cast<unsigned char>(s[a]) <= ' ') ++a;
  while (b > a && static_cast<unsigned char>(s[b - 1]) <= ' ') --b;
  return s.substr(a, b - a);
}
}  // namespace

bool Code_Constant_AddExtension(const char* name) {
  const std::string trimmed = Trim(name);
  if (!Code_Constant_IsValidName(trimmed.c_str())) {
    char message[1024];
    std::snprintf(message, sizeof message, "Constant name %s  is not valid.", trimmed.c_str());
    Common_ShowMessage(message);
    return false;
  }
  Code_Constant_AddReal(trimmed.c_str(), 0.0);
  return true;
}

// Stops at the first invalid name; the names added before it stay in the table.
bool Code_Constant_Prepare() {
  for (const std::string& name : g_Options.constantNames)
    if (!Code_Constant_AddExtension(name.c_str())) return false;
  return true;
}

bool Code_Constant_Find(const char* name, RValue* value) {
  // The old content is freed first, so the caller must pass an initialised RValue.
  RValue_Free(value);
  *value = RValue_Real(-1.0);
  if (!name) return false;
  int kind;
  const int asset = Asset_Find(name, &kind);
  if (asset >= 0) {
    *value = RValue_Real(double(asset));
    return true;
  }
  for (int32_t i = g_Constants.count - 1; i >= 0; --i) {
    if (std::strcmp(g_Constants.names[i], name) == 0) {
      RValue_Copy(value, &g_Constants.values[i]);
      return true;
    }
  }
  return false;
}

// The pointer holds only until the next Code_Constant_Add, which may move the array, or
// Code_Constant_Free.
RValue* Code_Constant_FindNoCase(const char* name) {
  if (!name) return nullptr;
  for (int32_t i = g_Constants.count - 1; i >= 0; --i)
    if (strcasecmp(g_Constants.names[i], name) == 0) return &g_Constants.values[i];
  return nullptr;
}

void Code_Constant_Free() {
  ConstantTable& t = g_Constants;
  for (int32_t i = 0; i < t.count; ++i) {
    KX_FREE(t.names[i]);
    RValue_Free(&t.values[i]);
  }
  KX_FREE(t.names);
  KX_FREE(t.values);
  // Null pointers and a count of 0 let the next Code_Constant_Add start over at slot 0.
  t = ConstantTable{};
}

void Code_Constant_ForEachBuiltIn(bool newerRuntime, bool steam, void (*add)(const char* name, double value)) {
  // With newerRuntime true and steam false, ALWAYS, NEWER and NO_STEAM rows are given to add and
  // OLDER rows are skipped.
  enum { ALWAYS, NEWER, OLDER, NO_STEAM };
  auto wanted = [&](int condition) {
    switch (condition) {
      case NEWER: return newerRuntime;
      case OLDER: return !newerRuntime;
      case NO_STEAM: return !steam;
      default: return true;
    }
  };
#define X(name, value, condition) \
  if (wanted(condition)) add(name, double(value));
  CODE_CONSTANT_TABLE(X)
#undef X
  InitOrboConstants(add);
}

void Code_Constant_Init() {
  Code_Constant_ForEachBuiltIn(g_GameHeader.newerRuntime, g_RunnerLoad.steam || g_GameHeader.steam,
                               Code_Constant_AddReal);
}
