/*
 * Builds, edits and stores 32-bit pictures, with one block of pixels behind each valid picture.
 * The makers obtain that block through Allocate or adopt a caller's, copy rows into it with
 * TakeRows, and may end in Finish, which clears the background and softens the edges. The block
 * belongs to the picture until SharePixels hands it to a reference-counted holder. From then on,
 * operations that change pixels in place must call OwnPixels first, and blocks must be given up
 * through DropPixels, which knows which kind of ownership applies. SaveToBytes and LoadFromBytes
 * convert to and from the stored form, and the stream versions wrap them.
 */
#include "gfx/bitmap32.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/memory_manager.h"
#include "base/stream.h"
#include "gfx/bitmap.h"
#include "gfx/colour_packing.h"
#include "gfx/shared_pixels.h"

namespace {

constexpr int32_t kVersionCompressed = 540;
constexpr int32_t kVersionRaw = 800;
constexpr uint32_t kOpaque = 0xFF000000u;

// True for alpha 0 only: the colour bytes fill the low 24 bits, so a value below 0x1000000 has an
// empty top byte.
bool Transparent(uint32_t p) { return p < 0x1000000u; }

// The exact opposite of Transparent: alpha 1 already counts as opaque here, not just 255.
bool Opaque(uint32_t p) { return p > 0xFFFFFFu; }

// A picture size within the cap, worked out in 64 bits.
bool SizeAllowed(int64_t width, int64_t height) {
  // The sign tests come first, so two negative sizes cannot multiply into an acceptable positive
  // area.
  return width > 0 && height > 0 && width * height <= kBitmap32MaxPixels;
}

// Copies through memcpy because stored fields may lie at unaligned addresses; the value is taken
// in the machine's own byte order, as PutI32 writes it.
int32_t I32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void PutI32(std::vector<uint8_t>* out, int32_t v) {
  uint8_t b[4];
  std::memcpy(b, &v, 4);
  out->insert(out->end(), b, b + 4);
}

}  // namespace

uint32_t Bitmap32_MergeColour(uint32_t colour1, uint32_t colour2, float t) { return GR_MergeColour(colour1, colour2, t); }

bool CBitmap32::Allocate(int width, int height) {
  // The old pixels go before the size is checked, so a refused size or failed allocation leaves an
  // empty, invalid picture rather than the previous one.
  Free();
  if (!SizeAllowed(width, height)) return false;
  pixels_ = (uint32_t*)KX_ALLOC((size_t)width * (size_t)height * 4);
  if (!pixels_) return false;
  width_ = width;
  height_ = height;
  // Cannot overflow: the cap of 2^28 pixels gives at most 2^30 bytes.
  byteSize_ = (int32_t)((int64_t)width * height * 4);
  valid_ = true;
  return true;
}

CBitmap32::CBitmap32(int width, int height, uint32_t colour) {
  if (!Allocate(std::max(width, 1), std::max(height, 1))) return;
  std::fill(pixels_, pixels_ + (size_t)width_ * height_, (colour & 0xFFFFFFu) | kOpaque);
}

