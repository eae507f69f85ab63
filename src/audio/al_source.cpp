// Sources: life cycle, parameters, playback control and buffer queues.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "audio/al_internal.h"
#include "base/id_counter.h"
#include "base/saturate.h"

namespace {

// Manages a context's sources: it creates and recycles their records, sets and reads parameters,
// changes the play state and links buffers into per-source queues. The al functions take the
// context lock, find the record by id and work on it, while the small functions before them and
// AL_RemoveFromQueue take no lock and count on the caller. Some helpers at the end call locking
// functions while they hold the lock, so it must let one thread take it again. The current buffer,
// its position and the processed count are shared by playback and queue code and have to change
// together.
bool Finite(float v) { return std::isfinite(v); }

// The id is the index itself, so the table may have gaps: registering id 5 in a table of 3 grows
// it to 6 and leaves slots 3 and 4 null.
void RegisterSource(ALCcontext* c, ALsource* s) {
  const size_t id = static_cast<size_t>(s->id);
  if (c->sourcesById.size() <= id) c->sourcesById.resize(id + 1, nullptr);
  c->sourcesById[id] = s;
}

// New sources go to the tail, which keeps the list in the order of creation. In an empty list the
// source becomes head and tail at once.
void AppendActive(ALCcontext* c, ALsource* s) {
  s->next = nullptr;
  s->prev = c->activeTail;
  if (c->activeTail)
    c->activeTail->next = s;
  else
    c->activeHead = s;
  c->activeTail = s;
}

// The source must be in the active list. A missing neighbour is taken to mean the head or tail, so
// a source with null links that was not listed would wipe both ends.
void UnlinkActive(ALCcontext* c, ALsource* s) {
  if (s->prev)
    s->prev->next = s->next;
  else
    c->activeHead = s->next;
  if (s->next)
    s->next->prev = s->prev;
  else
    c->activeTail = s->prev;
  s->next = s->prev = nullptr;
}

// Empties a source's queue, clearing the buffers' links.
void ClearQueue(ALsource* s) {
  for (ALbuffer* b = s->queueHead; b;) {
    // Read before the links are cleared, or the walk would end at the first buffer.
    ALbuffer* next = b->queueNext;
    b->queueNext = b->queuePrev = nullptr;
    b->queueOwner = nullptr;
    b = next;
  }
  // The current buffer is not touched here; alGenSources, the one caller, resets the whole record
  // straight after.
  s->queueHead = s->queueTail = nullptr;
  s->buffersQueued = s->buffersProcessed = 0;
}

// A play position in frames from a real, bounded to what a position holds.
uint32_t FramePosition(double frames) { return static_cast<uint32_t>(std::max(0, Saturate_ToInt32(frames))); }

// The seconds and frame offsets, readable while playing or paused.
bool OffsetReadable(const ALsource* s) {
  // The buffer test matters as much as the state, because SecondsOffset follows currentBuffer
  // without checking it.
  return (s->state == AL_PLAYING || s->state == AL_PAUSED) && s->currentBuffer;
}

// Call only when OffsetReadable holds. Frame 24000 at 48000 Hz gives 0.5, and a frequency of 0
// gives 0 in place of a division by zero.
float SecondsOffset(const ALsource* s) {
  const int32_t f = s->currentBuffer->frequency;
  return f > 0 ? static_cast<float>(s->samplePosition) / static_cast<float>(f) : 0.0f;
}

// Shared by the two getters: the float value of a parameter, or false when
// the parameter is not one the getters know.
[[nodiscard]] bool GetFloatParam(const ALsource* s, int32_t param, float* out) {
  switch (param) {
    case AL_CONE_INNER_ANGLE: *out = s->coneInnerAngle; return true;
    case AL_CONE_OUTER_ANGLE: *out = s->coneOuterAngle; return true;
    case AL_PITCH: *out = s->pitch; return true;
    case AL_GAIN: *out = s->gain; return true;
    case AL_MIN_GAIN: *out = s->minGain; return true;
    case AL_MAX_GAIN: *out = s->maxGain; return true;
    case AL_REFERENCE_DISTANCE: *out = s->referenceDistance; return true;
    case AL_ROLLOFF_FACTOR: *out = s->rolloffFactor; return true;
    case AL_CONE_OUTER_GAIN: *out = s->coneOuterGain; return true;
    case AL_MAX_DISTANCE: *out = s->maxDistance; return true;
    case AL_SOURCE_DOPPLER_FACTOR: *out = s->dopplerFactor; return true;
    case AL_SEC_OFFSET: *out = OffsetReadable(s) ? SecondsOffset(s) : 0.0f; return true;
    case AL_SAMPLE_OFFSET: *out = OffsetReadable(s) ? static_cast<float>(s->samplePosition) : 0.0f; return true;
    case AL_BYTE_OFFSET: *out = 0.0f; return true;
    default: return false;
  }
}

// The caller holds the lock. A paused source goes on from its position; from any other state,
// playing included, it starts again at frame 0.
void PlayLocked(ALCcontext* c, ALsource* s) {
  // Has to be read before the state is overwritten, or a resume would look like a fresh start.
  const bool resume = s->state == AL_PAUSED;
  s->state = AL_PLAYING;
  s->groupMask = c->currentGroupMask;
  s->playTimeStamp = g_AL.tickTime.load();
  s->justStarted = 1;
  s->startFrames = 0;
  if (!resume) {
    s->samplePosition = 0;
    s->fraction = 0;
  }
}

}  // namespace

