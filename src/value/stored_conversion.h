// Conversions of values a built-in reads from storage: grid cells, list,
// queue, stack and priority entries, map values, struct members, array
// elements (also of an array or struct argument).
//
// A built-in's own arguments are converted by the call (arg_conversion.h).
// A stored value that may run script code when converted (a struct's
// valueOf or toString) is copied out, counted, and converted from the copy
// while the built-in holds nothing else: the container is looked up, measured
// and written only afterwards, found again by its id. The copies are
// converted inside a StoredConversionScope, which says so. A conversion that
// would call a struct's own valueOf or toString inside a built-in, outside
// such a scope and not made by the call, is the fault's shape: it is counted
// (StoredConversion_HeldCount), and the conversion sweep fails on it. The
// same holds in every native routine script code reaches (a member's setter
// or getter: NativeRoutineFrame), where converting the routine's own value
// is its argument's reading.
#pragma once
#include <cstdint>
#include <vector>

#include "value/rvalue.h"

class BuiltinCallFrame;

// The current built-in (or native routine) converts copies here and holds
// nothing across them.
class StoredConversionScope {
 public:
  StoredConversionScope();
  ~StoredConversionScope();
  StoredConversionScope(const StoredConversionScope&) = delete;
  StoredConversionScope& operator=(const StoredConversionScope&) = delete;

 private:
  const void* m_saved;
};

// Whether converting the value may run script code (an object's valueOf or
// toString): only such values need copying first.
inline bool StoredConversion_MayRunScript(const RValue* v) { return v->Kind() == KIND_OBJECT && v->pObj; }

// Called by a conversion just before it calls `function` (the value's
// valueOf or toString) on `object`.
void StoredConversion_BeforeCall(const KXObjectBase* object, const RValue* function);

// Conversions that called a struct's own routine inside a native frame
// (a built-in, or a native routine such as a member's setter or getter:
// NativeRoutineFrame) outside a StoredConversionScope, and that were not of
// the frame's own argument, since the start: each may have held what it
// could change.
int64_t StoredConversion_HeldCount();

// Counted copies of stored values, released when it goes (a script error
// unwinding too). Converted by the user inside a StoredConversionScope, with
// the container let go.
class StoredCopies {
 public:
  StoredCopies() = default;
  ~StoredCopies();
  StoredCopies(const StoredCopies&) = delete;
  StoredCopies& operator=(const StoredCopies&) = delete;

  void Reserve(size_t n) { m_values.reserve(n); }
  void Add(const RValue* v);
  size_t Size() const { return m_values.size(); }
  RValue* At(size_t i) { return &m_values[i]; }

 private:
  std::vector<RValue> m_values;
};

// Counted copies of stored values, converted to reals with the container
// let go: Add copies a value, Convert converts them all in a
// StoredConversionScope, as a built-in reads a number argument (KXGetReal:
// a script error passes on), or as a value (RValue_ToReal). After Convert,
// Real(i) is the i-th value's number.
class StoredReals {
 public:
  void Reserve(size_t n) { m_copies.Reserve(n); }
  void Add(const RValue* v) { m_copies.Add(v); }
  enum Reading { AS_ARGUMENT, AS_VALUE };
  void Convert(Reading reading = AS_ARGUMENT);
  size_t Size() const { return m_copies.Size(); }
  double Real(size_t i) const { return m_reals[i]; }

 private:
  StoredCopies m_copies;
  std::vector<double> m_reals;
};
