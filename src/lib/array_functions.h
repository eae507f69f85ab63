// The array built-ins: making, reading, writing, comparing, copying,
// measuring and resizing the reference-counted script arrays, their
// two-dimensional forms (an element that is itself an array), and the owner
// stamp compiled code sets. A first argument that is a reference (a pointer
// value to a variable's value, as the writing access hands out) stands for
// that value where a built-in says so. Registered by InitMathFunctions.
#pragma once

struct RValue;
class KXObjectBase;

#define ARRAY_FUNCTION_HANDLERS(X)                                                                      \
  X(F_ArrayCreate) X(F_ArrayCopy) X(F_ArrayEquals) X(F_ArrayGet) X(F_ArraySet) X(F_ArraySetPre)          \
  X(F_ArraySetPost) X(F_ArrayGet2D) X(F_ArraySet2D) X(F_ArraySet2DPre) X(F_ArraySet2DPost) X(F_ArrayLength) \
  X(F_ArrayLength2D) X(F_ArrayHeight2D) X(F_ArrayResize) X(F_ArraySetOwner)

#define DECLARE_ARRAY_HANDLER(name) \
  void name(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
ARRAY_FUNCTION_HANDLERS(DECLARE_ARRAY_HANDLER)
#undef DECLARE_ARRAY_HANDLER
