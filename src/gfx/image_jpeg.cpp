// JPEG decoding into 32-bit pixels. Library errors return to the decoder
// through its own error manager and fail the decode; they never end the
// process.
#include <csetjmp>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "base/memory_manager.h"
#include "gfx/bitmap32.h"
#include "gfx/image_decode.h"

namespace {


struct ErrorManager {
  jpeg_error_mgr base;
  jmp_buf escape;
};

// The library's message becomes the reason of the failed decode.
void ErrorExit(j_common_ptr info) {
  char message[JMSG_LENGTH_MAX] = {};
  info->err->format_message(info, message);
  Image_SetDecodeFailure("JPEG: %s", message);
  longjmp(((ErrorManager*)info->err)->escape, 1);
}

void QuietMessage(j_common_ptr) {}

}  // namespace

uint8_t* JPEG_Decode(const void* data, int size, int* width, int* height, const ImageSizeLimit* limit) {
  if (!data || size <= 0) return nullptr;
  jpeg_decompress_struct info{};
  ErrorManager errors{};
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = ErrorExit;
  errors.base.output_message = QuietMessage;
  uint8_t* volatile pixels = nullptr;
  uint8_t* volatile row = nullptr;
  if (setjmp(errors.escape)) {
    jpeg_destroy_decompress(&info);
    KX_FREE(pixels);
    KX_FREE(row);
    return nullptr;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, (const unsigned char*)data, (unsigned long)size);
  int header;
  while ((header = jpeg_read_header(&info, FALSE)) == JPEG_HEADER_TABLES_ONLY) {
  }
  // The pixel cap and the caller's limit are checked on the header's size,
  // before the decompressor sizes its buffers (a progressive image keeps all
  // its coefficients).
  if (header != JPEG_HEADER_OK) Image_SetDecodeFailure("JPEG: the header ends early");
  if (header != JPEG_HEADER_OK || !Image_SizeAllowed("JPEG", info.image_width, info.image_height, limit)) {
    jpeg_destroy_decompress(&info);
    return nullptr;
  }
  jpeg_start_decompress(&info);
  const int w = (int)info.output_width, h = (int)info.output_height, components = info.output_components;
  pixels = (uint8_t*)KX_ALLOC((size_t)w * h * 4);
  row = (uint8_t*)KX_ALLOC((size_t)w * components);
  while (info.output_scanline < info.output_height) {
    int y = (int)info.output_scanline;
    JSAMPROW rows[1] = {row};
    if (jpeg_read_scanlines(&info, rows, 1) != 1) break;
    uint8_t* out = pixels + (size_t)y * w * 4;
    for (int x = 0; x < w; ++x, out += 4) {
      const uint8_t* in = row + (size_t)x * components;
      if (components == 1) {
        out[0] = out[1] = out[2] = in[0];
        out[3] = 255;
      } else if (components == 3) {
        out[0] = in[0], out[1] = in[1], out[2] = in[2], out[3] = 255;
      } else if (components == 4) {
        out[0] = in[0], out[1] = in[1], out[2] = in[2], out[3] = in[3];
      }
    }
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  KX_FREE(row);
  *width = w;
  *height = h;
  return pixels;
}
