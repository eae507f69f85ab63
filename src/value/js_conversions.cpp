/*
 * Converts script values between kinds by the ECMAScript rules and builds the objects and errors
 * those conversions need. An object is first reduced by F_JS_ToPrimitive, and the number or text
 * conversion then runs again on the primitive; the integer conversions build on the number one.
 * Conversions answer a RESULT code, and a caller that gets anything but RESULT_DONE frees what it
 * holds and passes the code on or raises a TypeError. The constructors, the throwers and the
 * conversion of undefined read their prototypes and settings from g_JSObjectModel, so that state
 * has to be filled before they give complete objects.
 */
#include "value/js_conversions.h"

#include "value/arg_conversion.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/console.h"
#include "value/arg_conversion.h"
#include "value/js_primitive_wrappers.h"
#include "value/instance.h"
#include "value/script_exception.h"
#include "value/gc.h"
#include "value/js_object.h"
#include "value/number_to_text.h"
#include "value/unicode_properties.h"
#include "value/utf16_string.h"
#include "value/script_error.h"

JSObjectModelState g_JSObjectModel;

namespace {

// The -1 for anything else, the terminating zero included, is what ends the digit loop in
// TextToNumber.
int HexDigit(uint32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// True when only white space is left from the reader's position.
bool OnlyWhiteSpaceLeft(UTF8Reader* r) {
  // Decoding moves the reader, so the position is used up afterwards; a decoded 0 is taken as the
  // end of the text.
  for (uint32_t c = UTF8_DecodeNext(r); c != 0; c = UTF8_DecodeNext(r))
    if (!JS_IsWhiteSpace(c)) return false;
  return true;
}

// Scans a decimal number ([sign] digits [. digits] [e [sign] digits], at
// least one mantissa digit) and returns its end, or null when there is none.
const char* ScanDecimal(const char* s) {
  const char* p = s;
  if (*p == '+' || *p == '-') ++p;
  // One flag covers both sides of the point, so "5." and ".5" are numbers while "." and "+" alone
  // are not.
  bool digits = false;
  while (IsDigit(*p)) ++p, digits = true;
  if (*p == '.') {
    ++p;
    while (IsDigit(*p)) ++p, digits = true;
  }
  if (!digits) return nullptr;
  if (*p == 'e' || *p == 'E') {
    // The exponent is tried on a second pointer and taken only when a digit follows. For "1e+" the
    // end stays before the "e", and the caller then refuses the text because "e+" is left over.
    const char* e = p + 1;
    if (*e == '+' || *e == '-') ++e;
    if (IsDigit(*e)) {
      while (IsDigit(*e)) ++e;
      p = e;
    }
  }
  return p;
}

// ToNumber of a text: a real, or for wide hexadecimal texts an int64.
RValue TextToNumber(const char* text, bool keep64) {
  UTF8Reader r;
  UTF8Reader_Init(&r, text);
  // Leading white space (an empty or blank text is 0).
  const char* start = r.pos;
  for (;;) {
    // The position is kept before each decode, since the character that ends the white space is
    // already consumed when it is recognised; the reader is then set back to it.
    start = r.pos;
    const uint32_t c = UTF8_DecodeNext(&r);
    if (c == 0) return RValue_Real(0.0);
    if (!JS_IsWhiteSpace(c)) break;
  }
  r.pos = start;
  const char* s = start;
  if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    const char* p = s + 2;
    // A bare "0x" is no number; without this test the loop below would read no digit and give 0.
    if (HexDigit(static_cast<unsigned char>(*p)) < 0) return RValue_Real(NAN);
    // Unsigned arithmetic wraps, so a text of more than 16 hexadecimal digits keeps its low 64
    // bits. "0x1F" goes 0, 1, then 1 * 16 + 15 = 31.
    uint64_t value = 0;
    for (int d; (d = HexDigit(static_cast<unsigned char>(*p))) >= 0; ++p) value = value * 16 + static_cast<uint64_t>(d);
    r.pos = p;
    if (!OnlyWhiteSpaceLeft(&r)) return RValue_Real(NAN);
    const auto signedValue = static_cast<int64_t>(value);
    // Without keep64 a value in the int32 range becomes a real: "0x7FFFFFFF" gives the real
    // 2147483647, while "0x80000000" is past the range and stays an int64. With keep64 every
    // hexadecimal text gives an int64.
    if (!keep64 && signedValue >= INT32_MIN && signedValue <= INT32_MAX)
      return RValue_Real(static_cast<double>(signedValue));
    return RValue_Int64(signedValue);
  }
  double d;
  const char* end;
  if (std::strncmp(s, "Infinity", 8) == 0) {
    d = INFINITY;
    end = s + 8;
  } else if ((s[0] == '+' || s[0] == '-') && std::strncmp(s + 1, "Infinity", 8) == 0) {
    d = s[0] == '-' ? -INFINITY : INFINITY;
    end = s + 9;
  } else if (IsDigit(s[0]) || s[0] == '.' || s[0] == '+' || s[0] == '-') {
    // ScanDecimal decides how far the number reaches, because strtod accepts more forms than the
    // script does. For "-0x10" the scan ends after "-0", so the left-over "x10" makes the result
    // NaN although strtod would read the whole text; "+inf" has no digit and is refused at once.
    end = ScanDecimal(s);
    if (!end) return RValue_Real(NAN);
    d = std::strtod(s, nullptr);
  } else {
    return RValue_Real(NAN);
  }
  r.pos = end;
  // This also turns away texts such as "12abc" or "Infinityx", whose beginning alone is a number.
  if (!OnlyWhiteSpaceLeft(&r)) return RValue_Real(NAN);
  return RValue_Real(d);
}

// Converting a double outside the int64 range is undefined in C++, so large values are first
// reduced by fmod: 2^63 + 2048 becomes 2048, with the same low 32 bits. NaN would pass the range
// test and reach the cast, so callers filter it out beforehand, as ToInteger32 does.
int64_t TruncateToInt64(double d) {
  // Magnitudes of 2^63 and more keep the ECMAScript result modulo 2^32.
  if (std::fabs(d) >= 9223372036854775808.0) return static_cast<int64_t>(std::fmod(d, 4294967296.0));
  return static_cast<int64_t>(d);
}

// Gives obj a cell 0 object whose "constructor" leads back to obj, so the two refer to each other.
// The cell is written field by field, which is why its old value is freed first and the collector
// is told of the new reference by the write barrier.
void SetCell0Constructor(KXObjectBase* obj, uint32_t cellFlags) {
  RValue holder;
  JS_ConstructPlainObject(&holder, nullptr, nullptr, 0, nullptr);
  holder.pObj->AddObject("constructor", obj, FLAG_CONFIGURABLE | FLAG_WRITABLE);
  RValue* cell = obj->GetSlot(0);
  RValue_Free(cell);
  cell->pObj = holder.pObj;
  cell->kind = KIND_OBJECT;
  cell->flags = cellFlags;
  GC_WriteBarrier(obj, holder.pObj);
}

// Calls a wrapper constructor with one argument; the result must be an object.
int Wrap(BuiltinFunctionHandler construct, RValue* out, const RValue* in) {
  // The constructor works on a copy of the input, which is freed here whatever the outcome. The
  // result starts as a plain number, so a constructor that left it without an object is noticed
  // below; on success out takes over the result, which is therefore not freed.
  RValue arg;
  RValue_Copy(&arg, in);
  RValue result = RValue_Real(0);
  construct(&result, nullptr, nullptr, 1, &arg);
  RValue_Free(&arg);
  if (result.Kind() != KIND_OBJECT || !result.pObj) {
    RValue_Free(&result);
    return RESULT_FAILED;
  }
  *out = result;
  return RESULT_DONE;
}

}  // namespace

