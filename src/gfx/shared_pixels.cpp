/*
 * Counts the holders of one pixel block and frees it with the last.
 */
#include "gfx/shared_pixels.h"

#include "base/memory_manager.h"

SharedPixels* SharedPixels::Adopt(uint8_t* block, size_t bytes) { return new SharedPixels(block, bytes); }

SharedPixels::~SharedPixels() { KX_FREE(block_); }

void SharedPixels::Retain() { references_.fetch_add(1, std::memory_order_relaxed); }

void SharedPixels::Release() {
  // fetch_sub returns the count before, so 1 marks the last holder.
  if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

bool SharedPixels::HeldByOthers() const { return references_.load(std::memory_order_acquire) > 1; }
