// The timeline resource built-ins: timelines added, deleted and cleared,
// and their moments.
#include "anim/timeline.h"
#include "game/resource_functions.h"
#include "game/resource_support.h"
#include "value/script_error.h"

namespace {

// Gives null for a missing timeline without raising an error, so each caller picks its own answer:
// the clearing and moment calls do nothing, and the size queries return -1.
CTimeLine* TimeLineArg(RValue* args, int index) {
  const int32_t t = KXGetInt32Sat(args, index);
  return TimeLine_Exists(t) ? TimeLine_Find(t) : nullptr;
}

RESOURCE_HANDLER(F_TimelineGetName) {
  BuiltinArgs<1> a(args, argc);
  Resource_SetString(result, TimeLine_GetName(KXGetInt32Sat(a, 0)));
}

RESOURCE_HANDLER(F_TimelineExists) {
  BuiltinArgs<1> a(args, argc);
  Resource_SetReal(result, TimeLine_Exists(KXGetInt32Sat(a, 0)) ? 1 : 0);
}

RESOURCE_HANDLER(F_TimelineAdd) { Resource_SetReal(result, TimeLine_Add()); }

RESOURCE_HANDLER(F_TimelineDelete) {
  BuiltinArgs<1> a(args, argc);
  // Set before the check, so the error path below leaves a result of 0.
  Resource_SetReal(result, 0);
  const int32_t t = KXGetInt32Sat(a, 0);
  if (!TimeLine_Exists(t)) {
    VM_Error("Trying to delete non-existing timeline.");
    return;
  }
  Resource_SetReal(result, TimeLine_Delete(t) ? 1 : 0);
}

RESOURCE_HANDLER(F_TimelineMomentClear) {
  BuiltinArgs<2> a(args, argc);
  if (CTimeLine* t = TimeLineArg(a, 0)) t->ClearMoment(KXGetInt32Sat(a, 1));
}

RESOURCE_HANDLER(F_TimelineClear) {
  BuiltinArgs<1> a(args, argc);
  if (CTimeLine* t = TimeLineArg(a, 0)) t->Clear();
}

// Reads no arguments and changes no timeline; it only warns.
RESOURCE_HANDLER(F_TimelineMomentAdd) { Resource_Warning("timeline_moment_add :: deprecated function\n"); }

// Keeps one moment per step. Adding script 7 at step 10 makes a moment; adding script 9 at step 10
// then finds it and replaces its script.
RESOURCE_HANDLER(F_TimelineMomentAddScript) {
  BuiltinArgs<3> a(args, argc);
  CTimeLine* t = TimeLineArg(a, 0);
  if (!t) return;
  const int32_t step = KXGetInt32Sat(a, 1), script = KXGetInt32Sat(a, 2);
  if (t->FindMoment(step) < 0)
    t->AddMoment(step, script);
  else
    t->SetMomentScript(step, script);
}

RESOURCE_HANDLER(F_TimelineSize) {
  BuiltinArgs<1> a(args, argc);
  CTimeLine* t = TimeLineArg(a, 0);
  Resource_SetReal(result, t ? t->GetMomentCount() : -1);
}

// Takes the time of the last moment, which is the highest only while the timeline keeps its
// moments in ascending order of time.
RESOURCE_HANDLER(F_TimelineMaxMoment) {
  BuiltinArgs<1> a(args, argc);
  CTimeLine* t = TimeLineArg(a, 0);
  Resource_SetReal(result, t ? t->GetMomentTime(t->GetMomentCount() - 1) : -1);
}

constexpr auto Always = ResourceVariant::Always;

// The number is the argument count and must agree with the BuiltinArgs size in each handler that
// reads arguments. Two names share F_TimelineGetName, so a change there affects both.
const ResourceFunction kTimelineFunctions[] = {
    {"timeline_name", F_TimelineGetName, 1, Always},
    {"timeline_get_name", F_TimelineGetName, 1, Always},
    {"timeline_exists", F_TimelineExists, 1, Always},
    {"timeline_add", F_TimelineAdd, 0, Always},
    {"timeline_delete", F_TimelineDelete, 1, Always},
    {"timeline_moment_clear", F_TimelineMomentClear, 2, Always},
    {"timeline_clear", F_TimelineClear, 1, Always},
    {"timeline_moment_add", F_TimelineMomentAdd, 3, Always},
    {"timeline_moment_add_script", F_TimelineMomentAddScript, 3, Always},
    {"timeline_size", F_TimelineSize, 1, Always},
    {"timeline_max_moment", F_TimelineMaxMoment, 1, Always},
};

}  // namespace

void Resource_RegisterTimelineFunctions() { Resource_Register(kTimelineFunctions); }
