/*
 * Rebuilds a picture of the heap at each collection and walks it breadth first, judging the target
 * of each reference it reads. GCReferenceCheck owns the single CheckState behind g_check and
 * installs Check as the collector's mark hook. Check first compares the release counter and looks
 * for misplaced Property objects, then fills the sets of known objects in a Walk, adds the roots
 * and drains the queue. ForEachRef reads an object's references, and Walk::Add records, judges and
 * queues what they name. The state is one global, so two checkers must not be alive at once.
 */
#include "support/gc_reference_check.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "anim/anim_curve.h"
#include "anim/keyframe_store.h"
#include "anim/sequence.h"
#include "anim/sequence_track.h"
#include "anim/track_eval.h"
#include "anim/track_keys.h"
#include "data/ds_gc_proxy.h"
#include "data/ds_grid.h"
#include "data/ds_list.h"
#include "data/ds_map.h"
#include "data/ds_priority.h"
#include "data/ds_queue.h"
#include "data/ds_stack.h"
#include "data/ds_tables.h"
#include "assets/sprite.h"
#include "gfx/camera_manager.h"
#include "value/gc.h"
#include "value/instance.h"
#include "value/object_base.h"
#include "value/ref_array.h"
#include "value/script_exception.h"
#include "value/script_ref.h"
#include "vm/code_entry.h"
#include "vm/vm_error.h"
#include "world/room.h"
#include "world/room_layers.h"
#include "world/run_state.h"

