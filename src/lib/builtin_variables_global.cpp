// The global built-in variables: the running call's arguments, fixed values,
// the current room with its legacy backgrounds and views, score and
// captions, folders, input, time, events and errors. Registered after the
// per-instance variables, in the order of the table at the end; most are
// views of state other areas own.
#include <cmath>
#include <cstring>
#include <ctime>

#include "base/console.h"
#include "base/file_system.h"
#include "base/memory_manager.h"
#include "base/runner_state.h"
#include "base/timing.h"
#include "input/window_coords.h"
#include "assets/background.h"
#include "assets/font.h"
#include "draw/views.h"
#include "game/caption.h"
#include "base/frame_timer.h"
#include "base/game_header.h"
#include "game/run.h"
#include "world/run_state.h"
#include "gfx/graphics_core.h"
#include "input/io_main.h"
#include "lib/action_functions.h"
#include "lib/date_time.h"
#include "services/platform_services.h"
#include "value/arg_readers.h"
#include "lib/builtin_variable_conversions.h"
#include "lib/builtin_variable_tables.h"
#include "value/builtin_variables.h"
#include "value/instance.h"
#include "value/ref_array.h"
#include "value/ref_string.h"
#include "value/utf16_string.h"
#include "vm/vm_error.h"
#include "vm/vm_exec.h"
#include "world/event_context.h"
#include "world/event_dispatch.h"
#include "world/game_commands.h"
#include "world/room.h"

