// The sequence manager's per-frame work: the update of a room's sequence
// elements, the start of a sequence instance (emitters and game instances
// for its audio and instance tracks) and the evaluation of those two track
// kinds, which drive voices and game instances from the evaluated nodes.
#include <algorithm>
#include <cmath>

#include "anim/sequence.h"
#include "anim/sequence_events.h"
#include "anim/sequence_track.h"
#include "anim/sequence_world.h"
#include "anim/track_eval.h"
#include "audio/audio_engine.h"
#include "base/frame_timer.h"
#include "base/game_data.h"
#include "base/matrix.h"
#include "base/saturate.h"
#include "value/gc.h"
#include "value/instance.h"

namespace {

// Walks a track list for the start of an instance: every track (the
// kind's work done by `work`), the mask and subject of clip masks, the
// sequences nested in sequence tracks (each key's keyframe, key and
// sequence on the stack) and the children, keeping the track stack in step.
// A clip mask may name any track as its mask or subject: a track already
// being walked is not entered again, so a chain of them that comes back ends.
template <typename Work>
void WalkForStart(CSequenceBaseTrack* first, Work&& work) {
  for (CSequenceBaseTrack* t = first; t; t = t->prevSibling) {
    if (TrackStack_Contains(t) || TrackStack_Depth() >= kTrackStackLimit) continue;
    const TrackStackEntry onTrack(t);
    work(t);
    if (t->type == TRACK_CLIPMASK) {
      auto* clip = static_cast<CSequenceClipMaskTrack*>(t);
      WalkForStart(clip->maskTrack, work);
      WalkForStart(clip->subjectTrack, work);
    } else if (t->type == TRACK_SEQUENCE) {
      CKeyFrameStore* store = t->GetKeyframeStore();
      for (int32_t i = 0; store && i < store->count; ++i) {
        Keyframe* frame = store->keyframes[i];
        const TrackStackEntry onFrame(frame);
        int32_t cursor = 0;
        while (TrackKeyMap::Entry* e = frame->channels->NextEntry(cursor)) {
          if (!e->value || e->value->keyKind != KEY_SEQUENCE) continue;
          auto* key = static_cast<CSequenceTrackKey*>(e->value);
          if (key->sequence.index == -1) continue;
          const TrackStackEntry onKey(key);
          CSequence* nested = key->GetSequence();
          // A sequence already being walked is not entered again.
          if (nested && !TrackStack_Contains(nested) && TrackStack_Depth() < kTrackStackLimit) {
            const TrackStackEntry onNested(nested);
            WalkForStart(nested->lastTrack, work);
          }
        }
      }
    }
    WalkForStart(t->lastChild, work);
  }
}

// Calls work(keyframe index, keyframe, key) for every key of the kind in the
// track's own store, with the keyframe and the key on the track stack.
template <typename Work>
void ForEachKey(CKeyFrameStore* store, TrackKeyKind kind, Work&& work) {
  for (int32_t i = 0; store && i < store->count; ++i) {
    Keyframe* frame = store->keyframes[i];
    const TrackStackEntry onFrame(frame);
    int32_t cursor = 0;
    while (TrackKeyMap::Entry* e = frame->channels->NextEntry(cursor)) {
      if (!e->value || e->value->keyKind != kind) continue;
      const TrackStackEntry onKey(e->value);
      work(i, frame, e->value);
    }
  }
}

CInstance* CreateGameInstance(int32_t object, int32_t layerId, CSequenceInstance* owner) {
  const SequenceWorld& world = SequenceWorld_Get();
  return world.createInstance ? world.createInstance(object, layerId, owner) : nullptr;
}

// The transform moved to the element, less the sequence's origin.
void ElementTranslation(const float t[16], const SequenceElementInfo& e, const CSequence* s, float* x, float* y) {
  *x = e.layerX + t[12] + (e.x - s->xorigin);
  *y = e.layerY + t[13] + (e.y - s->yorigin);
}

uint32_t Bits(std::initializer_list<int32_t> ids) {
  uint32_t bits = 0;
  for (int32_t id : ids) bits |= 1u << id;
  return bits;
}

}  // namespace

// ---- the start ------------------------------------------------------------------------------