// ---- ToPrimitive, ToNumber, ToString ------------------------------------------

int F_JS_ToPrimitive(RValue* out, const RValue* in, uint32_t hint) {
  // Primitives are copied unchanged whatever the hint. Objects give the code of their
  // default-value conversion, so a caller must be ready for a throw as well as a failure.
  if (JS_IsPrimitive(in)) {
    RValue_Copy(out, in);
    return RESULT_DONE;
  }
  *out = RValue();
  if (in->Kind() == KIND_OBJECT) {
    if (!in->pObj) {  // an object value holding no object reads as null
      *out = RValue_OfKind(KIND_NULL);
      return RESULT_DONE;
    }
    // An argument of the built-in being called is converted by the call.
    int index;
    if (ArgConversion_IsCallArgument(in, &index)) {
      // The hint is itself a value kind: KIND_STRING asks for text first, a number kind such as
      // the KIND_REAL passed by F_JS_ToNumber asks for a number, and anything else leaves the
      // choice to the object.
      const ArgConversionKind kind = hint == KIND_STRING ? ARGCONV_PRIMITIVE_STRING
                                     : JS_IsNumberKind(hint) ? ARGCONV_PRIMITIVE_NUMBER
                                                             : ARGCONV_PRIMITIVE_DEFAULT;
      const ArgConversionEntry* kept = ArgConversion_Kept(index, kind, in);
      // The next line reads kept without another test, so this relies on ArgConversion_Restart not
      // returning here.
      if (!kept) ArgConversion_Restart(index, kind);
      // A kept conversion that did not succeed leaves out unset and only hands its code on.
      if (kept->rc == RESULT_DONE) RValue_Copy(out, &kept->value);
      return kept->rc;
    }
    return JS_Object_DefaultValue(in->pObj, out, hint);
  }
  VM_Error("unhandled type for F_JS_ToPrimitive (%d)", static_cast<int>(in->Kind()));
  return RESULT_FAILED;
}

