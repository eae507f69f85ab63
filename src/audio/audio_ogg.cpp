// Ogg Vorbis decoding and streamed voices (see audio_ogg.h).
#include "audio/audio_ogg.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/audio_engine.h"
#include "audio/audio_sync_group.h"
#include "audio/kxopenal.h"
#include "base/console.h"
#include "base/load_save.h"
#include "base/memory_manager.h"
#include "base/saturate.h"
#include "base/text_conversions.h"
#include "base/timing.h"

// Plays Ogg Vorbis through worker threads that decode ahead into pairs of OpenAL buffers. Engine
// calls such as PlaySound, StopChannel and SeekChannel only leave a command in a channel under the
// worker's mutex; the worker's Cycle takes it and opens, seeks, refills or closes the stream. When
// a stream ends or fails, the worker clears inUse, and Update on the engine side then frees the
// voice and deletes destroyed streams that no channel plays. DecompressOgg and Audio_ReadOggInfo
// use the same channel type without a worker, on the caller's thread. Errors from workers are
// collected as text and printed by Update.
COggAudio g_OggAudio;

namespace {

// ---- reading the stream ------------------------------------------------------------------

size_t MemoryRead(void* out, size_t size, size_t count, void* source) {
  auto* ch = static_cast<SOggChannel*>(source);
  const CAudioSound* s = ch->sound;
  // Returning 0 is how the decoder learns of the end, so a missing sound or a place at or past the
  // last byte reads as an ended stream.
  if (!s || !s->oggData || size == 0 || ch->memoryPosition >= s->oggSize) return 0;
  const size_t left = static_cast<size_t>(s->oggSize - ch->memoryPosition);
  const size_t n = std::min(size * count, left);
  std::memcpy(out, s->oggData + ch->memoryPosition, n);
  ch->memoryPosition += static_cast<int32_t>(n);
  return n / size;
}

// Follows fseek: 0 on success, -1 on refusal. With 1000 bytes, SEEK_END and -100 goes to 900.
// SEEK_SET to 1200 is refused but leaves the place at 1000, while a negative target is refused and
// leaves the place as it was.
int MemorySeek(void* source, ogg_int64_t offset, int whence) {
  auto* ch = static_cast<SOggChannel*>(source);
  const int64_t size = ch->sound ? ch->sound->oggSize : 0;
  int64_t position;
  switch (whence) {
    case SEEK_SET: position = offset; break;
    case SEEK_CUR: position = ch->memoryPosition + offset; break;
    case SEEK_END: position = size + offset; break;
    default: return -1;
  }
  if (position > size) {
    ch->memoryPosition = static_cast<int32_t>(size);
    return -1;
  }
  if (position < 0) return -1;
  ch->memoryPosition = static_cast<int32_t>(position);
  return 0;
}

// The bytes belong to the sound, so letting go of the decoder frees nothing here.
int MemoryClose(void*) { return 0; }

long MemoryTell(void* source) { return static_cast<SOggChannel*>(source)->memoryPosition; }

const ov_callbacks kMemoryCallbacks = {MemoryRead, MemorySeek, MemoryClose, MemoryTell};

size_t FileRead(void* out, size_t size, size_t count, void* source) {
  return std::fread(out, size, count, static_cast<FILE*>(source));
}

int FileSeek(void* source, ogg_int64_t offset, int whence) {
  return std::fseek(static_cast<FILE*>(source), static_cast<long>(offset), whence);
}

long FileTell(void* source) { return std::ftell(static_cast<FILE*>(source)); }

// The channel closes the file itself, after the decoder lets go of it.
const ov_callbacks kFileCallbacks = {FileRead, FileSeek, nullptr, FileTell};

// Declared apart from its body so the format attribute can be attached, which lets the compiler
// check the arguments against the format.
void Report(OggWorker* owner, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void Report(OggWorker* owner, const char* fmt, ...) {
  char text[256];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  // A worker's text is kept for FlushErrors. With no owner (whole decodes and stream information)
  // it goes to the console at once.
  if (owner)
    owner->Report("%s", text);
  else
    ErrorConsole->Output("%s", text);
}

// Computed in double and saturated, so a huge time gives the largest int32 instead of overflowing;
// 1.5 gives 1500 and a negative time gives 0.
int32_t SecondsToMs(float seconds) { return std::max(0, Saturate_ToInt32(static_cast<double>(seconds) * 1000.0)); }

uint32_t WorkerThreadBody(CThread* thread) {
  auto* worker = static_cast<OggWorker*>(thread->Argument());
  for (;;) {
    const uint64_t start = Timing_Time();
    if (!worker->Cycle()) break;
    // Keeps cycles about 16 ms apart, counting the work itself: a cycle of 5 ms sleeps 11, and one
    // of 16 ms or more goes straight on to the next.
    const int64_t spent = static_cast<int64_t>((Timing_Time() - start) / 1000);
    if (16 - spent > 0) Thread_Sleep(static_cast<uint32_t>(16 - spent));
  }
  return 0;
}

// A destroyed stream's record and a worker's channels, under the worker's
// lock: false while a channel in use plays it or is to play it; otherwise
// no channel names it any more (neither as the sound it played nor as the
// one asked for), so none can start it again, and true.
bool LetGoOf(OggWorker* owner, std::vector<SOggChannel>& channels, const CAudioSound* sound) {
  CMutexLock lock(owner->mutex);
  // The whole list is checked before anything is cleared, so a refusal leaves the worker's
  // channels as they were.
  for (const SOggChannel& ch : channels)
    if (ch.inUse && (ch.sound == sound || ch.requestedSound == sound)) return false;
  for (SOggChannel& ch : channels) {
    if (ch.sound == sound) ch.sound = nullptr;
    if (ch.requestedSound == sound) ch.requestedSound = nullptr;
  }
  return true;
}

// Every channel with an open stream is closed and let go.
void CloseAll(OggWorker* owner, std::vector<SOggChannel>& channels) {
  for (SOggChannel& ch : channels) {
    if (ch.fileOpen) ch.Close();
    // The lock is taken after Close, so the engine doesn't wait while a decoder is torn down.
    // inUse is cleared even when no stream was open, which also releases a channel whose play
    // command was never taken.
    CMutexLock lock(owner->mutex);
    ch.inUse = false;
  }
}

}  // namespace

// ---- the worker's error text --------------------------------------------------------------

void OggWorker::Report(const char* fmt, ...) {
  // Formatted before the lock is taken, so the mutex is held only for the append.
  char text[256];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  CMutexLock lock(mutex);
  const size_t used = std::strlen(errorText);
  // Messages are joined until the engine collects them. The bound leaves room for the closing
  // zero, so text that no longer fits is cut off.
  std::strncat(errorText, text, sizeof errorText - 1 - used);
  errorPending = true;
}

bool OggWorker::StartThread(const char* name, int priority) {
  if (thread.Start(WorkerThreadBody, this, name, priority)) return true;
  ErrorConsole->Output("Error %d creating ogg thread\n", static_cast<int>(thread.LastError()));
  return false;
}

void OggWorker::FlushErrors() {
  char text[sizeof errorText];
  {
    CMutexLock lock(mutex);
    if (!errorPending) return;
    // Copied out under the lock and printed after it, so a worker reporting an error doesn't wait
    // for the console.
    std::memcpy(text, errorText, sizeof text);
    errorText[0] = 0;
    errorPending = false;
  }
  ErrorConsole->Output("(%d): %s", number, text);
}

// ---- a decoding channel -------------------------------------------------------------------------

bool SOggChannel::Init(OggWorker*) {
  Audio_CheckError("SOggChannel before alGenBuffers");
  alGenBuffers(2, alBuffers);
  Audio_CheckError("SOggChannel alGenBuffers");
  buffersGenerated = true;
  // One block holds two halves of kOggBufferBytes. nextBuffer picks the half to decode into, so
  // the half decoded last stays whole during the next decode.
  block = static_cast<uint8_t*>(std::calloc(2, kOggBufferBytes));
  return block != nullptr;
}

// May follow an Init that failed halfway: buffersGenerated is tested separately from the block,
// and freeing a null block does nothing.
void SOggChannel::Release() {
  if (fileOpen) Close();
  if (buffersGenerated) {
    alDeleteBuffers(2, alBuffers);
    // Reads the error state to clear it, so a failed delete isn't blamed on a later call.
    alGetError();
    buffersGenerated = false;
  }
  std::free(block);
  block = nullptr;
}

// Opens the channel's sound from memory or from its file and learns rate and channels. fileOpen is
// set only at the very end, and a failure on the way undoes what was opened, so after false there
// is nothing for Close to do.
bool SOggChannel::OpenStream(OggWorker* owner) {
  const CAudioSound* s = sound;
  if (!s) return false;
  std::memset(&file, 0, sizeof file);
  if (!s->streamedFromFile) {
    if (!s->oggData || s->oggSize <= 0) {
      ::Report(owner, "ov_open_callbacks error %d\n", OV_EREAD);
      return false;
    }
    memoryPosition = 0;
    const int r = ov_open_callbacks(this, &file, nullptr, 0, kMemoryCallbacks);
    if (r < 0) {
      ::Report(owner, "ov_open_callbacks error %d\n", r);
      return false;
    }
  } else {
    const char* path = s->resolvedPath;
    FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) {
      ::Report(owner, "Could not open Ogg file %s\n", path ? path : (s->fileName ? s->fileName : ""));
      return false;
    }
    const int r = ov_open_callbacks(f, &file, nullptr, 0, kFileCallbacks);
    if (r < 0) {
      ::Report(owner, "ov_open error %d\n", r);
      (void)std::fclose(f);  // read only: nothing of ours is in it to lose
      return false;
    }
    stdioFile = f;
  }
  const vorbis_info* info = ov_info(&file, -1);
  // Only mono and stereo go further, so the code after this can count on one or two channels and
  // on a positive rate to divide by.
  if (!info || info->channels < 1 || info->channels > 2 || info->rate <= 0 || info->rate > 1000000) {
    ::Report(owner, "unsupported Ogg stream: %d channels\n", info ? info->channels : 0);
    // The decoder goes first because it still refers to the file. Its callbacks have no close, so
    // the file must be closed here by hand.
    ov_clear(&file);
    if (stdioFile) (void)std::fclose(static_cast<FILE*>(stdioFile));  // read only
    stdioFile = nullptr;
    return false;
  }
  rate = static_cast<int32_t>(info->rate);
  channels = info->channels;
  fileOpen = true;
  return true;
}