namespace {

using Getter = BuiltinVariableGetter;
using Setter = BuiltinVariableSetter;

// Bounds the element index that a write through argument accepts, and matches the names argument0
// to argument15 in the table.
constexpr int kMaxArguments = 16;
// Backgrounds and views are both picked from indexes 0 to 7 of the current room; BV_Index turns
// anything else into 0.
constexpr int kRoomRecords = 8;
// The event type and the two subtypes that the lives and health setters pass to PerformEventAll.
constexpr int32_t kEventOther = 7;
constexpr int32_t kOtherNoMoreLives = 6;
constexpr int32_t kOtherNoMoreHealth = 9;

// The value is made undefined before the text is set, so the previous contents of out play no
// part. A null text gives an empty string.
void SetString(RValue* out, const char* text) {
  *out = RValue_OfKind(KIND_UNDEFINED);
  out->SetString(text ? text : "");
}

// A folder with a backslash appended when it ends in neither separator.
void SetFolder(RValue* out, const char* folder) {
  // A null folder counts as empty, and an empty one still gets the separator: "" gives "\",
  // "saves" gives "saves\", while "saves/" stays as it is.
  const char* f = folder ? folder : "";
  const size_t n = std::strlen(f);
  if (n > 0 && (f[n - 1] == '/' || f[n - 1] == '\\')) return SetString(out, f);
  // Two bytes beyond the text: one for the backslash, one for the terminator.
  char* text = static_cast<char*>(KX_ALLOC(n + 2));
  std::memcpy(text, f, n);
  text[n] = '\\';
  text[n + 1] = '\0';
  SetString(out, text);
  // The block belongs to this function, so the value must hold its own copy of the text by now.
  KX_FREE(text);
}

// A caption or error text holder becomes the value's own holder; a value
// that is not a string leaves it unchanged.
void TakeHolder(RefString** slot, const RValue* value) {
  if (value->Kind() != KIND_STRING || !value->pRefString) return;
  // The new holder is counted before the old one is released. With the order reversed, assigning a
  // slot its own holder could drop the last count and free the text about to be stored.
  value->pRefString->Inc();
  RefString::Release(*slot);
  *slot = value->pRefString;
}

// ---- arguments -------------------------------------------------------------------

bool Get_argument_relative(CInstance*, int32_t, RValue* out) {
  BV_SetReal(out, Action_IsRelative() ? 1 : 0);
  return true;
}

// A read without an index (a member read of the built-ins object: its text,
// its JSON, variable_struct_get) reads the first argument, and undefined
// where the run has none, as argument0 does: listing the object's members
// is no access of an argument that is not there. An index outside the
// arguments raises.
bool Get_argument(CInstance*, int32_t index, RValue* out) {
  // The missing index is handled before the range check, which would otherwise be applied to the
  // marker itself. After this block the index is 0 and at least one argument is known to exist.
  if (index == ARRAY_NO_INDEX) {
    if (VM_CurrentArgCount() < 1) {
      *out = RValue_OfKind(KIND_UNDEFINED);
      return true;
    }
    index = 0;
  }
  // The limit is the number of arguments passed, not kMaxArguments: with two arguments, index 2
  // raises. The result is still set to undefined, so the caller finds a defined value after the
  // error.
  if (index < 0 || index >= VM_CurrentArgCount()) {
    VM_Error("illegal access of argument, argument is not provided to script");
    *out = RValue_OfKind(KIND_UNDEFINED);
    return true;
  }
  RValue_Copy(out, &VM_CurrentArgs()[index]);
  return true;
}
// The argument block holds only the arguments passed: a write past it is
// dropped rather than written outside the block.
bool Set_argument(CInstance*, int32_t index, RValue* value) {
  // An index outside 0 to 15, or none, selects argument 0, whereas an index inside that range but
  // past the passed arguments is dropped below. With three arguments, argument[20] writes the
  // first and argument[5] writes nothing.
  const int n = BV_Index(index, kMaxArguments);
  if (n >= VM_CurrentArgCount()) return true;
  RValue* arg = &VM_CurrentArgs()[n];
  // The argument slot owns its value, so the old one is released before the copy takes its place.
  RValue_Free(arg);
  RValue_Copy(arg, value);
  return true;
}

// N chooses the argument at compile time, so index is free to mean an element inside that
// argument's value: argument0[2] arrives here with N 0 and index 2. An argument that was not
// passed reads as undefined without an error, unlike argument[n].
template <int N>
bool Get_argumentN(CInstance*, int32_t index, RValue* out) {
  if (N >= VM_CurrentArgCount()) {
    *out = RValue_OfKind(KIND_UNDEFINED);
    return true;
  }
  return RValue_ArrayIndex(out, &VM_CurrentArgs()[N], index, false, false);
}
// The counterpart of the read above: the index goes on to RValue_AssignIndexed, and a write to an
// argument that was not passed is dropped, because the block has no slot for it.
template <int N>
bool Set_argumentN(CInstance*, int32_t index, RValue* value) {
  if (N >= VM_CurrentArgCount()) return true;
  RValue_AssignIndexed(&VM_CurrentArgs()[N], value, index);
  return true;
}

bool Get_argument_count(CInstance*, int32_t, RValue* out) {
  BV_SetReal(out, VM_CurrentArgCount());
  return true;
}

// ---- fixed values -----------------------------------------------------------------

bool Get_debug_mode(CInstance*, int32_t, RValue* out) {
  // The header stores the opposite sense: a set lowest bit of debugOff makes debug_mode read 0.
  BV_SetReal(out, (g_GameHeader.debugOff & 1) ? 0 : 1);
  return true;
}
bool Get_pointer_invalid(CInstance*, int32_t, RValue* out) {
  *out = RValue_OfKind(KIND_PTR);
  // The invalid pointer has every bit set, which keeps it distinct from pointer_null.
  out->ptr = reinterpret_cast<void*>(static_cast<intptr_t>(-1));
  return true;
}
bool Get_pointer_null(CInstance*, int32_t, RValue* out) {
  *out = RValue_OfKind(KIND_PTR);
  out->ptr = nullptr;
  return true;
}
bool Get_undefined(CInstance*, int32_t, RValue* out) {
  *out = RValue_OfKind(KIND_UNDEFINED);
  return true;
}
bool Get_NaN(CInstance*, int32_t, RValue* out) {
  // The bit pattern of a quiet NaN with its sign bit set. Copying the bytes fixes the exact
  // pattern, where an arithmetic expression would leave the sign to the platform.
  const uint64_t bits = 0xFFF8000000000000ull;
  double d;
  std::memcpy(&d, &bits, sizeof d);
  BV_SetReal(out, d);
  return true;
}
bool Get_infinity(CInstance*, int32_t, RValue* out) {
  BV_SetReal(out, INFINITY);
  return true;
}
bool Get_secure_mode(CInstance*, int32_t, RValue* out) {
  BV_SetReal(out, 0);
  return true;
}
bool Get_application_surface(CInstance*, int32_t, RValue* out) {
  BV_SetReal(out, Graphics_ApplicationSurfaceId());
  return true;
}

// ---- room, score and captions --------------------------------------------------------

bool Get_room(CInstance*, int32_t, RValue* out) {
  BV_SetReal(out, Run_RoomIndex());
  return true;
}
bool Set_room(CInstance*, int32_t, RValue* value) {
  // The assignment does not touch the room index itself: it goes through the room command with the
  // rounded value, so 2.6 asks for room 3.
  Command_RoomGoto(BV_Int(value));
  return true;
}
bool Get_room_first(CInstance*, int32_t, RValue* out) {
  BV_SetReal(out, Room_First());
  return true;
}
bool Get_room_last(CInstance*, int32_t, RValue* out) {
  BV_SetReal(out, Room_Last());
  return true;
}
bool Get_transition_kind(CInstance*, int32_t, RValue* out) {
  BV_SetReal(out, Run_State().transitionKind);
  return true;
}
bool Set_transition_kind(CInstance*, int32_t, RValue* value) {
  // The chosen kind lasts only until the message has been put out; a script that reads
  // transition_kind afterwards gets 0.
  Run_State().transitionKind = BV_Int(value);
  ErrorConsole->Output(
      "BUG: Room transitions don't function well - setting to 0 - look at Variable_BuiltIn SV_TransitionKind() .\n");
  Run_State().transitionKind = 0;
  return true;
}
bool Get_transition_steps(CInstance*, int32_t, RValue* out) {
  BV_SetReal(out, 0);
  return true;
}
// Writes are accepted and ignored without converting the value, so even a value with no real form
// raises nothing here. Reads stay at 0.
bool Set_transition_steps(CInstance*, int32_t, RValue*) { return true; }

// A value of the current room: -1 without one; a setter does nothing then.
#define ROOM_INT(NAME, FIELD)                                   \
  bool Get_##NAME(CInstance*, int32_t, RValue* out) {           \
    const CRoom* room = Room_Current();                         \
    BV_SetReal(out, room ? room->FIELD : -1);                   \
    return true;                                                \
  }                                                             \
  bool Set_##NAME(CInstance*, int32_t, RValue* value) {         \
    if (CRoom* room = Room_Current()) room->FIELD = BV_Int(value); \
    return true;                                                \
  }
