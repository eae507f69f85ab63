/*
 * Turns BMP images and raw 32-bit pixels into memory blocks whose rows can be read and written in
 * place. A block is laid out like a BMP file without its two tag bytes, and the bitmap that holds
 * it frees it. Stream loading checks the tag, passes the bytes to the memory loader, and the
 * header parser then swaps the copied file for a block of top-first, unpadded, red-first rows. The
 * loader class keeps one such block and hands out bitmaps made from copies of it.
 */
#include "gfx/bitmap.h"

#include <algorithm>
#include <cstring>

#include "base/memory_manager.h"
#include "base/stream.h"

namespace {

// The 14-byte file header and 40-byte info header make 54 bytes, less the two of the missing tag.
constexpr size_t kHeaderBytes = 52;  // block bytes before the pixels of blocks built in memory

// Copying through memcpy allows any alignment; the value takes the machine's byte order, so BMP
// fields read correctly on little-endian machines.
uint32_t U32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

uint16_t U16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

void Put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

void Put16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

// A block built in memory: offset word 52 and a 32-bit header.
uint8_t* NewBlock(int width, int height, size_t* size) {
  *size = (size_t)width * height * 4 + kHeaderBytes;
  auto* block = (uint8_t*)KX_ALLOC(*size);
  Put32(block + 8, (uint32_t)kHeaderBytes);
  Put32(block + 12, 40);
  Put32(block + 16, (uint32_t)width);
  Put32(block + 20, (uint32_t)height);
  Put16(block + 24, 1);
  Put16(block + 26, 32);
  Put32(block + 28, 0);
  return block;
}

}  // namespace

// A bit count not listed falls to the 32-bit format, so ParseHeader checks the count before it
// calls this.
int TBitmap_FormatFromBitCount(int bits) {
  switch (bits) {
    case 1: return kPixelFormat1;
    case 4: return kPixelFormat4;
    case 8: return kPixelFormat8;
    case 15: return kPixelFormat15;
    case 16: return kPixelFormat16;
    case 24: return kPixelFormat24;
    default: return kPixelFormat32;
  }
}

// Bytes of a row without padding: 24-bit pixels at width 5 give 15, where a BMP file stores 16.
int TBitmap_Stride(int format, int width) {
  switch (format) {
    case kPixelFormat1: return width / 8;
    case kPixelFormat4: return width / 2;
    case kPixelFormat8: return width;
    case kPixelFormat15:
    case kPixelFormat16: return width * 2;
    case kPixelFormat24: return width * 3;
    default: return width * 4;
  }
}

TBitmap* TBitmap::Create() { return new TBitmap(); }

TBitmap::~TBitmap() {
  KX_FREE(block_);
  ++changes_;
}

void TBitmap::SetWidth(int width) {
  ++changes_;
  width_ = width;
  Recompute();
}

void TBitmap::SetHeight(int height) {
  ++changes_;
  height_ = height;
  Recompute();
}

void TBitmap::SetPixelFormat(int format) {
  ++changes_;
  format_ = format;
  Recompute();
}

// The pixels are allocated on the first lock, from the size and format set by then. A row out of
// range gives a null row address, but the return value is still the start of the pixels.
uint8_t* TBitmap::Lock(int row, uint8_t** rowAddress, int* stride) {
  if (!block_) {
    if (width_ <= 0 || height_ <= 0) return nullptr;
    blockSize_ = (size_t)stride_ * height_ + kHeaderBytes;
    block_ = (uint8_t*)KX_ALLOC(blockSize_);
    Put32(block_ + 8, (uint32_t)kHeaderBytes);
    pixels_ = block_ + kHeaderBytes;
  }
  if (stride) *stride = stride_;
  if (rowAddress) *rowAddress = row >= 0 && row < height_ ? pixels_ + (size_t)row * stride_ : nullptr;
  return pixels_;
}

// Width, height and format stay, so a later Lock can allocate a new block from them.
void TBitmap::FreeData() {
  KX_FREE(block_);
  block_ = pixels_ = nullptr;
  blockSize_ = 0;
  ++changes_;
}

