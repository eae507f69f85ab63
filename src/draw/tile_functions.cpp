// Every built-in works on the current room and does nothing without one; a
// tile id that names no tile is "Tile does not exist.".
#include "draw/tile_functions.h"

#include "assets/background.h"
#include "value/arg_readers.h"
#include "value/builtin_args.h"
#include "value/script_error.h"
#include "vm/code_function.h"
#include "world/layer_args.h"
#include "world/room.h"

namespace {

using Args = RValue*;

// The tile the id (args[0]) names, its index in *index; null (after the
// error) when there is none, or without a room (no error).
RoomTile* TileById(CRoom* room, Args args, int32_t* index) {
  // Returns before the argument is read and leaves *index unset, so callers may use it only when
  // the pointer is not null.
  if (!room) return nullptr;
  *index = room->FindTile(KXGetInt32Sat(args, 0));
  if (*index < 0) {
    VM_Error("Tile does not exist.");
    return nullptr;
  }
  // Points into the room's own array, so it holds only until that array moves or the tile goes;
  // callers read or copy it at once.
  return &room->m_tiles[*index];
}

// Shared body of the tile_get_ handlers: the fallback answer is written first and replaced only
// when the tile is found. field is the lambda that picks one member of the record.
template <typename F>
void Getter(RValue* result, Args args, F field) {
  CRoom* room = Room_Current();
  // An unknown id leaves 0 behind along with the error; -1 means there was no room at all.
  LayerArgs_SetReal(result, room ? 0 : -1);
  int32_t index;
  if (RoomTile* t = TileById(room, args, &index)) LayerArgs_SetReal(result, field(*t));
}

// Changes a copy of the record and stores it back in its slot.
template <typename F>
void Setter(Args args, F change) {
  // Kept to be compared after the change: if script code switched rooms meanwhile, the copy
  // belongs to a room that is no longer current and is dropped.
  CRoom* room = Room_Current();
  int32_t index;
  if (RoomTile* t = TileById(room, args, &index)) {
    RoomTile copy = *t;
    change(copy);
    // Reading the new values may run script code that adds or deletes
    // tiles: the record goes back where its id is now, if it still is.
    if (Room_Current() != room || (index = room->FindTile(copy.id)) < 0) return;
    // index was looked up anew above: a tile found in slot 5 at first and in slot 4 after the
    // change is written to slot 4.
    room->SetTile(index, copy);
  }
}

#define TILE_GETTER(handler, expression) \
  void handler(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args passed) { \
    const BuiltinArgs<1> args(passed, argc);                                       \
    Getter(result, args, [](const RoomTile& t) { return double(expression); }); \
  }
TILE_GETTER(F_TileGetX, t.x)
TILE_GETTER(F_TileGetY, t.y)
TILE_GETTER(F_TileGetLeft, t.left)
TILE_GETTER(F_TileGetTop, t.top)
TILE_GETTER(F_TileGetWidth, t.width)
TILE_GETTER(F_TileGetHeight, t.height)
TILE_GETTER(F_TileGetDepth, t.depth)
TILE_GETTER(F_TileGetVisible, t.visible ? 1 : 0)
TILE_GETTER(F_TileGetXscale, t.xscale)
TILE_GETTER(F_TileGetYscale, t.yscale)
TILE_GETTER(F_TileGetBlend, t.blend)
TILE_GETTER(F_TileGetAlpha, t.alpha)
TILE_GETTER(F_TileGetBackground, t.background)
#undef TILE_GETTER

#define TILE_SETTER(handler, statement) \
  void handler(RValue*, KXObjectBase*, KXObjectBase*, int argc, Args passed) { \
    const BuiltinArgs<5> args(passed, argc);                                 \
    Setter(args, [&](RoomTile& t) { statement; }); \
  }
TILE_SETTER(F_TileSetVisible, t.visible = KXGetBool(args, 1))
TILE_SETTER(F_TileSetBackground, t.background = KXGetInt32Sat(args, 1))
TILE_SETTER(F_TileSetRegion, t.left = KXGetInt32Sat(args, 1); t.top = KXGetInt32Sat(args, 2); t.width = KXGetInt32Sat(args, 3);
            t.height = KXGetInt32Sat(args, 4))
TILE_SETTER(F_TileSetPosition, t.x = KXGetFloat(args, 1); t.y = KXGetFloat(args, 2))
TILE_SETTER(F_TileSetDepth, t.depth = KXGetFloat(args, 1))
TILE_SETTER(F_TileSetScale, t.xscale = KXGetFloat(args, 1); t.yscale = KXGetFloat(args, 2))
TILE_SETTER(F_TileSetBlend, t.blend = KXGetUint32(args, 1))
TILE_SETTER(F_TileSetAlpha, t.alpha = KXGetFloat(args, 1))
#undef TILE_SETTER

void F_TileAdd(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args passed) {
  const BuiltinArgs<8> args(passed, argc);
  // Stays the answer on both early returns, so a script sees -1 when no tile was made.
  LayerArgs_SetReal(result, -1);
  CRoom* room = Room_Current();
  if (!room) return;
  const int32_t background = KXGetInt32Sat(args, 0);
  if (!Background_Exists(background)) {
    VM_Error("Background does not exist.");
    return;
  }
  // Value-initialised, so members not set below start at their defaults; the id is not chosen here
  // but read back from the room after AddTile.
  RoomTile t{};
  t.background = background;
  t.left = KXGetInt32Sat(args, 1);
  t.top = KXGetInt32Sat(args, 2);
  t.width = KXGetInt32Sat(args, 3);
  t.height = KXGetInt32Sat(args, 4);
  t.x = KXGetFloat(args, 5);
  t.y = KXGetFloat(args, 6);
  t.depth = KXGetFloat(args, 7);
  // What tile_add does not take starts neutral: full size, all colour channels at 255, opaque and
  // shown. The tile_set_ handlers can change these later.
  t.xscale = t.yscale = 1;
  t.blend = 0xFFFFFF;
  t.alpha = 1;
  t.visible = true;
  const int32_t index = room->AddTile(t);  // the array may move
  LayerArgs_SetReal(result, room->m_tiles[index].id);
}

// The pointer serves only as the test that the id was found; DeleteTile takes the slot that
// TileById left in index.
void F_TileDelete(RValue*, KXObjectBase*, KXObjectBase*, int argc, Args passed) {
  const BuiltinArgs<1> args(passed, argc);
  CRoom* room = Room_Current();
  int32_t index;
  if (TileById(room, args, &index)) room->DeleteTile(index);
}

// Asks FindTile directly rather than TileById, so an unknown id answers 0 without raising an
// error.
void F_TileExists(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args passed) {
  const BuiltinArgs<1> args(passed, argc);
  CRoom* room = Room_Current();
  LayerArgs_SetReal(result, !room ? -1 : room->FindTile(KXGetInt32Sat(args, 0)) >= 0 ? 1 : 0);
}

void F_TileGetCount(RValue* result, KXObjectBase*, KXObjectBase*, int, Args) {
  CRoom* room = Room_Current();
  LayerArgs_SetReal(result, room ? room->m_tileCount : -1);
}

// Turns a slot number into an id, for loops from 0 to tile_get_count - 1. A slot outside that
// range answers -1 without an error, as does a missing room.
void F_TileGetId(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args passed) {
  const BuiltinArgs<1> args(passed, argc);
  CRoom* room = Room_Current();
  const int32_t i = KXGetInt32Sat(args, 0);
  LayerArgs_SetReal(result, room && i >= 0 && i < room->m_tileCount ? room->m_tiles[i].id : -1);
}

// Answers an array of ids in slot order, or the plain real 0 when there is no room or no tile;
// callers must be ready for both.
void F_TileGetIds(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args) {
  LayerArgs_SetReal(result, 0);
  CRoom* room = Room_Current();
  if (!room || room->m_tileCount == 0) return;
  // Tested after the empty case, so stray arguments raise the error only in a room that has tiles.
  if (argc != 0) {
    VM_Error("Incorrect argument count");
    return;
  }
  RValue* out = LayerArgs_SetArray(result, room->m_tileCount);
  for (int32_t i = 0; i < room->m_tileCount; ++i) out[i] = RValue_Real(room->m_tiles[i].id);
}

// Works in two passes over the same slots, one to size the array and one to fill it. With depths
// 10, 20, 10 and a request for 10, n is 2 and the ids of slots 0 and 2 come out in that order.
void F_TileGetIdsAtDepth(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args passed) {
  const BuiltinArgs<1> args(passed, argc);
  LayerArgs_SetReal(result, 0);
  CRoom* room = Room_Current();
  if (!room || room->m_tileCount == 0) return;
  // Read as F_TileSetDepth reads it, so both sides are rounded alike to a float before the exact
  // comparison; a near depth does not match.
  const float depth = KXGetFloat(args, 0);
  int32_t n = 0;
  for (int32_t i = 0; i < room->m_tileCount; ++i) n += room->m_tiles[i].depth == depth;
  // With no match in a room that has tiles the array still has one element, left as
  // LayerArgs_SetArray made it, instead of being empty.
  RValue* out = LayerArgs_SetArray(result, n > 0 ? n : 1);
  for (int32_t i = 0, k = 0; i < room->m_tileCount; ++i)
    if (room->m_tiles[i].depth == depth) out[k++] = RValue_Real(room->m_tiles[i].id);
}

// This and the next handlers pick tiles by depth instead of id, so TileById and its error play no
// part. The arguments are read only when there is a room.
void F_TileLayerHide(RValue*, KXObjectBase*, KXObjectBase*, int argc, Args passed) {
  const BuiltinArgs<1> args(passed, argc);
  if (CRoom* room = Room_Current()) room->HideTileLayer(KXGetFloat(args, 0));
}
void F_TileLayerShow(RValue*, KXObjectBase*, KXObjectBase*, int argc, Args passed) {
  const BuiltinArgs<1> args(passed, argc);
  if (CRoom* room = Room_Current()) room->ShowTileLayer(KXGetFloat(args, 0));
}
void F_TileLayerDelete(RValue*, KXObjectBase*, KXObjectBase*, int argc, Args passed) {
  const BuiltinArgs<1> args(passed, argc);
  if (CRoom* room = Room_Current()) room->DeleteTileLayer(KXGetFloat(args, 0));
}
void F_TileLayerShift(RValue*, KXObjectBase*, KXObjectBase*, int argc, Args passed) {
  const BuiltinArgs<3> args(passed, argc);
  if (CRoom* room = Room_Current()) room->ShiftTileLayer(KXGetFloat(args, 0), KXGetFloat(args, 1), KXGetFloat(args, 2));
}
void F_TileLayerDepth(RValue*, KXObjectBase*, KXObjectBase*, int argc, Args passed) {
  const BuiltinArgs<2> args(passed, argc);
  if (CRoom* room = Room_Current()) room->SetTileLayerDepth(KXGetFloat(args, 0), KXGetFloat(args, 1));
}
// Turns the slot found into an id. Finding nothing is an ordinary answer, -1, the same as without
// a room.
void F_TileLayerFind(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args passed) {
  const BuiltinArgs<3> args(passed, argc);
  LayerArgs_SetReal(result, -1);
  CRoom* room = Room_Current();
  if (!room) return;
  const int32_t i = room->FindTileAt(KXGetFloat(args, 0), KXGetFloat(args, 1), KXGetFloat(args, 2));
  if (i >= 0) LayerArgs_SetReal(result, room->m_tiles[i].id);
}
void F_TileLayerDeleteAt(RValue*, KXObjectBase*, KXObjectBase*, int argc, Args passed) {
  const BuiltinArgs<3> args(passed, argc);
  if (CRoom* room = Room_Current()) room->DeleteTilesAt(KXGetFloat(args, 0), KXGetFloat(args, 1), KXGetFloat(args, 2));
}

}  // namespace

