// Status: the result of an operation that can fail, [[nodiscard]] by its
// type, so that a function returning it has every caller look at its
// failure (or drop it with (void) and say why nothing is left to do). A
// function makes one from a bool (true: done); a caller tests it as a bool.
//
// Beside it, for the operations whose result carries more than done or not
// (each [[nodiscard]] by its type in the same way):
// - StatusCode: 0 when done, else the operation's own negative code for the
//   way it failed (a script may be given the code itself);
// - Counted: how many units (bytes, values) of those asked for moved, and
//   whether all of them did.
// g++ warns of a dropped [[nodiscard]] type also where it misses a dropped
// [[nodiscard]] virtual function (called through a pointer or a
// reference): a virtual operation that can fail answers one of these.
#pragma once
#include <cstdint>

class [[nodiscard]] Status {
 public:
  constexpr Status(bool done) : m_done(done) {}  // (made from a bool on purpose: return true / false)
  constexpr explicit operator bool() const { return m_done; }
  constexpr bool Done() const { return m_done; }

 private:
  bool m_done;
};

class [[nodiscard]] StatusCode {
 public:
  constexpr StatusCode(int32_t code) : m_code(code) {}  // (made from the code on purpose: return 0 / -2)
  constexpr explicit operator bool() const { return m_code == 0; }
  constexpr int32_t Code() const { return m_code; }

 private:
  int32_t m_code;
};

class [[nodiscard]] Counted {
 public:
  constexpr Counted(int32_t count, bool whole) : m_count(count), m_whole(whole) {}
  constexpr explicit operator bool() const { return m_whole; }
  constexpr int32_t Count() const { return m_count; }

 private:
  int32_t m_count;
  bool m_whole;
};