void CSequenceInstance::CreateTrackEmitters(CSequenceBaseTrack* firstTrack) {
  WalkForStart(firstTrack, [&](CSequenceBaseTrack* t) {
    if (t->type != TRACK_AUDIO) return;
    ForEachKey(t->GetKeyframeStore(), KEY_AUDIO, [&](int32_t, Keyframe*, CTrackKeyBase* key) {
      if (static_cast<CAudioTrackKey*>(key)->soundIndex == -1) return;
      if (audioByTrackPath.Find(TrackStack_View()) >= 0) return;
      const int32_t emitter = Audio_CreateEmitter();
      if (emitter != -1) audioByTrackPath.Insert(TrackStack_View(), SequenceAudioEntry{-1, 1, emitter});
    });
  });
}

void CSequenceInstance::CreateTrackInstances(CSequenceBaseTrack* firstTrack, int32_t filter, int32_t replacement,
                                             int32_t layerId) {
  // A creation event may destroy the element that plays this instance, and
  // the instance with it (its game instances are released then): from then
  // on nothing is made for it, and an instance just made goes again.
  auto deleted = [&] { return CSequenceManager::GetInstance(index) != this; };
  WalkForStart(firstTrack, [&](CSequenceBaseTrack* t) {
    if (t->type != TRACK_INSTANCE) return;
    ForEachKey(t->GetKeyframeStore(), KEY_INSTANCE, [&](int32_t, Keyframe*, CTrackKeyBase* k) {
      auto* key = static_cast<CInstanceTrackKey*>(k);
      if (key->objectIndex == -1 || deleted()) return;
      // Creating an instance runs its events, which may change the map and
      // the stack's storage: the slot and the path are looked up anew after.
      const int32_t slot = instancesByTrackPath.Find(TrackStack_View());
      if (filter == -3 || filter == key->objectIndex) {
        if (slot >= 0) {
          const SequenceInstanceEntry old = instancesByTrackPath.At(slot);
          instancesByTrackPath.RemoveAt(slot);
          CInstance* inst = old.owned && old.instanceId >= 0 ? CInstance::Find(old.instanceId) : nullptr;
          if (inst && SequenceWorld_Get().destroyInstance) SequenceWorld_Get().destroyInstance(inst);
        }
        const SequenceInstanceEntry entry = replacement > 9999 ? SequenceInstanceEntry{key, -1, replacement, 0}
                                                               : SequenceInstanceEntry{key, replacement, -1, 1};
        instancesByTrackPath.Insert(TrackStack_View(), entry);
        return;
      }
      if (slot >= 0) {
        const SequenceInstanceEntry entry = instancesByTrackPath.At(slot);
        if (entry.overrideObject == -1 || entry.instanceId >= 0) return;
        CInstance* inst = CreateGameInstance(entry.overrideObject, layerId, this);
        if (inst && deleted()) {
          Sequence_ReleaseGameInstance(inst, true);
          return;
        }
        if (SequenceInstanceEntry* now = instancesByTrackPath.FindValue(TrackStack_View()); now && inst)
          now->instanceId = inst->i_id;
        return;
      }
      CInstance* inst = CreateGameInstance(key->objectIndex, layerId, this);
      if (inst && deleted()) {
        Sequence_ReleaseGameInstance(inst, true);
        return;
      }
      if (inst) instancesByTrackPath.Insert(TrackStack_View(), SequenceInstanceEntry{key, -1, inst->i_id, 1});
    });
  });
}

// ---- audio and instance tracks ---------------------------------------------------------------------

