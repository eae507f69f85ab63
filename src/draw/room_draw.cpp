/*
 * Draws one frame of the current room: a pre-draw event on the window, the room itself once per
 * visible view or once whole, a post-draw event, the copy of the application surface to the
 * window, the GUI events and the cursor sprite. DrawRoom leads the frame and hands each view's
 * area to DrawTheRoom, which clears, draws and brackets the content with two events. Rooms of the
 * newer runtime go to the layer walks; the others merge instances, tiles and particle depths here.
 * Surface size, enabling and resize requests are stored in g_app between frames, so a setter takes
 * effect when DrawRoom next runs.
 */
#include "draw/room_draw.h"

#include <algorithm>
#include <cmath>


#include "anim/particle_system.h"
#include "base/game_header.h"
#include "base/saturate.h"
#include "base/timing.h"
#include "base/window_state.h"
#include "base/window_views.h"
#include "assets/background.h"
#include "draw/layer_draw.h"
#include "assets/sprite.h"
#include "draw/views.h"
#include "gfx/camera_manager.h"
#include "gfx/graphics_core.h"
#include "gfx/graphics_display.h"
#include "gfx/graphics_error.h"
#include "gfx/graphics_states.h"
#include "gfx/primitives.h"
#include "gfx/render_state_manager.h"
#include "gfx/surface.h"
#include "gfx/transform_stack.h"
#include "gfx/vertex_batcher.h"
#include "input/io_main.h"
#include "vm/vm_profiler.h"
#include "value/instance.h"
#include "world/event_dispatch.h"
#include "world/object.h"
#include "world/room.h"

