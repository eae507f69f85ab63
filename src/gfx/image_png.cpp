// PNG decoding into 32-bit pixels with optional halving, and PNG writing.
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "base/console.h"
#include "base/file_system.h"
#include "base/load_save.h"
#include "data/load_save_file.h"
#include "base/memory_manager.h"
#include "gfx/bitmap32.h"
#include "gfx/image_decode.h"

namespace {

struct PngState {
  bool failed;
  const uint8_t* data;
  size_t size;
  size_t cursor;
  int width, height;
  png_structp png;
  png_infop info;
  png_infop endInfo;
  uint8_t* image;  // a MemoryManager block of width x height x 4 bytes once read
  png_bytep* rows;
  const ImageSizeLimit* limit;  // the caller's, or none
};

struct PngModule {
  PngState* state = nullptr;
  int textureScale = 1;
};

PngModule g_png;

void ReadFromMemory(png_structp png, png_bytep out, png_size_t count) {
  auto* s = (PngState*)png_get_io_ptr(png);
  if (count > s->size - s->cursor) png_error(png, "read past the end of the PNG data");
  std::memcpy(out, s->data + s->cursor, count);
  s->cursor += count;
}

// libpng's own message becomes the reason of the failed decode (and still
// goes to standard error as the library's own handler writes it); the jump
// back to ReadPNG is the library's usual one.
void RecordError(png_structp png, png_const_charp message) {
  (void)std::fprintf(stderr, "libpng error: %s\n", message ? message : "error");  // (the reason goes on below)
  Image_SetDecodeFailure("PNG: %s", message ? message : "error");
  png_longjmp(png, 1);
}

void DestroyStructures(PngState* s) {
  if (s->png) png_destroy_read_struct(&s->png, s->info ? &s->info : nullptr, s->endInfo ? &s->endInfo : nullptr);
  s->png = nullptr;
  s->info = s->endInfo = nullptr;
}

void FreeState(PngState* s) {
  if (!s) return;
  DestroyStructures(s);
  KX_FREE(s->image);
  KX_FREE(s->rows);
  delete s;
}

// The most bytes a zlib stream of n bytes inflates to: a deflate block
// codes at most 258 bytes (the longest match) in 2 bits (a length and a
// distance code of one bit each), 1032 bytes to each byte read.
constexpr uint64_t kInflateMostPerByte = 1032;

uint32_t BigEndian32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The bytes of every IDAT chunk the data hold (a chunk cut short by the end
// of the data counts with what is there). The compressed image is exactly
// these bytes, so it can never inflate to more than kInflateMostPerByte
// times their sum.
uint64_t ImageDataBytes(const uint8_t* data, size_t size) {
  uint64_t total = 0;
  for (size_t at = 8; at <= size && size - at >= 8;) {
    const uint64_t length = BigEndian32(data + at);
    const bool imageData = std::memcmp(data + at + 4, "IDAT", 4) == 0;
    const uint64_t present = std::min<uint64_t>(length, size - at - 8);
    if (imageData) total += present;
    if (present < length) break;
    at += 8 + size_t(length) + 4;
  }
  return total;
}

// Reads every row into s->image. A non-interlaced image is read row by row
// into a block that grows as the rows arrive, so that data ending early cost
// what they held, not the size the header claims; an interlaced one revisits
// every row in each pass and is read whole into its full block.
void ReadRows(PngState* s) {
  const size_t rowBytes = size_t(s->width) * 4;
  const auto height = size_t(s->height);
  if (png_get_interlace_type(s->png, s->info) != PNG_INTERLACE_NONE) {
    s->image = static_cast<uint8_t*>(MemoryManager::Alloc(rowBytes * height, __FILE__, __LINE__, false));
    if (!s->image) png_error(s->png, "no memory for the image");
    s->rows = (png_bytep*)KX_ALLOC(sizeof(png_bytep) * height);
    for (size_t y = 0; y < height; ++y) s->rows[y] = s->image + y * rowBytes;
    png_read_image(s->png, s->rows);
    return;
  }
  constexpr size_t kFirstBlockBytes = size_t(1) << 20;
  size_t capacity = std::min(height, std::max<size_t>(1, kFirstBlockBytes / rowBytes));
  s->image = static_cast<uint8_t*>(MemoryManager::Alloc(rowBytes * capacity, __FILE__, __LINE__, false));
  if (!s->image) png_error(s->png, "no memory for the image");
  for (size_t y = 0; y < height; ++y) {
    if (y == capacity) {
      capacity = std::min(height, capacity * 2);
      auto* grown = static_cast<uint8_t*>(MemoryManager::Grow(s->image, rowBytes * capacity, __FILE__, __LINE__));
      if (!grown) png_error(s->png, "no memory for the image");
      s->image = grown;
    }
    png_read_row(s->png, s->image + y * rowBytes, nullptr);
  }
}

// Every image becomes 8-bit RGBA: palettes and grey are expanded, 16-bit
// channels cut to 8, and images without alpha get an opaque alpha byte.
void SetTransforms(png_structp png, png_infop info) {
  int depth = png_get_bit_depth(png, info), type = png_get_color_type(png, info);
  if (depth == 16) png_set_strip_16(png);
  if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  if (!(type & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS))
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
}

// Reads the header (and with wholeImage the pixels) into the state.
bool ReadPNG(PngState* s, bool wholeImage) {
  if (s->size < 8 || png_sig_cmp(s->data, 0, 8) != 0) {
    ErrorConsole->Output("Not a PNG\n");
    Image_SetDecodeFailure("PNG: no PNG signature");
    ErrorConsole->Output("ReadPNG :: a PNG error occured\n");
    s->failed = true;
    return false;
  }
  s->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, RecordError, nullptr);
  if (s->png) s->info = png_create_info_struct(s->png);
  if (s->info) s->endInfo = png_create_info_struct(s->png);
  if (!s->endInfo || setjmp(png_jmpbuf(s->png))) {
    DestroyStructures(s);
    s->failed = true;
    ErrorConsole->Output("ReadPNG :: a PNG error occured\n");
    return false;
  }
  s->cursor = 8;
  png_set_read_fn(s->png, s, ReadFromMemory);
  png_set_sig_bytes(s->png, 8);
  png_read_info(s->png, s->info);
  png_uint_32 w = png_get_image_width(s->png, s->info), h = png_get_image_height(s->png, s->info);
  if (w == 0 || h == 0 || (uint64_t)w * h > (uint64_t)kBitmap32MaxPixels) png_error(s->png, "image size out of range");
  if (!Image_SizeAllowed("PNG", w, h, s->limit)) {
    // Not a fault of the file but more than the caller can use: the decode
    // fails with that reason alone, which the caller reports.
    DestroyStructures(s);
    s->failed = true;
    return false;
  }
  // The pixels as stored (every row at the file's own bit depth), before
  // the transforms widen them.
  const uint64_t storedBytes =
      ((uint64_t)w * h * png_get_channels(s->png, s->info) * png_get_bit_depth(s->png, s->info) + 7) / 8;
  SetTransforms(s->png, s->info);
  png_read_update_info(s->png, s->info);
  if (png_get_rowbytes(s->png, s->info) != (size_t)w * 4) png_error(s->png, "unexpected row size");
  s->width = (int)w;
  s->height = (int)h;
  if (!wholeImage) return true;
  // The stored pixels must come out of the compressed data present: a
  // header that claims more than those bytes could ever inflate to is
  // refused before anything is allocated or read.
  if (storedBytes > ImageDataBytes(s->data, s->size) * kInflateMostPerByte)
    png_error(s->png, "Not enough image data for the size in the header");
  ReadRows(s);
  return true;
}

PngState* NewState(const void* data, int size) {
  auto* s = new PngState{};
  s->data = (const uint8_t*)data;
  s->size = data && size > 0 ? (size_t)size : 0;
  return s;
}

struct PngWriter {
  LoadSaveFile* file;
  bool failed;
};

void WriteToFile(png_structp png, png_bytep data, png_size_t count) {
  auto* w = (PngWriter*)png_get_io_ptr(png);
  if (count > 0x7FFFFFFF || LoadSaveFile_Write(w->file, data, 1, (int32_t)count) != (int32_t)count) w->failed = true;
}

void FlushNothing(png_structp) {}

}  // namespace

