// The text form of the data structures (the ds_*_write built-ins answer it,
// the ds_*_read built-ins take it): the upper-case hexadecimal digits of a
// little-endian byte record. Each record starts with an int32 type tag (the
// writers write the second of each pair):
//   stack 101/102: int32 count; count values, bottom first
//   queue 201/202: int32 tail; int32 head; int32 n (the capacity); n values,
//                  every cell from 0
//   list  301/302: int32 count; count values in index order
//   map   401/402: int32 count; count (key, value) pairs in iteration order
//   priority 501/502: int32 count; count priorities; count values
//   grid  601/602: int32 width; int32 height; the cells column by column
// A value is an int32 kind (the low 24 bits: the nested-structure flags are
// never written) and its payload: a double for reals and bools, int32 length
// and bytes for a string, int32 length and the elements for an array, int32
// for int32, int64 for int64 and for a pointer (always written as 0, read
// back as a null pointer: addresses never leave the process), nothing for
// undefined.
// Other kinds are written as their kind alone with an error-console line and
// read back as undefined.
//
// Reading modes: current (the second tag of a pair), old (the first tag:
// reals, strings and arrays only) and legacy (the read built-ins' flag: every
// value an int32 kind, a double and a text). A reader answers false and
// leaves its container unchanged for a text of another type and for a
// damaged text: a count, size or length beyond the bytes the text holds, a
// queue whose head and tail do not fit its cells, arrays nested deeper than
// DS_TEXT_MAX_DEPTH. The map reader clears the map first in every case, and
// also takes the old colon-separated map text.
#pragma once
#include <cstdint>

class CStream;
struct RValue;

enum DsTextMode : int32_t { DS_TEXT_CURRENT = 0, DS_TEXT_LEGACY = 1, DS_TEXT_OLD = 2 };

// The deepest array nesting the text form writes and reads.
constexpr int32_t DS_TEXT_MAX_DEPTH = 64;

// Appends one value.
void DS_WriteValue(CStream* stream, const RValue* v);
// Frees out, then reads one value into it; false when the text is damaged
// (out may then hold part of a value; the caller frees it).
[[nodiscard]] bool DS_ReadValue(RValue* out, CStream* stream, int32_t mode);

// Tokens of the old map text, each running to the next ':' or ',' or the end
// of the text; the cursor is left on the character after the token. A real
// token is the bytes of the double from the most significant down (missing
// low bytes 0, digits beyond eight bytes ignored); a string token the bytes
// of the text (an odd last digit dropped).
double DS_ReadLegacyRealToken(const char** cursor);
// A new allocator text (the caller frees it).
char* DS_ReadLegacyStringToken(const char** cursor);
