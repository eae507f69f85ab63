// The built-in `method`: binds a function (a callable id, a function index or
// a method value) to an instance, unbound for undefined.
#pragma once

struct RValue;
class KXObjectBase;

void F_Method(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
// Installs F_Method in the interpreter's registry (start-up).
void FunctionMethod_InstallHook();
