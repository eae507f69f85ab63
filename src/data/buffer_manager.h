// Binary buffers by index.
#pragma once

// Frees every buffer at shutdown.
void Buffer_FreeAll();
// Registers the buffer built-ins.
void InitBufferFunctions();