CBitmap32::CBitmap32(int width, int height, uint32_t colour1, uint32_t colour2, int kind) {
  const int W = std::max(width, 1), H = std::max(height, 1);
  if (!Allocate(W, H)) return;
  // Half the shorter side, the distance from edge to centre that kinds 2 and 3 scale by.
  const float half = (float)std::min(W, H) * 0.5f;
  auto put = [&](int x, int y, float t) { pixels_[(size_t)y * W + x] = Bitmap32_MergeColour(colour1, colour2, t) | kOpaque; };
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      switch (kind) {
        // The weight starts at 0 and stops short of 1: a width of 4 gives 0, 0.25, 0.5 and 0.75,
        // so the last column is not quite colour2.
        case 0: put(x, y, (float)x / (float)W); break;
        case 1: put(x, y, (float)y / (float)H); break;
        // Distance to the nearest of the four edges, giving rectangular bands that run from
        // colour1 at the border towards colour2 in the middle.
        case 2: put(x, y, (float)std::min({x, W - 1 - x, y, H - 1 - y}) / half); break;
        case 3: {
          // Nested rings: the innermost ring that holds the pixel paints it.
          auto inside = [&](int j) {
            if (x < j || x > W - 1 - j || y < j || y > H - 1 - j) return false;
            float rx = (float)(W - 2 * j) / 2, ry = (float)(H - 2 * j) / 2;
            float dx = (float)x - (float)W / 2, dy = (float)y - (float)H / 2;
            return dx * dx / (rx * rx) + dy * dy / (ry * ry) <= 1.0f;
          };
          // The innermost ring still has a radius above zero, so inside never divides by zero:
          // with W = H = 5, half is 2.5, there are 3 rings, and ring 2 is 1 pixel wide.
          int rings = (int)std::ceil(half), lo = 0, hi = rings - 1, best = -1;
          // A binary search works because each ring lies within the one before: a pixel inside
          // ring j is inside all lower ones too. It leaves in best the highest ring that holds the
          // pixel.
          while (lo <= hi) {
            int mid = (lo + hi) / 2;
            if (inside(mid)) best = mid, lo = mid + 1;
            else hi = mid - 1;
          }
          // Pixels outside even ring 0, such as the corners, take plain colour1. In an 8 x 8
          // picture, pixel (0, 0) gives 16/16 + 16/16 = 2, which is over 1.
          if (best < 0) pixels_[(size_t)y * W + x] = (colour1 & 0xFFFFFFu) | kOpaque;
          else put(x, y, (float)best / half);
          break;
        }
        case 4: put(x, y, (float)std::min(x, W - 1 - x) / ((float)W * 0.5f)); break;
        case 5: put(x, y, (float)std::min(y, H - 1 - y) / ((float)H * 0.5f)); break;
        default: pixels_[(size_t)y * W + x] = kOpaque; break;
      }
    }
  }
}

CBitmap32::CBitmap32(IBitmap* source, bool removeBack, bool smooth, bool keepAlpha) {
  if (!source) return;
  int format = source->GetPixelFormat();
  // A 24-bit source has no alpha to keep, so it is refused when keepAlpha is set; other formats
  // are refused either way.
  if (format != kPixelFormat32 && (keepAlpha || format != kPixelFormat24)) return;
  int w = source->GetWidth(), h = source->GetHeight();
  if (w <= 0 || h <= 0) return;
  int stride = 0;
  uint8_t* row0 = nullptr;
  uint8_t* locked = source->Lock(0, &row0, &stride);
  if (!locked || !row0) return;
  if (!Allocate(w, h)) {
    source->Unlock(locked);
    return;
  }
  TakeRows(row0, size_t(stride), format == kPixelFormat24 ? 3 : 4, keepAlpha);
  source->Unlock(locked);
  Finish(removeBack, smooth);
}

CBitmap32::CBitmap32(const uint8_t* pixels, size_t stride, int width, int height, bool removeBack, bool smooth,
                     bool keepAlpha) {
  if (!pixels || !Allocate(width, height)) return;
  TakeRows(pixels, stride, 4, keepAlpha);
  Finish(removeBack, smooth);
}

CBitmap32::CBitmap32(Bitmap32Adopt, uint8_t* block, int width, int height, bool removeBack, bool smooth,
                     bool keepAlpha) {
  // Ownership of the block passes on entry, so a refusal must free it here. Once accepted, it is
  // later freed with KX_FREE or through SharedPixels, which is why it must come from the same
  // memory manager.
  if (!block || !SizeAllowed(width, height)) {
    KX_FREE(block);
    return;
  }
  pixels_ = reinterpret_cast<uint32_t*>(block);
  width_ = width;
  height_ = height;
  byteSize_ = (int32_t)((int64_t)width * height * 4);
  valid_ = true;
  // Source and destination are the same block here, so this pass only sets alpha to 255, or does
  // nothing with keepAlpha.
  TakeRows(block, size_t(width) * 4, 4, keepAlpha);
  Finish(removeBack, smooth);
}

void CBitmap32::TakeRows(const uint8_t* row0, size_t stride, int bytesPerPixel, bool keepAlpha) {
  const size_t rowBytes = (size_t)width_ * 4;
  for (int y = 0; y < height_; ++y) {
    const uint8_t* src = row0 + (size_t)y * stride;
    uint8_t* dst = (uint8_t*)(pixels_ + (size_t)y * width_);
    if (keepAlpha) {
      // Rows already in place are skipped, as memcpy must not be given overlapping ranges.
      if (src != dst) std::memcpy(dst, src, rowBytes);
      continue;
    }
    // In place (the source is the bitmap's own block) each pixel is read
    // before it is written.
    for (int x = 0; x < width_; ++x) {
      dst[4 * x] = src[bytesPerPixel * x];
      dst[4 * x + 1] = src[bytesPerPixel * x + 1];
      dst[4 * x + 2] = src[bytesPerPixel * x + 2];
      dst[4 * x + 3] = 255;
    }
  }
}

