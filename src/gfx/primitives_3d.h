// The legacy 3D primitive builder (d3d_primitive_begin, the d3d_vertex
// family, d3d_primitive_end) with its 36-byte vertices, and the six solid
// shapes built on it. The builder hands its vertices to the vertex batcher,
// or, while a 3D model is replayed, to that model's graphics recorder.
//
// A vertex that takes the draw colour stores it with its lowest bit cleared;
// one with its own colour stores that colour with the lowest bit set, so a
// model recorded with one draw colour can later be recoloured.
#pragma once
#include <cstdint>

class GraphicsRecorder;

// Primitive types 1 to 6; the texture is -1, a texture id or a page entry.
void GR_3D_PrimitiveBegin(int type, intptr_t texture);
void GR_3D_Vertex(float x, float y, float z);
void GR_3D_VertexColour(float x, float y, float z, uint32_t colour, float alpha);
void GR_3D_VertexTexture(float x, float y, float z, float u, float v);
void GR_3D_VertexTextureColour(float x, float y, float z, float u, float v, uint32_t colour, float alpha);
void GR_3D_VertexNormal(float x, float y, float z, float nx, float ny, float nz);
void GR_3D_VertexNormalColour(float x, float y, float z, float nx, float ny, float nz, uint32_t colour, float alpha);
void GR_3D_VertexNormalTexture(float x, float y, float z, float nx, float ny, float nz, float u, float v);
void GR_3D_VertexNormalTextureColour(float x, float y, float z, float nx, float ny, float nz, float u, float v,
                                     uint32_t colour, float alpha);
void GR_3D_PrimitiveEnd();

void GR_3D_DrawBlock(float x1, float y1, float z1, float x2, float y2, float z2, intptr_t texture, float hrepeat,
                     float vrepeat);
void GR_3D_DrawCylinder(float x1, float y1, float z1, float x2, float y2, float z2, intptr_t texture, float hrepeat,
                        float vrepeat, bool closed, int steps);
void GR_3D_DrawCone(float x1, float y1, float z1, float x2, float y2, float z2, intptr_t texture, float hrepeat,
                    float vrepeat, bool closed, int steps);
void GR_3D_DrawEllipsoid(float x1, float y1, float z1, float x2, float y2, float z2, intptr_t texture, float hrepeat,
                         float vrepeat, int steps);
void GR_3D_DrawWall(float x1, float y1, float z1, float x2, float y2, float z2, intptr_t texture, float hrepeat,
                    float vrepeat);
void GR_3D_DrawFloor(float x1, float y1, float z1, float x2, float y2, float z2, intptr_t texture, float hrepeat,
                     float vrepeat);

// The recorder the builder fills instead of drawing (null: it draws); set
// only while a model is replayed.
void GR_3D_SetRecorder(GraphicsRecorder* recorder);
