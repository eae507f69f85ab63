// Virtual buttons.
#pragma once
#include <cstddef>
#include <cstdint>

class CIniFile;
void IO_ReadVirtualButtons(CIniFile* ini);

// Draws the virtual keys that are shown (once per frame, before the present).
void IO_VirtualKeys_Draw();
// Deletes every virtual key (room end).
void IO_VirtualKeys_Reset();
