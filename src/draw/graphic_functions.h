// The drawing, surface, texture, display and window built-ins.
#pragma once

// Registers the drawing built-ins.
void InitGraphicFunctions();
