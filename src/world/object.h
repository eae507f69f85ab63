// Objects.
#pragma once
#include <cstddef>
#include <cstdint>

void Object_Init();
// OBJT reader.
bool Object_Load(const uint8_t* body, uint32_t length, uint8_t* base);
bool Object_Prepare();

// Frees the per-event object lists.
void Object_FreeEventLists();
// Frees every object.
void Object_FreeAll();