// Fills the next half of the block with 16-bit samples and returns the bytes, 0 at the end or on
// an error. One ov_read may give less than asked, hence the loop. The result is below
// kOggBufferBytes when a stream that doesn't loop ends inside the half. With `loop` the stream is
// rewound and the same half is filled further, so the repeat has no gap.
int32_t SOggChannel::Decode(OggWorker* owner, bool loop) {
  uint8_t* out = block + static_cast<size_t>(nextBuffer) * kOggBufferBytes;
  int32_t got = 0;
  bool rewoundEmpty = false;  // a rewind with nothing read since the last one
  while (got < kOggBufferBytes) {
    int bitstream = 0;
    const long r = ov_read(&file, reinterpret_cast<char*>(out) + got, kOggBufferBytes - got, &bitstream);
    if (r < 0) {
      ::Report(owner, "ov_read error: %d\n", static_cast<int>(r));
      // The half is flipped on this path too, and what was read into it before the error is
      // dropped: the caller sees the same 0 as at the end.
      nextBuffer ^= 1;
      return 0;
    }
    if (r == 0) {
      // A stream that gives nothing right after a rewind would be rewound forever; the second
      // empty read in a row ends the loop.
      if (!loop || rewoundEmpty) break;
      const int e = ov_raw_seek(&file, 0);
      if (e != 0) {
        ::Report(owner, "ov_raw_seek error %d\n", e);
        break;
      }
      rewoundEmpty = true;
      continue;
    }
    rewoundEmpty = false;
    got += static_cast<int32_t>(r);
  }
  const int32_t frameBytes = channels * 2;
  // Cuts to whole frames: in stereo a frame is 4 bytes, so 1002 bytes become 1000.
  if (frameBytes > 0) got -= got % frameBytes;
  nextBuffer ^= 1;
  return got;
}

