// The main window.
#pragma once
#include <cstddef>
#include <cstdint>

void Window_SetColour(uint32_t colour);
