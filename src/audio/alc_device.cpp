// Output devices (see alc_device.h).
#include "audio/alc_device.h"

#include <cstring>

#include "audio/al_internal.h"
#include "audio/alc_capture.h"
#include "audio/alu.h"
#include "base/console.h"
#include "base/memory_manager.h"
#include "base/timing.h"
#include "host/audio_device.h"

// Opens output devices and keeps the sources moving in time. The host's output is tried first, and
// its callback mixes a block and then advances the sources. When the host gives none, a silent
// device does the same two steps on its own thread, paced by the clock, so sources advance with
// nothing to hear. KXOpenAL_CheckDevice makes that same switch later if an open device is lost.
ALCDeviceState g_ALCDevices;

const HostAudio* ALC_Host() { return g_ALCDevices.host ? g_ALCDevices.host : HostAudio_SDL(); }

// ---- the null device ----------------------------------------------------------------

static uint32_t NullDeviceThread(CThread* thread) {
  auto* d = static_cast<ALCdevice_null*>(thread->Argument());
  const int32_t frameSize = AL_FormatChannels(d->format) * AL_FormatBytesPerSample(d->format);
  const int32_t update = d->updateSize > 0 ? d->updateSize : 1600;
  d->scratch = static_cast<uint8_t*>(KX_ALLOC(static_cast<size_t>(update) * static_cast<size_t>(frameSize > 0 ? frameSize : 4)));
  const uint64_t frequency = static_cast<uint64_t>(d->frequency > 0 ? d->frequency : 48000);
  uint64_t t0 = Timing_Time();
  while (!thread->QuitRequested()) {
    // Elapsed microseconds turned into frames: at 48000 Hz, 33334 of them make 1600 frames, one
    // default update.
    uint64_t due = (Timing_Time() - t0) * frequency / 1000000;
    if (due < static_cast<uint64_t>(update)) {
      Thread_Sleep(1);
      continue;
    }
    // Catches up after a delay: 100000 microseconds are 4800 frames, mixed as three updates of
    // 1600.
    while (due >= static_cast<uint64_t>(update)) {
      ALu_MixData(d, d->scratch, update);
      ALu_UpdateSources(d, update);
      // The start moves on by the time just mixed, not to the present, so leftover time counts
      // toward the next update.
      t0 += static_cast<uint64_t>(update) * 1000000u / frequency;
      due = (Timing_Time() - t0) * frequency / 1000000;
    }
  }
  return 0;
}

ALCdevice_null::~ALCdevice_null() {
  // The thread mixes into scratch, so it must have ended before the memory is freed.
  thread.Stop();
  KX_FREE(scratch);
}

void ALCdevice_null::StartPlayback() {
  if (!thread.Start(NullDeviceThread, this, "ALCdevice_null thread", 1))
    ErrorConsole->Output("The silent audio device could not start its mixing thread: nothing plays\n");
}

// This just asks the thread to end; the destructor stops it before freeing anything.
void ALCdevice_null::StopPlayback() { thread.RequestQuit(); }

// ---- the host's output ------------------------------------------------------------------

static void FillFromMixer(void* user, float* out, int32_t frames) {
  auto* d = static_cast<ALCdevice_sdl*>(user);
  ALu_MixData(d, out, frames);
  ALu_UpdateSources(d, frames);
}

ALCdevice_sdl::~ALCdevice_sdl() { ClosePlayback(); }

void ALCdevice_sdl::OpenPlayback(const char*) {
  host = ALC_Host();
  HostAudioSpec spec;
  spec.frequency = 48000;
  spec.channels = 2;
  spec.frames = 1024;
  handle = host->OpenOutput(&spec, FillFromMixer, this);
  if (!handle) return;  // (told by the handle)
  // Taken from the spec after opening, since the host received it by pointer and may have changed
  // it.
  frequency = spec.frequency;
  format = spec.channels == 1 ? AL_FORMAT_MONO_FLOAT32 : AL_FORMAT_STEREO_FLOAT32;
  updateSize = spec.frames;
  updateCount = 1;
  speakerCount = spec.channels;
}

