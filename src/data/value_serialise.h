// Byte-buffer serialisation of script values: the whole kind word as s32,
// then the payload by kind (reals and bools f64, int32 s32, int64 u64,
// pointers u64, strings as buffer strings, arrays as a count and elements).
#pragma once

struct RValue;
class IBuffer;

void RValue_Serialise(const RValue* v, IBuffer* buffer);
void RValue_Deserialise(RValue* v, IBuffer* buffer);
