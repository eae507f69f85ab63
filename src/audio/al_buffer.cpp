// Buffers: records that refer to the caller's sample bytes.
#include <cstring>

#include "audio/al_internal.h"
#include "base/id_counter.h"
#include "base/memory_manager.h"

// Creates, fills, queries and deletes buffer records, each kept both in a doubly linked list and
// in a table indexed by id, which creation and deletion keep in step. Samples are not copied:
// BufferData stores the caller's pointer, so the bytes must outlive their use, unless
// alBufferSetOwnsData hands them over to be freed with the record. The calls that take an id hold
// an ALContextLock and find the record through AL_FindBuffer.
void AL_FreeBufferRecord(ALbuffer* b) {
  if (b->flags & 1) KX_FREE(const_cast<uint8_t*>(b->data));
  KX_FREE(b->name);
  delete b;
}

void alGenBuffers(int32_t n, int32_t* ids) {
  ALContextLock lock;
  ALCcontext* c = lock.get();
  if (!c || n <= 0 || !ids) return;
  for (int32_t i = 0; i < n; ++i) {
    ALbuffer* b = new ALbuffer;
    b->id = IdCounter_Take(c->nextBufferId, 1);
    b->prev = c->bufferTail;
    if (c->bufferTail)
      c->bufferTail->next = b;
    else
      c->bufferHead = b;
    c->bufferTail = b;
    const size_t id = static_cast<size_t>(b->id);
    // The table grows to fit the id and fills the gap with nulls, which a lookup reports as no
    // buffer: with 3 slots, id 5 makes 6 and leaves 3 and 4 null.
    if (c->buffersById.size() <= id) c->buffersById.resize(id + 1, nullptr);
    c->buffersById[id] = b;
    ids[i] = b->id;
  }
}

// A deleted buffer leaves no source pointing at it: its queue is mended and a
// source playing it loses its current buffer.
static void DetachFromSources(ALCcontext* c, ALbuffer* b) {
  AL_RemoveFromQueue(b);
  // Free sources are walked too, so that neither list keeps a pointer to a record about to be
  // deleted.
  for (ALsource* lists[2] = {c->activeHead, c->freeHead}; ALsource* head : lists) {
    for (ALsource* s = head; s; s = s->next) {
      if (s->currentBuffer != b) continue;
      s->currentBuffer = nullptr;
      s->samplePosition = 0;
      s->fraction = 0;
      if (s->state == AL_PLAYING || s->state == AL_PAUSED) s->state = AL_STOPPED;
    }
  }
}

void alDeleteBuffers(int32_t n, const int32_t* ids) {
  ALContextLock lock;
  ALCcontext* c = lock.get();
  if (!c || n <= 0 || !ids) return;
  for (int32_t i = 0; i < n; ++i) {
    ALbuffer* b = AL_FindBuffer(c, ids[i]);
    // Unknown ids are passed over without an error; an id listed twice is deleted once, as its
    // slot is null by then.
    if (!b) continue;
    DetachFromSources(c, b);
    if (b->prev)
      b->prev->next = b->next;
    else
      c->bufferHead = b->next;
    if (b->next)
      b->next->prev = b->prev;
    else
      c->bufferTail = b->prev;
    c->buffersById[static_cast<size_t>(b->id)] = nullptr;
    AL_FreeBufferRecord(b);
  }
}

// Points a buffer at sample bytes; the error code of a refusal, else 0.
static int32_t BufferData(ALbuffer* b, int32_t format, const void* data, int32_t size, int32_t frequency) {
  if (!b) return AL_INVALID_NAME;
  if (size < 1 || !data) return AL_INVALID_VALUE;
  const bool accepted = (format >= AL_FORMAT_MONO8 && format <= AL_FORMAT_STEREO16) ||
                        (format >= AL_FORMAT_MONO_FLOAT32 && format <= AL_FORMAT_STEREO_DOUBLE);
  if (!accepted) return AL_INVALID_ENUM;
  // The format check has to come first, since an unknown format gives 0 here and the remainder
  // below would divide by it. For AL_FORMAT_STEREO16 a frame is 2 * 2 = 4 bytes, so 4410 bytes are
  // refused and 4408 make 1102 frames.
  const int32_t frameSize = AL_FormatChannels(format) * AL_FormatBytesPerSample(format);
  if (size % frameSize != 0 || frequency <= 0) return AL_INVALID_VALUE;
  // Reached only when every check has passed, so a refused call keeps the old samples. Clearing
  // the flag leaves the new bytes with the caller.
  if (b->flags & 1) {
    KX_FREE(const_cast<uint8_t*>(b->data));
    b->flags &= ~1;
  }
  b->data = static_cast<const uint8_t*>(data);
  b->size = b->sizeCopy = size;
  b->format = b->formatCopy = format;
  b->frequency = frequency;
  b->frameSize = frameSize;
  b->frameCount = size / frameSize;
  return 0;
}

void alBufferData(int32_t id, int32_t format, const void* data, int32_t size, int32_t frequency) {
  ALContextLock lock;
  if (const int32_t error = BufferData(AL_FindBuffer(lock.get(), id), format, data, size, frequency))
    AL_SetError(error);
}

int32_t AL_NewBuffer(int32_t format, const void* data, int32_t size, int32_t frequency, int32_t* error) {
  ALContextLock lock;
  int32_t id = 0;
  // This takes the lock again while it is held here, so one thread must be able to enter it twice.
  // Without a context id stays 0 and BufferData answers AL_INVALID_NAME.
  alGenBuffers(1, &id);
  const int32_t refused = BufferData(AL_FindBuffer(lock.get(), id), format, data, size, frequency);
  if (error) *error = refused;
  if (refused == 0) return id;
  alDeleteBuffers(1, &id);
  return 0;
}

void alBufferSetOwnsData(int32_t id) {
  ALContextLock lock;
  // Has to follow alBufferData, which clears this flag.
  if (ALbuffer* b = AL_FindBuffer(lock.get(), id)) b->flags |= 1;
}

void alGetBufferi(int32_t id, int32_t param, int32_t* out) {
  ALContextLock lock;
  if (!out) return AL_SetError(AL_INVALID_VALUE);
  ALbuffer* b = AL_FindBuffer(lock.get(), id);
  if (!b) return AL_SetError(AL_INVALID_NAME);
  switch (param) {
    case AL_FREQUENCY: *out = b->frequency; break;
    case AL_BITS: *out = AL_FormatBytesPerSample(b->format) * 8; break;
    case AL_CHANNELS: *out = AL_FormatChannels(b->format); break;
    case AL_SIZE: *out = b->size; break;
    default: AL_SetError(AL_INVALID_ENUM); break;
  }
}

bool alIsBuffer(int32_t id) {
  ALContextLock lock;
  return id != 0 && AL_FindBuffer(lock.get(), id) != nullptr;
}

void alBufferSetName(int32_t id, const char* text) {
  ALContextLock lock;
  ALbuffer* b = AL_FindBuffer(lock.get(), id);
  if (!b) return;
  KX_FREE(b->name);
  b->name = nullptr;
  if (text) {
    const size_t n = std::strlen(text);
    b->name = static_cast<char*>(KX_ALLOC(n + 1));
    std::memcpy(b->name, text, n + 1);
  }
}
