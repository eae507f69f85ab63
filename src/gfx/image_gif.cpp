// GIF decoding of the first image into 32-bit pixels of the logical screen.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>

#include "base/memory_manager.h"
#include "gfx/bitmap32.h"
#include "gfx/image_decode.h"

namespace {


struct Cursor {
  const uint8_t* data;
  size_t size;
  size_t at;
};

int ReadFromMemory(GifFileType* gif, GifByteType* out, int count) {
  auto* c = (Cursor*)gif->UserData;
  size_t n = std::min((size_t)std::max(count, 0), c->size - c->at);
  std::memcpy(out, c->data + c->at, n);
  c->at += n;
  return (int)n;
}

int TransparentIndex(const SavedImage& image) {
  for (int i = 0; i < image.ExtensionBlockCount; ++i) {
    const ExtensionBlock& e = image.ExtensionBlocks[i];
    if (e.Function == GRAPHICS_EXT_FUNC_CODE && e.ByteCount == 4 && (e.Bytes[0] & 1)) return e.Bytes[3];
  }
  return -1;
}

}  // namespace

uint8_t* GIF_Decode(const void* data, int size, int* width, int* height) {
  if (!data || size <= 0) return nullptr;
  Cursor cursor{(const uint8_t*)data, (size_t)size, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&cursor, ReadFromMemory, &error);
  if (!gif) return nullptr;
  if (DGifSlurp(gif) != GIF_OK || gif->ImageCount < 1 || gif->SWidth <= 0 || gif->SHeight <= 0 ||
      (uint64_t)gif->SWidth * gif->SHeight > (uint64_t)kBitmap32MaxPixels) {
    DGifCloseFile(gif, &error);
    return nullptr;
  }
  const int w = gif->SWidth, h = gif->SHeight;
  auto* pixels = (uint8_t*)KX_ALLOC((size_t)w * h * 4);
  const SavedImage& image = gif->SavedImages[0];
  const ColorMapObject* map = gif->SColorMap ? gif->SColorMap : image.ImageDesc.ColorMap;
  if (map && image.RasterBits) {
    const int transparent = TransparentIndex(image);
    // The first image lies at its own place on the screen; the rest of the
    // screen stays clear.
    const GifImageDesc& d = image.ImageDesc;
    for (int y = 0; y < d.Height; ++y) {
      int sy = d.Top + y;
      if (sy < 0 || sy >= h) continue;
      for (int x = 0; x < d.Width; ++x) {
        int sx = d.Left + x;
        if (sx < 0 || sx >= w) continue;
        int index = image.RasterBits[(size_t)y * d.Width + x];
        if (index >= map->ColorCount) continue;
        uint8_t* out = pixels + ((size_t)sy * w + sx) * 4;
        out[0] = map->Colors[index].Red;
        out[1] = map->Colors[index].Green;
        out[2] = map->Colors[index].Blue;
        out[3] = index == transparent ? 0 : 255;
      }
    }
  }
  DGifCloseFile(gif, &error);
  *width = w;
  *height = h;
  return pixels;
}
