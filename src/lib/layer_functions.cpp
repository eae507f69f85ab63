// The layer built-ins: whole layers (make, destroy, find, reorder, their
// properties and scripts), moving elements between layers, instances on
// layers, the target room and the forced drawing depth; the registrar of the
// whole family (the element and tile map built-ins live beside it).
//
// Every handler stores its default result first and leaves it on failure;
// wrong argument counts are script errors; misses are warnings on the error
// console or silent, built-in by built-in.
#include "lib/layer_functions.h"

#include <cstdio>

#include "base/console.h"
#include "assets/texture_info.h"
#include "game/resource_functions.h"
#include "value/arg_readers.h"
#include "value/instance.h"
#include "value/ref_array.h"
#include "value/script_error.h"
#include "vm/code_function.h"
#include "world/deferred_lists.h"
#include "world/layer_args.h"
#include "lib/layer_element_functions.h"
#include "lib/layer_sequence_functions.h"
#include "world/object.h"
#include "world/room.h"
#include "lib/tilemap_functions.h"

namespace {

using Args = RValue*;

// Asked afresh by each handler that needs a room, so a change of target takes effect with the next
// built-in called. The pointer may be null; several handlers test it themselves, others hand it on
// to the layer lookup.
CRoom* Target() { return Layer_GetTargetRoom(); }

// ---- whole layers -------------------------------------------------------------------

void F_LayerCreate(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  LayerArgs_SetReal(result, -1);
  // Only a lower bound is checked, since the name is optional: one argument gives a layer with a
  // generated name.
  if (argc < 1) {
    VM_Error("layer_create() - must have at least 1 argument");
    return;
  }
  CRoom* room = Target();
  const int32_t depth = KXGetInt32Sat(args, 0);
  const char* name = argc >= 2 ? KXGetString(args, 1) : nullptr;
  // A missing room is folded into the same null result as a failed creation, so both end in the
  // one error below.
  CLayer* layer = room ? Layer_CreateLayer(room, depth, name) : nullptr;
  if (!layer) {
    VM_Error("layer_create() - can't create layer");
    return;
  }
  // The generated name contains the layer's id, which is known only once the layer has been
  // created, so the name is set afterwards. An id of 26 gives "_layer_1a". The longest case is 6 +
  // 1 + 8 characters and the terminator, 16 bytes, well within the buffer.
  if (!name) {
    char text[32];
    std::snprintf(text, sizeof text, "%s_%x", "_layer", unsigned(layer->m_id));
    Layer_SetName(layer, text);
  }
  LayerArgs_SetReal(result, layer->m_id);
}

void F_LayerDestroy(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  LayerArgs_SetReal(result, -1);
  if (!LayerArgs_Count("layer_destroy", argc, 1)) return;
  CRoom* room = Target();
  CLayer* layer = LayerArgs_Layer(room, args, 0);
  if (!layer) {
    ErrorConsole->Output("layer_destroy() - layer not found in current room\n");
    return;
  }
  // Success leaves the result at -1 as well, so a script can't tell from it whether a layer was
  // destroyed.
  Layer_Destroy(room, layer->m_id);
}

void F_LayerExists(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  LayerArgs_SetReal(result, 0);
  if (!LayerArgs_Count("layer_exists", argc, 1)) return;
  // A missing layer is a normal answer here, so it stays 0 without a warning.
  if (LayerArgs_Layer(Target(), args, 0)) LayerArgs_SetReal(result, 1);
}

void F_LayerDepth(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  LayerArgs_SetReal(result, -1);
  if (argc != 2) {
    VM_Error("layer_depth() - wrong number of parameters");
    return;
  }
  CRoom* room = Target();
  if (!room) return;
  CLayer* layer = LayerArgs_Layer(room, args, 0);
  if (!layer) {
    ErrorConsole->Output("layer_depth() - can't find specified layer\n");
    return;
  }
  const int32_t depth = KXGetInt32Sat(args, 1);
  // Setting the depth a layer already has ends here, which spares its instances a needless entry
  // in the depth change queue.
  if (depth == layer->m_depth) return;
  Layer_SetDepth(room, layer, depth, false);
  // Instances carry a depth of their own, so the new value is copied to each one on the layer and
  // the change is queued. Without this they would keep the old depth while the layer has the new
  // one. Elements with no instance pointer are passed over; layer_add_instance makes such elements
  // from an id alone when the target room isn't the current one.
  for (CLayerElementBase* e = layer->m_pFirstElement; e; e = e->m_pNext) {
    if (e->m_type != LAYER_ELEMENT_INSTANCE) continue;
    if (CInstance* inst = static_cast<CLayerInstanceElement*>(e)->m_pInstance) {
      inst->i_depth = float(depth);
      Run_QueueDepthChange(inst);
    }
  }
}

void F_LayerElementMove(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  LayerArgs_SetReal(result, -1);
  if (argc != 2) {
    VM_Error("layer_element_move() - takes two parameters");
    return;
  }
  CRoom* room = Target();
  if (!room) {
    ErrorConsole->Output("layer_element_move() - room is invalid\n");
    return;
  }
  CLayerElementBase* e = Layer_FindElement(room, KXGetInt32Sat(args, 0));
  if (!e) {
    ErrorConsole->Output("layer_element_move() - can't find specified element\n");
    return;
  }
  // The target is looked up strictly by numeric id, not through LayerArgs_Layer as in most
  // handlers here. Both lookups finish before anything moves, so a bad element or target leaves
  // the room as it was.
  CLayer* target = Layer_FindById(room, KXGetInt32Sat(args, 1));
  if (!target) {
    ErrorConsole->Output("layer_element_move() - can't find target layer\n");
    return;
  }
  Layer_MoveElement(room, e, target);
}

void F_LayerAddInstance(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  LayerArgs_SetReal(result, -1);
  if (!LayerArgs_Count("layer_add_instance", argc, 2)) return;
  CRoom* room = Target();
  CLayer* layer = LayerArgs_Layer(room, args, 0);
  if (!layer) {
    VM_Error("layer_add_instance() - could not find specified layer in current room");
    return;
  }
  const int32_t id = KXGetInt32Sat(args, 1);
  // The two branches differ in what stands for the instance. In the current room a live CInstance
  // must exist, and a miss is a script error. In another room only the id is recorded in a new
  // element, with no check that such an instance exists.
  if (room == Room_Current()) {
    CInstance* inst = CInstance::Find(id);
    if (!inst) {
      VM_Error("layer_add_instance() - could not find specified instance");
      return;
    }
    // The instance leaves its old layer before it joins the new one, so it isn't listed on two
    // layers at once.
    Layer_RemoveInstance(room, inst);
    // The instance may have been the last of a dynamic layer: that layer is
    // gone, so the target is looked up again.
    if ((layer = LayerArgs_Layer(room, args, 0))) Layer_AddInstanceToLayer(room, layer, inst);
    return;
  }
  // The same move for a room that isn't running: if the id already sits on some layer, that
  // element is removed first, so the id doesn't end up listed twice.
  if (Layer_FindInstanceLayerId(room, id) != -1)
    Layer_RemoveInstanceElement(room, Layer_FindById(room, Layer_FindInstanceLayerId(room, id)), id);
  // Looked up again for the same reason as in the branch above: the removal may have taken the
  // layer with it. In that case nothing is added.
  if (!(layer = LayerArgs_Layer(room, args, 0))) return;
  CLayerInstanceElement* e = Layer_NewInstanceElement();
  // The element has two ids: the instance it stands for, and its own id, drawn from the room, by
  // which Layer_FindElement finds it. Both are set before the link, so the element enters the list
  // complete.
  e->m_instanceId = id;
  e->m_id = Layer_NewElementId(room);
  Layer_LinkElement(room, layer, e, false);
}

void F_LayerDestroyInstances(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  LayerArgs_SetReal(result, -1);
  if (argc != 1) {
    VM_Error("layer_destroy_instances() - takes one argument");
    return;
  }
  CRoom* room = Target();
  if (!room) return;
  CLayer* layer = LayerArgs_Layer(room, args, 0);
  if (!layer) {
    ErrorConsole->Output("layer_destroy_instances() - can't find specified layer\n");
    return;
  }
  // Kept as a plain number so that the check after each removal can ask the room for the layer
  // without reading through a pointer that may be stale by then.
  const int32_t layerId = layer->m_id;
  for (CLayerElementBase* e = layer->m_pFirstElement; e;) {
    // Other kinds of element stay on the layer; only instances are removed.
    if (e->m_type != LAYER_ELEMENT_INSTANCE) {
      e = e->m_pNext;
      continue;
    }
    // The neighbour is remembered by id, not by pointer, since the events run by the removal may
    // free it too. With no neighbour the id is -1 and the walk restarts at the head of the list.
    const int32_t prevId = e->m_pPrev ? e->m_pPrev->m_id : -1;
    if (CLayerElementBase* found = Layer_FindElement(room, e->m_id)) Layer_FreeElement(room, layer, found, true);
    // Destroy events may have changed the layer: the walk goes on from the
    // element before, found again, or from the start.
    if (Layer_FindById(room, layerId) != layer) return;
    // With elements 5 (a sprite), 6 and 7 (instances), removing 6 leaves prevId at 5; element 5 is
    // found again and its next is now 7. If 5 is gone or has moved to another layer, the walk
    // restarts at the first element. That is harmless, because sprites and the like are merely
    // stepped over again.
    CLayerElementBase* prev = prevId != -1 ? Layer_FindElement(room, prevId) : nullptr;
    e = prev && prev->m_pLayer == layer ? prev->m_pNext : layer->m_pFirstElement;
  }
}

void F_LayerForceDrawDepth(RValue*, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  if (argc != 2) {
    VM_Error("layer_force_draw_depth() - takes two parameters");
    return;
  }
  // Writes no result. Both values are stored together, so the depth is replaced even when forcing
  // is being switched off.
  const bool force = KXGetBool(args, 0);
  const float depth = float(KXGetInt32Sat(args, 1));
  g_Layers.forceDepth = force;
  // Limits the depth to -16000 through 16000: 20000 is stored as 16000, and -300 stays as it is.
  // layer_get_forced_depth reports this limited value, not the one passed in.
  g_Layers.forcedDepth = depth < -16000 ? -16000 : depth > 16000 ? 16000 : depth;
}

void F_InstanceDeactivateLayer(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  LayerArgs_SetReal(result, 0);
  if (!LayerArgs_Count("instance_deactivate_layer", argc, 1)) return;
  CLayer* layer = LayerArgs_Layer(Target(), args, 0);
  if (!layer) return;
  // Walks forward from the head and stops, rather than skips, at the first instance already
  // deactivated, so later ones aren't visited. Together with the walk in instance_activate_layer
  // this counts on active instances standing ahead of deactivated ones in the element list.
  for (CLayerElementBase* e = layer->m_pFirstElement; e; e = e->m_pNext) {
    if (e->m_type != LAYER_ELEMENT_INSTANCE) continue;
    CInstance* inst = static_cast<CLayerInstanceElement*>(e)->m_pInstance;
    if (!inst) continue;
    if (inst->m_instFlags & INSTFLAG_DEACTIVATED) break;
    inst->SetDeactivated(true);
    // The flag changes at once, while the follow-up work for the instance goes through a queue.
    Run_QueueActivationChange(inst);
  }
}

void F_InstanceActivateLayer(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  LayerArgs_SetReal(result, 0);
  if (!LayerArgs_Count("instance_activate_layer", argc, 1)) return;
  CLayer* layer = LayerArgs_Layer(Target(), args, 0);
  if (!layer) return;
  // The mirror of the deactivating walk: it starts at the tail and ends at the first instance that
  // is already active. Elements that aren't instances, or have no instance pointer, are skipped
  // and don't end it.
  for (CLayerElementBase* e = layer->m_pLastElement; e; e = e->m_pPrev) {
    if (e->m_type != LAYER_ELEMENT_INSTANCE) continue;
    CInstance* inst = static_cast<CLayerInstanceElement*>(e)->m_pInstance;
    if (!inst) continue;
    if (!(inst->m_instFlags & INSTFLAG_DEACTIVATED)) break;
    inst->SetDeactivated(false);
    Run_QueueActivationChange(inst);
  }
}

// ---- layer queries ----------------------------------------------------------------------

void F_LayerGetAll(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args) {
  LayerArgs_SetReal(result, -1);
  if (argc != 0) {
    VM_Error("layer_get_all() - doesn't take any arguments");
    return;
  }
  CRoom* room = Target();
  if (!room) return;
  // Two passes, because the array has to be sized before it is filled. Dynamic layers are left out
  // of both, so the two conditions must stay the same; if they differed, slots would stay unfilled
  // or layers would be cut off.
  int32_t n = 0;
  for (CLayer* l = room->m_layers.first; l; l = l->m_pNext) n += !l->m_dynamic;
  // The array takes the place of the -1 default. A room without countable layers gives an array of
  // length 0, while -1 means there was no room.
  RValue* out = LayerArgs_SetArray(result, n);
  int32_t i = 0;
  for (CLayer* l = room->m_layers.first; l && i < n; l = l->m_pNext)
    if (!l->m_dynamic) out[i++] = RValue_Real(l->m_id);
}

void F_LayerGetAllElements(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  LayerArgs_SetReal(result, -1);
  if (argc != 1) {
    VM_Error("layer_get_all_elements() - takes one argument");
    return;
  }
  CRoom* room = Target();
  if (!room) return;
  CLayer* layer = LayerArgs_Layer(room, args, 0);
  if (!layer) {
    ErrorConsole->Output("layer_get_all_elements() - can't find specified layer\n");
    return;
  }
  // The size comes from the layer's own counter instead of a counting pass. The loop is bounded by
  // both the list and n, so it can't write past the array if the two ever disagree. Elements of
  // every kind are included.
  const int32_t n = layer->m_elementCount;
  RValue* out = LayerArgs_SetArray(result, n);
  int32_t i = 0;
  for (CLayerElementBase* e = layer->m_pFirstElement; e && i < n; e = e->m_pNext) out[i++] = RValue_Real(e->m_id);
}

// The id, depth, position, speed, visibility and shader getters: one layer
// field each, with the built-in's default and its miss warning (or none).
template <typename F>
void LayerGetter(RValue* result, int argc, Args args, const char* name, double fallback, const char* warning, F field) {
  // The fallback is what a script sees both for a missing layer and for a wrong count. With a
  // fallback of 0, as for position and speed, a miss looks the same as a layer whose value really
  // is 0.
  LayerArgs_SetReal(result, fallback);
  if (!LayerArgs_Count(name, argc, 1)) return;
  CLayer* layer = LayerArgs_Layer(Target(), args, 0);
  if (!layer) {
    // A null warning makes the miss silent. The text goes through "%s" so that a percent sign in
    // it would not be read as a format.
    if (warning) ErrorConsole->Output("%s", warning);
    return;
  }
  // The field reader runs only once a layer has been found, so the small functions passed in need
  // no null test.
  LayerArgs_SetReal(result, field(layer));
}

void F_LayerGetDepth(RValue* r, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  // Here the fallback of -1 is also a possible depth, so only the console warning tells a miss
  // from a layer at depth -1.
  LayerGetter(r, argc, args, "layer_get_depth", -1, "layer_get_depth() - layer not found in current room\n",
              [](CLayer* l) { return double(l->m_depth); });
}
void F_LayerGetHspeed(RValue* r, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  LayerGetter(r, argc, args, "layer_get_hspeed", 0, nullptr, [](CLayer* l) { return double(l->m_hspeed); });
}
void F_LayerGetVspeed(RValue* r, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  LayerGetter(r, argc, args, "layer_get_vspeed", 0, nullptr, [](CLayer* l) { return double(l->m_vspeed); });
}
void F_LayerGetX(RValue* r, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  LayerGetter(r, argc, args, "layer_get_x", 0, nullptr, [](CLayer* l) { return double(l->m_x); });
}
void F_LayerGetY(RValue* r, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  LayerGetter(r, argc, args, "layer_get_y", 0, nullptr, [](CLayer* l) { return double(l->m_y); });
}
void F_LayerGetVisible(RValue* r, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  // The flag is turned into exactly 1 or 0, as script results here are reals.
  LayerGetter(r, argc, args, "layer_get_visible", 0,
              "layer_get_visible() - could not find specified layer in current room\n",
              [](CLayer* l) { return l->m_visible ? 1.0 : 0.0; });
}
void F_LayerGetShader(RValue* r, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  LayerGetter(r, argc, args, "layer_get_shader", -1, nullptr, [](CLayer* l) { return double(l->m_shader); });
}

void F_LayerGetId(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  LayerArgs_SetReal(result, -1);
  if (!LayerArgs_Count("layer_get_id", argc, 1)) return;
  // The argument is always read as a string and matched by name; numeric ids are not looked up
  // here. Where several layers might share a name, the choice is left to Layer_FindByName.
  if (CLayer* layer = Layer_FindByName(Target(), KXGetString(args, 0))) LayerArgs_SetReal(result, layer->m_id);
}

void F_LayerGetIdAtDepth(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  CRoom* room = Target();
  if (room && argc != 1) VM_Error("layer_get_id_at_depth() - takes a single argument");
  // Unlike its neighbours this handler stores no default at the start. No room, a wrong count and
  // no match all leave n at 0 and meet in the branch below.
  int32_t n = 0;
  const int32_t depth = room && argc == 1 ? KXGetInt32Sat(args, 0) : 0;
  if (room && argc == 1)
    for (CLayer* l = room->m_layers.first; l; l = l->m_pNext) n += !l->m_dynamic && l->m_depth == depth;
  // The answer is an array even on a miss, with -1 as its single entry, so scripts can index it
  // without checking the type first. Past this point n is above 0, which also proves that room
  // isn't null for the second pass.
  if (n == 0) {
    LayerArgs_SetArray(result, 1)[0] = RValue_Real(-1);
    return;
  }
  RValue* out = LayerArgs_SetArray(result, n);
  int32_t i = 0;
  // Has to use the same test as the counting loop. With three layers at depths 100, 200 and 100,
  // none dynamic, depth 100 gives n = 2 and the ids of the first and third in list order.
  for (CLayer* l = room->m_layers.first; l && i < n; l = l->m_pNext)
    if (!l->m_dynamic && l->m_depth == depth) out[i++] = RValue_Real(l->m_id);
}

void F_LayerGetName(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  LayerArgs_SetReal(result, -1);
  if (argc != 1) {
    VM_Error("layer_get_name() - takes a layer name or ID");
    return;
  }
  CRoom* room = Target();
  if (!room) return;
  CLayer* layer = LayerArgs_Layer(room, args, 0);
  if (!layer) {
    ErrorConsole->Output("layer_get_name() - can't find specified layer\n");
    return;
  }
  // An unnamed layer gives an empty text, which keeps it apart from the -1 of a missing layer.
  LayerArgs_SetText(result, layer->m_pName ? layer->m_pName : "");
}

void ScriptGetter(RValue* result, int argc, Args args, const char* name, bool begin) {
  LayerArgs_SetReal(result, -1);
  if (!LayerArgs_Count(name, argc, 1)) return;
  CLayer* layer = LayerArgs_Layer(Target(), args, 0);
  if (!layer) return;
  // The default is released before the stored script value is copied over it. The copy hands back
  // the value as it was set, whatever its type, and the layer keeps its own.
  RValue_Free(result);
  RValue_Copy(result, begin ? layer->m_beginScript.Get() : layer->m_endScript.Get());
}
void F_LayerGetScriptBegin(RValue* r, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  ScriptGetter(r, argc, args, "layer_get_script_begin", true);
}
void F_LayerGetScriptEnd(RValue* r, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  ScriptGetter(r, argc, args, "layer_get_script_end", false);
}

void F_LayerHasInstance(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  LayerArgs_SetReal(result, -1);
  if (!LayerArgs_Count("layer_has_instance", argc, 2)) return;
  CLayer* layer = LayerArgs_Layer(Target(), args, 0);
  if (!layer) {
    ErrorConsole->Output("layer_has_instance() - could not find specified layer in current room\n");
    return;
  }
  // The second argument may name an instance or an object, and its size decides: 100000 and above
  // is an instance id, anything below an object index. So 100005 is looked up as one instance,
  // while 12 asks whether some instance of object 12 is on the layer.
  const int32_t value = KXGetInt32Sat(args, 1);
  if (value >= 100000) {
    CInstance* inst = CInstance::Find(value);
    if (!inst) {
      ErrorConsole->Output("layer_has_instance() - could not find specified instance\n");
      return;
    }
    // The layer id stored in the instance counts only while the on-layer flag is set, so both are
    // tested. This path needs no walk through the elements.
    if ((inst->m_instFlags & INSTFLAG_ON_LAYER) && inst->m_layerId == layer->m_id) LayerArgs_SetReal(result, 1);
    return;
  }
  for (CLayerElementBase* e = layer->m_pFirstElement; e; e = e->m_pNext) {
    if (e->m_type != LAYER_ELEMENT_INSTANCE) continue;
    CInstance* inst = static_cast<CLayerInstanceElement*>(e)->m_pInstance;
    // An instance matches by its own object or by an ancestor of it, so asking for a parent object
    // finds instances of its children. The first match settles the answer; with none the result
    // stays -1, the same as for a missing layer.
    if (inst && (inst->i_objindex == value || (inst->m_pObject && inst->m_pObject->IsDescendantOf(value)))) {
      LayerArgs_SetReal(result, 1);
      return;
    }
  }
}

// ---- layer setters ----------------------------------------------------------------------

template <typename F>
void LayerSetter(RValue* result, int argc, Args args, const char* name, F apply) {
  // The result stays -1 whether or not the change was made, and a missing layer passes without a
  // warning.
  LayerArgs_SetReal(result, -1);
  if (!LayerArgs_Count(name, argc, 2)) return;
  // The callback runs only after the count has been checked, so it may read args[1] freely. It is
  // called before this function returns, which keeps its by-reference captures valid.
  if (CLayer* layer = LayerArgs_Layer(Target(), args, 0)) apply(layer);
}

void F_LayerX(RValue* r, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  LayerSetter(r, argc, args, "layer_x", [&](CLayer* l) { l->m_x = KXGetFloat(args, 1); });
}
void F_LayerY(RValue* r, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  LayerSetter(r, argc, args, "layer_y", [&](CLayer* l) { l->m_y = KXGetFloat(args, 1); });
}
void F_LayerHspeed(RValue* r, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  LayerSetter(r, argc, args, "layer_hspeed", [&](CLayer* l) { l->m_hspeed = KXGetFloat(args, 1); });
}
void F_LayerVspeed(RValue* r, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  LayerSetter(r, argc, args, "layer_vspeed", [&](CLayer* l) { l->m_vspeed = KXGetFloat(args, 1); });
}
void F_LayerShader(RValue* r, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  // The shader index is stored as given, with no check here that such a shader exists.
  LayerSetter(r, argc, args, "layer_shader", [&](CLayer* l) { l->m_shader = KXGetInt32Sat(args, 1); });
}
void F_LayerSetVisible(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  LayerArgs_SetReal(result, -1);
  if (!LayerArgs_Count("layer_set_visible", argc, 2)) return;
  CLayer* layer = LayerArgs_Layer(Target(), args, 0);
  // Written out instead of going through LayerSetter because this built-in warns about a missing
  // layer, while that helper stays silent.
  if (!layer) {
    ErrorConsole->Output("layer_set_visible() - could not find specified layer in current room\n");
    return;
  }
  layer->m_visible = KXGetBool(args, 1);
}
void F_LayerScriptBegin(RValue* r, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  LayerSetter(r, argc, args, "layer_script_begin", [&](CLayer* l) {
    Layer_SetBeginScript(l, &args[1]);
    // Tested after the set, on what the layer now holds, so an argument that leaves it without a
    // begin script doesn't call for the script instance.
    if (Layer_HasBeginScript(l)) Layer_EnsureScriptInstance();
  });
}
void F_LayerScriptEnd(RValue* r, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  LayerSetter(r, argc, args, "layer_script_end", [&](CLayer* l) {
    // Same order as for the begin script: store first, then ensure the instance if an end script
    // is really there.
    Layer_SetEndScript(l, &args[1]);
    if (Layer_HasEndScript(l)) Layer_EnsureScriptInstance();
  });
}

// ---- element queries --------------------------------------------------------------------

void F_LayerGetElementType(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  LayerArgs_SetReal(result, -1);
  if (argc != 1) {
    VM_Error("layer_get_element_type() - takes a single parameter");
    return;
  }
  CRoom* room = Target();
  if (!room) {
    ErrorConsole->Output("layer_get_element_type() - room is invalid\n");
    return;
  }
  CLayerElementBase* e = Layer_FindElement(room, KXGetInt32Sat(args, 0));
  if (!e) {
    ErrorConsole->Output("layer_get_element_type() - can't find specified element\n");
    return;
  }
  // Scripts receive the raw type number, so the numeric values of the LAYER_ELEMENT_ constants are
  // visible to them and can't be renumbered freely.
  LayerArgs_SetReal(result, e->m_type);
}

void F_LayerGetElementLayer(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  LayerArgs_SetReal(result, -1);
  if (argc != 1) {
    VM_Error("layer_get_element_layer() - takes a single parameter");
    return;
  }
  CRoom* room = Target();
  if (!room) {
    ErrorConsole->Output("layer_get_element_layer() - room is invalid\n");
    return;
  }
  CLayerElementBase* e = Layer_FindElement(room, KXGetInt32Sat(args, 0));
  if (!e) {
    ErrorConsole->Output("layer_get_element_layer() - can't find specified element\n");
    return;
  }
  // An element can be found in the room and still have no layer; this test keeps the line below
  // from reading through a null pointer.
  if (!e->m_pLayer) {
    ErrorConsole->Output("layer_get_element_layer() - element is not on a valid layer\n");
    return;
  }
  LayerArgs_SetReal(result, e->m_pLayer->m_id);
}

void F_LayerInstanceGetInstance(RValue* result, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  // The default here is -4, not the -1 used by most of the family. A missing element keeps it.
  LayerArgs_SetReal(result, -4);
  if (!LayerArgs_Count("layer_instance_get_instance", argc, 1)) return;
  // Answers with the id stored in the element, not with one read from an instance pointer, so it
  // also works for elements that layer_add_instance made from an id alone. The class and the type
  // constant have to name the same kind of element.
  if (auto* e = LayerArgs_ElementOf<CLayerInstanceElement>(Target(), args, 0, LAYER_ELEMENT_INSTANCE))
    LayerArgs_SetReal(result, e->m_instanceId);
}

// ---- target room and forced depth -------------------------------------------------------

void F_LayerSetTargetRoom(RValue*, KXObjectBase*, KXObjectBase*, int argc, Args args) {
  // Without an argument the choice is left as it was.
  if (argc >= 1) g_Layers.targetRoom = KXGetInt32Sat(args, 0);
}
// -1 is the stored value for no chosen room.
void F_LayerResetTargetRoom(RValue*, KXObjectBase*, KXObjectBase*, int, Args) { g_Layers.targetRoom = -1; }
void F_LayerGetTargetRoom(RValue* result, KXObjectBase*, KXObjectBase*, int, Args) {
  // Returns the stored number and not the room that is resolved from it, so after a reset this
  // gives -1 even though handlers may still find a room to work on.
  LayerArgs_SetReal(result, g_Layers.targetRoom);
}
void F_LayerGetForcedDepth(RValue* result, KXObjectBase*, KXObjectBase*, int, Args) {
  // Valid to ask while forcing is off: it then gives the depth last stored, so
  // layer_is_draw_depth_forced has to be asked as well to know whether that depth applies.
  LayerArgs_SetReal(result, g_Layers.forcedDepth);
}
void F_LayerIsDrawDepthForced(RValue* result, KXObjectBase*, KXObjectBase*, int, Args) {
  LayerArgs_SetReal(result, g_Layers.forceDepth ? 1 : 0);
}

}  // namespace