// ---- life cycle ----------------------------------------------------------------------

void alGenSources(int32_t n, int32_t* ids) {
  ALContextLock lock;
  ALCcontext* c = lock.get();
  if (!c || n <= 0 || !ids) return;
  for (int32_t i = 0; i < n; ++i) {
    // The free list is threaded through next, so its head must move on before the reset below
    // wipes that link.
    ALsource* s = c->freeHead;
    if (s) {
      // A reused record keeps its id only: a new source never inherits the
      // state, buffers or settings of the one deleted before it.
      c->freeHead = s->next;
      // Deletion leaves the queue linked, so buffers may still name this record as their owner.
      // They are let go before the reset loses the head of the chain.
      ClearQueue(s);
      const int32_t id = s->id;
      *s = ALsource{};
      s->id = id;
    } else {
      s = new ALsource;
      s->id = IdCounter_Take(c->nextSourceId, 1);
    }
    RegisterSource(c, s);
    AppendActive(c, s);
    ids[i] = s->id;
  }
}

// Unknown ids are passed over without an error. The record is not freed but kept with its id, so
// an id held after deletion can later name a different source.
void alDeleteSources(int32_t n, const int32_t* ids) {
  ALContextLock lock;
  ALCcontext* c = lock.get();
  if (!c || n <= 0 || !ids) return;
  for (int32_t i = 0; i < n; ++i) {
    ALsource* s = AL_FindSource(c, ids[i]);
    if (!s) continue;
    // Unlinking comes first, since it reads next, and the free list then reuses that same field.
    UnlinkActive(c, s);
    c->sourcesById[static_cast<size_t>(s->id)] = nullptr;
    s->next = c->freeHead;
    c->freeHead = s;
  }
}

// ---- parameters ------------------------------------------------------------------------