void PNG_SetTextureScale(int scale) { g_png.textureScale = std::max(scale, 1); }

int PNG_GetTextureScale() { return g_png.textureScale; }

void PNG_Free() {
  FreeState(g_png.state);
  g_png.state = nullptr;
}

uint8_t* PNG_Decode(const void* data, int size, int* width, int* height, bool applyScale) {
  if (!g_png.state) {
    PngState* s = NewState(data, size);
    if (!ReadPNG(s, true)) {
      FreeState(s);
      *width = *height = -1;
      return nullptr;
    }
    g_png.state = s;
    // Halved once per power of two of the scale, while both sides allow it.
    for (int scale = applyScale ? g_png.textureScale : 1; scale >= 2; scale /= 2) {
      if (s->width < 2 || s->height < 2) break;
      HalfTextureRGBA(s->width / 2, s->height / 2, s->image, s->width, s->height, s->image);
      s->width /= 2;
      s->height /= 2;
    }
  }
  *width = g_png.state->width;
  *height = g_png.state->height;
  return g_png.state->image;
}

uint8_t* PNG_DecodeToBlock(const void* data, int size, int* width, int* height, const ImageSizeLimit* limit) {
  PngState* s = NewState(data, size);
  s->limit = limit;
  uint8_t* image = nullptr;
  if (ReadPNG(s, true)) std::swap(image, s->image);
  *width = image ? s->width : -1;
  *height = image ? s->height : -1;
  FreeState(s);
  return image;
}

