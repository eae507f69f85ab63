// Primitive cases of the object protocol used by the interpreter's
// operators. Object operands take the object model's path (valueOf and
// toString through ToPrimitive), which the object model supplies; here an
// object converts only where its identity is enough (truth, equality).
#include "value/js_protocol.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "value/gc.h"
#include "value/object_base.h"
#include "value/script_ref.h"
#include "vm/vm_error.h"
#include "vm/vm_exec.h"
#include "vm/vm_value_util.h"
#include "world/script.h"

namespace {
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// ToNumber of a text: empty or blank is 0; otherwise a whole decimal,
// hexadecimal or Infinity literal, else NaN.
double TextToNumber(const char* s) {
  while (IsSpace(*s)) ++s;
  // Only blanks were left, so the answer is 0 and not the NaN that the empty-parse test after
  // strtod would give.
  if (!*s) return 0.0;
  const char* end = s + std::strlen(s);
  while (end > s && IsSpace(end[-1])) --end;
  // The copy ends where the trimmed text ends, so the parsers below can demand a terminator right
  // after the number: "12 " becomes "12" and passes.
  std::string t(s, size_t(end - s));
  if (t == "Infinity" || t == "+Infinity") return INFINITY;
  if (t == "-Infinity") return -INFINITY;
  // Only an unsigned prefix takes this branch: "0x1F" gives 31, and "0x1G" stops at the G and
  // gives NaN. A signed "-0x10" goes on to strtod, which reads it, and is then turned down for its
  // letter x.
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    char* e;
    const unsigned long long v = std::strtoull(t.c_str() + 2, &e, 16);
    return *e ? NAN : double(v);
  }
  char* e;
  const double d = std::strtod(t.c_str(), &e);
  // Nothing read, or something left over as in "12px", makes the whole text NaN; no numeric prefix
  // is accepted.
  if (e == t.c_str() || *e) return NAN;
  // strtod accepts "inf" and "nan" spellings that ToNumber does not.
  for (char c : t)
    if (std::isalpha(static_cast<unsigned char>(c)) && c != 'e' && c != 'E') return NAN;
  return d;
}

void NumberToText(double d, char* buf, size_t size) {
  if (std::isnan(d)) {
    std::snprintf(buf, size, "NaN");
  } else if (std::isinf(d)) {
    std::snprintf(buf, size, d > 0 ? "Infinity" : "-Infinity");
  } else if (d == 0) {
    // Negative zero compares equal to 0 and so loses its sign here.
    std::snprintf(buf, size, "0");
  } else {
    // to_chars writes the shortest digits that read back as the same double, but no terminator;
    // the size less one keeps a byte free for it.
    auto r = std::to_chars(buf, buf + size - 1, d);
    *r.ptr = 0;
  }
}

// Formats into a fixed buffer, so a message past 1023 bytes is cut. The finished text goes on as
// an argument, never as a format, so a percent sign in it stays plain text.
void Throw(const char* kind, const char* fmt, va_list args) {
  char message[1024];
  std::vsnprintf(message, sizeof message, fmt, args);
  VM_Error("%s: %s", kind, message);
}
}  // namespace

bool JS_ToBoolean(const RValue* v) {
  switch (v->Kind()) {
    case KIND_REAL:
      return !(v->val == 0 || std::isnan(v->val));
    case KIND_INT32:
      return v->v32 != 0;
    case KIND_INT64:
      return v->v64 != 0;
    case KIND_UNDEFINED:
    case KIND_NULL:
      return false;
    case KIND_STRING:
      // Truth depends on length alone: "0" and "false" are true, while the empty text and a null
      // pointer are false.
      return v->GetString() && *v->GetString();
    case KIND_BOOL:
      return v->val != 0;
    case KIND_OBJECT:
    case KIND_ARRAY:
    case KIND_PTR:
      return true;
    default:
      VM_Error("unhandled type (%d) for JS_ToBoolean", int(v->Kind()));
      return false;
  }
}

