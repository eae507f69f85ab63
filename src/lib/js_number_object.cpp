// The Number constructor and Number prototype of the script object model.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "lib/js_object_builder.h"
#include "lib/js_standard_objects.h"
#include "value/js_conversions.h"
#include "value/js_object.h"
#include "value/js_primitive_wrappers.h"
#include "value/number_to_text.h"

namespace {

// The one signature shared by the routines below, which lets them stand in the method table of
// JS_Number_Init. A routine that raises returns without writing result.
#define JS_ROUTINE(name) void name(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args)

// Room for the whole part of any double in radix 2 (1024 digits) and for
// the fraction digits of radix output: a fraction in a radix that is a power
// of two ends within 1074 digits; in any other radix it may never end, and
// stops after 52.
constexpr size_t kWholeDigits = 1100;
constexpr size_t kExactFractionDigits = 1100;
constexpr size_t kCutFractionDigits = 52;

// The null tests come first because strcmp needs two real strings.
bool IsNumberObject(const KXObjectBase* self) {
  return self && self->m_className && std::strcmp(self->m_className, "Number") == 0;
}

// The number of this's own "[[PrimitiveValue]]"; false (TypeError
// "NoMessage" raised) when this has none.
bool PrimitiveOf(KXObjectBase* self, double* value) {
  RValue primitive;
  if (self) JS_Object_GetOwnProperty(self, &primitive, "[[PrimitiveValue]]");
  // A boolean primitive is accepted as well and read as a number by JS_NumberOf.
  if (!JS_IsNumberKind(primitive.Kind()) && primitive.Kind() != KIND_BOOL) {
    JS_ThrowTypeError("NoMessage");
    return false;
  }
  *value = JS_NumberOf(&primitive);
  return true;
}

void SetText(RValue* result, const char* text) { result->SetString(text); }

// The shortest decimal text of a number.
void SetNumberText(RValue* result, double d) {
  RValue n = RValue_Real(d), text;
  (void)F_JS_ToString(&text, &n);  // (a number's text: never fails)
  // The old content of result is released only once the new text exists; text is not freed, since
  // result takes it over.
  RValue_Free(result);
  *result = text;
}

// An explicit undefined counts as missing, so toFixed(undefined) uses the fallback digit count.
bool ArgumentGiven(int argc, RValue* args) { return argc > 0 && args[0].Kind() != KIND_UNDEFINED; }

JS_ROUTINE(F_JS_Number_Call) {
  // Without an argument the answer is 0; an argument of undefined goes through the conversion
  // instead.
  RValue number = RValue_Real(0);
  if (argc > 0) {
    const int rc = F_JS_ToNumber(&number, &args[0], false);
    if (rc != RESULT_DONE) {
      if (rc == RESULT_FAILED) JS_ThrowTypeError("Could not convert to a number");
      return;
    }
  }
  RValue_Free(result);
  *result = number;
}

JS_ROUTINE(F_JS_Number_ToString) {
  if (!IsNumberObject(self)) {
    JS_ThrowTypeError("Cannot use Number.prototype.toString on an object which is not of type Number.");
    return;
  }
  double value;
  if (!PrimitiveOf(self, &value)) return;
  if (argc != 1 || args[0].Kind() == KIND_UNDEFINED) {
    SetNumberText(result, value);
    return;
  }
  // The radix is checked before the value is looked at, so a radix of 99 raises RangeError even
  // for NaN.
  const double r = F_JS_ToInteger(&args[0]);
  if (r == 10) {
    SetNumberText(result, value);
    return;
  }
  // Written as a negated range so that a NaN radix would be refused too.
  if (!(r >= 2 && r <= 36)) {
    JS_ThrowRangeError("Number.prototype.toString radix must be between 2 and 36 inclusive.");
    return;
  }
  if (std::isnan(value)) {
    SetText(result, "NaN");
    return;
  }
  if (std::isinf(value)) {
    SetNumberText(result, value);
    return;
  }
  const int radix = static_cast<int>(r);
  // A power of two shares no bit with the number below it: 8 & 7 is 0, while 10 & 9 is 8. Only
  // such a radix gets the long fraction limit.
  const bool exact = (radix & (radix - 1)) == 0;
  // Sign, whole digits, point, fraction digits and the terminating zero, in that order.
  char text[1 + kWholeDigits + 1 + kExactFractionDigits + 1];
  size_t n = 0;
  // Negative zero is not below 0, so it gets no minus sign.
  if (value < 0) text[n++] = '-';
  double whole;
  // The sign is already written, so the magnitude is split: 255.5 in radix 16 gives whole 255 and
  // fraction 0.5, hence "ff.8". n advances by the length each helper returns.
  const double fraction = std::modf(std::fabs(value), &whole);
  n += static_cast<size_t>(JS_RadixInteger(whole, text + n, kWholeDigits + 1, radix));
  if (fraction != 0) {
    text[n++] = '.';
    n += static_cast<size_t>(
        JS_RadixFraction(fraction, text + n, (exact ? kExactFractionDigits : kCutFractionDigits) + 1, radix));
  }
  text[n] = '\0';
  SetText(result, text);
}

// No locale is applied: the text is the same as that of toString without a radix.
JS_ROUTINE(F_JS_Number_ToLocaleString) {
  double value;
  if (!IsNumberObject(self)) {
    JS_ThrowTypeError("NoMessage");
    return;
  }
  if (PrimitiveOf(self, &value)) SetNumberText(result, value);
}

JS_ROUTINE(F_JS_Number_ValueOf) {
  double value;
  if (!IsNumberObject(self)) {
    JS_ThrowTypeError("NoMessage");
    return;
  }
  if (!PrimitiveOf(self, &value)) return;
  RValue_Free(result);
  *result = RValue_Real(value);
}

// The digit count argument of toFixed, toExponential and toPrecision;
// false (RangeError raised) outside lo..20.
bool DigitsArgument(int argc, RValue* args, double fallback, double lo, const char* failure, int* digits) {
  // The fallback goes through the same range check as a given count.
  const double d = ArgumentGiven(argc, args) ? F_JS_ToInteger(&args[0]) : fallback;
  if (!(d >= lo && d <= 20)) {
    JS_ThrowRangeError("%s", failure);
    return false;
  }
  *digits = static_cast<int>(d);
  return true;
}

void SetSignedInfinity(RValue* result, double value) { SetText(result, value < 0 ? "-Infinity" : "Infinity"); }

JS_ROUTINE(F_JS_Number_ToFixed) {
  double value;
  if (!PrimitiveOf(self, &value)) return;
  int digits = 0;
  // With no argument at all, digits keeps its 0 and the check is skipped.
  if (argc > 0 &&
      !DigitsArgument(argc, args, 0, 0, "Number.prototype.toFixed fraction digits should be >= 1 and <= 20", &digits))
    return;
  if (std::isnan(value)) {
    SetText(result, "NaN");
    return;
  }
  // Infinities leave here too. Below this bound there are at most 21 whole digits, so with sign,
  // point and 20 decimals the text fits the buffer.
  if (std::fabs(value) >= 1e21) {
    SetNumberText(result, value);
    return;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  SetText(result, text);
}

JS_ROUTINE(F_JS_Number_ToExponential) {
  double value;
  if (!PrimitiveOf(self, &value)) return;
  int digits;
  // Five fraction digits are the default. The count is checked before the value, so a bad count
  // raises RangeError even for NaN.
  if (!DigitsArgument(argc, args, 5, 0, "Number.prototype.toExponential fraction digits should be >= 1 and <= 20",
                      &digits))
    return;
  if (std::isnan(value)) {
    SetText(result, "NaN");
    return;
  }
  // Handled apart because printf would write "inf" rather than the script spelling.
  if (std::isinf(value)) {
    SetSignedInfinity(result, value);
    return;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.*e", digits, value);
  SetText(result, text);
}

JS_ROUTINE(F_JS_Number_ToPrecision) {
  double value;
  if (!PrimitiveOf(self, &value)) return;
  // NaN is answered before the precision is read, so a bad precision raises nothing here; for an
  // infinity it still raises RangeError, as that test comes later.
  if (std::isnan(value)) {
    SetText(result, "NaN");
    return;
  }
  if (!ArgumentGiven(argc, args)) {
    SetNumberText(result, value);
    return;
  }
  int precision;
  // The fallback 0 is never used, since a missing precision has already returned above.
  if (!DigitsArgument(argc, args, 0, 1, "Number.prototype.toPrecision fraction digits should be > 1 and <= 20",
                      &precision))
    return;
  if (std::isinf(value)) {
    SetSignedInfinity(result, value);
    return;
  }
  char text[400];
  std::snprintf(text, sizeof text, "%.*g", precision, value);
  const int length = static_cast<int>(std::strlen(text));
  // The g format drops trailing zeros, and this puts them back for a short whole number: 5 with
  // precision 3 prints as "5", length 1, and is written again with 2 decimals as "5.00".
  if (precision > length && !std::strchr(text, '.'))
    std::snprintf(text, sizeof text, "%.*f", precision - length, value);
  SetText(result, text);
}

#undef JS_ROUTINE

}  // namespace

// Builds the prototype first, then the constructor that refers to it, and links the two both ways.
// The object prototype must exist before this runs.
void JS_Number_Init() {
  KXObjectBase* prototype = JSBuild_Prototype("Number", g_JSObjectModel.objectPrototype);
  const JSMethodSpec methods[] = {
      {"toString", F_JS_Number_ToString, 0},   {"toLocaleString", F_JS_Number_ToLocaleString, 0},
      {"valueOf", F_JS_Number_ValueOf, 0},     {"toFixed", F_JS_Number_ToFixed, 1},
      {"toExponential", F_JS_Number_ToExponential, 1}, {"toPrecision", F_JS_Number_ToPrecision, 1},
  };
  JSBuild_Methods(prototype, methods, kJSFlagsMethod);
  // The prototype holds a number of its own, so PrimitiveOf succeeds on it:
  // Number.prototype.toFixed(2) gives "0.00".
  prototype->AddReal("[[PrimitiveValue]]", 0, kJSFlagsHidden);
  // A plain call returns a bare number through F_JS_Number_Call; construction has its own handler.
  KXObjectBase* constructor =
      JSBuild_Constructor(F_JS_Number_Call, F_JS_Number_Construct, 0, prototype, kJSFlagsMethod);
  prototype->AddObject("constructor", constructor, kJSFlagsHidden);
  constructor->SetRunnerPrototype(g_JSObjectModel.objectPrototype);
  constructor->AddReal("MAX_VALUE", DBL_MAX, kJSFlagsHidden);
  // The smallest positive double is the denormal one, about 5e-324; DBL_MIN would be the smallest
  // normal one, about 2.2e-308.
  constructor->AddReal("MIN_VALUE", std::numeric_limits<double>::denorm_min(), kJSFlagsHidden);
  constructor->AddReal("NaN", std::numeric_limits<double>::quiet_NaN(), kJSFlagsHidden);
  constructor->AddReal("NEGATIVE_INFINITY", -INFINITY, kJSFlagsHidden);
  constructor->AddReal("POSITIVE_INFINITY", INFINITY, kJSFlagsHidden);
  g_JSObjectModel.numberPrototype = prototype;
  JSBuild_AddGlobal("Number", constructor, kJSFlagsHidden);
}