namespace {

struct CursorState {
  int32_t sprite = -1;
  int32_t frame = 0;
};
CursorState g_cursor;
bool g_drawEvents = true;

// A width or height of -1 means not yet known; DrawRoom then takes the window's size. The saved
// size outlives a spell with the surface off, during which width and height follow the window.
struct AppSurfaceState {
  bool enabled = true;
  bool enabledLastFrame = true;
  bool drawEnabled = true;
  int width = -1, height = -1;
  int savedWidth = -1, savedHeight = -1;
  bool resizePending = false;
  int resizeWidth = -1, resizeHeight = -1;
  // Running sum of the time spent in ClearTimed and in leaving the application surface, in
  // Timing_Time units.
  int64_t drawWait = 0;
};
AppSurfaceState g_app;


constexpr int kMarkerDrawRoom = 12;
constexpr int kMarkerDrawTheRoom = 13;

void WindowSize(int& w, int& h) { GR_D3D_GetWindowSize(&w, &h); }

// The flush comes first so that geometry still batched lands before the clear and is wiped by it,
// instead of appearing on top afterwards. Its cost counts as draw wait too.
void ClearTimed(uint32_t colour, float depth, int flags) {
  const uint64_t start = Timing_Time();
  Graphics_Flush();
  Graphics_Clear(colour, depth, flags);
  g_app.drawWait += int64_t(Timing_Time() - start);
}

void StoreArea(const int area[4]) {
  GR_D3D_SetViewBoundsRect(area);
  GR_D3D_InvalidateViewBounds();
}

// The area the current view bounds give (left, top, right, bottom).
void CurrentArea(int area[4]) { GR_D3D_GetViewBounds(area); }

// Masks three flags and demands that visible alone remains, so an instance that is visible but
// also destroyed or deactivated fails.
bool Drawable(const CInstance* inst) {
  return (inst->m_instFlags & (INSTFLAG_DESTROYED | INSTFLAG_DEACTIVATED | INSTFLAG_VISIBLE)) == INSTFLAG_VISIBLE;
}

// Caps only the far side: a depth of 15000 becomes 11000 and so stays nearer than the 12000 that
// DrawTheRoom gives the rear backgrounds.
void SetDepth(float depth) { GR_3D_SetDepth(std::min(depth, 11000.0f)); }

// Called twice per view over the same list, once for each value of foreground. The area's width
// and height are subtracted in 64 bits, because bounds of -2000000000 and 2000000000 lie further
// apart than an int can hold.
void DrawBackgrounds(CRoom* room, const int area[4], bool foreground) {
  for (RoomBackground* b : room->m_backgrounds) {
    if (!b->visible || b->foreground != foreground) continue;
    CBackground* bg = Background_Data(b->index);
    if (!bg) continue;
    bg->DrawTiled(b->x, b->y, b->xscale, b->yscale, b->htiled, b->vtiled, float(area[0]), float(area[1]),
                  float(int64_t(area[2]) - area[0]), float(int64_t(area[3]) - area[1]), uint32_t(b->blend), b->alpha);
  }
}

// A negative scale puts the second corner before the first, hence the swaps: x 100, width 32 and
// xscale -1 give 100 and 68, tested as 68 to 100. A tile that merely touches the area's edge
// counts as visible.
bool TileVisible(const RoomTile& t, const int area[4]) {
  float x1 = t.x, y1 = t.y, x2 = t.x + float(t.width) * t.xscale, y2 = t.y + float(t.height) * t.yscale;
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  return float(area[2]) >= x1 && float(area[3]) >= y1 && x2 >= float(area[0]) && y2 >= float(area[1]);
}

void DrawTile(const RoomTile& t, const int area[4]) {
  CBackground* bg = Background_Data(t.background);
  if (!bg || !TileVisible(t, area)) return;
  bg->DrawPart(float(t.left), float(t.top), float(t.width), float(t.height), t.x, t.y, t.xscale, t.yscale,
               uint32_t(t.blend), t.alpha);
}

// The automatically drawn particle systems at depth p, drawn at z min(p,
// 11000); the next depth below.
float DrawParticleDepth(float p, bool setDepth) {
  // Without setDepth the systems are drawn at whatever depth is already in force.
  if (setDepth) SetDepth(p);
  ParticleSystem_DrawAtDepth(p);
  return ParticleSystem_GetNextDepthBelow(p);
}

// The particle depth walk ends at the systems' own "none" marker.
constexpr float kNoParticles = kParticleNoDepth;

// Instances, tiles and particle-system depths merged by depth, deepest
// first. Of equal depths: an instance, then the particles, then the tile.
void Room_DrawDepthMerged(CRoom* room, const int area[4]) {
  // The tail is the deepest instance. Tiles are taken by rising index, so they must already lie
  // deepest first; DrawRoom sorts them before it draws any view.
  CInstance* inst = room->m_active.tail;
  int32_t tile = 0;
  float particles = ParticleSystem_GetMaxDepth();
  // Each turn first moves both heads past entries that are not to be drawn, then draws exactly one
  // instance, tile or particle depth.
  for (;;) {
    while (inst && !Drawable(inst)) inst = inst->m_pPrevDepth;
    while (tile < room->m_tileCount && !room->m_tiles[tile].visible) ++tile;
    const bool haveTile = tile < room->m_tileCount;
    if (!inst && !haveTile && particles <= kNoParticles) break;
    // The strict test against the instance and the loose one against the tile settle ties. With an
    // instance, particles and a tile all at 100 and another instance at 50, the first turn draws
    // the instance at 100; then 100 > 50 and 100 >= 100 pick the particles, and the tile follows
    // before the instance at 50.
    if (particles > kNoParticles && (!inst || particles > inst->i_depth) &&
        (!haveTile || particles >= room->m_tiles[tile].depth)) {
      particles = DrawParticleDepth(particles, true);
    } else if (!inst || (haveTile && room->m_tiles[tile].depth > inst->i_depth)) {
      SetDepth(room->m_tiles[tile].depth);
      DrawTile(room->m_tiles[tile], area);
      ++tile;
    } else {
      SetDepth(inst->i_depth);
      // Read before drawing, since the draw event may take the instance out of the list.
      CInstance* previous = inst->m_pPrevDepth;
      DrawRoom_DrawInstance(inst);
      inst = previous;
    }
  }
  Graphics_Flush();
}

// Instances with the particle-system depths merged in (no tiles).
void Room_DrawInstancesAndParticles(CRoom* room) {
  // Outside 3D mode neither instances nor particles set a depth here; only the drawing order
  // separates them.
  const bool depth3D = GR_D3D_Get3DMode();
  // Several particle depths may be drawn ahead of one instance. With depths 300 and 200 and an
  // instance at 200, the 300 goes first, then the instance, and the 200 waits for the next
  // shallower drawable instance or for the loop after the list.
  float particles = ParticleSystem_GetMaxDepth();
  for (CInstance* inst = room->m_active.tail; inst;) {
    CInstance* previous = inst->m_pPrevDepth;
    if (Drawable(inst)) {
      while (particles > kNoParticles && particles > inst->i_depth) particles = DrawParticleDepth(particles, depth3D);
      if (depth3D) SetDepth(inst->i_depth);
      DrawRoom_DrawInstance(inst);
    }
    inst = previous;
  }
  while (particles > kNoParticles) particles = DrawParticleDepth(particles, depth3D);
}

// The shortest path, taken when the room has active instances, no tiles and no particle depth to
// draw.
void Room_DrawInstances(CRoom* room) {
  const bool depth3D = GR_D3D_Get3DMode();
  for (CInstance* inst = room->m_active.tail; inst;) {
    CInstance* previous = inst->m_pPrevDepth;
    if (Drawable(inst)) {
      if (depth3D) SetDepth(inst->i_depth);
      DrawRoom_DrawInstance(inst);
    }
    inst = previous;
  }
}

}  // namespace

