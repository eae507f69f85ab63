/*
 * Computes MD5 and SHA-1 digests in steps and SipHash-2-4 and MurmurHash3 in one call. The two
 * digests keep their progress in a caller-owned context: it is set up first, fed in pieces of any
 * size, finished, and then printed as hexadecimal. Input is cut into 64-byte blocks, with the
 * unfinished block waiting in the context between calls. Words are put together from single bytes
 * by shifts, so results depend neither on the machine's byte order nor on the alignment of the
 * input.
 */
#include "base/digests.h"

#include <cstdio>
#include <cstring>

// ---- MD5 ---------------------------------------------------------------

namespace {

// n must stay within 1 to 31, since a shift by 32 is undefined; the callers here pass constants
// from 1 to 30.
inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t LoadLE32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline uint32_t LoadBE32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// Per-round shift amounts and sine-derived constants of RFC 1321.
constexpr int kMD5Shift[64] = {
    7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
    5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
    4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
    6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

constexpr uint32_t kMD5Sine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Mixes one block into the state. It works on copies and adds them back at the end, so each
// block's result builds on the blocks before it.
void MD5Transform(uint32_t state[4], const uint8_t block[64]) {
  uint32_t m[16];
  for (int i = 0; i < 16; ++i) m[i] = LoadLE32(block + 4 * i);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      // Each group of 16 steps reads all 16 words once in its own order; here steps 16, 17 and 18
      // give words 1, 6 and 11.
      g = (5 * i + 1) & 15;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) & 15;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) & 15;
    }
    // The four registers change roles at each step: the new value lands in b and the old d becomes
    // a, so d must be kept before it is overwritten.
    uint32_t t = d;
    d = c;
    c = b;
    b = b + Rotl(a + f + kMD5Sine[i] + m[g], kMD5Shift[i]);
    a = t;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

}  // namespace

void MD5Init(MD5Context* ctx) {
  ctx->count[0] = ctx->count[1] = 0;
  ctx->state[0] = 0x67452301;
  ctx->state[1] = 0xefcdab89;
  ctx->state[2] = 0x98badcfe;
  ctx->state[3] = 0x10325476;
}

void MD5Update(MD5Context* ctx, const void* bytes, size_t length) {
  const uint8_t* in = static_cast<const uint8_t*>(bytes);
  // Bytes already waiting in the block, derived from the bit count: after 100 bytes the count is
  // 800, and 100 & 63 = 36. This has to be read before the count moves on.
  size_t have = (ctx->count[0] >> 3) & 63;
  // Joining the halves into 64 bits carries an overflow of the low word into the high one.
  uint64_t bits = (uint64_t(ctx->count[1]) << 32 | ctx->count[0]) + (uint64_t(length) << 3);
  ctx->count[0] = uint32_t(bits);
  ctx->count[1] = uint32_t(bits >> 32);
  if (have) {
    size_t take = 64 - have;
    if (length < take) {
      std::memcpy(ctx->block + have, in, length);
      return;
    }
    std::memcpy(ctx->block + have, in, take);
    MD5Transform(ctx->state, ctx->block);
    in += take;
    length -= take;
  }
  // The block buffer is empty by now, so whole blocks are read straight from the input and a
  // remainder is stored from the start of the buffer.
  for (; length >= 64; in += 64, length -= 64) MD5Transform(ctx->state, in);
  if (length) std::memcpy(ctx->block, in, length);
}

// Pads through MD5Update itself and writes the digest. The context has to go through MD5Init again
// before it can take another message.
void MD5Final(MD5Context* ctx) {
  uint8_t bitsLE[8];
  // The length is saved first, because the padding passed to MD5Update below also raises the
  // count.
  for (int i = 0; i < 4; ++i) {
    bitsLE[i] = uint8_t(ctx->count[0] >> (8 * i));
    bitsLE[4 + i] = uint8_t(ctx->count[1] >> (8 * i));
  }
  size_t have = (ctx->count[0] >> 3) & 63;
  static const uint8_t kPad[64] = {0x80};
  // Fills up to 56 bytes modulo 64, leaving room for the 8 length bytes. With 3 bytes waiting it
  // adds 53; with 60 it adds 60, which runs into a second block. At least the byte 0x80 is added,
  // and at most 64 bytes, the size of kPad.
  MD5Update(ctx, kPad, have < 56 ? 56 - have : 120 - have);
  MD5Update(ctx, bitsLE, 8);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) ctx->digest[4 * i + j] = uint8_t(ctx->state[i] >> (8 * j));
}

