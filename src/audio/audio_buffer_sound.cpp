// Buffer sounds and play queues (see audio_buffer_sound.h).
#include "audio/audio_buffer_sound.h"

#include <cstring>

#include "audio/audio_engine.h"
#include "audio/kxopenal.h"
#include "base/console.h"
#include "base/memory_manager.h"
#include "data/async_requests.h"
#include "data/buffer.h"
#include "data/buffer_table.h"
#include "data/ds_tables.h"
#include "value/script_error.h"

namespace {

// Turns ranges of script byte buffers into playable sounds and chains them on play queues. Each
// sound or queue sits in a slot of a g_Audio table, and its id is the table's base plus the slot
// number, so ids are used again after a free. A queue holds no samples: its pieces are ordinary
// buffer sounds lined up on the source of one voice, taken when the first piece arrives. Played
// pieces are unqueued, freed and, for a queue, announced by an event.
constexpr int32_t kMaxSlots = kAudioQueueBase - kAudioBufferSoundBase;  // ids stay inside their range

// Returns null for an id outside the range and for a slot that has been freed, so callers need
// only one test.
CAudioSound* BufferSound(int32_t id) {
  if (id < kAudioBufferSoundBase || id >= kAudioQueueBase) return nullptr;
  const size_t slot = static_cast<size_t>(id - kAudioBufferSoundBase);
  return slot < g_Audio.bufferSounds.size() ? g_Audio.bufferSounds[slot] : nullptr;
}

CAudioSound* PlayQueue(int32_t id) {
  if (id < kAudioQueueBase || id >= kAudioStreamBase) return nullptr;
  const size_t slot = static_cast<size_t>(id - kAudioQueueBase);
  return slot < g_Audio.playQueues.size() ? g_Audio.playQueues[slot] : nullptr;
}

void PostQueueEvent(int32_t queueId, int32_t bufferId, bool shutdown) {
  const int32_t map = DS_MapCreateFromPairs(3, "queue_id", static_cast<double>(queueId), nullptr, "buffer_id",
                                            static_cast<double>(bufferId), nullptr, "queue_shutdown",
                                            shutdown ? 1.0 : 0.0, nullptr);
  LoadSave_PostAsyncEvent(map, ASYNC_EVENT_AUDIO_PLAYBACK);
}

// Unqueues the processed buffers of a source, frees the buffer sound behind
// each and posts event 74 for each when the voice plays a queue.
void ReleaseProcessed(int32_t source, int32_t queueId, bool isQueue, bool shutdown) {
  // The count is read once up front, because each unqueue in the loop lowers it.
  int32_t processed = 0;
  alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
  for (int32_t i = 0; i < processed; ++i) {
    const int32_t b = AL_UnqueueOne(source);
    if (b == 0) break;
    int32_t bufferId = -1;
    for (size_t slot = 0; slot < g_Audio.bufferSounds.size(); ++slot) {
      CAudioSound* s = g_Audio.bufferSounds[slot];
      if (!s || s->alBuffer != b) continue;
      // The id is copied now because the sound is deleted by the next call. It names the script's
      // byte buffer, not the sound, and stays -1 when no sound matches.
      bufferId = s->sourceBufferId;
      (void)Audio_FreeBufferSound(kAudioBufferSoundBase + static_cast<int32_t>(slot));  // (found in its slot just now)
      break;
    }
    // The event is posted after the free, so the piece has already given up its reference to the
    // byte buffer.
    if (isQueue) PostQueueEvent(queueId, bufferId, shutdown);
  }
}

}  // namespace

int32_t Audio_CreateBufferSound(int32_t buffer, int32_t format, int32_t rate, int32_t offset, int32_t length,
                                int32_t channels) {
  if (!Audio_NewAudioOn()) return -1;
  if (format != 1 && format != 4) {
    VM_Error("audio_create_buffer_sound: unsupported format (use buffer_u8,buffer_s16)");
    return -1;
  }
  IBuffer* bytes = Buffer_Get(buffer);
  if (!bytes) {
    ErrorConsole->Output("audio_create_buffer_sound: Invalid buffer id: %d\n", buffer);
    return -1;
  }
  return Audio_CreateBufferSoundFrom(bytes, buffer, format, rate, offset, length, channels);
}

