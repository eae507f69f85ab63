/*
 * Converts packed colours to and from HSV and blends two of them channel by channel. The
 * arithmetic runs in doubles, on channels scaled to 0..1 for HSV and on 0..255 for blending.
 * Results are clamped at the end, so out-of-range input cannot spill into a neighbouring channel.
 */
#include "base/colour.h"

#include <cmath>

namespace {
// Every clamp here sends NaN to 0 before any cast to an integer.
float Clamp255(float v) { return !(v >= 0.0f) ? 0.0f : (v > 255.0f ? 255.0f : v); }

// Rounds halves up: 0.5 gives 127.5, then 128. NaN fails both comparisons and becomes 0.
uint8_t ChannelByte(double channel) {
  double v = std::floor(channel * 255.0 + 0.5);
  return v > 254.0 ? 255 : (!(v >= 0.0) ? 0 : uint8_t(v));
}

// The amount is not limited to 0..1: merging 100 and 200 by 2 gives 300, cut to 255.
uint8_t MergeChannel(uint32_t a, uint32_t b, int shift, double amount) {
  double ca = double((a >> shift) & 0xFF), cb = double((b >> shift) & 0xFF);
  double v = std::nearbyint(ca * (1.0 - amount) + cb * amount);
  return v > 255.0 ? 255 : (!(v >= 0.0) ? 0 : uint8_t(v));
}
}  // namespace

ColourRGB Colour_MakeRGB(uint8_t red, uint8_t green, uint8_t blue) { return ColourRGB{blue, green, red}; }

uint32_t Colour_FromRGB(ColourRGB rgb) { return uint32_t(rgb.red) | uint32_t(rgb.green) << 8 | uint32_t(rgb.blue) << 16; }

ColourHSV Colour_MakeHSV(float hue, float saturation, float value) {
  return ColourHSV{Clamp255(hue), Clamp255(saturation), Clamp255(value)};
}

ColourRGB Colour_HSVToRGB(ColourHSV hsv) {
  double s = hsv.saturation / 255.0, v = hsv.value / 255.0;
  double r = v, g = v, b = v;
  if (s != 0.0) {
    double h = hsv.hue * 360.0 / 255.0;
    // Hue 255 is 360 degrees and wraps to red here; this also keeps the sector within 0..5.
    if (!(h >= 0.0 && h < 360.0)) h = 0.0;
    int sector = int(h / 60.0);
    double f = h / 60.0 - sector;
    double p = v * (1.0 - s), q = v * (1.0 - s * f), t = v * (1.0 - s * (1.0 - f));
    switch (sector) {
      case 0: r = v; g = t; b = p; break;
      case 1: r = q; g = v; b = p; break;
      case 2: r = p; g = v; b = t; break;
      case 3: r = p; g = q; b = v; break;
      case 4: r = t; g = p; b = v; break;
      default: r = v; g = p; b = q; break;
    }
  }
  return Colour_MakeRGB(ChannelByte(r), ChannelByte(g), ChannelByte(b));
}

ColourHSV Colour_RGBToHSV(uint32_t colour) {
  double r = (colour & 0xFF) / 255.0, g = ((colour >> 8) & 0xFF) / 255.0, b = ((colour >> 16) & 0xFF) / 255.0;
  double max = std::fmax(r, std::fmax(g, b)), min = std::fmin(r, std::fmin(g, b));
  double hue = 0.0, saturation = 0.0;
  if (max != 0.0) {
    saturation = (max - min) / max;
    if (saturation != 0.0) {
      double delta = max - min;
      // max is a copy of one of the channels, so exact comparison works. Pure blue gives 240
      // degrees, stored as 170.
      if (r == max) hue = 60.0 * (g - b) / delta;
      else if (g == max) hue = 60.0 * (b - r) / delta + 120.0;
      else hue = 60.0 * (r - g) / delta + 240.0;
      // Only the red branch can go negative: magenta gives -60, which becomes 300.
      if (hue < 0.0) hue += 360.0;
    }
  }
  return Colour_MakeHSV(float(hue * 255.0 / 360.0), float(saturation * 255.0), float(max * 255.0));
}

uint32_t Colour_FromHSV(ColourHSV hsv) { return Colour_FromRGB(Colour_HSVToRGB(hsv)); }

ColourHSV Colour_ToHSV(uint32_t colour) { return Colour_RGBToHSV(colour); }

uint32_t Colour_Merge(uint32_t a, uint32_t b, double amount) {
  return uint32_t(MergeChannel(a, b, 0, amount)) | uint32_t(MergeChannel(a, b, 8, amount)) << 8 |
         uint32_t(MergeChannel(a, b, 16, amount)) << 16;
}
