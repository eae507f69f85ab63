// Fonts.
#pragma once
#include <cstddef>
#include <cstdint>

// Empties the font table and starts the rasteriser.
void Font_Reset();
// FONT reader.
bool Font_Load(const uint8_t* body, uint32_t length, uint8_t* base);

// Frees every font at shutdown.
void Font_FreeAll();
// Resets the drawing font and colour.
void Font_ResetDrawState();
// The texture page size of fonts added at run time (1024 at start).
int32_t Font_GetTexturePageSize();
void Font_SetTexturePageSize(int32_t size);
// The number of fonts.
int32_t Font_Count();
bool Font_Exists(int index);
const char* Font_Name(int index);
// The first font with exactly that name, or -1.
int Font_Find(const char* name);