void CBitmap32::Finish(bool removeBack, bool smooth) {
  // Smoothing depends on removal: smooth without removeBack has no effect.
  if (!removeBack) return;
  RemoveBackground();
  if (smooth) SmoothEdges();
}

CBitmap32::CBitmap32(const CBitmap32& other) { Assign(other); }

CBitmap32::CBitmap32(const CBitmap32& source, int x, int y, int width, int height) {
  // The sums are made in 64 bits, so a large x plus width cannot wrap round and pass the test.
  if (!source.valid_ || x < 0 || y < 0 || width <= 0 || height <= 0 || source.width_ < (int64_t)x + width ||
      source.height_ < (int64_t)y + height)
    return;
  if (!Allocate(width, height)) return;
  for (int row = 0; row < height; ++row)
    std::memcpy(pixels_ + (size_t)row * width, source.pixels_ + (size_t)(y + row) * source.width_ + x, (size_t)width * 4);
}

CBitmap32::CBitmap32(CStream* stream) {
  if (!stream || stream->GetPosition() >= stream->GetSize()) return;
  const int64_t at = stream->GetPosition();
  size_t used = LoadFromBytes(stream->GetMemory() + at, (size_t)(stream->GetSize() - at));
  // The position moves by what was read even when the picture turned out invalid.
  stream->SetPosition(at + (int64_t)used);
}

void CBitmap32::SaveToStream(CStream* stream) const {
  std::vector<uint8_t> bytes;
  SaveToBytes(&bytes);
  if (stream) stream->Write(bytes.data(), (int64_t)bytes.size());
}

CBitmap32::~CBitmap32() { DropPixels(); }

// Leaves the size and valid_ untouched, so the caller must either reset them, as Free does, or
// install a new block at once, as Resize and its callers rely on.
void CBitmap32::DropPixels() {
  if (shared_) shared_->Release();
  else KX_FREE(pixels_);
  shared_ = nullptr;
  pixels_ = nullptr;
}

SharedPixels* CBitmap32::SharePixels() {
  if (!valid_) return nullptr;
  // The first call hands the block to the holder; pixels_ stays as a plain pointer into it. Later
  // calls reuse the holder and only add a reference for the caller.
  if (!shared_) shared_ = SharedPixels::Adopt(reinterpret_cast<uint8_t*>(pixels_), size_t(byteSize_));
  shared_->Retain();
  return shared_;
}

// Copy on write. A pointer taken from pixels_ before this call may refer to the old shared block
// afterwards, so fetch pixels_ again. When the copy cannot be allocated, the shared block stays in
// place and the false result makes the editing methods leave it unchanged.
bool CBitmap32::OwnPixels() {
  if (!valid_) return false;
  if (!shared_ || !shared_->HeldByOthers()) return true;
  auto* copy = (uint32_t*)KX_ALLOC(size_t(byteSize_));
  if (!copy) return false;
  std::memcpy(copy, pixels_, size_t(byteSize_));
  shared_->Release();
  shared_ = nullptr;
  pixels_ = copy;
  return true;
}

void CBitmap32::Assign(const CBitmap32& other) {
  // Without this test, Free would destroy the very pixels about to be copied.
  if (&other == this) return;
  Free();
  if (!other.valid_ || !Allocate(other.width_, other.height_)) return;
  std::memcpy(pixels_, other.pixels_, (size_t)byteSize_);
}

// The edges are inclusive coordinates of pixels with nonzero alpha. They start reversed so that
// the first such pixel sets all four; a valid 10 x 8 picture with none keeps 9, 7, 0, 0.
OpaqueBounds* CBitmap32::GetOpaqueBounds() const {
  auto* b = (OpaqueBounds*)KX_ALLOC(sizeof(OpaqueBounds));
  if (!valid_ || width_ <= 0 || height_ <= 0) return b;
  *b = OpaqueBounds{width_ - 1, height_ - 1, 0, 0};
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x)
      if (Opaque(pixels_[(size_t)y * width_ + x])) {
        b->left = std::min(b->left, x), b->right = std::max(b->right, x);
        b->top = std::min(b->top, y), b->bottom = std::max(b->bottom, y);
      }
  return b;
}

