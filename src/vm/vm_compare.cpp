// Comparisons ("set") and conversions ("conv").
//
// Numbers compare with the comparison epsilon; strings by their bytes; a
// "set" pops both operands and pushes a raw bool. "conv" converts the top
// from the first type to the second in place.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "value/js_object.h"
#include "value/js_call.h"
#include "value/js_conversions.h"
#include "value/js_object.h"
#include "vm/vm_compare.h"
#include "vm/vm_error.h"
#include "vm/vm_strings.h"
#include "vm/vm_value.h"
#include "vm/vm_value_util.h"

// Runs the two instructions on a value stack that grows toward lower addresses, so the newest slot
// starts at `top` and older ones follow it. DoSet measures and decodes the right operand first,
// then the left one behind it. Modes 1 to 6 go through CmpOperand and TypedCompare, and modes from
// 7 up through ScriptCompare. DoConv loads the source into a local before it writes the result.
// Each handler returns the new top, placed so that the result ends at the same deep edge as what
// it replaced. Strings taken from the stack must be released or handed on exactly once.
double g_VMCompareEpsilon = 0.00001;

namespace {
enum : uint8_t { C_D = 0, C_F = 1, C_I = 2, C_L = 3, C_B = 4, C_S = 6, C_U = 9, C_BAD = 0xFF };

// One decoded operand. The tag `t` decides which field counts: `d` for floating types, `text` for
// strings, `i` for the rest. It can't be copied, because two copies would release the same
// reference twice.
struct CmpOperand {
  uint8_t t = C_BAD;
  bool array = false;
  // Set for a string that sits in a raw slot. Its reference stays in the slot while comparing, and
  // ReleaseCmp takes it out through `handle`.
  bool rawString = false;
  uint32_t handle = 0;
  double d = 0;
  int64_t i = 0;  // int32 / int64 / bool / address
  const char* text = nullptr;  // null: a string without text
  RValue value;  // a variable operand: released once compared (its text lives until then)
  CmpOperand() = default;
  // What the operand still holds goes with it, also when a raise passes.
  ~CmpOperand();
  CmpOperand(const CmpOperand&) = delete;
  CmpOperand& operator=(const CmpOperand&) = delete;
};

// Returns the bytes the operand occupies, which DoSet needs to find the next operand even when
// this one is malformed. A type not listed keeps C_BAD, which TypedCompare treats as unequal to
// everything.
int ReadCmp(const uint8_t* p, unsigned type, CmpOperand& o, bool& malformed) {
  malformed = false;
  switch (type) {
    case VMT_DOUBLE: o.t = C_D; o.d = VM_Load<double>(p); return 8;
    case VMT_LONG: o.t = C_L; o.i = VM_Load<int64_t>(p); return 8;
    case VMT_FLOAT: o.t = C_F; o.d = double(VM_Load<float>(p)); return 4;
    case VMT_INT: o.t = C_I; o.i = VM_Load<int32_t>(p); return 4;
    case VMT_BOOL: o.t = C_B; o.i = VM_Load<int32_t>(p); return 4;
    case VMT_STRING: {
      o.t = C_S;
      o.rawString = true;
      o.handle = VM_Load<uint32_t>(p);
      // Only a peek: `text` is borrowed and stays valid until ReleaseCmp takes the handle.
      RefString* r = VM_StringSlot_Peek(o.handle);
      o.text = r ? r->m_thing : nullptr;
      return 4;
    }
    case VMT_VARIABLE: {
      RValue v = VM_LoadValue(p);
      // Stored before the kind is looked at, so that the release covers every branch below, the
      // malformed one too.
      o.value = v;
      switch (v.kind) {  // the whole kind word
        // A bool inside a variable keeps its value as a double, so it compares like a real; only a
        // raw bool slot gets C_B.
        case KIND_REAL:
        case KIND_BOOL: o.t = C_D; o.d = v.val; break;
        case KIND_STRING: o.t = C_S; o.text = v.pRefString ? v.pRefString->m_thing : nullptr; break;
        case KIND_INT32: o.t = C_I; o.i = v.v32; break;
        case KIND_PTR:
        case KIND_OBJECT: o.t = C_I; o.i = v.v64; break;  // compared by address
        case KIND_INT64: o.t = C_L; o.i = v.v64; break;
        case KIND_UNDEFINED: o.t = C_U; o.i = int32_t(uint32_t(v.v64)); break;
        // Also an address, but flagged: DoSet refuses to order an array against a plain value, and
        // TypedCompare keeps it away from the comparison with a double.
        case KIND_ARRAY: o.t = C_I; o.i = v.v64; o.array = true; break;
        default: malformed = true; break;
      }
      return 16;
    }
    default:
      return VM_SlotSize[type & 0xF];
  }
}

// `d` is left minus right, and kinds 1 to 6 mean <, <=, ==, !=, >= and >. With the starting
// epsilon a difference of 0.000005 satisfies <=, == and >=, but not <, != or >. A NaN difference
// fails all six, != included.
bool CompareDiff(unsigned kind, double d) {
  const double eps = g_VMCompareEpsilon;
  if (std::isnan(d)) return false;
  switch (kind) {
    case 1: return d < -eps;
    case 2: return d <= eps;
    case 3: return -eps <= d && d <= eps;
    case 4: return d < -eps || d > eps;
    case 5: return d >= -eps;
    case 6: return d > eps;
    default: return false;
  }
}

// The same six kinds for a three-way result, where only the sign of `c` matters and no epsilon
// applies.
bool CompareInt(unsigned kind, int c) {
  switch (kind) {
    case 1: return c < 0;
    case 2: return c <= 0;
    case 3: return c == 0;
    case 4: return c != 0;
    case 5: return c >= 0;
    case 6: return c > 0;
    default: return false;
  }
}

int CompareText(const char* a, const char* b) {
  // Null and "" count as equal to each other but order differently against real text: null against
  // "a" gives 1, while "" against "a" gives -1.
  const bool ea = !a || !*a, eb = !b || !*b;
  if (!a && !b) return 0;
  if (!a) return eb ? 0 : 1;  // a string without text counts as the greater
  if (!b) return ea ? 0 : 1;
  const int c = std::strcmp(a, b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Subtracts as unsigned because signed overflow is undefined. Taking the difference before the
// change to double keeps large neighbours apart: 2^53 + 1 against 2^53 gives 1, whereas converting
// each one first would give 0.
inline double Diff64(int64_t a, int64_t b) { return double(int64_t(uint64_t(a) - uint64_t(b))); }

// A string compared with a number: the text read as the number's type.
bool StringNumber(unsigned kind, const CmpOperand& str, const CmpOperand& num, bool strLeft,
                  double& d) {
  const char* t = str.text ? str.text : "";
  // For == and != a text that doesn't parse is an answer, not an error: the function returns false
  // and TypedCompare takes the two as unequal. The ordering kinds go on with whatever value the
  // parser returned.
  const bool quiet = kind == 3 || kind == 4;
  int failed = 0;
  switch (num.t) {
    case C_D:
    case C_F: {
      double v = VM_ParseDouble(t, !quiet, &failed);
      // `d` must stay left minus right whichever side the text is on; otherwise < and > would
      // swap.
      d = strLeft ? v - num.d : num.d - v;
      break;
    }
    case C_I:
    case C_L: {
      int64_t v = VM_ParseInt64(t, !quiet, &failed);
      d = strLeft ? Diff64(v, num.i) : Diff64(num.i, v);
      break;
    }
    case C_B: {
      bool v = VM_ParseBool(t, !quiet, &failed);
      d = double(strLeft ? int32_t(v) - int32_t(num.i) : int32_t(num.i) - int32_t(v));
      break;
    }
    default:
      return false;
  }
  return !(failed && quiet);
}

bool TypedCompare(unsigned kind, const CmpOperand& L, const CmpOperand& R) {
  const uint8_t lt = L.t, rt = R.t;
  // The order of these tests matters: undefined and string operands must be dealt with first,
  // since the arithmetic below reads only `d` and `i`. Two undefined values compare by the low 32
  // bits of their payloads.
  if (lt == C_U && rt == C_U) return CompareDiff(kind, double(int32_t(uint32_t(L.i) - uint32_t(R.i))));
  // Undefined against any other type is just unequal, so every kind but 4 gives false.
  if (lt == C_U || rt == C_U) return kind == 4;
  if (lt == C_S && rt == C_S) return CompareInt(kind, CompareText(L.text, R.text));
  if (lt == C_S || rt == C_S) {
    const bool strLeft = lt == C_S;
    double d;
    if (!StringNumber(kind, strLeft ? L : R, strLeft ? R : L, strLeft, d)) return kind == 4;
    return CompareDiff(kind, d);
  }
  const bool li = lt == C_I || lt == C_B, ri = rt == C_I || rt == C_B;
  if (lt == C_D && rt == C_D) {
    double d = L.d - R.d;
    // Two infinities of the same sign subtract to NaN, which CompareDiff would reject; they are
    // made equal here. Infinities of opposite sign give an infinite difference and need no help.
    if (std::isnan(d) && std::isinf(L.d) && std::isinf(R.d)) d = 0;
    return CompareDiff(kind, d);
  }
  if ((lt == C_D && (rt == C_I || rt == C_L) && !R.array && !(rt == C_B)) ||
      ((lt == C_I || lt == C_L) && rt == C_D && !L.array)) {
    const double a = lt == C_D ? L.d : double(L.i);
    const double b = rt == C_D ? R.d : double(R.i);
    return CompareDiff(kind, a - b);
  }
  // Arrays, objects and pointers arrive here as addresses, so two of them are equal when they are
  // the same thing in memory, whatever they contain.
  if ((li && ri) || (lt == C_L && (rt == C_I || rt == C_L)) || (rt == C_L && lt == C_I))
    return CompareDiff(kind, Diff64(L.i, R.i));
  if ((lt == C_D && rt == C_B) || (lt == C_B && rt == C_D)) {
    const double a = lt == C_D ? L.d : double(L.i);
    const double b = rt == C_D ? R.d : double(R.i);
    // Dropping the fraction makes a real match a raw bool loosely: 1.9 against true leaves 0.9,
    // which becomes 0 and counts as equal, as does 0.5 against true.
    const double t = std::trunc(a - b);
    // The difference as an int32, held to its range so that its sign stays.
    return CompareDiff(kind, std::isnan(t) ? t : std::clamp(t, -2147483648.0, 2147483647.0));
  }
  // Pairs with no common ground, such as a real and an array, are unequal and have no order.
  return kind == 4;
}

// May run twice on one operand: DoSet calls it and the destructor follows. Clearing `rawString`
// and freeing the value to undefined make the second run do nothing.
void ReleaseCmp(CmpOperand& o) {
  if (o.rawString) RefString::Release(VM_StringSlot_Take(o.handle));
  o.rawString = false;
  RValue_Free(&o.value);
}
CmpOperand::~CmpOperand() { ReleaseCmp(*this); }

// Script-object comparison of two values.
bool ScriptCompare(unsigned kind, RValue* l, RValue* r) {
  // Kinds 7 to 10 are <, >, <= and >=, 11 is `in`, 12 and 13 are == and !=, 14 and 15 are === and
  // !==.
  switch (kind) {
    case 7:
    case 8:
    case 9:
    case 10: {
      if (l->Kind() == KIND_UNSET || r->Kind() == KIND_UNSET) {
        JS_ThrowReferenceError("could not find lhs variable on assignment");
        return false;
      }
      RValue res;
      // One less-than serves four operators: > and <= swap the operands, and <= and >= ask for a
      // false answer.
      const int rc = (kind == 7 || kind == 10) ? JS_AbstractLessThan(l, r, &res, true)
                                               : JS_AbstractLessThan(r, l, &res, false);
      if (rc != RESULT_DONE) return false;
      const uint32_t k = res.Kind();
      const bool isUndef = k == KIND_UNDEFINED;
      const bool isFalse = !isUndef && !JS_ToBoolean(&res);
      // An undefined answer, which NaN produces, must make all four operators false. So >= can't
      // simply negate <: NaN >= 1 has to be false although NaN < 1 isn't true.
      if (kind == 7 || kind == 8) return !isUndef && !isFalse;
      return isFalse;
    }
    case 11: {
      if (l->Kind() == KIND_UNSET) {
        JS_ThrowReferenceError("could not find variable before 'in'");
        return false;
      }
      if (r->Kind() == KIND_UNSET) {
        JS_ThrowReferenceError("could not find variable after 'in'");
        return false;
      }
      if (r->Kind() != KIND_OBJECT || !r->pObj) {
        JS_ThrowTypeError("right-hand side of in operator must be an object");
        return false;
      }
      RValue name;
      if (F_JS_ToString(&name, l) != RESULT_DONE) {
        JS_ThrowTypeError("could not convert left-hand side of in operator to a string");
        return false;
      }
      // Starts unset, so a property that exists with the value undefined still counts as present.
      RValue found;
      JS_Object_GetProperty(r->pObj, &found, name.GetString() ? name.GetString() : "");
      const bool has = found.Kind() != KIND_UNSET;  // a view of the cell: not released
      RValue_Free(&name);
      return has;
    }
    case 12:
    case 13:
      if (l->Kind() == KIND_UNSET) {
        JS_ThrowReferenceError("could not find variable before comparison");
        return false;
      }
      if (r->Kind() == KIND_UNSET) {
        JS_ThrowReferenceError("could not find variable after comparison");
        return false;
      }
      // Comparing with `kind == 12` leaves the answer as it is for == and inverts it for !=.
      return JS_AbstractEquals(l, r) == (kind == 12);
    case 14:
    case 15:
      if (l->Kind() == KIND_UNSET) {
        JS_ThrowReferenceError("could not find variable before '==='/'!=='");
        return false;
      }
      if (r->Kind() == KIND_UNSET) {
        JS_ThrowReferenceError("could not find variable after '==='/'!=='");
        return false;
      }
      return JS_StrictEquals(l, r) == (kind == 14);
    default:
      return false;
  }
}

}  // namespace

// The result takes the last 4 bytes of the two operands: an int on top of a double covers 4 + 8
// bytes, so the bool lands at top + 8.
uint8_t* DoSet(uint32_t w, uint8_t* top, const uint32_t*, VMExecState* s) {
  const unsigned kind = VM_WordMode(w);
  if (kind >= 7) {
    RValue r, l;
    const int sr = VM_ReadScriptOperand(top, VM_WordType1(w), &r);
    const int sl = VM_ReadScriptOperand(top + sr, VM_WordType2(w), &l);
    VMTakenValues taken(&r, &l);
    const bool b = ScriptCompare(kind, &l, &r);
    RValue_Free(&r);
    RValue_Free(&l);
    uint8_t* p = top + sr + sl - 4;
    VM_Store<int32_t>(p, b ? 1 : 0);
    return p;
  }
  // Fast path: two real variables.
  if ((w & 0xFF0000u) == 0x550000u && VM_Load<uint32_t>(top + 12) == KIND_REAL &&
      VM_Load<uint32_t>(top + 28) == KIND_REAL) {
    // A variable slot is 16 bytes with its value at 0 and its kind at 12, so the left value is at
    // 16 and its kind at 28. The bool overwrites that kind word, the place the general path
    // computes as 16 + 16 - 4. Reals own nothing, so no release is needed.
    const double d = VM_Load<double>(top + 16) - VM_Load<double>(top);
    double dd = d;
    // Must match the infinity rule in TypedCompare, or equal infinities would differ between the
    // two paths.
    if (std::isnan(d) && std::isinf(VM_Load<double>(top + 16)) && std::isinf(VM_Load<double>(top))) dd = 0;
    VM_Store<int32_t>(top + 28, CompareDiff(kind, dd) ? 1 : 0);
    return top + 28;
  }
  CmpOperand R, L;
  bool mr, ml;
  const int sr = ReadCmp(top, VM_WordType1(w), R, mr);
  const int sl = ReadCmp(top + sr, VM_WordType2(w), L, ml);
  uint8_t* const p = top + sr + sl - 4;
  bool b = false;
  if (mr || ml) {
    VM_ExecError(s, "%s", mr ? "DoSet :1: Malformed variable" : "DoSet :2: Malformed variable");
  } else if ((L.array || R.array) && kind != 3 && kind != 4 &&
             !((L.array || L.t == C_U) && (R.array || R.t == C_U))) {
    // Ordering an array needs an array or undefined on the other side; == and != accept any
    // partner.
    VM_ExecError(s, "illegal array use");
  } else if (kind >= 1 && kind <= 6) {
    b = TypedCompare(kind, L, R);
  }
  // Must come after the comparison, which still reads the borrowed text.
  ReleaseCmp(R);
  ReleaseCmp(L);
  VM_Store<int32_t>(p, b ? 1 : 0);
  return p;
}

// ---- conversions -----------------------------------------------------------

namespace {
RefString* FormatString(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
RefString* FormatString(const char* fmt, ...) {
  char buf[64];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, args);
  va_end(args);
  return RefString::Create(buf);
}
}  // namespace

uint8_t* DoConvIntToVar(uint32_t, uint8_t* top, const uint32_t*, VMExecState*) {
  const int32_t i = VM_Load<int32_t>(top);
  // The 4-byte slot grows to 16 bytes and keeps its deep edge, so the old int lies where the new
  // kind word goes. It has to be loaded before the store.
  uint8_t* p = top - 12;
  RValue v = RValue_Real(double(i));
  VM_StoreValue(p, v);
  return p;
}

uint8_t* DoConv(uint32_t w, uint8_t* top, const uint32_t*, VMExecState* s) {
  const unsigned mode = VM_WordMode(w);
  const unsigned from = VM_WordType1(w), to = VM_WordType2(w);
  // Bit 0 asks for script truthiness as a raw bool and wins over bit 1, which asks for a script
  // number as a real variable. With neither set, the typed conversion runs.
  if (mode & 1) {
    RValue v;
    const int size = VM_ReadScriptOperand(top, from, &v);
    bool b = false;
    if (v.Kind() == KIND_UNSET)
      JS_ThrowReferenceError("could not find lhs variable on conv");
    else
      b = JS_ToBoolean(&v);
    RValue_Free(&v);
    uint8_t* p = top + size - 4;
    VM_Store<int32_t>(p, b ? 1 : 0);
    return p;
  }
  if (mode & 2) {
    RValue v;
    const int size = VM_ReadScriptOperand(top, from, &v);
    VMTakenValues taken(&v);
    double d = 0;
    if (v.Kind() == KIND_UNSET)
      JS_ThrowReferenceError("could not find lhs variable on conv");
    else if (JS_ToNumberValue(&v, &d) != RESULT_DONE)
      JS_ThrowTypeError("DoConv - could not convert expr to a number");
    RValue_Free(&v);
    uint8_t* p = top + size - 16;
    VM_StoreValue(p, RValue_Real(d));
    return p;
  }

  // Typed conversion: the source by its effective type.
  unsigned src = from;
  // The slot size follows `from`, while `src` may change to the type found inside a variable;
  // mixing them up would misplace the result.
  int srcSize = VM_SlotSize[from & 0xF];
  double d = 0;
  float f = 0;
  int32_t i = 0;
  int64_t l = 0;
  // The source's string reference, moved on or released (also when a raise
  // passes).
  struct SourceString {
    RefString* str = nullptr;
    bool owns = false;
    ~SourceString() {
      if (owns) RefString::Release(str);
    }
  } source;
  // References into the guard, so clearing `ownsStr` below really stops its destructor from
  // releasing the string.
  RefString*& str = source.str;
  bool& ownsStr = source.owns;
  uint32_t keepFlags = 0;
  switch (from) {
    case VMT_DOUBLE: d = VM_Load<double>(top); break;
    case VMT_FLOAT: f = VM_Load<float>(top); break;
    case VMT_INT: i = VM_Load<int32_t>(top); break;
    case VMT_LONG: l = VM_Load<int64_t>(top); break;
    case VMT_BOOL: i = VM_Load<int32_t>(top) != 0; break;
    case VMT_STRING:
      str = VM_StringSlot_Take(VM_Load<uint32_t>(top));
      ownsStr = true;
      break;
    case VMT_VARIABLE: {
      RValue v = VM_LoadValue(top);
      keepFlags = v.flags;
      if (v.kind > KIND_MASK) {
        VM_ExecError(s, "DoConv :1: Malformed variable");
        return top;
      }
      switch (v.Kind()) {
        case KIND_UNSET:
          VM_ExecError(s, "DoConv :1: Could not find variable");
          return top;
        case KIND_REAL:
        case KIND_BOOL: src = VMT_DOUBLE; d = v.val; break;
        case KIND_STRING: src = VMT_STRING; str = v.pRefString; ownsStr = true; break;
        case KIND_INT32: src = VMT_INT; i = v.v32; break;
        case KIND_INT64:
        case KIND_OBJECT: src = VMT_LONG; l = v.v64; break;
        case KIND_UNDEFINED:
        case KIND_NULL:
          // Undefined and null convert only to bool; any other target raises.
          if (to == VMT_BOOL) {
            src = VMT_BOOL;
            i = int32_t(uint32_t(v.v64)) != 0;
            break;
          }
          VM_ExecError(s, "DoConv :1: illegal undefined/null use");
          return top;
        case KIND_PTR: VM_ExecError(s, "DoConv :1: illegal pointer use"); return top;
        case KIND_ARRAY: VM_ExecError(s, "DoConv :1: illegal array use"); return top;
        default: VM_ExecError(s, "DoConv :1: Malformed variable"); return top;
      }
      break;
    }
    default:
      VM_ExecError(s, "DoConv :: Execution Error");
      return top;
  }
  if (to > VMT_STRING && to != VMT_VARIABLE) {
    VM_ExecError(s, "DoConv :: Execution Error");
    return top;
  }
  if (to == VMT_VARIABLE && from == VMT_VARIABLE) {
    // The untouched slot still holds the string, so a release by the guard would leave it
    // dangling.
    ownsStr = false;  // the value stays where it is
    return top;  // already a variable
  }
  const int dstSize = to == VMT_VARIABLE ? 16 : VM_SlotSize[to];
  // An int becoming a double moves the top to top - 4; a variable becoming an int moves it to top
  // + 12.
  uint8_t* const p = top + srcSize - dstSize;
  const char* text = str && str->m_thing ? str->m_thing : "";
  int failed = 0;
  switch (to) {
    case VMT_DOUBLE: {
      double r = src == VMT_DOUBLE ? d : src == VMT_FLOAT ? double(f) : src == VMT_INT || src == VMT_BOOL ? double(i)
                 : src == VMT_LONG ? double(l) : VM_ParseDouble(text, true, &failed);
      VM_Store(p, r);
      break;
    }
    case VMT_FLOAT: {
      float r = src == VMT_DOUBLE ? float(d) : src == VMT_FLOAT ? f : src == VMT_INT || src == VMT_BOOL ? float(i)
                : src == VMT_LONG ? float(double(l)) : float(VM_ParseDouble(text, true, &failed));
      VM_Store(p, r);
      break;
    }
    case VMT_INT: {
      // Wide integers keep their low 32 bits: 4294967297 becomes 1.
      int32_t r = src == VMT_DOUBLE ? VM_TruncToInt32(d) : src == VMT_FLOAT ? VM_TruncToInt32(double(f))
                  : src == VMT_INT || src == VMT_BOOL ? i : src == VMT_LONG ? int32_t(uint32_t(uint64_t(l)))
                  : int32_t(uint32_t(uint64_t(VM_ParseInt64(text, true, &failed))));
      VM_Store(p, r);
      break;
    }
    case VMT_LONG: {
      int64_t r = src == VMT_DOUBLE ? VM_SaturateToInt64(d) : src == VMT_FLOAT ? VM_SaturateToInt64(double(f))
                  : src == VMT_INT || src == VMT_BOOL ? int64_t(i) : src == VMT_LONG ? l
                  : VM_ParseInt64(text, true, &failed);
      VM_Store(p, r);
      break;
    }
    case VMT_BOOL: {
      bool r;
      // Reals need more than 0.5 and integers more than 0, so 0.5 and -1 both become false.
      if (src == VMT_DOUBLE) r = d > 0.5;
      else if (src == VMT_FLOAT) r = double(f) > 0.5;
      else if (src == VMT_INT) r = i > 0;
      else if (src == VMT_BOOL) r = i != 0;
      else if (src == VMT_LONG) r = l > 0;
      else {
        bool b = false;
        if (!VM_StringToBool(text, &b)) VM_Error("unable to convert string \"%s\" to bool", text);
        r = b;
      }
      VM_Store<int32_t>(p, r ? 1 : 0);
      break;
    }
    case VMT_STRING: {
      RefString* r;
      if (src == VMT_STRING) {
        // The same reference moves into a new handle without copying text; ownership must go with
        // it.
        r = str;
        ownsStr = false;
      } else if (src == VMT_DOUBLE) r = FormatString("%g", d);
      else if (src == VMT_FLOAT) r = FormatString("%g", double(f));
      else if (src == VMT_INT) r = FormatString("%d", int(i));
      else if (src == VMT_LONG) r = FormatString("%lld", (long long)l);
      else r = RefString::Create(i ? "true" : "false");
      VM_Store<uint32_t>(p, VM_StringSlot_Put(r));
      break;
    }
    case VMT_VARIABLE: {
      // Ints and floats widen to reals, but a 64-bit integer keeps its own kind, since a double
      // can't hold every such value exactly.
      RValue v;
      v.flags = keepFlags;
      if (src == VMT_DOUBLE) { v.val = d; v.kind = KIND_REAL; }
      else if (src == VMT_FLOAT) { v.val = double(f); v.kind = KIND_REAL; }
      else if (src == VMT_INT) { v.val = double(i); v.kind = KIND_REAL; }
      else if (src == VMT_LONG) { v.v64 = l; v.kind = KIND_INT64; }
      else if (src == VMT_BOOL) { v.val = i ? 1.0 : 0.0; v.kind = KIND_BOOL; }
      else { v.pRefString = str; v.kind = KIND_STRING; ownsStr = false; }
      VM_StoreValue(p, v);
      break;
    }
  }
  return p;
}
