// CRC-32.
#pragma once

// Builds the CRC-32 table.
void CRC32_InitTable();
