// Vertex formats.
#pragma once

// Registers the vertex-format built-ins.
void InitVertexFormatFunctions();
// Flushes the last batch and frees every vertex format.
void VertexFormat_FreeAll();
