// Date values, their calendar arithmetic and the date built-ins.
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "lib/date_time.h"
#include "lib_fixture.h"

namespace {

TEST(DateTimeTest, Calendar) {
  // 1900 and 2100 are divisible by 100 but not by 400, so they are common years, while 2000 below
  // is a leap year. Negative years follow the same division rule, so -4 is one too.
  for (int64_t year : {1900, 2100, 2023, -1}) EXPECT_FALSE(Date_IsLeapYear(year)) << year;
  for (int64_t year : {2000, 2024, 1972, -4}) EXPECT_TRUE(Date_IsLeapYear(year)) << year;
  // January and February 2024 have 31 + 29 = 60 days, and 60 * 86400 = 5184000. In 2023 it is 59
  // days, hence 5097600. A negative year gives 0.
  EXPECT_EQ(Date_SecondsIntoYear(2024, 3, 1, 0, 0, 0), 5184000);
  EXPECT_EQ(Date_SecondsIntoYear(2023, 3, 1, 0, 0, 0), 5097600);
  EXPECT_EQ(Date_SecondsIntoYear(-5, 3, 1, 0, 0, 0), 0);
  EXPECT_FALSE(Date_IsValidDate(29, 2, 2023));
  EXPECT_TRUE(Date_IsValidDate(29, 2, 2024));
  // Correct as a calendar date, but valid dates begin on 1 January 1970, so the day before is
  // refused.
  EXPECT_FALSE(Date_IsValidDate(31, 12, 1969));
  EXPECT_FALSE(Date_IsValidDate(1, 13, 2020));
  EXPECT_FALSE(Date_IsValidDate(0, 1, 2020));
  EXPECT_TRUE(Date_IsValidDate(1, 1, 1970));
  EXPECT_EQ(Date_MonthLength(2024, 2), 29);
  EXPECT_EQ(Date_MonthLength(2023, 13), 0);
}

TEST(DateTimeTest, TmToSecondsCountsLikeTimegm) {
  // The start of 1970, of 29 February 2000 and of 29 February 2024, and the last second of 2099.
  // gmtime_r breaks each one down in UTC and the function must rebuild the same count.
  for (std::time_t t : {std::time_t(0), std::time_t(951782400), std::time_t(1709164800), std::time_t(4102444799)}) {
    std::tm fields{};
    gmtime_r(&t, &fields);
    EXPECT_EQ(Date_TmToSeconds(fields), int64_t(t)) << t;
  }
}

TEST(DateTimeTest, SecondsAndDatesRoundTrip) {
  // Day 25569 is 1 January 1970, and the small rest is half a second, 0.5 / 86400. Second
  // 946684800 is 10957 days later, which gives 36526 plus the same half second.
  EXPECT_DOUBLE_EQ(Date_FromSeconds(0), 25569.00000578704);
  EXPECT_DOUBLE_EQ(Date_FromSeconds(946684800), 36526.000005787035);
  for (int64_t s : {int64_t(0), int64_t(1), int64_t(-1), int64_t(946684800), int64_t(-86400 * 365),
                    int64_t(4102444800), int64_t(-2208988800)}) {
    // Starts at a value none of the cases uses, so a conversion that returns true without writing
    // the result would be noticed.
    int64_t back = 12345;
    ASSERT_TRUE(Date_ToSeconds(Date_FromSeconds(s), &back));
    EXPECT_EQ(back, s) << "the exact second comes back, before 1970 too";
  }
  int64_t s;
  // NaN and a value far beyond 64-bit seconds have no second to give; false is returned and s is
  // not read.
  EXPECT_FALSE(Date_ToSeconds(NAN, &s));
  EXPECT_FALSE(Date_ToSeconds(1e300, &s));
}

// Dates are made and read in UTC for these tests, so the expected fields do not depend on the
// machine's time zone. The flag is global, which is why TearDown sets it back to local time.
class DateFunctionsTest : public LibTest {
 protected:
  void SetUp() override {
    LibTest::SetUp();
    g_DateTime.local = false;
  }
  void TearDown() override {
    g_DateTime.local = true;
    LibTest::TearDown();
  }
  double Date(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return Real("date_create_datetime", {y, mo, d, h, mi, s});
  }
};

TEST_F(DateFunctionsTest, CreateAndReadFields) {
  EXPECT_DOUBLE_EQ(Date(1970, 1, 1), 25569.00000578704);
  // That day was a Saturday, which counts as 6 with Sunday as 0. From 13:45:30 follow 13 * 60 + 45
  // = 825 minutes and 825 * 60 + 30 = 49530 seconds into the year.
  const double d = Date(2000, 1, 1, 13, 45, 30);
  const struct {
    const char* name;
    double value;
  } fields[] = {{"date_get_year", 2000},  {"date_get_month", 1},    {"date_get_day", 1},
                {"date_get_hour", 13},    {"date_get_minute", 45},  {"date_get_second", 30},
                {"date_get_weekday", 6},  {"date_get_week", 0},     {"date_get_day_of_year", 1},
                {"date_get_hour_of_year", 13}, {"date_get_minute_of_year", 825},
                {"date_get_second_of_year", 49530}};
  for (const auto& f : fields) EXPECT_EQ(Real(f.name, {d}), f.value) << f.name;
  // The number matches the day of the year divided by 7 without remainder: 7 / 7 = 1 and 6 / 7 =
  // 0, so the first seven-day block is one day short.
  EXPECT_EQ(Real("date_get_week", {Date(2023, 1, 7)}), 1);
  EXPECT_EQ(Real("date_get_week", {Date(2023, 1, 6)}), 0);
  EXPECT_EQ(Real("date_get_hour_of_year", {Date(2024, 1, 1, 5, 30)}), 5);
  // The library carries out-of-range fields.
  const double carried = Real("date_create_date", {2024, 2, 30});
  EXPECT_EQ(Real("date_get_month", {carried}), 3);
  EXPECT_EQ(Real("date_get_day", {carried}), 1);
  // Values that cannot be broken down give the defaults.
  EXPECT_EQ(Real("date_get_year", {NAN}), -1);
  EXPECT_EQ(Real("date_get_day_of_year", {1e300}), 0);
  EXPECT_EQ(Real("date_days_in_year", {NAN}), 365);
}

TEST_F(DateFunctionsTest, DatesNear1970StayNear1970) {
  EXPECT_EQ(Real("date_get_year", {25569.00001}), 1970);
  EXPECT_EQ(Real("date_get_year", {25569.0}), 1970);
  // This is 0.864 seconds before 1970. Seconds must be rounded down to -1, giving 23:59:59 in
  // 1969; cutting toward zero would give second 0 and the year 1970.
  EXPECT_EQ(Real("date_get_year", {25568.99999}), 1969);
  EXPECT_EQ(Real("date_get_second", {25568.99999}), 59);
}

TEST_F(DateFunctionsTest, DatesBefore1970CannotBeMade) {
  const char* text = "invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect";
  EXPECT_EQ(Error("date_create_datetime", {1969, 12, 31, 23, 59, 59}), text);
  EXPECT_EQ(Error("date_create_date", {1950, 6, 1}), text);
  EXPECT_EQ(Error("date_create_datetime", {1800, 1, 1, 0, 0, 0}), text) << "years before 1900 read as 1900";
  // Fields at the int32 ends do not wrap: a month of INT32_MIN and a year of
  // INT32_MIN are far before 1970.
  EXPECT_EQ(Error("date_create_datetime", {2000, -2147483648.0, 1, 0, 0, 0}), text);
  EXPECT_EQ(Error("date_create_datetime", {-2147483648.0, 1, 1, 0, 0, 0}), text);
  EXPECT_EQ(Error("date_create_date", {-2147483648.0, -2147483648.0, 1}), text);
  // With errors quieted the call goes on and returns a value. It is what second -1 converts to,
  // 25569 + (-1 + 0.5) / 86400.
  g_VMError.quietErrors = true;
  EXPECT_DOUBLE_EQ(Real("date_create_date", {1950, 6, 1}), 25568.99999421296);
  g_VMError.quietErrors = false;
}

TEST_F(DateFunctionsTest, ATimeAloneIsThatTimeOnDayZero) {
  const double t = Real("date_create_time", {10, 30, 15});
  // Day 0 lies long before 1970, yet a time alone must not raise the error about early dates.
  EXPECT_EQ(error_, "");
  // The tolerance leaves room for the half second stored in a date, about 5.8e-6 of a day. The
  // comparison further down can be far tighter because both of its sides contain that half second.
  EXPECT_NEAR(t, (10 * 3600 + 30 * 60 + 15) / 86400.0, 1e-5);
  EXPECT_EQ(Real("date_get_hour", {t}), 10);
  EXPECT_EQ(Real("date_get_minute", {t}), 30);
  EXPECT_EQ(Real("date_get_second", {t}), 15);
  EXPECT_NEAR(Real("date_time_of", {t}), Real("date_time_of", {Date(2024, 5, 5, 10, 30, 15)}), 1e-9)
      << "the same fraction of a day as that time on any date";
}

TEST_F(DateFunctionsTest, IncrementsCarryInUtc) {
  // 31 January plus a month is 31 February. With 28 days in that month the surplus of 3 carries to
  // 3 March; in 2024, with 29 days, it is 2 March.
  const double end = Real("date_inc_month", {Date(2023, 1, 31), 1});
  EXPECT_EQ(Real("date_get_month", {end}), 3);
  EXPECT_EQ(Real("date_get_day", {end}), 3);
  const double leap = Real("date_inc_month", {Date(2024, 1, 31), 1});
  EXPECT_EQ(Real("date_get_day", {leap}), 2);
  const double leapDay = Real("date_create_date", {2024, 2, 29});
  const double nextYear = Real("date_inc_year", {leapDay, 1});
  EXPECT_EQ(Real("date_get_month", {nextYear}), 3) << "29 February of a common year carries to 1 March";
  EXPECT_EQ(Real("date_get_day", {nextYear}), 1);
  // Days, weeks and smaller units add a fixed amount of time, unlike months and years, which
  // change a calendar field and then carry.
  EXPECT_DOUBLE_EQ(Real("date_inc_day", {leapDay, 1}) - leapDay, 1.0);
  EXPECT_DOUBLE_EQ(Real("date_inc_week", {leapDay, 2}) - leapDay, 14.0);
  EXPECT_NEAR(Real("date_inc_hour", {leapDay, 36}) - leapDay, 1.5, 1e-9);
  EXPECT_NEAR(Real("date_inc_minute", {leapDay, -90}) - leapDay, -1.5 / 24, 1e-9);
  EXPECT_NEAR(Real("date_inc_second", {leapDay, 86400}) - leapDay, 1.0, 1e-9);
  // A date that cannot be broken down gives -1 instead of an error, and so does a year sum that
  // does not fit.
  EXPECT_EQ(Real("date_inc_day", {NAN, 1}), -1);
  EXPECT_EQ(Real("date_inc_year", {leapDay, 2147483647}), -1) << "a year beyond the field's range";
}

TEST_F(DateFunctionsTest, LeapYearQueries) {
  const double leapDay = Real("date_create_date", {2024, 2, 29});
  EXPECT_EQ(Real("date_days_in_month", {leapDay}), 29);
  EXPECT_EQ(Real("date_days_in_year", {leapDay}), 366);
  EXPECT_EQ(Real("date_leap_year", {leapDay}), 1);
  EXPECT_EQ(Real("date_days_in_month", {Date(2023, 2, 1)}), 28);
  EXPECT_EQ(Real("date_leap_year", {Date(2100, 6, 1)}), 0);
  EXPECT_EQ(Real("date_get_day_of_year", {Date(2024, 12, 31)}), 366);
}

TEST_F(DateFunctionsTest, ValidityChecks) {
  EXPECT_EQ(Real("date_valid_date", {1969, 12, 31}), 0);
  EXPECT_EQ(Real("date_valid_date", {2024, 2, 29}), 1);
  EXPECT_EQ(Real("date_valid_date", {2023, 2, 29}), 0);
  // Here the fields must lie in range, hours 0 to 23 and minutes 0 to 59; nothing is carried as it
  // is when a date is created.
  EXPECT_EQ(Real("date_valid_time", {24, 0, 0}), 0);
  EXPECT_EQ(Real("date_valid_time", {-1, 0, 0}), 0);
  EXPECT_EQ(Real("date_valid_time", {23, 59, 59}), 1);
  EXPECT_EQ(Real("date_valid_datetime", {2024, 2, 29, 23, 59, 59}), 1);
  EXPECT_EQ(Real("date_valid_datetime", {2024, 2, 29, 23, 60, 0}), 0);
}

TEST_F(DateFunctionsTest, SpansAndComparisons) {
  // 2024 is a leap year, so the two dates are 366 days apart, and swapping them leaves the span
  // positive.
  const double a = Date(2024, 1, 1), b = Date(2025, 1, 1);
  EXPECT_EQ(Real("date_day_span", {a, b}), Real("date_day_span", {b, a}));
  EXPECT_NEAR(Real("date_day_span", {a, b}), 366, 1e-9);
  // The factors are 1 / 365.25 for years and 12 / 365.25 for months, average lengths, so a span of
  // exactly one calendar year comes out slightly above 1.
  EXPECT_NEAR(Real("date_year_span", {a, b}), 366 * 0.0027378507871321013, 1e-12);
  EXPECT_NEAR(Real("date_month_span", {a, b}), 366 * 0.03285420944558522, 1e-12);
  EXPECT_NEAR(Real("date_week_span", {a, b}), 366 / 7.0, 1e-9);
  // The smaller the unit, the wider the tolerance, since the rounding error of the day values is
  // multiplied along with them.
  EXPECT_NEAR(Real("date_hour_span", {a, b}), 366 * 24, 1e-6);
  EXPECT_NEAR(Real("date_minute_span", {a, b}), 366 * 1440, 1e-4);
  EXPECT_NEAR(Real("date_second_span", {a, b}), 366 * 86400, 1e-2);
  EXPECT_EQ(Real("date_compare_datetime", {a, b}), -1);
  EXPECT_EQ(Real("date_compare_datetime", {b, a}), 1);
  EXPECT_EQ(Real("date_compare_datetime", {a, a}), 0);
  // Both values fall on day 45352, so the date comparison sees them as equal, while the time
  // comparison looks only at .9 against .1.
  EXPECT_EQ(Real("date_compare_date", {45352.9, 45352.1}), 0);
  EXPECT_EQ(Real("date_compare_time", {45352.9, 45352.1}), 1);
  EXPECT_EQ(Real("date_date_of", {45352.9}), 45352);
  EXPECT_NEAR(Real("date_time_of", {45352.25}), 0.25, 1e-9);
  // The fraction keeps the sign of the date: the whole part is cut toward zero, leaving -0.25 and
  // not 0.75.
  EXPECT_NEAR(Real("date_time_of", {-1.25}), -0.25, 1e-9);
}

TEST_F(DateFunctionsTest, TheCurrentDateAndToday) {
  // The clock is read separately from the built-in, so up to two seconds may pass between the
  // readings.
  const double before = Date_FromSeconds(int64_t(std::time(nullptr)));
  const double now = Real("date_current_datetime");
  EXPECT_NEAR(now, before, 2.0 / 86400);
  EXPECT_NEAR(Real("date_current_date"), now, 2.0 / 86400) << "date and time, not cut to the day";
  EXPECT_EQ(Real("date_is_today", {now}), 1);
  EXPECT_EQ(Real("date_is_today", {now - 1}), 0);
  EXPECT_EQ(Real("date_is_today", {NAN}), 0);
}

TEST_F(DateFunctionsTest, TextsAndTheTimeZoneSetting) {
  EXPECT_EQ(Text("date_datetime_string", {NAN}), "invalid time");
  // The wording depends on the locale, so these two checks ask only for some text.
  EXPECT_FALSE(Text("date_date_string", {Date(2024, 2, 29)}).empty());
  EXPECT_FALSE(Text("date_time_string", {Date(2024, 2, 29, 10)}).empty());
  // 1 stands for UTC, which the fixture has selected, and 0 for local time; the last check shows
  // that the built-in changes the same global flag.
  EXPECT_EQ(Real("date_get_timezone"), 1);
  Call("date_set_timezone", {0});
  EXPECT_EQ(Real("date_get_timezone"), 0);
  EXPECT_TRUE(g_DateTime.local);
}

TEST_F(DateFunctionsTest, LocalTimeFollowsTheZoneButIncrementsWorkInUtc) {
  const char* saved = std::getenv("TZ");
  // Copied at once, because the pointer from getenv may no longer be valid after setenv changes
  // the variable.
  const std::string savedZone = saved ? saved : "";
  // Five hours behind UTC, with daylight saving from the second Sunday in March to the first in
  // November. The rule is spelled out, so no zone database is needed, and tzset makes the library
  // take it up.
  setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
  tzset();
  g_DateTime.local = true;
  const double noon = Date(2024, 3, 9, 12, 0, 0);  // the day before daylight saving begins
  EXPECT_EQ(Real("date_get_hour", {noon}), 12);
  g_DateTime.local = false;
  // Only the reading changes, not the value: noon at five hours behind UTC is 17:00 in UTC.
  EXPECT_EQ(Real("date_get_hour", {noon}), 17) << "stored as UTC seconds";
  g_DateTime.local = true;
  const double next = Real("date_inc_day", {noon, 1});
  EXPECT_EQ(Real("date_get_hour", {next}), 13) << "24 hours later the local clock reads an hour more";
  // The variable is process-wide, so it is put back, or removed if it was not set before, and
  // tzset is called again for later tests. The checks above are not fatal ones, so this part is
  // reached even if one fails.
  if (saved)
    setenv("TZ", savedZone.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

}  // namespace
