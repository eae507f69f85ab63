// Binary buffers by index.
#pragma once
#include <cstdint>

// Frees every buffer at shutdown.
void Buffer_FreeAll();
// Registers the buffer built-ins.
void InitBufferFunctions();
// The number of occupied buffer slots.
int32_t Buffer_CountUsed();
