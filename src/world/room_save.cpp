// A room's record in a game save. Every value goes through the buffer's
// typed writes, little-endian: s32, u32, f32 and strings (zero-terminated);
// booleans are s32 0 or 1 and read back as true when not 0. In order:
//
//   string caption; s32 width, height, speed, persistent; u32 colour;
//   s32 show colour; string creation code text;
//   8 backgrounds: visible s32, foreground s32, background s32, x f32, y f32,
//     htiled s32, vtiled s32, hspeed f32, vspeed f32, xscale f32, yscale f32,
//     blend s32, alpha f32;
//   s32 enable views;
//   8 views: visible s32; view x, y, width, height s32 (truncated toward 0);
//     port x, y, width, height s32; angle f32; border x, border y, speed x,
//     speed y, object, surface, camera s32;
//   s32 live tile count, then each tile: x f32, y f32, background s32,
//     left, top, width, height s32, depth f32, id s32, xscale f32, yscale f32,
//     blend s32, alpha f32, visible s32;
//   s32 layer count, then the layers (room_layers.h);
//   s32 active instance count, then each instance record (CInstance::SaveState);
//   s32 deactivated instance count, then each instance record.
//
// Not saved: the name, the room's definitions and created ids, its physics
// world and settings, the view clear and clear-display flags.
//
// A record is refused (the reader answers false; the caller discards the
// room) when a count does not fit in the bytes left, when the room's size or
// a view's port lies outside save_fields' ranges, or when an instance record
// is damaged (CInstance_LoadFromBuffer).
#include <cmath>
#include <cstring>

#include "base/memory_manager.h"
#include "base/text_conversions.h"
#include "data/buffer.h"
#include "data/value_serialise.h"
#include "value/gc.h"
#include "value/script_error.h"
#include "world/instance_behaviour.h"
#include "world/instance_world.h"
#include "world/object.h"
#include "world/room.h"
#include "world/room_layers.h"
#include "world/save_fields.h"

namespace {

constexpr int32_t kTileRecordBytes = 14 * 4;

using namespace save_fields;

// The room's size and its views' ports go on to size the window and place
// the views: a record holding what no room can hold is damaged.
bool SizesInRange(const CRoom* room) {
  if (!SizeInRange(room->m_width) || !SizeInRange(room->m_height)) return false;
  for (const RoomView* v : room->m_views)
    if (!OffsetInRange(v->portX) || !OffsetInRange(v->portY) || !SizeInRange(v->portWidth) ||
        !SizeInRange(v->portHeight))
      return false;
  return true;
}

// View rectangles are saved as integers, truncated toward zero.
int32_t Truncated(float f) {
  return std::isnan(f) ? 0 : int32_t(std::fmax(-2147483648.0, std::fmin(2147483647.0, std::trunc(double(f)))));
}

}  // namespace

void RoomBackground_WriteToSave(const RoomBackground* g, IBuffer* b) {
  Bool(b, g->visible);
  Bool(b, g->foreground);
  S32(b, g->index);
  F32(b, g->x);
  F32(b, g->y);
  Bool(b, g->htiled);
  Bool(b, g->vtiled);
  F32(b, g->hspeed);
  F32(b, g->vspeed);
  F32(b, g->xscale);
  F32(b, g->yscale);
  S32(b, g->blend);
  F32(b, g->alpha);
}

void RoomBackground_ReadFromSave(RoomBackground* g, IBuffer* b) {
  g->visible = ReadBool(b);
  g->foreground = ReadBool(b);
  g->index = ReadS32(b);
  g->x = ReadF32(b);
  g->y = ReadF32(b);
  g->htiled = ReadBool(b);
  g->vtiled = ReadBool(b);
  g->hspeed = ReadF32(b);
  g->vspeed = ReadF32(b);
  g->xscale = ReadF32(b);
  g->yscale = ReadF32(b);
  g->blend = ReadS32(b);
  g->alpha = ReadF32(b);
}

void RoomView_WriteToSave(const RoomView* v, IBuffer* b) {
  Bool(b, v->visible);
  for (float f : {v->viewX, v->viewY, v->viewWidth, v->viewHeight}) S32(b, Truncated(f));
  for (int32_t i : {v->portX, v->portY, v->portWidth, v->portHeight}) S32(b, i);
  F32(b, v->angle);
  for (int32_t i : {v->borderX, v->borderY, v->speedX, v->speedY, v->object, v->surface, v->camera}) S32(b, i);
}

void RoomView_ReadFromSave(RoomView* v, IBuffer* b) {
  v->visible = ReadBool(b);
  for (float* f : {&v->viewX, &v->viewY, &v->viewWidth, &v->viewHeight}) *f = float(ReadS32(b));
  for (int32_t* i : {&v->portX, &v->portY, &v->portWidth, &v->portHeight}) *i = ReadS32(b);
  v->angle = ReadF32(b);
  for (int32_t* i : {&v->borderX, &v->borderY, &v->speedX, &v->speedY, &v->object, &v->surface, &v->camera})
    *i = ReadS32(b);
}

