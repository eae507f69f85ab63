#include <cstring>

#include "base/memory_manager.h"
#include "gfx/image_decode.h"

uint8_t* Image_DecodeByContent(const void* data, int size, int* width, int* height) {
  const auto* b = static_cast<const uint8_t*>(data);
  *width = *height = 0;
  if (!data || size <= 0) return nullptr;
  uint8_t* pixels = nullptr;
  if (size >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) pixels = JPEG_Decode(data, size, width, height);
  if (!pixels && size >= 4 && std::memcmp(b, "GIF8", 4) == 0) pixels = GIF_Decode(data, size, width, height);
  if (!pixels && size >= 4 && b[0] == 0x89 && std::memcmp(b + 1, "PNG", 3) == 0) {
    // The PNG decoder keeps its image: copy it out and let it go.
    if (const uint8_t* png = PNG_Decode(data, size, width, height, false)) {
      const size_t bytes = size_t(*width) * size_t(*height) * 4;
      pixels = static_cast<uint8_t*>(KX_ALLOC(bytes));
      std::memcpy(pixels, png, bytes);
    }
    PNG_Free();
  }
  if (!pixels || *width <= 0 || *height <= 0) {
    KX_FREE(pixels);
    *width = *height = 0;
    return nullptr;
  }
  return pixels;
}
