/*
 * Rounds sizes up to powers of two and turns "#" into line feeds in place, returning a count of
 * UTF-8 characters, not bytes.
 */
#include "base/support_services.h"

#include "base/game_header.h"

namespace {

int32_t CountCharacters(const char* text) {
  int32_t n = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
    if ((*p & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace

uint32_t Support_NextPowerOf2(uint32_t n) {
  // Above 2^31 the shift would wrap p to 0 and the loop would never end.
  if (n == 0 || n > 0x80000000u) return 0;
  uint32_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

bool Support_NeedsByteSwap() { return false; }

int32_t Support_ConvertHashNewlines(char* text) {
  if (!text) return 0;
  if (g_GameHeader.newerRuntime) return CountCharacters(text);
  char* out = text;
  for (const char* in = text; *in; ++in) {
    if (*in == '#') {
      // The backslash is already copied, so "a\#b" ends as "a#b".
      if (out > text && in > text && in[-1] == '\\')
        out[-1] = '#';  // the backslash gives way to a literal "#"
      else
        *out++ = '\n';
    } else {
      *out++ = *in;
    }
  }
  *out = '\0';
  return CountCharacters(text);
}