namespace {

struct CheckState {
  std::vector<std::string> findings;
  // Once this many findings are kept, later ones are neither stored nor printed, since each
  // reporter returns before writing.
  size_t most = 20;
  long long collections = 0;
  int64_t unheldReleases = 0;  // GCRoots_UnheldReleases at the last collection
};
// Set for the lifetime of a GCReferenceCheck and read without a null test by the check functions,
// so the hook must be gone before this is.
CheckState* g_check = nullptr;

using Visit = void (*)(void* context, KXObjectBase* child, const char* edge);

// Pairs a plain function pointer with its context, so callbacks are captureless lambdas that cast
// the context back. Null children are dropped here, which lets the readers below pass fields
// untested.
struct Visitor {
  void* context;
  Visit visit;
  void operator()(KXObjectBase* child, const char* edge) const {
    if (child) visit(context, child, edge);
  }
};

// The kind is tested before the pointer is used, so a value of another kind gives no edge.
void ValueRef(const Visitor& v, const RValue* value, const char* edge) {
  const uint32_t k = value->Kind();
  if ((k == KIND_ARRAY || k == KIND_OBJECT || k == KIND_ACCESSOR) && value->pObj) v(value->pObj, edge);
}

// What a data structure keeps alive, as it pushes it for the collector (the
// containers hold plain values, not objects of their own).
void DataStructureRefs(int32_t kind, const void* container, const Visitor& v) {
  // The callers pass table slots and proxy containers untested, so an empty one ends here.
  if (!container) return;
  // The collector's own mark list serves as scratch space: the pushes land after the entries
  // already there, are read back from that point, and are then cut off. With markCount at 40 and
  // three pushes, entries 40 to 42 are visited and the count returns to 40.
  const int before = g_GC.markCount;
  const bool draining = g_GC.markDraining;
  g_GC.markDraining = true;  // every push is taken, unread
  switch (kind) {
    case DS_GCPROXY_MAP: static_cast<const CDS_Map*>(container)->PushMarks(); break;
    case DS_GCPROXY_LIST: static_cast<const CDS_List*>(container)->PushMarks(); break;
    case DS_GCPROXY_STACK: static_cast<const CDS_Stack*>(container)->PushMarks(); break;
    case DS_GCPROXY_QUEUE: static_cast<const CDS_Queue*>(container)->PushMarks(); break;
    case DS_GCPROXY_GRID: static_cast<const CDS_Grid*>(container)->PushMarks(); break;
    case DS_GCPROXY_PRIORITY: static_cast<const CDS_Priority*>(container)->PushMarks(); break;
    default: break;
  }
  g_GC.markDraining = draining;
  for (int i = before; i < g_GC.markCount; ++i) v(g_GC.markList[i].obj, "data structure entry");
  // Without this reset the scratch entries would stay in the collector's list as though its own
  // marking had pushed them.
  g_GC.markCount = before;
}

// Follows parent, child and sibling links in both directions, so reaching one track leads to its
// whole tree. The cycles this makes end in Walk::Add, which takes an object once.
void TrackRefs(CSequenceBaseTrack* t, const Visitor& v) {
  for (int32_t i = 0; i < t->ownedResourceCount; ++i) v(t->ownedResources[i], "track owned curve");
  v(t->parent, "track parent");
  v(t->listOwner, "track list owner");
  v(t->firstChild, "track first child");
  v(t->lastChild, "track last child");
  v(t->prevSibling, "track previous sibling");
  v(t->nextSibling, "track next sibling");
  v(t->GetKeyframeStore(), "track's own keyframe store");
  if (t->tags)
    if (TrackTag** link = t->tags->Find(TAG_LINK)) v(static_cast<TagLink*>(*link)->linkedTrack, "track link");
  // Clip mask tracks share the object kind of other tracks, so the concrete type has to be found
  // by a cast.
  if (auto* clip = dynamic_cast<CSequenceClipMaskTrack*>(t)) {
    v(clip->maskTrack, "clip mask track");
    v(clip->subjectTrack, "clip subject track");
  }
}

// Every reference the object holds, read from its fields.
void ForEachRef(KXObjectBase* obj, const Visitor& v) {
  // The prototype, member cells and slot cells are read whatever the object's kind; the switch
  // below adds the fields particular to one kind.
  v(obj->m_prototype, "prototype");
  if (obj->m_yyvarsMap) {
    int32_t cursor = 0;
    while (PropertyMap::Entry* e = obj->m_yyvarsMap->NextEntry(cursor)) ValueRef(v, e->value, "member cell");
  }
  // Runs over the capacity, not a count of used slots; ValueRef passes over the cells that name no
  // object.
  if (obj->m_slots)
    for (int i = 0; i < obj->m_slotCapacity; ++i) ValueRef(v, &obj->m_slots[i], "slot cell");
  switch (obj->m_objectKind) {
    case OBJKIND_ARRAY: {
      auto* a = static_cast<RefDynamicArrayOfRValue*>(obj);
      for (int32_t i = 0; i < a->m_length; ++i) ValueRef(v, &a->m_pArray[i], "array element");
      break;
    }
    case OBJKIND_CONTAINER:
      // The collector's own holds (the root container) are not read: the
      // holders outside the graph are read from their records instead
      // (NativeHolders).
      if (auto* p = dynamic_cast<DS_GCProxy*>(obj)) DataStructureRefs(p->m_kind, p->m_container, v);
      break;
    case OBJKIND_SCRIPTREF: {
      auto* r = static_cast<CScriptRef*>(obj);
      ValueRef(v, &r->m_environment, "function environment");
      ValueRef(v, &r->m_boundSelf, "function bound self");
      v(r->m_extraObject, "function extra object");
      break;
    }
    // An object of this kind that is not a CInstance fails the cast and adds no further edge.
    case OBJKIND_INSTANCE:
      if (auto* inst = dynamic_cast<CInstance*>(obj)) v(inst->m_pSequenceInstance, "instance's sequence instance");
      break;
    case OBJKIND_SEQUENCE: {
      auto* s = static_cast<CSequence*>(obj);
      v(s->messageEventKeyframes, "sequence message keyframes");
      v(s->momentKeyframes, "sequence moment keyframes");
      v(s->firstTrack, "sequence first track");
      v(s->lastTrack, "sequence last track");
      break;
    }
    case OBJKIND_SEQUENCE_INSTANCE: {
      auto* si = static_cast<CSequenceInstance*>(obj);
      // The sequence is kept as an index, so the manager has to turn it into an object before it
      // can be visited.
      v(CSequenceManager::GetSequence(si->sequenceIndex), "sequence instance's sequence");
      v(si->firstEvalNode, "sequence instance's first node");
      int32_t cursor = 0;
      // The entries hold instance ids, not pointers. A negative id is skipped, and an id that
      // finds no instance gives a null that the Visitor drops.
      while (auto* e = si->instancesByTrackPath.Next(cursor))
        if (e->value.instanceId >= 0) v(CInstance::Find(e->value.instanceId), "sequence instance's instance");
      break;
    }
    case OBJKIND_SEQUENCE_TRACK: TrackRefs(static_cast<CSequenceBaseTrack*>(obj), v); break;
    case OBJKIND_ANIMCURVE: {
      auto* c = static_cast<CAnimCurve*>(obj);
      for (int32_t i = 0; i < c->channelCount; ++i) v(c->channels[i], "curve channel");
      break;
    }
    case OBJKIND_ANIMCURVE_CHANNEL: {
      auto* c = static_cast<CAnimCurveChannel*>(obj);
      for (int32_t i = 0; i < c->pointCount; ++i) v(c->points[i], "channel point");
      break;
    }
    case OBJKIND_KEYFRAME_STORE: {
      auto* s = static_cast<CKeyFrameStore*>(obj);
      for (int32_t i = 0; i < s->count; ++i) v(s->keyframes[i], "store keyframe");
      break;
    }
    case OBJKIND_KEYFRAME: {
      auto* k = static_cast<Keyframe*>(obj);
      int32_t cursor = 0;
      while (TrackKeyMap::Entry* e = k->channels->NextEntry(cursor)) v(e->value, "keyframe channel key");
      break;
    }
    // One object kind covers several key classes, so each cast is tried on its own and a key
    // matching neither adds nothing.
    case OBJKIND_TRACK_KEY:
      if (auto* sk = dynamic_cast<CSequenceTrackKey*>(obj)) v(sk->GetSequence(), "sequence key's sequence");
      if (auto* ck = dynamic_cast<CCurveTrackKey*>(obj)) {
        v(ck->GetTableCurve(), "key's curve");
        v(ck->embeddedCurve, "key's embedded curve");
      }
      break;
    // The next, parent and first-child links tie the nodes together, so the first node held by a
    // sequence instance leads to the rest.
    case OBJKIND_TRACK_EVAL_NODE: {
      auto* n = static_cast<TrackEvalNode*>(obj);
      v(n->track, "node track");
      v(n->assetSequence, "node sequence");
      v(n->next, "node next");
      v(n->parent, "node parent");
      v(n->activeTracks, "node first child");
      break;
    }
    default: break;
  }
}

// Reads the object's fields, so it must be given objects still in memory. Report meets this by
// testing the target against the registered set; the parents it describes came through the work
// queue, which takes known objects.
std::string Describe(const KXObjectBase* obj) {
  char text[160];
  std::snprintf(text, sizeof text, "%s %p (kind %d, slot %d, generation %d%s)",
                obj->m_objectKind == OBJKIND_ARRAY ? "array" : "object", static_cast<const void*>(obj),
                obj->m_objectKind, obj->m_gcSlot, obj->m_generation,
                GC_GetGeneration(obj) < 0 ? ", outside the table" : "");
  return text;
}

// The state of one collection's walk. The sets of known objects must be filled before the first
// Add, because Add decides by them whether a pointer may be read.
struct Walk {
  // The first set holds what the slot table lists; the second holds the held arrays and the freed
  // arrays still waiting, which are walked but not tested for survival.
  std::unordered_set<const KXObjectBase*> registered, outside;
  // Registered arrays a holder outside the object graph counts: the
  // collection that finds them unreachable keeps them whole (they are
  // walked, not reported).
  std::unordered_set<const KXObjectBase*> keptWhole;
  // Serves both as the visited set and as the way back: each object maps to the parent and edge
  // that reached it first. A root has a null parent, and its edge is the root's name.
  std::unordered_map<const KXObjectBase*, std::pair<const KXObjectBase*, const char*>> from;
  std::deque<KXObjectBase*> work;
  int generation = 0;

