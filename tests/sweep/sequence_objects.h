// The script-visible objects of the sequence model, made afresh for the
// sweeps: one sequence holding a track of every kind sequence_track_new
// makes (each with a keyframe and a key where it has them), message and moment keyframes, an animation curve with a
// channel and a point, played on a layer of the room (its sequence
// instance and, after a frame, its evaluation nodes). Made in the same
// order every time, so the object at an index is of the same kind and
// carries the same members in every set.
#pragma once
#include <string>
#include <vector>

#include "anim/keyframe_store.h"
#include "anim/sequence.h"
#include "anim/sequence_track.h"
#include "sweep/sweep_game.h"
#include "value/code_variable.h"
#include "value/variable_access.h"

namespace sweep {

// A built-in called by name; a script error it raises is caught there.
inline void Do(const char* name, std::vector<RValue> args) { g_game->Call(name, args, nullptr); }
inline RValue Made(const char* name, std::vector<RValue> args) {
  int id = -1;
  if (!Code_Function_Find(name, &id) || id < 0 || id >= g_BuiltinFunctions.count) return RValue_Real(-1);
  return g_game->CallEntry(g_BuiltinFunctions.entries[id], args, nullptr);
}
inline RValue CopyOf(const RValue& v) {
  RValue c;
  RValue_Copy(&c, &v);
  return c;
}
inline KXObjectBase* ObjectOf(const RValue& v) { return v.Kind() == KIND_OBJECT ? v.pObj : nullptr; }
inline RValue ObjectValue(KXObjectBase* obj) {
  RValue v;
  v.pObj = obj;
  v.flags = 0;
  v.kind = KIND_OBJECT;
  return v;
}

struct SequenceObjects {
  struct Named {
    const char* kind;
    KXObjectBase* obj;
  };
  std::vector<Named> objects;
  RValue held;  // every object made, in an array rooted in the global object (`root`)
  const char* root = "__sequence_objects";
  RValue sequence, curve, layer, element;

  // Stored as a script's store is, through the collector's write barrier:
  // `held` is old by the time later objects join it, and a store the
  // barrier did not see would leave them to the next young collection.
  void Keep(const RValue& v) { RValue_ArraySet(&held, &v, held.pArray->m_length); }
  RValue Make(const char* name, std::vector<RValue> args) {
    RValue v = Made(name, std::move(args));
    Keep(v);
    return v;
  }
  void Write(KXObjectBase* obj, const char* member, const RValue& value) {
    try {
      RValue copy = value;
      (void)Variable_SetValue_Direct(obj, Code_Variable_IdOf(member), ARRAY_NO_INDEX, &copy);  // (a refusal raises)
    } catch (const KXQVLException&) {
    }
    Code_ResetScratch();
  }
  RValue Array(const std::vector<RValue>& items) {
    RValue v;
    RValue_SetNewArray(&v);
    for (size_t i = 0; i < items.size(); ++i) RValue_ArraySet(&v, &items[i], int32_t(i));
    Keep(v);
    RValue_Free(&v);
    return held.pArray->m_pArray[held.pArray->m_length - 1];  // (held there: not counted)
  }