// ---- shared with the layer walks ----------------------------------------------------

void DrawRoom_DrawInstance(CInstance* inst) {
  // A draw event replaces the default drawing entirely: an object that has one shows its sprite
  // only if the event draws it. The instance is made known to the sprite code just for the length
  // of the event.
  if (inst->m_pObject && inst->m_pObject->HasEvent(EVENT_DRAW, 0)) {
    Sprite_SetDrawingInstance(inst);
    PerformInstanceEvent(inst, inst, EVENT_DRAW, 0);
    Sprite_SetDrawingInstance(nullptr);
    return;
  }
  CSprite* s = Sprite_Data(inst->i_spriteindex);
  if (!s) return;
  if (inst->m_instFlags & INSTFLAG_PLAIN_DRAW)
    s->DrawInstanceSimple(inst);
  else
    s->DrawInstance(inst);
}

// The OR sets the top byte of the colour to full, whatever the window colour holds there.
void DrawRoom_ClearToWindowColour() { ClearTimed(Window_GetColour() | 0xFF000000u, 1.0f, 1); }

// ---- draw-event walks --------------------------------------------------------------

bool DrawEvent_PerformWithClear(const int area[4], int type, int subtype, bool clear) {
  // The area is stored before the room is checked, so the view bounds change even when no event
  // runs.
  StoreArea(area);
  CRoom* room = Room_Current();
  if (!room) return false;
  // Rooms with layers walk layer by layer; rooms of the older model walk
  // their depth-ordered instance list.
  if (g_GameHeader.newerRuntime) return DrawEvent_PerformLayers(type, subtype, clear, false);
  bool cleared = false;
  for (CInstance* inst = room->m_active.tail; inst;) {
    CInstance* previous = inst->m_pPrevDepth;
    if (Drawable(inst) && inst->m_pObject && inst->m_pObject->HasEvent(type, subtype)) {
      // The clear waits for the first instance that really handles the event. If none does, the
      // target stays untouched and the false result tells DrawRoom that the clear is still owed.
      if (clear && !cleared) {
        ClearTimed(Window_GetColour() | 0xFF000000u, 1.0f, 1);
        cleared = true;
      }
      PerformInstanceEvent(inst, inst, type, subtype);
    }
    inst = previous;
  }
  return cleared;
}

// Rooms with layers always take the full layer walk. There is no quick road
// for an event that one instance alone defines: it would run only that
// instance's layer's scripts and shader, so whether the other layers' begin
// and end scripts ran would hang on whether some layer script had been set
// before. The walk gives that instance the same event at the same depth.
void DrawEvent_Perform(const int area[4], int type, int subtype) {
  if (g_GameHeader.newerRuntime) {
    // DrawEvent_PerformLayers takes no area, so the bounds are stored here; on the other path
    // DrawEvent_PerformWithClear stores them.
    StoreArea(area);
    DrawEvent_PerformLayers(type, subtype, false, true);
    return;
  }
  DrawEvent_PerformWithClear(area, type, subtype, false);
}

