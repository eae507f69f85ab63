// Drawing of rooms with layers: the layers from the deepest to the nearest,
// each bracketed by its begin and end scripts, its elements in list order;
// and the draw-event walk that visits the instances layer by layer.
//
// Scripts and draw events may free layers and elements while a walk is on
// them: after each script or event the walk finds its place again by id and
// leaves a layer that is gone.
#pragma once
#include <cstdint>

#include "value/rvalue.h"

// Draws the current room's layers over the visible area (left, top, right, bottom).
void Room_DrawLayers(const int area[4]);
// Performs a draw-type event on the current room's instances layer by layer.
// With clear, the target is cleared with the window colour just before the
// first event performed (answers whether it cleared); with setDepth, each
// layer's depth (or the forced depth) becomes the 2D depth.
bool DrawEvent_PerformLayers(int type, int subtype, bool clear, bool setDepth);
// Runs a layer's begin or end script (a script index, -1 none, or a method)
// with the event context reading (layer id, type, subtype); an error report
// raised in it names the layer's script.
void Layer_RunScript(int32_t layerId, const RValue* script, bool end, int type, int subtype);
