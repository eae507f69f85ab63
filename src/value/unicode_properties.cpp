#include "value/unicode_properties.h"

#include <utf8proc.h>

int Unicode_Category(uint32_t cp) {
  if (cp > 0x10FFFF) return UTF8PROC_CATEGORY_CN;
  return utf8proc_category(static_cast<utf8proc_int32_t>(cp));
}

uint32_t JS_ToUpperCase(uint32_t cp) {
  if (cp > 0x10FFFF) return cp;
  return static_cast<uint32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(cp)));
}

uint32_t JS_ToLowerCase(uint32_t cp) {
  if (cp > 0x10FFFF) return cp;
  return static_cast<uint32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp)));
}

namespace {

// Code points whose simple case mapping, in the character database utf8proc
// carries, has a character added after Unicode 8.0 at one end (derived from
// the database's ages): ranges, first and last.
constexpr uint32_t kCaseNewerThan8[][2] = {
    {0x026A, 0x026A},   {0x0282, 0x0282},   {0x10D0, 0x10FA},   {0x10FD, 0x10FF},   {0x1C80, 0x1C88},
    {0x1C90, 0x1CBA},   {0x1CBD, 0x1CBF},   {0x1D8E, 0x1D8E},   {0x2C2F, 0x2C2F},   {0x2C5F, 0x2C5F},
    {0xA794, 0xA794},   {0xA7AE, 0xA7AE},   {0xA7B8, 0xA7CA},   {0xA7D0, 0xA7D1},   {0xA7D6, 0xA7D9},
    {0xA7F5, 0xA7F6},   {0x104B0, 0x104D3}, {0x104D8, 0x104FB}, {0x10570, 0x1057A}, {0x1057C, 0x1058A},
    {0x1058C, 0x10592}, {0x10594, 0x10595}, {0x10597, 0x105A1}, {0x105A3, 0x105B1}, {0x105B3, 0x105B9},
    {0x105BB, 0x105BC}, {0x16E40, 0x16E7F}, {0x1E900, 0x1E943},
};

bool CaseNewerThan8(uint32_t cp) {
  if (cp < 0x026A) return false;
  for (const auto& r : kCaseNewerThan8)
    if (cp >= r[0] && cp <= r[1]) return true;
  return false;
}

}  // namespace

uint32_t JS_ToUpperCase8(uint32_t cp) {
  // The sharp s has no simple upper-case mapping in the database (utf8proc
  // gives it the capital sharp s all the same).
  if (cp == 0xDF) return cp;
  return CaseNewerThan8(cp) ? cp : JS_ToUpperCase(cp);
}
uint32_t JS_ToLowerCase8(uint32_t cp) { return CaseNewerThan8(cp) ? cp : JS_ToLowerCase(cp); }

bool JS_IsWhiteSpace(uint32_t cp) {
  switch (cp) {
    case 0x20: case 0x09: case 0x0A: case 0x0D: case 0x0B: case 0xA0: case 0x0C: case 0x2028:
      return true;
    default:
      break;
  }
  if (cp <= 0xA0) return false;
  const int category = Unicode_Category(cp);
  return category == UTF8PROC_CATEGORY_MC || (category >= UTF8PROC_CATEGORY_ZS && category <= UTF8PROC_CATEGORY_CO);
}
