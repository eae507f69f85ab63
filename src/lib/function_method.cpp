#include "lib/function_method.h"

#include "vm/code_function.h"

void FunctionMethod_InstallHook() { Code_Function_InstallMethod(F_Method); }