// Writes go through BV_Int, which rounds halves to even: 640.5 stores 640 and 641.5 stores 642. A
// value that is not finite or does not fit 32 bits stores 0.
ROOM_INT(room_width, m_width)
ROOM_INT(room_height, m_height)
#undef ROOM_INT

bool Get_room_caption(CInstance*, int32_t, RValue* out) {
  const CRoom* room = Room_Current();
  // The room's caption may be null, as it is after a write of a non-string; SetString turns that
  // into an empty text.
  SetString(out, room ? room->m_pCaption : "");
  return true;
}
bool Set_room_caption(CInstance*, int32_t, RValue* value) {
  CRoom* room = Room_Current();
  if (!room) return true;
  char* copy = nullptr;
  // A value that is not a string leaves copy null, so the assignment clears the caption, whereas
  // the score, lives and health captions ignore such a value.
  if (const char* text = value->Kind() == KIND_STRING ? value->GetString() : nullptr) {
    const size_t n = std::strlen(text) + 1;
    copy = static_cast<char*>(KX_ALLOC(n));
    std::memcpy(copy, text, n);
  }
  // The room owns its caption block, which therefore has to come from the same allocator as the
  // copy above. The copy is finished before the old block goes.
  KX_FREE(room->m_pCaption);
  room->m_pCaption = copy;
  return true;
}

// The speed has two homes, chosen by the game header: the frame timer for newer runtimes, the
// current room for the others. The setter makes the same choice, and the two have to stay in step.
// Only the room form can answer -1.
bool Get_room_speed(CInstance*, int32_t, RValue* out) {
  if (g_GameHeader.newerRuntime) {
    BV_SetReal(out, CFrameTimer_GetFPS());
    return true;
  }
  const CRoom* room = Room_Current();
  BV_SetReal(out, room ? room->m_speed : -1);
  return true;
}
bool Set_room_speed(CInstance*, int32_t, RValue* value) {
  // The check works on the rounded value: 0.5 rounds to 0 and is refused, 0.51 rounds to 1 and
  // passes. NaN, infinities and values beyond 32 bits also round to 0 and are refused, so neither
  // branch below sees them.
  if (BV_Int(value) < 1) {
    VM_Error("Trying to set the room speed to a value <= 0.");
    return false;
  }
  if (g_GameHeader.newerRuntime) {
    // The frame timer receives the unrounded value, so 59.94 keeps its fraction here, while the
    // room branch truncates it to 59. This branch needs no current room.
    CFrameTimer_SetFPS(BV_Real(value));
  } else if (CRoom* room = Room_Current()) {
    // 0.5 up to 1 rounds to 1 but truncates to 0; a room never runs at speed 0.
    const int32_t speed = BV_Trunc(value);
    room->m_speed = speed < 1 ? 1 : speed;
  }
  return true;
}
bool Get_room_persistent(CInstance*, int32_t, RValue* out) {
  const CRoom* room = Room_Current();
  // Three answers are possible: 1 or 0 for the flag, and -1 when there is no current room.
  BV_SetReal(out, room ? (room->m_persistent ? 1 : 0) : -1);
  return true;
}
bool Set_room_persistent(CInstance*, int32_t, RValue* value) {
  if (CRoom* room = Room_Current()) room->m_persistent = BV_Bool(value);
  return true;
}