// Writes out only when it has a number. A kind without a case answers RESULT_DONE with out
// untouched, and a failed object conversion leaves it untouched too, so a caller that reads out
// regardless has to preset it, as JS_ToNumberValue does with NaN.
int F_JS_ToNumber(RValue* out, const RValue* in, bool keep64) {
  switch (in->Kind()) {
    case KIND_REAL:
    // A bool keeps its truth as a double in val, so it is read exactly like a real.
    case KIND_BOOL:
      *out = RValue_Real(in->val);
      return RESULT_DONE;
    case KIND_INT32:
      *out = RValue_Real(in->v32);
      return RESULT_DONE;
    // A double holds whole numbers exactly only up to 2^53, so larger int64 values may be rounded.
    case KIND_INT64:
      *out = RValue_Real(static_cast<double>(in->v64));
      return RESULT_DONE;
    case KIND_NULL:
      *out = RValue_Real(0.0);
      return RESULT_DONE;
    case KIND_UNDEFINED:
      *out = RValue_Real(g_JSObjectModel.undefinedNumber);
      return RESULT_DONE;
    case KIND_STRING: {
      const char* text = in->GetString();
      *out = TextToNumber(text ? text : "", keep64);
      return RESULT_DONE;
    }
    case KIND_OBJECT: {
      // An instance stands for its id. This is tested before F_JS_ToPrimitive, so no conversion
      // routine of the object runs for it.
      if (CInstance* instance = in->pObj ? CInstance_From(in->pObj) : nullptr) {
        *out = RValue_Real(instance->i_id);
        return RESULT_DONE;
      }
      RValue primitive;
      const int rc = F_JS_ToPrimitive(&primitive, in, KIND_REAL);
      if (rc != RESULT_DONE) {
        RValue_Free(&primitive);
        return rc;
      }
      // The second pass sees a primitive, so the recursion goes one level deep; keep64 is passed
      // on because the primitive may be a hexadecimal text.
      const int rc2 = F_JS_ToNumber(out, &primitive, keep64);
      RValue_Free(&primitive);
      return rc2;
    }
    default:
      return RESULT_DONE;
  }
}

