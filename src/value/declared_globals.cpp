/*
 * Keeps one byte per script variable id that tells whether the game declared the variable global.
 * Declaring grows the table and keeps earlier flags, while setting a length explicitly starts over
 * with cleared ones.
 */
#include "value/declared_globals.h"

#include <algorithm>
#include <cstring>

#include "base/memory_manager.h"
#include "value/code_variable.h"

namespace {

constexpr int32_t kFreshLength = 10000;
constexpr int32_t kGrowStep = 1000;

// One byte per global variable id, indexed by id - 100000.
struct DeclaredGlobalsState {
  uint8_t* flags = nullptr;
  int32_t length = 0;
};
DeclaredGlobalsState g_DeclaredGlobals;

// Copies what fits into a zeroed block of the new length; 0 or less frees the table.
void ResizeFlags(int32_t length) {
  DeclaredGlobalsState& s = g_DeclaredGlobals;
  if (length <= 0) {
    KX_FREE(s.flags);
    s = DeclaredGlobalsState();
    return;
  }
  auto* grown = static_cast<uint8_t*>(KX_ALLOC(static_cast<size_t>(length)));
  std::memset(grown, 0, static_cast<size_t>(length));
  if (s.flags) std::memcpy(grown, s.flags, static_cast<size_t>(std::min(length, s.length)));
  KX_FREE(s.flags);
  s.flags = grown;
  s.length = length;
}

}  // namespace

void Variable_DeclaredGlobals_Reset() { Variable_DeclaredGlobals_Resize(kFreshLength); }

void Variable_DeclaredGlobals_Resize(int32_t length) {
  // Freeing first leaves the second call no old flags to copy.
  ResizeFlags(0);
  ResizeFlags(length);
}

void Variable_DeclaredGlobals_Free() { ResizeFlags(0); }

int32_t Variable_DeclaredGlobals_Length() { return g_DeclaredGlobals.length; }

bool Variable_Global_IsDeclared(int id) {
  // Widened to 64 bits so that the subtraction cannot overflow for very negative ids.
  const int64_t n = static_cast<int64_t>(id) - VARIABLE_ID_SCRIPT;
  return n >= 0 && n < g_DeclaredGlobals.length && g_DeclaredGlobals.flags[n] != 0;
}

void Variable_Global_Declare(int id) {
  if (id < VARIABLE_ID_SCRIPT) return;
  const int32_t n = id - VARIABLE_ID_SCRIPT;
  // Grow in steps of 1000 until the id fits, however far past the end it is.
  if (n >= g_DeclaredGlobals.length) {
    // For id 112000, n is 12000, and a length of 10000 grows to 13000.
    int32_t length = g_DeclaredGlobals.length;
    while (n >= length) length += kGrowStep;
    ResizeFlags(length);
  }
  g_DeclaredGlobals.flags[n] = 1;
}
