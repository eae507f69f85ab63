// The one comparison of stored script values used by the data structures and
// by value lookups elsewhere.
#pragma once

struct RValue;

// -1, 0 or 1 (0: equal); numbers within epsilon of each other are equal.
int DS_CompareValues(const RValue* a, const RValue* b, double epsilon);
