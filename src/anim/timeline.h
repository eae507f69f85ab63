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

// A timeline (the parts event dispatch uses).
class CTimeLine {
 public:
  // A moment's action: a CEvent pointer, or a script index shifted left by
  // one with the low bit set; 0 when out of range.
  uintptr_t GetMomentEvent(int32_t moment);
  // A moment's time (0 when out of range).
  int32_t GetMomentTime(int32_t moment);
  // The number of moments.
  int32_t GetMomentCount();
  // The index of the moment at exactly that step, or -1.
  int32_t FindMoment(int32_t step);
  // Inserts a moment in step order whose action is the script (shifted left
  // by one with the low bit set).
  void AddMoment(int32_t step, int32_t script);
  // A moment already at that step is left as it is.
  void SetMomentScript(int32_t step, int32_t script);
  // Removes every moment, or the moment at exactly that step.
  void Clear();
  void ClearMoment(int32_t step);
};
// The timeline, null when the index is out of range.
CTimeLine* TimeLine_Find(int32_t index);
// The number of timelines.
int32_t TimeLine_Count();
// Whether the index holds a timeline.
bool TimeLine_Exists(int32_t index);
// The first timeline in table order with exactly that name, or -1.
int32_t TimeLine_FindByName(const char* name);
// A new empty timeline named "__newtimeline<index>" at index = the count;
// its index.
int32_t TimeLine_Add();
// Frees the timeline of an index; false when there is none.
bool TimeLine_Delete(int32_t index);
