// The date built-ins over the date values of lib/date_time: making dates,
// reading their fields, adding to them, measuring and comparing them, texts,
// and the local/UTC setting. Registered by InitMiscFunctions, in this order.
#pragma once

// Keeps the date built-ins in one macro table, so that script names, handlers and argument counts
// stay in step wherever the table is expanded. Here it is expanded once, into a prototype for each
// row; expanding it again with another macro yields whatever else is needed per row, such as
// registration. The two types are only declared, since the prototypes use them through pointers
// alone; code that looks inside them needs their full definitions.
struct RValue;
class KXObjectBase;

// A row is script name, handler, argument count. The first three names share one handler, so an
// expansion that defines something named after the handler would clash, while repeated
// declarations are legal. Each row but the last must end in a backslash, and a line comment inside
// the table would swallow the rows after it.
#define DATE_FUNCTIONS(X)                                         \
  X("date_current_datetime", F_DateCurrentDatetime, 0)            \
  X("date_current_date", F_DateCurrentDatetime, 0)                \
  X("date_current_time", F_DateCurrentDatetime, 0)                \
  X("date_create_datetime", F_DateCreateDatetime, 6)              \
  X("date_create_date", F_DateCreateDate, 3)                      \
  X("date_create_time", F_DateCreateTime, 3)                      \
  X("date_valid_datetime", F_DateValidDatetime, 6)                \
  X("date_valid_date", F_DateValidDate, 3)                        \
  X("date_valid_time", F_DateValidTime, 3)                        \
  X("date_inc_year", F_DateIncYear, 2)                            \
  X("date_inc_month", F_DateIncMonth, 2)                          \
  X("date_inc_week", F_DateIncWeek, 2)                            \
  X("date_inc_day", F_DateIncDay, 2)                              \
  X("date_inc_hour", F_DateIncHour, 2)                            \
  X("date_inc_minute", F_DateIncMinute, 2)                        \
  X("date_inc_second", F_DateIncSecond, 2)                        \
  X("date_get_year", F_DateGetYear, 1)                            \
  X("date_get_month", F_DateGetMonth, 1)                          \
  X("date_get_week", F_DateGetWeek, 1)                            \
  X("date_get_day", F_DateGetDay, 1)                              \
  X("date_get_hour", F_DateGetHour, 1)                            \
  X("date_get_minute", F_DateGetMinute, 1)                        \
  X("date_get_second", F_DateGetSecond, 1)                        \
  X("date_get_weekday", F_DateGetWeekday, 1)                      \
  X("date_get_day_of_year", F_DateGetDayOfYear, 1)                \
  X("date_get_hour_of_year", F_DateGetHourOfYear, 1)              \
  X("date_get_minute_of_year", F_DateGetMinuteOfYear, 1)          \
  X("date_get_second_of_year", F_DateGetSecondOfYear, 1)          \
  X("date_year_span", F_DateYearSpan, 2)                          \
  X("date_month_span", F_DateMonthSpan, 2)                        \
  X("date_week_span", F_DateWeekSpan, 2)                          \
  X("date_day_span", F_DateDaySpan, 2)                            \
  X("date_hour_span", F_DateHourSpan, 2)                          \
  X("date_minute_span", F_DateMinuteSpan, 2)                      \
  X("date_second_span", F_DateSecondSpan, 2)                      \
  X("date_compare_datetime", F_DateCompareDatetime, 2)            \
  X("date_compare_date", F_DateCompareDate, 2)                    \
  X("date_compare_time", F_DateCompareTime, 2)                    \
  X("date_date_of", F_DateDateOf, 1)                              \
  X("date_time_of", F_DateTimeOf, 1)                              \
  X("date_datetime_string", F_DateDatetimeString, 1)              \
  X("date_date_string", F_DateDateString, 1)                      \
  X("date_time_string", F_DateTimeString, 1)                      \
  X("date_days_in_month", F_DateDaysInMonth, 1)                   \
  X("date_days_in_year", F_DateDaysInYear, 1)                     \
  X("date_leap_year", F_DateLeapYear, 1)                          \
  X("date_is_today", F_DateIsToday, 1)                            \
  X("date_set_timezone", F_DateSetTimezone, 1)                    \
  X("date_get_timezone", F_DateGetTimezone, 0)

// Uses only the handler column, but has to accept all three because the table passes them. The
// semicolon is part of the expansion, as the rows have no separator: the date_inc_year row becomes
// a complete prototype of F_DateIncYear.
#define DECLARE_DATE_HANDLER(name, handler, count) \
  void handler(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
// These declarations have external linkage, so the definitions must not sit in an unnamed
// namespace. The helper macro ends here, while DATE_FUNCTIONS stays defined for files that include
// this one.
DATE_FUNCTIONS(DECLARE_DATE_HANDLER)
#undef DECLARE_DATE_HANDLER
