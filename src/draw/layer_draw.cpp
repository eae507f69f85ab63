#include "draw/layer_draw.h"

#include <algorithm>
#include <cstdio>

#include "anim/particle_system.h"
#include "base/error_place.h"
#include "base/game_header.h"
#include "base/saturate.h"
#include "assets/background.h"
#include "draw/room_draw.h"
#include "draw/sequence_draw.h"
#include "assets/sprite.h"
#include "draw/tilemap_draw.h"
#include "gfx/graphics_states.h"
#include "gfx/primitives.h"
#include "gfx/render_state_manager.h"
#include "gfx/shader.h"
#include "gfx/shader_table.h"
#include "gfx/transform_stack.h"
#include "gfx/vertex_batcher.h"
#include "value/gc.h"
#include "value/instance.h"
#include "value/js_object.h"
#include "vm/script.h"
#include "world/event_context.h"
#include "world/event_dispatch.h"
#include "world/object.h"
#include "world/room.h"
#include "world/room_layers.h"

namespace {

void SetLayerDepth(const CLayer* layer) {
  GR_3D_SetDepth(g_Layers.forceDepth ? g_Layers.forcedDepth : float(layer->m_depth));
}

bool BoxVisible(float x, float y, float width, float height, float xscale, float yscale, const int area[4]) {
  float x1 = x, y1 = y, x2 = x + width * xscale, y2 = y + height * yscale;
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  return float(area[2]) >= x1 && float(area[3]) >= y1 && x2 >= float(area[0]) && y2 >= float(area[1]);
}

// A layer's shader around its drawing (set when it has one; reset after
// when one was set).
void SetLayerShader(int32_t shader) {
  RValue result = RValue_Real(0), index = RValue_Real(shader);
  F_ShaderSet(&result, nullptr, nullptr, 1, &index);
}
void ResetLayerShader() {
  RValue result = RValue_Real(0);
  F_ShaderReset(&result, nullptr, nullptr, 0, nullptr);
}

// The whole target filled with one colour, whatever the view; a script
// shader draws it as a textured strip covering the texture once.
void FillTarget(uint32_t colour, float alpha) {
  float world[16], view[16], projection[16];
  Graphics_GetMatrix(2, world);
  Graphics_GetMatrix(0, view);
  Graphics_GetMatrix(1, projection);
  static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  Graphics_SetMatrices(kIdentity, kIdentity, kIdentity);
  g_RenderStateManager.Push();
  g_RenderStateManager.SetRenderState(8, 0);
  const uint32_t c = GR_MakeColourAlpha(colour, alpha);
  if (Shader_GetCurrent()) {
    if (auto* v = static_cast<VertexPosColourTex*>(
            Graphics_AllocVerts(kPrimTriangleStrip, nullptr, kFormatPosColourTex, 4))) {
      v[0] = {0, 0, c, -1, -1, 1};
      v[1] = {0, 1, c, -1, 1, 1};
      v[2] = {1, 0, c, 1, -1, 1};
      v[3] = {1, 1, c, 1, 1, 1};
    }
  } else if (auto* v = static_cast<VertexPosColour*>(
                 Graphics_AllocVerts(kPrimTriangleStrip, nullptr, kFormatPosColour, 4))) {
    v[0] = {-1, -1, 1, c};
    v[1] = {-1, 1, 1, c};
    v[2] = {1, -1, 1, c};
    v[3] = {1, 1, 1, c};
  }
  Graphics_Flush();
  Graphics_SetMatrices(world, view, projection);
  g_RenderStateManager.Pop();
}

void DrawBackgroundElement(const int area[4], const CLayer* layer, const CLayerBackgroundElement* e) {
  const CLayerBackgroundData* b = e->m_pBackground;
  if (!b || !b->visible) return;
  CSprite* sprite = Sprite_Data(b->sprite);
  if (!sprite) {
    FillTarget(uint32_t(b->blend), b->alpha);
    return;
  }
  float xscale = b->xscale, yscale = b->yscale;
  if (b->stretch) {
    CRoom* room = Room_Current();
    xscale = room && sprite->m_width ? float(room->m_width) / float(sprite->m_width) : 1.0f;
    yscale = room && sprite->m_height ? float(room->m_height) / float(sprite->m_height) : 1.0f;
  }
  const int32_t ox = sprite->m_xOrigin, oy = sprite->m_yOrigin;
  sprite->m_xOrigin = sprite->m_yOrigin = 0;
  sprite->DrawTiled(Saturate_ToInt32(b->imageIndex), layer->m_x, layer->m_y, xscale, yscale, b->htiled, b->vtiled, float(area[0]),
                    float(area[1]), float(int64_t(area[2]) - area[0]), float(int64_t(area[3]) - area[1]), uint32_t(b->blend), b->alpha);
  sprite->m_xOrigin = ox;
  sprite->m_yOrigin = oy;
}

void DrawTileElement(const int area[4], const CLayer* layer, const CLayerTileElement* t) {
  if (!t->m_visible) return;
  CSprite* sprite = Sprite_Data(t->m_index);
  if (!sprite || !BoxVisible(t->m_x, t->m_y, float(t->m_width), float(t->m_height), t->m_xscale, t->m_yscale, area))
    return;
  sprite->DrawPart(0, float(t->m_left), float(t->m_top), float(t->m_width), float(t->m_height), t->m_x + layer->m_x,
                   t->m_y + layer->m_y, t->m_xscale, t->m_yscale, t->m_blend, t->m_alpha);
}

void DrawOldTiles(const int area[4], const CLayer* layer, const CLayerOldTilemapElement* e) {
  for (const OldTileBlock* b = e->m_pFirstBlock; b; b = b->m_pNext)
    for (int32_t i = 0; i < b->count; ++i) {
      const OldTileEntry& t = b->tiles[i];
      CSprite* sprite = t.visible ? Sprite_Data(t.background) : nullptr;
      if (!sprite || !BoxVisible(t.x, t.y, float(t.width), float(t.height), t.xscale, t.yscale, area)) continue;
      sprite->DrawPart(0, float(t.left), float(t.top), float(t.width), float(t.height), t.x + layer->m_x,
                       t.y + layer->m_y, t.xscale, t.yscale, uint32_t(t.colour), t.alpha);
    }
}

// The element to go on with after a script or event ran: the one that
// followed, found again by id when something left a list meanwhile; null when
// it or the layer is gone.
CLayerElementBase* NextAfterRun(CRoom* room, CLayer* layer, int32_t layerId, CLayerElementBase* next, int32_t nextId,
                                uint32_t stamp) {
  if (g_Layers.changeStamp == stamp) return next;
  if (Layer_FindById(room, layerId) != layer || nextId == -1) return nullptr;
  CLayerElementBase* e = Layer_FindElement(room, nextId);
  return e && e->m_pLayer == layer ? e : nullptr;
}

// A walk over the room's layers from the far end to the near end that runs
// scripts and events as it goes. Each layer it visits takes the walk's mark,
// and a layer already marked is passed over, so no layer is visited twice in
// one walk. After a visit, when a layer left the list or moved meanwhile
// (the change stamp moved), the walk goes on with:
// - the visited layer's own predecessor, while that layer is still listed at
//   the depth it was visited at;
// - else the layer that was before it, found again by id;
// - else (both gone) the farthest layer at the visited depth or nearer that
//   the walk has not visited, so layers of the same depth that were still to
//   come are not skipped.
class LayerWalk {
 public:
  explicit LayerWalk(CRoom* room) : room_(room) {
    if (++g_Layers.walkMark == 0) ++g_Layers.walkMark;  // 0 is the mark of a layer never walked
    mark_ = g_Layers.walkMark;
  }