int32_t SOggChannel::Fill(OggWorker* owner, int32_t alBuffer, bool loop) {
  // The address must be taken before Decode, which flips nextBuffer on its way out.
  const uint8_t* out = block + static_cast<size_t>(nextBuffer) * kOggBufferBytes;
  const int32_t got = Decode(owner, loop);
  // With nothing decoded the AL buffer isn't touched, and the 0 tells the caller not to queue it.
  if (got > 0) alBufferData(alBuffer, Ogg_Format16(channels), out, got, rate);
  return got;
}

// Runs on the worker after Close has ended the previous stream. inUse was set by whoever asked for
// the sound, so both ways of failing, here and in Prime, must clear it or the voice would never be
// freed.
void SOggChannel::Open(OggWorker* owner, bool loop, int32_t ms) {
  if (!OpenStream(owner)) {
    CMutexLock lock(owner->mutex);
    inUse = false;  // the engine frees the voice at its next tick
    return;
  }
  // The states are 0 for closed, 1 for playing once, 2 for looping and 3 for nothing left to
  // decode. Cycle reads the loop setting back from state 2, so it isn't stored elsewhere.
  state = loop ? 2 : 1;
  buffersFinished = 0;
  alSourcei(source, AL_BUFFER, 0);
  if (const int32_t e = alGetError()) ::Report(owner, "AL Error %x detaching buffer", e);
  alSourcei(source, AL_LOOPING, 0);
  if (const int32_t e = alGetError()) ::Report(owner, "AL Error %x set looping to false", e);
  if (ms > 0) ov_time_seek(&file, ms);
  if (!Prime(owner, loop)) return;
  alSetCurrentGroup(listenerMask);
  alSourcePlay(source);
}

// Fills both buffers and queues them on a source that has none queued. When even the first gets no
// data the channel is closed and let go, and false tells the caller to leave the source alone.
bool SOggChannel::Prime(OggWorker* owner, bool loop) {
  if (Fill(owner, alBuffers[0], loop) == 0) {
    Close();
    CMutexLock lock(owner->mutex);
    inUse = false;
    return false;
  }
  const int32_t second = Fill(owner, alBuffers[1], loop);
  // A sound that fits in one buffer leaves the second empty, and only the first is queued. Once
  // that one is played out, Refill finds no more data and ends the channel.
  alSourceQueueBuffers(source, second > 0 ? 2 : 1, alBuffers);
  return true;
}

// Takes back the buffers the source has played, decodes into them and queues them again. It must
// run often enough that one buffer is refilled while the other plays; when it comes late the
// source stops and is started again below.
void SOggChannel::Refill(OggWorker* owner, bool loop) {
  int32_t processed = 0;
  alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
  for (int32_t i = 0; i < processed; ++i) {
    int32_t b = AL_UnqueueOne(source);
    if (b == 0) break;
    // Counts the buffers played out since the last open or seek.
    ++buffersFinished;
    if (Fill(owner, b, loop) == 0)
      state = 3;
    else
      alSourceQueueBuffers(source, 1, &b);
  }
  // Playing and paused sources both leave here, so a paused channel keeps its stream. A stopped
  // one has either finished (state 3) or used up its buffers before the refill came.
  if (AL_SourceState(source) != AL_STOPPED) return;
  if (state == 3) {
    Close();
    CMutexLock lock(owner->mutex);
    inUse = false;
  } else {
    alSourcePlay(source);  // it ran dry
  }
}

