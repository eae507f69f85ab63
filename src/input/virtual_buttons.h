// Virtual buttons.
#pragma once
#include <cstddef>
#include <cstdint>

class CIniFile;
void IO_ReadVirtualButtons(CIniFile* ini);
// Deletes every virtual key (room end).
void IO_VirtualKeys_Reset();
