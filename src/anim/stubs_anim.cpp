// Neutral bodies for calls into parts of this area that are not built yet.
#include "anim/particle_system.h"
#include "anim/timeline.h"

// stub: replaced when anim is built
void TimeLine_Reset() {}
// stub: replaced when anim is built
bool TimeLine_Load(const uint8_t*, uint32_t, uint8_t*) { return true; }
// stub: replaced when anim is built
bool TimeLine_Prepare() { return true; }

// stub: replaced when sequences, animation and particles is built
void TimeLine_FreeAll() {}

// stub: replaced when anim is built
const char* TimeLine_GetName(int) { return "<undefined>"; }
// stub: replaced when anim is built
CTimeLine* TimeLine_Find(int32_t) { return nullptr; }
// stub: replaced when anim is built
uintptr_t CTimeLine::GetMomentEvent(int32_t) { return 0; }
// stub: replaced when anim is built
int32_t CTimeLine::GetMomentTime(int32_t) { return 0; }
// stub: replaced when anim is built
int32_t CTimeLine::GetMomentCount() { return 0; }
// stub: replaced when anim is built
int32_t TimeLine_Count() { return 0; }
// stub: replaced when timelines are built (there are no timelines)
bool TimeLine_Exists(int32_t) { return false; }
// stub: replaced when timelines are built
int32_t TimeLine_FindByName(const char*) { return -1; }
// stub: replaced when timelines are built (no timeline can be made)
int32_t TimeLine_Add() { return -1; }
// stub: replaced when timelines are built
bool TimeLine_Delete(int32_t) { return false; }
// stub: replaced when timelines are built
int32_t CTimeLine::FindMoment(int32_t) { return -1; }
// stub: replaced when timelines are built
void CTimeLine::AddMoment(int32_t, int32_t) {}
// stub: replaced when timelines are built
void CTimeLine::SetMomentScript(int32_t, int32_t) {}
// stub: replaced when timelines are built
void CTimeLine::Clear() {}
// stub: replaced when timelines are built
void CTimeLine::ClearMoment(int32_t) {}