void alSourcef(int32_t id, int32_t param, float value) {
  ALContextLock lock;
  ALsource* s = AL_FindSource(lock.get(), id);
  if (!s) return;
  // Both comparisons are false for a NaN, so it is refused like a value out of range.
  auto inRange = [&](float lo, float hi) { return value >= lo && value <= hi; };
  // As an upper bound, the largest finite float also turns infinity away.
  const float big = std::numeric_limits<float>::max();
  switch (param) {
    case AL_CONE_INNER_ANGLE:
      if (!inRange(0, 360)) return AL_SetError(AL_INVALID_VALUE);
      s->coneInnerAngle = value;
      break;
    case AL_CONE_OUTER_ANGLE:
      if (!inRange(0, 360)) return AL_SetError(AL_INVALID_VALUE);
      s->coneOuterAngle = value;
      break;
    case AL_PITCH:
      if (!inRange(0, big)) return AL_SetError(AL_INVALID_VALUE);
      // Zero is accepted but stored as 0.001, so a pitch set here is above zero.
      s->pitch = value < 0.001f ? 0.001f : value;
      break;
    case AL_GAIN:
      if (!inRange(0, big)) return AL_SetError(AL_INVALID_VALUE);
      // Stored apart from gain, the field that the getters and the debug view read, so reading
      // AL_GAIN straight back may give another value.
      s->requestedGain = value;
      break;
    case AL_MIN_GAIN:
      if (!inRange(0, 1)) return AL_SetError(AL_INVALID_VALUE);
      s->minGain = value;
      break;
    case AL_MAX_GAIN:
      if (!inRange(0, 1)) return AL_SetError(AL_INVALID_VALUE);
      s->maxGain = value;
      break;
    case AL_REFERENCE_DISTANCE:
      if (!inRange(0, big)) return AL_SetError(AL_INVALID_VALUE);
      s->referenceDistance = value;
      break;
    case AL_ROLLOFF_FACTOR:
      if (!inRange(0, big)) return AL_SetError(AL_INVALID_VALUE);
      s->rolloffFactor = value;
      break;
    case AL_CONE_OUTER_GAIN:
      if (!inRange(0, 1)) return AL_SetError(AL_INVALID_VALUE);
      s->coneOuterGain = value;
      break;
    case AL_MAX_DISTANCE:
      if (!inRange(0, big)) return AL_SetError(AL_INVALID_VALUE);
      s->maxDistance = value;
      break;
    case AL_SEC_OFFSET:
      if (!inRange(0, big)) return AL_SetError(AL_INVALID_VALUE);
      // Seconds become frames by the current buffer's frequency: 1.5 at 48000 Hz is frame 72000.
      // Without a current buffer the call changes nothing and raises no error.
      if (s->currentBuffer)
        s->samplePosition = FramePosition(static_cast<double>(value) * s->currentBuffer->frequency);
      break;
    case AL_SAMPLE_OFFSET:
      if (!inRange(0, big)) return AL_SetError(AL_INVALID_VALUE);
      // Already in frames, so no current buffer is needed.
      s->samplePosition = FramePosition(value);
      break;
    case AL_BYTE_OFFSET:
      if (!inRange(0, big)) return AL_SetError(AL_INVALID_VALUE);
      break;
    case AL_SOURCE_DOPPLER_FACTOR:
      if (!inRange(0, 1)) return AL_SetError(AL_INVALID_VALUE);
      s->dopplerFactor = value;
      break;
    default:
      AL_SetError(AL_INVALID_ENUM);
      break;
  }
}

void alSource3f(int32_t id, int32_t param, float x, float y, float z) {
  ALContextLock lock;
  ALsource* s = AL_FindSource(lock.get(), id);
  if (!s) return;
  // The vector is chosen before the numbers are checked and written only after both steps pass. An
  // unknown parameter therefore reports AL_INVALID_ENUM even with bad numbers, and a refused call
  // leaves the old vector whole.
  float* v;
  switch (param) {
    case AL_POSITION: v = s->position; break;
    case AL_DIRECTION: v = s->direction; break;
    case AL_VELOCITY: v = s->velocity; break;
    default: return AL_SetError(AL_INVALID_ENUM);
  }
  // Positions that are no numbers would turn every gain into one.
  if (!Finite(x) || !Finite(y) || !Finite(z)) return AL_SetError(AL_INVALID_VALUE);
  v[0] = x;
  v[1] = y;
  v[2] = z;
}

void alSourcei(int32_t id, int32_t param, int32_t value) {
  ALContextLock lock;
  ALCcontext* c = lock.get();
  ALsource* s = AL_FindSource(c, id);
  if (!s) return;
  switch (param) {
    case AL_SOURCE_RELATIVE:
    case AL_LOOPING:
      // These two take exactly 0 or 1, while the non-spatial flag below folds any nonzero value to
      // 1.
      if (value != 0 && value != 1) return AL_SetError(AL_INVALID_VALUE);
      (param == AL_LOOPING ? s->looping : s->relative) = static_cast<uint8_t>(value);
      break;
    case AL_BUFFER:
      // A playing or paused source refuses a new buffer; it has to be stopped first.
      if (s->state != AL_INITIAL && s->state != AL_STOPPED) return AL_SetError(AL_INVALID_VALUE);
      // The result is stored even when it is null, so an id that finds no buffer detaches the
      // current one. The queue's links stay as they are.
      s->currentBuffer = AL_FindBuffer(c, value);
      s->samplePosition = 0;
      s->fraction = 0;
      if (!s->currentBuffer) s->buffersProcessed = 0;
      break;
    case AL_DISTANCE_MODEL:
      s->distanceModel = value;
      break;
    case AL_SOURCE_NON_SPATIAL:
      s->nonSpatial = value != 0 ? 1 : 0;
      break;
    default:
      AL_SetError(AL_INVALID_ENUM);
      break;
  }
}

// The output pointer is checked before the source, so a null one gives AL_INVALID_VALUE whatever
// the id. Unlike the setters, the getters report an unknown source.
void alGetSourcef(int32_t id, int32_t param, float* out) {
  ALContextLock lock;
  if (!out) return AL_SetError(AL_INVALID_VALUE);
  ALsource* s = AL_FindSource(lock.get(), id);
  if (!s) return AL_SetError(AL_INVALID_NAME);
  if (!GetFloatParam(s, param, out)) AL_SetError(AL_INVALID_ENUM);
}

