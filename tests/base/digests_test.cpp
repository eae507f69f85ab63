// Digests and text encodings against the standards' published vectors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/digests.h"
#include "base/memory_manager.h"
#include "base/text_encodings.h"

namespace {

std::string Md5Hex(const std::string& s) {
  MD5Context ctx;
  MD5Init(&ctx);
  MD5Update(&ctx, s.data(), s.size());
  MD5Final(&ctx);
  // Sixteen digest bytes make 32 hex digits, and the last place is for the terminator.
  char hex[33];
  MD5_HexDigest(&ctx, hex);
  return hex;
}

std::string Sha1Hex(const std::string& s) {
  SHA1Context ctx;
  SHA1Reset(&ctx);
  SHA1Input(&ctx, s.data(), s.size());
  // A zero result means the context is corrupted. The word returned then equals no expected
  // digest, so the caller's comparison fails.
  if (!SHA1Result(&ctx)) return "corrupted";
  char hex[41];
  SHA1_HexDigest(&ctx, hex);
  return hex;
}

}  // namespace

TEST(Digests, MD5MatchesRfc1321Vectors) {
  struct { const char* in; const char* out; } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (auto& c : cases) EXPECT_EQ(Md5Hex(c.in), c.out) << '"' << c.in << '"';
}

TEST(Digests, MD5OfPiecesEqualsMD5OfWhole) {
  std::string text(1000, '\0');
  // i * 7 wraps to a zero byte at 0, 256, 512 and 768, so the hash has to go by the length given
  // and not stop at a terminator.
  for (size_t i = 0; i < text.size(); ++i) text[i] = char(i * 7);
  MD5Context ctx;
  MD5Init(&ctx);
  // The pieces are 1, 3, 7, 15 bytes and so on, starting at offsets 0, 1, 4, 11, 26, 57. They fall
  // across the 64-byte blocks at uneven places, so the context must keep a partly filled block
  // between calls. The last piece starts at 502 and is cut from 511 to the 498 bytes left.
  for (size_t at = 0, step = 1; at < text.size(); at += step, step = step * 2 + 1)
    MD5Update(&ctx, text.data() + at, std::min(step, text.size() - at));
  MD5Final(&ctx);
  char hex[33];
  MD5_HexDigest(&ctx, hex);
  EXPECT_EQ(hex, Md5Hex(text));
}

