/*
 * Decodes an in-memory image chosen by its first bytes and keeps a text saying why a decode
 * failed. Image_DecodeByContent picks the decoder, and Image_SizeAllowed checks dimensions against
 * the pixel limit and an optional limit from the caller. The text is emptied at the start of a
 * decode and again on success.
 */
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/memory_manager.h"
#include "gfx/bitmap32.h"
#include "gfx/image_decode.h"

namespace {

// Decodes run on the main thread and on the loaders' threads alike, so each
// keeps its own reason.
thread_local char t_failure[256];

// The length is tested first, so data shorter than the signature is not read past its end.
bool StartsWith(const uint8_t* b, int size, const char* magic, int n) { return size >= n && std::memcmp(b, magic, size_t(n)) == 0; }

}  // namespace

const char* Image_DecodeFailure() { return t_failure; }

void Image_SetDecodeFailure(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(t_failure, sizeof t_failure, format, args);
  va_end(args);
}

bool Image_SizeAllowed(const char* format, int64_t width, int64_t height, const ImageSizeLimit* limit) {
  if (width <= 0 || height <= 0 || width * height > kBitmap32MaxPixels) {
    Image_SetDecodeFailure("%s: image size %lld x %lld out of range", format, (long long)width, (long long)height);
    return false;
  }
  if (limit && (width > limit->width || height > limit->height)) {
    // The refused size is recorded only here, not when the general range test above fails. The
    // fields are written through a const pointer, so they must stay mutable.
    limit->refusedWidth = width;
    limit->refusedHeight = height;
    Image_SetDecodeFailure("%s: image size %lld x %lld is above the most that can be used, %lld x %lld", format,
                           (long long)width, (long long)height, (long long)limit->width, (long long)limit->height);
    return false;
  }
  return true;
}

uint8_t* Image_DecodeByContent(const void* data, int size, int* width, int* height, const ImageSizeLimit* limit) {
  const auto* b = static_cast<const uint8_t*>(data);
  *width = *height = 0;
  t_failure[0] = '\0';
  if (!data || size <= 0) {
    Image_SetDecodeFailure("the file is empty");
    return nullptr;
  }
  const bool jpeg = StartsWith(b, size, "\xFF\xD8\xFF", 3), gif = StartsWith(b, size, "GIF8", 4),
             png = StartsWith(b, size, "\x89PNG", 4);
  uint8_t* pixels = nullptr;
  if (jpeg) pixels = JPEG_Decode(data, size, width, height, limit);
  if (!pixels && gif) pixels = GIF_Decode(data, size, width, height, limit);
  if (!pixels && png) pixels = PNG_DecodeToBlock(data, size, width, height, limit);
  if (!jpeg && !gif && !png) Image_SetDecodeFailure("not a PNG, JPEG or GIF image (unknown first bytes)");
  if (!pixels || *width <= 0 || *height <= 0) {
    KX_FREE(pixels);
    *width = *height = 0;
    // A reason already set during decoding is kept; this general text only fills in when there is
    // none.
    if (!t_failure[0]) Image_SetDecodeFailure("the image could not be decoded");
    return nullptr;
  }
  t_failure[0] = '\0';
  return pixels;
}
