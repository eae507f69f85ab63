// The room resource built-ins: they change room definitions of the room
// table (a change shows when the room is next entered afresh; a live
// persistent room keeps its own copy) and make new rooms.
#include <algorithm>

#include "base/text_conversions.h"
#include "base/memory_manager.h"
#include "assets/background.h"
#include "game/resource_functions.h"
#include "game/resource_support.h"
#include "gfx/camera_manager.h"
#include "value/ref_array.h"
#include "value/script_error.h"
#include "world/room.h"
#include "world/room_table.h"

namespace {

// Callers test for null, so a setter given an index with no room changes nothing and raises no
// error.
CRoom* RoomArg(RValue* args, int index) { return Room_Find(KXGetInt32Sat(args, index)); }

// View 0-7 of the room, null when either is missing.
RoomView* ViewArg(RValue* args) {
  CRoom* room = RoomArg(args, 0);
  const int32_t view = KXGetInt32Sat(args, 1);
  // The room and the range are tested before m_views is indexed, so views -1 and 8 both give null.
  return room && view >= 0 && view < 8 ? room->m_views[view] : nullptr;
}

// The slot owns its text: the old block is freed and a copy stored, so the script's string may go
// away afterwards. The old block goes first, so text must not point into it.
void SetText(char*& slot, const char* text) {
  KX_FREE(slot);
  slot = Common_CopyText(text);
}

RESOURCE_HANDLER(F_RoomGetName) {
  BuiltinArgs<1> a(args, argc);
  Resource_SetString(result, Room_GetName(KXGetInt32Sat(a, 0)));
}

RESOURCE_HANDLER(F_RoomExists) {
  BuiltinArgs<1> a(args, argc);
  // Gives a plain 1 or 0 without touching the room, so a script can test an index before using the
  // setters, which ignore a bad one silently.
  Resource_SetReal(result, Room_Exists(KXGetInt32Sat(a, 0)) ? 1 : 0);
}

RESOURCE_HANDLER(F_RoomSetWidth) {
  BuiltinArgs<2> a(args, argc);
  if (CRoom* room = RoomArg(a, 0)) room->m_width = KXGetInt32Sat(a, 1);
}

RESOURCE_HANDLER(F_RoomSetHeight) {
  BuiltinArgs<2> a(args, argc);
  if (CRoom* room = RoomArg(a, 0)) room->m_height = KXGetInt32Sat(a, 1);
}

RESOURCE_HANDLER(F_RoomSetCaption) {
  BuiltinArgs<2> a(args, argc);
  if (CRoom* room = RoomArg(a, 0)) SetText(room->m_pCaption, KXGetString(a, 1));
}

RESOURCE_HANDLER(F_RoomSetPersistent) {
  BuiltinArgs<2> a(args, argc);
  if (CRoom* room = RoomArg(a, 0)) room->m_persistent = KXGetBool(a, 1);
}

// The creation code text only: the room's compiled creation code stays.
RESOURCE_HANDLER(F_RoomSetCode) {
  BuiltinArgs<2> a(args, argc);
  if (CRoom* room = RoomArg(a, 0)) SetText(room->m_pCreationCodeText, KXGetString(a, 1));
}

RESOURCE_HANDLER(F_RoomSetBackgroundColour) {
  BuiltinArgs<3> a(args, argc);
  CRoom* room = RoomArg(a, 0);
  if (!room) return;
  // Both values are read before either is stored, so an error raised by the second argument leaves
  // the room unchanged. The colour is read unsigned and then cast, which keeps all 32 bits:
  // 0xFFFFFFFF is stored as -1.
  const int32_t colour = int32_t(KXGetUint32(a, 1));
  const bool show = KXGetBool(a, 2);
  room->m_colour = colour;
  room->m_showColour = show;
}

RESOURCE_HANDLER(F_RoomSetBackground) {
  BuiltinArgs<12> a(args, argc);
  CRoom* room = RoomArg(a, 0);
  const int32_t index = KXGetInt32Sat(a, 1);
  // A room has background slots 0 to 7; another index is ignored without an error.
  if (!room || index < 0 || index > 7) return;
  // Every value is read before the background changes.
  RoomBackground b = *room->m_backgrounds[index];
  b.visible = KXGetBool(a, 2);
  b.foreground = KXGetBool(a, 3);
  b.index = KXGetInt32Sat(a, 4);
  b.x = KXGetFloat(a, 5);
  b.y = KXGetFloat(a, 6);
  b.htiled = KXGetBool(a, 7);
  b.vtiled = KXGetBool(a, 8);
  // No argument carries a scale, so a scale set earlier on this slot goes back to 1.
  b.xscale = b.yscale = 1.0f;
  b.hspeed = KXGetFloat(a, 9);
  b.vspeed = KXGetFloat(a, 10);
  b.alpha = KXGetFloat(a, 11);
  *room->m_backgrounds[index] = b;
}

RESOURCE_HANDLER(F_RoomSetView) {
  BuiltinArgs<16> a(args, argc);
  RoomView* v = ViewArg(a);
  if (!v) return;
  // Every value is read before the view changes.
  RoomView view = *v;
  // Arguments 0 and 1 chose the room and view, so values start at 2. Fields without an argument,
  // such as the camera, keep what the copy took from the view.
  view.visible = KXGetBool(a, 2);
  // The view rectangle is kept as floats and the port as integers, so 12.5 survives in viewX but
  // not in portX.
  view.viewX = KXGetFloat(a, 3);
  view.viewY = KXGetFloat(a, 4);
  view.viewWidth = KXGetFloat(a, 5);
  view.viewHeight = KXGetFloat(a, 6);
  view.portX = KXGetInt32Sat(a, 7);
  view.portY = KXGetInt32Sat(a, 8);
  view.portWidth = KXGetInt32Sat(a, 9);
  view.portHeight = KXGetInt32Sat(a, 10);
  view.borderX = KXGetInt32Sat(a, 11);
  view.borderY = KXGetInt32Sat(a, 12);
  view.speedX = KXGetInt32Sat(a, 13);
  view.speedY = KXGetInt32Sat(a, 14);
  view.object = KXGetInt32Sat(a, 15);
  *v = view;
}

RESOURCE_HANDLER(F_RoomSetViewport) {
  BuiltinArgs<7> a(args, argc);
  RoomView* v = ViewArg(a);
  if (!v) return;
  RoomView view = *v;  // (every value read before the view changes)
  view.visible = KXGetBool(a, 2);
  // The port values sit at positions 3 to 6 here, against 7 to 10 in F_RoomSetView. The view
  // rectangle, borders, speeds and followed object stay as they were.
  view.portX = KXGetInt32Sat(a, 3);
  view.portY = KXGetInt32Sat(a, 4);
  view.portWidth = KXGetInt32Sat(a, 5);
  view.portHeight = KXGetInt32Sat(a, 6);
  *v = view;
}

RESOURCE_HANDLER(F_RoomGetViewport) {
  BuiltinArgs<2> a(args, argc);
  const RoomView* v = ViewArg(a);
  // The order is that of F_RoomSetViewport: visible, x, y, width, height. A visible 640 by 480
  // port at the origin gives 1, 0, 0, 640, 480. A missing room or view gives five zeros, so the
  // script gets an array of the same length either way.
  const int32_t values[5] = {v && v->visible ? 1 : 0, v ? v->portX : 0, v ? v->portY : 0, v ? v->portWidth : 0,
                             v ? v->portHeight : 0};
  Resource_SetRealArray(result, values, 5);
}

RESOURCE_HANDLER(F_RoomSetViewEnabled) {
  BuiltinArgs<2> a(args, argc);
  if (CRoom* room = RoomArg(a, 0)) room->m_enableViews = KXGetBool(a, 1);
}

RESOURCE_HANDLER(F_RoomAdd) { Resource_SetReal(result, Room_Add()); }

RESOURCE_HANDLER(F_RoomDuplicate) {
  BuiltinArgs<1> a(args, argc);
  const int32_t index = Room_Duplicate(KXGetInt32Sat(a, 0));
  // The index goes to the script whether or not it names a room; the lookup below skips the camera
  // step when there is no copy.
  Resource_SetReal(result, index);
  // The copy's cameras outlive the end of a room visit.
  if (CRoom* copy = Room_Find(index))
    for (const RoomView* v : copy->m_views)
      if (v->camera != -1) CCameraManager_SetKept(v->camera, true);
}

RESOURCE_HANDLER(F_RoomAssign) {
  BuiltinArgs<2> a(args, argc);
  // Unlike the setters, a failed assignment raises a script error.
  if (!Room_Assign(KXGetInt32Sat(a, 0), KXGetInt32Sat(a, 1))) VM_Error("Error assigning a room.");
}

RESOURCE_HANDLER(F_RoomInstanceAdd) {
  BuiltinArgs<4> a(args, argc);
  CRoom* room = RoomArg(a, 0);
  // Without a room the result is -1 and the position and object arguments are not read.
  Resource_SetReal(result, room ? room->AddInstanceDefinition(KXGetFloat(a, 1), KXGetFloat(a, 2), KXGetInt32Sat(a, 3)) : -1);
}

// The room's instance-clearing operation is empty.
RESOURCE_HANDLER(F_RoomInstanceClear) {}

// Tiles of both forms: scales and the colour word (white and opaque, or the
// alpha byte over white).
void AddTile(RValue* result, RValue* a, float xscale, float yscale, uint32_t colour) {
  // Set first, so that both a missing background and a missing room leave -1. The background is
  // checked before the room: a bad one raises an error even if the room is missing too, while a
  // bad room alone is silent.
  Resource_SetReal(result, -1);
  if (!Background_Exists(KXGetInt32Sat(a, 1))) {
    VM_Error("Background does not exist.");
    return;
  }
  if (CRoom* room = RoomArg(a, 0))
    Resource_SetReal(result, room->AddTileDefinition(KXGetInt32Sat(a, 1), KXGetInt32Sat(a, 2), KXGetInt32Sat(a, 3),
                                                     KXGetInt32Sat(a, 4), KXGetInt32Sat(a, 5), KXGetInt32Sat(a, 6),
                                                     KXGetInt32Sat(a, 7), KXGetInt32Sat(a, 8), xscale, yscale, colour));
}

RESOURCE_HANDLER(F_RoomTileAdd) {
  BuiltinArgs<9> a(args, argc);
  // The short form has no scale or alpha arguments, so it passes scale 1 and all bits set, which
  // is white with alpha 255.
  AddTile(result, a, 1, 1, 0xFFFFFFFFu);
}

RESOURCE_HANDLER(F_RoomTileAddExt) {
  BuiltinArgs<12> a(args, argc);
  const float alpha = std::clamp(KXGetFloat(a, 11), 0.0f, 1.0f);  // NaN reads as 0
  // NaN passes through clamp, since its comparisons are false; the test here turns it into 0
  // before it could be cast to an integer. The cast drops the fraction, so alpha 0.5 gives 127 and
  // 1 gives 255.
  const uint32_t alphaByte = alpha > 0 ? uint32_t(alpha * 255.0f) : 0;
  // Positions 0 to 8 match the short form, so AddTile reads both alike and the extras follow at 9
  // to 11. Alpha 0.5 gives the word 0x7FFFFFFF.
  AddTile(result, a, KXGetFloat(a, 9), KXGetFloat(a, 10), 0x00FFFFFFu | (alphaByte << 24));
}

RESOURCE_HANDLER(F_RoomTileClear) {
  BuiltinArgs<1> a(args, argc);
  if (CRoom* room = RoomArg(a, 0)) room->ClearTileDefinitions();
}

RESOURCE_HANDLER(F_RoomGetCamera) {
  BuiltinArgs<2> a(args, argc);
  const RoomView* v = ViewArg(a);
  // A script sees -1 both for a missing view and for a view without a camera.
  Resource_SetReal(result, v ? v->camera : -1);
}

RESOURCE_HANDLER(F_RoomSetCamera) {
  BuiltinArgs<3> a(args, argc);
  // Storing -1 leaves the view without a camera.
  if (RoomView* v = ViewArg(a)) v->camera = KXGetInt32Sat(a, 2);
}

constexpr auto Always = ResourceVariant::Always;
constexpr auto Newer = ResourceVariant::Newer;
constexpr auto Older = ResourceVariant::Older;

// Each count must match what the handler reads: room_set_view has 16 because its last position is
// 15. The colour spellings and the two name getters share one handler each. Newer games get the
// viewport and camera rows in place of room_set_view.
const ResourceFunction kRoomFunctions[] = {
    {"room_name", F_RoomGetName, 1, Always},
    {"room_get_name", F_RoomGetName, 1, Always},
    {"room_exists", F_RoomExists, 1, Always},
    {"room_set_width", F_RoomSetWidth, 2, Always},
    {"room_set_height", F_RoomSetHeight, 2, Always},
    {"room_set_caption", F_RoomSetCaption, 2, Always},
    {"room_set_persistent", F_RoomSetPersistent, 2, Always},
    {"room_set_code", F_RoomSetCode, 2, Always},
    {"room_set_background_color", F_RoomSetBackgroundColour, 3, Always},
    {"room_set_background_colour", F_RoomSetBackgroundColour, 3, Always},
    {"room_set_background", F_RoomSetBackground, 12, Always},
    {"room_set_view", F_RoomSetView, 16, Older},
    {"room_set_viewport", F_RoomSetViewport, 7, Newer},
    {"room_get_viewport", F_RoomGetViewport, 2, Newer},
    {"room_set_view_enabled", F_RoomSetViewEnabled, 2, Always},
    {"room_add", F_RoomAdd, 0, Always},
    {"room_duplicate", F_RoomDuplicate, 1, Always},
    {"room_assign", F_RoomAssign, 2, Always},
    {"room_instance_add", F_RoomInstanceAdd, 4, Always},
    {"room_instance_clear", F_RoomInstanceClear, 1, Always},
    {"room_tile_add", F_RoomTileAdd, 9, Always},
    {"room_tile_add_ext", F_RoomTileAddExt, 12, Always},
    {"room_tile_clear", F_RoomTileClear, 1, Always},
    {"room_get_camera", F_RoomGetCamera, 2, Newer},
    {"room_set_camera", F_RoomSetCamera, 3, Newer},
};

}  // namespace

void Resource_RegisterRoomFunctions() { Resource_Register(kRoomFunctions); }