TBitmap* CBitmap32::MakeBitmap(int format) const {
  if (!valid_) return nullptr;
  TBitmap* b = TBitmap::Create();
  b->SetPixelFormat(format);
  b->SetWidth(width_);
  b->SetHeight(height_);
  uint8_t* row = nullptr;
  int stride = 0;
  uint8_t* p = b->Lock(0, &row, &stride);
  if (p && format == kPixelFormat32) std::memcpy(p, pixels_, (size_t)byteSize_);
  // Takes the first three bytes of each pixel and drops alpha. Stepping by i * 3 across row ends
  // relies on TBitmap rows having no padding.
  for (size_t i = 0; p && format == kPixelFormat24 && i < (size_t)width_ * height_; ++i)
    std::memcpy(p + i * 3, &pixels_[i], 3);
  b->Unlock(p);
  return b;
}

TBitmap* CBitmap32::CreateBitmap24() const { return MakeBitmap(kPixelFormat24); }

TBitmap* CBitmap32::CreateBitmap32() const { return MakeBitmap(kPixelFormat32); }

void CBitmap32::SetAlpha(int alpha) {
  if (!OwnPixels()) return;
  // Only the low eight bits count, so 256 acts as 0 and -1 as 255.
  uint32_t a = (uint32_t)(alpha & 0xFF) << 24;
  for (size_t i = 0; i < (size_t)width_ * height_; ++i) pixels_[i] = (pixels_[i] & 0xFFFFFFu) | a;
}

void CBitmap32::SetAlphaFromBitmap(const CBitmap32* other) {
  if (!other || !other->valid_ || !OwnPixels()) return;
  // Only the overlap from the top left corner is changed; pixels beyond the other picture keep
  // their alpha.
  int w = std::min(width_, other->width_), h = std::min(height_, other->height_);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t o = other->pixels_[(size_t)y * other->width_ + x];
      uint32_t grey = ((o & 0xFF) + ((o >> 8) & 0xFF) + ((o >> 16) & 0xFF)) / 3;
      uint32_t& p = pixels_[(size_t)y * width_ + x];
      // Alpha can only fall. A mask pixel of 255, 128, 0 averages to 127, so alpha 200 becomes 127
      // while alpha 50 stays 50.
      p = (p & 0xFFFFFFu) | std::min(p >> 24, grey) << 24;
    }
}

// Picks the nearest source pixel at or before each position, without blending: going from 4
// columns to 2 reads columns 0 and 2, and from 2 to 4 reads 0, 0, 1, 1. The old block is only
// read, so a shared one needs no OwnPixels copy.
void CBitmap32::Resize(int newWidth, int newHeight) {
  if (!valid_ || !SizeAllowed(newWidth, newHeight) || (newWidth == width_ && newHeight == height_)) return;
  auto* out = (uint32_t*)KX_ALLOC((size_t)newWidth * (size_t)newHeight * 4);
  if (!out) return;
  for (int y = 0; y < newHeight; ++y)
    for (int x = 0; x < newWidth; ++x)
      out[(size_t)y * newWidth + x] =
          pixels_[(size_t)((int64_t)y * height_ / newHeight) * width_ + (size_t)((int64_t)x * width_ / newWidth)];
  DropPixels();
  pixels_ = out;
  width_ = newWidth;
  height_ = newHeight;
  byteSize_ = (int32_t)((int64_t)newWidth * newHeight * 4);
}

void CBitmap32::RemoveBackground() {
  if (!OwnPixels() || width_ <= 0 || height_ <= 0) return;
  // The bottom left pixel defines the background. Every pixel with exactly that colour is cleared,
  // wherever it lies, including patches enclosed by the subject.
  uint32_t back = pixels_[(size_t)(height_ - 1) * width_] & 0xFFFFFFu;
  for (size_t i = 0; i < (size_t)width_ * height_; ++i)
    if ((pixels_[i] & 0xFFFFFFu) == back) pixels_[i] &= 0xFFFFFFu;
  SpreadEdgeColours();
}