int JS_ToNumberValue(const RValue* in, double* out) {
  // Preset to NaN so that a kind F_JS_ToNumber does not write reads as NaN. An int64, which a wide
  // hexadecimal text gives, is accepted next to a real; after a failure out is NaN and the code
  // tells why.
  RValue n = RValue_Real(NAN);
  const int rc = F_JS_ToNumber(&n, in, false);
  *out = rc == RESULT_DONE && (n.Kind() == KIND_REAL || n.Kind() == KIND_INT64) ? JS_NumberOf(&n) : NAN;
  return rc;
}

// Replaces out without freeing it, so out must not own anything when this is called. Numbers share
// one path through a double; an object is reduced with the text hint and its primitive converted
// by a second call.
int F_JS_ToString(RValue* out, const RValue* in) {
  *out = RValue();
  const uint32_t k = in->Kind();
  if (JS_IsNumberKind(k)) {
    const double d = JS_NumberOf(in);
    if (std::isnan(d)) {
      out->InitString("NaN");
    } else if (std::isinf(d)) {
      out->InitString(d > 0 ? "Infinity" : "-Infinity");
    } else if (d == 0) {
      out->InitString("0");
    } else {
      char text[256];
      // When JS_NumberToText gives no text, 17 significant digits are printed, which is enough to
      // read the same double back.
      if (!JS_NumberToText(text, &d, 0, sizeof text)) std::snprintf(text, sizeof text, "%.17g", d);
      out->InitString(text);
    }
    return RESULT_DONE;
  }
  switch (k) {
    case KIND_STRING:
      RValue_Copy(out, in);
      // The text is a new value, not a property, so flags that came along with the copy are
      // cleared.
      out->flags = 0;
      return RESULT_DONE;
    case KIND_UNDEFINED:
      out->InitString("undefined");
      return RESULT_DONE;
    case KIND_NULL:
      out->InitString("null");
      return RESULT_DONE;
    case KIND_BOOL:
      out->InitString(in->val != 0.0 ? "true" : "false");
      return RESULT_DONE;
    case KIND_OBJECT: {
      RValue primitive;
      const int rc = F_JS_ToPrimitive(&primitive, in, KIND_STRING);
      if (rc != RESULT_DONE) {
        RValue_Free(&primitive);
        return rc;
      }
      const int rc2 = F_JS_ToString(out, &primitive);
      RValue_Free(&primitive);
      return rc2;
    }
    default:
      out->InitString("[[unknown]]");
      return RESULT_DONE;
  }
}

// ---- integer conversions ----------------------------------------------------------

namespace {

// ToInt32 and ToUint32: the number's whole part (toward zero), its low 32
// bits read signed or unsigned. NaN and the infinities give 0.
int ToInteger32(RValue* out, const RValue* in, bool unsignedResult) {
  // Example: 4294967301.7 is cut to 4294967301, whose low 32 bits are 5. An input of -1 has all 32
  // bits set, so it reads -1 signed and 4294967295 unsigned. The result is stored as a real either
  // way.
  RValue n;
  const int rc = F_JS_ToNumber(&n, in, false);
  if (rc != RESULT_DONE) {
    RValue_Free(&n);
    return rc;
  }
  *out = RValue_Real(0);
  const double d = JS_NumberOf(&n);
  // Has to come before the cast, which is undefined for these values; out already holds the 0 they
  // give.
  if (std::isnan(d) || std::isinf(d)) return RESULT_DONE;
  const auto bits = static_cast<uint32_t>(TruncateToInt64(std::trunc(d)));
  out->val = unsignedResult ? static_cast<double>(bits) : static_cast<double>(static_cast<int32_t>(bits));
  return RESULT_DONE;
}

}  // namespace

int F_JS_ToInt32(RValue* out, const RValue* in) { return ToInteger32(out, in, false); }
int F_JS_ToUint32(RValue* out, const RValue* in) { return ToInteger32(out, in, true); }