void SOggChannel::Seek(OggWorker* owner, int32_t ms) {
  if (!fileOpen) return;
  // Asked before the stop below, which would hide that the source was paused.
  const bool paused = AL_SourceState(source) == AL_PAUSED;
  alSourceStop(source);
  // Both buffers must be off the queue before Prime fills them, and the sound queued from the old
  // place must not be heard.
  AL_UnqueueAll(source);
  buffersFinished = 0;
  ov_time_seek(&file, ms);
  if (!Prime(owner, state == 2)) return;
  alSourcePlay(source);
  alSourcef(source, AL_SAMPLE_OFFSET, 0.0f);
  // A paused voice stays paused at its new place: it is started first, so that the pause has a
  // playing source to act on.
  if (paused) alSourcePause(source);
}

// Leaves inUse alone: a play command closes the old stream and opens the next with the voice still
// held, and callers that end the voice clear inUse themselves under the mutex. Calling it on a
// closed channel does nothing.
void SOggChannel::Close() {
  if (!fileOpen) return;
  if (source > 0) {
    alSourceStop(source);
    // The source lets go of the buffers here, so they can be filled for the next stream or deleted
    // by Release.
    AL_UnqueueAll(source);
  }
  ov_clear(&file);
  if (stdioFile) (void)std::fclose(static_cast<FILE*>(stdioFile));  // read only
  stdioFile = nullptr;
  fileOpen = false;
  state = 0;
  buffersFinished = 0;
}

// Decodes one half and adds it to `mix`, which must hold kOggBufferBytes / 2 samples. Returns the
// bytes decoded; samples of the mix past them stay as they were.
int32_t SOggChannel::MixFill(OggWorker* owner, int16_t* mix, bool loop) {
  const uint8_t* decoded = block + static_cast<size_t>(nextBuffer) * kOggBufferBytes;
  const int32_t got = Decode(owner, loop);
  const int32_t n = got / 2;
  const float g0 = mixGain;
  const float g1 = sound ? sound->gain : 0.0f;
  for (int32_t i = 0; i < n; ++i) {
    int16_t sample;
    std::memcpy(&sample, decoded + 2 * i, 2);
    // The gain slides from the last block's to the sound's present one, so a volume change makes
    // no click. From 0 to 1 over 4 samples it is 0, 0.25, 0.5 and 0.75, and the next block starts
    // at 1.
    const float g = static_cast<float>(i) / static_cast<float>(n) * (g1 - g0) + g0;
    const float v = g * static_cast<float>(sample) + static_cast<float>(mix[i]);
    // Sums beyond 16 bits are held at the limits; wrapping round would turn a loud peak into a
    // burst of noise.
    mix[i] = static_cast<int16_t>(std::clamp(Saturate_ToInt32(v), -32767, 32767));
  }
  mixGain = g1;
  return got;
}

// ---- decoder threads ------------------------------------------------------------------------------

OggThread::~OggThread() { Stop(); }

// Makes a channel for each source this thread serves (firstSource, then every `step`th) and starts
// the thread. True at once when it already runs; after a failure the channels are gone and a later
// call may try again.
bool OggThread::Start(int32_t firstSource, int32_t step, int32_t sourceCount) {
  if (running) return true;
  if (firstSource < 0 || step <= 0 || firstSource >= sourceCount) return false;
  // Rounds up, so the last source is counted: with 10 sources and step 4, thread 1 gets 3 channels
  // (sources 1, 5 and 9) and thread 3 gets 2 (3 and 7).
  const int32_t count = (sourceCount - firstSource + step - 1) / step;
  // The size is fixed until Stop. The worker and the engine both hold references into this vector,
  // and adding a channel while the thread runs would leave them dangling.
  channels = std::vector<SOggChannel>(static_cast<size_t>(count));
  bool made = true;
  for (int32_t i = 0; i < count; ++i) {
    SOggChannel& ch = channels[static_cast<size_t>(i)];
    ch.sourceIndex = firstSource + i * step;
    ch.source = static_cast<size_t>(ch.sourceIndex) < g_Audio.sources.size()
                    ? g_Audio.sources[static_cast<size_t>(ch.sourceIndex)]
                    : 0;
    // Init stands on the left so that it runs for the remaining channels even after one has
    // failed.
    made = ch.Init(this) && made;
  }
  snapshot.assign(static_cast<size_t>(count), 0);
  number = firstSource;
  quit = false;
  running = made;
  // A channel without its decode block would decode into nothing: no thread.
  if (made && g_OggAudio.manualThreads) return true;
  if (!made || !StartThread("OggThread", 2)) {
    for (SOggChannel& ch : channels) ch.Release();
    channels.clear();
    running = false;
    return false;
  }
  return true;
}

