// RefString: the reference-counted holder behind a string value.
//
// Counts: copies increment in place (main thread only); every decrement takes
// the reference-count lock, and the holder and its text are freed when the
// count reaches zero. The collector's thread never changes a count: deferred
// releases are finished on the main thread.
#pragma once
#include <cstdint>

struct RefString {
  char* m_thing;   // zero-terminated UTF-8 text (allocator block), may be null
  int32_t m_refCount;
  int32_t m_size;  // byte length without the terminator, taken at creation

  // A new holder with a copy of the text, count 1.
  static RefString* Create(const char* text);
  static RefString* Create(const char* text, int32_t length);

  const char* Get() const { return m_thing; }
  void Inc() { ++m_refCount; }
  // Null-safe release.
  static void Release(RefString* s) {
    if (s) Dec(s);
  }
  // Release of a holder known not to be null.
  static void Dec(RefString* s);

  static void LockMutex();
  static void UnlockMutex();
};

// Makes the lock of string reference counts (start-up; it is also made on
// first use).
void RefString_CreateMutex();
