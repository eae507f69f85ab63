// The buffer built-ins' registrar, and the forms of the family that reach
// the graphics core: the copies between buffers and surfaces, and the
// buffers made or filled from vertex buffers. The rest of the family is
// data/buffer_manager's.
#pragma once

// Registers the 40 buffer built-ins (data/buffer_manager.h lists them).
void InitBufferFunctions();
