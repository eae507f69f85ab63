// Arguments and results of built-in handlers: a built-in reads the
// arguments it needs even when a script passed fewer (the missing ones read
// as undefined, never past the passed block), and sets its result in place.
#pragma once
#include <cstddef>
#include <cstring>

#include "value/arg_conversion.h"
#include "value/object_base.h"
#include "value/rvalue.h"

// The arguments of a built-in that reads the first N: the passed block when
// it holds N or more, else a copy of it (the values are shared, not owned)
// followed by undefined values.
template <int N>
class BuiltinArgs {
 public:
  // The copy is filled before it is registered as standing for the block.
  BuiltinArgs(RValue* args, int argc) : m_args(Fill(args, argc)), m_alias(m_args, args, argc < N ? argc : 0) {}
  BuiltinArgs(const BuiltinArgs&) = delete;
  BuiltinArgs& operator=(const BuiltinArgs&) = delete;
  operator RValue*() const { return m_args; }
  RValue& operator[](int i) const { return m_args[i]; }

 private:
  // The block a handler reads: the passed one, or the filled copy.
  RValue* Fill(RValue* args, int argc) {
    if (argc >= N) return args;
    RValue* copy = reinterpret_cast<RValue*>(m_pad);
    if (argc > 0) std::memcpy(m_pad, args, sizeof(RValue) * size_t(argc));
    for (int i = argc < 0 ? 0 : argc; i < N; ++i) copy[i] = RValue_OfKind(KIND_UNDEFINED);
    return copy;
  }

  alignas(RValue) unsigned char m_pad[sizeof(RValue) * N];
  RValue* m_args;
  // The copy stands for the passed values: their conversions are made at
  // the call.
  ArgBlockAliasScope m_alias;
};

inline void Builtin_SetReal(RValue* result, double d) {
  RValue_Free(result);
  *result = RValue_Real(d);
}

inline void Builtin_SetBool(RValue* result, bool b) {
  RValue_Free(result);
  *result = RValue_Bool(b);
}

// The result becomes the value, which it takes over (the value's counts
// move with it).
inline void Builtin_SetValue(RValue* result, const RValue& value) {
  RValue_Free(result);
  *result = value;
}

inline void Builtin_SetUndefined(RValue* result) {
  RValue_Free(result);
  *result = RValue_OfKind(KIND_UNDEFINED);
}

// Calls a built-in handler that reads `count` arguments (-1: any number)
// with the `argc` passed; it is told argc. Every call of a built-in, from
// bytecode or from native code, goes through here: a handler never reads
// past the passed block, because one given fewer than it reads runs on a
// copy of the block followed by undefined values (the cells it leaves are
// handed back to the block, also when it raises; values it left in the
// padding are released). The conversions of the arguments that may run
// script code are made here, between calls of the handler
// (value/arg_conversion.h).
void Builtin_CallPadded(BuiltinFunctionHandler handler, int count, RValue* result, KXObjectBase* self,
                        KXObjectBase* other, int argc, RValue* args);
inline void Builtin_CallOnce(BuiltinFunctionHandler handler, int count, RValue* result, KXObjectBase* self,
                             KXObjectBase* other, int argc, RValue* args) {
  if (__builtin_expect(count > argc, 0)) {
    Builtin_CallPadded(handler, count, result, self, other, argc, args);
    return;
  }
  handler(result, self, other, argc, args);
}
// The rest of a call whose handler asked for a conversion: made, and the
// handler called again, until it returns or raises.
void Builtin_CallConverting(BuiltinCallFrame& frame, ArgConversionRestart restart, BuiltinFunctionHandler handler,
                            int count, RValue* result, KXObjectBase* self, KXObjectBase* other, int argc,
                            RValue* args);
// A conversion inside the call threw (ConversionThrew): the handler stopped
// there, and the call returns with the throw on its way, the result as the
// caller gave it; a call made by native code inside another native frame
// stops that one too.
inline void Builtin_Call(BuiltinFunctionHandler handler, int count, RValue* result, KXObjectBase* self,
                         KXObjectBase* other, int argc, RValue* args) {
  BuiltinCallFrame frame(args, argc, result);
  try {
    Builtin_CallOnce(handler, count, result, self, other, argc, args);
  } catch (const ArgConversionRestart& restart) {
    Builtin_CallConverting(frame, restart, handler, count, result, self, other, argc, args);
  } catch (const ConversionThrew&) {
    if (ArgConversion_InsideAnother(frame)) throw;
    frame.ResetResult(result);
  }
}

// A handler registered with `Builtin_Padded<Handler, N>` never reads past the
// passed block: a call with fewer than N arguments runs on BuiltinArgs<N>.
template <auto Handler, int N>
void Builtin_Padded(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args) {
  if constexpr (N > 0) {
    if (argc < N) {
      BuiltinArgs<N> padded(args, argc);
      Handler(result, self, other, N, padded);
      return;
    }
  }
  Handler(result, self, other, argc, args);
}
