// The misc family of built-ins: debug messages and switches, the collector's
// controls, events performed by hand, alarms and the game speed; the
// registrar also installs the date and variable families.
#include "lib/misc_functions.h"

#include "lib/external_functions.h"
#include "lib/gif_functions.h"
#include "lib/platform_functions.h"

#include <cstring>

#include "base/console.h"
#include "game/options.h"
#include "base/memory_manager.h"
#include "anim/particle_system.h"
#include "anim/particle_type.h"
#include "anim/timeline.h"
#include "audio/audio_engine.h"
#include "data/buffer_table.h"
#include "data/ds_manager.h"
#include "assets/font.h"
#include "assets/sprite.h"
#include "base/game_header.h"
#include "base/frame_timer.h"
#include "gfx/surface.h"
#include "lib/builtin_support.h"
#include "lib/date_functions.h"
#include "lib/variable_functions.h"
#include "net/debug_link.h"
#include "value/arg_readers.h"
#include "value/gc.h"
#include "value/instance.h"
#include "value/js_conversions.h"
#include "value/ref_array.h"
#include "value/rvalue.h"
#include "value/script_error.h"
#include "vm/code_function.h"
#include "vm/vm_error.h"
#include "vm/vm_exec.h"
#include "world/event_dispatch.h"
#include "world/mp_grid.h"
#include "world/object.h"
#include "world/path.h"
#include "world/room.h"
#include "gfx/graphics_display.h"


namespace {

// The switches debug_event sets that have no other owner.
struct MiscState {
  bool vmTrace = false;      // nothing reads it
  bool breakOnError = false;  // read by the error form once it offers a break
};
// Written only through debug_event, whose switch table sets or clears its two flags.
MiscState g_Misc;

// One less than 1024, so that a piece and its terminating zero fill the 1024-byte buffer in
// F_ShowDebugMessage exactly.
constexpr size_t kLinePiece = 1023;

// Games of major version 2 and up forward debug texts to the debugger.
void ForwardToDebugger(const char* text) {
  // The text travels as the argument of "%s" and not as the format itself, so a percent sign in a
  // game's message is printed and not taken as a conversion. Both header conditions must hold, or
  // the text goes no further than the caller's own console.
  if (g_GameHeader.runtimeGeneration >= 2 && g_GameHeader.debugOff == 0) Debug_AddMessage(1, "%s", text);
}

// Run by the ResourceCounts word of debug_event. It writes to ErrorConsole, while
// show_debug_message writes to DebugConsole, so the two outputs need not appear in the same place.
void ResourceCounts() {
  tagIConsole* c = ErrorConsole;
  c->Output("Resource Counts\n");
  c->Output("DS Lists: %d\n", DS_CountLiveLists());
  c->Output("DS Maps: %d\n", DS_CountLiveMaps());
  c->Output("DS Queues: %d\n", DS_CountLiveQueues());
  c->Output("DS Grids: %d\n", DS_CountLiveGrids());
  c->Output("DS Priority: %d\n", DS_CountLivePriorities());
  c->Output("DS Stacks: %d\n", DS_CountLiveStacks());
  c->Output("MP Grids: %d\n", MPGrid_Count());
  // With no current room the line is left out altogether; no zero is printed. The count covers the
  // room's active list only.
  if (CRoom* room = Room_Current()) c->Output("Instances: %d\n", room->m_active.count);
  c->Output("Sprites: %d\n", Sprite_Count());
  c->Output("Surfaces: %d\n", GR_Surface_Count());
  c->Output("Paths: %d\n", Path_Count());
  c->Output("Buffers: %d\n", Buffer_CountInUse());
  c->Output("Fonts: %d\n", Font_Count());
  c->Output("Rooms: %d\n", Room_CountExisting());
  c->Output("Timelines: %d\n", TimeLine_Count());
  c->Output("Audio Emitters: %d\n", Audio_CountEmitters());
  c->Output("Particle Systems: %d\n", ParticleSystem_Count());
  c->Output("Particle Types: %d\n", ParticleType_Count());
  c->Output("Particle Emitters: %d\n", ParticleEmitter_Total());
}

// The switch words, tested in order on the text's first n characters.
#define DEBUG_EVENT_SWITCHES(X)                                           \
  X("DumpMemory", 6, MemoryManager::DumpMemory())                         \
  X("VMTraceOn", 9, g_Misc.vmTrace = true)                                \
  X("VMTraceOff", 10, g_Misc.vmTrace = false)                             \
  X("VMBadRefsIgnore", 15, g_VM.ignoreBadRefs = true)                     \
  X("VMBadRefsCrash", 14, g_VM.ignoreBadRefs = false)                     \
  X("MultithreadGCOn", 15, g_GC.multithreadWanted = true)                 \
  X("MultithreadGCOff", 15, g_GC.multithreadWanted = false)               \
  X("OutputDebugOn", 13, Console_Settings().outputDebugString = true)      \
  X("OutputDebugOff", 14, Console_Settings().outputDebugString = false)    \
  X("BreakOnError", 12, g_Misc.breakOnError = true)                       \
  X("ResourceCounts", 14, ResourceCounts())

}  // namespace