// Gives each transparent pixel the colour of its first visible neighbour, tried left, right, up,
// down, while keeping alpha 0. Since it stays transparent, the colour does not travel on to later
// pixels: the spread is one pixel wide.
void CBitmap32::SpreadEdgeColours() {
  if (!OwnPixels()) return;
  const int dx[4] = {-1, 1, 0, 0}, dy[4] = {0, 0, -1, 1};
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) {
      uint32_t& p = pixels_[(size_t)y * width_ + x];
      if (!Transparent(p)) continue;
      for (int k = 0; k < 4; ++k) {
        int nx = x + dx[k], ny = y + dy[k];
        if (nx < 0 || ny < 0 || nx >= width_ || ny >= height_) continue;
        uint32_t n = pixels_[(size_t)ny * width_ + nx];
        if (Opaque(n)) {
          p = n & 0xFFFFFFu;
          break;
        }
      }
    }
}

// Each transparent pixel takes 32 off the alpha of its neighbours in the surrounding 3 x 3 block,
// so the losses add up: a pixel on a straight edge touches three and drops from 255 to 159.
void CBitmap32::SmoothEdges() {
  if (!OwnPixels()) return;
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) {
      if (!Transparent(pixels_[(size_t)y * width_ + x])) continue;
      for (int ny = std::max(y - 1, 0); ny <= std::min(y + 1, height_ - 1); ++ny)
        for (int nx = std::max(x - 1, 0); nx <= std::min(x + 1, width_ - 1); ++nx) {
          uint32_t& n = pixels_[(size_t)ny * width_ + nx];
          // The test stops the subtraction from wrapping below zero; 255 can fall no lower than
          // 31. An alpha of exactly 32 reaches 0, and if the scan has yet to pass that pixel, it
          // then counts as transparent itself.
          if ((n >> 24) >= 32) n -= 32u << 24;
        }
    }
}

void CBitmap32::Free() {
  DropPixels();
  width_ = height_ = byteSize_ = 0;
  valid_ = false;
}

void CBitmap32::SaveToBytes(std::vector<uint8_t>* out) const {
  PutI32(out, kVersionCompressed);
  // An invalid picture is stored as just the version and this 0, eight bytes in all.
  PutI32(out, valid_ ? 1 : 0);
  if (!valid_) return;
  PutI32(out, width_);
  PutI32(out, height_);
  uLongf bound = compressBound((uLong)byteSize_);
  std::vector<uint8_t> packed(bound);
  // On success compress lowers bound from the worst case to the true length, which is what gets
  // stored.
  if (compress(packed.data(), &bound, (const Bytef*)pixels_, (uLong)byteSize_) != Z_OK) bound = 0;
  PutI32(out, (int32_t)bound);
  out->insert(out->end(), packed.begin(), packed.begin() + (ptrdiff_t)bound);
}

size_t CBitmap32::LoadFromBytes(const uint8_t* data, size_t size) {
  Free();
  if (!data || size < 4) return 0;
  size_t at = 4;
  auto next = [&](int32_t* v) {
    // at never exceeds size, so the unsigned subtraction cannot wrap.
    if (size - at < 4) return false;
    *v = I32(data + at);
    at += 4;
    return true;
  };
  const int32_t version = I32(data);
  int32_t valid = 0, w = 0, h = 0, length = 0;
  if (version == kVersionCompressed) {
    if (!next(&valid) || !valid) return at;
  } else if (version != kVersionRaw) {
    return at;
  }
  if (!next(&w) || !next(&h) || !next(&length)) return at;
  // Checked before anything is allocated. A refusal here returns the position just after the
  // header, without skipping the block.
  if (!SizeAllowed(w, h) || length < 0 || (size_t)length > size - at) return at;
  // The block must be able to hold the picture: a raw one byte for byte, a
  // compressed one at deflate's best ratio (1032 to 1). A few bytes never
  // ask for a picture of hundreds of megabytes.
  const int64_t bytes = int64_t(w) * h * 4;
  // For example, a 1000 x 1000 picture needs 4,000,000 bytes, so its compressed block must have at
  // least 3876.
  if (version == kVersionRaw ? length < bytes : int64_t(length) * 1032 < bytes) return at;
  if (!Allocate(w, h)) return at;
  const uint8_t* block = data + at;
  // Counts the whole stored block, so a raw one longer than the picture needs is still skipped in
  // full.
  at += (size_t)length;
  if (version == kVersionRaw) {
    std::memcpy(pixels_, block, std::min((size_t)length, (size_t)byteSize_));
  } else {
    uLongf produced = (uLongf)byteSize_;
    if (uncompress((Bytef*)pixels_, &produced, block, (uLong)length) != Z_OK)
      std::memset(pixels_, 0, (size_t)byteSize_);  // a damaged block leaves the pixels zero
  }
  return at;
}
