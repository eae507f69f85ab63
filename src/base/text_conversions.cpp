/*
 * Each function measures its input, allocates a block with room for the terminator and fills it.
 * Widening and narrowing go unit by unit without decoding, so a multi-byte UTF-8 character becomes
 * several code units.
 */
#include "base/text_conversions.h"

#include <cstring>

#include "base/memory_manager.h"

char* Common_CopyText(const char* text) {
  if (!text) return nullptr;
  const size_t n = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(KX_ALLOC(n));
  std::memcpy(copy, text, n);
  return copy;
}

char* Common_CopyTextN(const char* text, size_t length) {
  auto* copy = static_cast<char*>(KX_ALLOC(length + 1));
  if (length) std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

char16_t* Common_WidenAscii(const char* text) {
  if (!text) return nullptr;
  const size_t n = std::strlen(text);
  auto* wide = static_cast<char16_t*>(MemoryManager::Alloc((n + 1) * sizeof(char16_t), "Files\\Base\\Common.cpp", __LINE__, true));
  if (!wide) return nullptr;
  // Going through unsigned char stops sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9.
  for (size_t i = 0; i < n; ++i) wide[i] = char16_t(static_cast<unsigned char>(text[i]));
  wide[n] = 0;
  return wide;
}

char* Common_NarrowWide(const char16_t* text) {
  if (!text) return nullptr;
  size_t n = 0;
  while (text[n]) ++n;
  auto* narrow = static_cast<char*>(KX_ALLOC(n + 1));
  if (!narrow) return nullptr;
  // The high byte is lost: 0x0141 becomes 0x41, and 0x0100 becomes a zero byte that ends the
  // narrow text early.
  for (size_t i = 0; i < n; ++i) narrow[i] = char(text[i] & 0xFF);
  narrow[n] = 0;
  return narrow;
}

void Common_TrimString(char** slot, const char* text) {
  if (!slot) return;
  // The old text is freed before `text` is read, so `text` must not point into *slot.
  KX_FREE(*slot);
  *slot = nullptr;
  if (!text) return;
  const auto* begin = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* end = begin + std::strlen(text);
  while (begin < end && *begin <= 0x20) ++begin;
  while (end > begin && end[-1] <= 0x20) --end;
  const size_t n = size_t(end - begin);
  auto* copy = static_cast<char*>(KX_ALLOC(n + 1));
  if (!copy) return;
  std::memcpy(copy, begin, n);
  copy[n] = 0;
  *slot = copy;
}
