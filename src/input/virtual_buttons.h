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
// The table of virtual keys, made at input start-up and freed at shutdown.
void IO_CreateVirtualButtons();
void IO_FreeVirtualButtons();
// Per step, after the poll: touches inside shown keys act as their keys or
// buttons.
void IO_UpdateVirtualButtons();
