// Base64 (the standard alphabet with "=" padding) and percent-encoding of
// URL text, shared by buffers, the encoding built-ins, HTTP and the network
// handshake.
#pragma once
#include <cstddef>

// Bytes the Base64 text of `length` bytes needs, terminating zero included.
size_t Base64_EncodedSize(size_t length);

// Writes the Base64 text of the bytes and a terminating zero into `out`,
// which holds at least Base64_EncodedSize(length) bytes. Returns the text's
// length. Length 0 gives the empty text.
size_t Base64_Encode(const void* bytes, size_t length, char* out);

// The number of bytes `text` decodes to; 0 for a null or empty text.
int Base64_DecodedLength(const char* text);

// Decodes `text` into `out` (room for `size` bytes). Decoding stops at the
// text's end, at the first "=" or at the first character outside the
// alphabet; a final partial group of k characters gives k - 1 bytes. With
// `terminate` one byte stays free for a zero written after the data. Bytes
// that do not fit are dropped. Returns the number of data bytes written.
int Base64_Decode(const char* text, int size, void* out, bool terminate);

// A new text (allocator block, the caller frees it) with every byte other
// than ASCII letters, digits and "-._~" written as "%XX". Null for null.
char* URL_Encode(const char* text);
