// Image decoding (PNG, JPEG, GIF) into 32-bit pixels, bytes red, green,
// blue, alpha, top row first, and PNG writing. Every decoder bounds its reads
// by the data size and its writes by the image; a damaged image fails the
// decode with null, never the process.
#pragma once
#include <cstdint>

#include "base/status.h"

// The largest picture a caller can use (the graphics device's largest
// texture, say). A decoder given one checks the size in the header against
// it before any pixel is allocated or read, and fails the decode when the
// picture is wider or higher, leaving the header's size in refusedWidth and
// refusedHeight for the caller's message.
struct ImageSizeLimit {
  int64_t width, height;
  mutable int64_t refusedWidth = 0, refusedHeight = 0;
};

// JPEG and GIF results come from MemoryManager::Alloc; the caller frees them.
uint8_t* JPEG_Decode(const void* data, int size, int* width, int* height, const ImageSizeLimit* limit = nullptr);
uint8_t* GIF_Decode(const void* data, int size, int* width, int* height, const ImageSizeLimit* limit = nullptr);

// The PNG result belongs to the one decoder state: every call returns the
// image already held until PNG_Free, so callers free after each decode. With
// applyScale the global texture scale halves the image (2 once, 4 twice, ...).
// Null with width and height -1 on failure.
uint8_t* PNG_Decode(const void* data, int size, int* width, int* height, bool applyScale);
// The same decode at full size into a new MemoryManager block that the
// caller frees, without the decoder state: the pixels are read once, into
// the block the caller keeps. Null with -1, -1 on failure.
uint8_t* PNG_DecodeToBlock(const void* data, int size, int* width, int* height,
                           const ImageSizeLimit* limit = nullptr);
bool PNG_GetSize(const void* data, int size, int* width, int* height);
void PNG_Free();
void PNG_SetTextureScale(int scale);
int PNG_GetTextureScale();

// Half-size filter: each output pixel averages the 2 x 2 source block under
// it. The destination may be the source.
void HalfTextureRGBA(int newWidth, int newHeight, uint8_t* destination, int sourceWidth, int sourceHeight,
                     const uint8_t* source);

// Writes pixels as an RGBA PNG into the save area, making missing folders.
Status write_png_file(const char* name, const void* pixels, int width, int height);

// Decodes an image recognised by its first bytes (FF D8 FF JPEG, "GIF8"
// GIF, 0x89 "PNG" PNG; never by a file name), each decoder tried in that
// order until one succeeds, at full size. A new MemoryManager block the
// caller frees, or null.
uint8_t* Image_DecodeByContent(const void* data, int size, int* width, int* height,
                               const ImageSizeLimit* limit = nullptr);

// For the decoders: whether a picture of the header's size is within the
// pixel cap and the limit (none: the cap alone); when not, the reason
// ("<format>: image size W x H ...") is set and false returned.
bool Image_SizeAllowed(const char* format, int64_t width, int64_t height, const ImageSizeLimit* limit);

// Why the last failed decode of this thread failed, in a few words for a
// console line ("" when no decoder has failed since the last
// Image_DecodeByContent began). The decoders fill it through
// Image_SetDecodeFailure, printf style.
const char* Image_DecodeFailure();
void Image_SetDecodeFailure(const char* format, ...) __attribute__((format(printf, 1, 2)));
