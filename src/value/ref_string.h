// RefString: the reference-counted holder behind a string value.
//
// Counts: copies increment in place, on the main thread only. A decrement is
// one atomic subtraction, and whoever brings the count to zero frees the
// holder and its text; so releases on two threads (say the main thread and a
// thread that was handed a reference) never lose a count and free exactly
// once, which is all the reference-count lock used to provide (increments
// were never locked). The collector's thread never changes a count: its
// deferred releases are finished on the main thread.
//
// Text: immutable while more than one reference holds the holder. A holder
// held by a single reference may have its text extended in place (Append):
// nobody else can see the change.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

struct RefString {
  char* m_thing;   // zero-terminated UTF-8 text (allocator block), may be null
  int32_t m_refCount;
  int32_t m_size;  // byte length without the terminator
  // Bytes of the text block (terminator included); 0 when unknown (the text
  // is then taken to fill its block exactly).
  int32_t m_capacity;

  // A new holder with a copy of the text, count 1.
  static RefString* Create(const char* text);
  static RefString* Create(const char* text, int32_t length);
  // A new holder (count 1) whose text block of length + 1 bytes the caller
  // fills through *text; the terminator is already written.
  static RefString* CreateForFill(int32_t length, char** text);
  // A new holder with the two texts one after the other, or with the text
  // `times` times over (empty for times <= 0). A text is at most
  // kMaxLength bytes: a longer result raises "string too long (%lld bytes)"
  // before anything is allocated, and gives the empty text when errors are
  // quiet.
  static RefString* Concat(const char* a, size_t lengthA, const char* b, size_t lengthB);
  static RefString* Repeat(const char* text, size_t length, int64_t times);
  static constexpr int64_t kMaxLength = INT32_MAX - 1;  // the block holds the terminator too

  const char* Get() const { return m_thing; }
  void Inc() { ++m_refCount; }
  // Null-safe release.
  static void Release(RefString* s) {
    if (s) Dec(s);
  }
  // Release of a holder known not to be null.
  static void Dec(RefString* s) {
    if (std::atomic_ref<int32_t>(s->m_refCount).fetch_sub(1, std::memory_order_acq_rel) <= 1) Destroy(s);
  }
  // Appends `length` bytes (which may lie in the holder's own text) to the
  // text of a holder that a single reference holds. The block grows to at
  // least twice its size when the text does not fit, so building a string
  // piece by piece costs amortised constant time per byte. False (nothing
  // changed) when the text would pass 2 GB or the block could not be had.
  static bool Append(RefString* s, const char* text, int32_t length);

  // The reference-count lock of the interface; releases no longer need it.
  static void LockMutex();
  static void UnlockMutex();

 private:
  static void Destroy(RefString* s);
};

// Makes the lock of string reference counts (start-up; it is also made on
// first use).
void RefString_CreateMutex();
