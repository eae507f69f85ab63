// Small images made in memory for the decoder tests: PNG in every colour
// type and depth, JPEG, GIF and BMP, each with the pixels a decoder should
// give (bytes red, green, blue, alpha, top row first).
#pragma once
#include <gif_lib.h>
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <vector>
// jpeglib.h needs FILE and size_t first.
#include <jpeglib.h>

struct ImageFixture {
  std::vector<uint8_t> file;
  std::vector<uint8_t> rgba;
};

// One sample of channel c at (x, y) in a depth's range.
inline int FixtureSample(int x, int y, int c, int depth) {
  int range = depth == 16 ? 65536 : 1 << depth;
  return ((x * 5 + y * 3 + c * 7) * (depth == 16 ? 997 : 1)) % range;
}

inline uint8_t To8(int v, int depth) { return depth == 16 ? (uint8_t)(v >> 8) : (uint8_t)(v * 255 / ((1 << depth) - 1)); }

inline void PngAppend(png_structp png, png_bytep data, png_size_t n) {
  auto* out = (std::vector<uint8_t>*)png_get_io_ptr(png);
  out->insert(out->end(), data, data + n);
}

// A PNG of the colour type and depth; palettes and 8-bit grey can carry a
// transparency chunk.
inline ImageFixture MakePngFixture(int w, int h, int type, int depth, bool interlace = false, bool transparency = false) {
  ImageFixture f;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &f.file, PngAppend, nullptr);
  png_set_IHDR(png, info, w, h, depth, type, interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  const int entries = type == PNG_COLOR_TYPE_PALETTE ? 1 << depth : 0;
  std::vector<png_color> palette(entries);
  std::vector<png_byte> alphas(entries);
  for (int i = 0; i < entries; ++i) {
    palette[i] = png_color{(png_byte)(i * 17), (png_byte)(255 - i * 9), (png_byte)(i * 3)};
    alphas[i] = (png_byte)(255 - i * 11);
  }
  if (entries) png_set_PLTE(png, info, palette.data(), entries);
  if (transparency && entries) png_set_tRNS(png, info, alphas.data(), entries, nullptr);
  png_color_16 transparentGrey{};
  transparentGrey.gray = (png_uint_16)FixtureSample(1, 0, 0, depth);
  if (transparency && type == PNG_COLOR_TYPE_GRAY) png_set_tRNS(png, info, nullptr, 0, &transparentGrey);
  png_write_info(png, info);
  if (depth == 16) png_set_swap(png);  // rows below are little-endian words

  const int channels = type == PNG_COLOR_TYPE_RGB ? 3 : type == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                       : type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2 : 1;
  f.rgba.resize((size_t)w * h * 4);
  std::vector<std::vector<uint8_t>> rows(h, std::vector<uint8_t>((size_t)w * channels * 2 + 8, 0));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* out = &f.rgba[((size_t)y * w + x) * 4];
      int s[4];
      for (int c = 0; c < channels; ++c) s[c] = FixtureSample(x, y, c, depth);
      // pack the samples
      for (int c = 0; c < channels; ++c) {
        if (depth == 16) {
          uint16_t v = (uint16_t)s[c];
          std::memcpy(&rows[y][((size_t)x * channels + c) * 2], &v, 2);
        } else if (depth == 8) {
          rows[y][(size_t)x * channels + c] = (uint8_t)s[c];
        } else {
          int bit = x * depth;
          rows[y][bit / 8] |= (uint8_t)(s[c] << (8 - depth - bit % 8));
        }
      }
      switch (type) {
        case PNG_COLOR_TYPE_PALETTE:
          out[0] = palette[s[0]].red, out[1] = palette[s[0]].green, out[2] = palette[s[0]].blue;
          out[3] = transparency ? alphas[s[0]] : 255;
          break;
        case PNG_COLOR_TYPE_GRAY:
          out[0] = out[1] = out[2] = To8(s[0], depth);
          out[3] = transparency && s[0] == (int)transparentGrey.gray ? 0 : 255;
          break;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
          out[0] = out[1] = out[2] = To8(s[0], depth);
          out[3] = To8(s[1], depth);
          break;
        default:
          for (int c = 0; c < 3; ++c) out[c] = To8(s[c], depth);
          out[3] = channels == 4 ? To8(s[3], depth) : 255;
      }
    }
  }
  std::vector<png_bytep> pointers(h);
  for (int y = 0; y < h; ++y) pointers[y] = rows[y].data();
  png_write_image(png, pointers.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return f;
}

