// GIF decoding of the first image into 32-bit pixels of the logical screen.
// Only what the first image needs is read: files whose later frames, block
// terminator or trailer are missing still give their first picture, as
// image viewers show it.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>

#include "base/memory_manager.h"
#include "gfx/bitmap32.h"
#include "gfx/image_decode.h"

namespace {

// The longest string one LZW code stands for.
constexpr uint64_t kGifMostPixelsPerCode = 4096;

struct Cursor {
  const uint8_t* data;
  size_t size;
  size_t at;
  bool padded;
};

// Past the end of the data one zero byte is supplied, once: it stands for the
// terminator of the last data blocks, which some writers leave out. A file
// cut short inside the image still fails, on the blocks it lacks.
int ReadFromMemory(GifFileType* gif, GifByteType* out, int count) {
  auto* c = (Cursor*)gif->UserData;
  const size_t want = (size_t)std::max(count, 0);
  size_t n = std::min(want, c->size - c->at);
  std::memcpy(out, c->data + c->at, n);
  c->at += n;
  if (n < want && !c->padded) {
    out[n++] = 0;
    c->padded = true;
  }
  return (int)n;
}

// Closes the file on every path out of the decode.
struct GifCloser {
  GifFileType* gif;
  ~GifCloser() {
    int error = 0;
    if (gif) DGifCloseFile(gif, &error);
  }
};

// The bytes of the data sub-blocks that start at `data` (a length byte, then
// that many bytes, until a length of 0): the image's coded data. A block cut
// short by the end of the file counts with what is there.
uint64_t ImageDataBytes(const uint8_t* data, size_t size) {
  uint64_t total = 0;
  for (size_t at = 0; at < size && data[at] != 0;) {
    const size_t length = data[at];
    const size_t present = std::min(length, size - at - 1);
    total += present;
    at += 1 + present;
  }
  return total;
}

bool Fail(GifFileType* gif, const char* what) {
  Image_SetDecodeFailure("GIF: %s (%s)", what, GifErrorString(gif->Error) ? GifErrorString(gif->Error) : "no detail");
  return false;
}

// The raster of the image just described, rows in display order whether or
// not they are stored interlaced, into indices (width x height bytes).
bool ReadRaster(GifFileType* gif, uint8_t* indices) {
  const GifImageDesc& d = gif->Image;
  if (!d.Interlace) {
    for (int y = 0; y < d.Height; ++y)
      if (DGifGetLine(gif, indices + (size_t)y * d.Width, d.Width) != GIF_OK) return Fail(gif, "damaged image data");
    return true;
  }
  static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass)
    for (int y = kStart[pass]; y < d.Height; y += kStep[pass])
      if (DGifGetLine(gif, indices + (size_t)y * d.Width, d.Width) != GIF_OK) return Fail(gif, "damaged image data");
  return true;
}

}  // namespace

uint8_t* GIF_Decode(const void* data, int size, int* width, int* height, const ImageSizeLimit* limit) {
  if (!data || size <= 0) return nullptr;
  Cursor cursor{(const uint8_t*)data, (size_t)size, 0, false};
  int error = 0;
  GifCloser file{DGifOpen(&cursor, ReadFromMemory, &error)};
  GifFileType* gif = file.gif;
  if (!gif) {
    Image_SetDecodeFailure("GIF: unreadable header (%s)", GifErrorString(error) ? GifErrorString(error) : "no detail");
    return nullptr;
  }
  // The records before the first image: extensions, of which a graphic
  // control block (function 249, 4 bytes, bit 0 of the first set) names the
  // transparent index.
  int transparent = -1;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) != GIF_OK) return Fail(gif, "no image before the data ends"), nullptr;
    if (type == IMAGE_DESC_RECORD_TYPE) break;
    if (type == TERMINATE_RECORD_TYPE) {
      Image_SetDecodeFailure("GIF: the file holds no image");
      return nullptr;
    }
    if (type != EXTENSION_RECORD_TYPE) continue;
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) != GIF_OK) return Fail(gif, "damaged extension block"), nullptr;
    if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] == 4) transparent = (block[1] & 1) ? block[4] : -1;
    while (block)
      if (DGifGetExtensionNext(gif, &block) != GIF_OK) return Fail(gif, "damaged extension block"), nullptr;
  }
  if (DGifGetImageDesc(gif) != GIF_OK) return Fail(gif, "damaged image descriptor"), nullptr;
  const GifImageDesc& d = gif->Image;
  if (d.Width <= 0 || d.Height <= 0 || (int64_t)d.Width * d.Height > (int64_t)kBitmap32MaxPixels) {
    Image_SetDecodeFailure("GIF: image size %d x %d at %d, %d out of range", d.Width, d.Height, d.Left, d.Top);
    return nullptr;
  }
  // The image's data can hold no more pixels than its codes can give: every
  // LZW code is at least one bit wider than the code size just read (its
  // byte is the last one read), and gives at most 4096 pixels (the longest
  // string a table of 4096 entries holds). Every byte of the image's data
  // blocks counts as code bits, so a picture the data could hold is never
  // refused, and the indices are allocated only for one they could.
  const int codeBits = std::max(1, cursor.data[cursor.at - 1] + 1);
  const uint64_t mostPixels =
      ImageDataBytes(cursor.data + cursor.at, cursor.size - cursor.at) * 8 / unsigned(codeBits) * kGifMostPixelsPerCode;
  if ((uint64_t)d.Width * d.Height > mostPixels) {
    Image_SetDecodeFailure("GIF: not enough image data for %d x %d", d.Width, d.Height);
    return nullptr;
  }
  // The picture is the logical screen with the image at its place, grown to
  // hold the image where the screen is smaller (some writers leave the
  // screen size 0), when the image's data could fill a picture of that
  // size. A screen larger than that costs memory the data never pay for:
  // the picture is then the image alone.
  int64_t w64 = std::max<int64_t>(gif->SWidth, (int64_t)d.Left + d.Width);
  int64_t h64 = std::max<int64_t>(gif->SHeight, (int64_t)d.Top + d.Height);
  int64_t left = d.Left, top = d.Top;
  if ((uint64_t)w64 * (uint64_t)h64 > mostPixels) {
    w64 = d.Width;
    h64 = d.Height;
    left = top = 0;
  }
  if (!Image_SizeAllowed("GIF", w64, h64, limit)) return nullptr;
  uint8_t* indices = (uint8_t*)KX_ALLOC((size_t)d.Width * d.Height);
  if (!ReadRaster(gif, indices)) {
    KX_FREE(indices);
    return nullptr;
  }
  const int w = (int)w64, h = (int)h64;
  auto* pixels = (uint8_t*)KX_ALLOC((size_t)w * h * 4);
  // The image's own colour table, else the global one (as every viewer
  // reads it); with neither the picture stays clear.
  const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
  if (map) {
    for (int y = 0; y < d.Height; ++y) {
      const uint8_t* in = indices + (size_t)y * d.Width;
      uint8_t* out = pixels + ((size_t)(top + y) * w + (size_t)left) * 4;
      for (int x = 0; x < d.Width; ++x, out += 4) {
        const int index = in[x];
        if (index >= map->ColorCount) continue;
        out[0] = map->Colors[index].Red;
        out[1] = map->Colors[index].Green;
        out[2] = map->Colors[index].Blue;
        out[3] = index == transparent ? 0 : 255;
      }
    }
  }
  KX_FREE(indices);
  *width = w;
  *height = h;
  return pixels;
}