// Kinds outside the listed ones still store NaN in out but answer RESULT_FAILED, so callers that
// ignore the result must rule those kinds out first.
int JS_ToNumberValue(const RValue* in, double* out) {
  switch (in->Kind()) {
    case KIND_REAL:
    case KIND_BOOL: *out = in->val; return RESULT_DONE;
    case KIND_INT32: *out = in->v32; return RESULT_DONE;
    case KIND_INT64: *out = double(in->v64); return RESULT_DONE;
    case KIND_NULL: *out = 0; return RESULT_DONE;
    case KIND_UNDEFINED: *out = NAN; return RESULT_DONE;
    case KIND_STRING: *out = TextToNumber(in->GetString() ? in->GetString() : ""); return RESULT_DONE;
    default: *out = NAN; return RESULT_FAILED;
  }
}

// A value that is already primitive is copied whatever the hint. For objects and arrays out stays
// untouched.
int F_JS_ToPrimitive(RValue* out, const RValue* in, uint32_t) {
  if (in->Kind() == KIND_OBJECT || in->Kind() == KIND_ARRAY) return RESULT_FAILED;
  RValue_Copy(out, in);
  return RESULT_DONE;
}

int F_JS_ToString(RValue* out, const RValue* in) {
  char buf[64];
  const char* text = nullptr;
  switch (in->Kind()) {
    case KIND_STRING:
      RValue_Copy(out, in);
      return RESULT_DONE;
    case KIND_REAL:
      NumberToText(in->val, buf, sizeof buf);
      text = buf;
      break;
    case KIND_INT32: std::snprintf(buf, sizeof buf, "%d", in->v32); text = buf; break;
    case KIND_INT64: std::snprintf(buf, sizeof buf, "%lld", (long long)in->v64); text = buf; break;
    case KIND_BOOL: text = in->val != 0 ? "true" : "false"; break;
    case KIND_UNDEFINED: text = "undefined"; break;
    case KIND_NULL: text = "null"; break;
    default: return RESULT_FAILED;
  }
  *out = RValue();
  out->InitString(text);
  out->flags = 0;
  return RESULT_DONE;
}

namespace {
int ToInteger32(RValue* out, const RValue* in, bool unsignedResult) {
  double d;
  const int rc = JS_ToNumberValue(in, &d);
  if (rc != RESULT_DONE) return rc;
  double r = 0;
  if (std::isfinite(d)) {
    // fmod keeps the sign of its operand, so a negative remainder is moved up by 2^32 before the
    // cast. For -1 that gives 4294967295, read back as -1 when signed; 2147483648 becomes
    // -2147483648 signed and stays itself unsigned. NaN and the infinities skip this and give 0.
    const double t = std::fmod(std::trunc(d), 4294967296.0);
    uint32_t u = uint32_t(int64_t(t < 0 ? t + 4294967296.0 : t));
    r = unsignedResult ? double(u) : double(int32_t(u));
  }
  *out = RValue_Real(r);
  return RESULT_DONE;
}

// Sorts kinds into comparison groups. The numbers matter: JS_AbstractEquals tests for 3 and above,
// so undefined, null and object-like must stay behind the groups that convert to numbers.
int Primitive(const RValue* v) {
  switch (v->Kind()) {
    case KIND_REAL:
    case KIND_INT32:
    case KIND_INT64: return 0;  // number
    case KIND_STRING: return 1;
    case KIND_BOOL: return 2;
    case KIND_UNDEFINED: return 3;
    case KIND_NULL: return 4;
    default: return 5;  // object-like
  }
}
}  // namespace

int F_JS_ToInt32(RValue* out, const RValue* in) { return ToInteger32(out, in, false); }
int F_JS_ToUint32(RValue* out, const RValue* in) { return ToInteger32(out, in, true); }