inline std::vector<uint8_t> MakePng(int w, int h) { return MakePngFixture(w, h, PNG_COLOR_TYPE_RGB_ALPHA, 8).file; }

inline std::vector<uint8_t> FixturePixels(int w, int h) { return MakePngFixture(w, h, PNG_COLOR_TYPE_RGB_ALPHA, 8).rgba; }

// A JPEG made by the library at quality 100, grey (1 component) or RGB (3),
// optionally progressive (the library's scans, or the `scans` given) and
// arithmetic-coded; fill(y, row) gives each row's samples.
template <typename Fill>
std::vector<uint8_t> EncodeJpeg(int w, int h, bool grey, bool progressive, Fill fill,
                                const std::vector<jpeg_scan_info>& scans = {}, bool arithmetic = false) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = JDIMENSION(w);
  c.image_height = JDIMENSION(h);
  c.input_components = grey ? 1 : 3;
  c.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 100, TRUE);
  if (progressive) jpeg_simple_progression(&c);
  c.arith_code = arithmetic ? TRUE : FALSE;
  if (!scans.empty()) {
    c.scan_info = scans.data();
    c.num_scans = int(scans.size());
  }
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row((size_t)w * 3);
  for (int y = 0; y < h; ++y) {
    fill(y, row.data());
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::vector<uint8_t> file(buffer, buffer + size);
  free(buffer);
  return file;
}

// A JPEG of flat quarters (red, green, blue, white), or grey levels; with
// progressive, in several scans.
inline ImageFixture MakeJpegFixture(int w, int h, bool grey, bool progressive = false) {
  ImageFixture f;
  f.rgba.resize((size_t)w * h * 4);
  f.file = EncodeJpeg(w, h, grey, progressive, [&](int y, uint8_t* row) {
    for (int x = 0; x < w; ++x) {
      uint8_t* out = &f.rgba[((size_t)y * w + x) * 4];
      int quarter = (x >= w / 2) + 2 * (y >= h / 2);
      static const uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
      if (grey) {
        uint8_t g = (uint8_t)(quarter * 80);
        row[x] = g;
        out[0] = out[1] = out[2] = g;
      } else {
        for (int k = 0; k < 3; ++k) row[(size_t)x * 3 + k] = out[k] = colours[quarter][k];
      }
      out[3] = 255;
    }
  });
  return f;
}

inline int GifAppend(GifFileType* gif, const GifByteType* data, int n) {
  auto* out = (std::vector<uint8_t>*)gif->UserData;
  out->insert(out->end(), data, data + n);
  return n;
}

// A GIF with a 4-colour map: an image of indices (x + y) % 4 at (left, top)
// on a logical screen, with a graphic-control block naming index 2.
inline std::vector<uint8_t> MakeGif(int screenW, int screenH, int left, int top, int w, int h, bool transparentFlag) {
  std::vector<uint8_t> out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, GifAppend, &error);
  GifColorType colours[4] = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {100, 110, 120}};
  ColorMapObject* map = GifMakeMapObject(4, colours);
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, screenW, screenH, 2, 0, map);
  GifByteType control[4] = {(GifByteType)(transparentFlag ? 1 : 0), 0, 0, 2};
  EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control);
  EGifPutImageDesc(gif, left, top, w, h, false, nullptr);
  std::vector<GifPixelType> line(w);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) line[x] = (GifPixelType)((x + y) % 4);
    EGifPutLine(gif, line.data(), w);
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
}

inline void Put16(std::vector<uint8_t>& v, uint16_t x) { v.insert(v.end(), {(uint8_t)x, (uint8_t)(x >> 8)}); }
inline void Put32(std::vector<uint8_t>& v, uint32_t x) {
  v.insert(v.end(), {(uint8_t)x, (uint8_t)(x >> 8), (uint8_t)(x >> 16), (uint8_t)(x >> 24)});
}

