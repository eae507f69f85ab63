// The library's context, error word and listener, and the format table.
#include <cmath>

#include "audio/al_internal.h"
#include "base/memory_manager.h"

// Holds the library-wide state and the calls that work on it: making, choosing and destroying
// contexts, recording errors, setting the listener and looking up records by id. The current
// context, the error word and the tick time are atomics in g_AL, while listener values and the
// distance model belong to a context and are changed under ALContextLock. The two format functions
// are plain tables, which the buffer code multiplies together to get a frame size.
KXOpenALState g_AL;

// Gives 0 for a format it does not know, so a caller must rule that out before dividing by the
// result.
int32_t AL_FormatChannels(int32_t format) {
  switch (format) {
    case AL_FORMAT_MONO8:
    case AL_FORMAT_MONO16:
    case AL_FORMAT_MONO_FLOAT32:
    case AL_FORMAT_MONO_DOUBLE:
      return 1;
    case AL_FORMAT_STEREO8:
    case AL_FORMAT_STEREO16:
    case AL_FORMAT_STEREO_FLOAT32:
    case AL_FORMAT_STEREO_DOUBLE:
      return 2;
    case AL_FORMAT_QUAD8_LOKI:
    case AL_FORMAT_QUAD16_LOKI:
    case AL_FORMAT_QUAD8:
    case AL_FORMAT_QUAD16:
    case AL_FORMAT_QUAD32:
      return 4;
    case AL_FORMAT_51CHN8:
    case AL_FORMAT_51CHN16:
    case AL_FORMAT_51CHN32:
      return 6;
    case AL_FORMAT_61CHN8:
    case AL_FORMAT_61CHN16:
    case AL_FORMAT_61CHN32:
      return 7;
    case AL_FORMAT_71CHN8:
    case AL_FORMAT_71CHN16:
    case AL_FORMAT_71CHN32:
      return 8;
    default:
      return 0;
  }
}

// Bytes for one channel's sample, not for a whole frame: AL_FORMAT_51CHN16 gives 2, and its 6
// channels make a frame of 12.
int32_t AL_FormatBytesPerSample(int32_t format) {
  switch (format) {
    case AL_FORMAT_MONO8:
    case AL_FORMAT_STEREO8:
    case AL_FORMAT_QUAD8_LOKI:
    case AL_FORMAT_QUAD8:
    case AL_FORMAT_51CHN8:
    case AL_FORMAT_61CHN8:
    case AL_FORMAT_71CHN8:
      return 1;
    case AL_FORMAT_MONO16:
    case AL_FORMAT_STEREO16:
    case AL_FORMAT_QUAD16_LOKI:
    case AL_FORMAT_QUAD16:
    case AL_FORMAT_51CHN16:
    case AL_FORMAT_61CHN16:
    case AL_FORMAT_71CHN16:
      return 2;
    case AL_FORMAT_MONO_FLOAT32:
    case AL_FORMAT_STEREO_FLOAT32:
    case AL_FORMAT_QUAD32:
    case AL_FORMAT_51CHN32:
    case AL_FORMAT_61CHN32:
    case AL_FORMAT_71CHN32:
      return 4;
    case AL_FORMAT_MONO_DOUBLE:
    case AL_FORMAT_STEREO_DOUBLE:
      return 8;
    default:
      return 0;
  }
}

// ---- context -------------------------------------------------------------------

ALCcontext* alcCreateContext(ALCdevice_struct* device, const int32_t*) {
  // The new context is not made current; that takes a separate alcMakeContextCurrent.
  ALCcontext* context = new ALCcontext;
  context->device = device;
  return context;
}

void alcDestroyContext(ALCcontext* context) {
  if (!context) return;
  // Cleared before anything is deleted, so a later load gets null and not a pointer to freed
  // memory.
  if (g_AL.current.load() == context) g_AL.current.store(nullptr);
  // Whatever the owner left behind goes with the context.
  for (ALsource* s = context->activeHead; s;) {
    // The link is read before the delete, because it lies inside the record.
    ALsource* next = s->next;
    delete s;
    s = next;
  }
  for (ALsource* s = context->freeHead; s;) {
    ALsource* next = s->next;
    delete s;
    s = next;
  }
  // Buffers go through AL_FreeBufferRecord, which also releases the name and any owned samples.
  // Nothing needs detaching, as the sources are already gone.
  for (ALbuffer* b = context->bufferHead; b;) {
    ALbuffer* next = b->next;
    AL_FreeBufferRecord(b);
    b = next;
  }
  delete context;
}

bool alcMakeContextCurrent(ALCcontext* context) {
  // The release store pairs with the acquire load in alcGetCurrentContext: a thread that sees the
  // pointer also sees the fields written before it. Null is accepted and leaves no context
  // current.
  g_AL.current.store(context, std::memory_order_release);
  return true;
}

