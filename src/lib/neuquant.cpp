/*
 * Reduces a picture to 256 representative colours and finds the nearest of them for a given
 * colour. Init copies the pixels and seeds the network; Process trains it on sampled pixels,
 * rounds it to bytes and sorts it by green; Map then searches that sorted table. The calls must
 * come in this order. The first three neurons are reserved and take no part in the contest.
 */
#include "lib/neuquant.h"

#include <cmath>
#include <cstdlib>

#include "vm/vm_error.h"

namespace {

constexpr int kCycles = 100;
constexpr int kRadiusBiasShift = 6;
constexpr double kInitBiasRadius = 2048;
constexpr int kRadiusDecrement = 30;
constexpr double kInitAlpha = 1024;
constexpr double kGamma = 1024.0;
constexpr double kBeta = 1.0 / 1024.0;
constexpr double kBetaGamma = kBeta * kGamma;
constexpr int kMinPixels = 503;

// The bias radius carries 6 fraction bits: 2048 gives 32 and 1979 gives 30. A radius of 1 becomes
// 0, because AlterNeighbours would reach no neuron with it.
int RadiusOf(double biasRadius) {
  const int r = int(biasRadius) >> kRadiusBiasShift;
  return r <= 1 ? 0 : r;
}

}  // namespace

CNeuQuant::CNeuQuant(int sampleFactor) : m_sampleFactor(sampleFactor) {
  if (sampleFactor < 1 || sampleFactor > 30) VM_Error("Sample must be 1..30");
}

bool CNeuQuant::Init(const uint32_t* pixels, int width, int height) {
  m_count = int64_t(width) * int64_t(height);
  if (m_count < kMinPixels) {
    VM_Error("Gif too small");
    return false;
  }
  m_pixels.assign(pixels, pixels + m_count);
  SetUp();
  return true;
}

void CNeuQuant::SetUp() {
  for (int c = 0; c < 3; ++c) {
    m_network[0][c] = 0;
    m_network[1][c] = 255;
    m_network[2][c] = 0;
  }
  for (int i = kReserved; i < kNetSize; ++i)
    for (int c = 0; c < 3; ++c) m_network[i][c] = double(i - kReserved) * 255.0 / double(kNetSize - kReserved);
  for (int i = 0; i < kNetSize; ++i) {
    m_frequency[i] = 1.0 / kNetSize;
    m_bias[i] = 0;
  }
}

void CNeuQuant::Process() {
  Learn();
  Fix();
  BuildIndex();
}

int CNeuQuant::SpecialFind(double b, double g, double r) const {
  for (int i = 0; i < kReserved; ++i)
    if (m_network[i][0] == b && m_network[i][1] == g && m_network[i][2] == r) return i;
  return -1;
}

// Picks the neuron to train by distance minus bias, but charges the win to the plainly nearest
// one. A contest raises every free neuron's bias by its frequency and takes 1 off the nearest
// one's, so neurons that seldom win gain an advantage and are drawn into use.
int CNeuQuant::Contest(double b, double g, double r) {
  double bestDistance = 1e30, bestBiasDistance = 1e30;
  int best = -1, bestBias = -1;
  for (int i = kReserved; i < kNetSize; ++i) {
    const double* n = m_network[i];
    const double d = std::fabs(n[0] - b) + std::fabs(n[1] - g) + std::fabs(n[2] - r);
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
    const double biased = d - m_bias[i];
    if (biased < bestBiasDistance) {
      bestBiasDistance = biased;
      bestBias = i;
    }
    m_frequency[i] -= kBeta * m_frequency[i];
    m_bias[i] += kBetaGamma * m_frequency[i];
  }
  m_frequency[best] += kBeta;
  m_bias[best] -= kBetaGamma;
  return bestBias;
}

void CNeuQuant::AlterSingle(double alpha, int i, double b, double g, double r) {
  double* n = m_network[i];
  n[0] -= alpha * (n[0] - b);
  n[1] -= alpha * (n[1] - g);
  n[2] -= alpha * (n[2] - r);
}

void CNeuQuant::AlterNeighbours(double alpha, int radius, int i, double b, double g, double r) {
  // Both limits are exclusive: lo stops at 2, which keeps the reserved colours fixed, and hi at
  // 256.
  const int lo = i - radius < kReserved - 1 ? kReserved - 1 : i - radius;
  const int hi = i + radius > kNetSize ? kNetSize : i + radius;
  const double r2 = double(radius) * double(radius);
  int j = i + 1, k = i - 1, q = 0;
  while (j < hi || k > lo) {
    // The pull fades with q squared: at radius 32 the adjacent neurons get the full alpha, and
    // those 31 away (q = 30) get 124/1024 of it, about 0.12.
    const double a = alpha * (r2 - double(q) * double(q)) / r2;
    ++q;
    if (j < hi) AlterSingle(a, j++, b, g, r);
    if (k > lo) AlterSingle(a, k--, b, g, r);
  }
}