bool Get_score(CInstance*, int32_t, RValue* out) {
  BV_SetReal(out, g_Caption.score);
  return true;
}
bool Set_score(CInstance*, int32_t, RValue* value) {
  g_Caption.score = BV_Int(value);
  return true;
}
bool Get_lives(CInstance*, int32_t, RValue* out) {
  BV_SetReal(out, g_Caption.lives);
  return true;
}
bool Set_lives(CInstance*, int32_t, RValue* value) {
  // The old count is taken before the write because the event belongs to the step from above 0 to
  // below 1: going from 1 to 0 raises it, going from 0 to -1 does not.
  const int32_t old = g_Caption.lives;
  g_Caption.lives = BV_Int(value);
  // The new count is stored before the event runs, so handlers read it. A handler that sets lives
  // enters this setter again; going from 0 up to 3 there raises nothing further.
  if (old > 0 && g_Caption.lives < 1) PerformEventAll(kEventOther, kOtherNoMoreLives);
  return true;
}
bool Get_health(CInstance*, int32_t, RValue* out) {
  BV_SetReal(out, g_Caption.health);
  return true;
}
bool Set_health(CInstance*, int32_t, RValue* value) {
  // Health is kept as a real, without rounding, so falling from 1 to 0.4 raises no event.
  const double old = g_Caption.health;
  g_Caption.health = BV_Real(value);
  // Written as "not above 0" so that a NaN, for which every ordering comparison is false, counts
  // as health running out too.
  if (old > 0 && !(g_Caption.health > 0)) PerformEventAll(kEventOther, kOtherNoMoreHealth);
  return true;
}

// Makes the getter and setter of one caption flag. EXTRA runs after the flag is stored and is
// (void)0 where nothing more is needed.
#define CAPTION_FLAG(NAME, FIELD, EXTRA)                    \
  bool Get_##NAME(CInstance*, int32_t, RValue* out) {       \
    BV_SetReal(out, g_Caption.FIELD ? 1 : 0);               \
    return true;                                            \
  }                                                         \
  bool Set_##NAME(CInstance*, int32_t, RValue* value) {     \
    g_Caption.FIELD = BV_Bool(value);                       \
    EXTRA;                                                  \
    return true;                                            \
  }
// Any write to show_score, even of false, also records in scoreShownChosen that a choice was made;
// the other two flags keep no such record.
CAPTION_FLAG(show_score, showScore, g_Caption.scoreShownChosen = true)
CAPTION_FLAG(show_lives, showLives, (void)0)
CAPTION_FLAG(show_health, showHealth, (void)0)
#undef CAPTION_FLAG

#define HOLDER_TEXT(NAME, SLOT)                                      \
  bool Get_##NAME(CInstance*, int32_t, RValue* out) {                \
    SetString(out, (SLOT) ? (SLOT)->Get() : "");                     \
    return true;                                                     \
  }                                                                  \
  bool Set_##NAME(CInstance*, int32_t, RValue* value) {              \
    TakeHolder(&(SLOT), value);                                      \
    return true;                                                     \
  }
HOLDER_TEXT(caption_score, g_Caption.captionScore)
HOLDER_TEXT(caption_lives, g_Caption.captionLives)
HOLDER_TEXT(caption_health, g_Caption.captionHealth)
HOLDER_TEXT(error_last, g_VMError.lastError)
#undef HOLDER_TEXT

// ---- game, folders and instances -------------------------------------------------------

bool Get_game_id(CInstance*, int32_t, RValue* out) {
  BV_SetReal(out, g_GameHeader.gameId);
  return true;
}
bool Get_game_guid(CInstance*, int32_t, RValue* out) {
  *out = RValue_OfKind(KIND_UNDEFINED);
  out->SetString(nullptr);
  return true;
}
bool Get_game_display_name(CInstance*, int32_t, RValue* out) {
  // An empty display name in the header is replaced by a fixed text, so this variable does not
  // read as empty for lack of a name.
  const char* name = g_GameHeader.displayName.empty() ? "Made with Corvantis: Dodada" : g_GameHeader.displayName.c_str();
  SetString(out, name);
  return true;
}
bool Get_game_project_name(CInstance*, int32_t, RValue* out) {
  SetString(out, g_GameHeader.projectName.c_str());
  return true;
}
bool Get_game_save_id(CInstance*, int32_t, RValue* out) {
  SetFolder(out, RunnerGetSavePrefix());
  return true;
}
bool Get_working_directory(CInstance*, int32_t, RValue* out) {
  SetFolder(out, Runner_WorkingDirectory());
  return true;
}
bool Get_temp_directory(CInstance*, int32_t, RValue* out) {
  // The folder arrives as a block this getter has to free. That can happen right after SetFolder,
  // since the result keeps its own text.
  char* folder = File_GetTempDirectory();
  SetFolder(out, folder);
  KX_FREE(folder);
  return true;
}
bool Get_program_directory(CInstance*, int32_t, RValue* out) {
  // Same ownership as for temp_directory: the block is freed once the result has been set.
  char* folder = File_GetPath(RunnerGetExePath(), true);
  SetFolder(out, folder);
  KX_FREE(folder);
  return true;
}
bool Get_instance_count(CInstance*, int32_t, RValue* out) {
  const CRoom* room = Room_Current();
  // Counts the same active list that instance_id walks, so with a room the usable indexes run from
  // 0 to this value minus 1.
  BV_SetReal(out, room ? room->m_active.count : -1);
  return true;
}
bool Get_instance_id(CInstance*, int32_t index, RValue* out) {
  // The answer when the room is missing or the index matches nothing. Unlike the background and
  // view records, an index out of range does not fall back to element 0.
  int32_t id = -4;  // no instance
  if (const CRoom* room = Room_Current()) {
    int32_t n = 0;
    // Each read walks the list from its head, so visiting all instances by index takes quadratic
    // time. The positions follow the list as it is now: creating, destroying or reordering
    // instances between two reads can shift them. With three instances, index 2 finds the last and
    // index 3 leaves -4.
    for (CInstance* i = room->m_active.head; i; i = i->m_pNextDepth, ++n) {
      if (n != index) continue;
      id = i->i_id;
      break;
    }
  }
  BV_SetReal(out, id);
  return true;
}

