// Conversions of a built-in's own arguments are made at the call, before the
// built-in looks anything up.
//
// Converting an object to a number or a text may run script code (its
// valueOf or toString, a getter, the toString of a struct inside an array),
// and that code may destroy, resize or replace whatever the built-in had
// already found. So a built-in never converts such an argument itself: a
// conversion that meets one of the arguments of the built-in being called
// (ToPrimitive of an object, the display text of an object or of an array
// holding one) raises ArgConversionRestart instead of running anything. The
// call (Builtin_Call) catches it once the built-in has unwound, makes the
// conversion there while holding nothing, keeps what it gave, and calls the
// built-in again; the same conversion of the same argument then answers what
// was kept. Whatever the built-in did before that conversion it does again,
// so a built-in reads its arguments before it makes or changes anything.
// A built-in reading many object arguments in one way (Math.max over
// thousands of structs) would restart once for each: after
// kArgConversionsInARow asks in a row the call converts the later object
// arguments in the same pass, in order, so the call restarts a bounded
// number of times.
//
// Every built-in is already unwind-safe at each argument read (any read may
// raise a script error). A `catch (...)` between a built-in and its reads
// must rethrow, as one for script errors does. Conversions of values that are
// not the call's arguments (struct members, array elements, blocks a built-in
// makes of its own) are made in place: what holds across them is the
// concern of that built-in.
//
// A conversion whose script code throws stops its reader at once. The throw
// goes on to a try in an outer run (g_ScriptException resuming), and native
// code would otherwise go on with a stand-in value (0, no text) and write it.
// So inside a native frame (a built-in call, a native routine) the
// conversion raises ConversionThrew, which unwinds the reader as a script
// error does, with every native frame around it up to the outermost (a
// built-in that called the reader stops too), whose maker returns with the
// throw still on its way: a built-in whose argument, or an element of one,
// throws has changed nothing that it did not change before its first read.
#pragma once
#include <cstdint>
#include <cstring>

#include "value/rvalue.h"

// What a conversion of an argument asks for: ToPrimitive with a hint, or the
// display text (RValue_AppendText).
enum ArgConversionKind : uint8_t {
  ARGCONV_PRIMITIVE_NUMBER,
  ARGCONV_PRIMITIVE_STRING,
  ARGCONV_PRIMITIVE_DEFAULT,
  ARGCONV_TEXT,
};

// Raised by a conversion of argument `index` of the built-in being called;
// caught only by that call. Not a script error.
struct ArgConversionRestart {
  int index;
  ArgConversionKind kind;
};

// A copy of part of an argument block that a built-in (or the padding of a
// call) reads in place of the block: values at the copy stand for the values
// of the block at the same distance from `source`.
struct ArgBlockAlias {
  const RValue* start = nullptr;
  const RValue* source = nullptr;
  int count = 0;
  ArgBlockAlias* outer = nullptr;
};

// One conversion made at the call and kept for the rest of it.
struct ArgConversionEntry {
  int index;
  ArgConversionKind kind;
  uint32_t valueKind;  // the argument's kind and payload when it was converted
  uint64_t payload;
  int rc;              // the conversion's result code
  RValue value;        // the primitive, or the text as a string
};

// Once a call has been asked for this many of its object arguments one
// after another, in one way, it converts every later one that way at once
// (BuiltinCallFrame::Convert): a built-in reading many struct arguments in
// order restarts a bounded number of times, and a call of this many
// arguments or fewer converts one argument a restart.
constexpr int kArgConversionsInARow = 16;

// The built-in call being made: the innermost one is current. Made by
// Builtin_Call around the handler; a run of script code starts with none
// (BuiltinCallFrameBarrier), so a conversion inside a script that a built-in
// runs is never taken for one of that built-in's own.
class BuiltinCallFrame;
// The current call of this thread (main thread only in practice; per thread
// so that no other thread takes the main thread's call for its own).
extern thread_local constinit BuiltinCallFrame* t_BuiltinCallFrame;

