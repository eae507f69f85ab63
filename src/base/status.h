// Status: the result of an operation that can fail, [[nodiscard]] by its
// type, so that a function returning it has every caller look at its
// failure (or drop it with (void) and say why nothing is left to do). A
// function makes one from a bool (true: done); a caller tests it as a bool.
#pragma once

class [[nodiscard]] Status {
 public:
  constexpr Status(bool done) : m_done(done) {}  // (made from a bool on purpose: return true / false)
  constexpr explicit operator bool() const { return m_done; }
  constexpr bool Done() const { return m_done; }

 private:
  bool m_done;
};