void ALCdevice_sdl::ClosePlayback() {
  if (handle && host) host->Close(handle);
  // Makes a second close harmless: alcCloseDevice closes the device, then the destructor does so
  // again.
  handle = 0;
}

void ALCdevice_sdl::StartPlayback() {
  if (handle) host->Start(handle);
}

void ALCdevice_sdl::StopPlayback() {
  if (handle) host->Pause(handle);
}

// ---- opening ---------------------------------------------------------------------------

// The four opening steps; true when the host gave an output, which is all
// that can fail. (The library's error word is not asked: it is every
// sound's and thread's, and an error another left there is not this one's.)
static bool Bring(ALCdevice_sdl* d) {
  d->OpenPlayback("null");
  if (!d->handle) return false;
  // Panning is set up once opening has filled in the format and speaker count. Playback starts
  // last, so the callback does not mix on a half-prepared device.
  ALu_InitPanning(d);
  d->ResetPlayback();
  d->StartPlayback();
  return true;
}

static ALCdevice_struct* OpenNull() {
  auto* d = new ALCdevice_null;
  d->OpenPlayback("null");
  ALu_InitPanning(d);
  d->ResetPlayback();
  d->StartPlayback();
  return d;
}

// The requested name is ignored. A caller gets a device even without host output, because OpenNull
// takes over.
ALCdevice_struct* alcOpenDevice(const char*) {
  auto* d = new ALCdevice_sdl;
  if (Bring(d)) return d;
  delete d;
  DebugConsole->Output("Could not initialize audio output device.  Falling back to use dummy output.\n");
  return OpenNull();
}

bool alcCloseDevice(ALCdevice_struct* device) {
  if (!device) return true;
  device->StopPlayback();
  device->ClosePlayback();
  delete device;
  return true;
}

int32_t alcGetError(ALCdevice_struct* device) { return device ? device->error : 0; }

const char* alcGetString(ALCdevice_struct* device, int32_t param) {
  switch (param) {
    case ALC_DEVICE_SPECIFIER:
      return device ? "KXOpenAL Device" : nullptr;
    case ALC_CAPTURE_DEVICE_SPECIFIER:
      // Here a null device is the valid request: it asks for the list of capture devices.
      if (!device) return ALC_CaptureDeviceList();
      ErrorConsole->Output("KXOpenAl alcGetString currently does not support getting the name of a device\n");
      return nullptr;
    default:
      ErrorConsole->Output("KXOpenAl alcGetIntegerv currently does not support parameter %d\n", param);
      return nullptr;
  }
}

void alcGetIntegerv(ALCdevice_struct* device, int32_t param, int32_t size, int32_t* out) {
  if (param == ALC_CAPTURE_SAMPLES) {
    if (size > 0 && out && device) *out = device->AvailableSamples();
    return;
  }
  ErrorConsole->Output("KXOpenAl alcGetIntegerv currently does not support parameter %d\n", param);
}

void alcDeviceReservedA() {
  if (ALCcontext* c = alcGetCurrentContext())
    if (c->device) c->device->ReservedA();
}

void alcDeviceReservedB() {
  if (ALCcontext* c = alcGetCurrentContext())
    if (c->device) c->device->ReservedB();
}

void KXOpenAL_CheckDevice() {
  ALCcontext* c = alcGetCurrentContext();
  if (!c) return;
  // The cast gives null for the silent device, so after one replacement later calls return here.
  auto* d = dynamic_cast<ALCdevice_sdl*>(c->device);
  if (!d || !d->host || !d->handle || !d->host->IsLost(d->handle)) return;
  DebugConsole->Output("Could not initialize audio output device.  Falling back to use dummy output.\n");
  // Built before the lock is taken, so the lock covers just the pointer swap.
  ALCdevice_struct* replacement = OpenNull();
  {
    ALContextLock lock;
    c->device = replacement;
  }
  // Closed only after the context points to the replacement, so c->device does not lead to a
  // deleted device. It is also outside the lock, so closing cannot hold up a callback that waits
  // for it.
  alcCloseDevice(d);
}