ALCcontext* alcGetCurrentContext() { return g_AL.current.load(std::memory_order_acquire); }

ALCdevice_struct* alcGetContextsDevice(ALCcontext* context) { return context ? context->device : nullptr; }

void alcLockContext(ALCcontext* context) {
  if (context) context->lock.Lock();
}

void alcUnlockContext(ALCcontext* context) {
  if (context) context->lock.Unlock();
}

// ---- errors -----------------------------------------------------------------------

void AL_SetError(int32_t code) {
  // The code is kept even without a context, and it replaces one not yet fetched. The context's
  // copy is separate: alGetError does not clear it.
  g_AL.error.store(code);
  if (ALCcontext* c = g_AL.current.load()) c->error = code;
}

// Reads and clears in one atomic step, so an error set by another thread in between cannot be
// lost.
int32_t alGetError() { return g_AL.error.exchange(0); }

void alDistanceModel(int32_t model) {
  ALContextLock lock;
  if (!lock.get()) return;
  if (model == 0 || (model >= AL_INVERSE_DISTANCE && model <= AL_EXPONENT_DISTANCE_CLAMPED))
    lock.get()->distanceModel = model;
  else
    AL_SetError(AL_INVALID_VALUE);
}

void alSetCurrentGroup(int32_t mask) {
  if (ALCcontext* c = g_AL.current.load()) c->currentGroupMask = mask;
}

void KXOpenAL_SetTickTime(int64_t micros) { g_AL.tickTime.store(micros); }

// ---- listener ------------------------------------------------------------------------

static void Set3(float* v, float x, float y, float z) {
  v[0] = x;
  v[1] = y;
  v[2] = z;
}

void alListener3f(int32_t param, float x, float y, float z) {
  ALContextLock lock;
  ALCcontext* c = lock.get();
  if (!c) return;
  switch (param) {
    case AL_POSITION: Set3(c->listenerPosition, x, y, z); break;
    case AL_VELOCITY: Set3(c->listenerVelocity, x, y, z); break;
    default: AL_SetError(AL_INVALID_ENUM); break;
  }
}

void alListenerf(int32_t param, float value) {
  ALContextLock lock;
  ALCcontext* c = lock.get();
  if (!c) return;
  if (param != AL_GAIN) {
    AL_SetError(AL_INVALID_ENUM);
  } else if (!(value >= 0.0f) || std::isinf(value)) {
    // NaN ends up here as well: it fails every comparison, so !(value >= 0) is true for it, where
    // value < 0 would let it through.
    AL_SetError(AL_INVALID_VALUE);
  } else {
    c->listenerGain = value;
  }
}

// The length of values depends on param: one float for AL_GAIN, three for position and velocity,
// six for AL_ORIENTATION, with the at vector first and the up vector after it.
void alListenerfv(int32_t param, const float* values) {
  ALContextLock lock;
  ALCcontext* c = lock.get();
  if (!c) return;
  if (!values) {
    AL_SetError(AL_INVALID_VALUE);
    return;
  }
  switch (param) {
    case AL_POSITION: Set3(c->listenerPosition, values[0], values[1], values[2]); break;
    case AL_VELOCITY: Set3(c->listenerVelocity, values[0], values[1], values[2]); break;
    case AL_GAIN:
      if (!(values[0] >= 0.0f) || std::isinf(values[0]))
        AL_SetError(AL_INVALID_VALUE);
      else
        c->listenerGain = values[0];
      break;
    case AL_ORIENTATION:
      Set3(c->listenerAt, values[0], values[1], values[2]);
      Set3(c->listenerUp, values[3], values[4], values[5]);
      break;
    default: AL_SetError(AL_INVALID_ENUM); break;
  }
}

// ---- lookups --------------------------------------------------------------------------

ALsource* AL_FindSource(ALCcontext* context, int32_t id) {
  // Ids of 0 or less are refused before the cast to an unsigned index. The result can still be
  // null for an id within the table, when its slot is empty.
  if (!context || id <= 0 || static_cast<size_t>(id) >= context->sourcesById.size()) return nullptr;
  return context->sourcesById[static_cast<size_t>(id)];
}

// Call it with the context lock held, as the buffer calls do, because alGenBuffers may move the
// table when it grows. A deleted buffer's slot is null, so its old id finds nothing.
ALbuffer* AL_FindBuffer(ALCcontext* context, int32_t id) {
  if (!context || id <= 0 || static_cast<size_t>(id) >= context->buffersById.size()) return nullptr;
  return context->buffersById[static_cast<size_t>(id)];
}