  // Begins the visit of `layer` (or the nearest unvisited one before it);
  // null when the walk is over.
  CLayer* Visit(CLayer* layer) {
    while (layer && layer->m_walkMark == mark_) layer = layer->m_pPrev;
    layer_ = layer;
    if (!layer) return nullptr;
    layer->m_walkMark = mark_;
    prev_ = layer->m_pPrev;
    layerId_ = layer->m_id;
    prevId_ = prev_ ? prev_->m_id : -1;
    depth_ = layer->m_depth;
    stamp_ = g_Layers.changeStamp;
    return layer;
  }
  CLayer* First() { return Visit(room_->m_layers.last); }
  CLayer* Next() { return Visit(After()); }

 private:
  CLayer* After() const {
    if (g_Layers.changeStamp == stamp_) return prev_;
    if (Layer_FindById(room_, layerId_) == layer_ && layer_->m_depth == depth_) return layer_->m_pPrev;
    if (prevId_ != -1)
      if (CLayer* found = Layer_FindById(room_, prevId_)) return found;
    CLayer* l = room_->m_layers.last;
    while (l && (l->m_depth > depth_ || l->m_walkMark == mark_)) l = l->m_pPrev;
    return l;
  }

  CRoom* room_;
  uint32_t mark_ = 0;
  CLayer* layer_ = nullptr;
  CLayer* prev_ = nullptr;
  int32_t layerId_ = -1, prevId_ = -1, depth_ = 0;
  uint32_t stamp_ = 0;
};

}  // namespace

