// Timelines.
#pragma once
#include <cstddef>
#include <cstdint>

// Empties the timeline table.
void TimeLine_Reset();
// TMLN reader.
bool TimeLine_Load(const uint8_t* body, uint32_t length, uint8_t* base);
bool TimeLine_Prepare();

// Frees every timeline.
void TimeLine_FreeAll();
// A timeline's name, "<undefined>" when there is none.
const char* TimeLine_GetName(int index);
