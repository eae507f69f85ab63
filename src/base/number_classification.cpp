/*
 * Answers both tests with the standard library's std::isinf and std::isnan.
 */
#include "base/number_classification.h"

#include <cmath>

bool Math_IsInfinity(double v) { return std::isinf(v); }
bool Math_IsNaN(double v) { return std::isnan(v); }
