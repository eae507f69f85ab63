// The sprite table.
#pragma once

// Frees every sprite at shutdown.
void Sprite_FreeAll();
