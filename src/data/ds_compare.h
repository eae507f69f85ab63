// The one comparison of stored script values: finding a value in a list, a
// key in a map, a value in a priority queue or a grid region, the extremes of
// priorities and grid cells, and the order of sorted lists and grids. Callers
// outside the data structures (value lookups, array comparison) pass their own
// epsilon.
#pragma once

struct RValue;

// -1, 0 or 1 (0: equal). Numbers of the same family within epsilon of each
// other are equal; a string against a number is parsed (no number: 1 in both
// orders); undefined sorts below numbers and objects; objects and pointers
// compare by identity (the lower address comparing greater); every pair
// without a rule gives -1 when a is a real, else 1. Never raises an error.
// Only the low 24 bits of the kind words count.
int DS_CompareValues(const RValue* a, const RValue* b, double epsilon);

struct DsCompareState {
  double precision = 1e-08;  // DS_Precision
};
extern DsCompareState g_DsCompare;

// The tolerance of every data-structure comparison: 1e-08 at start.
inline double DS_Precision() { return g_DsCompare.precision; }
// Whether the tolerance is a number (a value then compares equal to itself).
inline bool DS_PrecisionIsNumber() { return g_DsCompare.precision >= 0; }
// Stores the absolute value.
void DS_SetPrecision(double precision);
