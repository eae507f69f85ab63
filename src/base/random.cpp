#include "base/random.h"

namespace {
constexpr uint32_t kMask = 0xDA442D24u;
constexpr uint32_t kOldMask = 0xDA442D20u;

// Each word is the LCG step read as signed and shifted with its sign, so words
// from steps with bit 31 set carry ones in bits 16..30.
constexpr void Seed(RandomState& r, int32_t seed) {
  r.seed = seed;
  uint32_t x = uint32_t(seed);
  for (uint32_t& word : r.state) {
    x = x * 214013u + 2531011u;
    x = uint32_t(int32_t(x) >> 16) & 0x7FFFFFFFu;
    word = x;
  }
  r.index = 0;
}

constexpr RandomState Seeded(int32_t seed) {
  RandomState r{};
  r.mask = kMask;
  Seed(r, seed);
  return r;
}

constinit RandomState g_random = Seeded(0);
}  // namespace

void Random_SetSeed(int32_t seed) { Seed(g_random, seed); }

int32_t Random_GetSeed() { return g_random.seed; }

void Random_UseOldVersion(bool old) { g_random.mask = old ? kOldMask : kMask; }

uint32_t Random_Next() {
  uint32_t* s = g_random.state;
  uint32_t i = g_random.index;
  uint32_t a = s[i];
  uint32_t c = s[(i + 13) & 15];
  uint32_t b = a ^ c ^ (a << 16) ^ (c << 15);
  c = s[(i + 9) & 15];
  c ^= c >> 11;
  uint32_t a2 = s[i] = b ^ c;
  uint32_t d = a2 ^ ((a2 << 5) & g_random.mask);
  i = (i + 15) & 15;
  g_random.index = i;
  a = s[i];
  s[i] = a ^ b ^ d ^ (a << 2) ^ (b << 18) ^ (c << 28);
  return s[i];
}

uint32_t Random_Next31() { return Random_Next() & 0x7FFFFFFFu; }

int32_t Random_Int(int32_t n) {
  uint32_t range = n < 0 ? 0u - uint32_t(n) : uint32_t(n);
  uint32_t r = Random_Next();
  return range ? int32_t(r % range) : 0;  // no remainder by zero
}

double Random_Real(double x) {
  double unit = double(Random_Next()) * (1.0 / 4294967296.0);
  return x == 1.0 ? unit : unit * x;
}
