// The arguments native code gives when it calls script code: a callback or
// a comparator of a built-in or a standard object's method, a constructor,
// a getter or setter, a method of another instance, an event, a script, an
// async, dialog or debugger run. Every entry that runs script code takes
// its arguments as an ArgBlock, and only as one.
//
// The block owns its values: each is a counted copy (Copy) or a value whose
// count the block took over (Take, which leaves the giver undefined), and the
// block releases them when it goes. A run makes its own counted copies of
// them; as it ends it hands back into the block the values its code stored
// into its arguments (the block's old ones released then), so what the
// caller reads there afterwards is what the callee left, and releasing the
// block releases those. No caller can give a run a bitwise alias of a value
// it releases itself.
//
// One other block exists: the running code's own arguments (the block of a
// run's frame, which the run owns), which an event started by code receives
// and hands its stores back into; only the interpreter makes it (ArgBlockRun).
#pragma once
#include <cstdint>

#include "value/rvalue.h"

class ArgBlock {
 public:
  // No arguments.
  ArgBlock() = default;
  // `count` undefined values (none for a count below 1).
  explicit ArgBlock(int count);
  // Counted copies of `count` values.
  ArgBlock(const RValue* values, int count);
  ~ArgBlock();
  ArgBlock(const ArgBlock&) = delete;
  ArgBlock& operator=(const ArgBlock&) = delete;

  int Count() const { return m_count; }
  const RValue& operator[](int i) const { return m_values[i]; }
  const RValue* Values() const { return m_values; }

  // A counted copy of the value at i (what was there released).
  void Copy(int i, const RValue& value);
  // The value at i with its count: *value is left undefined, so the giver
  // holds nothing the block will release (what was at i released).
  void Take(int i, RValue* value);
  // The value at i handed out with its count; the block holds undefined there.
  RValue Release(int i);

  // The values for a built-in handler or native routine called with the
  // block: native code treats its arguments as the caller's counted values
  // (it may replace one, releasing it first, and never keeps an alias).
  RValue* HandlerArgs() { return m_values; }

 private:
  friend struct ArgBlockRun;
  static constexpr int kInline = 4;
  struct Borrowed {};
  // The running code's block: its values are its run's, never released here.
  ArgBlock(Borrowed, RValue* values, int count) : m_values(values), m_count(values ? count : 0), m_borrowed(true) {}

  RValue m_inline[kInline];
  RValue* m_values = m_inline;
  int m_count = 0;
  bool m_borrowed = false;
};
