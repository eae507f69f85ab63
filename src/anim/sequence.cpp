/*
 * Holds two tables, one of sequences and one of their playing instances, and governs how objects
 * enter, are found in and leave them. Both tables go through the same helpers, which keep the
 * slot, the live count, the collector root and the object's `index` in step. A playing instance
 * names its sequence by slot index, not by pointer, so deleting a sequence has to reset that index
 * in its players. What an instance made while playing (voices, emitters, game instances) sits in
 * its two path maps and is given back before the table lets the instance go; the collector frees
 * the memory later. The loop-mode function at the end uses no table: it only corrects a head and
 * its direction.
 */
#include "anim/sequence.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "anim/anim_curve.h"
#include "anim/sequence_events.h"
#include "anim/sequence_properties.h"
#include "anim/sequence_track.h"
#include "anim/sequence_world.h"
#include "anim/track_eval.h"
#include "assets/sprite.h"
#include "audio/audio_engine.h"
#include "base/memory_manager.h"
#include "base/saturate.h"
#include "value/gc.h"
#include "value/instance.h"

CSequenceManager g_SequenceManager;

namespace {

constexpr const char* kEventMembers[] = {"event_create",     "event_destroy",  "event_clean_up",
                                         "event_step",       "event_step_begin", "event_step_end",
                                         "event_async_system", "event_broadcast_message"};

// Puts the object into the first free slot of a table (growing it when
// full) and makes it a root; false when no slot was found.
template <typename T>
bool TablePlace(T**& items, int32_t& count, int32_t& length, T* object) {
  // The count equals the length only when no slot is empty, so the table grows just then: 0, 1, 2,
  // 4, 8 slots. After a removal the hole is filled first.
  if (count >= length) {
    const int32_t grown = length ? length * 2 : 1;
    items = static_cast<T**>(KX_REALLOC(items, sizeof(T*) * size_t(grown)));
    // The reallocated tail holds no defined values, and the scan below takes null to mean free.
    for (int32_t i = length; i < grown; ++i) items[i] = nullptr;
    length = grown;
  }
  // The lowest free slot wins: with slots 0 to 2 held and 1 emptied, the next object gets index 1.
  // An index is therefore reused, and alone does not identify an object over time.
  for (int32_t i = 0; i < length; ++i) {
    if (items[i]) continue;
    items[i] = object;
    object->index = i;
    ++count;
    GCRoots_Add(object);
    return true;
  }
  return false;
}

// Empties the object's slot; only an object the table holds lowers the
// count (a count below the objects held would stop the table from growing)
// and gives back the table's hold (another holder's stays).
template <typename T>
void TableRemove(T** items, int32_t& count, int32_t length, T* object) {
  // A script may still hold the object: it names no slot any more, so it is
  // never taken for the object that reuses the slot.
  object->index = -1;
  // For an object the table does not hold, the loop runs out and count and roots stay untouched.
  for (int32_t i = 0; i < length; ++i) {
    if (items[i] != object) continue;
    items[i] = nullptr;
    --count;
    GCRoots_Remove(object);
    return;
  }
}

// Drops the roots and the array but leaves each object's `index` as it was, so an object a script
// still holds can carry an old slot number.
template <typename T>
void TableClear(T**& items, int32_t& count, int32_t& length) {
  for (int32_t i = 0; i < length; ++i)
    if (items[i]) GCRoots_Remove(items[i]);
  KX_FREE(items);
  items = nullptr;
  count = length = 0;
}

}  // namespace

// ---- sequences ------------------------------------------------------------------------------

CSequence::CSequence()
    : messageEventKeyframes(new CKeyFrameStore(KEY_MESSAGE)), momentKeyframes(new CKeyFrameStore(KEY_MOMENT)) {
  m_objectKind = OBJKIND_SEQUENCE;
  Sequence_InitSequenceProperties(this);
  // The initialiser list stored both pointers without telling the collector, so they are reported
  // here, once the object is set up.
  GC_WriteBarrier(this, messageEventKeyframes);
  GC_WriteBarrier(this, momentKeyframes);
  for (const char* member : kEventMembers) AddReal(member, -1, 0);
}

CSequence::~CSequence() { KX_FREE(name); }

