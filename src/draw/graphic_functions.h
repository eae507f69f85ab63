// The drawing, surface, texture, display and window built-ins.
#pragma once

// Registers the drawing built-ins (each family below, in order).
void InitGraphicFunctions();
// The text built-ins and the draw state that text and vector sprites read
// (colour, alpha, font, alignment, corner ids, vector anti-aliasing).
void GraphicFunctions_RegisterText();
// Textures behind sprites, backgrounds and fonts, colours, text measuring
// and screen saving.
void GraphicFunctions_RegisterTextureInfo();
// The skeleton built-ins (draw/skeleton_functions.cpp).
void GraphicFunctions_RegisterSkeletons();
// The GUI layer's built-ins (display_get_gui_width and _height,
// display_set_gui_size, display_set_gui_maximise and _maximize), registered
// by the platform-service registrar after the pointer devices.
void Display_RegisterGuiFunctions();
