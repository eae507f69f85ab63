// Timelines: resources listing moments, whole-numbered steps at which an
// action runs on the instance playing the timeline. A moment's action is an
// event read from the TMLN chunk (its code) or a script a built-in added.
//
// Indices are stable: deleting a timeline empties its slot and moves no
// other timeline, so the index an instance holds keeps naming the timeline
// it named (or none). Events a moment still runs are freed only once the
// moment returns (TimeLine_EnterMoment / TimeLine_LeaveMoment bracket it).
#pragma once
#include <cstddef>
#include <cstdint>

// What the timelines need of the world's events, filled at start-up
// (game/sequence_hooks): an event read from the record at a game-file
// offset (null when there is none), and freeing one.
struct TimelineEventHooks {
  void* (*load)(uint32_t recordOffset) = nullptr;
  void (*destroy)(void* event) = nullptr;
};
void TimeLine_InstallEventHooks(const TimelineEventHooks& hooks);

// Empties the timeline table.
void TimeLine_Reset();
// TMLN reader: an s32 count, then one u32 record offset per timeline (0 for
// an empty slot); a record holds its name offset, the moment count and per
// moment its time and event record offset. Damage ends the read with
// GameData_Damaged.
void TimeLine_Load(const uint8_t* body, uint32_t length, uint8_t* base);
bool TimeLine_Prepare();

// Frees every timeline.
void TimeLine_FreeAll();
// A timeline's name, "<undefined>" when there is none.
const char* TimeLine_GetName(int index);

class CTimeLine {
 public:
  CTimeLine() = default;
  ~CTimeLine();
  CTimeLine(const CTimeLine&) = delete;
  CTimeLine& operator=(const CTimeLine&) = delete;

  // A moment's action: an event pointer, or a script index shifted left by
  // one with the low bit set; 0 when out of range.
  uintptr_t GetMomentEvent(int32_t moment);
  // A moment's time (0 when out of range).
  int32_t GetMomentTime(int32_t moment);
  // The number of moments.
  int32_t GetMomentCount();
  // The index of the moment at exactly that step, or -1.
  int32_t FindMoment(int32_t step);
  // The first moment at or after x (the count when x is past the last; 0
  // without moments) and the last at or before x (-1 when none).
  int32_t FindMomentAtOrAfter(double x);
  int32_t FindMomentAtOrBefore(double x);
  // Inserts a moment in step order whose action is the script; a moment
  // already at that step is left as it is.
  void AddMoment(int32_t step, int32_t script);
  // The moment at that step runs the script from now on.
  void SetMomentScript(int32_t step, int32_t script);
  // Removes every moment, or the moment at exactly that step.
  void Clear();
  void ClearMoment(int32_t step);
  // Appends a moment read from the game file (the caller keeps step order).
  void AppendMoment(int32_t step, uintptr_t action);

 private:
  int32_t m_count = 0;
  int32_t m_capacity = 0;
  uintptr_t* m_actions = nullptr;  // owned
  int32_t* m_times = nullptr;      // owned
};

// The timeline, null when the index is out of range or its slot is empty.
CTimeLine* TimeLine_Find(int32_t index);
// The table's length (empty slots included).
int32_t TimeLine_Count();
// The number of slots holding a timeline.
int32_t TimeLine_CountExisting();
// Whether the index holds a timeline.
bool TimeLine_Exists(int32_t index);
// The first timeline in table order with exactly that name, or -1.
int32_t TimeLine_FindByName(const char* name);
// A new empty timeline named "__newtimeline<index>" at index = the length;
// its index.
int32_t TimeLine_Add();
// Frees the timeline of an index (its slot stays, empty); false when there
// is none.
bool TimeLine_Delete(int32_t index);

// Bracket a moment's action: events and timelines dropped meanwhile are
// freed when the outermost moment leaves.
void TimeLine_EnterMoment();
void TimeLine_LeaveMoment();