void Layer_RunScript(int32_t layerId, const RValue* script, bool end, int type, int subtype) {
  if (!script) return;
  // The script runs as the layer's draw event (what event_type and
  // event_number read); a script that fails is reported from the layer's
  // script, and whatever way it ends the event context and the script
  // instance are put back.
  const EventScope event(type, subtype, layerId);
  const CLayer* layer = Layer_FindById(Room_Current(), layerId);
  char name[64];
  if (layer && layer->m_pName) std::snprintf(name, sizeof name, "%s", layer->m_pName);
  else std::snprintf(name, sizeof name, "%d", int(layerId));
  const ErrorPlaceScope place("the %s script of layer %s", end ? "end" : "begin", name);
  if (script->Kind() == KIND_OBJECT) {
    // The function runs under a hold of its own: it may replace the slot's
    // value or destroy the layer.
    RootedValue running;
    running.Set(script);
    RValue result = RValue_OfKind(KIND_UNDEFINED);
    // A throw on its way to a try outside: the walk that drew this layer
    // gives way to it as it would to any script it runs.
    (void)JS_CallValue(g_GC.globalObject, &result, running.Get());
    RValue_Free(&result);
    return;
  }
  const int32_t index = RValue_ToInt32(script);
  if (index == -1) return;
  if (g_GameHeader.scriptObjectModel) {
    Script_Run(index, g_GC.globalObject, g_GC.globalObject);
    return;
  }
  Layer_EnsureScriptInstance();
  CInstance* self = g_Layers.scriptInstance;
  self->m_instFlags |= INSTFLAG_ON_LAYER;
  self->m_layerId = layerId;
  struct OnLayerScope {
    ~OnLayerScope() {
      if (CInstance* still = g_Layers.scriptInstance) {
        still->m_instFlags &= ~INSTFLAG_ON_LAYER;
        still->m_layerId = -1;
      }
    }
  } onLayer;
  Script_Run(index, self, self);
}

