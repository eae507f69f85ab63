/*
 * Answers the script's date built-ins, where a date is a real that counts days and its fraction is
 * the time of day. Creators fill a std::tm and have Date_Build turn it into seconds, getters pass
 * a small lambda to Get, and the increments shift one field in UTC. Spans and comparisons work on
 * the numbers without a breakdown. The timezone setting in g_DateTime is shared, so changing it
 * alters how later calls build and read dates. A date that cannot be broken down gives a default
 * number or a fixed text.
 */
#include "lib/date_functions.h"

#include <clocale>
#include <cmath>
#include <cstring>
#include <locale.h>

#include "base/saturate.h"
#include "lib/builtin_support.h"
#include "lib/date_time.h"
#include "value/arg_readers.h"
#include "value/script_error.h"

namespace {

// Self and other have no names here because date built-ins do not use them. Increment and Span are
// declared with it too, which is why their wrappers can pass nullptr for both.
#define DATE_HANDLER(name) void name(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args)

// Builds a date from fields by the setting. Dates before 1970 fail: the
// error is raised, and while errors are quiet the value of -1 seconds is the
// result.
void SetBuilt(RValue* result, const std::tm& fields) {
  const int64_t seconds = Date_Build(fields);
  if (seconds < 0) {
    // The result is stored before the error is raised, so it is in place however VM_Error leaves
    // this function.
    Builtin_SetReal(result, Date_FromSeconds(-1));
    VM_Error("invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect");
    return;
  }
  Builtin_SetReal(result, Date_FromSeconds(seconds));
}

// Hours, minutes and seconds of a valid time, compared unsigned.
bool ValidTime(int32_t hour, int32_t minute, int32_t second) {
  // The cast turns negative numbers into huge ones, so one comparison checks both bounds: -1
  // becomes 4294967295 and fails. A second of 60 is refused.
  return uint32_t(hour) <= 23 && uint32_t(minute) <= 59 && uint32_t(second) <= 59;
}

// Adds to one field of the date's UTC breakdown, whatever the setting;
// overflowing fields carry into the next ones. -1 when the date cannot be
// broken down or the field would leave its range.
template <int std::tm::*kField, int kFactor>
DATE_HANDLER(Increment) {
  BuiltinArgs<2> a(args, argc);
  const double date = KXGetReal(a, 0);
  // The product needs 64 bits: 2147483647 weeks times 7 is 15032385529 days, far past int32.
  const int64_t amount = int64_t(KXGetInt32Sat(a, 1)) * kFactor;
  // Each early return below leaves this -1 as the answer.
  Builtin_SetReal(result, -1);
  int64_t seconds;
  std::tm t{};
  if (!Date_ToSeconds(date, &seconds)) return;
  const std::time_t when = std::time_t(seconds);
  if (!gmtime_r(&when, &t)) return;
  const int64_t field = int64_t(t.*kField) + amount;
  // The field is an int, so the sum is checked before it is narrowed. Adding 400000000 weeks means
  // 2800000000 days, which is over 2147483647 and answers -1.
  if (field < INT32_MIN || field > INT32_MAX) return;
  t.*kField = int(field);
  // timegm carries fields that are too large instead of clamping them: 31 January plus one month
  // is 31 February, which becomes 3 March, or 2 March in a leap year. The date passes through
  // whole seconds, so a fraction of a second is lost.
  Builtin_SetReal(result, Date_FromSeconds(int64_t(timegm(&t))));
}

// A getter: the breakdown's answer, or the default when there is none.
template <typename F>
void Get(RValue* result, int argc, RValue* args, double fallback, F&& answer) {
  BuiltinArgs<1> a(args, argc);
  std::tm t{};
  // The lambda runs only after a successful breakdown, so the getters below need no check of their
  // own.
  Builtin_SetReal(result, Date_Breakdown(KXGetReal(a, 0), &t) ? answer(t) : fallback);
}

// tm_year counts from 1900. It is widened before the addition so that a year near the int limit
// does not overflow.
int64_t Year(const std::tm& t) { return int64_t(t.tm_year) + 1900; }

// Seconds from 1 January 00:00 of the date's year.
int32_t SecondsOfYear(const std::tm& t) {
  return Date_SecondsIntoYear(Year(t), t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
}

// The spans: |a - b| times the factor.
template <int kKind>
DATE_HANDLER(Span) {
  // Each factor turns days into one unit, and the order must match the numbers given to Span by
  // the wrappers below. Years and months use average lengths of 365.25 and 30.4375 days, so 365
  // days are about 0.9993 years, while 1.5 days are exactly 36 hours.
  static constexpr double kFactors[] = {0.0027378507871321013, 0.03285420944558522, 0.14285714285714285, 1.0,
                                        24.0, 1440.0, 86400.0};
  BuiltinArgs<2> a(args, argc);
  Builtin_SetReal(result, std::fabs((KXGetReal(a, 0) - KXGetReal(a, 1)) * kFactors[kKind]));
}

// A NaN on either side fails both comparisons and so answers 0, as if the two were equal.
double Compare(double x, double y) { return x > y ? 1.0 : (x < y ? -1.0 : 0.0); }

double Fraction(double x) {
  double whole;
  // modf cuts toward zero and the fraction keeps the sign: 45000.25 gives 0.25 and -1.25 gives
  // -0.25.
  return std::modf(x, &whole);
}

// The user's locale for the date texts, kept for the process; the texts are
// formatted with it without touching the process-wide locale, which other
// threads' number formatting reads.
locale_t UserLocale() {
  static locale_t locale = [] {
    locale_t l = newlocale(LC_ALL_MASK, "", locale_t(0));
    // newlocale gives null when the wanted locale is not available. The C locale then takes its
    // place, so that strftime_l has a locale to format with.
    return l ? l : newlocale(LC_ALL_MASK, "C", locale_t(0));
  }();
  return locale;
}

void SetDateText(RValue* result, int argc, RValue* args, const char* format) {
  BuiltinArgs<1> a(args, argc);
  std::tm t{};
  char text[1024];
  // Zero covers two failures with one test: a date without a breakdown, and a text that does not
  // fit the buffer, for which strftime_l returns 0 and leaves the buffer's contents unspecified.
  size_t length = 0;
  if (Date_Breakdown(KXGetReal(a, 0), &t)) length = strftime_l(text, sizeof text, format, &t, UserLocale());
  if (length == 0) {
    Builtin_SetText(result, "invalid time", std::strlen("invalid time"));
    return;
  }
  Builtin_SetText(result, text, length);
}

}  // namespace

DATE_HANDLER(F_DateCurrentDatetime) { Builtin_SetReal(result, Date_Current()); }

DATE_HANDLER(F_DateCreateDatetime) {
  BuiltinArgs<6> a(args, argc);
  std::tm t{};
  const int32_t year = KXGetInt32Sat(a, 0);
  // Years up to 1900 all become 1900, so 1850 gives 0 and 2024 gives 124. F_DateCreateDate instead
  // keeps earlier years as negative numbers.
  t.tm_year = year > 1900 ? year - 1900 : 0;
  // Script months start at 1 and tm_mon at 0. The saturating addition keeps the lowest int32 from
  // wrapping round to a large positive month.
  t.tm_mon = Saturate_AddInt32(KXGetInt32Sat(a, 1), -1);
  t.tm_mday = KXGetInt32Sat(a, 2);
  t.tm_hour = KXGetInt32Sat(a, 3);
  t.tm_min = KXGetInt32Sat(a, 4);
  t.tm_sec = KXGetInt32Sat(a, 5);
  SetBuilt(result, t);
}

DATE_HANDLER(F_DateCreateDate) {
  BuiltinArgs<3> a(args, argc);
  std::tm t{};
  t.tm_year = Saturate_AddInt32(KXGetInt32Sat(a, 0), -1900);
  t.tm_mon = Saturate_AddInt32(KXGetInt32Sat(a, 1), -1);
  t.tm_mday = KXGetInt32Sat(a, 2);
  SetBuilt(result, t);
}

// A time of day alone is that time on day 0 of the date count (30 December
// 1899), read by the setting like every other date: its date value is the
// time's fraction of a day, and the getters give the time back.
DATE_HANDLER(F_DateCreateTime) {
  BuiltinArgs<3> a(args, argc);
  std::tm t{};
  // These fields spell 30 December 1899: 1900 - 1, and month 11 counted from 0.
  t.tm_year = -1;
  t.tm_mon = 11;
  t.tm_mday = 30;
  t.tm_hour = KXGetInt32Sat(a, 0);
  t.tm_min = KXGetInt32Sat(a, 1);
  t.tm_sec = KXGetInt32Sat(a, 2);
  // SetBuilt is bypassed because this day lies before 1970, and its check for negative seconds
  // would refuse it.
  Builtin_SetReal(result, Date_FromSeconds(Date_Build(t)));
}

DATE_HANDLER(F_DateValidDatetime) {
  BuiltinArgs<6> a(args, argc);
  const int32_t year = KXGetInt32Sat(a, 0), month = KXGetInt32Sat(a, 1), day = KXGetInt32Sat(a, 2);
  // Date_IsValidDate takes day, month, year, the reverse of the script's order. The time arguments
  // are not read when the date already fails.
  const bool valid = Date_IsValidDate(day, month, year) && ValidTime(KXGetInt32Sat(a, 3), KXGetInt32Sat(a, 4), KXGetInt32Sat(a, 5));
  Builtin_SetReal(result, valid ? 1 : 0);
}

DATE_HANDLER(F_DateValidDate) {
  BuiltinArgs<3> a(args, argc);
  const int32_t year = KXGetInt32Sat(a, 0), month = KXGetInt32Sat(a, 1), day = KXGetInt32Sat(a, 2);
  Builtin_SetReal(result, Date_IsValidDate(day, month, year) ? 1 : 0);
}

DATE_HANDLER(F_DateValidTime) {
  BuiltinArgs<3> a(args, argc);
  Builtin_SetReal(result, ValidTime(KXGetInt32Sat(a, 0), KXGetInt32Sat(a, 1), KXGetInt32Sat(a, 2)) ? 1 : 0);
}

// 29 February 2024 plus one year is 29 February 2025, which carries to 1 March 2025.
DATE_HANDLER(F_DateIncYear) { Increment<&std::tm::tm_year, 1>(result, nullptr, nullptr, argc, args); }
DATE_HANDLER(F_DateIncMonth) { Increment<&std::tm::tm_mon, 1>(result, nullptr, nullptr, argc, args); }
DATE_HANDLER(F_DateIncWeek) { Increment<&std::tm::tm_mday, 7>(result, nullptr, nullptr, argc, args); }
DATE_HANDLER(F_DateIncDay) { Increment<&std::tm::tm_mday, 1>(result, nullptr, nullptr, argc, args); }
DATE_HANDLER(F_DateIncHour) { Increment<&std::tm::tm_hour, 1>(result, nullptr, nullptr, argc, args); }
DATE_HANDLER(F_DateIncMinute) { Increment<&std::tm::tm_min, 1>(result, nullptr, nullptr, argc, args); }
DATE_HANDLER(F_DateIncSecond) { Increment<&std::tm::tm_sec, 1>(result, nullptr, nullptr, argc, args); }

DATE_HANDLER(F_DateGetYear) { Get(result, argc, args, -1, [](const std::tm& t) { return double(Year(t)); }); }
DATE_HANDLER(F_DateGetMonth) { Get(result, argc, args, -1, [](const std::tm& t) { return t.tm_mon + 1.0; }); }
// Integer division counts full sevens of days from 1 January: 1 to 6 January are week 0, 7 January
// is week 1, and 31 December is week 52.
DATE_HANDLER(F_DateGetWeek) { Get(result, argc, args, -1, [](const std::tm& t) { return double((t.tm_yday + 1) / 7); }); }
DATE_HANDLER(F_DateGetDay) { Get(result, argc, args, -1, [](const std::tm& t) { return double(t.tm_mday); }); }
DATE_HANDLER(F_DateGetHour) { Get(result, argc, args, -1, [](const std::tm& t) { return double(t.tm_hour); }); }
DATE_HANDLER(F_DateGetMinute) { Get(result, argc, args, -1, [](const std::tm& t) { return double(t.tm_min); }); }
DATE_HANDLER(F_DateGetSecond) { Get(result, argc, args, -1, [](const std::tm& t) { return double(t.tm_sec); }); }
// Weekdays run from 0 for Sunday to 6 for Saturday.
DATE_HANDLER(F_DateGetWeekday) { Get(result, argc, args, -1, [](const std::tm& t) { return double(t.tm_wday); }); }

DATE_HANDLER(F_DateGetDayOfYear) {
  Get(result, argc, args, 0, [](const std::tm& t) {
    // The extra day makes the count start at 1: 1 January is passed as day 2, one full day into
    // the year. 31 December is passed as day 32, so Date_SecondsIntoYear must go on accepting
    // that.
    return double(Date_SecondsIntoYear(Year(t), t.tm_mon + 1, t.tm_mday + 1, t.tm_hour, t.tm_min, t.tm_sec) / 86400);
  });
}
DATE_HANDLER(F_DateGetHourOfYear) {
  // The division is done on integers, so started hours are dropped: 01:59:59 on 1 January is 7199
  // seconds and answers 1.
  Get(result, argc, args, 0, [](const std::tm& t) { return double(SecondsOfYear(t) / 3600); });
}
DATE_HANDLER(F_DateGetMinuteOfYear) {
  Get(result, argc, args, 0, [](const std::tm& t) { return double(SecondsOfYear(t) / 60); });
}
DATE_HANDLER(F_DateGetSecondOfYear) {
  Get(result, argc, args, 0, [](const std::tm& t) { return double(SecondsOfYear(t)); });
}

DATE_HANDLER(F_DateYearSpan) { Span<0>(result, nullptr, nullptr, argc, args); }
DATE_HANDLER(F_DateMonthSpan) { Span<1>(result, nullptr, nullptr, argc, args); }
DATE_HANDLER(F_DateWeekSpan) { Span<2>(result, nullptr, nullptr, argc, args); }
DATE_HANDLER(F_DateDaySpan) { Span<3>(result, nullptr, nullptr, argc, args); }
DATE_HANDLER(F_DateHourSpan) { Span<4>(result, nullptr, nullptr, argc, args); }
DATE_HANDLER(F_DateMinuteSpan) { Span<5>(result, nullptr, nullptr, argc, args); }
DATE_HANDLER(F_DateSecondSpan) { Span<6>(result, nullptr, nullptr, argc, args); }

DATE_HANDLER(F_DateCompareDatetime) {
  BuiltinArgs<2> a(args, argc);
  Builtin_SetReal(result, Compare(KXGetReal(a, 0), KXGetReal(a, 1)));
}

DATE_HANDLER(F_DateCompareDate) {
  BuiltinArgs<2> a(args, argc);
  // Uses the same int32 conversion as F_DateDateOf, so two dates compare just as their
  // F_DateDateOf answers would.
  Builtin_SetReal(result, Compare(KXGetInt32Sat(a, 0), KXGetInt32Sat(a, 1)));
}

DATE_HANDLER(F_DateCompareTime) {
  BuiltinArgs<2> a(args, argc);
  // Only the fractions count, so 45000.25 and 3.25 compare as equal.
  Builtin_SetReal(result, Compare(Fraction(KXGetReal(a, 0)), Fraction(KXGetReal(a, 1))));
}

DATE_HANDLER(F_DateDateOf) {
  BuiltinArgs<1> a(args, argc);
  Builtin_SetReal(result, KXGetInt32Sat(a, 0));
}

DATE_HANDLER(F_DateTimeOf) {
  BuiltinArgs<1> a(args, argc);
  Builtin_SetReal(result, Fraction(KXGetReal(a, 0)));
}

DATE_HANDLER(F_DateDatetimeString) { SetDateText(result, argc, args, "%c"); }
DATE_HANDLER(F_DateDateString) { SetDateText(result, argc, args, "%x"); }
DATE_HANDLER(F_DateTimeString) { SetDateText(result, argc, args, "%X"); }

DATE_HANDLER(F_DateDaysInMonth) {
  Get(result, argc, args, 0, [](const std::tm& t) { return double(Date_MonthLength(Year(t), t.tm_mon + 1)); });
}
DATE_HANDLER(F_DateDaysInYear) {
  // Without a breakdown the answer is that of a common year, not the -1 or 0 of the other getters.
  Get(result, argc, args, 365, [](const std::tm& t) { return Date_IsLeapYear(Year(t)) ? 366.0 : 365.0; });
}
DATE_HANDLER(F_DateLeapYear) {
  Get(result, argc, args, 0, [](const std::tm& t) { return Date_IsLeapYear(Year(t)) ? 1.0 : 0.0; });
}

DATE_HANDLER(F_DateIsToday) {
  const std::tm now = Date_CurrentTm();
  Get(result, argc, args, 0, [&now](const std::tm& t) {
    // The time fields are left out, so every moment of the current day answers 1.
    return t.tm_year == now.tm_year && t.tm_mon == now.tm_mon && t.tm_yday == now.tm_yday ? 1.0 : 0.0;
  });
}

DATE_HANDLER(F_DateSetTimezone) {
  BuiltinArgs<1> a(args, argc);
  // Only 0 selects local time. Other numbers all switch it off, and F_DateGetTimezone then reports
  // 1 whichever was given.
  g_DateTime.local = KXGetInt32Sat(a, 0) == 0;
  Builtin_SetReal(result, 0);
}

DATE_HANDLER(F_DateGetTimezone) { Builtin_SetReal(result, g_DateTime.local ? 0 : 1); }