// When the base class returns false nothing more is pushed. Otherwise the key stores and the
// top-level tracks are pushed, the tracks from the last one back; a new collector pointer in the
// class has to be added here too.
bool CSequence::Mark(uint32_t* bitmap, int bitCount) {
  if (!KXObjectBase::Mark(bitmap, bitCount)) return false;
  GC_PushMarkList(messageEventKeyframes, false);
  GC_PushMarkList(momentKeyframes, false);
  for (CSequenceBaseTrack* t = lastTrack; t; t = t->prevSibling) GC_PushMarkList(t, false);
  return true;
}

void CSequence::AddTrack(CSequenceBaseTrack* track) {
  if (track) SequenceTrack_Append(this, &firstTrack, &lastTrack, track);
}

namespace {

// Every object index the instance keys of a track list place (each sequence
// walked once: nested sequences may repeat or nest themselves; each track
// once, as clip masks may name any track as mask or subject).
void CollectObjects(CSequenceBaseTrack* last, std::vector<int32_t>& objects, std::vector<const CSequence*>& seen,
                    std::unordered_set<const CSequenceBaseTrack*>& walked) {
  // The walk goes from the last track to the first, so objects placed by later tracks come first
  // in the result.
  for (CSequenceBaseTrack* t = last; t; t = t->prevSibling) {
    // This also ends the recursion when clip masks name each other in a ring.
    if (!walked.insert(t).second) continue;
    if (t->type == TRACK_INSTANCE) {
      CKeyFrameStore* store = t->GetKeyframeStore();
      for (int32_t i = 0; store && i < store->count; ++i) {
        int32_t cursor = 0;
        while (TrackKeyMap::Entry* e = store->keyframes[i]->channels->NextEntry(cursor)) {
          if (!e->value || e->value->keyKind != KEY_INSTANCE) continue;
          const int32_t object = static_cast<CInstanceTrackKey*>(e->value)->objectIndex;
          // -1 stands for no object. The linear search keeps the order in which objects were met,
          // which a sorted set would lose.
          if (object != -1 && std::find(objects.begin(), objects.end(), object) == objects.end())
            objects.push_back(object);
        }
      }
    } else if (t->type == TRACK_CLIPMASK) {
      auto* clip = static_cast<CSequenceClipMaskTrack*>(t);
      // The mask track is passed as the end of a list, so its previous siblings are walked as
      // well; the walked set keeps tracks already met from being collected twice.
      if (clip->maskTrack) CollectObjects(clip->maskTrack, objects, seen, walked);
      if (clip->subjectTrack) CollectObjects(clip->subjectTrack, objects, seen, walked);
    } else if (t->type == TRACK_SEQUENCE) {
      CKeyFrameStore* store = t->GetKeyframeStore();
      for (int32_t i = 0; store && i < store->count; ++i) {
        int32_t cursor = 0;
        while (TrackKeyMap::Entry* e = store->keyframes[i]->channels->NextEntry(cursor)) {
          if (!e->value || e->value->keyKind != KEY_SEQUENCE) continue;
          CSequence* nested = static_cast<CSequenceTrackKey*>(e->value)->GetSequence();
          if (!nested || std::find(seen.begin(), seen.end(), nested) != seen.end()) continue;
          // Noted before descending, so a sequence that nests itself is found in `seen` and not
          // entered again.
          seen.push_back(nested);
          CollectObjects(nested->lastTrack, objects, seen, walked);
        }
      }
    }
    // Children of any track type are walked after the track's own keys and before its previous
    // sibling.
    if (t->lastChild) CollectObjects(t->lastChild, objects, seen, walked);
  }
}

}  // namespace

int32_t* CSequence::GetInstanceObjects(int32_t* count) {
  std::vector<int32_t> objects;
  // The sequence itself counts as seen from the start, so a nested key that names it adds nothing.
  std::vector<const CSequence*> seen{this};
  std::unordered_set<const CSequenceBaseTrack*> walked;
  CollectObjects(lastTrack, objects, seen, walked);
  *count = int32_t(objects.size());
  // With no objects the result is null and the count 0, so there is nothing to free.
  if (objects.empty()) return nullptr;
  auto* out = static_cast<int32_t*>(KX_ALLOC(sizeof(int32_t) * objects.size()));
  std::memcpy(out, objects.data(), sizeof(int32_t) * objects.size());
  return out;
}

