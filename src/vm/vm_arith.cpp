// Arithmetic, bitwise and unary operators ("add" ... "shr", "neg", "not").
//
// Operands: the right operand is on the top with the first type, the left
// under it with the second type. In typed mode a variable operand takes an
// effective type from its kind (real and bool -> d, int32 -> i, int64 -> l,
// string -> s); the result replaces both operands: a 16-byte variable when
// either operand was written as a variable, else a raw slot of the result's
// size. Script-object modes take both operands as values and convert them
// through the object protocol.
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "value/js_call.h"
#include "value/js_conversions.h"
#include "value/js_object.h"
#include "vm/vm_error.h"
#include "vm/vm_strings.h"
#include "vm/vm_value.h"
#include "vm/vm_value_util.h"

namespace {
// The values index kOpName, kExecError and the message tables further down, so an added or moved
// operator needs the same change in each table. The operator is also a template argument, so
// TypedBinary and ScriptBinary switch on a constant.
enum BinOp { OP_ADD, OP_SUB, OP_MUL, OP_DIV, OP_REM, OP_MOD, OP_AND, OP_OR, OP_XOR, OP_SHL, OP_SHR };

// Indexed by BinOp; used as the prefix of operand faults and of string conversion errors.
const char* const kOpName[] = {"DoAdd", "DoSub", "DoMul", "DoDiv", "DoRem", "DoMod",
                               "DoAnd", "DoOr",  "DoXor", "DoShl", "DoShr"};
// Indexed by BinOp; raised by TypedBinary when the operator has no rule for the pair of operand
// types.
const char* const kExecError[] = {
    "DoAdd :: Execution Error", "DoSub:: Execution Error", "DoMul :: Execution Error",
    "DoDiv :: Execution Error", "DoRem :: Execution Error", "DoMod :: Execution Error",
    "DoAnd :: Execution Error", "DoOr :: Execution Error", "DoXor :: Execution Error",
    "DoShl :: Execution Error", "DoShr :: Execution Error"};

// Effective operand types.
enum : uint8_t { T_D = 0, T_F = 1, T_I = 2, T_L = 3, T_B = 4, T_S = 6, T_BAD = 0xFF };
// Indexes the text tables in OperandFaultError, so the order here and there must agree.
enum OperandFault { F_NONE, F_ARRAY, F_PTR, F_UNDEF, F_MALFORMED };

// One decoded operand of a typed operator. It holds either the handle of a raw string slot or a
// whole variable and gives that up in ReleaseOperand. Copying is deleted because two copies would
// release the same text twice.
struct Num {
  // The effective type that selects the rule; it survives ReleaseOperand, and FallbackResult
  // relies on that.
  uint8_t t = T_BAD;
  bool var = false;
  // True while the string slot still has to be taken; ReleaseOperand clears it.
  bool rawString = false;
  uint32_t handle = 0;  // raw string slot handle
  union {
    double d;
    int32_t i;
    int64_t l;
  };
  RValue value;  // the whole variable operand
  Num() : l(0) {}
  // What the operand still holds goes with it, also when a raise passes.
  ~Num();
  Num(const Num&) = delete;
  Num& operator=(const Num&) = delete;
  // Borrowed, not taken: the pointer holds only until ReleaseOperand runs. For a variable it is
  // meaningful only when t is T_S.
  RefString* str() const { return var ? value.pRefString : VM_StringSlot_Peek(handle); }
  // Gives an empty text rather than null, so parsers and messages need no null test.
  const char* text() const {
    RefString* r = str();
    return r && r->m_thing ? r->m_thing : "";
  }
};

// Reads one operand; returns its slot size.
int ReadOperand(const uint8_t* p, unsigned type, Num& n, OperandFault& fault) {
  fault = F_NONE;
  switch (type) {
    case VMT_DOUBLE: n.t = T_D; n.d = VM_Load<double>(p); return 8;
    // A float is widened at once, so the operators treat it as T_D and give real results for it.
    case VMT_FLOAT: n.t = T_F; n.d = double(VM_Load<float>(p)); return 4;
    case VMT_INT: n.t = T_I; n.i = VM_Load<int32_t>(p); return 4;
    case VMT_LONG: n.t = T_L; n.l = VM_Load<int64_t>(p); return 8;
    case VMT_BOOL: n.t = T_B; n.i = VM_Load<int32_t>(p); return 4;
    case VMT_STRING:
      // Only the handle is read here; the text stays in its slot until ReleaseOperand takes it.
      n.t = T_S;
      n.rawString = true;
      n.handle = VM_Load<uint32_t>(p);
      return 4;
    case VMT_VARIABLE: {
      n.var = true;
      n.value = VM_LoadValue(p);
      // The switch compares the complete word, so a kind with any additional bit set ends in the
      // default case and counts as malformed.
      switch (n.value.kind) {  // the whole kind word
        case KIND_REAL:
        // A bool variable keeps its number in val and computes as a real, while a raw VMT_BOOL
        // becomes T_B, which IsNumeric refuses.
        case KIND_BOOL: n.t = T_D; n.d = n.value.val; break;
        case KIND_INT32: n.t = T_I; n.i = n.value.v32; break;
        case KIND_INT64: n.t = T_L; n.l = n.value.v64; break;
        case KIND_STRING: n.t = T_S; break;
        case KIND_ARRAY: fault = F_ARRAY; break;
        case KIND_PTR: fault = F_PTR; break;
        case KIND_UNDEFINED: fault = F_UNDEF; break;
        default: fault = F_MALFORMED; break;
      }
      return 16;
    }
    default:
      // An unknown type still reports its slot size, so the end of both operands comes out right;
      // T_BAD then matches no operator rule and leads to the execution error.
      n.t = T_BAD;
      return VM_SlotSize[type & 0xF];
  }
}

// Runs twice on the normal path, once explicitly and once from the destructor. Clearing rawString
// makes the second run skip the slot; the var flag stays set, so RValue_Free must tolerate a value
// it has already freed.
void ReleaseOperand(Num& n) {
  if (n.rawString) {
    RefString::Release(VM_StringSlot_Take(n.handle));
    n.rawString = false;
  } else if (n.var) {
    RValue_Free(&n.value);
  }
}
Num::~Num() { ReleaseOperand(*this); }

// Raises the message for an unusable operand. Multiply has its own wording without the operator
// name, and there an array on the left is reported as malformed.
void OperandFaultError(VMExecState* s, BinOp op, bool right, OperandFault f) {
  if (op == OP_MUL) {
    static const char* const bare[] = {"", "illegal array use", "illegal pointer use",
                                       "undefined value", "Variable is malformed"};
    VM_ExecError(s, "%s", !right && f == F_ARRAY ? "Variable is malformed" : bare[f]);
    return;
  }
  static const char* const texts[] = {"", "illegal array use", "illegal pointer use",
                                      "undefined value", "Malformed variable"};
  // The number tells the side: an array on the right of a subtraction gives "DoSub :1: illegal
  // array use", on the left "DoSub :2: illegal array use". A left shift uses "::" for its right
  // operand.
  const char* sep = right ? (op == OP_SHL ? " :: " : " :1: ") : " :2: ";
  VM_ExecError(s, "%s%s%s", kOpName[op], sep, texts[f]);
}

// Result value of a computation.
struct Result {
  // The kind selects the valid union member, or str for a text. There is no destructor, so a
  // text's reference belongs to whoever holds the result until WriteResult stores it.
  uint32_t kind = KIND_REAL;
  union {
    double d;
    int32_t i;
    int64_t l;
  };
  RefString* str = nullptr;
  Result() : l(0) {}
  static Result Real(double v) { Result r; r.kind = KIND_REAL; r.d = v; return r; }
  static Result I32(int32_t v) { Result r; r.kind = KIND_INT32; r.i = v; return r; }
  static Result I64(int64_t v) { Result r; r.kind = KIND_INT64; r.l = v; return r; }
  static Result Bool(bool v) { Result r; r.kind = KIND_BOOL; r.i = v ? 1 : 0; return r; }
  static Result Str(RefString* v) { Result r; r.kind = KIND_STRING; r.str = v; return r; }
};

// Writes the result at the end position (after both operands); returns the top.
uint8_t* WriteResult(uint8_t* end, bool asVar, const Result& r) {
  // The stack grows towards lower addresses, so the result is placed to finish exactly at end. The
  // operands were already decoded into L and R, so overwriting their slots loses nothing.
  if (asVar) {
    uint8_t* p = end - 16;
    RValue v;
    // Every member of the value is set, because the whole 16 bytes go to the stack.
    v.flags = 0;
    v.kind = r.kind;
    switch (r.kind) {
      case KIND_REAL: v.val = r.d; break;
      // The upper half of the payload is zeroed rather than sign-extended: -1 is stored as
      // 0x00000000FFFFFFFF.
      case KIND_INT32: v.v64 = uint32_t(r.i); break;
      case KIND_INT64: v.v64 = r.l; break;
      // Stored as a real 1.0 or 0.0, the form ReadOperand expects of a bool variable.
      case KIND_BOOL: v.val = r.i ? 1.0 : 0.0; break;
      case KIND_STRING: v.pRefString = r.str; break;
      default: v.v64 = 0; break;
    }
    VM_StoreValue(p, v);
    return p;
  }
  // A raw result takes only its own size. A real (8 bytes) plus an int32 (4 bytes) leaves 8 of the
  // 12 bytes, so the top ends 4 bytes higher than before.
  switch (r.kind) {
    case KIND_REAL: VM_Store(end - 8, r.d); return end - 8;
    case KIND_INT64: VM_Store(end - 8, r.l); return end - 8;
    case KIND_STRING: VM_Store(end - 4, VM_StringSlot_Put(r.str)); return end - 4;
    // Int32 and bool share this 4-byte form.
    default: VM_Store(end - 4, r.i); return end - 4;
  }
}

// The result slot when nothing was computed (errors that return).
uint8_t* FallbackResult(uint8_t* end, const Num& L, const Num& R, bool asVar) {
  // Either 8-byte type makes the dummy result 8 bytes wide. A real 0 has all bits clear, so it
  // also reads as an int64 0.
  const bool wide = L.t == T_D || L.t == T_L || R.t == T_D || R.t == T_L;
  if (asVar) return WriteResult(end, true, Result::Real(0));
  return wide ? WriteResult(end, false, Result::Real(0)) : WriteResult(end, false, Result::I32(0));
}

RefString* Concat(const char* a, size_t la, const char* b, size_t lb) { return RefString::Concat(a, la, b, lb); }

RefString* Repeat(const char* t, int len, int n) { return RefString::Repeat(t, size_t(len), n); }

// Must not be given a T_D operand, since the bits of the double would be taken as an integer;
// callers test for reals first.
inline int64_t AsI64(const Num& n) { return n.t == T_I || n.t == T_B ? int64_t(n.i) : n.l; }
// An int64 beyond 2^53 in size can lose its low digits here.
inline double AsReal(const Num& n) {
  return n.t == T_D ? n.d : n.t == T_L ? double(n.l) : double(n.i);
}
// Wrapping 32/64-bit arithmetic without undefined behaviour.
inline int32_t Wrap32(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }
// Unsigned arithmetic wraps where signed overflow would be undefined: the largest int64 plus 1
// gives the smallest.
inline int64_t AddW(int64_t a, int64_t b) { return int64_t(uint64_t(a) + uint64_t(b)); }
inline int64_t SubW(int64_t a, int64_t b) { return int64_t(uint64_t(a) - uint64_t(b)); }
inline int64_t MulW(int64_t a, int64_t b) { return int64_t(uint64_t(a) * uint64_t(b)); }
// Division and remainder that never trap: the smallest value by -1 wraps
// (quotient: the value itself; remainder: 0).
inline int32_t Div32(int32_t a, int32_t b) { return b == -1 ? int32_t(0u - uint32_t(a)) : a / b; }
// The divisor must not be 0; none of these four helpers tests for it.
inline int32_t Rem32(int32_t a, int32_t b) { return b == -1 ? 0 : a % b; }
inline int64_t Div64(int64_t a, int64_t b) { return b == -1 ? int64_t(0ull - uint64_t(a)) : a / b; }
inline int64_t Rem64(int64_t a, int64_t b) { return b == -1 ? 0 : a % b; }

// Raw bools, strings and unknown types are excluded, so an operator that wants them has to test
// for them itself.
bool IsNumeric(uint8_t t) { return t == T_D || t == T_I || t == T_L; }

// Common numeric rules for add, sub and mul.
template <BinOp Op>
Result Numeric(const Num& L, const Num& R) {
  // A real on either side makes the whole operation real, whatever the width of the other operand.
  if (L.t == T_D || R.t == T_D) {
    double a = AsReal(L), b = AsReal(R);
    return Result::Real(Op == OP_ADD ? a + b : Op == OP_SUB ? a - b : a * b);
  }
  // Two int32 stay int32. The work is done in 64 bits, where even a product fits, and is then cut
  // to the low 32 bits: 2147483647 + 1 gives -2147483648.
  if (L.t == T_I && R.t == T_I) {
    int64_t a = L.i, b = R.i;
    return Result::I32(Wrap32(Op == OP_ADD ? AddW(a, b) : Op == OP_SUB ? SubW(a, b) : MulW(a, b)));
  }
  // At least one side is an int64 here, so the other is sign-extended and the result is an int64.
  int64_t a = AsI64(L), b = AsI64(R);
  return Result::I64(Op == OP_ADD ? AddW(a, b) : Op == OP_SUB ? SubW(a, b) : MulW(a, b));
}

// Shifts in typed mode.
template <BinOp Op>
Result Shift(const Num& L, const Num& R, uint32_t w) {
  // The count is cut to its low 32 bits here and narrowed further below, differently for each
  // width.
  uint32_t count = R.t == T_D ? uint32_t(uint64_t(VM_SaturateToInt64(R.d))) : uint32_t(uint64_t(AsI64(R)));
  // This bit of the instruction word matters to right shifts only.
  const bool clearSign = (w & 0x8000u) != 0;
  // The left operand decides the width, except that an int32 shifted by an int64 count takes the
  // 64-bit path.
  if (L.t == T_I && (R.t == T_I || R.t == T_D)) {  // 32-bit shifts
    // Counts wrap at 32, so 1 << 33 gives 2; this also avoids an undefined shift by 32 or more.
    count &= 31;
    uint32_t v = uint32_t(L.i);
    uint32_t r;
    if (Op == OP_SHL)
      r = v << count;
    else {
      // The shift copies the sign first, and the flag then clears just the top bit: -8 >> 1 gives
      // 0xFFFFFFFC, which becomes 0x7FFFFFFC.
      r = uint32_t(int32_t(v) >> count);
      if (clearSign) r &= 0x7FFFFFFFu;
    }
    // A real count makes the result real. A left shift reads the bits as signed, a right shift as
    // unsigned, so -8 >> 1.0 without the flag gives 4294967292.
    if (R.t == T_D) return Result::Real(Op == OP_SHL ? double(int32_t(r)) : double(r));
    return Result::I32(int32_t(r));
  }
  // 64-bit shifts: only the low 8 bits of the count.
  count &= 0xFF;
  int64_t v = L.t == T_D ? VM_SaturateToInt64(L.d) : AsI64(L);
  uint64_t r;
  if (Op == OP_SHL) {
    // Shifting by 64 or more is undefined in C++, so the outcome is spelled out: 1 << 64 gives 0.
    // A count of 256 was masked to 0 above and leaves the value unchanged.
    r = count >= 64 ? 0 : uint64_t(v) << count;
  } else {
    // A large right shift leaves only copies of the sign: -1 for a negative value, 0 otherwise.
    r = count >= 64 ? (v < 0 ? ~0ull : 0ull) : uint64_t(v >> count);
    if (clearSign) r &= 0x7FFFFFFFFFFFFFFFull;
  }
  const bool real = L.t == T_D || R.t == T_D;
  if (real) return Result::Real(Op == OP_SHL ? double(int64_t(r)) : double(r));
  return Result::I64(int64_t(r));
}

// Typed two-operand operation.
template <BinOp Op>
uint8_t* TypedBinary(uint32_t w, uint8_t* top, VMExecState* s) {
  // Declared ahead of everything that can raise, so their destructors release whatever was read
  // when an error unwinds.
  Num R, L;
  OperandFault fr, fl;
  // Both operands are read before either fault is looked at, because the result position depends
  // on both sizes.
  const int sr = ReadOperand(top, VM_WordType1(w), R, fr);
  const int sl = ReadOperand(top + sr, VM_WordType2(w), L, fl);
  uint8_t* const end = top + sr + sl;
  // Fixed now, from how the operands were written; later conversion of a string to a number does
  // not change it.
  const bool asVar = R.var || L.var;
  // When both operands are unusable, only the right one is reported.
  if (fr != F_NONE || fl != F_NONE) {
    OperandFaultError(s, Op, fr != F_NONE, fr != F_NONE ? fr : fl);
    return FallbackResult(end, L, R, asVar);
  }
  // Strings become numbers for every operator but add and mul.
  if (Op != OP_ADD && Op != OP_MUL) {
    // The right operand is converted first, so its error is also raised first.
    for (Num* n : {&R, &L}) {
      if (n->t != T_S) continue;
      double d;
      if (!VM_StringToDouble(n->text(), &d)) {
        VM_Error("unable to convert string \"%s\" to float", n->text());
        // Division and remainder mark a bad right-hand variable with ":1:"; the other cases share
        // the plain form.
        const bool rightVar = n == &R && n->var;
        if ((Op == OP_DIV || Op == OP_REM) && rightVar)
          VM_ExecError(s, "%s :1: Execution Engine - Cannot operate on string type", kOpName[Op]);
        else
          VM_ExecError(s, "%s :: Execution Engine - Cannot operate on string type", kOpName[Op]);
        // If the error calls return, the operation carries on with 0.
        d = 0;
      }
      // Comes after the messages, which still print the text being released.
      ReleaseOperand(*n);  // a variable keeps its 16-byte slot for the result
      // Leaves nothing for the destructor to free a second time.
      n->value = RValue_OfKind(KIND_UNDEFINED);
      // A converted string is always a real, so raw "7" minus int32 2 gives the real 5.
      n->t = T_D;
      n->d = d;
    }
  }
  Result res;
  bool ok = true;
  const uint8_t lt = L.t, rt = R.t;
  switch (Op) {
    case OP_ADD:
      if (lt == T_S && rt == T_S) {
        RefString* a = L.str();
        RefString* b = R.str();
        // The stored sizes are used instead of scanning for a terminator; a missing text counts as
        // empty with length 0.
        res = Result::Str(Concat(a && a->m_thing ? a->m_thing : "", a && a->m_thing ? a->m_size : 0,
                                 b && b->m_thing ? b->m_thing : "", b && b->m_thing ? b->m_size : 0));
      } else if (rt == T_S && IsNumeric(lt)) {
        // With the string on the right, the result takes the type of the left operand. A string on
        // the left with a number on the right matches no branch and ends in the execution error.
        int failed;
        if (lt == T_D) {
          double d = VM_ParseDouble(R.text(), true, &failed);
          // The parsed number goes through an int32 before the addition, so 1.5 + "2.7" gives 3.5.
          res = Result::Real(L.d + double(VM_TruncToInt32(d)));
        } else {
          const int64_t v = VM_ParseInt64(R.text(), true, &failed);
          // For an int32 left side the parsed value is cut to 32 bits, and so is the sum.
          res = lt == T_I ? Result::I32(Wrap32(AddW(L.i, int64_t(Wrap32(v))))) : Result::I64(AddW(L.l, v));
        }
      } else if (IsNumeric(lt) && IsNumeric(rt)) {
        res = Numeric<OP_ADD>(L, R);
      } else {
        ok = false;
      }
      break;
    case OP_SUB:
      if (IsNumeric(lt) && IsNumeric(rt)) res = Numeric<OP_SUB>(L, R); else ok = false;
      break;
    case OP_MUL:
      // A number times a string repeats the string: 3 * "ab" gives "ababab". The string must be on
      // the right, and an int64 count is not accepted.
      if (rt == T_S && (lt == T_D || lt == T_I)) {
        const int n = lt == T_D ? VM_TruncToInt32(L.d) : L.i;
        RefString* b = R.str();
        res = Result::Str(Repeat(b && b->m_thing ? b->m_thing : "", b && b->m_thing ? b->m_size : 0, n));
      } else if (IsNumeric(lt) && IsNumeric(rt)) {
        res = Numeric<OP_MUL>(L, R);
      } else {
        ok = false;
      }
      break;
    case OP_DIV:
      if (!IsNumeric(lt) || !IsNumeric(rt)) { ok = false; break; }
      // Only integer zeros raise the error. A real zero, including one converted from a string,
      // divides by floating-point rules, so 7 / 0.0 gives infinity.
      if ((rt == T_I && R.i == 0) || (rt == T_L && R.l == 0)) {
        VM_ExecError(s, "DoDiv :: Divide by zero");
        res = lt == T_D || rt == T_D ? Result::Real(0) : lt == T_I && rt == T_I ? Result::I32(0) : Result::I64(0);
        break;
      }
      // Integers divide as integers only when neither side is real: 7 / 2 gives 3, 7 / 2.0 gives
      // 3.5.
      if (lt == T_D || rt == T_D) res = Result::Real(AsReal(L) / AsReal(R));
      else if (lt == T_I && rt == T_I) res = Result::I32(Div32(L.i, R.i));
      else res = Result::I64(Div64(AsI64(L), AsI64(R)));
      break;
    case OP_REM: {
      if (!IsNumeric(lt) || !IsNumeric(rt)) { ok = false; break; }
      // A real divisor counts as zero when its integer part is 0, so 0.5 raises the error too.
      const bool zero = rt == T_D ? VM_SaturateToInt64(std::fabs(R.d)) == 0 : AsI64(R) == 0;
      if (zero) {
        VM_ExecError(s, "DoRem :: Divide by zero");
        res = (lt == T_D && rt != T_L) || rt == T_D || lt == T_D ? Result::Real(0) : lt == T_I && rt == T_I ? Result::I32(0) : Result::I64(0);
        break;
      }
      // This operator yields the whole quotient, not what is left over. Reals lose their fraction
      // before the division: 7.9 by 2.0 becomes 7 / 2 and gives the real 3. The result type
      // follows the operand pair; a real by an int64 gives an int64, the reverse a real.
      if (lt == T_D && rt == T_D) res = Result::Real(double(Div64(VM_SaturateToInt64(L.d), VM_SaturateToInt64(R.d))));
      else if (lt == T_I && rt == T_D) res = Result::Real(double(Div32(L.i, VM_TruncToInt32(R.d))));
      else if (lt == T_D && rt == T_I) res = Result::Real(double(Div64(VM_SaturateToInt64(L.d), R.i)));
      else if (lt == T_L && rt == T_D) res = Result::Real(double(Div64(L.l, VM_SaturateToInt64(R.d))));
      else if (lt == T_D && rt == T_L) res = Result::I64(Div64(VM_SaturateToInt64(L.d), R.l));
      else if (lt == T_I && rt == T_I) res = Result::I32(Div32(L.i, R.i));
      else res = Result::I64(Div64(AsI64(L), AsI64(R)));
      break;
    }
    case OP_MOD: {
      if (!IsNumeric(lt) || !IsNumeric(rt)) { ok = false; break; }
      // Real divisors closer to 0 than 1e-10 count as zero, while integers are compared exactly.
      const bool zero = rt == T_D ? std::fabs(R.d) < 1e-10 : AsI64(R) == 0;
      if (zero) {
        VM_ExecError(s, "DoMod :: Divide by zero");
        res = lt == T_D || rt == T_D ? Result::Real(0) : lt == T_I && rt == T_I ? Result::I32(0) : Result::I64(0);
        break;
      }
      // Only the integer forms below use the C++ remainder, whose sign follows the left operand:
      // -7 mod 3 gives -1.
      if (lt == T_D || rt == T_D) res = Result::Real(VM_RealMod(AsReal(L), AsReal(R)));
      else if (lt == T_I && rt == T_I) res = Result::I32(Rem32(L.i, R.i));
      else res = Result::I64(Rem64(AsI64(L), AsI64(R)));
      break;
    }
    case OP_AND:
    case OP_OR:
    case OP_XOR: {
      // Two raw bools are combined logically and stay a bool.
      if (lt == T_B && rt == T_B) {
        const bool a = L.i != 0, b = R.i != 0;
        res = Result::Bool(Op == OP_AND ? (a && b) : Op == OP_OR ? (a || b) : (a != b));
        break;
      }
      // A raw bool mixes only with a real, and only for and/or. Together with an int32 or int64,
      // or with a real under xor, it raises the execution error.
      const bool mixedBool = (lt == T_B && rt == T_D) || (lt == T_D && rt == T_B);
      if (!(IsNumeric(lt) && IsNumeric(rt)) && !(mixedBool && Op != OP_XOR)) { ok = false; break; }
      auto bits = [&](const Num& n) -> int64_t {
        if (n.t == T_D) return VM_SaturateToInt64(n.d);
        // For or, a raw bool counts as set only when its slot holds exactly 1; for and, the stored
        // integer is used as it is.
        if (n.t == T_B) return Op == OP_OR ? (n.i == 1 ? 1 : 0) : int64_t(n.i);
        return AsI64(n);
      };
      const int64_t a = bits(L), b = bits(R);
      const int64_t r = Op == OP_AND ? (a & b) : Op == OP_OR ? (a | b) : (a ^ b);
      // The work is done on 64-bit integers and turned back into a real if either side was one:
      // 6.7 & 3 becomes 6 & 3 and gives the real 2.
      if (lt == T_D || rt == T_D) res = Result::Real(double(r));
      else if (lt == T_I && rt == T_I) res = Result::I32(int32_t(r));
      else res = Result::I64(r);
      break;
    }
    case OP_SHL:
    case OP_SHR:
      if (IsNumeric(lt) && IsNumeric(rt)) res = Shift<Op>(L, R, w); else ok = false;
      break;
  }
  if (!ok) {
    VM_ExecError(s, "%s", kExecError[Op]);
    // Reached only if the error call returns; if it unwinds, the destructors do this.
    ReleaseOperand(R);
    ReleaseOperand(L);
    return FallbackResult(end, L, R, asVar);
  }
  // The operands go before the result is written. A text result is held by its own reference in
  // res, so it does not depend on them.
  ReleaseOperand(R);
  ReleaseOperand(L);
  return WriteResult(end, asVar, res);
}

// ---- script-object semantics -------------------------------------------

const char* const kUnsetLeft[] = {
    "could not find variable before '+' operator", "could not find variable before '-'",
    "could not find lhs variable on multiply", "could not find lhs variable on div", "",
    "could not find lhs variable on mod", "could not find variable before '&'",
    "could not find variable before '|'", "could not find variable before '^'",
    "could not find variable before '<<'", "could not find variable before '>>'"};
// In BinOp order, like the table above. The entry for OP_REM is empty because IsScriptMode never
// selects script semantics for it.
const char* const kUnsetRight[] = {
    "could not find variable after '+' operator", "could not find variable after '-'",
    "could not find lhs variable on multiply", "could not find lhs variable on div", "",
    "could not find lhs variable on mod", "could not find variable after '&'",
    "could not find variable after '|'", "could not find variable after '^'",
    "could not find variable after '<<'", "could not find variable after '>>'"};
// In BinOp order. ScriptBinary chooses its own texts for a right shift and for the second mode of
// add.
const char* const kConvLeft[] = {
    "Could not convert left-hand-side of add operator to a number",
    "Could not convert left-hand-side of subtraction operator to a number",
    "Could not convert left-hand-side of '*' operator to a number",
    "Could not convert left-hand-side of '*' operator to a number", "",
    "Could not convert left-hand-side of '%' operator to a number",
    "DoAdd - could not convert lhs expr to a number", "DoOr - could not convert lhs expr to a number",
    "DoXor - could not convert lhs expr to a number", "DoOr - could not convert lhs expr to a number",
    "DoOr - could not convert lhs expr to a number"};
const char* const kConvRight[] = {
    "Could not convert right-hand-side of add operator to a number",
    "Could not convert right-hand-side of subtraction operator to a number",
    "Could not convert right-hand-side of '*' operator to a number",
    "Could not convert right-hand-side of '*' operator to a number", "",
    "Could not convert right-hand-side of '%' operator to a number",
    "DoAdd - could not convert rhs expr to a number", "DoOr - could not convert rhs expr to a number",
    "DoXor - could not convert rhs expr to a number", "DoOr - could not convert rhs expr to a number",
    "DoOr - could not convert rhs expr to a number"};

template <BinOp Op>
uint8_t* ScriptBinary(uint32_t w, uint8_t* top, VMExecState* s) {
  const unsigned mode = VM_WordMode(w);
  RValue r, l;
  const int sr = VM_ReadScriptOperand(top, VM_WordType1(w), &r);
  const int sl = VM_ReadScriptOperand(top + sr, VM_WordType2(w), &l);
  // Keeps r and l covered if a raise leaves the function; the ordinary exits go through finish.
  VMTakenValues taken(&r, &l);
  uint8_t* const end = top + sr + sl;
  // The common exit: drops both operands and stores a 16-byte variable, however small the operands
  // were. Two raw int32 take only 8 bytes, so the new top then lies 8 bytes below the old one.
  auto finish = [&](const RValue& result) {
    RValue_Free(&r);
    RValue_Free(&l);
    VM_StoreValue(end - 16, result);
    return end - 16;
  };
  // Mode 2 of add is purely numeric: it skips the primitive and string steps below and has its own
  // messages.
  const bool add2 = Op == OP_ADD && mode == 2;
  // An unset operand stands for a variable that was not found. The left side is tested first, so
  // it is the one named when both are missing.
  if (l.Kind() == KIND_UNSET) {
    JS_ThrowReferenceError("%s", add2 ? "could not find variable before '+'" : kUnsetLeft[Op]);
    return finish(RValue_OfKind(KIND_UNDEFINED));
  }
  if (r.Kind() == KIND_UNSET) {
    JS_ThrowReferenceError("%s", add2 ? "could not find variable after '+'" : kUnsetRight[Op]);
    return finish(RValue_OfKind(KIND_UNDEFINED));
  }
  // The order matters: both sides become primitives, left first, then any string makes it a
  // concatenation, and only otherwise are numbers added.
  if (Op == OP_ADD && mode == 1) {
    RValue pl, pr;
    VMTakenValues primitives(&pl, &pr);
    int rc = F_JS_ToPrimitive(&pl, &l, KIND_UNSET);
    if (rc == RESULT_FAILED) JS_ThrowTypeError("Could not convert left-hand-side of add operator to a primitive");
    // Only RESULT_FAILED raises a new error here; any other unfinished result just ends the
    // operation with undefined.
    if (rc != RESULT_DONE) return finish(RValue_OfKind(KIND_UNDEFINED));
    rc = F_JS_ToPrimitive(&pr, &r, KIND_UNSET);
    if (rc == RESULT_FAILED) JS_ThrowTypeError("Could not convert right-hand-side of add operator to a primitive");
    if (rc != RESULT_DONE) {
      RValue_Free(&pl);
      return finish(RValue_OfKind(KIND_UNDEFINED));
    }
    // One string is enough: 1 + "2" gives "12".
    if (pl.Kind() == KIND_STRING || pr.Kind() == KIND_STRING) {
      RValue sl2, sr2;
      VMTakenValues texts(&sl2, &sr2);
      // (primitives: their texts never fail)
      (void)F_JS_ToString(&sl2, &pl);
      (void)F_JS_ToString(&sr2, &pr);
      const char* a = sl2.GetString();
      const char* b = sr2.GetString();
      RValue out = RValue_OfKind(KIND_STRING);
      // The joined text has to be built before the releases below, because a and b point into sl2
      // and sr2.
      out.pRefString = Concat(a ? a : "", a ? std::strlen(a) : 0, b ? b : "", b ? std::strlen(b) : 0);
      RValue_Free(&sl2);
      RValue_Free(&sr2);
      RValue_Free(&pl);
      RValue_Free(&pr);
      return finish(out);
    }
    double a, b;
    if (JS_ToNumberValue(&pl, &a) != RESULT_DONE) {
      JS_ThrowTypeError("%s", kConvLeft[OP_ADD]);
      // If the error call returns, NaN stands in, so both primitives are still freed on the shared
      // path below.
      a = NAN;
    }
    if (JS_ToNumberValue(&pr, &b) != RESULT_DONE) {
      JS_ThrowTypeError("%s", kConvRight[OP_ADD]);
      b = NAN;
    }
    RValue_Free(&pl);
    RValue_Free(&pr);
    return finish(RValue_Real(a + b));
  }
  // These operators always compute in doubles and store a real, so integer kinds are not kept and
  // dividing by 0 gives an infinity or NaN instead of an error.
  if (Op == OP_ADD || Op == OP_SUB || Op == OP_MUL || Op == OP_DIV || Op == OP_MOD) {
    double a, b;
    if (JS_ToNumberValue(&l, &a) != RESULT_DONE) {
      JS_ThrowTypeError("%s", add2 ? "Could not convert left-hand-side of add operator to a number # 2" : kConvLeft[Op]);
      return finish(RValue_OfKind(KIND_UNDEFINED));
    }
    if (JS_ToNumberValue(&r, &b) != RESULT_DONE) {
      JS_ThrowTypeError("%s", add2 ? "Could not convert right-hand-side of add operator to a number # 2" : kConvRight[Op]);
      return finish(RValue_OfKind(KIND_UNDEFINED));
    }
    double x;
    if (Op == OP_ADD) x = a + b;
    else if (Op == OP_SUB) x = a - b;
    else if (Op == OP_MUL) x = a * b;
    else if (Op == OP_DIV) x = a / b;
    else {
      // The cases without a remainder: a NaN on either side, an infinite dividend or a zero
      // divisor. The NaN is written as a fixed bit pattern, so its sign and payload do not vary.
      if (std::isnan(a) || std::isnan(b) || std::isinf(a) || b == 0) {
        uint64_t bits = 0x7FFFFFFFFFFFFFFFull;
        std::memcpy(&x, &bits, 8);
      } else if (std::isinf(b) || a == 0) {
        // The dividend comes back unchanged, so 5 % infinity gives 5 and a negative zero keeps its
        // sign.
        x = a;
      } else {
        // The result has the sign of the dividend: -7 % 3 gives -1.
        x = std::fmod(a, b);
      }
    }
    return finish(RValue_Real(x));
  }
  // Bitwise forms on 32-bit integers.
  const bool unsignedShr = Op == OP_SHR && (w & 0x8000u);
  RValue il, ir;
  // Only the flagged right shift converts as unsigned; the right operand below is treated the same
  // way.
  int rcl = unsignedShr ? F_JS_ToUint32(&il, &l) : F_JS_ToInt32(&il, &l);
  if (rcl != RESULT_DONE) {
    // Other unfinished results pass without a new error, and the operation still yields undefined.
    if (rcl == RESULT_FAILED)
      JS_ThrowTypeError("%s", Op == OP_SHR ? (unsignedShr ? "DoOr - could not convert lhs expr to a number #1" : "DoOr - could not convert lhs expr to a number #2") : kConvLeft[Op]);
    return finish(RValue_OfKind(KIND_UNDEFINED));
  }
  int rcr = unsignedShr ? F_JS_ToUint32(&ir, &r) : F_JS_ToInt32(&ir, &r);
  if (rcr != RESULT_DONE) {
    if (rcr == RESULT_FAILED)
      JS_ThrowTypeError("%s", Op == OP_SHR ? (unsignedShr ? "DoOr - could not convert rhs expr to a number #1" : "DoOr - could not convert rhs expr to a number #2") : kConvRight[Op]);
    return finish(RValue_OfKind(KIND_UNDEFINED));
  }
  // Going through int64 handles both ranges: -1 and 4294967295 end up as the same 32 bits, whereas
  // converting a negative double straight to uint32_t is undefined.
  const int64_t a64 = int64_t(il.val), b64 = int64_t(ir.val);
  const uint32_t a = uint32_t(a64), b = uint32_t(b64);
  double x;
  switch (Op) {
    case OP_AND: x = double(int32_t(a & b)); break;
    case OP_OR: x = double(int32_t(a | b)); break;
    case OP_XOR: x = double(int32_t(a ^ b)); break;
    // The count uses its low 5 bits, so 1 << 33 gives 2; the result is read as signed again.
    case OP_SHL: x = double(int32_t(a << (b & 31))); break;
    default:
      // With the flag, -8 >> 1 shifts 4294967288 and gives 2147483644; without it the sign is kept
      // and the result is -4.
      x = unsignedShr ? double(a >> (b & 31)) : double(int32_t(a) >> (b & 31));
      break;
  }
  return finish(RValue_Real(x));
}

template <BinOp Op>
inline bool IsScriptMode(uint32_t w) {
  // Which modes mean script semantics depends on the operator: add has two such modes, the bitwise
  // and shift operators accept every nonzero mode, and the rest only mode 1.
  const unsigned mode = VM_WordMode(w);
  switch (Op) {
    case OP_ADD: return mode == 1 || mode == 2;
    case OP_SUB:
    case OP_MUL:
    case OP_DIV:
    case OP_MOD: return mode == 1;
    case OP_REM: return false;
    default: return mode != 0;
  }
}

template <BinOp Op>
inline uint8_t* Binary(uint32_t w, uint8_t* top, VMExecState* s) {
  // The typed path is marked as the likely one.
  if (__builtin_expect(IsScriptMode<Op>(w), 0)) return ScriptBinary<Op>(w, top, s);
  return TypedBinary<Op>(w, top, s);
}

// Fast paths for the commonest typed forms: two reals, or a real variable
// with a raw int32 on the right.
template <BinOp Op>
inline bool FastReal(uint32_t w, uint8_t*& top) {
  // Both operands are variables. Each has its payload at 0, flags at 8 and kind at 12, so the
  // right kind lies at top + 12 and the left at 16 + 12 = 28.
  if ((w & 0xFFFF00u) == 0x550000u) {
    const uint32_t kr = VM_Load<uint32_t>(top + 12), kl = VM_Load<uint32_t>(top + 28);
    if (kr == KIND_REAL && kl == KIND_REAL) {
      const double b = VM_Load<double>(top), a = VM_Load<double>(top + 16);
      double r = Op == OP_ADD ? a + b : Op == OP_SUB ? a - b : a * b;
      // The result replaces the left operand in place. Its kind word already says real, so only
      // the payload and flags are written, and reals hold nothing to free.
      VM_Store(top + 16, r);
      VM_Store<uint32_t>(top + 24, 0);
      top += 16;
      return true;
    }
  } else if ((w & 0xFFFF00u) == 0x520000u) {
    // The raw int32 takes 4 bytes, so the left variable starts at top + 4 and its kind is at 4 +
    // 12 = 16.
    if (VM_Load<uint32_t>(top + 16) == KIND_REAL) {
      const double b = double(VM_Load<int32_t>(top)), a = VM_Load<double>(top + 4);
      double r = Op == OP_ADD ? a + b : Op == OP_SUB ? a - b : a * b;
      VM_Store(top + 4, r);
      VM_Store<uint32_t>(top + 12, 0);
      top += 4;
      return true;
    }
  }
  // The top is untouched here, so the general path can start from the same operands.
  return false;
}

// ---- unary operators -----------------------------------------------------

// A unary operator applied to a text: its number negated or inverted, or 0
// with the conversion error raised when it holds none.
double UnaryOfText(bool neg, const char* text, VMExecState* s) {
  double d;
  if (!VM_StringToDouble(text, &d)) {
    VM_Error("unable to convert string \"%s\" to float", text);
    VM_ExecError(s, "%s", neg ? "DoNeg :: Execution Engine - Cannot operate on string type"
                              : "DoNot :: Execution Engine - Cannot operate on string type");
    d = 0;
  }
  // Inverting goes through an int64, so "5" gives -6.
  return neg ? -d : double(~VM_SaturateToInt64(d));
}

// Raw numbers keep their type and slot, so they are rewritten in place and the top stays. Only a
// raw string changes the slot size.
uint8_t* UnaryTyped(bool neg, uint32_t w, uint8_t* top, VMExecState* s) {
  switch (VM_WordType1(w)) {
    case VMT_DOUBLE: {
      double d = VM_Load<double>(top);
      // The fraction is lost before inverting: 2.5 becomes 2 and gives -3.
      VM_Store(top, neg ? -d : double(~VM_SaturateToInt64(d)));
      return top;
    }
    case VMT_FLOAT: {
      float f = VM_Load<float>(top);
      // A float is inverted through 32 bits, unlike the double above.
      VM_Store(top, neg ? -f : float(~VM_TruncToInt32(double(f))));
      return top;
    }
    case VMT_INT: {
      int32_t i = VM_Load<int32_t>(top);
      // Negation in unsigned arithmetic wraps, so the smallest int32 gives itself.
      VM_Store(top, neg ? int32_t(0u - uint32_t(i)) : ~i);
      return top;
    }
    case VMT_BOOL: {
      int32_t i = VM_Load<int32_t>(top);
      // Not is logical for a raw bool, giving 1 for 0 and 0 for anything else.
      VM_Store(top, neg ? int32_t(0u - uint32_t(i)) : int32_t(i == 0));
      return top;
    }
    case VMT_LONG: {
      int64_t l = VM_Load<int64_t>(top);
      VM_Store(top, neg ? int64_t(0ull - uint64_t(l)) : ~l);
      return top;
    }
    case VMT_STRING: {
      RValue str = RValue_OfKind(KIND_STRING);
      // Taking the text empties its slot, so from here str holds the reference and has to be
      // released.
      str.pRefString = VM_StringSlot_Take(VM_Load<uint32_t>(top));
      double d;
      {
        // The inner scope keeps the text alive while UnaryOfText parses and reports it, and ends
        // before the result is stored.
        VMTakenValues taken(&str);
        d = UnaryOfText(neg, str.pRefString && str.pRefString->m_thing ? str.pRefString->m_thing : "", s);
      }
      // The 4-byte handle is replaced by a 16-byte variable that ends at the same place, so the
      // top moves down by 12.
      uint8_t* p = top - 12;
      VM_StoreValue(p, RValue_Real(d));
      return p;
    }
    case VMT_VARIABLE: {
      RValue v = VM_LoadValue(top);
      switch (v.Kind()) {
        case KIND_REAL:
        // A bool variable is handled as a number and keeps its kind; inverting 1 gives -2.
        case KIND_BOOL: v.val = neg ? -v.val : double(~VM_SaturateToInt64(v.val)); break;
        case KIND_INT32: v.v32 = neg ? int32_t(0u - uint32_t(v.v32)) : ~v.v32; break;
        case KIND_INT64: v.v64 = neg ? int64_t(0ull - uint64_t(v.v64)) : ~v.v64; break;
        case KIND_STRING: {
          double d;
          {
            // The old text is released in this scope, before v is overwritten with the number.
            VMTakenValues taken(&v);
            d = UnaryOfText(neg, v.GetString() ? v.GetString() : "", s);
          }
          v = RValue_Real(d);
          break;
        }
        case KIND_ARRAY:
          // Here and in the cases below the operand stays in its slot unchanged, so nothing is
          // freed.
          VM_ExecError(s, "%s", neg ? "DoNeg :1: illegal array use" : "DoNot :: illegal array use");
          return top;
        case KIND_PTR:
          VM_ExecError(s, "%s", neg ? "DoNeg :1: illegal pointer use" : "DoNot :: Malformed variable");
          return top;
        case KIND_UNDEFINED:
          VM_ExecError(s, "%s", neg ? "DoNeg :1: undefined value" : "DoNot :: Malformed variable");
          return top;
        default:
          VM_ExecError(s, "%s", neg ? "DoNeg :1: Malformed variable" : "DoNot :: Malformed variable");
          return top;
      }
      VM_StoreValue(top, v);
      return top;
    }
    default:
      return top;
  }
}

// The mode selects the operation as well as the conversion: for not, mode 1 is the logical form
// and mode 2 the bitwise one.
uint8_t* UnaryScript(bool neg, uint32_t w, uint8_t* top, VMExecState* s) {
  const unsigned mode = VM_WordMode(w);
  RValue v;
  const int size = VM_ReadScriptOperand(top, VM_WordType1(w), &v);
  uint8_t* const end = top + size;
  VMTakenValues taken(&v);
  if (v.Kind() == KIND_UNSET) {
    if (neg)
      JS_ThrowReferenceError("%s", mode == 1 ? "could not find lhs variable in unary-" : "could not find lhs variable in unary - #2");
    else
      JS_ThrowReferenceError("%s", mode == 1 ? "could not find lhs variable in logical not" : "could not find lhs variable in binary not");
    // Logical not leaves a raw 4-byte slot even after an error, because the code that follows
    // expects that size; the other forms leave a 16-byte variable.
    if (!neg && mode == 1) {
      VM_Store<int32_t>(end - 4, 0);
      return end - 4;
    }
    VM_StoreValue(end - 16, RValue_OfKind(KIND_UNDEFINED));
    return end - 16;
  }
  if (!neg && mode == 1) {
    // The truth value is taken before v is released.
    const bool b = JS_ToBoolean(&v);
    RValue_Free(&v);
    VM_Store<int32_t>(end - 4, b ? 0 : 1);
    return end - 4;
  }
  RValue out;
  if (neg) {
    double d;
    if (JS_ToNumberValue(&v, &d) != RESULT_DONE) {
      JS_ThrowTypeError("Unary - could not convert expr to a number");
      d = NAN;
    }
    // Only mode 1 changes the sign; mode 2 stores the converted number as it is.
    if (mode == 1) {
      // NaN gets the same fixed bit pattern as in the script modulo instead of having its sign
      // flipped.
      if (std::isnan(d)) {
        uint64_t bits = 0x7FFFFFFFFFFFFFFFull;
        std::memcpy(&d, &bits, 8);
      } else {
        d = -d;
      }
    }
    out = RValue_Real(d);
  } else {
    RValue i;
    if (F_JS_ToInt32(&i, &v) != RESULT_DONE) {
      JS_ThrowTypeError("Unary ~ could not convert expr to a number");
      // If the error call returns, 0 stands in and the result is -1.
      i = RValue_Real(0);
    }
    // The complement is taken on 32 bits and stored as a real, so 5 gives -6.
    out = RValue_Real(double(~int32_t(int64_t(i.val))));
  }
  RValue_Free(&v);
  VM_StoreValue(end - 16, out);
  return end - 16;
}
}  // namespace