// Takes ownership of the block, which must come from KX_ALLOC because it is released with KX_FREE.
// The pixels are taken as 32-bit whatever the header's bit count says.
void TBitmap::SetDIB(uint8_t* block, size_t size) {
  KX_FREE(block_);
  block_ = block;
  blockSize_ = size;
  pixels_ = nullptr;
  if (block && size >= kHeaderBytes) {
    size_t offset = U32(block + 8);
    width_ = (int)U32(block + 16);
    height_ = (int)U32(block + 20);
    format_ = kPixelFormat32;
    Recompute();
    // The offset is tested first so that the subtraction cannot wrap. When the pixels do not fit,
    // pixels_ stays null while the block is still owned.
    if (offset <= size && (size_t)stride_ * std::max(height_, 0) <= size - offset) pixels_ = block + offset;
  }
  ++changes_;
}

void TBitmap::Assign(const IBitmap* other) {
  FreeData();
  const auto* o = dynamic_cast<const TBitmap*>(other);
  if (!o) return;
  width_ = o->width_;
  height_ = o->height_;
  format_ = o->format_;
  Recompute();
  if (o->block_) {
    // Copy the block and point at the pixels at the same place as in the
    // source, whether it came from a file or was built in memory.
    block_ = (uint8_t*)KX_ALLOC(o->blockSize_);
    std::memcpy(block_, o->block_, o->blockSize_);
    blockSize_ = o->blockSize_;
    pixels_ = o->pixels_ ? block_ + (o->pixels_ - o->block_) : nullptr;
    ++changes_;
  }
}

bool TBitmap::ParseHeader() {
  if (blockSize_ < kHeaderBytes) return false;
  uint32_t offset = U32(block_ + 8);
  uint32_t headerSize = U32(block_ + 12);
  int32_t width = (int32_t)U32(block_ + 16), height = (int32_t)U32(block_ + 20);
  int bits = U16(block_ + 26);
  uint32_t compression = U32(block_ + 28);
  bool topDown = height < 0;
  if (topDown) height = height == INT32_MIN ? 0 : -height;  // the most negative height has no positive
  // An offset below 2 would wrap when the tag's two bytes are taken off below. Only uncompressed
  // images of 8, 24 or 32 bits pass.
  if (offset < 2 || headerSize < 40 || width <= 0 || height <= 0 || width > 65536 || height > 65536 ||
      compression != 0 || (bits != 8 && bits != 24 && bits != 32))
    return false;
  int format = TBitmap_FormatFromBitCount(bits);
  size_t stride = (size_t)TBitmap_Stride(format, width);
  size_t padded = (stride + 3) & ~(size_t)3;  // rows in the file are padded to four bytes
  // File offsets count from the tag, which the block lacks: 1078 in the file is 1076 here.
  size_t start = offset - 2;
  if (start > blockSize_ || padded * height > blockSize_ - start) return false;
  // The 256 palette entries must end before the pixels: with a 40-byte header, 12 + 40 + 1024 =
  // 1076. This also keeps any index byte inside the palette.
  if (format == kPixelFormat8 && (12 + (size_t)headerSize + 256 * 4 > start)) return false;

  // Build a block of top-first, unpadded rows with red first.
  size_t outStride = format == kPixelFormat8 ? (size_t)width * 4 : stride;
  size_t size = outStride * height + kHeaderBytes;
  auto* block = (uint8_t*)KX_ALLOC(size);
  std::memcpy(block, block_, kHeaderBytes);
  Put32(block + 8, (uint32_t)kHeaderBytes);
  Put32(block + 12, 40);
  Put32(block + 20, (uint32_t)height);
  const uint8_t* palette = block_ + 12 + headerSize;
  for (int y = 0; y < height; ++y) {
    // A positive height means the file stores its bottom row first: with height 3, output row 0
    // comes from file row 2.
    const uint8_t* src = block_ + start + padded * (size_t)(topDown ? y : height - 1 - y);
    uint8_t* dst = block + kHeaderBytes + outStride * y;
    if (format == kPixelFormat8) {
      for (int x = 0; x < width; ++x) {
        // Palette entries are stored blue, green, red and a fourth byte, which is ignored; the
        // output is made opaque instead.
        const uint8_t* e = palette + 4 * src[x];
        dst[4 * x] = e[2], dst[4 * x + 1] = e[1], dst[4 * x + 2] = e[0], dst[4 * x + 3] = 255;
      }
    } else {
      int bpp = format == kPixelFormat24 ? 3 : 4;
      for (int x = 0; x < width; ++x) {
        const uint8_t* s = src + bpp * x;
        uint8_t* d = dst + bpp * x;
        d[0] = s[2], d[1] = s[1], d[2] = s[0];
        if (bpp == 4) d[3] = s[3];
      }
    }
  }
  if (format == kPixelFormat8) {
    Put16(block + 26, 32);
    format = kPixelFormat32;
  }
  // The old block can go only now, since the source rows and the palette point into it.
  KX_FREE(block_);
  block_ = block;
  blockSize_ = size;
  pixels_ = block + kHeaderBytes;
  width_ = width;
  height_ = height;
  format_ = format;
  Recompute();
  return true;
}