// ---- sequence instances ----------------------------------------------------------------------

CSequenceInstance::CSequenceInstance() {
  m_objectKind = OBJKIND_SEQUENCE_INSTANCE;
  Sequence_InitInstanceProperties(this);
}

bool CSequenceInstance::Mark(uint32_t* bitmap, int bitCount) {
  if (!KXObjectBase::Mark(bitmap, bitCount)) return false;
  // The instance keeps its sequence alive by index; with -1 or an emptied slot the lookup gives
  // null and nothing is pushed.
  if (CSequence* s = CSequenceManager::GetSequence(sequenceIndex)) GC_PushMarkList(s, false);
  if (firstEvalNode) GC_PushMarkList(firstEvalNode, false);
  int32_t cursor = 0;
  while (auto* e = instancesByTrackPath.Next(cursor))
    if (e->value.instanceId >= 0)
      if (CInstance* inst = CInstance::Find(e->value.instanceId)) GC_PushMarkList(inst, false);
  return true;
}

// Deals with audio only; game instances are released by DeleteInstance. After StopSounds the
// handles it cleared are -1, so no emitter is freed twice.
void CSequenceInstance::PreFree() {
  int32_t cursor = 0;
  while (auto* e = audioByTrackPath.Next(cursor)) {
    if (e->value.voice >= 0) Audio_StopSound(e->value.voice);
    if (e->value.emitter >= 0) Audio_FreeEmitter(e->value.emitter);
    e->value.voice = e->value.emitter = -1;
  }
  audioByTrackPath.Free();
}

void CSequenceInstance::StopSounds() {
  int32_t cursor = 0;
  while (auto* e = audioByTrackPath.Next(cursor)) {
    SequenceAudioEntry& a = e->value;
    if (a.emitter < 0) continue;
    if (a.voice >= 0) Audio_StopSound(a.voice);
    Audio_FreeEmitter(a.emitter);
    // The entries stay in the map with both handles at -1, so a second call passes over them.
    a.voice = a.emitter = -1;
  }
}

void CSequenceInstance::ReleaseInstances() {
  int32_t cursor = 0;
  while (auto* e = instancesByTrackPath.Next(cursor)) {
    SequenceInstanceEntry& entry = e->value;
    if (entry.instanceId < 0) continue;
    CInstance* inst = CInstance::Find(entry.instanceId);
    // Cleared before the release, so the entry no longer names the game instance while
    // destroyInstance runs.
    entry.instanceId = -1;
    if (inst) Sequence_ReleaseGameInstance(inst, entry.owned);
  }
}

void Sequence_ReleaseGameInstance(CInstance* inst, bool destroy) {
  // The flag and back pointer go first: by the time the destroy hook runs, the game instance is
  // already out of the sequence's control.
  inst->m_instFlags &= ~INSTFLAG_SEQUENCE;
  inst->m_pSequenceInstance = nullptr;
  if (destroy && SequenceWorld_Get().destroyInstance) SequenceWorld_Get().destroyInstance(inst);
}

void CSequenceInstance::SetInstancesControlled(int32_t mode) {
  int32_t cursor = 0;
  while (auto* e = instancesByTrackPath.Next(cursor)) {
    CInstance* inst = e->value.instanceId >= 0 ? CInstance::Find(e->value.instanceId) : nullptr;
    if (!inst) continue;
    if (mode == 0) {
      inst->m_instFlags &= ~INSTFLAG_SEQUENCE;
      inst->m_pSequenceInstance = nullptr;
    } else {
      // Any mode but 0 sets the flag, but only mode 1 sets the back pointer; mode 2, say, leaves
      // the flag on with a null pointer.
      inst->m_instFlags |= INSTFLAG_SEQUENCE;
      inst->m_pSequenceInstance = mode == 1 ? this : nullptr;
      GC_WriteBarrier(inst, inst->m_pSequenceInstance);
    }
  }
}

void CSequenceInstance::Pause() {
  if (paused) return;
  paused = 1;
  int32_t cursor = 0;
  while (auto* e = audioByTrackPath.Next(cursor))
    if (e->value.voice >= 0 && !Audio_IsPaused(e->value.voice)) Audio_PauseSound(e->value.voice);
  // Mode 0 clears the flag and back pointer but keeps the ids in the map, so the game instances
  // are still marked and a later ReleaseInstances still finds them.
  SetInstancesControlled(0);
}