// The order matters: the thread is asked to leave and joined first, and only then are the channels
// it was using closed, released and cleared. Errors are flushed after the closing, so the last
// ones are printed too.
void OggThread::Stop() {
  if (!running) return;
  {
    CMutexLock lock(mutex);
    quit = true;
  }
  thread.Join();
  CloseAll(this, channels);  // once more: a manual or refused thread never left its loop
  FlushErrors();
  for (SOggChannel& ch : channels) ch.Release();
  channels.clear();
  running = false;
}

void OggThread::PlayChannel(int32_t channel, CAudioSound* sound, bool loop, float startSeconds,
                            int32_t listenerMask) {
  if (channel < 0 || static_cast<size_t>(channel) >= channels.size()) return;
  SOggChannel& ch = channels[static_cast<size_t>(channel)];
  {
    CMutexLock lock(mutex);
    // Assigned, not added: a new play replaces a stop, seek or play that the worker hasn't taken
    // yet.
    ch.command = kOggPlay | (loop ? kOggLoop : 0) | (startSeconds > 0.0f ? kOggSeek : 0);
    ch.requestedSeek = startSeconds > 0.0f ? startSeconds : 0.0f;
    ch.listenerMask = listenerMask;
    ch.requestedSound = sound;
    // Set together with the command, not when the worker opens the stream; otherwise an Update in
    // between would see an idle channel and free the new voice.
    ch.inUse = true;
    ch.buffersFinished = 0;
  }
  alBufferSetName(ch.alBuffers[0], sound->fileName);
  alBufferSetName(ch.alBuffers[1], sound->fileName);
}

// One step of the worker: takes the waiting commands under the lock, then does the slow work on
// files, decoder and AL without it, so engine calls wait only for the short copy. False once it
// was told to quit, with the channels closed.
bool OggThread::Cycle() {
  bool leave;
  {
    CMutexLock lock(mutex);
    leave = quit;
    for (size_t i = 0; i < channels.size(); ++i) {
      SOggChannel& ch = channels[i];
      snapshot[i] = ch.command;
      // Cleared as it is copied, so a command is carried out once and one given during this cycle
      // waits for the next.
      ch.command = 0;
      // The memory callbacks read through ch.sound, so it changes only with a play command, which
      // closes the old stream and opens the new one in this same cycle.
      if (snapshot[i] & kOggPlay) ch.sound = ch.requestedSound;
      if (snapshot[i] & kOggSeek) ch.seekMs = SecondsToMs(ch.requestedSeek);
    }
  }
  if (leave) {
    CloseAll(this, channels);
    return false;
  }
  for (size_t i = 0; i < channels.size(); ++i) {
    SOggChannel& ch = channels[i];
    const uint8_t cmd = snapshot[i];
    // A channel with neither a command nor an open stream costs nothing more.
    if (cmd == 0 && ch.state == 0) continue;
    // A play with a seek opens the stream at that time, a seek alone moves the open stream, and a
    // stop drops a seek given along with it.
    const bool play = (cmd & kOggPlay) != 0;
    const bool stop = !play && (cmd & kOggStop) != 0;
    if (play || stop) ch.Close();
    if (stop) {
      CMutexLock lock(mutex);
      ch.inUse = false;
    }
    if (play)
      ch.Open(this, (cmd & kOggLoop) != 0, (cmd & kOggSeek) ? ch.seekMs.load() : 0);
    else if (!stop && (cmd & kOggSeek))
      ch.Seek(this, ch.seekMs);
    if (ch.fileOpen) ch.Refill(this, ch.state == 2);
  }
  return true;
}

// ---- the manager ------------------------------------------------------------------------------------

void COggAudio::Init(int32_t count, int32_t sourceCount) {
  // A second Init starts over: the old threads are stopped and deleted first.
  Shutdown();
  threadCount = count;
  // Every source is served: the last thread's channels end where the sources do.
  sourcesServed = sourceCount;
  // Only the objects are made here; a thread starts when RunningThreadFor first needs it.
  for (int32_t i = 0; i < count; ++i) threads.push_back(new OggThread);
}

// Sources are dealt out in turn: with 4 threads, source 9 is channel 2 of thread 1, which agrees
// with Start, where channel 2 serves 1 + 2 * 4. The two must change together. Null for a source
// outside the range, with `channel` untouched.
OggThread* COggAudio::ThreadFor(int32_t sourceIndex, int32_t* channel) {
  if (threadCount <= 0 || sourceIndex < 0 || sourceIndex >= sourcesServed) return nullptr;
  *channel = sourceIndex / threadCount;
  return threads[static_cast<size_t>(sourceIndex % threadCount)];
}

// Starts the thread serving a source when it does not run yet.
static OggThread* RunningThreadFor(int32_t sourceIndex, int32_t* channel) {
  OggThread* t = g_OggAudio.ThreadFor(sourceIndex, channel);
  if (!t) return nullptr;
  if (!t->running && !t->Start(sourceIndex % g_OggAudio.threadCount, g_OggAudio.threadCount, g_OggAudio.sourcesServed))
    return nullptr;
  if (static_cast<size_t>(*channel) >= t->channels.size()) return nullptr;
  return t;
}

