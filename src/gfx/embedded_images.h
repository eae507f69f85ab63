// The images built into the program: the program's icon (0), the particle
// shapes (1-14, for pt_shape_pixel to pt_shape_snow), the debug overlay's
// font (15), a soft particle (16, PNG) and the built-in splash (17, PNG).
//
// Table layout (little-endian 32-bit words): the image count n, then for each
// image its size in bytes and its offset from the table's start, then the
// image bytes. An image is a PNG file or a raw block: "RAW ", width, height,
// a format word (0: 32-bit pixels, bytes R, G, B, A in memory order), then
// width x height x 4 bytes of pixels. Images 0 to 14 are raw 64 x 64, image
// 15 raw 256 x 128.
#pragma once
#include <cstdint>

struct DeviceTexture;

constexpr int kEmbeddedImageCount = 18;

// The program's table with every image drawn (read-only afterwards).
const uint8_t* EmbeddedImage_ProgramTable();
// Sets the program's table, each image of it drawn when it is first read.
void EmbeddedImage_UseProgramTable();
// Image n of the program's own table (whichever table is set), with its
// size; null for an index out of range.
const uint8_t* EmbeddedImage_ProgramImage(int n, int* size);
// Remembers a table and adds up its image sizes.
void EmbeddedImage_SetTable(const uint8_t* table);
// A texture made from image n (no data is passed for an index out of range).
DeviceTexture* EmbeddedImage_Get(int n);
// Image n's bytes and size; null and 0 for an index out of range.
const uint8_t* EmbeddedImage_GetData(int n);
int EmbeddedImage_GetSize(int n);
// Whether an address lies inside the table's image data.
bool EmbeddedImage_Contains(const void* address);

// Where each character's glyph lies on the font picture (image 15): x, y,
// width and height in pixels; 13 pixels high, 11 wide with the spacing;
// characters without a glyph (control codes, codes above 126) are all zero.
struct DebugFontGlyph {
  uint8_t x, y, width, height;
};
const DebugFontGlyph* EmbeddedImage_DebugFontGlyphs();  // 256 entries