// ---- legacy backgrounds and views ----------------------------------------------------

bool Get_background_color(CInstance*, int32_t, RValue* out) {
  const CRoom* room = Room_Current();
  // The stored colour goes through an unsigned type before it becomes a real, so a colour with its
  // top bit set reads as a large positive number and cannot be confused with the -1 for no room.
  BV_SetReal(out, room ? static_cast<double>(static_cast<uint32_t>(room->m_colour)) : -1);
  return true;
}
bool Set_background_color(CInstance*, int32_t, RValue* value) {
  if (CRoom* room = Room_Current()) room->m_colour = BV_Int(value);
  return true;
}
bool Get_background_showcolor(CInstance*, int32_t, RValue* out) {
  const CRoom* room = Room_Current();
  BV_SetReal(out, room ? (room->m_showColour ? 1 : 0) : -1);
  return true;
}
bool Set_background_showcolor(CInstance*, int32_t, RValue* value) {
  if (CRoom* room = Room_Current()) room->m_showColour = BV_Bool(value);
  return true;
}
bool Get_view_enabled(CInstance*, int32_t, RValue* out) {
  const CRoom* room = Room_Current();
  BV_SetReal(out, room ? (room->m_enableViews ? 1 : 0) : -1);
  return true;
}
bool Set_view_enabled(CInstance*, int32_t, RValue* value) {
  if (CRoom* room = Room_Current()) room->m_enableViews = BV_Bool(value);
  return true;
}
bool Get_view_current(CInstance*, int32_t, RValue* out) {
  // The view index is asked for only while a room is current; otherwise the answer is -1.
  BV_SetReal(out, Room_Current() ? DrawRoom_CurrentView() : -1);
  return true;
}

// Finds the record for an indexed background variable. An index outside 0 to 7, or none, gives
// record 0, so background_x[8] is background_x[0]. The result is null without a room, and callers
// have to test for that.
RoomBackground* Background(int32_t index) {
  CRoom* room = Room_Current();
  return room ? room->m_backgrounds[BV_Index(index, kRoomRecords)] : nullptr;
}
// The same lookup for views, with the same fallback to record 0 and the same null without a room.
RoomView* View(int32_t index) {
  CRoom* room = Room_Current();
  return room ? room->m_views[BV_Index(index, kRoomRecords)] : nullptr;
}

// A field of a background or view record: -1 without a room; the setter
// converts with CONVERT, then runs AFTER (also without a room).
#define RECORD_FIELD(NAME, RECORD, FIELD, CONVERT, AFTER)             \
  bool Get_##NAME(CInstance*, int32_t index, RValue* out) {          \
    const auto* r = RECORD(index);                                   \
    BV_SetReal(out, r ? static_cast<double>(r->FIELD) : -1);         \
    return true;                                                     \
  }                                                                  \
  bool Set_##NAME(CInstance*, int32_t index, RValue* value) {        \
    if (auto* r = RECORD(index)) r->FIELD = CONVERT(value);          \
    AFTER;                                                           \
    return true;                                                     \
  }