// Only asks for the sound; a worker opens it in a later cycle. Without a sync group (-1) the
// result is the channel within its thread, not the source index, and -1 when it can't be played.
// With a group it is the sound's slot there.
int32_t COggAudio::PlaySound(int32_t sourceIndex, CAudioSound* sound, bool loop, float startSeconds,
                             int32_t listenerMask, int32_t syncGroup) {
  if (sound->streamedFromFile && !sound->resolvedPath) {
    ErrorConsole->Output("COggAudio::PlaySound- could not find audio file for sound %s\n",
                         sound->fileName ? sound->fileName : "");
    return -1;
  }
  if (syncGroup == -1) {
    int32_t channel = 0;
    OggThread* t = RunningThreadFor(sourceIndex, &channel);
    if (!t) return -1;
    t->PlayChannel(channel, sound, loop, startSeconds, listenerMask);
    return channel;
  }
  if (syncGroup < 0 || static_cast<size_t>(syncGroup) >= syncGroups.size() || !syncGroups[static_cast<size_t>(syncGroup)])
    return 0;
  OggSyncThread* g = syncGroups[static_cast<size_t>(syncGroup)];
  CMutexLock lock(g->mutex);
  // Slots are given out in order, and the lock is held from here until the count goes up, so the
  // slot can't change hands in between.
  const int32_t slot = g->soundsAdded;
  if (static_cast<size_t>(slot) >= g->channels.size()) {
    ErrorConsole->Output("Too many sounds added to sync group, not adding this one.\n");
    return slot;
  }
  SOggChannel& ch = g->channels[static_cast<size_t>(slot)];
  ch.command = kOggPlay | (loop ? kOggLoop : 0);
  ch.requestedSeek = 0.0f;
  ch.listenerMask = listenerMask;
  ch.requestedSound = sound;
  ch.inUse = true;
  ch.buffersFinished = 0;
  ++g->soundsAdded;
  return slot;
}

// Pausing and resuming act on the AL source directly, without a command. The worker needs no
// notice, since Refill leaves a paused source as it is.
void COggAudio::PauseChannel(int32_t sourceIndex) {
  if (sourceIndex < 0 || static_cast<size_t>(sourceIndex) >= g_Audio.sources.size()) return;
  const int32_t source = g_Audio.sources[static_cast<size_t>(sourceIndex)];
  if (AL_SourceState(source) == AL_PLAYING) alSourcePause(source);
}

void COggAudio::ResumeChannel(int32_t sourceIndex) {
  if (sourceIndex < 0 || static_cast<size_t>(sourceIndex) >= g_Audio.sources.size()) return;
  const int32_t source = g_Audio.sources[static_cast<size_t>(sourceIndex)];
  // Only a paused source is resumed, so one that has stopped isn't started from here.
  if (AL_SourceState(source) == AL_PAUSED) alSourcePlay(source);
}

void COggAudio::StopChannel(int32_t sourceIndex) {
  int32_t channel = 0;
  OggThread* t = RunningThreadFor(sourceIndex, &channel);
  if (!t) return;
  CMutexLock lock(t->mutex);
  // Replaces whatever was waiting, so a play not yet taken is never opened. inUse stays set until
  // the worker has closed the stream.
  t->channels[static_cast<size_t>(channel)].command = kOggStop;
}

void COggAudio::SeekChannel(int32_t sourceIndex, float seconds) {
  int32_t channel = 0;
  OggThread* t = RunningThreadFor(sourceIndex, &channel);
  if (!t) return;
  CMutexLock lock(t->mutex);
  SOggChannel& ch = t->channels[static_cast<size_t>(channel)];
  // Added to the waiting command, so a seek right after a play doesn't cancel it: the stream then
  // opens at the new time.
  ch.command |= kOggSeek;
  ch.requestedSeek = seconds;
}

// Unlike the calls above it never starts a thread. The pointer is good until that thread stops.
SOggChannel* COggAudio::FindChannel(int32_t sourceIndex) {
  int32_t channel = 0;
  OggThread* t = ThreadFor(sourceIndex, &channel);
  if (!t || !t->running || static_cast<size_t>(channel) >= t->channels.size()) return nullptr;
  return &t->channels[static_cast<size_t>(channel)];
}