void alGetSourcei(int32_t id, int32_t param, int32_t* out) {
  ALContextLock lock;
  if (!out) return AL_SetError(AL_INVALID_VALUE);
  ALsource* s = AL_FindSource(lock.get(), id);
  if (!s) return AL_SetError(AL_INVALID_NAME);
  float f = 0;
  switch (param) {
    case AL_SOURCE_RELATIVE: *out = s->relative; return;
    case AL_LOOPING: *out = s->looping; return;
    // Tells whether a buffer is attached, as 1 or 0, and not which one.
    case AL_BUFFER: *out = s->currentBuffer ? 1 : 0; return;
    case AL_SOURCE_STATE: *out = s->state; return;
    case AL_BUFFERS_QUEUED: *out = s->buffersQueued; return;
    case AL_BUFFERS_PROCESSED: *out = s->buffersProcessed; return;
    case AL_SOURCE_TYPE: *out = s->sourceType; return;
    case AL_DISTANCE_MODEL: *out = s->distanceModel; return;
    // Taken from the integer field and not through GetFloatParam, because a float holds whole
    // numbers exactly only up to 16777216.
    case AL_SAMPLE_OFFSET: *out = OffsetReadable(s) ? static_cast<int32_t>(s->samplePosition) : 0; return;
    // Pitch and the gains are not in this group, so asking for them as integers ends in
    // AL_INVALID_ENUM.
    case AL_CONE_INNER_ANGLE:
    case AL_CONE_OUTER_ANGLE:
    case AL_REFERENCE_DISTANCE:
    case AL_ROLLOFF_FACTOR:
    case AL_MAX_DISTANCE:
    case AL_SOURCE_DOPPLER_FACTOR:
    case AL_SEC_OFFSET:
    case AL_BYTE_OFFSET:
      if (!GetFloatParam(s, param, &f)) return AL_SetError(AL_INVALID_ENUM);
      *out = Saturate_ToInt32(f);
      return;
    default:
      AL_SetError(AL_INVALID_ENUM);
      return;
  }
}

// ---- playback ---------------------------------------------------------------------------

void alSourcePlay(int32_t id) {
  ALContextLock lock;
  ALsource* s = AL_FindSource(lock.get(), id);
  if (s) PlayLocked(lock.get(), s);
}

// One lock covers the whole list, so code taking the same lock cannot see just some of the sources
// started. Unknown ids are passed over.
void alSourcePlayv(int32_t n, const int32_t* ids) {
  ALContextLock lock;
  if (!ids) return;
  for (int32_t i = 0; i < n; ++i)
    if (ALsource* s = AL_FindSource(lock.get(), ids[i])) PlayLocked(lock.get(), s);
}

// Position and fraction are kept, which is what lets PlayLocked resume from the same frame.
void alSourcePause(int32_t id) {
  ALContextLock lock;
  if (ALsource* s = AL_FindSource(lock.get(), id)) s->state = AL_PAUSED;
}

void alSourceStop(int32_t id) {
  ALContextLock lock;
  if (ALsource* s = AL_FindSource(lock.get(), id)) {
    s->state = AL_STOPPED;
    // Counts the whole queue as processed, so alSourceUnqueueBuffers will hand back every buffer
    // of a stopped source.
    s->buffersProcessed = s->buffersQueued;
  }
}

// PlayLocked replaces the mask with the context's current one, so a mask set here lasts only until
// the source is next played.
void alSourceSetGroup(int32_t id, int32_t mask) {
  ALContextLock lock;
  if (ALsource* s = AL_FindSource(lock.get(), id)) s->groupMask = mask;
}

// ---- queues --------------------------------------------------------------------------------

void AL_RemoveFromQueue(ALbuffer* b) {
  // No lock is taken here; the caller must hold it, as alSourceQueueBuffers does.
  ALsource* s = b->queueOwner;
  if (!s) return;
  if (b->queuePrev)
    b->queuePrev->queueNext = b->queueNext;
  else
    s->queueHead = b->queueNext;
  if (b->queueNext)
    b->queueNext->queuePrev = b->queuePrev;
  else
    s->queueTail = b->queuePrev;
  b->queueNext = b->queuePrev = nullptr;
  b->queueOwner = nullptr;
  if (s->buffersQueued > 0) --s->buffersQueued;
  // Keeps processed at or below queued: with 3 queued and 3 processed, one removal leaves 2 and 2.
  if (s->buffersProcessed > s->buffersQueued) s->buffersProcessed = s->buffersQueued;
  // The position counts frames within the current buffer, so it means nothing once that buffer is
  // gone.
  if (s->currentBuffer == b) {
    s->currentBuffer = nullptr;
    s->samplePosition = 0;
    s->fraction = 0;
  }
}

