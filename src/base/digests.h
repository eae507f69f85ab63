// Message digests and string hashing shared by buffers, the digest
// built-ins, secure map files, the WebSocket handshake and the hash maps.
// MD5 follows RFC 1321, SHA-1 the RFC 3174 routine set (with its
// "corrupted" rule for input after the result), MurmurHash3 the published
// x86 32-bit variant.
#pragma once
#include <cstddef>
#include <cstdint>

struct MD5Context {
  uint32_t count[2];     // message length in bits, low word first
  uint32_t state[4];     // A, B, C, D
  uint8_t block[64];     // input not yet processed
  uint8_t digest[16];    // the result, filled by MD5Final
};

void MD5Init(MD5Context* ctx);
void MD5Update(MD5Context* ctx, const void* bytes, size_t length);
void MD5Final(MD5Context* ctx);

struct SHA1Context {
  uint32_t hash[5];      // H0..H4; after SHA1Result the digest words
  uint32_t lengthLow;    // message length in bits
  uint32_t lengthHigh;
  uint8_t block[64];
  int32_t blockIndex;
  int32_t computed;
  int32_t corrupted;     // input after the result, or the length overflowed
};

void SHA1Reset(SHA1Context* ctx);
void SHA1Input(SHA1Context* ctx, const void* bytes, size_t length);
// 1 with the digest in ctx->hash (each word printed big-endian as "%08x"),
// 0 when the context is corrupted.
[[nodiscard]] int SHA1Result(SHA1Context* ctx);

uint32_t MurmurHash3_x86_32(const void* bytes, size_t length, uint32_t seed);

// SipHash-2-4 (Aumasson and Bernstein) of the bytes under a 128-bit key
// (k0 the key's first eight bytes read little-endian, k1 the next eight):
// a keyed 64-bit digest whose collisions cannot be computed without the key.
uint64_t SipHash24(uint64_t k0, uint64_t k1, const void* bytes, size_t length);

// Lower-case hexadecimal text of a digest: 32 digits for MD5 (out of at least
// 33 bytes), 40 for SHA-1 (out of at least 41 bytes).
void MD5_HexDigest(const MD5Context* ctx, char* out);
void SHA1_HexDigest(const SHA1Context* ctx, char* out);