void CNeuQuant::Learn() {
  const int64_t samplePixels = m_count / (m_sampleFactor < 1 ? 1 : m_sampleFactor);
  // Small pictures learn with a delta of at least 1 (no division by zero).
  int64_t delta = samplePixels / kCycles;
  if (delta < 1) delta = 1;
  double alpha = kInitAlpha;
  double biasRadius = kInitBiasRadius;
  int radius = RadiusOf(biasRadius);
  const int alphaDecrement = 30 + ((m_sampleFactor < 1 ? 1 : m_sampleFactor) - 1) / 3;
  int64_t step;
  // A prime stride that does not divide the pixel count visits every pixel before repeating one,
  // so the samples spread over the whole picture.
  if (m_count % 499 != 0) step = 499;
  else if (m_count % 491 != 0) step = 491;
  else if (m_count % 487 != 0) step = 487;
  else step = 503;

  int64_t pos = 0;
  for (int64_t i = 0; i < samplePixels;) {
    const uint32_t p = m_pixels[size_t(pos)];
    const double r = double(p & 0xFF), g = double((p >> 8) & 0xFF), b = double((p >> 16) & 0xFF);
    // Set before the lookup, so the first pixel matches a reserved entry and trains nothing.
    if (i == 0) {
      m_network[kBackground][0] = b;
      m_network[kBackground][1] = g;
      m_network[kBackground][2] = r;
    }
    int j = SpecialFind(b, g, r);
    if (j < 0) j = Contest(b, g, r);
    if (j >= kReserved) {
      const double a = alpha / kInitAlpha;
      AlterSingle(a, j, b, g, r);
      if (radius > 0) AlterNeighbours(a, radius, j, b, g, r);
    }
    pos += step;
    while (pos >= m_count) pos -= m_count;
    ++i;
    // With sample factor 1, the first decay takes alpha from 1024 to about 990 and the radius from
    // 32 to 30.
    if (i % delta == 0) {
      alpha -= alpha / alphaDecrement;
      biasRadius -= biasRadius / kRadiusDecrement;
      radius = RadiusOf(biasRadius);
    }
  }
}

void CNeuQuant::Fix() {
  for (int i = 0; i < kNetSize; ++i) {
    for (int c = 0; c < 3; ++c) {
      int x = int(m_network[i][c] + 0.5);
      if (x < 0) x = 0;
      if (x > 255) x = 255;
      m_colourMap[i][c] = x;
    }
    // BuildIndex reorders the rows, so the neuron number has to travel with its colour.
    m_colourMap[i][3] = i;
  }
}

void CNeuQuant::BuildIndex() {
  int previous = 0, start = 0;
  for (int i = 0; i < kNetSize; ++i) {
    int smallest = i, smallValue = m_colourMap[i][1];
    for (int j = i + 1; j < kNetSize; ++j) {
      if (m_colourMap[j][1] < smallValue) {
        smallest = j;
        smallValue = m_colourMap[j][1];
      }
    }
    if (smallest != i)
      for (int c = 0; c < 4; ++c) std::swap(m_colourMap[i][c], m_colourMap[smallest][c]);
    if (smallValue != previous) {
      // A green that occurs points to the middle of its run, an absent one to the first row with a
      // larger green. If rows 0 to 3 have green 0 and row 4 has 10, entry 0 is 2 and entries 1 to
      // 9 are 4.
      m_greenIndex[previous] = (start + i) >> 1;
      for (int j = previous + 1; j < smallValue; ++j) m_greenIndex[j] = i;
      previous = smallValue;
      start = i;
    }
  }
  m_greenIndex[previous] = (start + kMaxNetPos) >> 1;
  for (int j = previous + 1; j < kNetSize; ++j) m_greenIndex[j] = kMaxNetPos;
}

// One step of the outward walk: false when the entry's green alone is as
// far as the best match (the walk that way ends); otherwise the entry
// becomes the best when it is strictly nearer.
bool CNeuQuant::TryEntry(int position, int greenDistance, int blue, int red, int* bestDistance, int* best) const {
  // Rows are sorted by green, so those further on this way cannot be nearer either.
  if (greenDistance >= *bestDistance) return false;
  const int* p = m_colourMap[position];
  int d = greenDistance < 0 ? -greenDistance : greenDistance;
  d += std::abs(p[0] - blue);
  if (d < *bestDistance) {
    d += std::abs(p[2] - red);
    if (d < *bestDistance) {
      *bestDistance = d;
      *best = position;
    }
  }
  return true;
}

int CNeuQuant::Map(int blue, int green, int red) const {
  // Byte colours differ by at most 765 in total, so the first row tried always replaces this.
  int bestDistance = 1000, best = -1;
  int i = m_greenIndex[green & 0xFF], j = i - 1;
  while (i < kNetSize || j >= 0) {
    if (i < kNetSize) {
      if (TryEntry(i, m_colourMap[i][1] - green, blue, red, &bestDistance, &best)) ++i;
      else i = kNetSize;
    }
    if (j >= 0) {
      if (TryEntry(j, green - m_colourMap[j][1], blue, red, &bestDistance, &best)) --j;
      else j = -1;
    }
  }
  return best < 0 ? 0 : best;
}
