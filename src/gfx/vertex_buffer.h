// Vertex buffers made by scripts.
#pragma once

// Drops the device copies of every frozen vertex buffer.
void VertexBuffer_ReleaseDeviceCopies();
