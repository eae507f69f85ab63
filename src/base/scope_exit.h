// Runs a piece of code when the scope ends, on every way out (a return, or
// a script error unwinding through). Used to give back what a routine holds
// in locals, such as counted values collected in a vector.
#pragma once
#include <utility>

template <typename F>
class ScopeExit {
 public:
  explicit ScopeExit(F&& f) : m_f(std::forward<F>(f)) {}
  ~ScopeExit() { m_f(); }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

 private:
  F m_f;
};

template <typename F>
ScopeExit(F&&) -> ScopeExit<F>;