void CSequenceManager::EvaluateAudioTrack(const TrackWalk& walk, TrackEvalNode* node, const float transform[16],
                                          CSequenceBaseTrack* track) {
  node->assetIndex = -1;
  node->assetIndex2 = -1;
  CKeyFrameStore* store = track->ResolveKeyframeStore();
  if (!store) return;
  CSequenceInstance* instance = walk.instance;
  const CSequence* sequence = walk.sequence;
  float x, y;
  ElementTranslation(transform, *walk.element, sequence, &x, &y);
  const float gain = instance->volume * node->gain * sequence->volume;
  const float pitch = node->pitch;
  int32_t active = store->FindKeyframeAt(walk.head, sequence->length);
  if (instance->finished || instance->paused || !track->IsVisible()) active = -1;
  ForEachKey(store, KEY_AUDIO, [&](int32_t i, Keyframe* frame, CTrackKeyBase* k) {
    SequenceAudioEntry* entry = instance->audioByTrackPath.FindValue(TrackStack_View());
    if (!entry) return;
    if (i != active) {
      if (entry->voice != -1) Audio_StopSound(entry->voice);
      entry->voice = -1;
      return;
    }
    // A head that turned or stood still starts the sound again where it is.
    if (entry->voice != -1 &&
        (float(entry->direction) * walk.direction <= 0 || (walk.head - walk.lastHead) * float(entry->direction) <= 0)) {
      Audio_StopSound(entry->voice);
      entry->voice = -1;
    }
    if (entry->voice == -1) {
      auto* key = static_cast<CAudioTrackKey*>(k);
      entry->direction = Saturate_ToInt32(walk.direction);
      entry->voice = Audio_PlaySoundOn(entry->emitter, key->soundIndex, key->playbackMode == 0, 1.0);
      float offset = entry->direction > 0 ? walk.head - frame->key
                                          : std::max(0.0f, frame->key + frame->length - 1.0f - walk.head);
      const float speed = sequence->playbackSpeed * instance->speedScale;
      if (speed > 0) offset /= speed;
      if (entry->voice != -1) Audio_SetTrackPos(entry->voice, offset);
    }
    if (entry->voice != -1) {
      Audio_EmitterSetGain(entry->emitter, gain);
      Audio_EmitterSetPitch(entry->emitter, pitch);
      Audio_EmitterSetPosition(entry->emitter, x, y, 0);
    }
    node->assetIndex = entry->emitter;
    node->assetIndex2 = entry->voice;
  });
}

void CSequenceManager::EvaluateInstanceTrack(const TrackWalk& walk, TrackEvalNode* node, const float transform[16],
                                             CSequenceBaseTrack* track) {
  node->assetIndex = -4;
  CKeyFrameStore* store = track->ResolveKeyframeStore();
  if (!store) return;
  const SequenceElementInfo& element = *walk.element;
  const CSequence* sequence = walk.sequence;
  const float* w = transform;
  float angle = float(std::atan2(double(w[1]), double(w[0])) * -57.29578);
  float scaleX = std::sqrt(w[0] * w[0] + w[1] * w[1]);
  float scaleY = std::sqrt(w[4] * w[4] + w[5] * w[5]);
  float x, y;
  ElementTranslation(transform, element, sequence, &x, &y);
  if (w[0] * w[5] - w[4] * w[1] < 0) {
    if (std::fabs(angle - node->rotation) <= 0.0001f) {
      scaleY = -scaleY;
    } else {
      angle -= 180.0f;
      scaleX = -scaleX;
    }
  }
  const int32_t active = store->FindKeyframeAt(walk.head, sequence->length);
  const uint32_t set = node->setMask;
  const bool tinted = (element.blend & 0xFFFFFF) != 0xFFFFFF || element.alpha != 1.0f;
  ForEachKey(store, KEY_INSTANCE, [&](int32_t i, Keyframe*, CTrackKeyBase*) {
    const SequenceInstanceEntry* entry = walk.instance->instancesByTrackPath.FindValue(TrackStack_View());
    CInstance* inst = entry && entry->instanceId >= 0 ? CInstance::Find(entry->instanceId) : nullptr;
    if (!inst) return;
    inst->m_instFlags |= INSTFLAG_SEQUENCE;
    inst->m_pSequenceInstance = walk.instance;
    GC_WriteBarrier(inst, walk.instance);
    if (i != active) {
      inst->m_instFlags &= ~INSTFLAG_VISIBLE;
      return;
    }
    node->assetIndex = inst->i_id;
    inst->m_instFlags |= INSTFLAG_VISIBLE;
    if ((set & Bits({PARAM_POSITION})) || element.layerX != 0 || element.layerY != 0) inst->SetPosition(x, y);
    if (set & Bits({PARAM_ROTATION, PARAM_IMAGE_ANGLE})) inst->SetImageAngle(angle);
    if (set & Bits({PARAM_SCALE})) {
      inst->SetImageScaleX(scaleX);
      inst->SetImageScaleY(scaleY);
    }
    if ((set & Bits({PARAM_BLEND_MULTIPLY, PARAM_IMAGE_BLEND})) || tinted) {
      uint32_t channel[3];
      for (int c = 0; c < 3; ++c) {
        float v = node->colormultiply[c] * 255.0f;
        if ((element.blend & 0xFFFFFF) != 0xFFFFFF) v *= float((element.blend >> (8 * c)) & 0xFF) / 255.0f;
        channel[c] = uint32_t(Saturate_ToInt32(v)) & 0xFF;
      }
      inst->i_imageblend = channel[2] << 16 | channel[1] << 8 | channel[0];
      inst->UpdatePlainDraw();
      inst->i_imagealpha = node->colormultiply[3] * element.alpha;
      inst->UpdatePlainDraw();
    }
    if (set & Bits({PARAM_IMAGE_SPEED})) inst->i_imagespeed = node->imagespeed;
    if (set & Bits({PARAM_IMAGE_INDEX})) inst->i_imageindex = node->imageindex;
  });
}