// ---- layer and depth drawing --------------------------------------------------------

void DrawTheRoom(const int areaIn[4]) {
  ProfilerRunnerScope scope(kMarkerDrawTheRoom);
  int area[4] = {areaIn[0], areaIn[1], areaIn[2], areaIn[3]};
  StoreArea(area);
  CRoom* room = Room_Current();
  if (!room) return;
  // Either bit leads to a clear that includes 2. A room that only shows its colour has flags 1 and
  // clears with 3; with neither bit set, what the target already holds stays.
  int flags = 0;
  if (GR_D3D_Get3DMode() || room->m_clearDisplay) flags |= 2;
  if (room->m_showColour) flags |= 1;
  if (flags) ClearTimed(uint32_t(room->m_colour) | 0xFF000000u, 1.0f, flags | 2);
  DrawEvent_Perform(area, EVENT_DRAW, 72);
  if (g_GameHeader.newerRuntime) {
    Room_DrawLayers(area);
    DrawEvent_Perform(area, EVENT_DRAW, 73);
    return;
  }
  // The older model spaces its passes by depth: rear backgrounds at 12000, content at 11000 or
  // nearer, foreground backgrounds at -12000 and the closing event at -13000. Layers set their own
  // depths, so the newer path has returned by now.
  GR_3D_SetDepth(12000);
  DrawBackgrounds(room, area, false);
  if (room->m_tileCount > 0 || !room->m_active.tail)
    Room_DrawDepthMerged(room, area);
  else if (ParticleSystem_GetMaxDepth() > kParticleNoDepth)
    Room_DrawInstancesAndParticles(room);
  else
    Room_DrawInstances(room);
  GR_3D_SetDepth(-12000);
  DrawBackgrounds(room, area, true);
  GR_3D_SetDepth(-13000);
  DrawEvent_Perform(area, EVENT_DRAW, 73);
}

// ---- the room drawing pass ----------------------------------------------------------

void AppSurface_SetEnabled(bool on) {
  // Saved only on the change from on to off. DrawRoom overwrites width and height with the
  // window's size while the surface is off, so a repeated call to switch it off must not save
  // again.
  if (!on && g_app.enabled) g_app.savedWidth = g_app.width, g_app.savedHeight = g_app.height;
  g_app.enabled = on;
  Window_Settings().appSurfaceEnabled = on;
}
bool AppSurface_IsEnabled() { return g_app.enabled; }
void AppSurface_SetDrawEnabled(bool on) { g_app.drawEnabled = on; }
bool AppSurface_IsDrawEnabled() { return g_app.drawEnabled; }
// Drops a resize not yet carried out and turns the copy to the window back on; the enabled state
// and current size are kept.
void AppSurface_ResetForTurn() {
  g_app.drawEnabled = true;
  g_app.resizePending = false;
  g_app.resizeWidth = g_app.resizeHeight = -1;
}
// Only the last request before a frame counts, and it waits as long as the surface is off or there
// is no graphics device.
void AppSurface_RequestResize(int width, int height) {
  g_app.resizePending = true;
  g_app.resizeWidth = width;
  g_app.resizeHeight = height;
}
int64_t DrawRoom_GetDrawWait() { return g_app.drawWait; }
void DrawRoom_SetCursor(int32_t sprite, int32_t frame) {
  g_cursor.sprite = sprite;
  g_cursor.frame = frame;
}
bool DrawRoom_DrawEventsOn() { return g_drawEvents; }
void DrawRoom_SetDrawEventsOn(bool on) { g_drawEvents = on; }