class BuiltinCallFrame {
 public:
  BuiltinCallFrame(RValue* a, int n, const RValue* result) : args(a), argc(n), outer(t_BuiltinCallFrame) {
    std::memcpy(static_cast<void*>(&initialResult), result, sizeof(RValue));
    t_BuiltinCallFrame = this;
  }
  ~BuiltinCallFrame() {
    t_BuiltinCallFrame = outer;
    if (entries) ReleaseKept();
  }
  BuiltinCallFrame(const BuiltinCallFrame&) = delete;
  BuiltinCallFrame& operator=(const BuiltinCallFrame&) = delete;

  // Makes the conversion asked for, holding nothing but the arguments, and
  // keeps it; after kArgConversionsInARow asks in a row, also those of the
  // later object arguments. A script error raised by one passes on. False
  // when the call ends instead (a built-in that asked for too many, or for
  // one already kept: a script error).
  [[nodiscard]] bool Convert(const ArgConversionRestart& restart);
  // Before the built-in is called again: what it left in the result goes,
  // the result is again what the caller gave (undefined in place of a
  // counted value, which the built-in may already have released).
  void ResetResult(RValue* result) const;
  // The conversion kept for argument `index` in `kind` (holding `v` still),
  // or null.
  const ArgConversionEntry* FindKept(int index, ArgConversionKind kind, const RValue* v);

  RValue* args;
  int argc;
  RValue initialResult;  // its bits: the caller's value, not counted
  ArgBlockAlias* aliases = nullptr;
  // Conversions are made in place: while the call converts, and in an
  // ArgConversionInPlace scope.
  bool inPlace = false;
  int restarts = 0;
  // The asks in a row: the last argument asked for, the way, how many
  // object arguments one after another were asked for that way.
  int lastAsked = -1;
  ArgConversionKind lastKind = ARGCONV_TEXT;
  int inARow = 0;
  // The highest argument index with a kept conversion (-1: none).
  int highestKept = -1;
  ArgConversionEntry* entries = nullptr;
  int entryCount = 0, entryCapacity = 0;
  // Where the last kept conversion was found: a built-in reads its
  // arguments in order, so the next one is usually the entry after it.
  int nextEntry = 0;
  BuiltinCallFrame* outer;

 private:
  bool ConvertOne(int index, ArgConversionKind kind);
  void ReleaseKept();
};

// The current call (null outside one, and inside script code run by one).
BuiltinCallFrame* BuiltinCallFrame_Current();

// The current call's conversions are made in place for a scope: for the
// call itself, and for a built-in that holds nothing across the reads of
// the scope and reads in a mode of its own (quiet errors) that a
// conversion made at the call would not see.
class ArgConversionInPlace {
 public:
  explicit ArgConversionInPlace(BuiltinCallFrame* frame);
  ~ArgConversionInPlace();
  ArgConversionInPlace(const ArgConversionInPlace&) = delete;
  ArgConversionInPlace& operator=(const ArgConversionInPlace&) = delete;

 private:
  BuiltinCallFrame* m_frame;
  bool m_saved = false;
};

// A native routine running for script code outside a built-in's own body:
// a member's getter or setter (reached by a member read or store, or by a
// built-in such as variable_struct_set), a callback. The innermost frame is
// this one while no built-in call began inside it. `own` is the value the
// routine was given (a setter's new value): converting it is the routine's
// own reading, as a built-in's argument is.
class NativeRoutineFrame;
extern thread_local constinit NativeRoutineFrame* t_NativeRoutineFrame;

class NativeRoutineFrame {
 public:
  explicit NativeRoutineFrame(const RValue* value)
      : own(value), outer(t_NativeRoutineFrame), builtin(t_BuiltinCallFrame) {
    t_NativeRoutineFrame = this;
  }
  ~NativeRoutineFrame() { t_NativeRoutineFrame = outer; }
  NativeRoutineFrame(const NativeRoutineFrame&) = delete;
  NativeRoutineFrame& operator=(const NativeRoutineFrame&) = delete;

