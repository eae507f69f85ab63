/*
 * Checks the date functions, which count days and milliseconds from 1970, against fixed numbers
 * and against the standard chrono calendar. DayOf supplies the expected day numbers, and
 * multiplying one by kMsPerDay gives the time at that day's midnight. The tests split times into
 * year, month and date, build them back up from parts, and cover leap years and inputs that must
 * give NaN.
 */
#include "value/date_arithmetic.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

namespace {

// Takes months from 1, whereas JS_MakeDay and JS_MonthFromTime count them from 0, so February is 2
// here and 1 there.
double DayOf(int y, unsigned m, unsigned d) {
  using namespace std::chrono;
  return sys_days(year_month_day(year(y), month(m), day(d))).time_since_epoch().count();
}

TEST(DateArithmetic, YearFromTimeAtTheEdgesOfYears) {
  EXPECT_EQ(JS_YearFromTime(0), 1970);
  EXPECT_EQ(JS_YearFromTime(-1), 1969);
  EXPECT_EQ(JS_YearFromTime(DayOf(2000, 1, 1) * kMsPerDay), 2000);
  EXPECT_EQ(JS_YearFromTime(DayOf(2001, 1, 1) * kMsPerDay - 1), 2000);
  // The limits are 100,000,000 days of 86,400,000 ms either side of 1970.
  EXPECT_EQ(JS_YearFromTime(8.64e15), 275760);
  EXPECT_EQ(JS_YearFromTime(-8.64e15), -271821);
  EXPECT_TRUE(std::isnan(JS_YearFromTime(NAN)));
  EXPECT_TRUE(std::isnan(JS_YearFromTime(1e300)) || JS_YearFromTime(1e300) > 1e280) << "ends without looping";
}

TEST(DateArithmetic, MakeDayCarriesMonthsIntoYears) {
  // Month 2 is March: 10957 days to 2000, plus 31 and 29, make 11017.
  EXPECT_EQ(JS_MakeDay(2000, 2, 1), 11017);
  EXPECT_EQ(JS_MakeDay(2024, 13, 1), DayOf(2025, 2, 1));
  EXPECT_EQ(JS_MakeDay(2024, -1, 1), DayOf(2023, 12, 1));
  // -13 is two years back plus month 11, hence December 2022.
  EXPECT_EQ(JS_MakeDay(2024, -13, 1), DayOf(2022, 12, 1));
  EXPECT_EQ(JS_MakeDay(2023, 11, 32), DayOf(2024, 1, 1)) << "day 32 of December is next year";
  EXPECT_EQ(JS_MakeDay(2024, 1, 30), DayOf(2024, 3, 1)) << "leap February has 29 days";
  EXPECT_EQ(JS_MakeDay(2023, 1, 29), DayOf(2023, 3, 1));
  EXPECT_EQ(JS_MakeDay(2024, 0, 0), DayOf(2023, 12, 31));
  EXPECT_EQ(JS_MakeDay(2024.9, 0.9, 1.9), DayOf(2024, 1, 1)) << "each part floored";
  EXPECT_TRUE(std::isnan(JS_MakeDay(NAN, 0, 1)));
  EXPECT_TRUE(std::isnan(JS_MakeDay(2000, INFINITY, 1)));
}

TEST(DateArithmetic, SplittingTimesAgreesWithTheCivilCalendar) {
  using namespace std::chrono;
  // Every 7th day over 800 years either side of 1970, and the milliseconds
  // just before and after each day's midnight.
  for (int day = -292000; day <= 292000; day += 7) {
    year_month_day ymd{sys_days{days{day}}};
    // Before 1970 the last millisecond shows whether division floors: for day -7 it is -518400001,
    // which floors to day -7 but truncates to -6.
    for (double t : {day * kMsPerDay, day * kMsPerDay + kMsPerDay - 1}) {
      // ASSERT stops at the first wrong day, instead of reporting tens of thousands.
      ASSERT_EQ(JS_YearFromTime(t), static_cast<int>(ymd.year())) << day;
      ASSERT_EQ(JS_MonthFromTime(t), static_cast<unsigned>(ymd.month()) - 1) << day;
      ASSERT_EQ(JS_DateFromTime(t), static_cast<unsigned>(ymd.day())) << day;
    }
    ASSERT_EQ(JS_MakeDay(static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()) - 1,
                         static_cast<unsigned>(ymd.day())),
              day);
  }
}

TEST(DateArithmetic, MonthAndDateOfLeapDays) {
  const double feb29 = DayOf(2000, 2, 29) * kMsPerDay + 5000;
  EXPECT_EQ(JS_MonthFromTime(feb29), 1);
  EXPECT_EQ(JS_DateFromTime(feb29), 29);
  // Day 59 of the year, counted from 0, is March 1 here but February 29 in a leap year.
  const double mar1 = DayOf(2001, 3, 1) * kMsPerDay;
  EXPECT_EQ(JS_MonthFromTime(mar1), 2);
  EXPECT_EQ(JS_DateFromTime(mar1), 1);
  const double dec31 = DayOf(2024, 12, 31) * kMsPerDay;
  EXPECT_EQ(JS_MonthFromTime(dec31), 11);
  EXPECT_EQ(JS_DateFromTime(dec31), 31);
}

TEST(DateArithmetic, TimeDateAndClip) {
  EXPECT_EQ(JS_MakeTime(1, 2, 3, 4.7), 3600000 + 120000 + 3000 + 4);
  EXPECT_EQ(JS_MakeTime(-0.5, 0, 0, 0), -3600000) << "floor, not truncation";
  EXPECT_TRUE(std::isnan(JS_MakeTime(NAN, 0, 0, 0)));
  EXPECT_EQ(JS_MakeDate(2, 5), 2 * kMsPerDay + 5);
  EXPECT_TRUE(std::isnan(JS_MakeDate(INFINITY, 0)));
  EXPECT_EQ(JS_TimeClip(8.64e15), 8.64e15);
  // Still below 2^53, so the added 1 is not rounded away.
  EXPECT_TRUE(std::isnan(JS_TimeClip(8.64e15 + 1)));
  EXPECT_EQ(JS_TimeClip(-1.5), -2);
  EXPECT_TRUE(std::isnan(JS_TimeClip(NAN)));
}

TEST(DateArithmetic, LeapYears) {
  for (double y : {2000.0, 2024.0, 1600.0, -4.0}) EXPECT_EQ(JS_DaysInYear(y), 366) << y;
  for (double y : {1900.0, 2023.0, 2100.0, -1.0}) EXPECT_EQ(JS_DaysInYear(y), 365) << y;
  EXPECT_EQ(JS_DayFromYear(1970), 0);
  EXPECT_EQ(JS_DayFromYear(1971), 365);
  // 30 years of 365 days plus 7 leap days, 1972 to 1996.
  EXPECT_EQ(JS_DayFromYear(2000), 10957);
}

}  // namespace