// The converter fixes what a write keeps: BV_Bool turns 0.5 into off and 0.51 into on, BV_Int
// rounds, and BV_Float narrows to single precision, so 0.1 does not read back exactly. Writes to a
// view's position, size, angle or port also invalidate the view bounds; a new field that affects
// them needs the same AFTER.
RECORD_FIELD(background_visible, Background, visible, BV_Bool, (void)0)
RECORD_FIELD(background_foreground, Background, foreground, BV_Bool, (void)0)
RECORD_FIELD(background_index, Background, index, BV_Int, (void)0)
RECORD_FIELD(background_x, Background, x, BV_Float, (void)0)
RECORD_FIELD(background_y, Background, y, BV_Float, (void)0)
RECORD_FIELD(background_htiled, Background, htiled, BV_Bool, (void)0)
RECORD_FIELD(background_vtiled, Background, vtiled, BV_Bool, (void)0)
RECORD_FIELD(background_xscale, Background, xscale, BV_Float, (void)0)
RECORD_FIELD(background_yscale, Background, yscale, BV_Float, (void)0)
RECORD_FIELD(background_hspeed, Background, hspeed, BV_Float, (void)0)
RECORD_FIELD(background_vspeed, Background, vspeed, BV_Float, (void)0)
RECORD_FIELD(background_blend, Background, blend, BV_Int, (void)0)
RECORD_FIELD(background_alpha, Background, alpha, BV_Float, (void)0)
RECORD_FIELD(view_visible, View, visible, BV_Bool, (void)0)
RECORD_FIELD(view_xview, View, viewX, BV_Float, GR_D3D_InvalidateViewBounds())
RECORD_FIELD(view_yview, View, viewY, BV_Float, GR_D3D_InvalidateViewBounds())
RECORD_FIELD(view_wview, View, viewWidth, BV_Float, GR_D3D_InvalidateViewBounds())
RECORD_FIELD(view_hview, View, viewHeight, BV_Float, GR_D3D_InvalidateViewBounds())
RECORD_FIELD(view_angle, View, angle, BV_Float, GR_D3D_InvalidateViewBounds())
RECORD_FIELD(view_xport, View, portX, BV_Int, GR_D3D_InvalidateViewBounds())
RECORD_FIELD(view_yport, View, portY, BV_Int, GR_D3D_InvalidateViewBounds())
RECORD_FIELD(view_wport, View, portWidth, BV_Int, GR_D3D_InvalidateViewBounds())
RECORD_FIELD(view_hport, View, portHeight, BV_Int, GR_D3D_InvalidateViewBounds())
RECORD_FIELD(view_hborder, View, borderX, BV_Int, (void)0)
RECORD_FIELD(view_vborder, View, borderY, BV_Int, (void)0)
RECORD_FIELD(view_hspeed, View, speedX, BV_Int, (void)0)
RECORD_FIELD(view_vspeed, View, speedY, BV_Int, (void)0)
RECORD_FIELD(view_object, View, object, BV_Int, (void)0)
RECORD_FIELD(view_surface_id, View, surface, BV_Int, (void)0)
RECORD_FIELD(view_camera, View, camera, BV_Int, (void)0)
#undef RECORD_FIELD

// Size of the background resource a record holds; 0 without one.
template <bool Width>
bool GetBackgroundSize(CInstance*, int32_t index, RValue* out) {
  const RoomBackground* r = Background(index);
  // The record holds only a resource index, which may name no existing background, so it is
  // checked before the data is fetched. No room, no record and no resource all give 0 here, not
  // the -1 of the record's own fields.
  const CBackground* b = r && Background_Exists(r->index) ? Background_Data(r->index) : nullptr;
  BV_SetReal(out, b ? (Width ? b->m_width : b->m_height) : 0);
  return true;
}
// Plain names for the two template forms, because the table builds each function name by pasting
// Get_ before the variable's name.
bool Get_background_width(CInstance* s, int32_t i, RValue* o) { return GetBackgroundSize<true>(s, i, o); }
bool Get_background_height(CInstance* s, int32_t i, RValue* o) { return GetBackgroundSize<false>(s, i, o); }

// ---- input --------------------------------------------------------------------------

bool Get_mouse_x(CInstance*, int32_t, RValue* out) {
  // The mouse variables below use device 0 throughout.
  BV_SetReal(out, Window_GetMouseX(0));
  return true;
}
bool Get_mouse_y(CInstance*, int32_t, RValue* out) {
  BV_SetReal(out, Window_GetMouseY(0));
  return true;
}
bool Get_mouse_button(CInstance*, int32_t, RValue* out) {
  BV_SetReal(out, IO_GetMouseButton(0));
  return true;
}
bool Set_mouse_button(CInstance*, int32_t, RValue* value) {
  IO_SetMouseButton(BV_Int(value), 0);
  return true;
}
bool Get_mouse_lastbutton(CInstance*, int32_t, RValue* out) {
  BV_SetReal(out, IO_GetLastButton(0));
  return true;
}
bool Set_mouse_lastbutton(CInstance*, int32_t, RValue* value) {
  IO_SetLastButton(BV_Int(value), 0);
  return true;
}
bool Get_keyboard_key(CInstance*, int32_t, RValue* out) {
  BV_SetReal(out, IO_GetCurrentKey());
  return true;
}
bool Set_keyboard_key(CInstance*, int32_t, RValue* value) {
  const int32_t key = BV_Int(value);
  // A negative key is ignored and the current key stays; keyboard_lastkey passes its value on
  // without this test.
  if (key >= 0) IO_SetCurrentKey(key);
  return true;
}
bool Get_keyboard_lastkey(CInstance*, int32_t, RValue* out) {
  BV_SetReal(out, IO_GetLastKey());
  return true;
}
bool Set_keyboard_lastkey(CInstance*, int32_t, RValue* value) {
  IO_SetLastKey(BV_Int(value));
  return true;
}
bool Get_keyboard_lastchar(CInstance*, int32_t, RValue* out) {
  // The character as one UTF-8 character.
  char text[8] = {};
  // A UTF-8 character takes at most four bytes, and the buffer starts out zeroed, so the text is
  // terminated after the encoded bytes.
  UTF8_Encode(uint32_t(IO_GetLastChar()), text);
  SetString(out, text);
  return true;
}
bool Set_keyboard_lastchar(CInstance*, int32_t, RValue* value) {
  const char* text = value->Kind() == KIND_STRING ? value->GetString() : nullptr;
  // The first byte of the text is what gets stored. The unsigned cast keeps bytes above 127 from
  // turning negative, and an empty text stores 0, its terminator. A value that is not a string
  // changes nothing.
  if (text) IO_SetLastChar(static_cast<unsigned char>(text[0]));
  return true;
}
bool Get_keyboard_string(CInstance*, int32_t, RValue* out) {
  SetString(out, IO_GetKeyboardString());
  return true;
}
bool Set_keyboard_string(CInstance*, int32_t, RValue* value) {
  // A string value without any text clears the keyboard string; a value of another kind leaves it
  // alone.
  if (value->Kind() == KIND_STRING) IO_SetKeyboardString(value->GetString() ? value->GetString() : "");
  return true;
}
bool Get_cursor_sprite(CInstance*, int32_t, RValue* out) {
  BV_SetReal(out, g_Caption.cursorSprite);
  return true;
}
bool Set_cursor_sprite(CInstance*, int32_t, RValue* value) {
  g_Caption.cursorSprite = BV_Int(value);
  return true;
}