// Returns the new top of the stack. FastReal moves top only when it succeeds, so Binary otherwise
// sees the original operands.
uint8_t* DoAdd(uint32_t w, uint8_t* top, const uint32_t*, VMExecState* s) {
  if (FastReal<OP_ADD>(w, top)) return top;
  return Binary<OP_ADD>(w, top, s);
}
uint8_t* DoSub(uint32_t w, uint8_t* top, const uint32_t*, VMExecState* s) {
  if (FastReal<OP_SUB>(w, top)) return top;
  return Binary<OP_SUB>(w, top, s);
}
uint8_t* DoMul(uint32_t w, uint8_t* top, const uint32_t*, VMExecState* s) {
  if (FastReal<OP_MUL>(w, top)) return top;
  return Binary<OP_MUL>(w, top, s);
}
uint8_t* DoDiv(uint32_t w, uint8_t* top, const uint32_t*, VMExecState* s) { return Binary<OP_DIV>(w, top, s); }
uint8_t* DoRem(uint32_t w, uint8_t* top, const uint32_t*, VMExecState* s) { return Binary<OP_REM>(w, top, s); }
uint8_t* DoMod(uint32_t w, uint8_t* top, const uint32_t*, VMExecState* s) { return Binary<OP_MOD>(w, top, s); }
uint8_t* DoAnd(uint32_t w, uint8_t* top, const uint32_t*, VMExecState* s) { return Binary<OP_AND>(w, top, s); }
uint8_t* DoOr(uint32_t w, uint8_t* top, const uint32_t*, VMExecState* s) { return Binary<OP_OR>(w, top, s); }
uint8_t* DoXor(uint32_t w, uint8_t* top, const uint32_t*, VMExecState* s) { return Binary<OP_XOR>(w, top, s); }
uint8_t* DoShl(uint32_t w, uint8_t* top, const uint32_t*, VMExecState* s) { return Binary<OP_SHL>(w, top, s); }
uint8_t* DoShr(uint32_t w, uint8_t* top, const uint32_t*, VMExecState* s) { return Binary<OP_SHR>(w, top, s); }

// Modes 1 and 2 use script semantics; any other mode is handled as typed.
uint8_t* DoNeg(uint32_t w, uint8_t* top, const uint32_t*, VMExecState* s) {
  const unsigned mode = VM_WordMode(w);
  if (mode == 1 || mode == 2) return UnaryScript(true, w, top, s);
  return UnaryTyped(true, w, top, s);
}

uint8_t* DoNot(uint32_t w, uint8_t* top, const uint32_t*, VMExecState* s) {
  const unsigned mode = VM_WordMode(w);
  if (mode == 1 || mode == 2) return UnaryScript(false, w, top, s);
  return UnaryTyped(false, w, top, s);
}