int32_t Audio_CreateBufferSoundFrom(IBuffer* bytes, int32_t bufferId, int32_t format, int32_t rate, int32_t offset,
                                    int32_t length, int32_t channels) {
  if (format != 1 && format != 4) {
    VM_Error("audio_create_buffer_sound: unsupported format (use buffer_u8,buffer_s16)");
    return -1;
  }
  const int32_t used = bytes->m_UsedSize;
  if (used <= 0) {
    ErrorConsole->Output("audio_create_buffer_sound: not queueing data, buffer %d is empty\n", bufferId);
    return -1;
  }
  if (rate < 1000) rate = 1000;
  if (rate > 48000) rate = 48000;
  if (channels < 0 || channels > 2) {
    VM_Error("audio_create_buffer_sound: channels should be audio_mono, audio_stereo, or audio_3d");
    return -1;
  }
  if (offset < 0) offset = 0;
  // Zero means the rest of the buffer: 5000 used bytes with offset 1000 give 4000. An offset at or
  // past the end gives zero or less and is refused next.
  if (length == 0) length = used - offset;
  // The sum is made in 64 bits so that a large offset and length cannot overflow and pass the
  // test.
  if (length <= 0 || static_cast<int64_t>(offset) + length > used) {
    ErrorConsole->Output(
        "audio_create_buffer_sound: not enough data in buffer to create sound with offset %d length %d", offset,
        length);
    return -1;
  }
  size_t slot = 0;
  while (slot < g_Audio.bufferSounds.size() && g_Audio.bufferSounds[slot]) ++slot;
  // The limit is checked before the table grows, since a higher slot would produce an id in the
  // play queue range.
  if (slot >= static_cast<size_t>(kMaxSlots)) return -1;
  if (slot == g_Audio.bufferSounds.size()) g_Audio.bufferSounds.resize(g_Audio.bufferSounds.size() + 16, nullptr);
  auto* s = new CAudioSound;
  g_Audio.bufferSounds[slot] = s;
  // The sound already occupies its slot, so a failure from here on must free it and clear the slot
  // as well.
  auto drop = [&]() {
    s->Free();
    delete s;
    g_Audio.bufferSounds[slot] = nullptr;
    return -1;
  };
  // Only value 1 means two channels; audio_mono and audio_3d both give a single-channel buffer.
  const bool stereo = channels == 1;
  const int32_t alFormat = format == 1 ? (stereo ? AL_FORMAT_STEREO8 : AL_FORMAT_MONO8)
                                       : (stereo ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16);
  // The sound keeps its own copy: the byte buffer may be resized or
  // rewritten while the sound plays.
  auto* copy = static_cast<uint8_t*>(KX_ALLOC(static_cast<size_t>(length)));
  std::memcpy(copy, bytes->m_pData + offset, static_cast<size_t>(length));
  int32_t error = 0;
  const int32_t al = AL_NewBuffer(alFormat, copy, length, rate, &error);
  if (Audio_ReportError(error, "Audio_CreateBufferSound(2)") != 0) {
    // Ownership has not passed to the AL buffer yet, so the copy is freed here.
    KX_FREE(copy);
    ErrorConsole->Output(
        "audio_create_buffer_sound: can't create buffer from this data - please check the parameters");
    return drop();
  }
  s->alBuffer = al;
  // From here the AL buffer owns the copy, and this code must not free it.
  alBufferSetOwnsData(al);
  const int32_t bytesPerSample = format == 1 ? 1 : 2;
  s->channels = stereo ? 2 : 1;
  s->sampleRate = rate;
  // Bytes are divided by the frame size and then by the rate: 88200 bytes of 16-bit stereo at
  // 44100 Hz last 0.5 seconds.
  s->duration = static_cast<float>(static_cast<double>(length) / (s->channels * bytesPerSample) / rate);
  s->sourceBufferId = bufferId;
  // Audio_FreeBufferSound takes this reference back.
  ++bytes->m_RefCount;
  return kAudioBufferSoundBase + static_cast<int32_t>(slot);
}

int32_t Audio_FreeBufferSound(int32_t id) {
  CAudioSound* s = BufferSound(id);
  if (!s) return 0;
  // Voices playing the sound are stopped first, while the object they use still exists.
  for (CAudioVoice* v : g_Audio.voices)
    if (v->soundId == id) Audio_StopVoice(v, true);
  // The byte buffer is looked up again by id because it may no longer exist.
  if (IBuffer* bytes = Buffer_Get(s->sourceBufferId)) {
    if (--bytes->m_RefCount < 0) ErrorConsole->Output("Decrementing buffer ref count to less than zero\n");
  }
  s->Free();
  delete s;
  g_Audio.bufferSounds[static_cast<size_t>(id - kAudioBufferSoundBase)] = nullptr;
  return 1;
}

int32_t Audio_CreatePlayQueue(int32_t format, int32_t rate, int32_t channels) {
  if (!Audio_NewAudioOn()) return -1;
  if (channels < 0 || channels > 2) {
    VM_Error("audio_create_play_queue: channels should be audio_mono, audio_stereo, or audio_3d");
    return -1;
  }
  if (rate < 1000) rate = 1000;
  if (format != 1 && format != 4) {
    VM_Error("audio_create_play_queue: unsupported format (use buffer_u8,buffer_s16)");
    return -1;
  }
  size_t slot = 0;
  while (slot < g_Audio.playQueues.size() && g_Audio.playQueues[slot]) ++slot;
  if (slot >= static_cast<size_t>(kMaxSlots)) return -1;
  if (slot == g_Audio.playQueues.size()) g_Audio.playQueues.push_back(nullptr);
  auto* q = new CAudioSound;
  // A queue has no AL buffer of its own; the samples come with its pieces.
  q->alBuffer = -1;
  q->channels = 1;
  q->duration = 0.0f;
  q->sampleRate = rate < 48000 ? rate : 48000;
  // Format, rate and channels are fixed here and applied to each piece, so pieces on one queue
  // share a layout.
  q->queueFormat = format;
  q->queueChannels = channels;
  q->isPlayQueue = true;
  g_Audio.playQueues[slot] = q;
  const int32_t id = kAudioQueueBase + static_cast<int32_t>(slot);
  ErrorConsole->Output("create queue %d\n", id);
  return id;
}