// The engine's side of the bargain, to be called regularly: workers never free voices, streams or
// sync groups themselves, they only set flags that are read here.
void COggAudio::Update(std::vector<CAudioVoice*>& voices) {
  for (OggThread* t : threads) {
    if (!t->running) continue;
    t->FlushErrors();
    for (SOggChannel& ch : t->channels) {
      if (ch.sourceIndex < 0 || static_cast<size_t>(ch.sourceIndex) >= voices.size()) continue;
      CAudioVoice* v = voices[static_cast<size_t>(ch.sourceIndex)];
      if (!v->active || !v->oggDriven) continue;
      bool inUse;
      {
        // The flag is copied under the lock and the voice freed outside it, so Audio_FreeVoice
        // doesn't run with the worker's mutex held.
        CMutexLock lock(t->mutex);
        inUse = ch.inUse;
      }
      if (!inUse) Audio_FreeVoice(v);
    }
  }
  // Destroyed streams go once no channel plays them, and no channel keeps
  // a pointer to the freed record.
  for (size_t i = g_Audio.streams.size(); i-- > 0;) {
    CAudioSound* s = g_Audio.streams[i];
    // A stream still in use is simply left for the next Update, and a slot already empty is passed
    // over.
    if (!s || !s->destroyed) continue;
    bool unused = true;
    for (OggThread* t : threads)
      if (t->running && !LetGoOf(t, t->channels, s)) unused = false;
    for (OggSyncThread* g : syncGroups)
      if (g && !LetGoOf(g, g->channels, s)) unused = false;
    if (!unused) continue;
    s->Free();
    delete s;
    // The slot is emptied, not removed: ids are made from slot numbers, so moving the others would
    // change their ids. Audio_CreateStream fills it again.
    g_Audio.streams[i] = nullptr;
  }
  for (size_t i = 0; i < syncGroups.size(); ++i) {
    OggSyncThread* g = syncGroups[i];
    if (!g) continue;
    g->FlushErrors();
    bool ended;
    {
      CMutexLock lock(g->mutex);
      ended = g->exitFlag;
    }
    if (!ended) continue;
    // exitFlag only says the group has ended; Stop comes before the delete so the object isn't
    // freed under its worker.
    g->Stop();
    delete g;
    syncGroups[i] = nullptr;
  }
}

void COggAudio::Shutdown() {
  // The destructor calls Stop, which joins the thread and releases its channels.
  for (OggThread* t : threads) delete t;
  threads.clear();
  // With no threads ThreadFor answers null, so calls that come after this find no channel.
  threadCount = 0;
  for (OggSyncThread*& g : syncGroups) {
    if (!g) continue;
    g->Stop();
    delete g;
    g = nullptr;
  }
  syncGroups.clear();
  syncGroupsUsed = 0;
}

// Steps the running workers once on the caller's thread. It goes with manualThreads, where Start
// makes the channels but no thread of its own.
void COggAudio::RunCycles() {
  for (OggThread* t : threads)
    if (t->running) t->Cycle();
  for (OggSyncThread* g : syncGroups)
    if (g && g->running) g->Cycle();
}

// ---- whole decodes and stream information -----------------------------------------------------------

