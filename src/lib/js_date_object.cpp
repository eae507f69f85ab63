// The Date constructor and prototype of the script object model: an
// ECMAScript 5 time value in UTC, made by the constructor, Date.now,
// Date.UTC and Date.parse and shown by toISOString. The other prototype
// methods raise ReferenceError "unimplemented function".
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "lib/js_object_builder.h"
#include "lib/js_standard_objects.h"
#include "value/arg_readers.h"
#include "value/date_arithmetic.h"
#include "value/gc.h"
#include "value/js_conversions.h"
#include "value/js_object.h"
#include "value/script_exception.h"
#include "value/utf16_string.h"

namespace {

#define JS_ROUTINE(name) void name(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args)

struct DateState {
  double nanTime = NAN;  // the invalid time value (every bit but the sign set)
};
DateState g_Date;

double QuietNaN() {
  const uint64_t bits = 0x7FFFFFFFFFFFFFFFull;
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

double Now() { return static_cast<double>(std::time(nullptr)) * 1000.0; }

// The components of Date.UTC and of the constructor with two or more
// arguments: year, month, date (1 when missing), hours, minutes, seconds and
// milliseconds; a year from 0 to 99 means 1900 to 1999. The unclipped time
// value, NaN when a part is not finite.
double TimeFromComponents(int argc, RValue* args) {
  double c[7] = {0, 0, 1, 0, 0, 0, 0};
  for (int i = 0; i < argc && i < 7; ++i) c[i] = KXGetReal(args, i);
  if (!std::isnan(c[0]) && std::floor(c[0]) >= 0 && std::floor(c[0]) <= 99) c[0] += 1900;
  const double day = JS_MakeDay(c[0], c[1], c[2]);
  const double time = JS_MakeTime(c[3], c[4], c[5], c[6]);
  if (!std::isfinite(day) || !std::isfinite(time)) return g_Date.nanTime;
  return day * kMsPerDay + time;
}

JS_ROUTINE(F_JS_Date_Now) {
  RValue_Free(result);
  *result = RValue_Real(Now());
}

JS_ROUTINE(F_JS_Date_UTC) {
  const double t = TimeFromComponents(argc, args);
  RValue_Free(result);
  *result = RValue_Real(std::isfinite(t) && std::fabs(t) <= 8.64e15 ? std::floor(t) : g_Date.nanTime);
}

// The fixed text form "YYYY-MM-DDTHH:MM[:SS.mmm[+HH[:MM]]]": fields are read
// while they fit; the rest keep their defaults, so any text gives a number.
double ParseDate(const char* text) {
  UTF8Reader reader;
  UTF8Reader_Init(&reader, text);
  uint32_t c = UTF8_DecodeNext(&reader);
  auto take = [&](uint32_t wanted) {
    if (c != wanted) return false;
    c = UTF8_DecodeNext(&reader);
    return true;
  };
  auto digits = [&](int n, double* out) {
    // The digits are checked first, so a field that does not fit reads nothing.
    UTF8Reader probe = reader;
    uint32_t d = c;
    double value = 0;
    for (int i = 0; i < n; ++i) {
      if (d < '0' || d > '9') return false;
      value = value * 10 + (d - '0');
      d = UTF8_DecodeNext(&probe);
    }
    reader = probe;
    c = d;
    *out = value;
    return true;
  };
  double year = 1970, month = 1, day = 1, hours = 0, minutes = 0, seconds = 0, ms = 0;
  double offsetSign = 1, offsetHours = 0, offsetMinutes = 0;
  double scratch;
  if (digits(4, &year) && take('-') && digits(2, &month) && take('-') && digits(2, &day) && take('T') &&
      digits(2, &hours) && take(':') && digits(2, &minutes) && take(':') && digits(2, &seconds) && take('.') &&
      digits(3, &ms)) {
    const uint32_t sign = c;
    if ((sign == '+' || sign == '-') && (c = UTF8_DecodeNext(&reader), digits(2, &scratch))) {
      offsetSign = sign == '-' ? -1 : 1;
      offsetHours = scratch;
      if (take(':') && digits(2, &scratch)) offsetMinutes = scratch;
    }
  }
  const double dayNumber = JS_MakeDay(year, month - 1, day);
  const double time = JS_MakeTime(hours, minutes, seconds, ms);
  if (!std::isfinite(dayNumber) || !std::isfinite(time)) return g_Date.nanTime;
  return dayNumber * kMsPerDay + time - offsetSign * JS_MakeTime(offsetHours, offsetMinutes, 0, 0);
}

JS_ROUTINE(F_JS_Date_Parse) {
  const RValue missing = RValue_OfKind(KIND_UNDEFINED);
  RValue argument = argc > 0 ? args[0] : missing;
  const double t = ParseDate(KXGetString(&argument, 0));
  RValue_Free(result);
  *result = RValue_Real(t);
}

void MakeDate(RValue* result, double time);

JS_ROUTINE(F_JS_Date_Construct) {
  double t;
  if (argc == 0) {
    t = Now();
  } else if (argc == 1 && args[0].Kind() == KIND_STRING) {
    t = ParseDate(args[0].GetString() ? args[0].GetString() : "");
  } else if (argc == 1) {
    t = KXGetReal(args, 0);
  } else {
    t = JS_TimeClip(TimeFromComponents(argc, args));
    if (g_ScriptException.resuming) t = 0;
  }
  MakeDate(result, t);
}

JS_ROUTINE(F_JS_Date_Call) {
  RValue date = RValue_Real(0);
  F_JS_Date_Construct(&date, self, other, argc, args);
  WriteTargetScope hold(date.Kind() == KIND_OBJECT ? date.pObj : nullptr);
  RValue text;
  if (F_JS_ToString(&text, &date) == RESULT_DONE) {
    RValue_Free(result);
    *result = text;
  } else {
    RValue_Free(&text);
  }
  RValue_Free(&date);
}

// Floor modulo: the remainder of a by b with the sign of b.
double Modulo(double a, double b) {
  const double r = std::fmod(a, b);
  return r < 0 ? r + b : r;
}

JS_ROUTINE(F_JS_Date_ToISOString) {
  RValue primitive;
  if (self) JS_Object_GetOwnProperty(self, &primitive, "[[PrimitiveValue]]");
  // No time value, or one that names no date: the RangeError of an invalid date.
  if (!JS_IsNumberKind(primitive.Kind()) || !std::isfinite(JS_NumberOf(&primitive)) ||
      std::fabs(JS_NumberOf(&primitive)) > 8.64e15) {
    JS_ThrowRangeError("NoMessage");
    return;
  }
  const double t = JS_NumberOf(&primitive);
  const int ms = static_cast<int>(Modulo(t, 1000));
  const int seconds = static_cast<int>(Modulo(std::floor(t / 1000), 60));
  const int minutes = static_cast<int>(Modulo(std::floor(t / 60000), 60));
  const int hours = static_cast<int>(Modulo(std::floor(t / 3600000), 24));
  const int day = static_cast<int>(JS_DateFromTime(t));
  const int month = static_cast<int>(JS_MonthFromTime(t)) + 1;
  const int year = static_cast<int>(JS_YearFromTime(t));
  char text[1024];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", year, month, day, hours, minutes, seconds,
                ms);
  result->SetString(text);
}

void MakeDate(RValue* result, double time) {
  RValue made;
  JS_ConstructPlainObject(&made, nullptr, nullptr, 0, nullptr);
  KXObjectBase* date = made.pObj;
  date->SetClassName("Date");
  date->SetRunnerPrototype(g_JSObjectModel.datePrototype);
  date->AddReal("[[PrimitiveValue]]", time, 0);
  RValue_Free(result);
  *result = made;
}

#undef JS_ROUTINE

constexpr const char* kUnimplemented[] = {
    "toString",          "toDateString",       "toTimeString",      "toLocaleString",    "toLocaleDateString",
    "toLocaleTimeString", "valueOf",           "getTime",           "getFullYear",       "getUTCFullYear",
    "getMonth",          "getUTCMonth",        "getDate",           "getUTCDate",        "getDay",
    "getUTCDay",         "getHours",           "getUTCHours",       "getMinutes",        "getUTCMinutes",
    "getSeconds",        "getUTCSeconds",      "getMilliseconds",   "getUTCMilliseconds", "getTimezoneOffset",
    "setTime",           "setMilliseconds",    "setUTCMilliseconds", "setSeconds",       "setUTCSeconds",
    "setMinutes",        "setUTCMinutes",      "setHours",          "setUTCHours",       "setDate",
    "setUTCDate",        "setMonth",           "setUTCMonth",       "setFullYear",       "setUTCFullYear",
    "toUTCString",       "toJSON",
};

}  // namespace

void JS_Date_Make(RValue* result, double time) { MakeDate(result, time); }

void JS_Date_Init() {
  g_Date.nanTime = QuietNaN();
  KXObjectBase* prototype = JSBuild_Prototype("Date", g_JSObjectModel.objectPrototype);
  JSBuild_Method(prototype, "toISOString", F_JS_Date_ToISOString, 0, kJSFlagsMethod);
  for (const char* name : kUnimplemented) JSBuild_Method(prototype, name, F_JS_Unimplemented, 0, kJSFlagsMethod);
  KXObjectBase* constructor = JSBuild_Constructor(F_JS_Date_Call, F_JS_Date_Construct, 7, prototype, kJSFlagsMethod);
  prototype->AddObject("constructor", constructor, kJSFlagsHidden);
  JSBuild_Method(constructor, "now", F_JS_Date_Now, 0, kJSFlagsHidden);
  JSBuild_Method(constructor, "UTC", F_JS_Date_UTC, 7, kJSFlagsHidden);
  JSBuild_Method(constructor, "parse", F_JS_Date_Parse, 0, kJSFlagsHidden);
  g_JSObjectModel.datePrototype = prototype;
  JSBuild_AddGlobal("Date", constructor, kJSFlagsHidden);
}