int JS_AbstractLessThan(const RValue* x, const RValue* y, RValue* out, bool) {
  if (Primitive(x) == 5 || Primitive(y) == 5) return RESULT_FAILED;
  // Two strings compare byte by byte, so "10" is less than "9"; with a number on either side both
  // convert, and 10 is not less than "9".
  if (x->Kind() == KIND_STRING && y->Kind() == KIND_STRING) {
    const char* a = x->GetString() ? x->GetString() : "";
    const char* b = y->GetString() ? y->GetString() : "";
    *out = RValue_Bool(std::strcmp(a, b) < 0);
    return RESULT_DONE;
  }
  // The results can be ignored: group 5 was turned away above, and every other group converts.
  double a, b;
  JS_ToNumberValue(x, &a);
  JS_ToNumberValue(y, &b);
  if (std::isnan(a) || std::isnan(b)) {
    *out = RValue_OfKind(KIND_UNDEFINED);
    return RESULT_DONE;
  }
  *out = RValue_Bool(a < b);
  return RESULT_DONE;
}

bool JS_StrictEquals(const RValue* x, const RValue* y) {
  const int px = Primitive(x), py = Primitive(y);
  // The groups are compared, not the kinds, so an int32 1 and a real 1 go on to the numeric test.
  if (px != py) return false;
  switch (px) {
    case 0: {
      double a, b;
      JS_ToNumberValue(x, &a);
      JS_ToNumberValue(y, &b);
      // NaN differs from everything here, itself included.
      return a == b;
    }
    case 1: return std::strcmp(x->GetString() ? x->GetString() : "", y->GetString() ? y->GetString() : "") == 0;
    case 2: return (x->val != 0) == (y->val != 0);
    case 3:
    case 4: return true;
    // Object-like values are equal only by identity: the same kind and the same pointer.
    default: return x->Kind() == y->Kind() && x->ptr == y->ptr;
  }
}

bool JS_AbstractEquals(const RValue* x, const RValue* y) {
  const int px = Primitive(x), py = Primitive(y);
  if (px == py) return JS_StrictEquals(x, y);
  if ((px == 3 && py == 4) || (px == 4 && py == 3)) return true;
  // Undefined and null equal nothing beyond each other, so null == 0 is false although null
  // converts to 0.
  if (px == 5 || py == 5 || px >= 3 || py >= 3) return false;
  // Left are mixed pairs of number, string and Boolean, compared as numbers: true == "1" holds as
  // 1 == 1.
  double a, b;
  JS_ToNumberValue(x, &a);
  JS_ToNumberValue(y, &b);
  return a == b;
}

void JS_ThrowTypeError(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  Throw("TypeError", fmt, args);
  va_end(args);
}

void JS_ThrowReferenceError(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  Throw("ReferenceError", fmt, args);
  va_end(args);
}

void JS_Object_Put(KXObjectBase* obj, const RValue* value, const char* name, int) {
  if (!obj || !name) return;
  RValue* cell = obj->GetOrAddByName(name);
  if (!cell) return;
  // The object is the write target while its cell changes, and each push needs its pop before the
  // return.
  WriteTarget_Push(obj);
  RValue_Free(cell);
  RValue_Copy(cell, value);
  WriteTarget_Pop();
}

void JS_CallAccessorGetter(KXObjectBase*, KXObjectBase*, RValue* out) { *out = RValue_OfKind(KIND_UNDEFINED); }
void JS_CallAccessorSetter(KXObjectBase*, KXObjectBase*, const RValue*) {}

void JS_ConstructPlainObject(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue*) {
  KXObjectBase* o = KXObjectBase::Alloc(0, KIND_UNSET, OBJKIND_OBJECT, false);
  o->m_className = "Object";
  *result = RValue_OfKind(KIND_OBJECT);
  result->pObj = o;
}


void JS_CallScriptRef(KXObjectBase* self, KXObjectBase* other, RValue* result, CScriptRef* fn, int argc,
                      RValue* args) {
  // A bound object overrides the caller's self, for built-in routines and scripts alike.
  if (fn->m_boundSelf.Kind() == KIND_OBJECT && fn->m_boundSelf.pObj) self = fn->m_boundSelf.pObj;
  if (fn->m_callBuiltin) {
    fn->m_callBuiltin(result, self, other, argc, args);
    return;
  }
  // Reached only without a built-in routine. With no script, or none that yields code, nothing
  // runs and result keeps what the caller put there.
  if (fn->m_callScript) {
    CCode* code = CScript_GetCode(fn->m_callScript);
    if (code) VM_ExecCode(code, self, other, result, nullptr, argc, args, nullptr);
  }
}
