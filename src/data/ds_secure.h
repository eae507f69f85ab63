// The machine binding of saved maps: ds_map_secure_save writes an
// 80-character header made from this machine's identity before the map, and
// ds_map_secure_load refuses a file whose header another machine made.
//
// The identity is never the raw machine id: the identifier is the HMAC-SHA1
// (lower-case hexadecimal) of /etc/machine-id keyed with the application key,
// a setting ("SecureMapKey" in options.ini) whose default is the built-in
// key. A machine without a machine id uses the text "NOT SUPPORTED" in its
// place, so files saved there load on every such machine.
//
// Header: five groups of 16 lower-case hexadecimal digits; group i is word i
// of digest A then word i of digest B, eight digits each. A is the SHA-1 of
// the marked identifier with its terminating zero, B the SHA-1 of the
// three-digit mark with its terminating zero. The mark and its position come
// from the identifier itself: position p is the code of the character at a
// fixed index (modulo the length) modulo the length, and the mark is the code
// of the character at p exclusive-or one of two fixed bytes (by whether p is
// odd), written as three decimal digits; the marked identifier is the
// identifier with the mark inserted before character p.
#pragma once
#include <string>

// Sets the application key; null or empty restores the built-in one.
void DS_SecureSetKey(const char* key);

// The identifier for a machine id under the current key.
std::string DS_SecureIdentifier(const std::string& machineId);
// The 80-character header of an identifier, in a new 81-byte allocator block.
char* DS_SecureHeaderOf(const std::string& identifier);

// This machine's header (the caller frees the block).
char* DS_SecureHeaderBuild();
// Whether the first 80 characters of a stored text equal this machine's
// header; never raises an error.
[[nodiscard]] bool DS_SecureHeaderCheck(const char* stored);
