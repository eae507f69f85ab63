/*
 * Keeps one pointer to the current place, which scopes save on entry and put back on exit, so they
 * must end in reverse order.
 */
#include "base/error_place.h"

#include <cstdarg>
#include <cstdio>

namespace {
const char* g_place = nullptr;  // main thread only, as the runs of script code
}  // namespace

ErrorPlaceScope::ErrorPlaceScope(const char* format, ...) : m_saved(g_place) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(m_text, sizeof m_text, format, args);
  va_end(args);
  // Points into this object, so the text lasts as long as the scope; longer texts are cut to 255
  // characters.
  g_place = m_text;
}

ErrorPlaceScope::~ErrorPlaceScope() { g_place = m_saved; }

ErrorPlaceNamed::ErrorPlaceNamed(const char* place) : m_saved(g_place) { g_place = place; }

ErrorPlaceNamed::~ErrorPlaceNamed() { g_place = m_saved; }

const char* ErrorPlace_Current() { return g_place; }

const char* ErrorPlace_Swap(const char* place) {
  const char* before = g_place;
  g_place = place;
  return before;
}