void AppSurface_DrawToWindow(int32_t surface, float x, float y, float width, float height, bool keepAspect, bool,
                             bool resetStates) {
  // Batched geometry must go out under the old render states, before they are zeroed below.
  Graphics_Flush();
  if (GR_Surface_GetTexture(surface) < 0) return;
  if (resetStates)
    for (int state : {8, 1, 21, 13, 12, 5, 25}) Graphics_SetRenderState(state, 0);
  float px = 0, py = 0, pw = width, ph = height;
  const float sw = float(GR_Surface_GetWidth(surface)), sh = float(GR_Surface_GetHeight(surface));
  if (keepAspect && sw > 0 && sh > 0) {
    // The height the full width would need. A 640 by 480 surface in an 800 by 450 window needs
    // 600, so height rules: 600 by 450, moved right by 100. In an 800 by 700 window width rules:
    // 800 by 600, moved down by 50.
    const float a = width / (sw / sh);
    if (height > a) {
      pw = width;
      ph = sh / sw * width;
      py = (height - ph) * 0.5f;
    } else if (height < a) {
      ph = height;
      pw = height * sw / sh;
      px = (width - pw) * 0.5f;
    }
  }
  GR_Surface_DrawStretched(surface, x + px, y + py, pw, ph, 0xFFFFFF, 1.0f);
  // Sends the stretched surface out while the zeroed states still hold, before the state manager
  // is flushed.
  Graphics_Flush();
  if (resetStates) g_RenderStateManager.FlushAll();
}

void Room_UpdateBackBufferSize() {
  CRoom* room = Room_Current();
  if (!room) return;
  // With views on, the size reaches from the origin to the farthest visible port edge: ports 640
  // wide at x 0 and 320 wide at x 640 give 960. No visible view leaves 8 by 8.
  int width = 8, height = 8;
  if (room->m_enableViews) {
    // Scripts may place a port at the end of the integers: its far edge
    // then stops there.
    for (RoomView* v : room->m_views) {
      if (!v->visible) continue;
      width = std::max(width, Saturate_AddInt32(v->portX, v->portWidth));
      height = std::max(height, Saturate_AddInt32(v->portY, v->portHeight));
    }
  } else {
    width = room->m_width;
    height = room->m_height;
  }
  const MainWindowState& ws = Window_State();
  // A maximum of zero or less means no limit.
  if (ws.maxClientWidth > 0) width = std::min(width, ws.maxClientWidth);
  if (ws.maxClientHeight > 0) height = std::min(height, ws.maxClientHeight);
  if (width != Window_GetBaseWidth() || height != Window_GetBaseHeight()) {
    Window_SetBaseSize(width, height);
    GR_D3D_SetWindowSize(width, height);
  }
}

