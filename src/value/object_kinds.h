// The kinds of script object this runner makes, by what script code sees of
// them: every object belongs to exactly one kind (ObjectKinds_Of), told by
// its object kind number and the class name its maker gives it.
//
// The kinds script code can hold as a value (structs, instances, the global
// object, "Array" objects, functions, methods, prototypes, errors, the
// native objects of the sequence model...) are reachable; the object
// model's own records (Property objects, accessor pairs, an "Array"'s
// element store, a call's locals, the collector's containers) never are: no
// read or store form of script code hands one out, every read of an
// accessor or native member gives what its getter gives.
//
// A maker of a new kind of object adds it here; an object of no kind here
// (ObjectKinds_Of answers null) is a kind the runner does not know it makes.
#pragma once
#include <cstddef>

class KXObjectBase;

struct ObjectKindRecord {
  const char* name;
  bool reachable;  // script code can hold one as a value
  // Whether a value of it is an object of the property protocol (a script
  // array is a value of its own kind, which the protocol does not take).
  bool protocol;
};

// Every kind, in a fixed order.
const ObjectKindRecord* ObjectKinds_All(size_t* count);
// The kind of an object, or null when it is of no kind this runner knows.
const ObjectKindRecord* ObjectKinds_Of(const KXObjectBase* obj);