void InitTileFunctions() {
  static const struct {
    const char* name;
    BuiltinFunctionHandler handler;
    // Arguments the script passes, the tile id included: tile_set_region counts 5, the id and four
    // values.
    int count;
  } kFunctions[] = {
      {"tile_get_x", F_TileGetX, 1},           {"tile_get_y", F_TileGetY, 1},
      {"tile_get_left", F_TileGetLeft, 1},     {"tile_get_top", F_TileGetTop, 1},
      {"tile_get_width", F_TileGetWidth, 1},   {"tile_get_height", F_TileGetHeight, 1},
      {"tile_get_depth", F_TileGetDepth, 1},   {"tile_get_visible", F_TileGetVisible, 1},
      {"tile_get_xscale", F_TileGetXscale, 1}, {"tile_get_yscale", F_TileGetYscale, 1},
      {"tile_get_blend", F_TileGetBlend, 1},   {"tile_get_alpha", F_TileGetAlpha, 1},
      {"tile_get_background", F_TileGetBackground, 1},
      {"tile_set_visible", F_TileSetVisible, 2},
      {"tile_set_background", F_TileSetBackground, 2},
      {"tile_set_region", F_TileSetRegion, 5},
      {"tile_set_position", F_TileSetPosition, 3},
      {"tile_set_depth", F_TileSetDepth, 2},
      {"tile_set_scale", F_TileSetScale, 3},
      {"tile_set_blend", F_TileSetBlend, 2},
      {"tile_set_alpha", F_TileSetAlpha, 2},
      {"tile_get_count", F_TileGetCount, 0},
      {"tile_get_id", F_TileGetId, 1},
      {"tile_get_ids", F_TileGetIds, 0},
      {"tile_get_ids_at_depth", F_TileGetIdsAtDepth, 1},
      {"tile_add", F_TileAdd, 8},
      {"tile_exists", F_TileExists, 1},
      {"tile_delete", F_TileDelete, 1},
      {"tile_layer_hide", F_TileLayerHide, 1},
      {"tile_layer_show", F_TileLayerShow, 1},
      {"tile_layer_delete", F_TileLayerDelete, 1},
      {"tile_layer_shift", F_TileLayerShift, 3},
      {"tile_layer_find", F_TileLayerFind, 3},
      {"tile_layer_delete_at", F_TileLayerDeleteAt, 3},
      {"tile_layer_depth", F_TileLayerDepth, 2},
  };
  for (const auto& f : kFunctions) Code_Function_Add(f.name, f.handler, f.count);
}
