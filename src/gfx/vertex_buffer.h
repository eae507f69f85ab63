// Vertex buffers.
#pragma once

// Registers the vertex-buffer built-ins.
void InitVertexBufferFunctions();
// Chooses the checked or unchecked vertex built-in handlers.
void VertexBuffer_SelectHandlers(bool validating);
// Drops the device copies of every frozen vertex buffer.
void VertexBuffer_ReleaseDeviceCopies();
