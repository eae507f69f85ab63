// Date arithmetic of the script Date objects: a time value is a real number
// of milliseconds since 1970-01-01 00:00:00 UTC (no time-zone shift), NaN for
// an invalid date, and at most 8.64e15 in magnitude. The routines are the
// calendar algorithms of ECMAScript 5 with floor, not truncation, wherever a
// part is made whole.
#pragma once

constexpr double kMsPerDay = 86400000.0;

// The day number of the first day of year y.
double JS_DayFromYear(double y);
// 366 for leap years, else 365.
double JS_DaysInYear(double y);
double JS_TimeFromYear(double y);
// The largest whole year whose first millisecond is at or before t; NaN for a
// time that is not finite.
double JS_YearFromTime(double t);
// 0 to 11; -1 when the day within the year lies outside 0 to 365 (NaN in).
double JS_MonthFromTime(double t);
// Day of the month, 1 to 31.
double JS_DateFromTime(double t);
// Milliseconds within a day; NaN when an argument is not finite.
double JS_MakeTime(double hour, double minute, double second, double ms);
// Day number of (year, month, date); months outside 0-11 carry into the year.
double JS_MakeDay(double year, double month, double date);
double JS_MakeDate(double day, double time);
// A valid time value (floor) or NaN.
double JS_TimeClip(double time);