int32_t DecompressOgg(CAudioSound* sound) {
  if (!sound || !sound->oggData || sound->oggSize <= 0) return 0;
  const char* name = sound->fileName ? sound->fileName : "";
  ErrorConsole->Output("Decoding ogg %s ...\n", name);
  SOggChannel ch;
  ch.sound = sound;
  // No owner is passed, so errors go to the console, and the channel has no worker or mutex behind
  // it.
  if (!ch.OpenStream(nullptr)) {
    ErrorConsole->Output("Error %d opening ogg stream for %s\n", OV_EREAD, name);
    return 0;
  }
  const int64_t total = ov_pcm_total(&ch.file, -1);
  // Two bytes a sample: 44100 stereo frames make 176400 bytes. A total that is unknown or negative
  // becomes 0 and is refused below.
  const int64_t expected = total > 0 ? total * 2 * ch.channels : 0;
  if (expected <= 0 || expected > kOggMaxDecodedBytes) {
    ErrorConsole->Output("ERROR: failed to allocate buffer of %d bytes for sound %s\n",
                         static_cast<int>(std::min<int64_t>(expected, INT32_MAX)), name);
    ch.Close();
    return 0;
  }
  // The block grows as data arrives, so a stream that claims far more than
  // it holds costs no more than it holds.
  size_t capacity = static_cast<size_t>(std::min<int64_t>(expected, 1 << 20));
  auto* data = static_cast<uint8_t*>(std::malloc(capacity));
  size_t got = 0;
  while (data && got < static_cast<size_t>(expected)) {
    if (got == capacity) {
      // Doubles up to the expected size: for 3 MiB the block goes from 1 to 2 to 3 MiB.
      const size_t grown = static_cast<size_t>(std::min<int64_t>(expected, static_cast<int64_t>(capacity) * 2));
      auto* bigger = static_cast<uint8_t*>(std::realloc(data, grown));
      // A failed realloc leaves the old block allocated, so it is freed here; the null then leads
      // to the error below.
      if (!bigger) {
        std::free(data);
        data = nullptr;
        break;
      }
      data = bigger;
      capacity = grown;
    }
    int bitstream = 0;
    const int ask = static_cast<int>(std::min<size_t>(capacity - got, 1 << 20));
    const long r = ov_read(&ch.file, reinterpret_cast<char*>(data + got), ask, &bitstream);
    if (r < 0) {
      ErrorConsole->Output("ov_read error: %d\n", static_cast<int>(r));
      // What was decoded before the error is kept and becomes a shorter sound.
      break;
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  if (!data) {
    ErrorConsole->Output("ERROR: failed to allocate buffer of %d bytes for sound %s\n", static_cast<int>(expected), name);
    ch.Close();
    return 0;
  }
  if (got != static_cast<size_t>(expected))
    ErrorConsole->Output("Ogg unexpected decompressed size: %d (expected: %d)\n", static_cast<int>(got),
                         static_cast<int>(expected));
  got -= got % static_cast<size_t>(2 * ch.channels);
  int32_t buffer = 0;
  if (got > 0) {
    int32_t error = 0;
    buffer = AL_NewBuffer(Ogg_Format16(ch.channels), data, static_cast<int32_t>(got), ch.rate, &error);
    Audio_ReportError(error, "DecompressOgg: alBufferData");
  }
  // Freed only when no buffer was made. After a success the block was handed over with the buffer
  // and must not be freed here.
  if (buffer == 0) std::free(data);
  ch.Close();
  return buffer;
}

// Opens the stream just long enough to read its rate, channels and length, decoding no sound. When
// it can't be opened the sound's fields keep their values.
void Audio_ReadOggInfo(CAudioSound* sound) {
  if (sound->streamedFromFile && !sound->resolvedPath) {
    ErrorConsole->Output("can't find file for %s at %s\n", sound->fileName ? sound->fileName : "", "");
    return;
  }
  SOggChannel ch;
  ch.sound = sound;
  if (!ch.OpenStream(nullptr)) return;
  const int64_t length = ov_pcm_total(&ch.file, -1);
  sound->sampleRate = ch.rate;
  sound->channels = ch.channels;
  sound->lengthFrames = length > 0 ? length : 0;
  // 88200 frames at 44100 give 2 seconds; a length the decoder can't tell gives 0.
  sound->duration = length > 0 ? static_cast<float>(static_cast<double>(length) / ch.rate) : 0.0f;
  ch.Close();
}

// Finds the file of a streamed sound in the bundle once and keeps the path in the sound, so later
// calls return at once. False for a sound held in memory, which is why Audio_GetSoundInfo asks
// only for streamed ones.
bool Audio_FindStreamFile(CAudioSound* sound) {
  if (sound->resolvedPath) return true;
  if (!sound->streamedFromFile || !sound->fileName) return false;
  char path[1024];
  if (!LoadSave_BundleFileName(path, sizeof path, sound->fileName) || !LoadSave_FileExists(path)) return false;
  sound->resolvedPath = Common_CopyText(path);
  return true;
}

void Audio_GetSoundInfo(CAudioSound* sound) {
  if (sound->streamedFromFile && !Audio_FindStreamFile(sound)) {
    ErrorConsole->Output("can't find file for %s at %s\n", sound->fileName ? sound->fileName : "", "");
    return;
  }
  Audio_ReadOggInfo(sound);
}

// ---- streams ----------------------------------------------------------------------------------------------

int32_t Audio_CreateStream(const char* fileName) {
  if (!Audio_NewAudioOn()) return -1;
  char path[2048] = {};
  bool found = false;
  // The save area is looked at first, so a file there hides one of the same name in the bundle.
  if (fileName && LoadSave_SaveFileExists(fileName))
    found = bool(LoadSave_SaveFileName(path, sizeof path, fileName));
  else if (fileName && LoadSave_BundleFileExists(fileName))
    found = bool(LoadSave_BundleFileName(path, sizeof path, fileName));
  if (!found) {
    ErrorConsole->Output("audio_create_stream : could not file file '%s'\n", fileName ? fileName : "");
    return -1;
  }
  size_t slot = 0;
  while (slot < g_Audio.streams.size() && g_Audio.streams[slot]) ++slot;
  // Stream ids lie between kAudioStreamBase and kAudioVoiceBase; a slot past that range would give
  // an id that reads as a voice.
  if (slot >= static_cast<size_t>(kAudioVoiceBase - kAudioStreamBase)) return -1;
  if (slot == g_Audio.streams.size()) g_Audio.streams.push_back(nullptr);
  auto* s = new CAudioSound;
  s->alBuffer = 0;
  s->channels = 1;
  s->duration = 0.0f;
  s->streamedFromFile = s->compressed = true;
  s->fileName = Common_CopyText(path);
  // With the path already set, PlaySound and Audio_FindStreamFile need no search, and a file from
  // the save area isn't looked for in the bundle.
  s->resolvedPath = Common_CopyText(path);
  g_Audio.streams[slot] = s;
  const int32_t id = kAudioStreamBase + static_cast<int32_t>(slot);
  ErrorConsole->Output("create stream %d\n", id);
  return id;
}

// Stops the voices playing the stream and marks it. The record itself stays, since a worker may
// still be decoding from it; Update deletes it once the channels have let go. Returns 1, or -1 for
// an id that names no stream.
int32_t Audio_DestroyStream(int32_t id) {
  if (!Audio_NewAudioOn()) return -1;
  if (id < kAudioStreamBase || id >= kAudioVoiceBase) {
    ErrorConsole->Output("audio_destroy_stream : Invalid stream id: %d\n", id);
    return -1;
  }
  CAudioSound* s = Audio_GetSound(id);
  if (!s) return -1;
  for (CAudioVoice* v : g_Audio.voices)
    if (v->soundId == id) Audio_StopVoice(v, true);
  s->destroyed = true;
  return 1;
}