void F_ShowDebugMessage(RValue*, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  // Stands in for a missing argument, so a call without one prints the text of undefined and never
  // touches args.
  RValue undefined = RValue_OfKind(KIND_UNDEFINED);
  const RValue* v = argc > 0 ? &args[0] : &undefined;
  // Owns the text made for a non-string value and frees it on leaving the function, after the
  // console and the debugger have both had it. For a string the block stays null, because the
  // characters then come from the value itself.
  struct Text {
    char* block = nullptr;
    ~Text() { KX_FREE(block); }
  } made;
  const char* text;
  if (v->kind == KIND_STRING) {
    text = v->GetString();
  } else {
    made.block = RValue_ToText(v);  // (freed by it when a toString raises)
    text = made.block;
  }
  // Must come before strlen, which may not be given a null pointer.
  if (!text) text = "";
  const size_t length = std::strlen(text);
  // The limit is 1024 although a piece holds 1023: a text of exactly 1024 bytes still goes out in
  // one call, and splitting starts at 1025.
  if (length <= 1024) {
    DebugConsole->Output("%s\n", text);
  } else {
    // Long texts go out in pieces of 1023 bytes, the line end after the last.
    const size_t pieces = (length - 1) / kLinePiece;
    char piece[kLinePiece + 1];
    // Sends the full pieces that precede the last one. Taking 1 off the length before dividing
    // keeps the last piece from being empty: 2046 bytes give 2045 / 1023 = 1 piece here and 1023
    // bytes for the final call, while 1025 bytes give 1 piece here and 2 bytes at the end.
    for (size_t i = 0; i < pieces; ++i) {
      std::memcpy(piece, text + i * kLinePiece, kLinePiece);
      // memcpy brings no terminator along, and "%s" would read past the buffer without one.
      piece[kLinePiece] = 0;
      DebugConsole->Output("%s", piece);
    }
    DebugConsole->Output("%s\n", text + pieces * kLinePiece);
  }
  // The debugger gets the whole text in one message, however many pieces the console needed.
  ForwardToDebugger(text);
}

void F_DebugEvent(RValue*, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  const char* text = argc > 0 ? KXGetString(args, 0) : "";
  MemoryManager::LogEvent("%s", text);
// Each row expands to an if that ends in a bare else, so the rows join into a single ladder and at
// most one effect runs. The count decides how much must match, not the word's length: DumpMemory
// is tested on 6 characters, so "DumpMe" is enough, and whatever follows the tested characters is
// ignored. Case matters.
#define DEBUG_EVENT_SWITCH(word, n, effect) \
  if (std::strncmp(text, word, n) == 0) {   \
    effect;                                 \
  } else
  // The empty braces are the body of the last row's else; without them that else would swallow the
  // next statement, and a matched switch would skip the forwarding.
  DEBUG_EVENT_SWITCHES(DEBUG_EVENT_SWITCH) {}
#undef DEBUG_EVENT_SWITCH
  // Reached whether or not a switch matched, so free text sent with debug_event shows up in the
  // debugger too.
  ForwardToDebugger(text);
}