// A BMP of 8, 24 or 32 bits, rows padded to four bytes, bottom-up unless
// topDown. Pixel (x, y) is red x * 40, green y * 60, blue 200.
inline ImageFixture MakeBmpFixture(int w, int h, int bits, bool topDown = false) {
  ImageFixture f;
  const int paletteBytes = bits == 8 ? 256 * 4 : 0;
  const int stride = ((w * bits / 8) + 3) & ~3;
  const uint32_t offset = 14 + 40 + paletteBytes;
  std::vector<uint8_t>& v = f.file;
  v.push_back('B');
  v.push_back('M');
  Put32(v, offset + stride * h);
  Put32(v, 0);
  Put32(v, offset);
  Put32(v, 40);
  Put32(v, (uint32_t)w);
  Put32(v, (uint32_t)(topDown ? -h : h));
  Put16(v, 1);
  Put16(v, (uint16_t)bits);
  for (int i = 0; i < 6; ++i) Put32(v, 0);
  if (bits == 8)
    for (int i = 0; i < 256; ++i) v.insert(v.end(), {(uint8_t)200, (uint8_t)(i * 3), (uint8_t)i, 0});
  f.rgba.resize((size_t)w * h * 4);
  for (int row = 0; row < h; ++row) {
    int y = topDown ? row : h - 1 - row;
    size_t start = v.size();
    for (int x = 0; x < w; ++x) {
      uint8_t* out = &f.rgba[((size_t)y * w + x) * 4];
      if (bits == 8) {
        uint8_t index = (uint8_t)(x * 16 + y);
        v.push_back(index);
        out[0] = index, out[1] = (uint8_t)(index * 3), out[2] = 200, out[3] = 255;
      } else {
        out[0] = (uint8_t)(x * 40), out[1] = (uint8_t)(y * 60), out[2] = 200, out[3] = bits == 32 ? (uint8_t)(x * 50) : 0;
        v.insert(v.end(), {out[2], out[1], out[0]});
        if (bits == 32) v.push_back(out[3]);
      }
    }
    while ((v.size() - start) % 4) v.push_back(0xEE);
  }
  return f;
}
// A GIF laid out byte by byte: an 11 x 11 GIF89a whose 4-colour global table
// is read with an LZW code size of 8 (as some writers do for every palette),
// indices (x + y) % 4, one clear code first and every code 9 bits wide.
struct HandGif {
  uint16_t screenW = 11, screenH = 11;
  int pixels = 121;  // fewer cuts the image short
  bool terminator = true, trailer = true, localTable = false;
  bool interlaced = false;  // rows stored 0, 8, 4, 2, 6, 10, then the odd ones
};

inline std::vector<uint8_t> LayGif(const HandGif& g) {
  std::vector<uint8_t> b = {'G', 'I', 'F', '8', '9', 'a', uint8_t(g.screenW), uint8_t(g.screenW >> 8),
                            uint8_t(g.screenH), uint8_t(g.screenH >> 8),
                            0x81,  // global table of 2^(1+1) entries
                            0, 0};
  const uint8_t table[12] = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
  b.insert(b.end(), table, table + 12);
  // Image descriptor at (0, 0), 11 x 11, with or without its own table (the
  // global one reversed), not interlaced; then the LZW code size.
  const uint8_t descriptor[10] = {0x2C, 0, 0, 0, 0, 11, 0, 11, 0,
                                  uint8_t((g.localTable ? 0x81 : 0) | (g.interlaced ? 0x40 : 0))};
  b.insert(b.end(), descriptor, descriptor + 10);
  if (g.localTable)
    for (int i = 3; i >= 0; --i) b.insert(b.end(), table + i * 3, table + i * 3 + 3);
  b.push_back(8);
  std::vector<int> codes = {256};  // clear
  const int order[11] = {0, 8, 4, 2, 6, 10, 1, 3, 5, 7, 9};
  for (int i = 0; i < g.pixels; ++i) codes.push_back((i % 11 + (g.interlaced ? order[i / 11] : i / 11)) % 4);
  codes.push_back(257);  // end of information
  std::vector<uint8_t> data;
  uint32_t bits = 0;
  int held = 0;
  for (int c : codes) {
    bits |= uint32_t(c) << held;
    for (held += 9; held >= 8; held -= 8, bits >>= 8) data.push_back(uint8_t(bits));
  }
  if (held) data.push_back(uint8_t(bits));
  b.push_back(uint8_t(data.size()));  // one sub-block (139 bytes)
  b.insert(b.end(), data.begin(), data.end());
  if (g.terminator) b.push_back(0);
  if (g.trailer) b.push_back(0x3B);
  return b;
}


