// The buffer table: script buffers by index.
#pragma once
#include <cstdint>

// Deletes the buffer of an index and clears its table entry.
void Buffer_Free(int32_t index);
