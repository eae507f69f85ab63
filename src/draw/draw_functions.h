// The drawing built-ins that draw no images (render state, shapes,
// primitives, pixel reads), the surface and texture built-ins, the window
// and display built-ins and the image-drawing built-ins (sprites,
// backgrounds, surfaces): each family's registrar adds its handlers; the
// graphics registrar (graphic_functions.h) puts the whole family in order.
#pragma once
#include <cstdint>

void GraphicFunctions_RegisterDrawing();
void GraphicFunctions_RegisterSurfaces();
void GraphicFunctions_RegisterWindow();
void GraphicFunctions_RegisterImageDrawing();

// The published order of the graphics family: its length and names.
int32_t GraphicFunctions_OrderCount();
const char* GraphicFunctions_OrderName(int32_t i);