// Rounds toward zero by taking the floor of the magnitude and putting the sign back: -2.7 gives -1
// * 2 = -2. Infinities and a negative zero come back as they are. A conversion that does not
// finish gives 0 as well, so a caller that needs its code uses JS_ToNumberValue.
double F_JS_ToInteger(const RValue* in) {
  double d = 0;
  if (JS_ToNumberValue(in, &d) != RESULT_DONE || std::isnan(d)) return 0;
  if (std::isinf(d) || d == 0) return d;
  return (d < 0 ? -1 : 1) * std::floor(std::fabs(d));
}

// ---- ToObject -----------------------------------------------------------------------

namespace {

// ToObject of the kinds both forms share: primitives are wrapped, objects
// copied, undefined and null refused. Answers -1 for a kind it leaves to the
// caller.
int ToObjectShared(RValue* out, const RValue* in, bool wrapInt64) {
  // The -1 is told apart from a RESULT code by its sign alone: both callers return any rc >= 0 as
  // final, so undefined and null fail there without a VM_Error.
  switch (in->Kind()) {
    case KIND_INT64:
      if (!wrapInt64) return -1;
      [[fallthrough]];
    case KIND_REAL:
    case KIND_INT32:
      return Wrap(F_JS_Number_Construct, out, in);
    case KIND_STRING:
      return Wrap(F_JS_String_Construct, out, in);
    case KIND_BOOL:
      return Wrap(F_JS_Boolean_Construct, out, in);
    case KIND_OBJECT:
      if (!in->pObj) return RESULT_FAILED;
      RValue_Copy(out, in);
      return RESULT_DONE;
    case KIND_UNDEFINED:
    case KIND_NULL:
      return RESULT_FAILED;
    default:
      return -1;
  }
}

}  // namespace

int F_JS_ToObject(RValue* out, const RValue* in) {
  const int rc = ToObjectShared(out, in, true);
  if (rc >= 0) return rc;
  VM_Error("unhandled type (%d) for F_JS_ToObject", static_cast<int>(in->Kind()));
  return RESULT_FAILED;
}

// Passes objects through and creates no wrapper. Undefined and null fail silently, numbers and
// strings fail with a console line, and the remaining kinds, bool among them, go to VM_Error.
int JS_ToObjectNoWrap(RValue* out, const RValue* in) {
  switch (in->Kind()) {
    case KIND_OBJECT:
      if (!in->pObj) return RESULT_FAILED;
      RValue_Copy(out, in);
      return RESULT_DONE;
    case KIND_UNDEFINED:
    case KIND_NULL:
      return RESULT_FAILED;
    case KIND_REAL:
    case KIND_INT32:
    case KIND_INT64:
      ErrorConsole->Output("should be converting this to a Boolean or Number but they don't exist yet");
      return RESULT_FAILED;
    case KIND_STRING:
      ErrorConsole->Output("should be converting this to a String but they don't exist yet");
      return RESULT_FAILED;
    default:
      VM_Error("unhandled type for F_JS_ToObject");
      return RESULT_FAILED;
  }
}

int JS_ToObjectForCall(RValue* out, KXObjectBase*, KXObjectBase*, int, const RValue* in) {
  // Unlike F_JS_ToObject, an int64 is not wrapped here but ends in the VM_Error below.
  const int rc = ToObjectShared(out, in, false);
  if (rc >= 0) return rc;
  // Reported as failure too, so no caller goes on with a value that is no object.
  VM_Error("Calling ToObject on an unhandled type %d", static_cast<int>(in->Kind()));
  return RESULT_FAILED;
}

// ---- property descriptors --------------------------------------------------------

