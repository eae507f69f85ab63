// What the builders of the standard objects share: plain objects of a class,
// function objects stored as properties, constructors with their prototype
// in cell 0, and the global object's entries. Every object a builder keeps a
// raw pointer to (the prototypes it records) is rooted for the collector
// while the game's global object lives.
#pragma once
#include <cstddef>
#include <cstdint>

#include "value/object_base.h"

// A new plain object: the class name, the prototype (none for null),
// extensible, the three default hooks. Rooted.
KXObjectBase* JSBuild_Prototype(const char* className, KXObjectBase* prototype);
// A standard function object (JS_CreateBuiltinFunction, not constructible)
// stored on obj under the name with the flags; answers it.
KXObjectBase* JSBuild_Method(KXObjectBase* obj, const char* name, BuiltinFunctionHandler routine, int length,
                             uint32_t flags);
// A constructor: a standard function object with the call routine, the
// construct routine (none for null) and "length"; cell 0 holds the prototype
// (none for null) with the cell flags. Rooted, as the prototypes.
KXObjectBase* JSBuild_Constructor(BuiltinFunctionHandler call, BuiltinFunctionHandler construct, int length,
                                  KXObjectBase* prototype, uint32_t cellFlags);
// One method of a table: its name, routine and "length".
struct JSMethodSpec {
  const char* name;
  BuiltinFunctionHandler routine;
  int length;
};
// Stores every method of the table on obj with the flags.
template <size_t N>
void JSBuild_Methods(KXObjectBase* obj, const JSMethodSpec (&methods)[N], uint32_t flags) {
  for (const JSMethodSpec& m : methods) JSBuild_Method(obj, m.name, m.routine, m.length, flags);
}
// Stores an object on the global object.
void JSBuild_AddGlobal(const char* name, KXObjectBase* obj, uint32_t flags);

// Flags the builders use: none, and writable + configurable.
constexpr uint32_t kJSFlagsHidden = 0;
constexpr uint32_t kJSFlagsMethod = FLAG_CONFIGURABLE | FLAG_WRITABLE;
