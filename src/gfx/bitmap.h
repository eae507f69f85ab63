// Device-independent bitmaps in memory: TBitmap behind IBitmap holds one
// packed block in the layout of a BMP file without its "BM" tag (rows top
// first, never padded); BitmapLoader behind IBitmapLoader wraps the pixels a
// decoder produced and hands out TBitmap copies of them.
#pragma once
#include <cstddef>
#include <cstdint>

class CStream;

// Pixel format codes.
enum : int {
  kPixelFormat1 = 1,
  kPixelFormat4 = 2,
  kPixelFormat8 = 3,
  kPixelFormat15 = 4,
  kPixelFormat16 = 5,
  kPixelFormat24 = 6,
  kPixelFormat32 = 7,
};

int TBitmap_FormatFromBitCount(int bits);
int TBitmap_Stride(int format, int width);

class IBitmap {
 public:
  virtual ~IBitmap() = default;
  // Reads a BMP file ("BM" at the stream's position) from the stream's
  // bytes and moves to its end; false (and empty) when it is not one or is
  // damaged. Rows end up top first, unpadded, colour bytes red first.
  virtual bool LoadFromStream(CStream* stream) = 0;
  virtual void SetWidth(int width) = 0;
  virtual int GetWidth() const = 0;
  virtual void SetHeight(int height) = 0;
  virtual int GetHeight() const = 0;
  virtual void SetPixelFormat(int format) = 0;
  virtual int GetPixelFormat() const = 0;
  // The pixels (allocated zero-filled on first use) and the row stride.
  virtual uint8_t* Lock(int row, uint8_t** rowAddress, int* stride) = 0;
  virtual void Unlock(uint8_t* locked) = 0;
  virtual void Assign(const IBitmap* other) = 0;
  virtual void FreeData() = 0;
  virtual void* GetAuxData() const = 0;
  // Takes ownership of a block built in memory (pixels at its offset word).
  virtual void SetDIB(uint8_t* block, size_t size) = 0;
};

class TBitmap final : public IBitmap {
 public:
  static TBitmap* Create();
  ~TBitmap() override;

  bool LoadFromStream(CStream* stream) override;
  // The same over a BMP file held in memory.
  bool LoadFromMemory(const uint8_t* data, size_t size);
  void SetWidth(int width) override;
  int GetWidth() const override { return width_; }
  void SetHeight(int height) override;
  int GetHeight() const override { return height_; }
  void SetPixelFormat(int format) override;
  int GetPixelFormat() const override { return format_; }
  uint8_t* Lock(int row, uint8_t** rowAddress, int* stride) override;
  void Unlock(uint8_t*) override {}
  void Assign(const IBitmap* other) override;
  void FreeData() override;
  void* GetAuxData() const override { return aux_; }
  void SetDIB(uint8_t* block, size_t size) override;

  const uint8_t* Block() const { return block_; }
  size_t BlockSize() const { return blockSize_; }
  int Stride() const { return stride_; }
  int ChangeCount() const { return changes_; }

 private:
  bool ParseHeader();
  void Recompute() { stride_ = TBitmap_Stride(format_, width_); }

  uint8_t* block_ = nullptr;
  void* aux_ = nullptr;
  uint8_t* pixels_ = nullptr;
  size_t blockSize_ = 0;
  int format_ = kPixelFormat32;
  int width_ = 0, height_ = 0;
  int stride_ = 0;
  int changes_ = -1;
};

class IBitmapLoader {
 public:
  virtual ~IBitmapLoader() = default;
  virtual bool HasSeparateFrames() const = 0;
  virtual int GetCount() const = 0;
  // A new TBitmap (the caller deletes it), or null past the count.
  virtual TBitmap* GetBitmap(int index) const = 0;
};

class BitmapLoader final : public IBitmapLoader {
 public:
  // One image of 32-bit pixels (bytes red, green, blue, alpha, top row first).
  static BitmapLoader* Create(const void* pixels, int width, int height);
  BitmapLoader() = default;
  ~BitmapLoader() override;

  bool HasSeparateFrames() const override { return false; }
  int GetCount() const override { return count_; }
  TBitmap* GetBitmap(int index) const override;

 private:
  uint8_t* block_ = nullptr;
  size_t size_ = 0;
  int count_ = 0;
  int marker_ = 0;
};

// Reads from a stream an int32 flag, then (when it is not 0) a BMP image in a
// compressed sub-stream; a new bitmap, or null when there is none or it does
// not load.
TBitmap* Bitmap_ReadFromStream(CStream* stream);