void Room_DrawLayers(const int area[4]) {
  CRoom* room = Room_Current();
  if (!room) return;
  LayerWalk walk(room);
  for (CLayer* layer = walk.First(); layer; layer = walk.Next()) {
    const int32_t layerId = layer->m_id;
    if (layer->m_visible) {
      SetLayerDepth(layer);
      const bool shaded = layer->m_shader != -1;
      if (shaded) SetLayerShader(layer->m_shader);
      if (Layer_HasBeginScript(layer)) Layer_RunScript(layerId, layer->m_beginScript.Get(), false, EVENT_DRAW, 0);
      for (CLayerElementBase* e = Layer_FindById(room, layerId) == layer ? layer->m_pFirstElement : nullptr; e;) {
        // Instances run draw events, and sprites, particles and sequences can
        // pose skeletons (Animation Update) or run the draw events of the
        // instances they drive: any of them may change the lists.
        CLayerElementBase* next = e->m_pNext;
        const int32_t nextId = next ? next->m_id : -1;
        const uint32_t stamp = g_Layers.changeStamp;
        switch (e->m_type) {
          case LAYER_ELEMENT_BACKGROUND: DrawBackgroundElement(area, layer, static_cast<CLayerBackgroundElement*>(e)); break;
          case LAYER_ELEMENT_INSTANCE: {
            CInstance* inst = static_cast<CLayerInstanceElement*>(e)->m_pInstance;
            if (!inst) break;
            if (inst->m_instFlags & INSTFLAG_DEACTIVATED) {
              next = nullptr;
              break;
            }
            if ((inst->m_instFlags & (INSTFLAG_DESTROYED | INSTFLAG_DEACTIVATED | INSTFLAG_VISIBLE |
                                      INSTFLAG_SEQUENCE_OWNER)) != INSTFLAG_VISIBLE)
              break;
            DrawRoom_DrawInstance(inst);
            break;
          }
          case LAYER_ELEMENT_OLD_TILEMAP: DrawOldTiles(area, layer, static_cast<CLayerOldTilemapElement*>(e)); break;
          case LAYER_ELEMENT_SPRITE: {
            auto* s = static_cast<CLayerSpriteElement*>(e);
            if (CSprite* sprite = Sprite_Data(s->m_spriteIndex))
              SpriteDraw(sprite, s->m_imageIndex, s->m_x + layer->m_x, s->m_y + layer->m_y, s->m_xscale, s->m_yscale,
                         s->m_angle, s->m_blend, s->m_alpha);
            break;
          }
          case LAYER_ELEMENT_TILEMAP: Tilemap_Draw(area, layer, static_cast<CLayerTilemapElement*>(e), 0, 0, 0); break;
          case LAYER_ELEMENT_TILE: DrawTileElement(area, layer, static_cast<CLayerTileElement*>(e)); break;
          case LAYER_ELEMENT_PARTICLE:
            ParticleSystem_DrawAuto(static_cast<CLayerParticleElement*>(e)->m_systemIndex);
            break;
          case LAYER_ELEMENT_SEQUENCE:
            Layer_DrawSequence(area, layer, static_cast<CLayerSequenceElement*>(e));
            break;
          default: break;
        }
        e = NextAfterRun(room, layer, layerId, next, nextId, stamp);
      }
      if (Layer_FindById(room, layerId) == layer && Layer_HasEndScript(layer))
        Layer_RunScript(layerId, layer->m_endScript.Get(), true, EVENT_DRAW, 0);
      if (shaded) ResetLayerShader();
    }
  }
  Graphics_Flush();
}

bool DrawEvent_PerformLayers(int type, int subtype, bool clear, bool setDepth) {
  CRoom* room = Room_Current();
  if (!room) return false;
  bool cleared = false;
  LayerWalk walk(room);
  for (CLayer* layer = walk.First(); layer; layer = walk.Next()) {
    const int32_t layerId = layer->m_id;
    if (layer->m_visible) {
      const bool shaded = layer->m_shader != -1;
      if (shaded) SetLayerShader(layer->m_shader);
      if (Layer_HasBeginScript(layer)) Layer_RunScript(layerId, layer->m_beginScript.Get(), false, type, subtype);
      if (setDepth) SetLayerDepth(layer);
      for (CLayerElementBase* e = Layer_FindById(room, layerId) == layer ? layer->m_pFirstElement : nullptr;
           e && e->m_type == LAYER_ELEMENT_INSTANCE;) {
        CLayerElementBase* next = e->m_pNext;
        CInstance* inst = static_cast<CLayerInstanceElement*>(e)->m_pInstance;
        if (inst) {
          if (inst->m_instFlags & INSTFLAG_DEACTIVATED) break;
          if ((inst->m_instFlags & (INSTFLAG_DESTROYED | INSTFLAG_VISIBLE)) == INSTFLAG_VISIBLE && inst->m_pObject &&
              inst->m_pObject->HasEvent(type, subtype)) {
            if (clear && !cleared) {
              DrawRoom_ClearToWindowColour();
              cleared = true;
            }
            const int32_t nextId = next ? next->m_id : -1;
            const uint32_t stamp = g_Layers.changeStamp;
            PerformInstanceEvent(inst, inst, type, subtype);
            next = NextAfterRun(room, layer, layerId, next, nextId, stamp);
          }
        }
        e = next;
      }
      if (Layer_FindById(room, layerId) == layer && Layer_HasEndScript(layer))
        Layer_RunScript(layerId, layer->m_endScript.Get(), true, type, subtype);
      if (shaded) ResetLayerShader();
    }
  }
  return cleared;
}
