// Watches the blocks of at least a given size that the process allocates
// while a watch lives: the largest one, how many were made, and the most
// bytes of them held at once above what was held when the watch began.
// Tests of memory bounds count bytes with it, never time.
//
// Only the sanitizer build can watch: its allocator tells every allocation
// and free to a hook, and it serves every block of the runner's allocator
// (and the libraries' malloc). Elsewhere Available() is false and the
// counts stay 0.
#pragma once
#include <cstddef>
#include <cstdint>

class AllocationWatch {
 public:
  static bool Available();
  // Blocks below `threshold` bytes are not counted.
  explicit AllocationWatch(size_t threshold = size_t(1) << 20);
  ~AllocationWatch();
  AllocationWatch(const AllocationWatch&) = delete;
  AllocationWatch& operator=(const AllocationWatch&) = delete;

  // Called on the allocating thread, inside the allocator, for each block
  // counted while the watch lives (for a test that must not go on once a
  // block of that size is made: it may end the process). It may allocate
  // (blocks below the threshold are not counted).
  void OnCounted(void (*handler)(size_t size));

  size_t Largest() const;
  // Blocks counted that were made while watching.
  int64_t Count() const;
  // The most bytes of counted blocks held at once, less those held when the
  // watch began (blocks made before it and freed during it lower the count).
  int64_t Peak() const;
};