int JS_ToPropertyDescriptor(RValue* out, const RValue* in) {
  // The descriptor comes back as one value: out holds the data value or an accessor pair, and its
  // flags hold the attributes. A failure leaves nothing in out that needs freeing.
  if (in->Kind() != KIND_OBJECT || !in->pObj) return RESULT_FAILED;
  KXObjectBase* obj = in->pObj;
  // A field is read as its cell holds it (a getter is not called); a native
  // object's member (one named "value") gives what its getter gives.
  auto field = [obj](const char* name, OwnedValue* found) {
    RValue view;
    JS_Object_GetProperty(obj, &view, name);
    // The same holder serves every field, so the previous value is released before the next is
    // stored. A missing field shows as KIND_UNSET, which keeps it apart from a field that is
    // present and undefined.
    RValue_Free(&found->v);
    JS_ValueOfView(&found->v, &view);
    return view.Kind() != KIND_UNSET;
  };
  *out = RValue_OfKind(KIND_UNDEFINED);
  uint32_t flags = 0;
  bool data = false;
  OwnedValue found;
  if (field("value", &found)) {
    RValue_Copy(out, &found.v);
    data = true;
  }
  const struct {
    const char* name;
    uint32_t bit;
  } attributes[] = {{"enumerable", FLAG_ENUMERABLE}, {"configurable", FLAG_CONFIGURABLE}, {"writable", FLAG_WRITABLE}};
  for (const auto& a : attributes) {
    if (!field(a.name, &found)) continue;
    if (JS_ToBoolean(&found.v)) flags |= a.bit;
    // Being present is what counts: { writable: false } sets no flag but still makes this a data
    // descriptor, which may not have "get" or "set".
    if (a.bit == FLAG_WRITABLE) data = true;
  }
  KXObjectBase* pair = nullptr;
  for (int half = 0; half < 2; ++half) {
    if (!field(half == 0 ? "get" : "set", &found)) continue;
    // Refuses a half that is neither callable nor undefined, and any mix with data fields, such as
    // { value: 1, get: f }. The data flag is complete by now because "value" and "writable" were
    // read first.
    if ((!JS_IsCallable(&found.v) && found.v.Kind() != KIND_UNDEFINED) || data) {
      RValue_Free(out);
      *out = RValue_OfKind(KIND_UNDEFINED);
      return RESULT_FAILED;
    }
    // Made by the first half found and shared with the second, so { get, set } gives one pair with
    // the getter in cell 0 and the setter in cell 1.
    if (!pair) {
      pair = JS_NewAccessorPair();
      RValue_Free(out);
      out->pObj = pair;
      out->kind = KIND_OBJECT;
    }
    // A half given as undefined leaves its cell unset, which CallAccessorHalf treats as a getter
    // giving undefined or a setter that does nothing.
    if (found.v.Kind() == KIND_OBJECT) {
      RValue* cell = pair->GetSlot(half);
      cell->pObj = found.v.pObj;
      cell->kind = KIND_ACCESSOR;
      cell->flags = 0;
      GC_WriteBarrier(pair, found.v.pObj);
    }
  }
  // Set last, since the value copy and the switch to a pair both write to out and could replace
  // its flags.
  out->flags = flags;
  return RESULT_DONE;
}

// Reals, both integer kinds and bools count as one kind, so a real and a bool do not differ, while
// a real and a string do.
bool JS_KindsDiffer(uint32_t a, uint32_t b) {
  if (a == b) return false;
  auto numeric = [](uint32_t k) { return k == KIND_REAL || k == KIND_INT32 || k == KIND_INT64 || k == KIND_BOOL; };
  return !(numeric(a) && numeric(b));
}

// ---- wrapper constructors and the calls of Object, Boolean and String -------------

void JS_ConstructPlainObject(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue*) {
  // Puts the new object into result without releasing an old value, so callers free result first
  // or pass a fresh one.
  result->SetNewObject();
  KXObjectBase* obj = result->pObj;
  obj->SetClassName("Object");
  obj->m_flags |= OBJFLAG_EXTENSIBLE;
  JS_SetDefaultHooks(obj);
  // The prototype may not exist yet, in which case the object is made without one.
  if (g_JSObjectModel.objectPrototype) obj->SetRunnerPrototype(g_JSObjectModel.objectPrototype);
}

