// Date and time arithmetic of the date built-ins. A date value is a real
// counting days since 1899-12-30 00:00:00 (the fraction is the time of day),
// made from signed 64-bit seconds since 1970-01-01 00:00:00 UTC as
// (s + 0.5) / 86400 + 25569; the half second makes the way back land on the
// exact second. Stored values always count UTC seconds; one process-wide
// setting (local time, true at start) decides how dates are broken down into
// fields and how fields are turned into dates.
#pragma once
#include <cstdint>
#include <ctime>

// The day number of 1970-01-01.
constexpr double kDateUnixEpochDay = 25569.0;

struct DateTimeState {
  bool local = true;  // date_set_timezone: true for local time, false for UTC
};
extern DateTimeState g_DateTime;

// The current time broken down, by localtime while the setting is local and
// by gmtime while it is UTC.
std::tm Date_CurrentTm();

// Divisible by 4 and (by 400 or not by 100); truncating remainders for
// negative years.
bool Date_IsLeapYear(int64_t year);
// Days of month 1-12 of the year (February 29 in a leap year); 0 outside.
int Date_MonthLength(int64_t year, int month);
// (((b + day - 1) x 24 + hour) x 60 + minute) x 60 + second with b the days of
// the months before `month` (1-12); 0 for a negative year.
int32_t Date_SecondsIntoYear(int64_t year, int month, int day, int hour, int minute, int second);
// A calendar date of 1970 or later with the month in 1-12 and the day within
// the month.
bool Date_IsValidDate(int day, int month, int64_t year);
// Seconds since 1970 of a broken-down UTC time of 1970 or later, counted
// year by year (the plain counterpart of timegm).
int64_t Date_TmToSeconds(const std::tm& t);

// The date value of seconds since 1970.
double Date_FromSeconds(int64_t seconds);
// The seconds since 1970 of a date value, rounded down to the second (so
// dates before 1970 come back to their second as well); false for a value
// that lies beyond the 64-bit range (or is not a number).
bool Date_ToSeconds(double date, int64_t* seconds);
// The date's fields by the setting; false when no record comes back.
bool Date_Breakdown(double date, std::tm* out);
// Seconds since 1970 of the fields, read by the setting (mktime while local,
// timegm while UTC); the library decides daylight saving. Fields out of
// range carry into the next ones.
int64_t Date_Build(std::tm fields);
// The current date value; it counts UTC seconds whatever the setting.
double Date_Current();
