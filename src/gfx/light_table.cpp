/*
 * Keeps the light settings in one table and passes each new definition or switch on to the
 * graphics core. The setters write the table first, then call the core. Readers get a reference to
 * the live table, so they see later changes without asking again.
 */
#include "gfx/light_table.h"

#include <cmath>

#include "gfx/graphics_core.h"
#include "gfx/graphics_states.h"

namespace {

LightTable StartTable() {
  LightTable t{};
  t.ambient = 0xFFFFFFFF;
  return t;
}

LightTable g_lights = StartTable();

// Red is the lowest byte, and the top byte is ignored: 0x00FF8000 gives 0, 128 / 255 = 0.502, 1
// and alpha 1.
void ColourOf(uint32_t colour, float out[4]) {
  for (int i = 0; i < 3; ++i) out[i] = float((colour >> (8 * i)) & 0xFF) / 255.0f;
  out[3] = 1.0f;
}

}  // namespace

LightTable& Light_GetTable() { return g_lights; }

void Light_DefineDirection(int light, float dx, float dy, float dz, uint32_t colour) {
  LightEntry& l = g_lights.lights[light & 7];
  const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
  const float nx = dx / length, ny = dy / length, nz = dz / length;
  // The table holds the negated direction while the core gets the plain one: (0, 0, 2) is stored
  // as (0, 0, -1, 1) and sent as (0, 0, 1).
  l.direction[0] = -nx, l.direction[1] = -ny, l.direction[2] = -nz, l.direction[3] = 1.0f;
  l.posRange[0] = l.posRange[1] = l.posRange[2] = l.posRange[3] = 0;
  ColourOf(colour, l.colour);
  l.kind = 0;
  Graphics_SetDirectionalLight(light, nx, ny, nz, colour | 0xFF000000u);
}

void Light_DefinePoint(int light, float x, float y, float z, float range, uint32_t colour) {
  LightEntry& l = g_lights.lights[light & 7];
  l.direction[0] = l.direction[1] = l.direction[2] = l.direction[3] = 0;
  l.posRange[0] = x, l.posRange[1] = y, l.posRange[2] = z, l.posRange[3] = range;
  ColourOf(colour, l.colour);
  l.kind = 1;
  Graphics_SetPointLight(light, x, y, z, range, colour | 0xFF000000u);
}

void Light_Enable(int light, bool enable) {
  g_lights.lights[light & 7].enabled = enable ? 1.0f : 0.0f;
  Graphics_EnableLight(light, enable);
}

void Light_SetAmbient(uint32_t colour) {
  g_lights.ambient = colour;
  Graphics_SetAmbientLight(colour);
}

void Light_SetLighting(bool on) {
  g_lights.lighting = on;
  GR_D3D_SetLighting(on);
}

void Light_Reset() { g_lights = StartTable(); }
