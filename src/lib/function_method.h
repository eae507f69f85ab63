// Method objects: the built-in `method`, which binds a script (a callable
// id, a function index or a method value) or a built-in to an instance or
// struct, and the method prototype every method object inherits from.
#pragma once

struct RValue;
class KXObjectBase;

void F_Method(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
// The shared "[[Method]]" prototype (class "[[Method]]", extensible, no
// prototype, a "toString" giving "function" and the method's name), made on
// first use and rooted for as long as the collector's roots last.
KXObjectBase* Method_Prototype();
// Installs F_Method in the interpreter's registry (start-up).
void FunctionMethod_InstallHook();
