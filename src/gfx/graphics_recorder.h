// The graphics recorder: a 3D model's primitives turned once into lists of
// 36-byte vertices (triangles, lines, points) with device copies kept
// between draws.
#pragma once
#include <cstdint>

#include "gfx/vertex_batcher.h"

struct DeviceTexture;

struct RecorderList {
  VertexPosNormalColourTex* vertices;
  BatchBuffer* device;  // null until drawn
  int count;
  int capacity;
};

class GraphicsRecorder {
 public:
  enum : int { kTriangles = 0, kLines = 1, kPoints = 2 };

  // Appends a primitive of type 1 to 6; strips and fans become lists.
  void AddPrimitive(int type, int count, const VertexPosNormalColourTex* vertices);
  // Replaces the colour-key colour in every list (unless the key's lowest bit
  // is set) and makes the new colour the key.
  void SetColour(uint32_t colour);
  void ReleaseDeviceBuffers();
  void Free();

  GraphicsRecorder* next = nullptr;
  GraphicsRecorder* previous = nullptr;
  uint32_t colourKey = 0;
  intptr_t textureArgument = -1;
  DeviceTexture* texture = nullptr;
  RecorderList lists[3] = {};

 private:
  VertexPosNormalColourTex* Grow(RecorderList& list, int n);
};