namespace {

// Fixes the parameter names as well as the signature; the bodies below rely on result, self,
// other, argc and args being called just that.
#define MISC_HANDLER(name) void name(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args)

// The debug overlay's frame-rate text: bit value 2 of the debug flags word.
constexpr int32_t kOverlayFrameRate = 2;

MISC_HANDLER(F_ShowDebugOverlay) {
  BuiltinArgs<1> a(args, argc);
  // A reference, so the assignment below changes the shared flags word itself. Only bit value 2 is
  // touched: flags of 5 become 7 when switched on, and 7 goes back to 5 when switched off.
  int32_t& flags = Graphics_OverlayFlags();
  flags = KXGetBool(a, 0) ? (flags | kOverlayFrameRate) : (flags & ~kOverlayFrameRate);
}

// ---- the collector ----

MISC_HANDLER(F_GcCollect) {
  // Only leaves a request with the collector; no collection runs inside this handler.
  g_GC.requested = true;
  g_GC.nextGeneration = 3;  // the oldest: everything
}

MISC_HANDLER(F_GcEnable) {
  BuiltinArgs<1> a(args, argc);
  g_GC.enabled = KXGetBool(a, 0);
}

MISC_HANDLER(F_GcIsEnabled) { Builtin_SetReal(result, g_GC.enabled ? 1 : 0); }

MISC_HANDLER(F_GcGetStats) {
  GCStats stats;
  // The figures are copied into a local before the answer is built, so the objects made below
  // cannot alter the numbers reported.
  GC_GetStats(&stats);
  // Releases whatever the result held before the new object takes its place.
  RValue_Free(result);
  JS_ConstructPlainObject(result, nullptr, nullptr, 0, nullptr);
  KXObjectBase* obj = result->pObj;
  WriteTargetScope hold(obj);  // reachable while its members are made
  // Makes the members ordinary ones in the JavaScript sense: scripts can list, change and delete
  // them.
  constexpr uint32_t kMember = FLAG_ENUMERABLE | FLAG_CONFIGURABLE | FLAG_WRITABLE;
  obj->AddReal("objects_touched", stats.objectsTouched, kMember);
  obj->AddReal("objects_collected", stats.objectsCollected, kMember);
  obj->AddReal("traversal_time", double(stats.traversalTime), kMember);
  obj->AddReal("collection_time", double(stats.collectionTime), kMember);
  obj->AddReal("gc_frame", stats.gcFrame, kMember);
  obj->AddReal("generation_collected", stats.generationCollected, kMember);
  obj->AddReal("num_generations", stats.numGenerations, kMember);
  RValue counts = RValue_OfKind(KIND_UNDEFINED);
  // The index in this array is the generation number, 0 to 3, the same numbering gc_collect uses
  // when it asks for 3.
  MakeRealArray(&counts, 4, double(stats.numObjectsInGeneration[0]), double(stats.numObjectsInGeneration[1]),
                double(stats.numObjectsInGeneration[2]), double(stats.numObjectsInGeneration[3]));
  obj->Add("num_objects_in_generation", &counts, kMember);
  RValue_Free(&counts);
}

// ---- events ----

// Events run on instances only: a struct as self performs nothing.
MISC_HANDLER(F_EventInherited) {
  CInstance* inst = CInstance_From(self);
  // The parent is looked up from the object whose event is running and not from the instance's own
  // object, which may be a descendant of it.
  const int32_t object = Event_CurrentObject();
  if (!inst || !Object_Exists(object)) return;
  const int32_t parent = Object_FindByIndex(object)->m_parentIndex;
  // An object without an existing parent has nothing to inherit, so the call quietly ends here.
  if (!Object_Exists(parent)) return;
  PerformObjectEvent(inst, CInstance_From(other), parent, Event_CurrentType(), Event_CurrentNumber());
}

MISC_HANDLER(F_EventPerform) {
  BuiltinArgs<2> a(args, argc);
  const int32_t type = KXGetInt32Sat(a, 0), subtype = KXGetInt32Sat(a, 1);
  PerformInstanceEvent(CInstance_From(self), CInstance_From(other), type, subtype);
}

// User event n is other-event 10 + n.
MISC_HANDLER(F_EventUser) {
  BuiltinArgs<1> a(args, argc);
  // The sum is made in 64 bits because the argument can be as large as 2147483647, and adding 10
  // to that would overflow an int32. The next line drops such a number without running an event.
  // For an ordinary case, event_user(3) becomes subtype 13, the same as event_perform(7, 13).
  const int64_t subtype = int64_t(KXGetInt32Sat(a, 0)) + 10;
  if (subtype > INT32_MAX) return;
  PerformInstanceEvent(CInstance_From(self), CInstance_From(other), 7, int32_t(subtype));
}

MISC_HANDLER(F_EventPerformObject) {
  BuiltinArgs<3> a(args, argc);
  const int32_t object = KXGetInt32Sat(a, 0), type = KXGetInt32Sat(a, 1), subtype = KXGetInt32Sat(a, 2);
  CInstance* inst = CInstance_From(self);
  // The event is looked up on the object given, yet runs on the calling instance, which need not
  // be of that object.
  if (inst) PerformObjectEvent(inst, CInstance_From(other), object, type, subtype);
}

// ---- alarms and speed ----

MISC_HANDLER(F_AlarmGet) {
  BuiltinArgs<1> a(args, argc);
  const int32_t n = KXGetInt32Sat(a, 0);
  CInstance* inst = CInstance_From(self);
  // A self that is no instance has no alarms, and the answer is then -1.
  Builtin_SetReal(result, inst ? inst->GetAlarm(n) : -1);
}

MISC_HANDLER(F_AlarmSet) {
  BuiltinArgs<2> a(args, argc);
  const int32_t n = KXGetInt32Sat(a, 0), value = KXGetInt32Sat(a, 1);
  if (CInstance* inst = CInstance_From(self)) inst->SetAlarm(n, value);
}

// Type 0 is frames per second, any other type microseconds per frame.
MISC_HANDLER(F_GameGetSpeed) {
  BuiltinArgs<1> a(args, argc);
  const int32_t type = KXGetInt32Sat(a, 0);
  // Written as a negated comparison so that a NaN target answers 0 as well, along with zero and
  // anything below it.
  if (!(g_FrameTimer.m_targetFPS > 0)) {
    Builtin_SetReal(result, 0);
    return;
  }
  const double fps = g_FrameTimer.GetFPS();
  // At 60 frames per second, type 0 answers 60 and any other type 1000000 / 60, about 16666.67.
  Builtin_SetReal(result, type == 0 ? fps : 1000000.0 / fps);
}

MISC_HANDLER(F_GameSetSpeed) {
  BuiltinArgs<2> a(args, argc);
  const double value = KXGetReal(a, 0);
  const int32_t type = KXGetInt32Sat(a, 1);
  // Refused before the timer is touched, so the old speed stays in force after the error.
  if (value < 0) {
    VM_Error("game_set_speed() - game time can't run backwards");
    return;
  }
  // Zero is handled ahead of the types because type 1 would divide by it. Otherwise type 1 turns
  // microseconds into a rate, 20000 giving 50 frames per second. A type other than 0 or 1 changes
  // nothing here, though game_get_speed treats every nonzero type as microseconds.
  if (value == 0)
    g_FrameTimer.SetFPS(0);
  else if (type == 0)
    g_FrameTimer.SetFPS(value);
  else if (type == 1)
    g_FrameTimer.SetFPS(1000000.0 / value);
}

#undef MISC_HANDLER

// The family in registration order (name, handler, registered count).
#define MISC_EVENT_FUNCTIONS(X)                          \
  X("event_inherited", F_EventInherited, 0)              \
  X("event_perform", F_EventPerform, 2)                  \
  X("event_user", F_EventUser, 1)                        \
  X("event_perform_object", F_EventPerformObject, 3)

#define MISC_DEBUG_FUNCTIONS(X)                          \
  X("window_handle", F_WindowHandle, 0)                  \
  X("window_device", F_WindowDevice, 0)                  \
  X("show_debug_message", F_ShowDebugMessage, 1)         \
  X("show_debug_overlay", F_ShowDebugOverlay, 1)         \
  X("debug_event", F_DebugEvent, 1)                      \
  X("debug_get_callstack", F_DebugGetCallstack, 0)       \
  X("set_program_priority", F_SetProgramPriority, 1)           \
  X("set_application_title", F_SetApplicationTitle, 1)

#define MISC_ALARM_FUNCTIONS(X)                          \
  X("alarm_set", F_AlarmSet, 2)                          \
  X("alarm_get", F_AlarmGet, 1)

// Only for games of the newer runtime.
#define MISC_GC_FUNCTIONS(X)                             \
  X("gc_collect", F_GcCollect, 0)                        \
  X("gc_enable", F_GcEnable, 1)                          \
  X("gc_is_enabled", F_GcIsEnabled, 0)                   \
  X("gc_get_stats", F_GcGetStats, 0)

#define MISC_CLIPBOARD_FUNCTIONS(X)                      \
  X("clipboard_has_text", F_ClipboardHasText, 0)             \
  X("clipboard_set_text", F_ClipboardSetText, 1)             \
  X("clipboard_get_text", F_ClipboardGetText, 0)

#define MISC_SPEED_FUNCTIONS(X)                          \
  X("game_set_speed", F_GameSetSpeed, 2)                 \
  X("game_get_speed", F_GameGetSpeed, 2)

}  // namespace

