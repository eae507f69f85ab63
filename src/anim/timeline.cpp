/*
 * Keeps the global table of timelines and the moments inside them, from reading the TMLN chunk to
 * freeing. TimeLine_Load turns event records into actions through the installed hooks, so
 * TimeLine_InstallEventHooks has to run first or the loaded moments get no action. Each CTimeLine
 * owns two parallel arrays, actions and times, kept in rising step order. Released events go
 * through DropAction and DropEvent, which destroy them at once or, while momentDepth is above 0,
 * queue them until the outermost TimeLine_LeaveMoment.
 */
#include "anim/timeline.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "anim/chunk_cursor.h"
#include "base/game_data.h"
#include "base/memory_manager.h"

namespace {

struct TimelineTable {
  CTimeLine** items = nullptr;  // owned; a slot may be null
  char** names = nullptr;       // owned copies, parallel to items
  int32_t length = 0;
  TimelineEventHooks hooks;
  // While moments run, what was dropped waits here.
  int32_t momentDepth = 0;
  std::vector<void*> droppedEvents;
  std::vector<CTimeLine*> droppedTimelines;
};
TimelineTable g_Timelines;

void DropEvent(void* event) {
  if (!event) return;
  TimelineTable& t = g_Timelines;
  if (t.momentDepth > 0)
    t.droppedEvents.push_back(event);
  else if (t.hooks.destroy)
    t.hooks.destroy(event);
}

// Drops a moment action: a script reference is just forgotten.
void DropAction(uintptr_t action) {
  if (action && !(action & 1)) DropEvent(reinterpret_cast<void*>(action));
}

// Script 5 becomes 11 and script 0 becomes 1, so a script reference is never 0, the value for no
// action. The scheme needs event pointers to be even, which leaves the low bit free as the tag
// DropAction tests.
uintptr_t ScriptAction(int32_t script) { return (uintptr_t(uint32_t(script)) << 1) | 1; }

// The new length must not be below the current one. Slots from the old length up are set to null,
// because the lookups and TimeLine_Delete take a null item as an empty slot.
void Grow(int32_t length) {
  TimelineTable& t = g_Timelines;
  t.items = static_cast<CTimeLine**>(KX_REALLOC(t.items, sizeof(CTimeLine*) * size_t(length)));
  t.names = static_cast<char**>(KX_REALLOC(t.names, sizeof(char*) * size_t(length)));
  for (int32_t i = t.length; i < length; ++i) t.items[i] = nullptr, t.names[i] = nullptr;
  t.length = length;
}

}  // namespace

void TimeLine_InstallEventHooks(const TimelineEventHooks& hooks) { g_Timelines.hooks = hooks; }

// ---- moments -----------------------------------------------------------------------------

CTimeLine::~CTimeLine() { Clear(); }

uintptr_t CTimeLine::GetMomentEvent(int32_t moment) {
  return moment >= 0 && moment < m_count ? m_actions[moment] : 0;
}
int32_t CTimeLine::GetMomentTime(int32_t moment) { return moment >= 0 && moment < m_count ? m_times[moment] : 0; }
int32_t CTimeLine::GetMomentCount() { return m_count; }

int32_t CTimeLine::FindMoment(int32_t step) {
  for (int32_t i = 0; i < m_count; ++i)
    if (m_times[i] == step) return i;
  return -1;
}

int32_t CTimeLine::FindMomentAtOrAfter(double x) {
  if (m_count == 0) return 0;
  for (int32_t i = 0; i < m_count; ++i)
    if (double(m_times[i]) >= x) return i;
  return m_count;
}

int32_t CTimeLine::FindMomentAtOrBefore(double x) {
  for (int32_t i = m_count - 1; i >= 0; --i)
    if (double(m_times[i]) <= x) return i;
  return -1;
}

// Both arrays grow together, to 4 entries and then by doubling, so one m_capacity serves both.
// Order and duplicates are not checked here; TimeLine_Load and AddMoment see to them.
void CTimeLine::AppendMoment(int32_t step, uintptr_t action) {
  if (m_count == m_capacity) {
    m_capacity = m_capacity ? m_capacity * 2 : 4;
    m_actions = static_cast<uintptr_t*>(KX_REALLOC(m_actions, sizeof(uintptr_t) * size_t(m_capacity)));
    m_times = static_cast<int32_t*>(KX_REALLOC(m_times, sizeof(int32_t) * size_t(m_capacity)));
  }
  m_actions[m_count] = action;
  m_times[m_count] = step;
  ++m_count;
}

void CTimeLine::AddMoment(int32_t step, int32_t script) {
  if (FindMoment(step) >= 0) return;
  // Appending first makes room for one more entry, then the loop shifts later moments up. With
  // times 0, 10, 30 and step 20, the 30 moves from index 2 to 3, the loop stops at 10, and 20
  // lands at index 2.
  AppendMoment(step, ScriptAction(script));
  // Move it down to just after the last moment before it.
  int32_t i = m_count - 1;
  for (; i > 0 && m_times[i - 1] > step; --i) {
    m_times[i] = m_times[i - 1];
    m_actions[i] = m_actions[i - 1];
  }
  m_times[i] = step;
  m_actions[i] = ScriptAction(script);
}

void CTimeLine::SetMomentScript(int32_t step, int32_t script) {
  const int32_t i = FindMoment(step);
  if (i < 0) return;
  DropAction(m_actions[i]);
  m_actions[i] = ScriptAction(script);
}

void CTimeLine::Clear() {
  for (int32_t i = 0; i < m_count; ++i) DropAction(m_actions[i]);
  KX_FREE(m_actions);
  KX_FREE(m_times);
  m_actions = nullptr;
  m_times = nullptr;
  m_count = m_capacity = 0;
}