bool PNG_GetSize(const void* data, int size, int* width, int* height) {
  PngState* s = NewState(data, size);
  bool ok = ReadPNG(s, false);
  *width = ok ? s->width : -1;
  *height = ok ? s->height : -1;
  FreeState(s);
  return ok;
}

void HalfTextureRGBA(int newWidth, int newHeight, uint8_t* destination, int sourceWidth, int sourceHeight,
                     const uint8_t* source) {
  if (newWidth <= 0 || newHeight <= 0 || sourceWidth <= 0 || sourceHeight <= 0) return;
  const int64_t columnStep = (int64_t)sourceWidth * 65536 / newWidth, rowStep = (int64_t)sourceHeight * 65536 / newHeight;
  for (int i = 0; i < newHeight; ++i) {
    int row = (int)std::min<int64_t>((i * rowStep) >> 16, sourceHeight - 1), row1 = std::min(row + 1, sourceHeight - 1);
    for (int j = 0; j < newWidth; ++j) {
      int col = (int)std::min<int64_t>((j * columnStep) >> 16, sourceWidth - 1), col1 = std::min(col + 1, sourceWidth - 1);
      const uint8_t* a = source + ((size_t)row * sourceWidth + col) * 4;
      const uint8_t* b = source + ((size_t)row * sourceWidth + col1) * 4;
      const uint8_t* c = source + ((size_t)row1 * sourceWidth + col) * 4;
      const uint8_t* d = source + ((size_t)row1 * sourceWidth + col1) * 4;
      uint8_t out[4];
      for (int k = 0; k < 4; ++k) out[k] = (uint8_t)((a[k] + b[k] + c[k] + d[k]) / 4);
      std::memcpy(destination + ((size_t)i * newWidth + j) * 4, out, 4);
    }
  }
}

Status write_png_file(const char* name, const void* pixels, int width, int height) {
  if (!name || !pixels || width <= 0 || height <= 0) return false;
  char path[2048];
  if (!LoadSave_SaveFileName(path, (int)sizeof path, name)) return false;  // refused by the sandbox
  File_CreatePathDirectories(path);
  PngWriter writer{LoadSaveFile_Open(path, "wb"), false};
  if (!writer.file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) {
    ErrorConsole->Output("[write_png_file] png_create_write_struct failed\n");
    LoadSaveFile_Discard(writer.file);  // nothing half made reaches the disk
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    ErrorConsole->Output("[write_png_file] png_create_info_struct failed\n");
    png_destroy_write_struct(&png, nullptr);
    LoadSaveFile_Discard(writer.file);  // nothing half made reaches the disk
    return false;
  }
  png_bytep* volatile rows = nullptr;
  const char* volatile stage = "[write_png_file] Error during init_io\n";
  if (setjmp(png_jmpbuf(png))) {
    ErrorConsole->Output("%s", stage);
    KX_FREE(rows);
    png_destroy_write_struct(&png, &info);
    LoadSaveFile_Discard(writer.file);  // nothing half made reaches the disk
    return false;
  }
  png_set_write_fn(png, &writer, WriteToFile, FlushNothing);
  stage = "[write_png_file] Error during writing header\n";
  png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  stage = "[write_png_file] Error during writing bytes";
  rows = (png_bytep*)KX_ALLOC(sizeof(png_bytep) * (size_t)height);
  for (int y = 0; y < height; ++y) rows[y] = (png_bytep)pixels + (size_t)y * width * 4;
  png_write_image(png, rows);
  stage = "[write_png_file] Error during end of write";
  png_write_end(png, info);
  KX_FREE(rows);
  png_destroy_write_struct(&png, &info);
  // A picture some of whose bytes did not go in is not written at all.
  if (writer.failed) {
    LoadSaveFile_Discard(writer.file);
    return false;
  }
  return LoadSaveFile_Close(HostWriteSite{"png"}, writer.file);
}
