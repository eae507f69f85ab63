// The numeric, trigonometric and geometry built-ins, and the registrar of the
// maths family, which also registers the string, random, type and array
// built-ins. The maths epsilon (the interpreter's comparison tolerance,
// g_VMCompareEpsilon) also flushes tiny trigonometric results to zero.
//
// pi in the degree conversions is the single-precision pi widened to double.
#pragma once

constexpr double kMathSinglePi = 3.1415927410125732;

// Registers the family's built-ins (133 names) in their fixed order.
void InitMathFunctions();

// x * pi / 180 with the single-precision pi (the sprite drawing's rotation).
inline double Math_DegToRad(double x) { return x * kMathSinglePi / 180.0; }
