// The median of three timed runs, so that one run slowed by load from
// elsewhere on the machine does not decide a figure.
#pragma once
#include <algorithm>

inline double MedianOfThree(double a, double b, double c) {
  return std::max(std::min(a, b), std::min(std::max(a, b), c));
}