int32_t Audio_QueueSound(int32_t queue, int32_t buffer, int32_t offset, int32_t length) {
  if (!Audio_NewAudioOn()) return -1;
  if (!PlayQueue(queue)) {
    ErrorConsole->Output("audio_queue_buffer_sound : Invalid queue id: %d\n", queue);
    return -1;
  }
  IBuffer* bytes = Buffer_Get(buffer);
  if (!bytes) {
    ErrorConsole->Output("audio_create_buffer_sound: Invalid buffer id: %d\n", buffer);
    ErrorConsole->Output("audio_queue_buffer_sound : Invalid buffer sound id: %d\n", -1);
    return -1;
  }
  return Audio_QueueSoundFrom(queue, bytes, buffer, offset, length);
}

int32_t Audio_QueueSoundFrom(int32_t queue, IBuffer* bytes, int32_t bufferId, int32_t offset, int32_t length) {
  if (!Audio_NewAudioOn()) return -1;
  CAudioSound* q = PlayQueue(queue);
  if (!q) {
    ErrorConsole->Output("audio_queue_buffer_sound : Invalid queue id: %d\n", queue);
    return -1;
  }
  // The piece is made before any voice is taken, so bad data does not tie one up.
  const int32_t piece =
      Audio_CreateBufferSoundFrom(bytes, bufferId, q->queueFormat, q->sampleRate, offset, length, q->queueChannels);
  if (piece < 0) {
    ErrorConsole->Output("audio_queue_buffer_sound : Invalid buffer sound id: %d\n", piece);
    return -1;
  }
  CAudioVoice* v = q->queueVoice;
  // Only the first piece takes a voice; later ones join the same source and play in order.
  if (!v) {
    v = Audio_AllocVoice(q, queue, 10.0f);
    if (!v) {
      (void)Audio_FreeBufferSound(piece);  // (made just now)
      return -1;
    }
    Audio_FillVoice(v, queue, 0, 10.0f);
    v->listenerMask = g_Audio.defaultListenerMask;
    const int32_t source = Audio_VoiceSource(v);
    // Whatever the source played before goes: the queue is all it plays.
    alSourceStop(source);
    alSourcei(source, AL_BUFFER, 0);
    Audio_SetListenerSource(source, q->gain, q->pitch);
    alSourcei(source, AL_DISTANCE_MODEL, 0);
    // Reading the error clears it, so the checks below report only the queueing calls.
    alGetError();
    q->queueVoice = v;
  }
  const int32_t source = Audio_VoiceSource(v);
  if (const CAudioSound* s = Audio_GetSound(piece); s && s->alBuffer > 0) {
    alSourceQueueBuffers(source, 1, &s->alBuffer);
    if (alGetError() != 0) ErrorConsole->Output("audio_queue_buffer_sound : OpenAL Error queueing buffer\n");
    // A looping source wraps inside its current buffer and would never reach the next piece.
    alSourcei(source, AL_LOOPING, 0);
    if (alGetError() != 0) ErrorConsole->Output("audio_queue_buffer_sound : OpenAL Error playing queued sound\n");
  }
  // The caller gets the voice's id, not the piece's, so pieces on the same voice return the same
  // value.
  return v->voiceId;
}

void Audio_ReleaseQueuedBuffers(CAudioVoice* voice, int32_t id, bool shutdown) {
  const int32_t source = Audio_VoiceSource(voice);
  if (!source) return;
  // Only voices whose sound is a play queue post events; other sources just have their processed
  // buffers released.
  const CAudioSound* s = Audio_GetSound(voice->soundId);
  ReleaseProcessed(source, id, s && s->isPlayQueue, shutdown);
}

int32_t Audio_FreePlayQueue(int32_t id) {
  CAudioSound* q = PlayQueue(id);
  if (!q) return 0;
  // A queue that never received a piece has no voice, and only its slot needs clearing.
  if (CAudioVoice* v = q->queueVoice) {
    const int32_t source = Audio_VoiceSource(v);
    alSourceStop(source);  // every queued buffer now counts as processed
    ReleaseProcessed(source, id, true, true);
    Audio_StopVoice(v, true);
    // The slot's id can be given to a new queue, so the voice must not keep pointing at it.
    v->soundId = -1;
  }
  q->Free();
  delete q;
  g_Audio.playQueues[static_cast<size_t>(id - kAudioQueueBase)] = nullptr;
  return 1;
}
