// The eight lights, the ambient colour and the lighting switch as scripts
// define them (d3d_light_*, draw_light_*, d3d_set_lighting): read back by
// draw_light_get and sent to a script shader's light uniforms whenever one
// is applied. Every change is also handed to the back end, which keeps its
// own copy for the built-in shaders.
#pragma once
#include <cstdint>

struct LightEntry {
  float enabled;        // 0 or 1
  int32_t kind;         // 0 directional, 1 point
  float direction[4];   // a directional light's negated unit direction and 1
  float posRange[4];    // a point light's position and range
  float colour[4];      // bytes / 255, red first, alpha 1
};

struct LightTable {
  LightEntry lights[8];
  uint32_t ambient;  // 0xAABBGGRR
  bool lighting;
};

LightTable& Light_GetTable();
// light must be 0 to 7 (the built-ins check it).
void Light_DefineDirection(int light, float dx, float dy, float dz, uint32_t colour);
void Light_DefinePoint(int light, float x, float y, float z, float range, uint32_t colour);
void Light_Enable(int light, bool enable);
void Light_SetAmbient(uint32_t colour);
// Remembers the switch and hands it to the graphics core.
void Light_SetLighting(bool on);
// Start values: every light off and directional, white ambient, lighting off.
void Light_Reset();
