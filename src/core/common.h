// Common helpers.
#pragma once
#include <cstddef>
#include <cstdint>

// Modal message box with the game's caption.
void Common_ShowMessage(const char* text);