// ---- time, events and errors -------------------------------------------------------

bool Get_fps(CInstance*, int32_t, RValue* out) {
  BV_SetReal(out, Run_FPS());
  return true;
}
bool Get_fps_real(CInstance*, int32_t, RValue* out) {
  BV_SetReal(out, Run_FPSReal());
  return true;
}
bool Get_current_time(CInstance*, int32_t, RValue* out) {
  // The division comes before the conversion to a real, so an integer clock loses its remainder:
  // 1999 reads as 1.
  BV_SetReal(out, static_cast<double>(Timing_Time() / 1000));
  return true;
}

// Each read takes the time afresh. A script that reads several of these variables one after
// another can therefore see them straddle a change, such as minute 59 followed by the next hour.
#define DATE_FIELD(NAME, EXPR)                          \
  bool Get_##NAME(CInstance*, int32_t, RValue* out) {   \
    const std::tm t = Date_CurrentTm();                 \
    BV_SetReal(out, EXPR);                              \
    return true;                                        \
  }
// The C library counts tm_year from 1900 and tm_mon from 0, so 125 and 0 read as 2025 and 1. The
// weekday is passed on unshifted: 0 is Sunday.
DATE_FIELD(current_year, t.tm_year + 1900)
DATE_FIELD(current_month, t.tm_mon + 1)
DATE_FIELD(current_day, t.tm_mday)
DATE_FIELD(current_weekday, t.tm_wday)
DATE_FIELD(current_hour, t.tm_hour)
DATE_FIELD(current_minute, t.tm_min)
DATE_FIELD(current_second, t.tm_sec)
#undef DATE_FIELD

bool Get_event_type(CInstance*, int32_t, RValue* out) {
  // The four event variables are plain views of the shared event context, so they show what it
  // holds at the moment of the read.
  BV_SetReal(out, g_EventContext.eventType);
  return true;
}
bool Get_event_number(CInstance*, int32_t, RValue* out) {
  BV_SetReal(out, g_EventContext.eventSubtype);
  return true;
}
bool Get_event_object(CInstance*, int32_t, RValue* out) {
  BV_SetReal(out, g_EventContext.objectIndex);
  return true;
}
bool Get_event_action(CInstance*, int32_t, RValue* out) {
  BV_SetReal(out, g_EventContext.actionIndex);
  return true;
}
bool Get_error_occurred(CInstance*, int32_t, RValue* out) {
  BV_SetReal(out, g_VMError.errorOccurred ? 1 : 0);
  return true;
}
bool Set_error_occurred(CInstance*, int32_t, RValue* value) {
  // Tested on the unrounded real: 0.5 sets the flag, though BV_Bool would call it false. NaN
  // clears it. Reading the flag does not reset it, so a script that wants to detect the next error
  // has to write 0 itself.
  g_VMError.errorOccurred = BV_Real(value) >= 0.5;
  return true;
}
bool Get_font_texture_page_size(CInstance*, int32_t, RValue* out) {
  BV_SetReal(out, Font_GetTexturePageSize());
  return true;
}
bool Set_font_texture_page_size(CInstance*, int32_t, RValue* value) {
  // The value is handed to the argument reader as if it were a list of one argument, so its
  // conversion is that reader's and not the BV_Int of the other setters.
  Font_SetTexturePageSize(KXGetInt32Sat(value, 0));
  return true;
}

