// The built-in shaders that stand in for fixed-function drawing when no
// script shader is applied, their fixed vertex layouts and the layout caches
// of the pairs that script-made vertex formats can use.
#pragma once

struct GpuProgram;
struct GpuLayout;
struct VertexFormat;

enum BuiltinPair : int {
  kPairUntextured,  // position, colour
  kPairTextured,    // position, colour, texture coordinate
  kPairUnlit,       // position, normal, colour, texture coordinate
  kPairLit,         // the same with per-vertex lighting
  kPairCount,
};

void Graphics_CreateBuiltinShaders();
// Destroys the batch ring, the built-in programs, the fixed layouts and the
// built-in layout caches together (device loss and shutdown).
void Graphics_FreeBatchAndBuiltinShaders();
// The program of a pair for the current states: the 2D pairs have a plain
// form without fog and alpha test, used while both are off. colourPerTriangle
// tells that every triangle of the draw has one colour at all its corners;
// the plain forms then take it from one corner instead of interpolating it.
GpuProgram* Graphics_GetBuiltinProgram(int pair, bool colourPerTriangle = false);
// The fixed layout of format 16, 24 or 36; null for any other.
GpuLayout* Graphics_GetFixedLayout(int format);
// The layout of a script-made format for a built-in pair, made once per
// format and remembered (also when it cannot be made).
GpuLayout* Graphics_GetBuiltinLayout(int pair, const VertexFormat* format);
