// What the layer built-ins share: the target room, a layer argument (a name
// compared without ASCII case, or an id), an element argument of one kind,
// and results (reals, texts, arrays of reals).
#pragma once
#include <cstdint>

#include "value/rvalue.h"
#include "world/room_layers.h"

// The layer named (string) or numbered (anything else) by args[i] in the room.
CLayer* LayerArgs_Layer(CRoom* room, RValue* args, int i);
// The element numbered by args[i] in the room, when it is of the kind (0 any).
CLayerElementBase* LayerArgs_Element(CRoom* room, RValue* args, int i, int32_t kind, CLayer** layer = nullptr);
template <typename T>
T* LayerArgs_ElementOf(CRoom* room, RValue* args, int i, int32_t kind, CLayer** layer = nullptr) {
  return static_cast<T*>(LayerArgs_Element(room, args, i, kind, layer));
}
void LayerArgs_SetReal(RValue* result, double d);
void LayerArgs_SetText(RValue* result, const char* text);
// The result becomes a new array of n reals (all 0); its first element.
RValue* LayerArgs_SetArray(RValue* result, int32_t n);
// Raises "<name>() - wrong number of arguments" unless argc is the count;
// false then (the built-in returns its default).
bool LayerArgs_Count(const char* name, int argc, int count);
// The layer a built-in that makes an element adds it to (args[0] in the
// target room, *room set); null after the miss is reported with the text,
// as a script error or, with warn, a warning line.
CLayer* LayerArgs_CreatingLayer(RValue* args, CRoom** room, const char* missText, bool warn);
// Adds the new element to the layer, prepared at once when the room is the
// current room; its id becomes the result.
void LayerArgs_AddCreated(RValue* result, CRoom* room, CLayer* layer, CLayerElementBase* element);