// ---- the registration list -------------------------------------------------------------

// name, getter, setter (null: read-only); the order gives the indexes, and
// argument_relative, argument, argument0 ... argument15 must come first.
#define GLOBAL_VARIABLES(RW, RO, ALIAS_RW)                                                          \
  RO(argument_relative) RW(argument)                                                                \
  ARGS(0) ARGS(1) ARGS(2) ARGS(3) ARGS(4) ARGS(5) ARGS(6) ARGS(7) ARGS(8) ARGS(9) ARGS(10) ARGS(11) \
  ARGS(12) ARGS(13) ARGS(14) ARGS(15)                                                               \
  RO(argument_count) RO(debug_mode) RO(pointer_invalid) RO(pointer_null) RO(undefined) RO(NaN)      \
  RO(infinity) RW(room) RO(room_first) RO(room_last) RW(transition_kind) RW(transition_steps)       \
  RW(score) RW(lives) RW(health) RO(game_id) RO(game_guid) RO(game_display_name)                    \
  RO(game_project_name) RO(game_save_id) RO(working_directory) RO(temp_directory)                   \
  RO(program_directory) RO(instance_count) RO(instance_id) RW(room_width) RW(room_height)           \
  RW(room_caption) RW(room_speed) RW(room_persistent) RW(background_color)                          \
  RW(background_showcolor) ALIAS_RW(background_colour, background_color)                            \
  ALIAS_RW(background_showcolour, background_showcolor) RW(background_visible)                      \
  RW(background_foreground) RW(background_index) RW(background_x) RW(background_y)                  \
  RO(background_width) RO(background_height) RW(background_htiled) RW(background_vtiled)            \
  RW(background_xscale) RW(background_yscale) RW(background_hspeed) RW(background_vspeed)           \
  RW(background_blend) RW(background_alpha) RW(view_enabled) RO(view_current) RW(view_visible)      \
  RW(view_xview) RW(view_yview) RW(view_wview) RW(view_hview) RW(view_xport) RW(view_yport)         \
  RW(view_wport) RW(view_hport) RW(view_angle) RW(view_hborder) RW(view_vborder) RW(view_hspeed)    \
  RW(view_vspeed) RW(view_object) RW(view_surface_id) RW(view_camera) RO(mouse_x) RO(mouse_y)       \
  RW(mouse_button) RW(mouse_lastbutton) RW(keyboard_key) RW(keyboard_lastkey)                       \
  RW(keyboard_lastchar) RW(keyboard_string) RW(cursor_sprite) RW(show_score) RW(show_lives)         \
  RW(show_health) RW(caption_score) RW(caption_lives) RW(caption_health) RO(fps) RO(fps_real)       \
  RO(current_time) RO(current_year) RO(current_month) RO(current_day) RO(current_weekday)           \
  RO(current_hour) RO(current_minute) RO(current_second) RO(event_type) RO(event_number)            \
  RO(event_object) RO(event_action) RO(secure_mode) RW(error_occurred) RW(error_last)               \
  RO(application_surface) RW(font_texture_page_size)

// One row of the registration table. The name is a string literal, so the pointer stays valid for
// the whole run.
struct VariableEntry {
  const char* name;
  Getter getter;
  Setter setter;
};

// Pastes the listed name into its getter and setter, so adding a variable to the list without
// defining both functions fails to compile.
#define ENTRY_RW(NAME) {#NAME, Get_##NAME, Set_##NAME},
// For read-only names no setter is looked up, so none has to exist.
#define ENTRY_RO(NAME) {#NAME, Get_##NAME, nullptr},
// The second spelling gets its own row but shares the handlers, so background_colour and
// background_color act on the same field.
#define ENTRY_ALIAS(NAME, SAME) {#NAME, Get_##SAME, Set_##SAME},
// The list uses ARGS directly instead of taking it as a parameter, so it has to be defined before
// the table below expands. ARGS(3) gives the name "argument3" with the template forms for N 3.
#define ARGS(N) {"argument" #N, Get_argumentN<N>, Set_argumentN<N>},
// The rows keep the order of the list, which the loop below turns into registration order;
// inserting a name in the middle moves the index of those after it.
constexpr VariableEntry kGlobalVariables[] = {GLOBAL_VARIABLES(ENTRY_RW, ENTRY_RO, ENTRY_ALIAS)};
#undef ARGS
#undef ENTRY_ALIAS
#undef ENTRY_RW
#undef ENTRY_RO

}  // namespace

void Variable_BuiltIn_RegisterGlobal() {
  for (const VariableEntry& e : kGlobalVariables) Variable_BuiltIn_Add(e.name, e.getter, e.setter);
  // The platform's own variables come after the table, so however many there are, they do not
  // shift the indexes of the names above.
  PlatformServices_RegisterVariables();
}


