// The comparison epsilon: the tolerance of numeric comparisons ("set"),
// 0.00001 at start; math_set_epsilon and math_get_epsilon set and read it.
#pragma once

extern double g_VMCompareEpsilon;
