// A block of pixels that a picture and the textures made from it hold
// together, so a large picture is kept once in memory rather than once for
// the picture and once more for each texture. Each holder takes a reference
// and gives it back; the last one frees the block. Holders only read the
// pixels while another holds them: a picture about to change pixels that a
// texture still holds takes its own copy first (see CBitmap32).
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

class SharedPixels {
 public:
  // Takes `block`, a MemoryManager block of `bytes`, as its own, with the
  // caller's one reference.
  static SharedPixels* Adopt(uint8_t* block, size_t bytes);
  SharedPixels(const SharedPixels&) = delete;
  SharedPixels& operator=(const SharedPixels&) = delete;

  void Retain();
  // Gives back one reference; the last frees the block and this.
  void Release();
  // Whether another holder than the caller has a reference.
  bool HeldByOthers() const;
  uint8_t* Pixels() const { return block_; }
  size_t Bytes() const { return bytes_; }

 private:
  SharedPixels(uint8_t* block, size_t bytes) : block_(block), bytes_(bytes) {}
  ~SharedPixels();

  uint8_t* block_;
  size_t bytes_;
  std::atomic<int32_t> references_{1};
};
