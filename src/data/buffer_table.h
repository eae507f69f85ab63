// The buffer table: script buffers by index.
#pragma once
#include <cstdint>

class IBuffer;
struct RValue;

// Deletes the buffer of an index and clears its table entry.
void Buffer_Free(int32_t index);
// The buffer of an index, or null.
IBuffer* Buffer_Get(int32_t index);
// A new buffer of a size, kind and alignment; its index, or -1.
int32_t Buffer_Create(int32_t size, int32_t type, int32_t alignment);
// IBuffer::Write of a typed value on the buffer of an index: 0, -1 or -2; an
// index that names no buffer raises "Illegal Buffer Index %d" and gives -1.
int32_t Buffer_WriteValue(int32_t index, int32_t type, RValue* value);