  // `nodes`: a frame runs so that the instance's evaluation nodes exist.
  void Build(bool nodes) {
    objects.clear();
    RValue_SetNewArray(&held);
    Root(root, &held);
    sequence = Make("sequence_create", {});
    objects.push_back({"sequence", ObjectOf(sequence)});
    curve = Make("animcurve_create", {});
    const RValue channel = Make("animcurve_channel_new", {});
    const RValue point = Make("animcurve_point_new", {});
    Write(ObjectOf(channel), "points", Array({point}));
    Write(ObjectOf(curve), "channels", Array({channel}));
    objects.push_back({"curve", ObjectOf(curve)});
    objects.push_back({"channel", ObjectOf(channel)});
    objects.push_back({"point", ObjectOf(point)});
    std::vector<RValue> tracks;
    // Every kind of track sequence_track_new makes (the message and moment
    // keyframes below have no track of their own), with a keyframe and a
    // key where the kind has them.
    for (int type = 0; type < 32; ++type) {
      if (type == 15 || type == 16) continue;
      const RValue track = Make("sequence_track_new", {RValue_Real(type)});
      if (!ObjectOf(track)) continue;
      tracks.push_back(track);
      objects.push_back({"track", ObjectOf(track)});
      const RValue keyframe = Make("sequence_keyframe_new", {RValue_Real(type)});
      if (!ObjectOf(keyframe)) continue;
      const RValue key = Make("sequence_keyframedata_new", {RValue_Real(type)});
      Write(ObjectOf(keyframe), "length", RValue_Real(60));
      Write(ObjectOf(keyframe), "channels", Array({key}));
      Write(ObjectOf(track), "keyframes", Array({keyframe}));
      objects.push_back({"keyframe", ObjectOf(keyframe)});
      objects.push_back({"key", ObjectOf(key)});
      if (CKeyFrameStore* store = static_cast<CSequenceBaseTrack*>(ObjectOf(track))->ResolveKeyframeStore())
        objects.push_back({"keyframe store", store});
    }
    for (int type : {15, 16}) {  // message and moment keyframes, in the sequence's stores
      const RValue keyframe = Make("sequence_keyframe_new", {RValue_Real(type)});
      const RValue key = Make("sequence_keyframedata_new", {RValue_Real(type)});
      Write(ObjectOf(keyframe), "channels", Array({key}));
      Write(ObjectOf(sequence), type == 15 ? "messageEventKeyframes" : "momentKeyframes", Array({keyframe}));
      objects.push_back({"keyframe", ObjectOf(keyframe)});
      objects.push_back({"key", ObjectOf(key)});
    }
    Write(ObjectOf(sequence), "tracks", Array(tracks));
    Write(ObjectOf(sequence), "length", RValue_Real(60));
    Write(ObjectOf(sequence), "loopmode", RValue_Real(SEQUENCE_LOOP));
    layer = Made("layer_create", {RValue_Real(0)});
    element = Made("layer_sequence_create", {CopyOf(layer), RValue_Real(32), RValue_Real(32), CopyOf(sequence)});
    const RValue instance = Make("layer_sequence_get_instance", {CopyOf(element)});
    if (ObjectOf(instance)) objects.push_back({"sequence instance", ObjectOf(instance)});
    if (!nodes || !ObjectOf(instance)) return;
    g_game->Frame();
    RValue active;
    try {
      Variable_GetValue_Direct(ObjectOf(instance), Code_Variable_IdOf("activeTracks"), ARRAY_NO_INDEX, &active, false,
                               false);
    } catch (const KXQVLException&) {
    }
    Code_ResetScratch();
    if (active.Kind() == KIND_ARRAY)
      for (int32_t i = 0; i < active.pArray->m_length; ++i)
        if (KXObjectBase* node = ObjectOf(active.pArray->m_pArray[i])) {
          Keep(active.pArray->m_pArray[i]);
          objects.push_back({"evaluation node", node});
        }
    RValue_Free(&active);
  }

  // The objects a script can destroy: the element (its instance and nodes
  // go with it), the sequence and the curve.
  void Destroy() {
    Do("layer_sequence_destroy", {CopyOf(element)});
    Do("sequence_destroy", {CopyOf(sequence)});
    Do("animcurve_destroy", {CopyOf(curve)});
  }

  // Whether nothing a script can destroy was destroyed: the sequence, the
  // curve and the element still stand.
  bool Whole() {
    auto yes = [](const char* name, std::vector<RValue> args) {
      RValue r = Made(name, std::move(args));
      const bool y = (r.Kind() == KIND_REAL || r.Kind() == KIND_BOOL) && r.val > 0.5;
      RValue_Free(&r);
      return y;
    };
    return !objects.empty() && yes("sequence_exists", {CopyOf(sequence)}) && yes("animcurve_exists", {CopyOf(curve)}) &&
           yes("layer_sequence_exists", {CopyOf(layer), CopyOf(element)});
  }

  void TearDown() {
    Do("layer_destroy", {CopyOf(layer)});
    Destroy();
    for (RValue* v : {&sequence, &curve, &layer, &element}) RValue_Free(v);
    RValue_Free(&held);
    RValue none = RValue_Real(0);
    Root(root, &none);
    objects.clear();
  }
};

}  // namespace sweep