void F_JS_Boolean_Construct(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  // The truth is taken before result is released and before anything is allocated; without an
  // argument it is false.
  const bool truth = argc > 0 && JS_ToBoolean(&args[0]);
  RValue_Free(result);
  JS_ConstructPlainObject(result, nullptr, nullptr, 0, nullptr);
  KXObjectBase* obj = result->pObj;
  WriteTargetScope hold(obj);  // reachable while its cell 0 object is made
  // Turns the plain object just made into a wrapper by replacing its class name and prototype. The
  // wrapped truth gets flags 0, so it is neither enumerable, configurable nor writable.
  obj->SetClassName("Boolean");
  obj->SetRunnerPrototype(g_JSObjectModel.booleanPrototype);
  obj->AddBool("[[PrimitiveValue]]", truth, 0);
  SetCell0Constructor(obj, FLAG_CONFIGURABLE | FLAG_WRITABLE);
}

void F_JS_Boolean_Call(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  const bool truth = argc > 0 && JS_ToBoolean(&args[0]);
  RValue_Free(result);
  *result = RValue_Bool(truth);
}

void F_JS_Object_Call(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args) {
  if (argc > 0 && args[0].Kind() != KIND_UNDEFINED && args[0].Kind() != KIND_NULL) {
    // Converted into a local, so result keeps its old value when the conversion fails and the
    // error is raised.
    RValue converted;
    if (JS_ToObjectForCall(&converted, self, other, argc, &args[0]) != RESULT_DONE) {
      JS_ThrowTypeError("NoMessage");
      return;
    }
    RValue_Free(result);
    *result = converted;
    return;
  }
  RValue_Free(result);
  JS_ConstructPlainObject(result, nullptr, nullptr, 0, nullptr);
}

void F_JS_Object_Construct(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  if (argc > 0) {
    switch (args[0].Kind()) {
      case KIND_REAL:
      case KIND_STRING:
      case KIND_INT32:
      case KIND_INT64:
      case KIND_BOOL: {
        RValue converted;
        if (F_JS_ToObject(&converted, &args[0]) != RESULT_DONE) {
          JS_ThrowTypeError("Could not convert argument to new Object");
          return;
        }
        RValue_Free(result);
        *result = converted;
        return;
      }
      case KIND_OBJECT:
        // An existing object is handed back instead of being wrapped. An object value that holds
        // no object falls through and gives a new plain object, as undefined and null do.
        if (args[0].pObj) {
          RValue_Free(result);
          RValue_Copy(result, &args[0]);
          return;
        }
        break;
      default:
        break;
    }
  }
  RValue_Free(result);
  JS_ConstructPlainObject(result, nullptr, nullptr, 0, nullptr);
}

void F_JS_String_Call(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  RValue text;
  // A missing argument gives an empty text, whereas an explicit undefined is converted and gives
  // "undefined".
  if (argc <= 0 || args[0].Kind() == KIND_UNSET) {
    text.InitString("");
  } else if (F_JS_ToString(&text, &args[0]) != RESULT_DONE) {
    RValue_Free(&text);
    JS_ThrowTypeError("NoMessage");
    return;
  }
  RValue_Free(result);
  *result = text;
}

// ---- error throwers -----------------------------------------------------------------

namespace {

// The kind indexes errorPrototypes and has to be one of the JS_ERROR values. Messages longer than
// 1023 bytes are cut. Throwing is expected to return here so that the local values can be freed,
// and the code that raised the error must then stop its own work, as F_JS_Object_Call does.
void ThrowError(int kind, const char* fmt, va_list args) {
  char message[1024];
  std::vsnprintf(message, sizeof message, fmt, args);
  RValue text;
  text.InitString(message);
  RValue error = RValue_Real(0);
  JS_NewErrorObject(JS_ErrorKindName(kind), g_JSObjectModel.errorPrototypes[kind], &error, nullptr, nullptr, 1, &text);
  RValue_Free(&text);
  JS_Throw(&error);
  RValue_Free(&error);
}

}  // namespace

// The format follows printf, so text that may contain a percent sign belongs in an argument and
// not in fmt. The same holds for the other throwers.
void JS_ThrowRangeError(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  ThrowError(JS_ERROR_RANGE, fmt, args);
  va_end(args);
}

void JS_ThrowReferenceError(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  ThrowError(JS_ERROR_REFERENCE, fmt, args);
  va_end(args);
}