void RoomTile_WriteToSave(const RoomTile* t, IBuffer* b) {
  F32(b, t->x);
  F32(b, t->y);
  for (int32_t i : {t->background, t->left, t->top, t->width, t->height}) S32(b, i);
  F32(b, t->depth);
  S32(b, t->id);
  F32(b, t->xscale);
  F32(b, t->yscale);
  S32(b, t->blend);
  F32(b, t->alpha);
  Bool(b, t->visible);
}

void RoomTile_ReadFromSave(RoomTile* t, IBuffer* b) {
  t->x = ReadF32(b);
  t->y = ReadF32(b);
  for (int32_t* i : {&t->background, &t->left, &t->top, &t->width, &t->height}) *i = ReadS32(b);
  t->depth = ReadF32(b);
  t->id = ReadS32(b);
  t->xscale = ReadF32(b);
  t->yscale = ReadF32(b);
  t->blend = ReadS32(b);
  t->alpha = ReadF32(b);
  t->visible = ReadBool(b);
}

void CRoom::WriteToSave(IBuffer* b) {
  if (m_physicsWorld) VM_Error("ERROR: game_save unavailable for rooms using physics");
  (void)b->WriteString(m_pCaption ? m_pCaption : "");  // (the save stream marks a failure)
  S32(b, m_width);
  S32(b, m_height);
  S32(b, m_speed);
  Bool(b, m_persistent);
  U32(b, uint32_t(m_colour));
  Bool(b, m_showColour);
  (void)b->WriteString(m_pCreationCodeText ? m_pCreationCodeText : "");  // (the save stream marks a failure)
  for (const RoomBackground* g : m_backgrounds) RoomBackground_WriteToSave(g, b);
  Bool(b, m_enableViews);
  for (const RoomView* v : m_views) RoomView_WriteToSave(v, b);
  S32(b, m_tileCount);
  for (int32_t i = 0; i < m_tileCount; ++i) RoomTile_WriteToSave(&m_tiles[i], b);
  Layer_WriteRoomToSave(this, b);
  for (CRoomInstanceList* list : {&m_active, &m_deactivated}) {
    S32(b, list->count);
    for (CInstance* inst = list->head; inst; inst = inst->m_pNextDepth) inst->SaveState(b);
  }
}

bool CRoom::ReadFromSave(IBuffer* b, bool link) {
  KX_FREE(m_pCaption);
  m_pCaption = ReadText(b);
  m_width = ReadS32(b);
  m_height = ReadS32(b);
  m_speed = ReadS32(b);
  m_persistent = ReadBool(b);
  m_colour = int32_t(ReadU32(b));
  m_showColour = ReadBool(b);
  KX_FREE(m_pCreationCodeText);
  m_pCreationCodeText = ReadText(b);
  for (RoomBackground* g : m_backgrounds) RoomBackground_ReadFromSave(g, b);
  m_enableViews = ReadBool(b);
  for (RoomView* v : m_views) RoomView_ReadFromSave(v, b);
  if (!SizesInRange(this)) return false;

  // Tiles keep their saved ids; the tile id counter is not touched.
  const int32_t tiles = ReadCount(b, kTileRecordBytes);
  if (tiles < 0) return false;
  KX_FREE(m_tiles);
  m_tiles = tiles ? static_cast<RoomTile*>(KX_ALLOC(sizeof(RoomTile) * size_t(tiles))) : nullptr;
  m_tileCount = m_tileCapacity = tiles;
  for (int32_t i = 0; i < tiles; ++i) RoomTile_ReadFromSave(&m_tiles[i], b);
  m_lastTileIndex = -1;

  const int32_t layers = ReadCount(b, 4);
  if (layers < 0) return false;
  for (int32_t i = 0; i < layers; ++i)
    if (!Layer_ReadFromSave(this, b)) return false;

  for (CRoomInstanceList* list : {&m_active, &m_deactivated}) {
    const int32_t count = ReadCount(b, 4);
    if (count < 0) return false;
    for (int32_t i = 0; i < count; ++i) {
      if (b->BytesLeft() == 0) return false;
      CInstance* inst = CInstance_New(0, 0, 0, -1, false);
      GCRoots_Add(inst);
      if (list == &m_active)
        CInstanceList::InsertByDepth(&m_active, inst);
      else
        AppendDeactivated(inst);
      const bool whole = CInstance_LoadFromBuffer(inst, b, link);
      // The list flag follows the list it is in; no read instance is in the
      // collision tree yet.
      inst->m_instFlags &= ~(INSTFLAG_IN_DEACTIVATED_LIST | INSTFLAG_IN_TREE | INSTFLAG_ENDING_EVENTS);
      if (list == &m_deactivated) inst->m_instFlags |= INSTFLAG_IN_DEACTIVATED_LIST;
      if (list == &m_active) {
        // Its depth is known only now.
        CInstanceList::Remove(&m_active, inst);
        CInstanceList::InsertByDepth(&m_active, inst);
      }
      if (!whole || !Object_Exists(inst->i_objindex)) return false;
      if (link) {
        inst->SetId(inst->i_id, true);
        Layer_AddInstance(this, inst);
      }
    }
  }
  return true;
}

void CRoom::DiscardInstances() {
  ClearActiveInstances();
  ClearDeactivatedInstances();
}
