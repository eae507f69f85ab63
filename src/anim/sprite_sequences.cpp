/*
 * Connects sprites with the sequences that supply their frames. The installed hooks let the sprite
 * code read a sequence from its record and ask for the keyframes of its frames track, with the
 * sequence passed as a plain object whose kind is checked before the cast. The rest is playback:
 * Sequence_FramesPerStep turns a speed into the distance by which Sequence_AdvanceSpriteHead moves
 * the head, and KeyframeStore_SpriteFrameAt turns a time into an image index.
 */
#include "anim/sprite_sequences.h"

#include "anim/sequence.h"
#include "anim/sequence_chunk.h"
#include "anim/sequence_track.h"
#include "anim/track_keys.h"
#include "assets/sprite.h"
#include "base/game_data.h"
#include "value/object_base.h"

namespace {

// The record lies inside the game image; it may use any of the image that
// follows it.
KXObjectBase* ReadSequence(const uint8_t* record, float* xorigin, float* yorigin) {
  auto* sequence = new CSequence();
  // Made a root before loading, so that the sequence already counts as reachable while its
  // contents are read.
  GCRoots_Add(sequence);
  ChunkCursor c = ChunkCursor::Over(g_GameData.image, record, size_t(g_GameData.end - record), "sprite sequence");
  Sequence_LoadOne(sequence, &c);
  sequence->fromGameFile = 1;
  *xorigin = sequence->xorigin;
  *yorigin = sequence->yorigin;
  return sequence;
}

CKeyFrameStore* FramesStore(KXObjectBase* sequence) {
  if (!sequence || sequence->m_objectKind != OBJKIND_SEQUENCE) return nullptr;
  CSequenceSpriteFramesTrack* frames = Sequence_FramesTrack(static_cast<CSequence*>(sequence));
  return frames ? frames->keyframes : nullptr;
}

int FramesKeyframeCount(KXObjectBase* sequence) {
  CKeyFrameStore* store = FramesStore(sequence);
  return store ? store->count : 0;
}

bool FramesKeyframe(KXObjectBase* sequence, int key, float* start, float* length) {
  CKeyFrameStore* store = FramesStore(sequence);
  // On false, start and length are left as the caller set them.
  if (!store || key < 0 || key >= store->count) return false;
  *start = store->keyframes[key]->key;
  *length = store->keyframes[key]->length;
  return true;
}

}  // namespace

CSequenceSpriteFramesTrack* Sequence_FramesTrack(CSequence* sequence) {
  CSequenceBaseTrack* first = sequence ? sequence->firstTrack : nullptr;
  return first && first->type == TRACK_SPRITE_FRAMES ? static_cast<CSequenceSpriteFramesTrack*>(first) : nullptr;
}

void Sequence_InstallHooks() {
  SpriteSequenceHooks hooks;
  hooks.read = ReadSequence;
  hooks.framesKeyframeCount = FramesKeyframeCount;
  hooks.framesKeyframe = FramesKeyframe;
  Sprite_InstallSequenceHooks(hooks);
}

CSequence* Sprite_OwnSequence(const CSprite* sprite) {
  if (!sprite || !sprite->m_hasSequence || !sprite->m_pSequence) return nullptr;
  KXObjectBase* sequence = sprite->m_pSequence;
  return sequence->m_objectKind == OBJKIND_SEQUENCE ? static_cast<CSequence*>(sequence) : nullptr;
}

double Sequence_FramesPerStep(float speed, int32_t speedType, double fps) {
  // A speed of 15 frames a second at 60 steps a second gives 0.25 frames a step.
  if (speedType != 0) return speed;
  return fps != 0 ? double(speed) / fps : 0.0;
}

bool Sequence_AdvanceSpriteHead(CSequence* sequence, double framesPerStep, float imageSpeed, float* head,
                                float* direction) {
  *head = float(double(*head) + framesPerStep * double(*direction) * double(imageSpeed));
  bool finished = false, wrapped = false;
  Sequence_WrapHead(sequence, head, direction, &finished, &wrapped);
  return finished || wrapped;
}

float KeyframeStore_SpriteFrameAt(CKeyFrameStore* store, float t, float sequenceLength) {
  Keyframe* k = store ? store->GetKeyframeAt(t, sequenceLength) : nullptr;
  if (!k) return -1;
  CTrackKeyBase* key = k->GetFirstChannel();
  return key && key->keyKind == KEY_SPRITE_FRAMES ? float(static_cast<CSpriteFramesTrackKey*>(key)->imageIndex) : 0;
}
