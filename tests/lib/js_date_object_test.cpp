// The Date object: UTC components, Date.UTC, the fixed text form of
// Date.parse, toISOString, and the unimplemented methods.
#include <ctime>

#include "js_fixture.h"

namespace {

using JSDates = JSLibTest;

// Builds dates from number or text arguments and checks them against fixed UTC strings and
// millisecond counts. Iso goes the public way, construction and then toISOString, and folds what
// toISOString threw into "<...>", so one string comparison covers both outcomes. TimeValue reads
// the stored number itself, while UTC and parse are called as plain functions with an undefined
// this.
std::string Iso(std::vector<RValue> args) {
  auto made = JSLibTest::New("Date", std::move(args));
  auto text = JSLibTest::Call(made.value, "toISOString");
  return text.thrown.empty() ? JSLibTest::Str(text.value) : "<" + text.thrown + ">";
}

// Reads the stored property directly because valueOf is among the methods that throw as
// unimplemented.
double TimeValue(const RValue& date) {
  RValue v;
  JS_Object_GetOwnProperty(date.pObj, &v, "[[PrimitiveValue]]");
  return v.val;
}

TEST_F(JSDates, ComponentsAreUtc) {
  EXPECT_EQ(Iso({Number(0)}), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(Iso({Number(2000), Number(0), Number(1)}), "2000-01-01T00:00:00.000Z");
  EXPECT_EQ(Iso({Number(2000), Number(2), Number(1)}), "2000-03-01T00:00:00.000Z");
  EXPECT_EQ(Iso({Number(2020), Number(11), Number(31), Number(23), Number(59), Number(59), Number(999)}),
            "2020-12-31T23:59:59.999Z");
  // Months count from 0, so 13 is one full year plus month 1: February 2001.
  EXPECT_EQ(Iso({Number(2000), Number(13)}), "2001-02-01T00:00:00.000Z") << "months carry into years";
  EXPECT_EQ(Iso({Number(-1000)}), "1969-12-31T23:59:59.000Z") << "before 1970";
  // A year of 99 means 1999, while 100 is taken as the year 100 itself, hence the negative time.
  EXPECT_EQ(TimeValue(New("Date", {Number(99), Number(0)}).value), 915148800000.0);
  EXPECT_EQ(TimeValue(New("Date", {Number(100), Number(0)}).value), -59011459200000.0);
  EXPECT_EQ(Iso({Text("2000-01-01T00:00:00.250Z")}), "2000-01-01T00:00:00.250Z");
  EXPECT_EQ(Iso({Number(1e300)}), "<RangeError: NoMessage>");
  const double now = TimeValue(New("Date").value);
  EXPECT_EQ(std::fmod(now, 1000), 0);
  EXPECT_NEAR(now / 1000, double(std::time(nullptr)), 5);
}

TEST_F(JSDates, UtcAndParse) {
  RValue date = Global("Date");
  EXPECT_EQ(CallFunction(Get(date, "UTC"), Undefined(), {Number(2000), Number(0)}).value.val, 946684800000.0);
  EXPECT_TRUE(std::isnan(CallFunction(Get(date, "UTC"), Undefined(), {Number(NAN)}).value.val));
  EXPECT_TRUE(std::isnan(CallFunction(Get(date, "UTC"), Undefined(), {Number(1e9)}).value.val));
  // An offset is subtracted: 01:00 at -01:30 is 02:30 UTC, 9,000,000 ms past midnight. Without
  // seconds the offset has no effect, so 01:00+01:00 stays 01:00 UTC. Text that is no date gives
  // 0, not NaN.
  const struct {
    const char* text;
    double want;
  } cases[] = {
      {"2000-01-01T00:00:00.250Z", 946684800250.0},
      {"2000-01-01T01:00:00.000+01:00", 946684800000.0},
      {"2000-01-01T01:00:00.000-01:30", 946693800000.0},
      {"2000-01-01T01:00+01:00", 946688400000.0},
      {"2000-01-01", 946684800000.0},
      {"2000-0", 946684800000.0},
      {"hello", 0},
      {"", 0},
  };
  for (const auto& c : cases) {
    auto parsed = CallFunction(Get(date, "parse"), Undefined(), {Text(c.text)});
    EXPECT_EQ(parsed.value.val, c.want) << c.text;
  }
}

TEST_F(JSDates, UnimplementedMethods) {
  RValue d = New("Date", {Number(0)}).value;
  for (const char* method : {"getFullYear", "getUTCHours", "valueOf", "toString", "setTime", "toJSON"})
    EXPECT_EQ(Call(d, method).thrown, "ReferenceError: unimplemented function") << method;
  EXPECT_EQ(CallFunction(Global("Date"), Undefined(), {}).thrown, "ReferenceError: unimplemented function");
  EXPECT_STREQ(d.pObj->m_className, "Date");
  EXPECT_EQ(Get(Global("Date"), "length").val, 7);
  // This object has the Date prototype but no time of its own.
  EXPECT_EQ(Call(ObjectValue(NewObject(g_JSObjectModel.datePrototype)), "toISOString").thrown,
            "RangeError: NoMessage");
}

}  // namespace
