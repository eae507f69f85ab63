// Speaker layouts and the panning table of a device.
#include <cmath>
#include <cstring>

#include "audio/alu.h"

namespace {

// Fills a device's panning table, which the mixer reads by direction instead of computing speaker
// gains for each source. The device format selects a fixed layout; then each row is turned into an
// angle, and its gain is shared between the two speakers on either side. The row numbering must
// match the one ALu_CalcSourceParams computes, and the table must be built before the device is
// mixed.
constexpr float kPi = 3.14159265358979323846f;

// Angles follow ALu_LUTPosToAngle: 0 is ahead and positive is to the right.
struct Speaker {
  int32_t channel;
  float degrees;
};

struct Layout {
  int32_t speakerCount;
  // Layouts with a low-frequency channel count one less here, because that channel is in the
  // output map but has no angle to pan between.
  int32_t speakersForTable;
  Speaker speakers[8];
  int32_t map[kMaxOutputChannels];
};

// Speakers in ascending angle order, and the interleaved output order.
const Layout kMono = {1, 1, {{kChanFrontCentre, 0}}, {kChanFrontCentre}};
// With speakers at -90 and 90 degrees, sounds from behind fall in the arc that wraps round from
// right to left.
const Layout kStereo = {2, 2, {{kChanFrontLeft, -90}, {kChanFrontRight, 90}}, {kChanFrontLeft, kChanFrontRight}};
const Layout kQuad = {4,
                      4,
                      {{kChanBackLeft, -135}, {kChanFrontLeft, -45}, {kChanFrontRight, 45}, {kChanBackRight, 135}},
                      {kChanFrontLeft, kChanFrontRight, kChanBackLeft, kChanBackRight}};
const Layout k51 = {6,
                    5,
                    {{kChanBackLeft, -110},
                     {kChanFrontLeft, -30},
                     {kChanFrontCentre, 0},
                     {kChanFrontRight, 30},
                     {kChanBackRight, 110}},
                    {kChanFrontLeft, kChanFrontRight, kChanFrontCentre, kChanLowFrequency, kChanBackLeft,
                     kChanBackRight}};
const Layout k61 = {7,
                    6,
                    {{kChanSideLeft, -90},
                     {kChanFrontLeft, -30},
                     {kChanFrontCentre, 0},
                     {kChanFrontRight, 30},
                     {kChanSideRight, 90},
                     {kChanBackCentre, 180}},
                    {kChanFrontLeft, kChanFrontRight, kChanFrontCentre, kChanLowFrequency, kChanSideLeft,
                     kChanSideRight, kChanBackCentre}};
const Layout k71 = {8,
                    7,
                    {{kChanBackLeft, -150},
                     {kChanSideLeft, -90},
                     {kChanFrontLeft, -30},
                     {kChanFrontCentre, 0},
                     {kChanFrontRight, 30},
                     {kChanSideRight, 90},
                     {kChanBackRight, 150}},
                    {kChanFrontLeft, kChanFrontRight, kChanFrontCentre, kChanLowFrequency, kChanSideLeft,
                     kChanSideRight, kChanBackLeft, kChanBackRight}};

const Layout* LayoutOf(int32_t format) {
  switch (format) {
    case AL_FORMAT_MONO8:
    case AL_FORMAT_MONO16:
    case AL_FORMAT_MONO_FLOAT32: return &kMono;
    case AL_FORMAT_STEREO8:
    case AL_FORMAT_STEREO16:
    case AL_FORMAT_STEREO_FLOAT32: return &kStereo;
    case AL_FORMAT_QUAD8:
    case AL_FORMAT_QUAD16:
    case AL_FORMAT_QUAD32: return &kQuad;
    case AL_FORMAT_51CHN8:
    case AL_FORMAT_51CHN16:
    case AL_FORMAT_51CHN32: return &k51;
    case AL_FORMAT_61CHN8:
    case AL_FORMAT_61CHN16:
    case AL_FORMAT_61CHN32: return &k61;
    case AL_FORMAT_71CHN8:
    case AL_FORMAT_71CHN16:
    case AL_FORMAT_71CHN32: return &k71;
    default: return nullptr;
  }
}

float Radians(float degrees) { return degrees * 3.1415927f / 180.0f; }

}  // namespace

// Inverts the mixer's |x| / (|x| + |z|) numbering, so rows are not evenly spaced in angle. Row 64
// is 45 degrees, row 256 is -180 and row 448 is -45. Each branch stops before its divisor reaches
// zero.
float ALu_LUTPosToAngle(int32_t k) {
  const float f = static_cast<float>(k);
  if (k < 128) return std::atan(f / (128.0f - f));
  if (k < 256) return std::atan((f - 128.0f) / (256.0f - f)) + kPi / 2;
  if (k < 384) return std::atan((f - 256.0f) / (384.0f - f)) - kPi;
  return std::atan((f - 384.0f) / (512.0f - f)) - kPi / 2;
}

void ALu_InitPanning(ALCdevice_struct* device) {
  std::memset(device->panning, 0, sizeof device->panning);
  const Layout* layout = LayoutOf(device->format);
  if (!layout) return;  // no speakers: the table stays zero
  device->speakerCount = layout->speakerCount;
  for (int32_t k = 0; k < kMaxOutputChannels; ++k) device->outputChannelMap[k] = layout->map[k];
  const int32_t n = layout->speakersForTable;
  const Speaker* sp = layout->speakers;
  for (int32_t row = 0; row < kPanningRows; ++row) {
    float* gains = device->panning[row];
    if (n == 1) {
      // A single speaker gets full gain from each direction, as there is no pair to share it.
      gains[sp[0].channel] = 1.0f;
      continue;
    }
    float theta = ALu_LUTPosToAngle(row);
    bool placed = false;
    for (int32_t i = 0; i + 1 < n; ++i) {
      const float a0 = Radians(sp[i].degrees), a1 = Radians(sp[i + 1].degrees);
      // The half-open range gives an angle that falls exactly on a speaker to one pair only.
      if (a0 <= theta && theta < a1) {
        // t runs from 0 to a quarter turn, so the squared gains add up to 1 and loudness stays
        // even between speakers. Straight ahead in stereo gives t = 45 degrees and 0.707 on each
        // side.
        const float t = (theta - a0) * (kPi / 2) / (a1 - a0);
        gains[sp[i].channel] = std::cos(t);
        gains[sp[i + 1].channel] = std::sin(t);
        placed = true;
        break;
      }
    }
    if (placed) continue;
    // Between the last speaker and the first, around the back.
    const float first = Radians(sp[0].degrees), last = Radians(sp[n - 1].degrees);
    // Adding a full turn puts the angle after the last speaker. In quad, row 256 goes from -180 to
    // 180 degrees, halfway along the 90-degree arc from 135 to 225, so both back speakers get
    // 0.707.
    if (theta < first) theta += 2 * kPi;
    const float t = (theta - last) * (kPi / 2) / (first + 2 * kPi - last);
    gains[sp[n - 1].channel] = std::cos(t);
    gains[sp[0].channel] = std::sin(t);
  }
}
