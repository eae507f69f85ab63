// Conversions between byte texts and UTF-16 texts at the boundaries that need
// them, copies and blank trimming. Results are new allocator blocks.
#pragma once
#include <cstddef>

// A copy of text (null: null).
char* Common_CopyText(const char* text);
// A copy of the first `length` bytes of text, ended with a zero byte.
char* Common_CopyTextN(const char* text, size_t length);

// Each byte widened to one code unit.
char16_t* Common_WidenAscii(const char* text);
// The low byte of each code unit.
char* Common_NarrowWide(const char16_t* text);
inline char* Common_WideToNarrow(const char16_t* text) { return Common_NarrowWide(text); }
// Frees the text at *slot and stores a new copy of text without leading and
// trailing bytes at or below 0x20 (all blanks: an empty text; null: null).
void Common_TrimString(char** slot, const char* text);
