// CBitmap32: the working picture of sprites and backgrounds, an array of
// 32-bit pixels (bytes red, green, blue, alpha, rows top first) with the
// operations the resource code needs. An invalid bitmap holds no pixels;
// every operation on one returns at once. Sizes are worked out in 64 bits and
// capped at kBitmap32MaxPixels: a picture larger than that (or whose size
// would wrap) is refused, leaving the bitmap invalid.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class CStream;
class IBitmap;
class SharedPixels;
class TBitmap;

// 2^28 pixels (16384 x 16384): the byte size, 1 GB at most, fits an int32.
constexpr int64_t kBitmap32MaxPixels = int64_t(1) << 28;

struct OpaqueBounds {
  int32_t left, top, right, bottom;
};

// Tags the constructor that takes a block of pixels as the bitmap's own.
struct Bitmap32Adopt {};
constexpr Bitmap32Adopt kBitmap32Adopt{};

class CBitmap32 {
 public:
  CBitmap32() = default;
  // Filled with a script colour (0xBBGGRR), opaque; sizes below 1 become 1.
  // Sizes above the cap give an invalid bitmap (so do the other makers).
  CBitmap32(int width, int height, uint32_t colour);
  // A gradient of kind 0 to 5 from colour1 to colour2, opaque.
  CBitmap32(int width, int height, uint32_t colour1, uint32_t colour2, int kind);
  // From a 24- or 32-bit bitmap, made opaque, or keeping a 32-bit bitmap's
  // alpha; then background removal and edge smoothing when asked.
  CBitmap32(IBitmap* source, bool removeBack, bool smooth, bool keepAlpha = false);
  // The same from 32-bit pixels in memory (bytes red, green, blue, alpha)
  // whose rows lie `stride` bytes apart: a decoded image or a part of one,
  // copied once.
  CBitmap32(const uint8_t* pixels, size_t stride, int width, int height, bool removeBack, bool smooth, bool keepAlpha);
  // The same taking `block`, a MemoryManager block of width x height such
  // pixels, as its own pixel array: nothing is copied. The block is freed
  // when the size is refused.
  CBitmap32(Bitmap32Adopt, uint8_t* block, int width, int height, bool removeBack, bool smooth, bool keepAlpha);
  CBitmap32(const CBitmap32& other);
  // The sub-rectangle of a source; invalid unless it lies inside.
  CBitmap32(const CBitmap32& source, int x, int y, int width, int height);
  // Reads the stored form at the stream's position (see SaveToBytes).
  explicit CBitmap32(CStream* stream);
  CBitmap32& operator=(const CBitmap32&) = delete;
  virtual ~CBitmap32();

  void Assign(const CBitmap32& other);
  bool IsValid() const { return valid_; }
  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }
  int GetByteSize() const { return byteSize_; }
  const uint32_t* GetPixels() const { return pixels_; }
  // The pixels to change in place (the picture's own copy, see SharePixels);
  // null when invalid.
  uint32_t* GetWritablePixels() { return OwnPixels() ? pixels_ : nullptr; }
  // The pixels as a block held with the caller (a texture made from the
  // picture), who gives its reference back with Release; null when invalid.
  // The block stays as it is while the caller holds it: a change to the
  // picture then is made in a copy the picture takes first.
  SharedPixels* SharePixels();
  // A new zero-filled record the caller frees with MemoryManager::Free.
  OpaqueBounds* GetOpaqueBounds() const;
  TBitmap* CreateBitmap24() const;
  TBitmap* CreateBitmap32() const;
  void SetAlpha(int alpha);
  void SetAlphaFromBitmap(const CBitmap32* other);
  // A new size above the cap leaves the bitmap as it is.
  void Resize(int newWidth, int newHeight);
  void RemoveBackground();
  void SpreadEdgeColours();
  void SmoothEdges();
  void Free();

  // The stored form: version 540 (valid flag, size and zlib-compressed
  // pixels) is written; 540 and 800 (size and raw pixels) are read. Reading
  // gives an invalid bitmap for any other version or damaged data, having
  // consumed what it read; it returns the bytes read.
  void SaveToBytes(std::vector<uint8_t>* out) const;
  void SaveToStream(CStream* stream) const;
  size_t LoadFromBytes(const uint8_t* data, size_t size);

 private:
  // False, leaving the bitmap invalid, when the size is not positive, above
  // the cap, or the block cannot be had.
  bool Allocate(int width, int height);
  // Fills the allocated pixels from rows of 3- or 4-byte pixels (red, green,
  // blue, then alpha), made opaque or, with keepAlpha, copied as they are;
  // the rows may be the bitmap's own.
  void TakeRows(const uint8_t* row0, size_t stride, int bytesPerPixel, bool keepAlpha);
  // Background removal, then edge smoothing, when asked.
  void Finish(bool removeBack, bool smooth);
  TBitmap* MakeBitmap(int format) const;
  // Frees the pixels, or gives back the picture's reference to them.
  void DropPixels();
  // Before the pixels change in place: false when there are none; a block
  // another holds is first replaced by the picture's own copy.
  bool OwnPixels();

  bool valid_ = false;
  int32_t width_ = 0, height_ = 0;
  int32_t byteSize_ = 0;
  uint32_t* pixels_ = nullptr;
  SharedPixels* shared_ = nullptr;  // set once the pixels were shared: it owns them
};

// Each of the three channels of two 0xBBGGRR colours mixed and rounded.
uint32_t Bitmap32_MergeColour(uint32_t colour1, uint32_t colour2, float t);
