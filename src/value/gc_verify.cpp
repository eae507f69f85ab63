// Heap verifier: checks the collector's invariants (see value/gc.h) over
// every registered object. A testing and debugging aid; it allocates nothing
// collectable and changes nothing.
#include <cstdarg>
#include <cstdio>
#include <functional>

#include "base/console.h"
#include "value/gc.h"
#include "value/instance.h"
#include "value/ref_array.h"
#include "value/script_ref.h"

namespace {

struct Report {
  int violations = 0;
  char* text;
  int textSize;
  int used = 0;

  void Add(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    ++violations;
    if (violations > 20) return;
    char line[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(line, sizeof line, fmt, args);
    va_end(args);
    ErrorConsole->Output("GC verify: %s\n", line);
    if (text && used < textSize - 1) used += std::snprintf(text + used, textSize - used, "%s\n", line);
  }
};

void ForEachValueObject(const RValue* v, const std::function<void(KXObjectBase*)>& fn) {
  uint32_t k = v->Kind();
  if ((k == KIND_ARRAY || k == KIND_OBJECT || k == KIND_ACCESSOR) && v->pObj) fn(v->pObj);
}

// Every object the given object references directly.
void ForEachReference(KXObjectBase* obj, const std::function<void(KXObjectBase*)>& fn) {
  if (obj->m_prototype) fn(obj->m_prototype);
  if (obj->m_yyvarsMap) {
    int32_t cursor = 0;
    while (PropertyMap::Entry* e = obj->m_yyvarsMap->NextEntry(cursor)) ForEachValueObject(e->value, fn);
  }
  if (obj->m_slots)
    for (int i = 0; i < obj->m_slotCapacity; ++i) ForEachValueObject(&obj->m_slots[i], fn);
  if (auto* array = dynamic_cast<RefDynamicArrayOfRValue*>(obj)) {
    for (int32_t i = 0; i < array->m_length; ++i) ForEachValueObject(&array->m_pArray[i], fn);
  } else if (auto* container = dynamic_cast<GCObjectContainer*>(obj)) {
    container->ForEachHeld(fn);
  } else if (auto* ref = dynamic_cast<CScriptRef*>(obj)) {
    ForEachValueObject(&ref->m_environment, fn);
    ForEachValueObject(&ref->m_boundSelf, fn);
    if (ref->m_extraObject) fn(ref->m_extraObject);
  } else if (auto* inst = dynamic_cast<CInstance*>(obj)) {
    if (inst->m_pSequenceInstance) fn(inst->m_pSequenceInstance);
  }
}

bool IsRegistered(const KXObjectBase* obj) { return GC_GetGeneration(obj) >= 0; }

bool IsHeldArray(const KXObjectBase* obj) {
  for (int i = 0; i < g_GC.heldArrays.count; ++i)
    if (g_GC.heldArrays.items[i] == obj) return true;
  return false;
}

}  // namespace

int GC_VerifyHeap(char* text, int textSize) {
  Report r{0, text, textSize};
  if (text && textSize > 0) text[0] = '\0';
  const GCSlotTable& t = g_GC.table;
  int occupied = 0;
  for (int32_t s = 0; s < t.capacity; ++s) {
    KXObjectBase* obj = t.objects[s];
    if (!obj) continue;
    ++occupied;
    if (obj->m_gcSlot != s) r.Add("slot %d holds an object whose slot is %d", s, obj->m_gcSlot);
    if (t.kinds[s] != GC_SlotKindOf(obj))
      r.Add("slot %d records kind %d for an object of kind %d", s, int(t.kinds[s]), int(GC_SlotKindOf(obj)));
    if (obj->m_generation < 0 || obj->m_generation > 3) {
      r.Add("object in slot %d has generation %d", s, obj->m_generation);
      continue;
    }
    const CGCGeneration& gen = g_GC.generations[obj->m_generation];
    // A promotion walk sets the ranges when it ends.
    if (!g_GC.compacting && (s < gen.m_lowestSlot || s > gen.m_highestSlot))
      r.Add("slot %d lies outside generation %d's range [%d, %d]", s, obj->m_generation, gen.m_lowestSlot,
            gen.m_highestSlot);
    if (ObjectPool_Contains(obj)) r.Add("object in slot %d is also in an object pool", s);
  }
  if (occupied != t.used) r.Add("slot table counts %d objects but holds %d", t.used, occupied);

  // While a lazy sweep promotes, an object stands in the set of the
  // generation it is about to have (GC_SetGeneration, below). Between the
  // merge of generation 1's set and the walk, it may also stand in that of
  // its present one (generation 0's set, and the barrier's records made
  // since; the walk's own merge moves them up).

  // Unreachable objects a lazy sweep has still to unlink stay in the sets.
  ObjectSet sweepPending(16);
  for (int i = g_GC.sweepCursor; g_GC.sweeping && i < g_GC.sweepPending.count; ++i)
    sweepPending.Insert(g_GC.sweepPending.items[i], g_GC.sweepPending.items[i]);
  for (int k = 0; k < 4; ++k) {
    ObjectSet& set = g_GC.generations[k].m_rememberedSet;
    int32_t cursor = 0;
    while (ObjectSet::Entry* e = set.NextEntry(cursor)) {
      KXObjectBase* obj = e->value;
      if (sweepPending.Contains(obj)) {
        if (obj->m_generation < k) r.Add("remembered set %d holds a swept object of generation %d", k, obj->m_generation);
        continue;
      }
      if (!IsRegistered(obj))
        r.Add("remembered set %d holds an object that is not registered", k);
      else if (GC_SetGeneration(obj) < k)
        r.Add("remembered set %d holds an object of generation %d", k, obj->m_generation);
    }
  }

  for (int32_t s = 0; s < t.capacity; ++s) {
    KXObjectBase* c = t.objects[s];
    if (!c) continue;
    ForEachReference(c, [&](KXObjectBase* o) {
      if (!IsRegistered(o)) {
        if (!IsHeldArray(o)) r.Add("object in slot %d refers to an object that is not registered", s);
        return;
      }
      const int go = GC_SetGeneration(o), gc = GC_SetGeneration(c);
      if (go >= gc) return;
      if (!g_GC.generations[go].m_rememberedSet.Contains(o) &&
          !(go != o->m_generation && g_GC.generations[o->m_generation].m_rememberedSet.Contains(o)))
        r.Add("slot %d (generation %d) refers to slot %d (generation %d) missing from remembered set %d", s, gc,
              o->m_gcSlot, go, go);
      for (int k = go + 1; k < gc; ++k)
        if (!g_GC.generations[k].m_rememberedSet.Contains(c))
          r.Add("slot %d (generation %d) missing from remembered set %d for its reference to generation %d", s,
                gc, k, go);
    });
  }

  // A current record of an array's younger elements names each of them.
  for (int32_t s = 0; s < t.capacity; ++s) {
    auto* array = dynamic_cast<RefDynamicArrayOfRValue*>(t.objects[s]);
    if (!array || array->m_youngEpoch != g_GC.youngTargetEpoch) continue;
    for (int32_t i = 0; i < array->m_length; ++i)
      ForEachValueObject(&array->m_pArray[i], [&](KXObjectBase* o) {
        if (IsRegistered(o) && GC_SetGeneration(o) < GC_SetGeneration(array) &&
            !(array->m_youngTargets && array->m_youngTargets->Contains(o)))
          r.Add("array in slot %d (generation %d): element %d (generation %d) missing from its younger elements", s,
                array->m_generation, i, o->m_generation);
      });
  }

  // A held array is a root: whatever it references is alive.
  for (int i = 0; i < g_GC.heldArrays.count; ++i)
    ForEachReference(g_GC.heldArrays.items[i], [&](KXObjectBase* o) {
      if (!IsRegistered(o) && !IsHeldArray(o))
        r.Add("held array %d refers to an object that is not registered%s", i,
              ObjectPool_Contains(o) ? " (it is pooled)" : "");
    });

  if (!g_GC.inCollection && g_GC.markCount != 0) r.Add("mark work list holds %d entries outside a collection",
                                                       g_GC.markCount);

  // A mark in progress: what it scanned refers only to objects it shaded or
  // still lists; the list holds live objects or ones it knows were freed.
  if (g_GC.marking && !g_GC.inCollection) {
    ObjectSet pending(16);
    for (int i = 0; i < g_GC.markPendingCount; ++i) {
      KXObjectBase* obj = g_GC.markPending[i].obj;
      if (g_GC.markFreed.Contains(obj)) continue;
      if (!IsRegistered(obj) && !IsHeldArray(obj)) r.Add("mark work list entry %d is not a live object", i);
      pending.Insert(obj, obj);
    }
    auto shaded = [&](const KXObjectBase* o) {
      const int32_t slot = o->m_gcSlot;
      return (slot >= 0 && slot < g_GC.markBitmapWords * 32 && (g_GC.markBitmap[slot >> 5] & (1u << (slot & 31)))) ||
             pending.Contains(o);
    };
    for (int32_t s = 0; s < t.capacity; ++s) {
      KXObjectBase* c = t.objects[s];
      if (!c || c->m_markStamp != g_GC.markStamp) continue;
      if (!shaded(c)) r.Add("slot %d is scanned but not marked", s);
      ForEachReference(c, [&](KXObjectBase* o) {
        if (IsRegistered(o) && !shaded(o))
          r.Add("slot %d (scanned) refers to slot %d, neither marked nor listed", s, o->m_gcSlot);
      });
    }
  }
  return r.violations;
}
