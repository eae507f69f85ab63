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
class CObject;
// The object record of an index, null when absent.
CObject* Object_FindByIndex(int index);
// The object's name, "<undefined>" when there is none.
const char* Object_GetName(int index);