void InitMiscFunctions() {
// Carries its own semicolon, which is why the lists below stand without one.
#define REGISTER(name, handler, count) Code_Function_Add(name, handler, count);
  const bool newerRuntime = g_GameHeader.runtimeGeneration >= 2;
  MISC_EVENT_FUNCTIONS(REGISTER)
  if (!g_GameHeader.steam) {
    InitExternalFunctions();
  }
  MISC_DEBUG_FUNCTIONS(REGISTER)
  // The gif_ names follow the version the header declares (its runtime
  // word) or, failing that, the options' "VersionMajor".
  if (newerRuntime || g_Options.versionMajor >= 2) {
    InitGifFunctions();
  }
  MISC_ALARM_FUNCTIONS(REGISTER)
  VARIABLE_FUNCTIONS(REGISTER)
  if (newerRuntime) {
    // This test is narrower than the one for the gif_ names: a game with runtime word 1 whose
    // options say major version 2 gets the gif_ names but not these.
    MISC_GC_FUNCTIONS(REGISTER)
  }
  // The sequence of calls depends on the conditions above: without the gc_ block, these names are
  // registered four calls earlier.
  MISC_CLIPBOARD_FUNCTIONS(REGISTER)
  DATE_FUNCTIONS(REGISTER)
  MISC_SPEED_FUNCTIONS(REGISTER)
#undef REGISTER
  InitExtensionStringFunction();
}
