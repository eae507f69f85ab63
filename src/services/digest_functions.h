// The digest and Base64 built-ins: MD5 and SHA-1 of texts (as UTF-8 bytes or
// as 16-bit units) and of whole files of the save area or the bundle, written
// as lower-case hexadecimal, and Base64 encoding and decoding of texts.
#pragma once
#include <cstddef>
#include <cstdint>

// The 16-bit units of a UTF-8 text: a character up to U+FFFF is one unit; one
// above is two, its low 16 bits and then the bits above them (not a surrogate
// pair). Writes at most `capacity` units and returns how many the whole text
// has, so a first call with capacity 0 sizes the buffer.
size_t Orbo_Utf8ToWide(const char* text, uint16_t* out, size_t capacity);
size_t Orbo_WideLength(const char* text);

// Registers md5_string_utf8, md5_string_unicode, md5_file,
// sha1_string_utf8, sha1_string_unicode, sha1_file, base64_encode and
// base64_decode.
void DigestFunctions_Register();