// ---- SHA-1 -------------------------------------------------------------

namespace {

// Expects a full 64-byte block in the context, adds its effect to the hash and sets blockIndex to
// 0 for the next one.
void SHA1ProcessBlock(SHA1Context* ctx) {
  uint32_t w[80];
  for (int t = 0; t < 16; ++t) w[t] = LoadBE32(ctx->block + 4 * t);
  // Stretches the 16 words of the block to 80, each new one depending on four earlier ones.
  for (int t = 16; t < 80; ++t) w[t] = Rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
  uint32_t a = ctx->hash[0], b = ctx->hash[1], c = ctx->hash[2], d = ctx->hash[3], e = ctx->hash[4];
  for (int t = 0; t < 80; ++t) {
    uint32_t f, k;
    if (t < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (t < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (t < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    uint32_t temp = Rotl(a, 5) + f + e + w[t] + k;
    e = d;
    d = c;
    c = Rotl(b, 30);
    b = a;
    a = temp;
  }
  ctx->hash[0] += a;
  ctx->hash[1] += b;
  ctx->hash[2] += c;
  ctx->hash[3] += d;
  ctx->hash[4] += e;
  ctx->blockIndex = 0;
}

// SHA1Input never leaves a full block behind, so there is always room for the 0x80. After 55
// message bytes the index becomes 56 and the length still fits; after 56 it becomes 57, so this
// block is filled with zeros and processed, and the length goes into another one.
void SHA1Pad(SHA1Context* ctx) {
  ctx->block[ctx->blockIndex++] = 0x80;
  if (ctx->blockIndex > 56) {
    while (ctx->blockIndex < 64) ctx->block[ctx->blockIndex++] = 0;
    SHA1ProcessBlock(ctx);
  }
  while (ctx->blockIndex < 56) ctx->block[ctx->blockIndex++] = 0;
  // The bit length goes in with its highest byte first, the reverse of MD5's order.
  for (int i = 0; i < 4; ++i) {
    ctx->block[56 + i] = uint8_t(ctx->lengthHigh >> (24 - 8 * i));
    ctx->block[60 + i] = uint8_t(ctx->lengthLow >> (24 - 8 * i));
  }
  SHA1ProcessBlock(ctx);
}

}  // namespace

void SHA1Reset(SHA1Context* ctx) {
  ctx->lengthLow = ctx->lengthHigh = 0;
  ctx->blockIndex = 0;
  ctx->hash[0] = 0x67452301;
  ctx->hash[1] = 0xEFCDAB89;
  ctx->hash[2] = 0x98BADCFE;
  ctx->hash[3] = 0x10325476;
  ctx->hash[4] = 0xC3D2E1F0;
  ctx->computed = 0;
  ctx->corrupted = 0;
}

void SHA1Input(SHA1Context* ctx, const void* bytes, size_t length) {
  if (length == 0) return;
  // Once the result has been taken, more input marks the context as corrupted, and it stays so
  // until SHA1Reset.
  if (ctx->computed || ctx->corrupted) {
    ctx->corrupted = 1;
    return;
  }
  const uint8_t* in = static_cast<const uint8_t*>(bytes);
  while (length-- && !ctx->corrupted) {
    ctx->block[ctx->blockIndex++] = *in++;
    // Counts in bits, so the low word wraps to 0 after 2^29 bytes and carries into the high word.
    // If that wraps too, the length can no longer be expressed and the context is corrupted.
    ctx->lengthLow += 8;
    if (ctx->lengthLow == 0) {
      ctx->lengthHigh++;
      if (ctx->lengthHigh == 0) ctx->corrupted = 1;
    }
    if (ctx->blockIndex == 64) SHA1ProcessBlock(ctx);
  }
}

int SHA1Result(SHA1Context* ctx) {
  if (ctx->corrupted) return 0;
  // Padding runs once; a repeated call returns 1 and leaves the finished hash as it is. The
  // remaining message bytes and the length are cleared from the context.
  if (!ctx->computed) {
    SHA1Pad(ctx);
    std::memset(ctx->block, 0, sizeof ctx->block);
    ctx->lengthLow = ctx->lengthHigh = 0;
    ctx->computed = 1;
  }
  return 1;
}

// ---- SipHash-2-4 ---------------------------------------------------------

namespace {

uint64_t Rotl64(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

void SipRound(uint64_t& v0, uint64_t& v1, uint64_t& v2, uint64_t& v3) {
  v0 += v1;
  v1 = Rotl64(v1, 13);
  v1 ^= v0;
  v0 = Rotl64(v0, 32);
  v2 += v3;
  v3 = Rotl64(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = Rotl64(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = Rotl64(v1, 17);
  v1 ^= v2;
  v2 = Rotl64(v2, 32);
}

}  // namespace

uint64_t SipHash24(uint64_t k0, uint64_t k1, const void* bytes, size_t length) {
  const uint8_t* data = static_cast<const uint8_t*>(bytes);
  uint64_t v0 = k0 ^ 0x736f6d6570736575ULL, v1 = k1 ^ 0x646f72616e646f6dULL;
  uint64_t v2 = k0 ^ 0x6c7967656e657261ULL, v3 = k1 ^ 0x7465646279746573ULL;
  // Length rounded down to a multiple of 8: 13 bytes give 8, leaving five for the last word.
  const size_t whole = length & ~size_t(7);
  for (size_t i = 0; i < whole; i += 8) {
    uint64_t m = 0;
    for (int b = 7; b >= 0; --b) m = (m << 8) | data[i + size_t(b)];
    v3 ^= m;
    SipRound(v0, v1, v2, v3);
    SipRound(v0, v1, v2, v3);
    v0 ^= m;
  }
  // The last word carries the length modulo 256 in its top byte and up to seven remaining bytes
  // below it. It is mixed in even when nothing remains, so empty input is hashed as well.
  uint64_t last = uint64_t(length & 0xff) << 56;
  for (size_t i = whole; i < length; ++i) last |= uint64_t(data[i]) << (8 * (i - whole));
  v3 ^= last;
  SipRound(v0, v1, v2, v3);
  SipRound(v0, v1, v2, v3);
  v0 ^= last;
  // Sets the closing rounds apart from those that take in message words.
  v2 ^= 0xff;
  for (int i = 0; i < 4; ++i) SipRound(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

// ---- MurmurHash3 (x86, 32-bit) -----------------------------------------

uint32_t MurmurHash3_x86_32(const void* bytes, size_t length, uint32_t seed) {
  const uint8_t* data = static_cast<const uint8_t*>(bytes);
  const size_t nblocks = length / 4;
  const uint32_t c1 = 0xcc9e2d51, c2 = 0x1b873593;
  uint32_t h = seed;
  for (size_t i = 0; i < nblocks; ++i) {
    uint32_t k = LoadLE32(data + 4 * i);
    k *= c1;
    k = Rotl(k, 15);
    k *= c2;
    h ^= k;
    h = Rotl(h, 13);
    h = h * 5 + 0xe6546b64;
  }
  const uint8_t* tail = data + nblocks * 4;
  uint32_t k = 0;
  // The cases fall through to collect one to three remaining bytes; when length is a multiple of 4
  // no case applies and h stays unchanged.
  switch (length & 3) {
    case 3: k ^= uint32_t(tail[2]) << 16; [[fallthrough]];
    case 2: k ^= uint32_t(tail[1]) << 8; [[fallthrough]];
    case 1:
      k ^= tail[0];
      k *= c1;
      k = Rotl(k, 15);
      k *= c2;
      h ^= k;
  }
  // Tells inputs apart that differ by trailing zero bytes: 0x61 alone and 0x61 0x00 yield the same
  // k above and differ only from here on.
  h ^= uint32_t(length);
  h ^= h >> 16;
  h *= 0x85ebca6b;
  h ^= h >> 13;
  h *= 0xc2b2ae35;
  h ^= h >> 16;
  return h;
}

// ---- hexadecimal texts ---------------------------------------------------

void MD5_HexDigest(const MD5Context* ctx, char* out) {
  // Each call writes two digits and a terminating zero that the next call overwrites; the last
  // zero ends the text at out[32].
  for (int i = 0; i < 16; ++i) std::snprintf(out + 2 * i, 3, "%02x", ctx->digest[i]);
}

void SHA1_HexDigest(const SHA1Context* ctx, char* out) {
  for (int i = 0; i < 5; ++i) std::snprintf(out + 8 * i, 9, "%08x", ctx->hash[i]);
}
