// Byte-buffer serialisation of script values: the whole kind word as s32,
// then the payload by kind (reals and bools f64, int32 s32, int64 u64,
// pointers u64, strings as buffer strings, arrays as a count and elements).
// A pointer is never written: its payload is 0 and reads back as a null
// pointer (an address means nothing in another run, and would show this
// run's memory layout to whoever reads the bytes).
#pragma once

#include "base/status.h"

struct RValue;
class IBuffer;

// False when the buffer could not take every value.
Status RValue_Serialise(const RValue* v, IBuffer* buffer);
void RValue_Deserialise(RValue* v, IBuffer* buffer);

// One number as a typed buffer value (through a real: Write's result), and
// one read back as a real (0 when the buffer gives no number).
StatusCode Buffer_WriteNumber(IBuffer* buffer, int type, double value);
double Buffer_ReadNumber(IBuffer* buffer, int type);