// The family in registration order: name, handler, argument count.
#define LAYER_FUNCTIONS(X)                                           \
  X("layer_get_id", F_LayerGetId, 1)                                 \
  X("layer_get_id_at_depth", F_LayerGetIdAtDepth, 1)                 \
  X("layer_get_depth", F_LayerGetDepth, 1)                           \
  X("layer_create", F_LayerCreate, 2)                                \
  X("layer_destroy", F_LayerDestroy, 1)                              \
  X("layer_destroy_instances", F_LayerDestroyInstances, 1)           \
  X("layer_add_instance", F_LayerAddInstance, 2)                     \
  X("layer_has_instance", F_LayerHasInstance, 2)                     \
  X("layer_set_visible", F_LayerSetVisible, 2)                       \
  X("layer_get_visible", F_LayerGetVisible, 1)                       \
  X("layer_exists", F_LayerExists, 1)                                \
  X("layer_x", F_LayerX, 2)                                          \
  X("layer_y", F_LayerY, 2)                                          \
  X("layer_get_x", F_LayerGetX, 1)                                   \
  X("layer_get_y", F_LayerGetY, 1)                                   \
  X("layer_hspeed", F_LayerHspeed, 2)                                \
  X("layer_vspeed", F_LayerVspeed, 2)                                \
  X("layer_get_hspeed", F_LayerGetHspeed, 1)                         \
  X("layer_get_vspeed", F_LayerGetVspeed, 1)                         \
  X("layer_script_begin", F_LayerScriptBegin, 2)                     \
  X("layer_script_end", F_LayerScriptEnd, 2)                         \
  X("layer_shader", F_LayerShader, 2)                                \
  X("layer_get_script_begin", F_LayerGetScriptBegin, 1)              \
  X("layer_get_script_end", F_LayerGetScriptEnd, 1)                  \
  X("layer_get_shader", F_LayerGetShader, 1)                         \
  X("layer_set_target_room", F_LayerSetTargetRoom, 1)                \
  X("layer_get_target_room", F_LayerGetTargetRoom, 0)                \
  X("layer_reset_target_room", F_LayerResetTargetRoom, 0)            \
  X("layer_get_all", F_LayerGetAll, 0)                               \
  X("layer_get_all_elements", F_LayerGetAllElements, 1)              \
  X("layer_get_name", F_LayerGetName, 1)                             \
  X("layer_depth", F_LayerDepth, 2)                                  \
  X("layer_get_element_layer", F_LayerGetElementLayer, 1)            \
  X("layer_get_element_type", F_LayerGetElementType, 1)              \
  X("layer_element_move", F_LayerElementMove, 2)                     \
  X("layer_force_draw_depth", F_LayerForceDrawDepth, 2)              \
  X("layer_is_draw_depth_forced", F_LayerIsDrawDepthForced, 0)       \
  X("layer_get_forced_depth", F_LayerGetForcedDepth, 0)              \
  LAYER_BACKGROUND_FUNCTIONS(X)                                      \
  LAYER_SPRITE_FUNCTIONS(X)                                          \
  X("instance_activate_layer", F_InstanceActivateLayer, 1)           \
  X("instance_deactivate_layer", F_InstanceDeactivateLayer, 1)       \
  TILEMAP_FUNCTIONS(X, X)                                            \
  LAYER_TILE_FUNCTIONS(X)                                            \
  LAYER_SEQUENCE_FUNCTIONS(X)                                        \
  X("layer_instance_get_instance", F_LayerInstanceGetInstance, 1)

// Turns the table into one Code_Function_Add call per row, in table order, including rows from the
// element, tile map and sequence headers. A handler that isn't listed in a table can't be reached
// from scripts through this registrar.
void InitLayerFunctions() {
// The semicolon sits inside the macro because the rows have no separator. The count passed on
// doesn't replace the handlers' own checks: layer_create is registered with 2 but accepts 1.
#define REGISTER_LAYER_FUNCTION(name, handler, count) Code_Function_Add(name, handler, count);
  LAYER_FUNCTIONS(REGISTER_LAYER_FUNCTION)
#undef REGISTER_LAYER_FUNCTION
}
