// JPEG decoding into 32-bit pixels. Library errors return to the decoder
// through its own error manager and fail the decode; they never end the
// process.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
// The codes of its warnings.
#include <jerror.h>

#include "base/memory_manager.h"
#include "gfx/bitmap32.h"
#include "gfx/image_decode.h"

namespace {


struct ErrorManager {
  jpeg_error_mgr base;
  jmp_buf escape;
  bool rowByRow;  // a single-scan image is being read into rows as they arrive
};

// The library's message becomes the reason of the failed decode.
void ErrorExit(j_common_ptr info) {
  char message[JMSG_LENGTH_MAX] = {};
  info->err->format_message(info, message);
  Image_SetDecodeFailure("JPEG: %s", message);
  longjmp(((ErrorManager*)info->err)->escape, 1);
}

void QuietMessage(j_common_ptr) {}

// Where the data end (the input runs out, or the scan meets the end-of-image
// marker) before the last band of rows, the library would invent every
// missing row; a single-scan image read row by row instead ends its decode
// there, having cost the rows its data held. An end met in the last band
// (a writer that left out the final marker) keeps the picture.
void EmitMessage(j_common_ptr common, int level) {
  auto* errors = (ErrorManager*)common->err;
  if (level >= 0 || !errors->rowByRow) return;
  auto* info = (j_decompress_ptr)common;
  const int code = errors->base.msg_code;
  const bool dataEnd = code == JWRN_JPEG_EOF || (code == JWRN_HIT_MARKER && info->unread_marker == JPEG_EOI);
  if (!dataEnd || info->input_iMCU_row + 1 >= info->total_iMCU_rows) return;
  Image_SetDecodeFailure("JPEG: not enough image data (the data end at row %u of %u)", info->output_scanline,
                         info->output_height);
  longjmp(errors->escape, 1);
}

// Whether the data after the first scan's header can hold the picture the
// header claims. A Huffman-coded scan that codes DC coefficients first
// (every sequential scan, and the first pass of a progressive one) spends at
// least one bit on every block of each of its components, so those blocks
// are at most 8 to each byte left. Arithmetic coding gives no such bound:
// it spends next to nothing on a blank block, and the library writes a
// blank picture of any size in about 200 bytes. Such an image is bound by
// the pixel cap and the caller's limit (for a sprite, the device's largest
// texture) alone.
bool DataCanHoldTheClaim(const jpeg_decompress_struct& info) {
  if (info.arith_code || info.Ss != 0 || info.Ah != 0) return true;
  uint64_t blocks = 0;
  for (int i = 0; i < info.comps_in_scan; ++i)
    blocks += uint64_t(info.cur_comp_info[i]->width_in_blocks) * info.cur_comp_info[i]->height_in_blocks;
  return blocks <= uint64_t(info.src->bytes_in_buffer) * 8;
}

void ToRgba(const uint8_t* in, uint8_t* out, int w, int components) {
  for (int x = 0; x < w; ++x, out += 4, in += components) {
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

}  // namespace

uint8_t* JPEG_Decode(const void* data, int size, int* width, int* height, const ImageSizeLimit* limit) {
  if (!data || size <= 0) return nullptr;
  jpeg_decompress_struct info{};
  ErrorManager errors{};
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = ErrorExit;
  errors.base.output_message = QuietMessage;
  errors.base.emit_message = EmitMessage;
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
  if (!DataCanHoldTheClaim(info)) {
    Image_SetDecodeFailure("JPEG: not enough image data for %u x %u", (unsigned)info.image_width,
                           (unsigned)info.image_height);
    jpeg_destroy_decompress(&info);
    return nullptr;
  }
  // A multi-scan image is read whole into the library's coefficient buffer
  // here, before any row comes out.
  jpeg_start_decompress(&info);
  const int w = (int)info.output_width, h = (int)info.output_height, components = info.output_components;
  const size_t rowBytes = (size_t)w * 4;
  row = (uint8_t*)KX_ALLOC((size_t)w * components);
  // The picture grows as its rows arrive, from a first block of about a
  // megabyte, doubling up to the whole picture.
  constexpr size_t kFirstBlockBytes = size_t(1) << 20;
  size_t capacity = std::min((size_t)h, std::max<size_t>(1, kFirstBlockBytes / rowBytes));
  pixels = (uint8_t*)KX_ALLOC(rowBytes * capacity);
  errors.rowByRow = !jpeg_has_multiple_scans(&info);
  while (info.output_scanline < info.output_height) {
    const size_t y = info.output_scanline;
    if (y == capacity) {
      capacity = std::min((size_t)h, capacity * 2);
      auto* grown = (uint8_t*)MemoryManager::ReAlloc(pixels, rowBytes * capacity, __FILE__, __LINE__);
      if (!grown) {
        Image_SetDecodeFailure("JPEG: no memory for %d x %d", w, h);
        longjmp(errors.escape, 1);
      }
      pixels = grown;
    }
    JSAMPROW rows[1] = {row};
    if (jpeg_read_scanlines(&info, rows, 1) != 1) break;
    ToRgba(row, pixels + y * rowBytes, w, components);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  KX_FREE(row);
  *width = w;
  *height = h;
  return pixels;
}
