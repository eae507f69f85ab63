/*
 * Turns built-in arguments into layers and elements and writes built-in results. Lookups answer
 * null on a miss and leave the reporting to the caller, except LayerArgs_CreatingLayer, which
 * reports it. The result setters free the old value before storing, so a string or array held
 * there is released.
 */
#include "world/layer_args.h"

#include <cstring>

#include "value/arg_readers.h"
#include "value/ref_array.h"
#include "value/ref_string.h"
#include "base/console.h"
#include "value/script_error.h"
#include "world/room.h"

CLayer* LayerArgs_Layer(CRoom* room, RValue* args, int i) {
  if (!room) return nullptr;
  if (args[i].Kind() == KIND_STRING) return Layer_FindByName(room, KXGetString(args, i));
  return Layer_FindById(room, KXGetInt32Sat(args, i));
}

CLayerElementBase* LayerArgs_Element(CRoom* room, RValue* args, int i, int32_t kind, CLayer** layer) {
  if (layer) *layer = nullptr;
  if (!room) return nullptr;
  CLayerElementBase* e = Layer_FindElement(room, KXGetInt32Sat(args, i), layer);
  // An element of another kind counts as not found, so the layer already handed back is cleared
  // too.
  if (e && kind && e->m_type != kind) {
    if (layer) *layer = nullptr;
    return nullptr;
  }
  return e;
}

void LayerArgs_SetReal(RValue* result, double d) {
  RValue_Free(result);
  *result = RValue_Real(d);
}

void LayerArgs_SetText(RValue* result, const char* text) {
  RValue_Free(result);
  result->pRefString = RefString::Create(text, int32_t(std::strlen(text)));
  result->flags = 0;
  result->kind = KIND_STRING;
}

RValue* LayerArgs_SetArray(RValue* result, int32_t n) {
  RValue_Free(result);
  RValue_SetNewArray(result);
  (void)result->pArray->Resize(n);  // (an int32 length: only running out of memory fails it, which ends the process)
  // An empty array has no first element to point at, so n of 0 gives null.
  return n ? result->pArray->Element(0) : nullptr;
}

bool LayerArgs_Count(const char* name, int argc, int count) {
  if (argc == count) return true;
  VM_Error("%s() - wrong number of arguments", name);
  return false;
}

CLayer* LayerArgs_CreatingLayer(RValue* args, CRoom** room, const char* missText, bool warn) {
  *room = Layer_GetTargetRoom();
  // The room is handed back even when the layer is missing.
  CLayer* layer = LayerArgs_Layer(*room, args, 0);
  if (!layer) {
    if (warn)
      ErrorConsole->Output("%s", missText);
    else
      VM_Error("%s", missText);
  }
  return layer;
}

void LayerArgs_AddCreated(RValue* result, CRoom* room, CLayer* layer, CLayerElementBase* element) {
  // The last argument is true only for the current room; in another room the element is not
  // prepared yet.
  LayerArgs_SetReal(result, Layer_AddElement(room, layer, element, room == Room_Current()));
}