  void Add(KXObjectBase* obj, const KXObjectBase* parent, const char* edge) {
    if (!obj || from.count(obj)) return;
    // Recorded before the tests below, so a bad pointer reached by many references is reported
    // once.
    from[obj] = {parent, edge};
    // Compares addresses alone; a pointer found in neither set is never followed or queued.
    if (!registered.count(obj) && !outside.count(obj)) {
      // Not read: it may have been freed.
      Report(obj, parent, edge, "is not registered (freed, or pooled)");
      return;
    }
    if (registered.count(obj) && !keptWhole.count(obj) && !GC_SurvivesCollection(obj))
      Report(obj, parent, edge, "is about to be freed");
    // An object about to be freed is queued as well, so what hangs from it is judged too. One
    // missed mark can therefore give a run of findings, with those nearer the roots first.
    work.push_back(obj);
  }

  void Report(const KXObjectBase* obj, const KXObjectBase* parent, const char* edge, const char* what) {
    if (g_check->findings.size() >= g_check->most) return;
    char text[96];
    std::snprintf(text, sizeof text, "collection of generation %d: ", generation);
    std::string line = text;
    // An unregistered target is named by its address as a decimal number, since Describe would
    // read its fields.
    line += registered.count(obj) ? Describe(obj) : "object " + std::to_string(reinterpret_cast<uintptr_t>(obj));
    line += std::string(" ") + what + ", reached by " + edge + " from ";
    line += parent ? Describe(parent) : "a root";
    // The path back to the root.
    int steps = 0;
    // Prints at most eight steps. If A is a root that holds B, B holds C, and C holds the target,
    // the line names C, then the edge from B to C, then the edge from A to B.
    for (const KXObjectBase* p = parent; p && steps < 8; ++steps) {
      const auto& back = from[p];
      if (!back.first) break;
      line += std::string(" <- ") + back.second + " of " + Describe(back.first);
      p = back.first;
    }
    {
      // Follows the parents to the end without the eight-step limit, so a long chain still names
      // its root. With no parent the line already gives the root's name as its edge.
      const KXObjectBase* top = parent;
      while (top && from[top].first) top = from[top].first;
      if (top) line += std::string(" [root: ") + from[top].second + "]";
    }
    // For a target about to be freed, "yes" means its direct holder is kept, so the mark was lost
    // at this very edge; "no" means the holder is going too, or that the target is itself a root.
    line += std::string(" (survives: ") + (parent && GC_SurvivesCollection(parent) ? "yes" : "no") + ")";
    g_check->findings.push_back(line);
    std::fprintf(stderr, "GC reference check: %s\n", line.c_str());
  }
};

// A native object's member is a cell holding a Property object bound to
// the object itself; the Property object is never a script's value. Every
// value the heap holds is read: a Property object anywhere else (in another
// object's cell, an array, a function's values, the thrown value) is a
// finding, whether or not its object still lives.
void CheckPropertyHolders() {
  auto report = [](const KXObjectBase* holder, const RValue* v, const char* where) {
    if (!Object_IsProperty(v) || g_check->findings.size() >= g_check->most) return;
    // Slot 0 of a Property object carries the pointer to the object it is bound to. It is compared
    // and printed but not followed, so that object may already be gone.
    const RValue* context = v->pObj->PeekSlot(0);
    // The one accepted place: a member cell of the very object the Property is bound to. A slot
    // cell or array element of that same object is still a finding.
    if (holder && context && context->ptr == holder && std::strcmp(where, "member cell") == 0) return;
    char text[200];
    std::snprintf(text, sizeof text, "a native member's Property object %p (of object %p) is held by the %s of %s %p",
                  static_cast<const void*>(v->pObj), context ? context->ptr : nullptr, where,
                  holder ? "object" : "nothing", static_cast<const void*>(holder));
    g_check->findings.push_back(text);
    std::fprintf(stderr, "GC reference check: %s\n", text);
  };
  const GCSlotTable& t = g_GC.table;
  // Reads the table straight through rather than by reachability, so a misplaced Property object
  // is found even in an object nothing refers to.
  for (int32_t s = 0; s < t.capacity; ++s) {
    KXObjectBase* obj = t.objects[s];
    if (!obj) continue;
    if (obj->m_yyvarsMap) {
      int32_t cursor = 0;
      while (PropertyMap::Entry* e = obj->m_yyvarsMap->NextEntry(cursor)) report(obj, e->value, "member cell");
    }
    if (obj->m_slots)
      for (int i = 0; i < obj->m_slotCapacity; ++i) report(obj, &obj->m_slots[i], "slot cell");
    if (obj->m_objectKind == OBJKIND_ARRAY) {
      auto* a = static_cast<RefDynamicArrayOfRValue*>(obj);
      for (int32_t i = 0; i < a->m_length; ++i) report(obj, &a->m_pArray[i], "array element");
    } else if (obj->m_objectKind == OBJKIND_SCRIPTREF) {
      report(obj, &static_cast<CScriptRef*>(obj)->m_environment, "function environment");
      report(obj, &static_cast<CScriptRef*>(obj)->m_boundSelf, "function bound self");
    }
  }
  // Held arrays are kept in a list of their own, so their elements are read from there as well.
  for (int i = 0; i < g_GC.heldArrays.count; ++i)
    if (auto* a = static_cast<RefDynamicArrayOfRValue*>(g_GC.heldArrays.items[i]))
      for (int32_t e = 0; e < a->m_length; ++e) report(a, &a->m_pArray[e], "array element");
  report(nullptr, &g_ScriptException.value, "thrown value");
}

// The holders outside the object graph, each read from its own record (the
// collector's root container is not read): what a camera's or a layer's
// script slot, the unhandled-exception handler, a room's instance lists,
// the carried instances, the instances scripts of layers and cameras run
// on, the tables of sequences, sequence instances and curves, the sprites'
// sequences, the data structures and the code entries' statics keep must
// outlive every collection. An unheld object any of them names is a
// finding, however the holder keeps it.
void NativeHolders(Walk& walk) {
  // Whatever is added in this function gets a null parent, which makes it a root whose edge text
  // names the holder. Add ignores null, so the tables' empty slots need no test.
  auto value = [&](const RValue* v, const char* what) {
    const uint32_t k = v->Kind();
    if ((k == KIND_ARRAY || k == KIND_OBJECT || k == KIND_ACCESSOR) && v->pObj) walk.Add(v->pObj, nullptr, what);
  };
  for (int32_t i = 0; i < CCameraManager::GetCapacity(); ++i)
    if (const CCamera* c = CCameraManager::GetCamera(i)) {
      value(c->GetBeginScript(), "a camera's begin script");
      value(c->GetEndScript(), "a camera's end script");
      value(c->GetUpdateScript(), "a camera's update script");
    }
  walk.Add(CCameraManager::GetScriptInstance(), nullptr, "the instance camera scripts run on");
  walk.Add(g_Layers.scriptInstance, nullptr, "the instance layer scripts run on");
  value(g_VMError.unhandledHandler.Get(), "the unhandled-exception handler");
  // The current room can also stand among the live rooms; the set lets each room be read once.
  std::unordered_set<const CRoom*> rooms;
  auto room = [&](CRoom* r) {
    if (!r || !rooms.insert(r).second) return;
    for (CLayer* l = r->m_layers.first; l; l = l->m_pNext) {
      value(l->m_beginScript.Get(), "a layer's begin script");
      value(l->m_endScript.Get(), "a layer's end script");
    }
    // Active and deactivated instances are separate lists, but both are chained through
    // m_pNextDepth.
    for (CInstance* inst = r->m_active.head; inst; inst = inst->m_pNextDepth)
      walk.Add(inst, nullptr, "a room's instance list");
    for (CInstance* inst = r->m_deactivated.head; inst; inst = inst->m_pNextDepth)
      walk.Add(inst, nullptr, "a room's list of deactivated instances");
  };
  room(Room_Current());
  const RunState& run = Run_State();
  for (int32_t i = 0; i < run.liveRoomCount; ++i) room(run.liveRooms[i]);
  for (int32_t i = 0; i < run.carriedCount; ++i) walk.Add(run.carried[i], nullptr, "the carried instances");
  const CSequenceManager& sequences = g_SequenceManager;
  for (int32_t i = 0; i < sequences.sequenceLength; ++i)
    walk.Add(sequences.sequences[i], nullptr, "the sequence table");
  for (int32_t i = 0; i < sequences.instanceLength; ++i)
    walk.Add(sequences.instances[i], nullptr, "the sequence instance table");
  for (int32_t i = 0; i < g_AnimCurveManager.length; ++i)
    walk.Add(g_AnimCurveManager.curves[i], nullptr, "the curve table");
  for (int32_t i = 0; i < Sprite_Count(); ++i)
    if (const CSprite* sprite = Sprite_Data(i)) walk.Add(sprite->m_pSequence, nullptr, "a sprite's sequence");
  // Entries of script-visible data structures become roots too: the callback passes a null parent
  // to Add in place of a holder.
  Visitor entry{&walk, [](void* w, KXObjectBase* c, const char* e) { static_cast<Walk*>(w)->Add(c, nullptr, e); }};
  // Generic because the tables differ in their container type; it needs just a count and an array
  // of slots, with the kind telling DataStructureRefs which type to cast back to.
  auto table = [&](const auto& t, int32_t kind) {
    for (int32_t i = 0; i < t.count; ++i) DataStructureRefs(kind, t.slots[i], entry);
  };
  table(g_DsTables.maps, DS_GCPROXY_MAP);
  table(g_DsTables.lists, DS_GCPROXY_LIST);
  table(g_DsTables.stacks, DS_GCPROXY_STACK);
  table(g_DsTables.queues, DS_GCPROXY_QUEUE);
  table(g_DsTables.grids, DS_GCPROXY_GRID);
  table(g_DsTables.priorities, DS_GCPROXY_PRIORITY);
  for (const CCode* code = g_Code.list.head; code; code = code->m_pNext)
    walk.Add(code->m_pStaticObject, nullptr, "a code entry's statics");
}

// A holder that let go of a hold it never took (GCRoots_UnheldReleases)
// took another holder's: named at the next collection while the game runs.
void CheckUnheldReleases() {
  // The counter is a running total, so the difference is what happened since the last check: 5
  // then and 7 now reports 2 times.
  const int64_t now = GCRoots_UnheldReleases();
  if (now == g_check->unheldReleases) return;
  const int64_t more = now - g_check->unheldReleases;
  // Moved forward before the tests below, so releases counted while there is no global object are
  // dropped, not reported at a later collection.
  g_check->unheldReleases = now;
  if (!g_GC.globalObject || g_check->findings.size() >= g_check->most) return;
  const std::string line = "a holder outside the object graph let go of a hold it never took (" +
                           std::to_string(more) + " times since the last collection)";
  g_check->findings.push_back(line);
  std::fprintf(stderr, "GC reference check: %s\n", line.c_str());
}

// Called by the collector through GC_SetMarkCheck once marking is done, when GC_SurvivesCollection
// can tell what will be kept. It must leave the collector's lists as it found them.
void Check(int generation) {
  ++g_check->collections;
  CheckUnheldReleases();
  CheckPropertyHolders();
  Walk walk;
  walk.generation = generation;
  const GCSlotTable& t = g_GC.table;
  // Both sets of known objects are completed before the first root is added; otherwise Add would
  // report live objects as unregistered.
  for (int32_t s = 0; s < t.capacity; ++s)
    if (t.objects[s]) walk.registered.insert(t.objects[s]);
  for (int i = 0; i < g_GC.heldArrays.count; ++i) walk.outside.insert(g_GC.heldArrays.items[i]);
  // Arrays freed and waiting to be settled: those a holder outside them
  // still counts become held arrays.
  const GCPointerList& waiting = g_GC.deferral.arrays;
  // For each waiting array, how many references to it come from other waiting arrays or from
  // itself. The entries are made first, in a pass of their own, because the counting pass uses
  // their presence to recognise a waiting array.
  std::unordered_map<const KXObjectBase*, int32_t> internal;
  for (int i = 0; i < waiting.count; ++i)
    if (waiting.items[i]) internal[waiting.items[i]] = 0;
  for (int i = 0; i < waiting.count; ++i) {
    auto* a = static_cast<RefDynamicArrayOfRValue*>(waiting.items[i]);
    if (!a) continue;
    walk.outside.insert(a);
    for (int32_t e = 0; e < a->m_length; ++e)
      if (a->m_pArray[e].Kind() == KIND_ARRAY && internal.count(a->m_pArray[e].pArray)) ++internal[a->m_pArray[e].pArray];
  }

  walk.Add(g_GC.globalObject, nullptr, "the global object");
  {
    int32_t cursor = 0;
    // Objects in this set are taken as roots because the collector keeps them for references that
    // younger generations need not show.
    while (ObjectSet::Entry* e = g_GC.generations[3].m_rememberedSet.NextEntry(cursor))
      walk.Add(e->value, nullptr, "the oldest generation's remembered set");
  }
  // The special roots count as roots only while a room exists.
  if (g_GC.roomExists)
    for (KXObjectBase* r : g_GC.specialRoots)
      if (r) walk.Add(r, nullptr, "a special root");
  for (int i = 0; i < g_GC.writeTargetCount; ++i)
    if (g_GC.writeTargets[i]) walk.Add(g_GC.writeTargets[i], nullptr, "a write target");
  for (int i = 0; i < g_GC.heldArrays.count; ++i) walk.Add(g_GC.heldArrays.items[i], nullptr, "a held array");
  if (g_GC.gameRunning)
    for (int i = 0; i < waiting.count; ++i) {
      auto* a = static_cast<RefDynamicArrayOfRValue*>(waiting.items[i]);
      // Counts left after those from waiting arrays are taken off belong to some other holder. A
      // count of 3 with 2 internal leaves 1 and makes a root; 2 with 2 leaves none, so the arrays
      // merely hold each other.
      if (a && a->m_refCount - internal[a] >= 1) walk.Add(a, nullptr, "a freed array still counted");
    }
  for (int i = 0; i < g_GC.disposeQueue.count; ++i) walk.Add(g_GC.disposeQueue.items[i], nullptr, "a dispose call");
  // Registered arrays that a holder outside the object graph counts (a
  // native value): more counts than the heap's cells, elements and
  // function environments account for.
  if (g_GC.gameRunning) {
    // How many references to each array were found in the heap, to be set against the array's own
    // count.
    std::unordered_map<const KXObjectBase*, int32_t> holders;
    auto count = [&](const RValue* v) {
      if (v->Kind() == KIND_ARRAY && v->pArray) ++holders[v->pArray];
    };
    // Reads the places where a counted value can sit: member cells, slot cells, array elements and
    // a function's two values. Native pointer fields are left out, as they are not RValues.
    auto countIn = [&](KXObjectBase* obj) {
      if (obj->m_yyvarsMap) {
        int32_t cursor = 0;
        while (PropertyMap::Entry* e = obj->m_yyvarsMap->NextEntry(cursor)) count(e->value);
      }
      if (obj->m_slots)
        for (int i = 0; i < obj->m_slotCapacity; ++i) count(&obj->m_slots[i]);
      if (obj->m_objectKind == OBJKIND_ARRAY) {
        auto* a = static_cast<RefDynamicArrayOfRValue*>(obj);
        for (int32_t i = 0; i < a->m_length; ++i) count(&a->m_pArray[i]);
      } else if (obj->m_objectKind == OBJKIND_SCRIPTREF) {
        count(&static_cast<CScriptRef*>(obj)->m_environment);
        count(&static_cast<CScriptRef*>(obj)->m_boundSelf);
      }
    };
    for (int32_t s = 0; s < t.capacity; ++s)
      if (t.objects[s]) countIn(t.objects[s]);
    // Arrays outside the table hold references too; without them, an array stored in a held array
    // would seem to be counted from outside the graph.
    for (const KXObjectBase* o : walk.outside) countIn(const_cast<KXObjectBase*>(o));
    for (int32_t s = 0; s < t.capacity; ++s)
      if (t.objects[s] && t.objects[s]->m_objectKind == OBJKIND_ARRAY) {
        auto* a = static_cast<RefDynamicArrayOfRValue*>(t.objects[s]);
        const auto it = holders.find(a);
        // A count above what the heap explains means a native holder. With m_refCount 2 and one
        // reference found the array is kept whole; with two found it is not. An array missing from
        // the map has 0 found.
        if (a->m_refCount > (it == holders.end() ? 0 : it->second)) walk.keptWhole.insert(a);
      }
  }
  // Added as roots so their elements are walked. The set is complete before the queue is drained,
  // so such an array met along the way is not reported either.
  for (const KXObjectBase* a : walk.keptWhole)
    walk.Add(const_cast<KXObjectBase*>(a), nullptr, "an array counted from outside the graph");
  NativeHolders(walk);
  ValueRef(Visitor{&walk, [](void* w, KXObjectBase* c, const char* e) { static_cast<Walk*>(w)->Add(c, nullptr, e); }},
           &g_ScriptException.value, "the thrown value");

  // Taking from the front and adding at the back makes the walk breadth first, so the path kept
  // for each object is a shortest one from the roots.
  while (!walk.work.empty()) {
    KXObjectBase* obj = walk.work.front();
    walk.work.pop_front();
    // Visitor carries a single context pointer, so the walk and the object being read are packed
    // together for the callback to pass as parent.
    struct Ctx {
      Walk* walk;
      KXObjectBase* parent;
    } ctx{&walk, obj};
    ForEachRef(obj, Visitor{&ctx, [](void* c, KXObjectBase* child, const char* edge) {
                              auto* x = static_cast<Ctx*>(c);
                              x->walk->Add(child, x->parent, edge);
                            }});
  }
}

}  // namespace

GCReferenceCheck::GCReferenceCheck(size_t most) {
  // The state must exist before the hook is set, because Check uses g_check at once.
  g_check = new CheckState();
  g_check->most = most;
  // Takes the present total as the baseline, so releases made before the checker existed are not
  // reported.
  g_check->unheldReleases = GCRoots_UnheldReleases();
  GC_SetMarkCheck(Check);
}

GCReferenceCheck::~GCReferenceCheck() {
  // The hook comes off first; a collection after the delete would otherwise run Check on freed
  // state.
  GC_SetMarkCheck(nullptr);
  delete g_check;
  g_check = nullptr;
}

// The reference points into the shared state: it grows as collections run and ends with the
// checker.
const std::vector<std::string>& GCReferenceCheck::Findings() const { return g_check->findings; }

long long GCReferenceCheck::Collections() const { return g_check->collections; }
