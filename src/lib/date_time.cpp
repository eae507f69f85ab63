#include "lib/date_time.h"

#include <cmath>

DateTimeState g_DateTime;

namespace {
constexpr int kMonthLengths[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
}  // namespace

std::tm Date_CurrentTm() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  if (g_DateTime.local)
    localtime_r(&now, &t);
  else
    gmtime_r(&now, &t);
  return t;
}

bool Date_IsLeapYear(int64_t year) { return year % 4 == 0 && (year % 400 == 0 || year % 100 != 0); }

int Date_MonthLength(int64_t year, int month) {
  if (month < 1 || month > 12) return 0;
  return month == 2 && Date_IsLeapYear(year) ? 29 : kMonthLengths[month];
}

int32_t Date_SecondsIntoYear(int64_t year, int month, int day, int hour, int minute, int second) {
  if (year < 0) return 0;
  int64_t before = 0;
  for (int m = 1; m < month && m <= 12; ++m) before += Date_MonthLength(year, m);
  const int64_t s = (((before + day - 1) * 24 + hour) * 60 + minute) * 60 + second;
  return int32_t(s);
}

bool Date_IsValidDate(int day, int month, int64_t year) {
  if (year < 0 || month < 1 || month > 12) return false;
  if (day < 1 || day > Date_MonthLength(year, month)) return false;
  return year >= 1970;
}

int64_t Date_TmToSeconds(const std::tm& t) {
  const int64_t year = int64_t(t.tm_year) + 1900;
  int64_t days = 0;
  for (int64_t y = 1970; y < year; ++y) days += Date_IsLeapYear(y) ? 366 : 365;
  for (int m = 1; m <= t.tm_mon && m <= 12; ++m) days += Date_MonthLength(year, m);
  days += t.tm_mday - 1;
  return days * 86400 + int64_t(t.tm_hour) * 3600 + int64_t(t.tm_min) * 60 + t.tm_sec;
}

double Date_FromSeconds(int64_t seconds) { return (double(seconds) + 0.5) / 86400.0 + kDateUnixEpochDay; }

bool Date_ToSeconds(double date, int64_t* seconds) {
  // The distance from 1970 is multiplied, not the date itself: a date near
  // 1970 stays near 1970. It is rounded down rather than toward zero, so a
  // date before 1970 made from a whole second (with its added half second)
  // reads back as that second, not the one after it.
  const double s = std::floor((date - kDateUnixEpochDay) * 86400.0);
  if (!(std::fabs(s) < 9.2e18)) return false;
  *seconds = int64_t(s);
  return true;
}

bool Date_Breakdown(double date, std::tm* out) {
  int64_t seconds;
  if (!Date_ToSeconds(date, &seconds)) return false;
  const std::time_t t = std::time_t(seconds);
  return (g_DateTime.local ? localtime_r(&t, out) : gmtime_r(&t, out)) != nullptr;
}

int64_t Date_Build(std::tm fields) {
  fields.tm_isdst = -1;
  return int64_t(g_DateTime.local ? std::mktime(&fields) : timegm(&fields));
}

double Date_Current() { return Date_FromSeconds(int64_t(std::time(nullptr))); }