bool TBitmap::LoadFromMemory(const uint8_t* data, size_t size) {
  FreeData();
  if (!data || size < 2 || U16(data) != 19778) return false;  // "BM"
  blockSize_ = size - 2;
  // At least a header's room is allocated even for a tiny file, but blockSize_ keeps the true
  // size, so ParseHeader still rejects it.
  block_ = (uint8_t*)KX_ALLOC(std::max(blockSize_, kHeaderBytes));
  std::memcpy(block_, data + 2, blockSize_);
  if (!ParseHeader()) {
    FreeData();
    return false;
  }
  ++changes_;
  return true;
}

bool TBitmap::LoadFromStream(CStream* stream) {
  FreeData();
  if (!stream || stream->GetPosition() >= stream->GetSize()) return false;
  uint8_t tag[2] = {};
  if (stream->Read(tag, 2) != 2 || tag[0] != 'B' || tag[1] != 'M') return false;
  bool ok = LoadFromMemory(stream->GetMemory(), (size_t)stream->GetSize());
  // Once the tag has matched, the stream ends up at its end whether or not the image could be
  // parsed.
  stream->SetPosition(stream->GetSize());
  return ok;
}

// Pixels must hold width x height x 4 bytes without row padding. Unusable input still returns a
// loader, just one that was given no block.
BitmapLoader* BitmapLoader::Create(const void* pixels, int width, int height) {
  auto* l = new BitmapLoader();
  if (!pixels || width <= 0 || height <= 0) return l;
  l->block_ = NewBlock(width, height, &l->size_);
  std::memcpy(l->block_ + kHeaderBytes, pixels, (size_t)width * height * 4);
  l->count_ = 1;
  l->marker_ = 1;
  return l;
}

BitmapLoader::~BitmapLoader() { KX_FREE(block_); }

// Each call copies the block because SetDIB takes ownership; the caller owns the returned bitmap,
// which can outlive the loader.
TBitmap* BitmapLoader::GetBitmap(int index) const {
  if (index < 0 || index >= count_ || !block_) return nullptr;
  auto* copy = (uint8_t*)KX_ALLOC(size_);
  std::memcpy(copy, block_, size_);
  TBitmap* b = TBitmap::Create();
  b->SetDIB(copy, size_);
  return b;
}

// A zero integer means no image follows, and nothing more is read. The unpacked stream can be
// deleted after loading because the bitmap holds its own copy; the caller owns the result.
TBitmap* Bitmap_ReadFromStream(CStream* stream) {
  if (stream->ReadInteger() == 0) return nullptr;
  CStream* image = stream->ReadCompressedStream();
  if (!image) return nullptr;
  TBitmap* bitmap = TBitmap::Create();
  if (bitmap && !bitmap->LoadFromStream(image)) {
    delete bitmap;
    bitmap = nullptr;
  }
  delete image;
  return bitmap;
}
