// Virtual buttons.
#pragma once
#include <cstddef>
#include <cstdint>

class CIniFile;
void IO_ReadVirtualButtons(CIniFile* ini);
