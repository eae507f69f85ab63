// Colour conversions shared by the colour built-ins, font and health-bar
// blending and particles. A colour is a 32-bit integer with red in the low
// byte, then green, then blue (0x00BBGGRR); the top byte is not used here.
// HSV components are on a 0..255 scale each (hue 255 stands for 360 degrees).
#pragma once
#include <cstdint>

struct ColourRGB {
  uint8_t blue, green, red;  // memory order
};

struct ColourHSV {
  float hue, saturation, value;
};

ColourRGB Colour_MakeRGB(uint8_t red, uint8_t green, uint8_t blue);
uint32_t Colour_FromRGB(ColourRGB rgb);
// Each component clamped to 0..255.
ColourHSV Colour_MakeHSV(float hue, float saturation, float value);
ColourRGB Colour_HSVToRGB(ColourHSV hsv);
ColourHSV Colour_RGBToHSV(uint32_t colour);
uint32_t Colour_FromHSV(ColourHSV hsv);
ColourHSV Colour_ToHSV(uint32_t colour);
// Per channel a x (1 - amount) + b x amount, rounded to nearest (halves to
// even); the top byte of the result is 0.
uint32_t Colour_Merge(uint32_t a, uint32_t b, double amount);
