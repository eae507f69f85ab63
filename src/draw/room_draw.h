// The room drawing pass: one frame of the current room. It owns the
// application surface (the off-screen picture the room is drawn into and
// then scaled into the window) and fixes the order of a frame: pre-draw
// event, each visible view (viewport, target, projection, DrawTheRoom),
// post-draw event, the copy of the application surface into the window, the
// GUI pass and the cursor sprite.
#pragma once
#include <cstdint>

#include "draw/views.h"

// Draws the current room's frame.
void DrawRoom();
// Draws the room as seen through one view into the current target; area is
// the visible area (left, top, right, bottom).
void DrawTheRoom(const int area[4]);
// Copies the application surface into a window rectangle.
void AppSurface_DrawToWindow(int32_t surface, float x, float y, float width, float height, bool keepAspect,
                             bool interpolate, bool resetStates);
// Sizes the back buffer to the room's enabled views (or the room).
void Room_UpdateBackBufferSize();
// application_surface_enable and application_surface_draw_enable.
void AppSurface_SetEnabled(bool on);
bool AppSurface_IsEnabled();
void AppSurface_SetDrawEnabled(bool on);
bool AppSurface_IsDrawEnabled();
// Each turn of the process starts with the application surface drawn
// automatically and no resize asked for.
void AppSurface_ResetForTurn();
// A size asked for by surface_resize on the application surface.
void AppSurface_RequestResize(int width, int height);
// The cursor sprite drawn at the mouse after the GUI pass (cursor_sprite;
// -1 none) and its sub-image, the step counter: handed over by the step
// before each drawing pass.
void DrawRoom_SetCursor(int32_t sprite, int32_t frame);
// draw_enable_drawevent: while off the step draws nothing and the frame
// presents nothing (on again at the start of every turn and kept by saves).
bool DrawRoom_DrawEventsOn();
void DrawRoom_SetDrawEventsOn(bool on);
// Microseconds spent in clears and in releasing the application surface.
int64_t DrawRoom_GetDrawWait();

// Draws one instance: its draw event, else its sprite (shared by the walks
// of rooms with and without layers).
void DrawRoom_DrawInstance(class CInstance* inst);
// Clears the target with the window colour (the pre-draw event's clear).
void DrawRoom_ClearToWindowColour();

// Draw-event walks: a draw-type event (type 8) on the room's instances in
// drawing order, with the visible area stored first. The clearing form
// clears the target with the window colour just before the first instance
// that has the event performs it, and answers whether it cleared.
void DrawEvent_Perform(const int area[4], int type, int subtype);
bool DrawEvent_PerformWithClear(const int area[4], int type, int subtype, bool clear);
