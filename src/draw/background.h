// Backgrounds.
#pragma once
#include <cstddef>
#include <cstdint>

void Background_Reset();
// BGND reader.
bool Background_Load(const uint8_t* body, uint32_t length, uint8_t* base);
void Background_InitTextures();

// Frees every background at shutdown.
void Background_FreeAll();

// A background resource (the fields others read).
class CBackground {
 public:
  int32_t m_width = 0;
  int32_t m_height = 0;
};
bool Background_Exists(int index);
// The record, null when there is none.
CBackground* Background_Data(int index);
const char* Background_Name(int index);
// The first background with exactly that name, or -1.
int Background_Find(const char* name);