void CSequenceInstance::Resume() {
  if (!paused) return;
  paused = 0;
  int32_t cursor = 0;
  while (auto* e = audioByTrackPath.Next(cursor))
    if (e->value.voice >= 0 && Audio_IsPaused(e->value.voice)) Audio_ResumeSound(e->value.voice);
}

// ---- the tables ------------------------------------------------------------------------------

CSequence* CSequenceManager::GetSequence(int32_t index) {
  const CSequenceManager& m = g_SequenceManager;
  return index >= 0 && index < m.sequenceLength ? m.sequences[index] : nullptr;
}

CSequence* CSequenceManager::GetSequence(SlotRef ref) { return SlotRef_Check(GetSequence(ref.index), ref); }

CSequenceInstance* CSequenceManager::GetInstance(int32_t index) {
  const CSequenceManager& m = g_SequenceManager;
  return index >= 0 && index < m.instanceLength ? m.instances[index] : nullptr;
}

CSequence* CSequenceManager::CreateSequence() {
  CSequenceManager& m = g_SequenceManager;
  auto* s = new CSequence();
  // Tells apart sequences that share a slot in turn: if one with generation 4 leaves slot 2, the
  // counter becomes 5 and the next sequence in slot 2 carries 5.
  s->generation = m.sequenceGeneration;
  return TablePlace(m.sequences, m.sequenceCount, m.sequenceLength, s) ? s : nullptr;
}

CSequenceInstance* CSequenceManager::CreateInstance() {
  CSequenceManager& m = g_SequenceManager;
  auto* s = new CSequenceInstance();
  return TablePlace(m.instances, m.instanceCount, m.instanceLength, s) ? s : nullptr;
}

void CSequenceManager::DeleteSequence(CSequence* sequence) {
  CSequenceManager& m = g_SequenceManager;
  // A sequence that has already left the table has index -1 and fails this test, so a second
  // delete changes nothing and does not advance the generation.
  if (!sequence || GetSequence(sequence->index) != sequence) return;
  // The instances playing it are told: they play nothing from now on, not
  // whatever sequence takes the slot next.
  for (int32_t i = 0; i < m.instanceLength; ++i)
    if (m.instances[i] && m.instances[i]->sequenceIndex == sequence->index) m.instances[i]->sequenceIndex = -1;
  // Its tracks belong to no sequence now: a script that still holds one may
  // put it into another sequence's list (its children stay with it).
  SequenceTrack_ReleaseList(&sequence->firstTrack, &sequence->lastTrack, nullptr);
  // Has to follow the loop over the instances: it sets the index to -1, and the loop would then no
  // longer find the players.
  TableRemove(m.sequences, m.sequenceCount, m.sequenceLength, sequence);
  // References to it (keys, layer elements) name nothing from now on.
  ++m.sequenceGeneration;
}

CSequence* Sequence_FromObject(const KXObjectBase* object) {
  if (!object || object->m_objectKind != OBJKIND_SEQUENCE) return nullptr;
  CSequence* s = CSequenceManager::GetSequence(static_cast<const CSequence*>(object)->index);
  // The index alone is not proof, since the slot may be empty or hold a newcomer; only the same
  // address counts.
  return s == object ? s : nullptr;
}

void CSequenceManager::DeleteInstance(CSequenceInstance* instance) {
  CSequenceManager& m = g_SequenceManager;
  if (!instance) return;
  // Done while the instance is still rooted, and needed here because PreFree does not release game
  // instances.
  instance->ReleaseInstances();
  instance->StopSounds();
  TableRemove(m.instances, m.instanceCount, m.instanceLength, instance);
}

CSequence* CSequenceManager::FindSequenceByName(const char* name) {
  const CSequenceManager& m = g_SequenceManager;
  if (!name) return nullptr;
  // Unnamed sequences are skipped, the comparison is case-sensitive, and of two equal names the
  // lower slot wins.
  for (int32_t i = 0; i < m.sequenceLength; ++i)
    if (m.sequences[i] && m.sequences[i]->name && std::strcmp(m.sequences[i]->name, name) == 0) return m.sequences[i];
  return nullptr;
}