void JS_ThrowSyntaxError(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  ThrowError(JS_ERROR_SYNTAX, fmt, args);
  va_end(args);
}

bool JS_SetPrototype(KXObjectBase* obj, KXObjectBase* proto) {
  // A refused prototype becomes a RangeError; on false the caller has to return at once, as
  // JS_ScriptFunction_Construct does.
  if (obj->SetPrototype(proto)) return true;
  JS_ThrowRangeError("the prototype chain would lead back to the object or grow past %d", kMaxPrototypeChain);
  return false;
}

bool JS_ConversionDone(int rc) {
  // Only RESULT_FAILED still needs an exception. With RESULT_THROWING one is already on its way,
  // so a second must not be raised and the answer is just false.
  if (rc == RESULT_FAILED) JS_ThrowTypeError("NoMessage");
  return rc == RESULT_DONE;
}

void JS_ThrowTypeError(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  // While the object model is not enabled the message goes to VM_Error and no error object is
  // made; the other throwers have no such path.
  if (!g_JSObjectModel.enabled) {
    char message[1024];
    std::vsnprintf(message, sizeof message, fmt, args);
    va_end(args);
    // The message is already formatted, so it is passed through "%s" to keep a percent sign in it
    // from being read as a format again.
    VM_Error("%s", message);
    return;
  }
  ThrowError(JS_ERROR_TYPE, fmt, args);
  va_end(args);
}

// ---- global built-in variable names --------------------------------------------------

namespace {
// Names the object model treats as global built-in variables (order carries no meaning).
constexpr const char* kGlobalBuiltinNames[] = {
    "application_surface", "argument", "argument0", "argument1", "argument10", "argument11", "argument12",
    "argument13", "argument14", "argument15", "argument2", "argument3", "argument4", "argument5", "argument6",
    "argument7", "argument8", "argument9", "argument_count", "argument_relative", "async_load", "background_alpha",
    "background_blend", "background_color", "background_colour", "background_foreground", "background_height",
    "background_hspeed", "background_htiled", "background_index", "background_showcolor", "background_showcolour",
    "background_visible", "background_vspeed", "background_vtiled", "background_width", "background_x",
    "background_xscale", "background_y", "background_yscale", "browser_height", "browser_width", "caption_health",
    "caption_lives", "caption_score", "current_day", "current_hour", "current_minute", "current_month",
    "current_second", "current_time", "current_weekday", "current_year", "cursor_sprite", "debug_mode", "delta_time",
    "display_aa", "error_last", "error_occurred", "event_action", "event_number", "event_object", "event_type",
    "fps", "fps_real", "game_display_name", "game_id", "game_project_name", "game_save_id", "corvantis_version",
    "health", "iap_data", "instance_count", "instance_id", "keyboard_key", "keyboard_lastchar", "keyboard_lastkey",
    "keyboard_string", "lives", "mouse_button", "mouse_lastbutton", "mouse_x", "mouse_y", "os_browser", "os_device",
    "os_type", "os_version", "pointer_invalid", "pointer_null", "program_directory", "room", "room_caption",
    "room_first", "room_height", "room_last", "room_persistent", "room_speed", "room_width", "score", "secure_mode",
    "show_health", "show_lives", "show_score", "temp_directory", "transition_color", "transition_kind",
    "transition_steps", "undefined", "view_angle", "view_current", "view_enabled", "view_hborder", "view_hport",
    "view_hspeed", "view_hview", "view_object", "view_surface_id", "view_camera", "view_vborder", "view_visible",
    "view_vspeed", "view_wport", "view_wview", "view_xport", "view_xview", "view_yport", "view_yview",
};
}  // namespace

// Compares whole names with case, one after another, so "Score" is not found although "score" is;
// a null name is simply not a built-in.
bool Variable_IsGlobalBuiltinName(const char* name) {
  if (!name) return false;
  for (const char* n : kGlobalBuiltinNames)
    if (std::strcmp(n, name) == 0) return true;
  return false;
}
