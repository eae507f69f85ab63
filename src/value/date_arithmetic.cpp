#include "value/date_arithmetic.h"

#include <cmath>

namespace {

constexpr double kMonthStart[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

double DayNumber(double t) { return std::floor(t / kMsPerDay); }

bool IsLeap(double y) { return JS_DaysInYear(y) != 365; }

}  // namespace

double JS_DayFromYear(double y) {
  return 365 * (y - 1970) + std::floor((y - 1969) / 4) - std::floor((y - 1901) / 100) + std::floor((y - 1601) / 400);
}

double JS_DaysInYear(double y) {
  if (std::fmod(y, 4) != 0) return 365;
  if (std::fmod(y, 100) != 0) return 366;
  return std::fmod(y, 400) == 0 ? 366 : 365;
}

double JS_TimeFromYear(double y) { return kMsPerDay * JS_DayFromYear(y); }

double JS_YearFromTime(double t) {
  if (!std::isfinite(t)) return NAN;
  // Start near the answer (the mean Gregorian year) and step whole years:
  // up while the next year starts at or before t, down while this one starts
  // after it. The result is that of stepping from 1970. The estimate is off
  // by a year at most, so a few steps suffice; the bound keeps times far
  // beyond the valid range (where y + 1 == y) from looping.
  double y = 1970 + std::floor(t / (kMsPerDay * 365.2425));
  for (int i = 0; i < 8 && JS_TimeFromYear(y + 1) <= t; ++i) y += 1;
  for (int i = 0; i < 8 && JS_TimeFromYear(y) > t; ++i) y -= 1;
  return y;
}

double JS_MonthFromTime(double t) {
  const double y = JS_YearFromTime(t);
  const double d = DayNumber(t) - JS_DayFromYear(y);
  const double leap = IsLeap(y) ? 1 : 0;
  if (d >= 0 && d < 31) return 0;
  if (d >= 31 && d < 59 + leap) return 1;
  for (int m = 2; m < 12; ++m) {
    const double start = kMonthStart[m] + leap;
    const double end = (m == 11 ? 365 : kMonthStart[m + 1]) + leap;
    if (d >= start && d < end) return m;
  }
  return -1;
}

double JS_DateFromTime(double t) {
  const double y = JS_YearFromTime(t);
  const double d = DayNumber(t) - JS_DayFromYear(y);
  const double leap = IsLeap(y) ? 1 : 0;
  const double m = JS_MonthFromTime(t);
  if (m == 0) return d + 1;
  if (m == 1) return d - 30;
  if (m >= 2 && m <= 10) return d - (kMonthStart[static_cast<int>(m)] - 1) - leap;
  return d - 333 - leap;
}

double JS_MakeTime(double hour, double minute, double second, double ms) {
  if (!std::isfinite(hour) || !std::isfinite(minute) || !std::isfinite(second) || !std::isfinite(ms)) return NAN;
  return std::floor(hour) * 3600000 + std::floor(minute) * 60000 + std::floor(second) * 1000 + std::floor(ms);
}

double JS_MakeDay(double year, double month, double date) {
  if (!std::isfinite(year) || !std::isfinite(month) || !std::isfinite(date)) return NAN;
  const double y = std::floor(year);
  const double m = std::floor(month);
  const double ym = y + std::floor(m / 12);
  double mn = std::fmod(m, 12);
  if (mn < 0) mn += 12;
  const int month0 = static_cast<int>(mn);
  const double start = kMonthStart[month0] + ((month0 >= 2 && IsLeap(ym)) ? 1 : 0);
  return std::floor((JS_TimeFromYear(ym) + kMsPerDay * start) / kMsPerDay) + std::floor(date) - 1;
}

double JS_MakeDate(double day, double time) {
  if (!std::isfinite(day) || !std::isfinite(time)) return NAN;
  return day * kMsPerDay + time;
}

double JS_TimeClip(double time) {
  if (!std::isfinite(time) || std::fabs(time) > 8.64e15) return NAN;
  return std::floor(time);
}