void alSourceQueueBuffers(int32_t id, int32_t n, const int32_t* ids) {
  ALContextLock lock;
  ALCcontext* c = lock.get();
  ALsource* s = AL_FindSource(c, id);
  if (!s || !ids) return;
  for (int32_t i = 0; i < n; ++i) {
    ALbuffer* b = ids[i] != 0 ? AL_FindBuffer(c, ids[i]) : nullptr;
    if (!b) continue;
    // A buffer queued twice moves; the queue it leaves stays consistent.
    const bool wasCurrent = s->currentBuffer == b;
    AL_RemoveFromQueue(b);
    // The removal clears currentBuffer when the buffer was in this very queue. Putting it back
    // keeps it current at its new place at the tail, with its position at 0.
    if (wasCurrent && !s->currentBuffer) s->currentBuffer = b;
    b->queuePrev = s->queueTail;
    b->queueNext = nullptr;
    if (s->queueTail)
      s->queueTail->queueNext = b;
    else
      s->queueHead = b;
    s->queueTail = b;
    b->queueOwner = s;
    ++s->buffersQueued;
  }
  // A source with nothing current takes the head, the buffer that has been queued longest.
  if (!s->currentBuffer) s->currentBuffer = s->queueHead;
}

void alSourceUnqueueBuffers(int32_t id, int32_t n, int32_t* ids) {
  ALContextLock lock;
  ALsource* s = AL_FindSource(lock.get(), id);
  if (!s) return;
  // All or nothing: asking for 3 with 2 processed raises the error and takes none.
  if (n < 0 || !ids || s->buffersProcessed < n) return AL_SetError(AL_INVALID_VALUE);
  for (int32_t i = 0; i < n; ++i) {
    ALbuffer* b = s->queueHead;
    // If the list ends early, the remaining entries of ids are left unwritten.
    if (!b) break;
    s->queueHead = b->queueNext;
    if (s->queueHead)
      s->queueHead->queuePrev = nullptr;
    else
      s->queueTail = nullptr;
    if (s->currentBuffer == b) s->currentBuffer = nullptr;
    b->queueNext = b->queuePrev = nullptr;
    b->queueOwner = nullptr;
    ids[i] = b->id;
    --s->buffersQueued;
    --s->buffersProcessed;
  }
}

// ---- helpers ----------------------------------------------------------------------------------

int32_t AL_SourceState(int32_t source) {
  int32_t state = AL_INITIAL;
  alGetSourcei(source, AL_SOURCE_STATE, &state);
  return state;
}

// (Both ask the source first, so that they raise no error, and judge by the
// id taken: the error word is shared with every other sound and thread.)
int32_t AL_UnqueueOne(int32_t source) {
  // Held over both the check and the call, so the processed count cannot drop in between. A result
  // of 0 means that nothing was taken.
  ALContextLock lock;
  const ALsource* s = AL_FindSource(lock.get(), source);
  if (!s || s->buffersProcessed < 1) return 0;
  int32_t b = 0;
  alSourceUnqueueBuffers(source, 1, &b);
  return b;
}

// Both values are read under one lock and so belong to the same moment, which two separate getter
// calls could not promise. An unknown source gives 0 for both; the two pointers must not be null.
void AL_SourceQueuePosition(int32_t source, int32_t* processed, int32_t* offset) {
  ALContextLock lock;
  const ALsource* s = AL_FindSource(lock.get(), source);
  *processed = s ? s->buffersProcessed : 0;
  *offset = s && OffsetReadable(s) ? static_cast<int32_t>(s->samplePosition) : 0;
}

// Takes processed buffers only: with 4 queued and 2 processed, 2 stay. After alSourceStop the
// count covers the whole queue, so it is emptied.
void AL_UnqueueAll(int32_t source) {
  ALContextLock lock;
  const ALsource* s = AL_FindSource(lock.get(), source);
  if (!s) return;
  // The head test ends the loop if the list runs out first, since the call would then lower no
  // count.
  while (s->buffersProcessed > 0 && s->queueHead) {
    int32_t b = 0;
    alSourceUnqueueBuffers(source, 1, &b);
  }
}
