// Small services of the text built-ins and the loaders.
#pragma once
#include <cstdint>

// The smallest power of two at or above n (0 for 0 and above 2^31).
uint32_t Support_NextPowerOf2(uint32_t n);
bool Support_NeedsByteSwap();
// Outside the newer-runtime mode, rewrites "#" as a line feed in place ("\#"
// gives a literal "#"). Returns the text's length in UTF-8 characters.
int32_t Support_ConvertHashNewlines(char* text);
