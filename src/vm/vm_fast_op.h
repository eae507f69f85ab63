// The arithmetic and comparison that the run loop's inline forms
// (VMFastOp) share with the fused handlers. Included by the run loop and the
// fused handlers only.
#pragma once
#include <climits>
#include <cmath>
#include <cstring>

#include "base/message_pump.h"
#include "value/ref_array.h"
#include "vm/vm_buffer.h"
#include "vm/vm_compare.h"
#include "vm/vm_fused.h"
#include "vm/vm_value.h"
#include "vm/vm_value_util.h"
#include "value/number_conversions.h"

namespace vm_fast {
enum FOp { F_ADD, F_SUB, F_MUL, F_DIV, F_MOD };

template <FOp Op>
inline bool Apply(double a, double b, double& r) {
  switch (Op) {
    case F_ADD: r = a + b; return true;
    case F_SUB: r = a - b; return true;
    case F_MUL: r = a * b; return true;
    case F_DIV: r = a / b; return true;
    case F_MOD:
      if (std::fabs(b) < 1e-10) return false;  // the general handler reports it
      r = VM_RealMod(a, b);
      return true;
  }
  return false;
}

inline bool Compare(unsigned kind, double a, double b) {
  double d = a - b;
  if (std::isnan(d) && std::isinf(a) && std::isinf(b)) d = 0;
  const double eps = g_VMCompareEpsilon;
  if (std::isnan(d)) return false;
  switch (kind) {
    case 1: return d < -eps;
    case 2: return d <= eps;
    case 3: return -eps <= d && d <= eps;
    case 4: return d < -eps || d > eps;
    case 5: return d >= -eps;
    case 6: return d > eps;
    default: return false;
  }
}

// Compare with the comparison kind fixed (1 <, 2 <=, 3 ==, 4 !=, 5 >=, 6 >):
// the same answers. The epsilon is always above 0, so a not-a-number
// difference (Compare takes two infinities of one sign as equal) answers
// <, > and != false as Compare does, and needs no test of its own; <=, ==
// and >= leave it to Compare. b - a is a - b negated exactly.
template <unsigned Kind>
inline bool CompareK(double a, double b) {
  const double eps = g_VMCompareEpsilon;
  switch (Kind) {
    case 1: return b - a > eps;
    case 4: return std::fabs(a - b) > eps;
    case 6: return a - b > eps;
    default: break;
  }
  const double d = a - b;
  if (__builtin_expect(std::isnan(d), 0)) return Compare(Kind, a, b);
  switch (Kind) {
    case 2: return d <= eps;
    case 3: return std::fabs(d) <= eps;
    default: return d >= -eps;
  }
}

// An operator of FOp by its number; false when the general handler must run.
// Always inlined: a call costs more than the operator, and the run loop is
// large enough that the compiler may otherwise decline.
__attribute__((always_inline)) inline bool ApplyOp(uint8_t op, double a, double b, double& r) {
  switch (op) {
    case F_ADD: return Apply<F_ADD>(a, b, r);
    case F_SUB: return Apply<F_SUB>(a, b, r);
    case F_MUL: return Apply<F_MUL>(a, b, r);
    case F_DIV: return Apply<F_DIV>(a, b, r);
    default: return Apply<F_MOD>(a, b, r);
  }
}

}  // namespace vm_fast
