// PNG decoding into 32-bit pixels with optional halving, and PNG writing.
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/console.h"
#include "base/file_system.h"
#include "base/load_save.h"
#include "data/load_save_file.h"
#include "base/memory_manager.h"
#include "gfx/bitmap32.h"
#include "gfx/image_decode.h"

namespace {

// Images above this many pixels are refused rather than allocated.

struct PngState {
  bool failed;
  const uint8_t* data;
  size_t size;
  size_t cursor;
  int width, height;
  png_structp png;
  png_infop info;
  png_infop endInfo;
  uint8_t* image;
  png_bytep* rows;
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
  std::fprintf(stderr, "libpng error: %s\n", message ? message : "error");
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
  delete[] s->image;
  KX_FREE(s->rows);
  delete s;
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
  SetTransforms(s->png, s->info);
  png_read_update_info(s->png, s->info);
  if (png_get_rowbytes(s->png, s->info) != (size_t)w * 4) png_error(s->png, "unexpected row size");
  s->width = (int)w;
  s->height = (int)h;
  if (!wholeImage) return true;
  if (!s->image) s->image = new uint8_t[(size_t)w * h * 4];
  s->rows = (png_bytep*)KX_ALLOC(sizeof(png_bytep) * h);
  for (png_uint_32 y = 0; y < h; ++y) s->rows[y] = s->image + (size_t)y * w * 4;
  png_read_image(s->png, s->rows);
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

bool write_png_file(const char* name, const void* pixels, int width, int height) {
  if (!name || !pixels || width <= 0 || height <= 0) return false;
  char path[2048];
  LoadSave_SaveFileName(path, (int)sizeof path, name);
  if (!path[0]) return false;  // refused by the sandbox
  File_CreatePathDirectories(path);
  PngWriter writer{LoadSaveFile_Open(path, "wb"), false};
  if (!writer.file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) {
    ErrorConsole->Output("[write_png_file] png_create_write_struct failed\n");
    LoadSaveFile_Close(writer.file);
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    ErrorConsole->Output("[write_png_file] png_create_info_struct failed\n");
    png_destroy_write_struct(&png, nullptr);
    LoadSaveFile_Close(writer.file);
    return false;
  }
  png_bytep* volatile rows = nullptr;
  const char* volatile stage = "[write_png_file] Error during init_io\n";
  if (setjmp(png_jmpbuf(png))) {
    ErrorConsole->Output("%s", stage);
    KX_FREE(rows);
    png_destroy_write_struct(&png, &info);
    LoadSaveFile_Close(writer.file);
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
  bool saved = LoadSaveFile_Close(writer.file);
  return saved && !writer.failed;
}
