// Vertex buffers.
#pragma once

// Registers the vertex-buffer built-ins.
void InitVertexBufferFunctions();
// Chooses the checked or unchecked vertex built-in handlers.
void VertexBuffer_SelectHandlers(bool validating);
