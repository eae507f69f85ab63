/*
 * Derives a header from the machine id and the current key, and compares stored headers with it.
 * The id passes through DS_SecureIdentifier and then DS_SecureHeaderOf, with HmacSha1 and Sha1
 * doing the hashing. Nothing is cached: the key in g_DsSecure is read on each build, so
 * DS_SecureSetKey has to run before a header is made or checked.
 */
#include "data/ds_secure.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/digests.h"
#include "base/memory_manager.h"
#include "host/process_env.h"

namespace {

constexpr const char* kBuiltInKey = "Corvantis saved map";
constexpr size_t kMarkIndex = 7;
constexpr unsigned kMarkOdd = 0x2B, kMarkEven = 0x5C;
constexpr int kHeaderLength = 80;

struct DsSecureState {
  std::string key = kBuiltInKey;
};
DsSecureState g_DsSecure;

struct Digest {
  uint32_t words[5];
};

Digest Sha1(const void* a, size_t na, const void* b = nullptr, size_t nb = 0) {
  SHA1Context c;
  SHA1Reset(&c);
  // Empty parts are skipped, so the default null b never reaches SHA1Input.
  if (na) SHA1Input(&c, a, na);
  if (nb) SHA1Input(&c, b, nb);
  (void)SHA1Result(&c);  // (read once, after all its input: never corrupted)
  Digest d;
  std::memcpy(d.words, c.hash, sizeof d.words);
  return d;
}

// Writes each word high byte first, whatever the host's byte order: 0x01020304 becomes 01 02 03
// 04.
void DigestBytes(const Digest& d, uint8_t out[20]) {
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 4; ++j) out[i * 4 + j] = uint8_t(d.words[i] >> (24 - 8 * j));
}

// HMAC-SHA1 (RFC 2104) of a message under a key.
Digest HmacSha1(const std::string& key, const std::string& message) {
  // Keys over 64 bytes shrink to their 20-byte digest; the zero fill pads anything shorter to the
  // block size.
  uint8_t block[64] = {};
  if (key.size() > sizeof block)
    DigestBytes(Sha1(key.data(), key.size()), block);
  else
    std::memcpy(block, key.data(), key.size());
  uint8_t inner[64], outer[64];
  for (size_t i = 0; i < sizeof block; ++i) {
    inner[i] = block[i] ^ 0x36;
    outer[i] = block[i] ^ 0x5C;
  }
  uint8_t innerDigest[20];
  DigestBytes(Sha1(inner, sizeof inner, message.data(), message.size()), innerDigest);
  return Sha1(outer, sizeof outer, innerDigest, sizeof innerDigest);
}

}  // namespace

void DS_SecureSetKey(const char* key) { g_DsSecure.key = key && *key ? key : kBuiltInKey; }

std::string DS_SecureIdentifier(const std::string& machineId) {
  const Digest d = HmacSha1(g_DsSecure.key, machineId.empty() ? std::string("NOT SUPPORTED") : machineId);
  char text[41];
  for (int i = 0; i < 5; ++i) std::snprintf(text + 8 * i, 9, "%08x", d.words[i]);
  return text;
}

char* DS_SecureHeaderOf(const std::string& identifier) {
  const size_t n = identifier.size();
  char* header = static_cast<char*>(KX_ALLOC(kHeaderLength + 1));
  if (n == 0) return header;
  // With 40 digits and 'a' (97) at index 7, p is 97 % 40 = 17. That is odd, so a '0' at 17 gives
  // 0x30 ^ 0x2B = 27, written 027. The casts keep a signed char from going negative.
  const size_t p = size_t(uint8_t(identifier[kMarkIndex % n])) % n;
  char mark[4];
  std::snprintf(mark, sizeof mark, "%03u", (uint8_t(identifier[p]) ^ (p & 1 ? kMarkOdd : kMarkEven)) & 0xFFu);
  const std::string marked = identifier.substr(0, p) + mark + identifier.substr(p);
  const Digest a = Sha1(marked.c_str(), marked.size() + 1);
  const Digest b = Sha1(mark, std::strlen(mark) + 1);
  // Each group's terminating zero is overwritten by the next group; the last one lands in byte 80.
  for (int i = 0; i < 5; ++i) std::snprintf(header + 16 * i, 17, "%08x%08x", a.words[i], b.words[i]);
  return header;
}

char* DS_SecureHeaderBuild() { return DS_SecureHeaderOf(DS_SecureIdentifier(HostProcess_MachineId())); }

bool DS_SecureHeaderCheck(const char* stored) {
  if (!stored) return false;
  char* mine = DS_SecureHeaderBuild();
  bool same = true;
  // A shorter stored text ends the loop at its terminating zero, which equals no hexadecimal
  // digit.
  for (int i = 0; i < kHeaderLength && same; ++i) same = stored[i] == mine[i];
  KX_FREE(mine);
  return same;
}
