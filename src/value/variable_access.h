// Variable access on one object (the direct forms): built-in variables go
// through their getters and setters; every other variable is a value cell of
// the object, keyed by variable id. The forms by target code, through the
// global object and through the global scope chain are the interpreter's
// (vm/variable_targets.h).
#pragma once
#include <cstdint>

#include "value/rvalue.h"

class KXObjectBase;

// The object whose cell is being indexed (null outside such an access); an
// array made in a cell is attributed to it by the write barrier, and an
// accessor read there runs on it.
KXObjectBase* Variable_CurrentContainer();
// Names the container of an access for the life of a scope: leaving it,
// also when an error or a throw unwinds through it, names the one before
// again, so no access leaves its object named after it (the object may be
// collected then). The scopes chain through the frames that hold them, and
// every container named is a root of each collection while it is. There is
// no other way to name one.
class VariableContainerScope {
 public:
  explicit VariableContainerScope(KXObjectBase* container) : m_container(container), m_outer(s_innermost) {
    s_innermost = this;
  }
  ~VariableContainerScope() { s_innermost = m_outer; }
  VariableContainerScope(const VariableContainerScope&) = delete;
  VariableContainerScope& operator=(const VariableContainerScope&) = delete;

  static KXObjectBase* Current() { return s_innermost ? s_innermost->m_container : nullptr; }
  // Calls fn for each container named, the innermost first (the collector's roots).
  template <typename Fn>
  static void ForEach(Fn&& fn) {
    for (const VariableContainerScope* s = s_innermost; s; s = s->m_outer)
      if (s->m_container) fn(s->m_container);
  }

 private:
  KXObjectBase* m_container;
  VariableContainerScope* m_outer;
  static inline VariableContainerScope* s_innermost = nullptr;
};
// Set when a read by target found no instance.
bool Variable_InstanceNotFound();
void Variable_SetInstanceNotFound(bool notFound);

// Reads a cell, whole or at the array index, with the container recorded for
// arrays made inside it.
bool Variable_ReadCell(RValue* out, RValue* cell, KXObjectBase* container, int32_t arrayIndex, bool create,
                       bool grow);
// Assigns to a cell, whole or at the array index, with the container as the
// write target. The cell keeps its attributes; a cell that was unset gets
// all three (enumerable, configurable, writable), as a member a plain
// assignment makes does. An accessor's cell takes the value in its setter.
void Variable_AssignCell(KXObjectBase* container, RValue* cell, const RValue* value, int32_t arrayIndex);
// The cell a store into an object's variable takes: its own, made when it
// has none, unless its prototype holds a native object's member of the id
// that is not writable (frozen, read-only): a store never hides such a
// member, it raises "Unable to set property" (null, the store not made).
RValue* Variable_StoreCell(KXObjectBase* obj, int id);
// Whether the protocol lets a store into the object's own member of the id
// happen: always, unless the object is guarded (frozen, sealed, not
// extensible, or a definition made a member read-only); then a member it
// holds takes it when it is writable (an accessor's setter or a native
// object's member decides for itself), a new one when the object is
// extensible. A refused store of a plain member is silent, as the
// protocol's assignment is.
bool Variable_StoreAllowed(const KXObjectBase* obj, int id);

// A read that finds the id neither on the object nor on its prototype looks
// in the statics of the code being run; the interpreter installs the look-up
// of those at start-up (null: none).
void Variable_InstallStaticsLookup(KXObjectBase* (*runningStatics)());

bool Variable_GetValue_Direct(KXObjectBase* obj, int id, int32_t arrayIndex, RValue* out, bool create, bool grow);
// False when the value was not stored; a store refused (a read-only
// variable, a setter's refusal) has raised its error first.
[[nodiscard]] bool Variable_SetValue_Direct(KXObjectBase* obj, int id, int32_t arrayIndex, const RValue* value);