// A GIF89a of one pixel laid out byte by byte (35 bytes): a logical screen
// of screenW x screenH, a 2-colour global table (black, red), a 1 x 1 image
// of index 1 at (left, top) coded with code size 2 (clear, 1, end of
// information, 3 bits each), its block terminator and the trailer.
inline std::vector<uint8_t> OnePixelGif(uint16_t screenW, uint16_t screenH, uint16_t left = 0, uint16_t top = 0) {
  return {'G', 'I', 'F', '8', '9', 'a', uint8_t(screenW), uint8_t(screenW >> 8), uint8_t(screenH),
          uint8_t(screenH >> 8), 0x80, 0, 0,  // global table of 2 entries
          0, 0, 0, 255, 0, 0,
          0x2C, uint8_t(left), uint8_t(left >> 8), uint8_t(top), uint8_t(top >> 8), 1, 0, 1, 0, 0,
          2,                    // LZW code size
          2, 0x4C, 0x01,        // codes 4, 1, 5 packed from the lowest bit
          0, 0x3B};
}

// The rows of an image as a PNG stores them, compressed as one zlib stream:
// `rows` rows, each a filter byte 0 and `rowBytes` bytes, all zero, or with
// `noise` a pseudo-random byte sequence that barely compresses. Made a row
// at a time, so that a large blank image costs no more than its stream.
inline std::vector<uint8_t> ZlibRows(size_t rowBytes, size_t rows, bool noise = false) {
  z_stream z{};
  deflateInit(&z, Z_BEST_COMPRESSION);
  std::vector<uint8_t> row(rowBytes + 1, 0), out, chunk(1 << 16);
  auto drain = [&](int flush) {
    int result;
    do {
      z.next_out = chunk.data();
      z.avail_out = uInt(chunk.size());
      result = deflate(&z, flush);
      out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - z.avail_out));
    } while (flush == Z_FINISH ? result != Z_STREAM_END : z.avail_in > 0);
  };
  uint32_t state = 12345;
  for (size_t y = 0; y < rows; ++y) {
    if (noise)
      for (size_t i = 1; i < row.size(); ++i) row[i] = uint8_t((state = state * 1103515245u + 12345u) >> 24);
    z.next_in = row.data();
    z.avail_in = uInt(row.size());
    drain(Z_NO_FLUSH);
  }
  drain(Z_FINISH);
  deflateEnd(&z);
  return out;
}

// A PNG laid out by hand, chunk by chunk (big-endian length, type, data, CRC
// of type and data): the signature; IHDR with width, height, bit depth 8,
// the colour type, compression 0, filter 0 and the interlace method; one
// IDAT holding `idat`; IEND.
inline std::vector<uint8_t> HandPng(uint32_t w, uint32_t h, uint8_t colourType, uint8_t interlace,
                                    const std::vector<uint8_t>& idat) {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  auto be32 = [](std::vector<uint8_t>& v, uint32_t x) {
    for (int shift = 24; shift >= 0; shift -= 8) v.push_back(uint8_t(x >> shift));
  };
  auto chunk = [&](const char* type, const std::vector<uint8_t>& data) {
    be32(png, uint32_t(data.size()));
    const size_t typeAt = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    be32(png, uint32_t(crc32(0, png.data() + typeAt, uInt(4 + data.size()))));
  };
  std::vector<uint8_t> header;
  be32(header, w);
  be32(header, h);
  header.insert(header.end(), {8, colourType, 0, 0, interlace});
  chunk("IHDR", header);
  chunk("IDAT", idat);
  chunk("IEND", {});
  return png;
}