// ---- one frame ------------------------------------------------------------------------------

void CSequenceManager::UpdateRoom(CRoom* room) {
  SequenceEvents_ClearPending();
  const SequenceWorld& world = SequenceWorld_Get();
  if (!room || !world.elementIds || !world.findElement) return;
  const double fps = CFrameTimer_GetFPS();
  for (int32_t id : SequenceWorld_ElementIds(room)) {
    SequenceElementInfo element;
    if (!world.findElement(room, id, &element)) continue;
    CSequenceInstance* instance = GetInstance(element.instanceSlot);
    if (!instance || instance->finished || (instance->paused && instance->started)) continue;
    if (!instance->started) {
      instance->started = 1;
      if (CSequence* s = GetSequence(instance->sequenceIndex)) {
        const TrackStackEntry onSequence(s);
        instance->CreateTrackInstances(s->lastTrack, -1, -1, element.layerId);
        // A creation event may have destroyed the element and its instance.
        if (GetInstance(instance->index) == instance) instance->CreateTrackEmitters(s->lastTrack);
      }
      // The instances' creation events may have freed the element or moved
      // its layer: it is looked up again.
      if (!world.findElement(room, id, &element) || GetInstance(element.instanceSlot) != instance) continue;
    }
    CSequence* sequence = GetSequence(instance->sequenceIndex);
    if (!sequence) continue;
    const TrackStackEntry onSequence(sequence);
    instance->lastHeadPosition = instance->headPosition;
    if (!instance->paused) {
      float speed = sequence->playbackSpeed;
      if (sequence->playbackSpeedType == 0) speed = float(double(speed) / fps);
      instance->headPosition = instance->speedScale * instance->headDirection * speed + instance->headPosition;
    }
    bool finished = false, wrapped = false;
    Sequence_WrapHead(sequence, &instance->headPosition, &instance->headDirection, &finished, &wrapped);
    instance->finished = finished;
    float transform[16];
    Matrix_Identity(transform);
    const TrackWalk walk{&element, instance, sequence, instance->headPosition, instance->lastHeadPosition,
                         instance->headDirection};
    EvaluateTracks(walk, &instance->firstEvalNode, instance, transform, nullptr, sequence->lastTrack, false);
    if (!instance->paused) {
      SequenceEvents_CollectMessages(instance, sequence, element.id, fps);
      SequenceEvents_CollectMoments(instance, sequence, element.id, fps);
    }
    if (finished) instance->SetInstancesControlled(0);
  }
  SequenceEvents_DispatchMessages();
  SequenceEvents_DispatchMoments();
}

void CSequenceManager::AddRoomSequences(CRoom* room, const uint8_t* list) {
  const SequenceWorld& world = SequenceWorld_Get();
  if (!room || !list) return;
  const int32_t count = GameData_I32(GameData_Check(list, 4, "room sequence list"));
  if (count <= 0) return;
  GameData_Check(list + 4, size_t(count) * 4, "room sequence list");
  if (!world.createSequenceLayer || !world.addSequenceElement) return;
  const int32_t layer = world.createSequenceLayer(room);
  const CSequenceManager& m = g_SequenceManager;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t index = GameData_I32(list + 4 + 4 * size_t(i));
    if (index >= 0 && index < m.sequenceCount && index < m.sequenceLength && m.sequences[index])
      world.addSequenceElement(room, layer, SlotRef_To(m.sequences[index]));
  }
}
