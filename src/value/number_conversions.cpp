/*
 * Parses numbers and Booleans from the start of a text with the C library, answering false when
 * nothing could be read; trailing text is ignored, so "12px" reads as 12.
 */
#include "value/number_conversions.h"

#include <climits>
#include <cstdlib>
#include <strings.h>

bool VM_StringToDouble(const char* text, double* out) {
  char* end;
  *out = std::strtod(text, &end);
  return end != text;
}

bool VM_StringToInt32(const char* text, int32_t* out) {
  char* end;
  // As a 32-bit long: a number past either end saturates there.
  const long long v = std::strtoll(text, &end, 10);
  *out = v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
  return end != text;
}

bool VM_StringToInt64(const char* text, int64_t* out) {
  char* end;
  *out = std::strtoll(text, &end, 10);
  return end != text;
}

// Numbers are tried first, with 0.5 itself still false; the words match in any case, and a failure
// also stores false.
bool VM_StringToBool(const char* text, bool* out) {
  double d;
  if (VM_StringToDouble(text, &d)) {
    *out = d > 0.5;
    return true;
  }
  if (strcasecmp(text, "true") == 0) {
    *out = true;
    return true;
  }
  if (strcasecmp(text, "false") == 0) {
    *out = false;
    return true;
  }
  *out = false;
  return false;
}
