// GIF capture: gif_open starts a capture of a given size, gif_add_surface
// appends a surface's contents as one frame (reduced to 256 colours by the
// fixed 3-3-2 palette or by the NeuQuant quantiser), gif_save writes the
// animation to a file of the save area and gif_save_buffer hands it over in
// a buffer. The stream is written by giflib.
#pragma once
#include <cstdint>

// Registers gif_add_surface, gif_save, gif_save_buffer and gif_open.
void InitGifFunctions();

// The fixed palette's index of a colour: (R >> 5) << 5 | (G >> 5) << 2 | (B >> 6).
inline uint8_t Gif_FixedIndex(uint8_t red, uint8_t green, uint8_t blue) {
  return uint8_t(((red >> 5) << 5) | ((green >> 5) << 2) | (blue >> 6));
}