TEST(Digests, SHA1MatchesFipsVectors) {
  EXPECT_EQ(Sha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(Sha1Hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  // These 56 bytes, the padding byte and the eight-byte length come to 65, one more than a block
  // holds, so the padding runs into a second block.
  EXPECT_EQ(Sha1Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
  // A million bytes fill exactly 15625 blocks, which leaves the padding a block of its own.
  EXPECT_EQ(Sha1Hex(std::string(1000000, 'a')), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST(Digests, SHA1InputAfterResultCorruptsTheContext) {
  SHA1Context ctx;
  SHA1Reset(&ctx);
  SHA1Input(&ctx, "abc", 3);
  ASSERT_EQ(SHA1Result(&ctx), 1);
  EXPECT_EQ(SHA1Result(&ctx), 1);  // asking again keeps the digest
  // The digest is already finished, so further input spoils the context, and the next SHA1Result
  // reports it by returning 0.
  SHA1Input(&ctx, "d", 1);
  EXPECT_EQ(SHA1Result(&ctx), 0);
}

TEST(Digests, MurmurHash3MatchesReferenceValues) {
  EXPECT_EQ(MurmurHash3_x86_32("", 0, 0), 0u);
  // Without any bytes only the final mixing of the seed is left: seed 0 stays 0, while seed 1
  // gives this value.
  EXPECT_EQ(MurmurHash3_x86_32("", 0, 1), 0x514E28B7u);
  EXPECT_EQ(MurmurHash3_x86_32("test", 4, 0), 0xba6bd213u);
  // Thirteen bytes are three four-byte blocks and a tail of one. The 43 bytes below leave a tail
  // of three, and "test" above leaves none.
  EXPECT_EQ(MurmurHash3_x86_32("Hello, world!", 13, 1234), 0xfaf6cdb3u);
  EXPECT_EQ(MurmurHash3_x86_32("The quick brown fox jumps over the lazy dog", 43, 0), 0x2e4ff723u);
}

// The reference vectors: key 00..0f, messages 00, 01, ... of each length
// (both sides of the eight-byte block and a whole block).
TEST(Digests, SipHash24MatchesReferenceVectors) {
  uint8_t message[16];
  for (int i = 0; i < 16; ++i) message[i] = uint8_t(i);
  // The key bytes 00 to 0f read as two little-endian words, so byte 00 is the lowest of k0.
  const uint64_t k0 = 0x0706050403020100ULL, k1 = 0x0f0e0d0c0b0a0908ULL;
  EXPECT_EQ(SipHash24(k0, k1, message, 0), 0x726fdb47dd0e0e31ULL);
  EXPECT_EQ(SipHash24(k0, k1, message, 1), 0x74f839c593dc67fdULL);
  EXPECT_EQ(SipHash24(k0, k1, message, 8), 0x93f5f5799a932462ULL);
  // One whole block and seven bytes over, the longest tail there can be.
  EXPECT_EQ(SipHash24(k0, k1, message, 15), 0xa129ca6149be45e5ULL);
  // Adding 1 flips a single key bit here, and that alone must change the result.
  EXPECT_NE(SipHash24(k0 + 1, k1, message, 15), 0xa129ca6149be45e5ULL);
}

TEST(TextEncodings, Base64RoundTripsRfc4648Vectors) {
  struct { const char* raw; const char* b64; } cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"abc", "YWJj"},
  };
  for (auto& c : cases) {
    size_t n = std::strlen(c.raw);
    // The '?' filling makes a character that was never written show up in the comparison.
    std::string enc(Base64_EncodedSize(n), '?');
    EXPECT_EQ(Base64_Encode(c.raw, n, enc.data()), std::strlen(c.b64));
    EXPECT_STREQ(enc.c_str(), c.b64);
    EXPECT_EQ(Base64_DecodedLength(c.b64), int(n)) << c.b64;
    char dec[16];
    // The filling is not zero, so the text comparison below holds only if the decoder writes its
    // own terminator, even for the empty text.
    std::memset(dec, 'x', sizeof dec);
    EXPECT_EQ(Base64_Decode(c.b64, sizeof dec, dec, true), int(n));
    EXPECT_STREQ(dec, c.raw);
  }
}

TEST(TextEncodings, Base64DecodeStopsAtLineBreakAndRespectsRoom) {
  char out[16] = {};
  EXPECT_EQ(Base64_Decode("YWJj\nZGVm", sizeof out, out, true), 3);
  EXPECT_STREQ(out, "abc");
  // Exactly three bytes of room: without terminator all fit, with it one is dropped.
  char three[3];
  EXPECT_EQ(Base64_Decode("YWJj", 3, three, false), 3);
  EXPECT_EQ(std::string(three, 3), "abc");
  EXPECT_EQ(Base64_Decode("YWJj", 3, three, true), 2);
  // The length is given because the expected text holds a zero byte, where a plain literal would
  // end.
  EXPECT_EQ(std::string(three, 3), std::string("ab\0", 3));
}

TEST(TextEncodings, URLEncodeEscapesAllButUnreservedCharacters) {
  struct { const char* in; const char* out; } cases[] = {
      {" ", "%20"}, {"\xC3\xA9", "%C3%A9"}, {"aZ09-._~", "aZ09-._~"}, {"a=b&c/d?", "a%3Db%26c%2Fd%3F"},
  };
  for (auto& c : cases) {
    // The result is a block of its own that the caller frees with KX_FREE. Escapes are made byte
    // by byte, so a two-byte UTF-8 character becomes two of them.
    char* enc = URL_Encode(c.in);
    EXPECT_STREQ(enc, c.out);
    KX_FREE(enc);
  }
  EXPECT_EQ(URL_Encode(nullptr), nullptr);
}