bool CSequenceManager::ContainsSequence(const KXObjectBase* object) {
  const CSequenceManager& m = g_SequenceManager;
  // Empty slots are null, so a null object would otherwise match one. The loop compares addresses
  // and never reads the object.
  if (!object) return false;
  for (int32_t i = 0; i < m.sequenceLength; ++i)
    if (m.sequences[i] == object) return true;
  return false;
}

void CSequenceManager::Clear() {
  CSequenceManager& m = g_SequenceManager;
  // The voices stop now, while the sound system is there; the collector
  // frees the instances later.
  for (int32_t i = 0; i < m.instanceLength; ++i)
    if (m.instances[i]) m.instances[i]->StopSounds();
  TableClear(m.sequences, m.sequenceCount, m.sequenceLength);
  TableClear(m.instances, m.instanceCount, m.instanceLength);
  m.sequenceGeneration = 0;
}

void Sequence_FreeTables() {
  SequenceEvents_ClearPending();
  CSequenceManager::Clear();
  CAnimCurveManager::Clear();
  SequenceTrack_ResetIds();
  Sequence_ReleaseSharedPrototype();
}

bool Sequence_Exists(int32_t index) { return CSequenceManager::GetSequence(index) != nullptr; }

int32_t Sequence_FindByName(const char* name) {
  CSequence* s = CSequenceManager::FindSequenceByName(name);
  return s ? s->index : -1;
}

const char* Sequence_GetName(int32_t index) {
  CSequence* s = CSequenceManager::GetSequence(index);
  // The string belongs to the sequence, so the pointer must not be freed by the caller or kept
  // beyond the sequence's life.
  return s ? s->name : nullptr;
}

// ---- loop modes --------------------------------------------------------------------------------

void Sequence_WrapHead(CSequence* sequence, float* head, float* direction, bool* finished, bool* wrapped) {
  // Without a sequence all four values stay as given, `finished` included, so the caller has to
  // set it beforehand.
  if (!sequence) return;
  *finished = false;
  const float length = sequence->length;
  // A head that is no number starts again; one past either end stands at it.
  if (std::isnan(*head)) *head = 0;
  if (std::isinf(*head)) *head = *head > 0 ? length : 0;
  switch (sequence->loopmode) {
    case SEQUENCE_LOOP_ONCE:
      // An end counts only in the direction of travel. With length 60, a head of 61.5 moving
      // forward stands at 60 and finishes; a head at 60 moving backward does not, so reverse play
      // can start from the end.
      if (*head <= 0) {
        *head = 0;
        if (*direction < 0) *finished = *wrapped = true;
      } else if (*head >= length) {
        *head = length;
        if (*direction > 0) *finished = *wrapped = true;
      }
      break;
    case SEQUENCE_LOOP:
      // With length 0 a head of 0 already counts as wrapped, but keeps its value.
      if (*head < 0 || *head >= length) *wrapped = true;
      if (length > 0) {
        *head = WrapFloat(*head, length);
        // A head just below 0 wraps to just below the length, which rounding
        // may make the length itself.
        if (!(*head < length)) *head = std::nextafter(length, 0.0f);
      }
      break;
    case SEQUENCE_PINGPONG: {
      // Inside the range the direction is left alone, so a head on its way back keeps going back.
      if (*head >= 0 && *head < length) break;
      if (*head < 0) *head = -*head;
      const float h = *head;
      // Without a length the head keeps its size and turns forward.
      const int32_t n = length > 0 ? Saturate_ToInt32(double(h) / double(length)) : 0;
      *head = WrapFloat(h, length);
      if (length > 0 && !(*head < length)) *head = std::nextafter(length, 0.0f);
      // n counts the whole lengths passed, and an odd count means the way back. With length 60, a
      // head of 70 gives n 1 and 10 left over, so it becomes 50 going backward; 130 gives n 2 and
      // becomes 10 going forward; -5 was mirrored to 5, gives n 0 and goes forward.
      if (n % 2 != 0) {
        *head = length - *head;
        *direction = -1;
      } else {
        *direction = 1;
      }
      *wrapped = true;
      break;
    }
    // An unknown mode leaves the head unbounded, apart from the correction of NaN and infinity
    // above.
    default:
      break;
  }
}