void CTimeLine::ClearMoment(int32_t step) {
  const int32_t i = FindMoment(step);
  if (i < 0) return;
  DropAction(m_actions[i]);
  // Closes the gap in both arrays so they stay parallel: clearing index 1 of 4 moves 2 entries
  // down, and clearing the last one moves 0 bytes.
  std::memmove(m_actions + i, m_actions + i + 1, sizeof(uintptr_t) * size_t(m_count - i - 1));
  std::memmove(m_times + i, m_times + i + 1, sizeof(int32_t) * size_t(m_count - i - 1));
  --m_count;
}

// ---- the table -------------------------------------------------------------------------------

void TimeLine_Reset() { TimeLine_FreeAll(); }

void TimeLine_Load(const uint8_t* body, uint32_t length, uint8_t* base) {
  TimeLine_FreeAll();
  ChunkCursor c = ChunkCursor::Over(base, body, length, "TMLN chunk");
  const int32_t n = c.Count(4, "timelines");
  const uint8_t* table = c.pos;
  Grow(n);
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t offset = GameData_U32(table + 4 * size_t(i));
    if (!offset) continue;
    c.Seek(offset, "timeline record");
    auto* line = new CTimeLine();
    // The table owns the timeline before its moments are read, so a read cut short still leaves it
    // where TimeLine_FreeAll finds it.
    g_Timelines.items[i] = line;
    g_Timelines.names[i] = ChunkCursor_CopyText(c.Text("timeline name"));
    const int32_t moments = c.Count(8, "moments");
    int32_t previous = 0;
    for (int32_t m = 0; m < moments; ++m) {
      const int32_t time = c.I32();
      const uint32_t event = c.U32();
      // Times 0, 5, 5 are refused at the third moment. The first moment is exempt, so it may have
      // any time, even a negative one.
      if (m > 0 && time <= previous)
        GameData_Damaged("timeline %d: moment time %d does not follow %d (times rise)", i, time, previous);
      previous = time;
      void* loaded = event && g_Timelines.hooks.load ? g_Timelines.hooks.load(event) : nullptr;
      line->AppendMoment(time, reinterpret_cast<uintptr_t>(loaded));
    }
  }
}

bool TimeLine_Prepare() { return true; }

// The hooks and momentDepth are left alone, so events released here during a moment still wait in
// the queue.
void TimeLine_FreeAll() {
  TimelineTable& t = g_Timelines;
  for (int32_t i = 0; i < t.length; ++i) {
    delete t.items[i];
    KX_FREE(t.names[i]);
  }
  KX_FREE(t.items);
  KX_FREE(t.names);
  t.items = nullptr;
  t.names = nullptr;
  t.length = 0;
}

const char* TimeLine_GetName(int index) {
  const TimelineTable& t = g_Timelines;
  if (index < 0 || index >= t.length || !t.items[index]) return "<undefined>";
  return t.names[index] ? t.names[index] : "";
}

CTimeLine* TimeLine_Find(int32_t index) {
  return index >= 0 && index < g_Timelines.length ? g_Timelines.items[index] : nullptr;
}
int32_t TimeLine_Count() { return g_Timelines.length; }
int32_t TimeLine_CountExisting() {
  int32_t n = 0;
  for (int32_t i = 0; i < g_Timelines.length; ++i) n += g_Timelines.items[i] ? 1 : 0;
  return n;
}
bool TimeLine_Exists(int32_t index) { return TimeLine_Find(index) != nullptr; }

int32_t TimeLine_FindByName(const char* name) {
  if (!name) return -1;
  for (int32_t i = 0; i < g_Timelines.length; ++i)
    if (g_Timelines.items[i] && g_Timelines.names[i] && std::strcmp(g_Timelines.names[i], name) == 0) return i;
  return -1;
}

int32_t TimeLine_Add() {
  const int32_t index = g_Timelines.length;
  char name[32];
  std::snprintf(name, sizeof name, "__newtimeline%d", index);
  Grow(index + 1);
  g_Timelines.items[index] = new CTimeLine();
  g_Timelines.names[index] = ChunkCursor_CopyText(name);
  return index;
}

// Deleting a timeline leaves every other timeline at its index, instead of
// moving the later ones down by one: scripts and instances keep timelines
// by index (timeline_index, constants compiled into code), and moving them
// would make an instance running a later timeline silently run another.
// The slot stays empty; TimeLine_Add still appends at the table's length.
bool TimeLine_Delete(int32_t index) {
  TimelineTable& t = g_Timelines;
  CTimeLine* line = TimeLine_Find(index);
  if (!line) return false;
  // Slot and name are cleared at once, so TimeLine_Find gives null straight away even while the
  // object itself waits in droppedTimelines.
  t.items[index] = nullptr;
  KX_FREE(t.names[index]);
  t.names[index] = nullptr;
  if (t.momentDepth > 0)
    t.droppedTimelines.push_back(line);
  else
    delete line;
  return true;
}

void TimeLine_EnterMoment() { ++g_Timelines.momentDepth; }

void TimeLine_LeaveMoment() {
  TimelineTable& t = g_Timelines;
  if (t.momentDepth > 0) --t.momentDepth;
  if (t.momentDepth > 0) return;
  // A timeline's destructor drops its events into the list first.
  ++t.momentDepth;
  for (CTimeLine* line : t.droppedTimelines) delete line;
  t.droppedTimelines.clear();
  --t.momentDepth;
  // The depth is back at 0 here, so an event dropped during a destroy call is destroyed directly
  // and does not grow the list being walked.
  for (void* e : t.droppedEvents)
    if (t.hooks.destroy) t.hooks.destroy(e);
  t.droppedEvents.clear();
}