void DrawRoom() {
  ProfilerRunnerScope scope(kMarkerDrawRoom);
  CRoom* room = Room_Current();
  if (!room) return;
  const bool layerMode = g_GameHeader.newerRuntime;
  int ww = 0, wh = 0;
  WindowSize(ww, wh);

  // The application surface (none without a graphics device: nothing is
  // drawn then, but the draw events still run).
  if (g_app.enabled && Graphics_Device()) {
    // First frame after the surface was switched back on: the size it had before replaces the
    // window size tracked meanwhile.
    if (!g_app.enabledLastFrame && g_app.savedWidth > 0) g_app.width = g_app.savedWidth, g_app.height = g_app.savedHeight;
    if (g_app.width <= 0 || g_app.height <= 0) g_app.width = ww, g_app.height = wh;
    if (!GR_Surface_Exists(Graphics_ApplicationSurfaceId())) {
      // The id is cleared first, so a failed creation leaves none. surfaceOn is then false and the
      // frame is drawn straight to the window.
      Graphics_SetApplicationSurfaceId(kNoApplicationSurface);
      const int32_t id = GR_Surface_Create(g_app.width, g_app.height, -1);
      if (id >= 0) Graphics_SetApplicationSurfaceId(id);
    }
    if (g_app.resizePending) {
      // Cleared before the attempt, so a refused resize is not tried again next frame; the
      // recorded size changes only on success.
      g_app.resizePending = false;
      if (GR_Surface_Resize(Graphics_ApplicationSurfaceId(), g_app.resizeWidth, g_app.resizeHeight))
        g_app.width = g_app.resizeWidth, g_app.height = g_app.resizeHeight;
    }
  } else if (!g_app.enabled) {
    g_app.width = ww, g_app.height = wh;
    if (GR_Surface_Exists(Graphics_ApplicationSurfaceId())) GR_Surface_Free(Graphics_ApplicationSurfaceId(), true);
    Graphics_SetApplicationSurfaceId(kNoApplicationSurface);
  }
  // Must follow the block above, which compares it with the present state to notice the switch
  // back on.
  g_app.enabledLastFrame = g_app.enabled;
  Window_Settings().appSurfaceInUse = g_app.enabled;
  const bool surfaceOn = g_app.enabled && GR_Surface_Exists(Graphics_ApplicationSurfaceId());

  // Pre-draw.
  const bool mode3D = GR_D3D_Get3DMode();
  if (layerMode) GR_D3D_Set3DModeFlag(false);
  GR_D3D_SetViewport(0, 0, ww, wh);
  if (layerMode) {
    Camera_SetViewRect(CCameraManager::GetCamera(Camera_GetDefaultId()), 0, 0, float(ww), float(wh), 0);
    CCameraManager::SetActiveCamera(Camera_GetDefaultId());
  } else {
    GR_D3D_SetViewProjection(0, 0, float(ww), float(wh), 0);
  }
  DrawRoom_SetPortScale(1, 1);
  const int window[4] = {0, 0, ww, wh};
  // The window clear is tied to the pre-draw event. If an instance handles event 76, the clear
  // happens just before it and must not be repeated, or it would wipe what was drawn; if none
  // does, it is made up for just before event 77.
  const bool clearFlag = room->m_clearDisplay && surfaceOn;
  const bool clearedInPreDraw = DrawEvent_PerformWithClear(window, EVENT_DRAW, 76, clearFlag);
  const bool clearOwed = clearFlag && !clearedInPreDraw;
  if (layerMode) GR_D3D_Set3DModeFlag(mode3D);

  const bool onSurface = surfaceOn && GR_Surface_SetTarget(0, Graphics_ApplicationSurfaceId());
  Room_UpdateViews();
  room->SortTilesByDepth();

  int area[4];
  if (room->m_enableViews) {
    // Clears the whole target once ahead of all views, so views drawn later do not erase earlier
    // ones.
    if (room->m_viewClear) ClearTimed(Window_GetColour() | 0xFF000000u, 1.0f, 1);
    for (int i = 0; i < 8; ++i) {
      RoomView& v = *room->m_views[i];
      if (!v.visible) continue;
      DrawRoom_SetCurrentView(i);
      float kx, ky;
      // Kept to be set again after the view, because scripts run in between.
      DrawRoom_GetPortScale(kx, ky);
      bool viewSurface = false;
      if (v.surface >= 0 && GR_Surface_Exists(v.surface)) {
        // Geometry batched so far belongs to the old target. A view with its own surface fills
        // that surface and ignores its port rectangle.
        Graphics_Flush();
        if (layerMode) CCameraManager::SetActiveCamera(v.camera);
        viewSurface = GR_Surface_SetTarget(0, v.surface);
        GR_D3D_SetViewport(0, 0, GR_Surface_GetWidth(v.surface), GR_Surface_GetHeight(v.surface));
      } else {
        GR_D3D_SetViewport(Saturate_ToInt32(float(v.portX) * kx), Saturate_ToInt32(float(v.portY) * ky),
                           Saturate_ToInt32(float(v.portWidth) * kx), Saturate_ToInt32(float(v.portHeight) * ky));
      }
      CCamera* camera = nullptr;
      if (layerMode) {
        camera = CCameraManager::SetActiveCamera(v.camera);
        if (camera) {
          // The begin script may destroy the camera: a destroyed camera
          // is not applied (the projection before it stays).
          CCameraHold hold(camera);
          camera->RunBeginScript();
          if (!hold.Destroyed()) camera->Apply();
        }
      } else {
        GR_D3D_SetViewProjection(v.viewX, v.viewY, v.viewWidth, v.viewHeight, v.angle);
      }
      // Read back after the camera or projection is in place, so culling uses the bounds really in
      // force.
      CurrentArea(area);
      DrawTheRoom(area);
      if (viewSurface) GR_Surface_ResetTarget();
      DrawRoom_SetPortScale(kx, ky);
      if (layerMode) {
        // Asks for the active camera afresh, since the begin script or a draw event may have
        // destroyed or replaced the one set above.
        if (CCamera* active = CCameraManager::GetActiveCamera()) active->RunEndScript();
        CCameraManager::SetActiveCamera(-1);
      }
    }
    Graphics_Flush();
  } else {
    // Without views the whole room is stretched over the target, be it the application surface or
    // the window.
    DrawRoom_SetCurrentView(0);
    Graphics_Flush();
    int sw = g_app.width, sh = g_app.height;
    if (!surfaceOn) sw = ww, sh = wh;
    GR_D3D_SetViewport(0, 0, sw, sh);
    if (layerMode) {
      Camera_SetViewRect(CCameraManager::GetCamera(Camera_GetDefaultId()), 0, 0, float(room->m_width),
                         float(room->m_height), 0);
      CCameraManager::SetActiveCamera(Camera_GetDefaultId());
    } else {
      GR_D3D_SetViewProjection(0, 0, float(room->m_width), float(room->m_height), 0);
    }
    CurrentArea(area);
    DrawTheRoom(area);
  }

  if (onSurface) {
    const uint64_t start = Timing_Time();
    GR_Surface_ResetTarget();
    g_app.drawWait += int64_t(Timing_Time() - start);
  }

  // Post-draw.
  const bool mode3DPost = GR_D3D_Get3DMode();
  GR_D3D_Set3DModeFlag(false);
  StoreArea(window);
  GR_D3D_SetViewport(0, 0, ww, wh);
  GR_D3D_SetViewProjection(0, 0, float(ww), float(wh), 0);
  float kx, ky;
  DrawRoom_GetPortScale(kx, ky);
  DrawRoom_SetPortScale(1, 1);
  if (clearOwed) ClearTimed(Window_GetColour() | 0xFF000000u, 1.0f, 1);
  DrawEvent_Perform(window, EVENT_DRAW, 77);

  // The application surface's own target was released above, so a remaining entry comes from a
  // surface_set_target call without its reset.
  if (GR_Surface_StackDepth() != 0) {
    // The rest of the frame is not drawn, but the 3D mode the game had is
    // put back: left cleared, it would stay off for every later frame.
    GR_D3D_Set3DModeFlag(mode3DPost);
    GR_ScriptError("Unbalanced surface stack. You MUST use surface_reset_target() for each set.");
    return;
  }
  DrawRoom_SetPortScale(kx, ky);
  if (layerMode) GR_3D_SetDepth(0);
  // With drawing switched off the surface keeps its picture but is not copied, which leaves
  // showing it to the game.
  if (g_app.drawEnabled && surfaceOn)
    AppSurface_DrawToWindow(Graphics_ApplicationSurfaceId(), 0, 0, float(ww), float(wh), Window_State().keepAspect,
                            false, true);
  GR_D3D_Set3DModeFlag(mode3DPost);
  // The GUI and cursor are drawn with 3D mode off; the mode noted before post-draw returns at the
  // end of the frame.
  GR_3D_SetMode(false);
  if (!layerMode) GR_3D_SetDepth(0);

  // GUI.
  DrawRoom_SetGUIPass(true);
  GUI_Begin();
  CurrentArea(area);
  DrawEvent_Perform(area, EVENT_DRAW, 74);
  DrawEvent_Perform(area, EVENT_DRAW, 64);
  DrawEvent_Perform(area, EVENT_DRAW, 75);
  DrawRoom_SetGUIPass(false);

  // The cursor sprite.
  if (CSprite* cursor = Sprite_Data(g_cursor.sprite)) {
    // The last row moves the window's centre to the origin: in an 800 by 600 window the mouse at
    // (400, 300) lands on (0, 0), and at (0, 0) on (-400, -300).
    float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -float(ww) * 0.5f, -float(wh) * 0.5f, 16000, 1};
    Graphics_Flush();
    Graphics_SetMatrix(kMatrixView, view);
    const bool flag = GR_3D_Is2DProjection();
    GR_3D_Set2DProjection(true);
    SpriteDraw(cursor, float(g_cursor.frame), float(IO_State().mouseX), float(IO_State().mouseY), 1, 1, 0, 0xFFFFFF,
               1);
    GR_3D_Set2DProjection(flag);
  }
  GR_3D_SetMode(mode3DPost);
  DrawRoom_SetCurrentView(0);
}