  const RValue* own;
  NativeRoutineFrame* outer;
  const BuiltinCallFrame* builtin;  // the built-in call current when it began
};

// The innermost native routine when it is inside no built-in call of its
// own (null otherwise, and inside script code it runs).
const NativeRoutineFrame* NativeRoutineFrame_Current();

struct ConversionThrew;
// Runs `body` as a native routine given `own` (null: none): false when a
// conversion in it threw and stopped it (ConversionThrew, below), the throw
// then on its way.
template <typename Body>
bool NativeRoutineFrame_Run(const RValue* own, Body&& body);

// Hides the current call and native routine for a scope: script code runs
// there.
class BuiltinCallFrameBarrier {
 public:
  BuiltinCallFrameBarrier();
  ~BuiltinCallFrameBarrier();
  BuiltinCallFrameBarrier(const BuiltinCallFrameBarrier&) = delete;
  BuiltinCallFrameBarrier& operator=(const BuiltinCallFrameBarrier&) = delete;

 private:
  BuiltinCallFrame* m_saved;
  NativeRoutineFrame* m_savedNative;
};

// Registers a copy of part of the current call's block for a scope (see
// ArgBlockAlias); nothing when `source` is not inside that block.
class ArgBlockAliasScope {
 public:
  ArgBlockAliasScope(const RValue* copy, const RValue* source, int count);
  ~ArgBlockAliasScope();
  ArgBlockAliasScope(const ArgBlockAliasScope&) = delete;
  ArgBlockAliasScope& operator=(const ArgBlockAliasScope&) = delete;

 private:
  ArgBlockAlias m_alias;
  BuiltinCallFrame* m_frame = nullptr;
};

// Whether `v` is an argument of the current call whose conversions are made
// at the call: its index in *index.
bool ArgConversion_IsCallArgument(const RValue* v, int* index);
// The conversion kept for argument `index` (holding `v` still), or null.
const ArgConversionEntry* ArgConversion_Kept(int index, ArgConversionKind kind, const RValue* v);
// Unwinds to the call, which makes the conversion and calls again.
[[noreturn]] void ArgConversion_Restart(int index, ArgConversionKind kind);

// Raised by a conversion whose script code left a script exception on its
// way, inside a native frame; it passes every native frame inside another
// (a built-in called by a built-in, a setter run for one) and is caught by
// the maker of the outermost (Builtin_Call, the callers of a native
// routine), which returns. Not a script error: the exception it stands for
// is already dispatched.
struct ConversionThrew {};
// Whether a native frame lies outside the current built-in call `frame`
// (its maker then lets ConversionThrew pass).
inline bool ArgConversion_InsideAnother(const BuiltinCallFrame& frame) {
  return frame.outer || t_NativeRoutineFrame;
}
// Called by a conversion once the value's own script code (its valueOf or
// toString, or the getter that gave them) has run: when that left a script
// exception on its way and a native frame reads the conversion, raises
// ConversionThrew. Outside every native frame (the interpreter's own
// operators) it returns: the run looks at the exception after each
// instruction.
void ArgConversion_StopAtThrow();

template <typename Body>
bool NativeRoutineFrame_Run(const RValue* own, Body&& body) {
  const NativeRoutineFrame frame(own);
  try {
    body();
  } catch (const ConversionThrew&) {
    if (frame.outer || frame.builtin) throw;
    return false;
  }
  return true;
}

// The display text of argument `index`: while it is written, a value inside
// it whose text may run script code (an object) restarts the call
// (ArgConversion_BeforeTextScript).
class ArgConversionTextRoot {
 public:
  explicit ArgConversionTextRoot(int index);
  ~ArgConversionTextRoot();
  ArgConversionTextRoot(const ArgConversionTextRoot&) = delete;
  ArgConversionTextRoot& operator=(const ArgConversionTextRoot&) = delete;

 private:
  BuiltinCallFrame* m_savedFrame;
  int m_savedIndex;
};
// Called before the display text runs script code.
void ArgConversion_BeforeTextScript();
