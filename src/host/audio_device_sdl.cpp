// The host's sound devices over SDL2's audio.
#include <SDL.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "host/audio_device.h"
#include "host/quit_signals.h"

namespace {

// One open device: its callback and the channel count its samples carry.
struct OpenDevice {
  // Stays 0 while SDL is still opening the device; a slot with a callback set but no id is
  // reserved, not free.
  SDL_AudioDeviceID id = 0;
  HostAudioFill fill = nullptr;
  HostAudioPacket packet = nullptr;
  void* user = nullptr;
  int32_t channels = 0;
};

constexpr int kMaxDevices = 16;
// Guards the claiming, finding and clearing of slots. The audio callbacks read their slot without
// it, which holds because a slot is filled before its device opens and cleared only once its
// callbacks have ended.
std::mutex g_devicesLock;
OpenDevice g_devices[kMaxDevices];
std::atomic<bool> g_leaveToExit{false};  // HostAudio_SetLeaveDevicesToExit

OpenDevice* Find(uint32_t id) {
  for (OpenDevice& d : g_devices)
    if (d.id == id && id != 0) return &d;
  return nullptr;
}

void SDLCALL FillCallback(void* userdata, Uint8* stream, int length) {
  const OpenDevice* d = static_cast<const OpenDevice*>(userdata);
  // Whatever fill leaves unwritten, a trailing part of a frame included, then plays as silence.
  std::memset(stream, 0, static_cast<size_t>(length));
  const int32_t frameBytes = d->channels * static_cast<int32_t>(sizeof(float));
  // SDL counts bytes, fill counts frames: two channels make 8 bytes a frame, so 8192 bytes ask for
  // 1024.
  if (frameBytes > 0) d->fill(d->user, reinterpret_cast<float*>(stream), length / frameBytes);
}

void SDLCALL PacketCallback(void* userdata, Uint8* stream, int length) {
  const OpenDevice* d = static_cast<const OpenDevice*>(userdata);
  const int32_t frameBytes = d->channels * static_cast<int32_t>(sizeof(float));
  if (frameBytes > 0) d->packet(d->user, reinterpret_cast<const float*>(stream), length / frameBytes);
}

// Each open device holds one reference on SDL's audio subsystem.
bool InitAudio() {
  HostQuitSignals_KeepFromSdl();
  return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}
void QuitAudio() { SDL_QuitSubSystem(SDL_INIT_AUDIO); }

uint32_t Open(const char* name, bool capture, HostAudioSpec* spec, HostAudioFill fill, HostAudioPacket packet,
              void* user) {
  if (!InitAudio()) return 0;
  OpenDevice* slot = nullptr;
  {
    std::lock_guard<std::mutex> guard(g_devicesLock);
    for (OpenDevice& d : g_devices)
      if (d.id == 0 && !d.fill && !d.packet) {
        slot = &d;
        break;
      }
    // The callback set here keeps the slot from a second Open while the lock is released during
    // SDL's own open.
    if (slot) {
      slot->fill = fill;
      slot->packet = packet;
      slot->user = user;
      slot->channels = spec->channels;
    }
  }
  if (!slot) {
    QuitAudio();
    return 0;
  }
  SDL_AudioSpec want{}, have{};
  want.freq = spec->frequency;
  want.format = AUDIO_F32SYS;
  want.channels = static_cast<Uint8>(spec->channels);
  want.samples = static_cast<Uint16>(spec->frames);
  want.callback = capture ? PacketCallback : FillCallback;
  want.userdata = slot;
  // The channel layout is ours to keep (SDL converts); the rate follows the
  // device so nothing is resampled twice.
  const SDL_AudioDeviceID id = SDL_OpenAudioDevice(name, capture ? 1 : 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  std::lock_guard<std::mutex> guard(g_devicesLock);
  if (id == 0) {
    *slot = OpenDevice{};
    QuitAudio();
    return 0;
  }
  slot->id = id;
  spec->frequency = have.freq;
  spec->channels = have.channels;
  spec->frames = have.samples;
  return id;
}

uint32_t OpenOutput(HostAudioSpec* spec, HostAudioFill fill, void* user) {
  return Open(nullptr, false, spec, fill, nullptr, user);
}

int32_t CaptureDeviceCount() {
  if (!InitAudio()) return 0;
  const int n = SDL_GetNumAudioDevices(1);
  QuitAudio();
  // SDL answers -1 when it has no explicit list, which counts as none here.
  return n > 0 ? n : 0;
}

bool CaptureDeviceName(int32_t index, char* out, size_t size) {
  if (!out || size == 0 || !InitAudio()) return false;
  const char* name = SDL_GetAudioDeviceName(index, 1);
  bool ok = false;
  if (name) {
    // Copied before QuitAudio, since the string belongs to SDL. strncpy writes no terminator when
    // it cuts: with size 8, 7 characters and the zero set below remain.
    std::strncpy(out, name, size - 1);
    out[size - 1] = 0;
    ok = true;
  }
  QuitAudio();
  return ok;
}

uint32_t OpenCapture(const char* name, HostAudioSpec* spec, HostAudioPacket packet, void* user) {
  return Open(name, true, spec, nullptr, packet, user);
}

void Start(uint32_t device) {
  // SDL opens devices paused, so callbacks begin only with this call.
  if (device) SDL_PauseAudioDevice(device, 0);
}

void Pause(uint32_t device) {
  if (!device) return;
  // Taking the device's lock waits for a callback that is running.
  SDL_PauseAudioDevice(device, 1);
  SDL_LockAudioDevice(device);
  SDL_UnlockAudioDevice(device);
}

void Close(uint32_t device) {
  OpenDevice* d;
  {
    std::lock_guard<std::mutex> guard(g_devicesLock);
    d = Find(device);
  }
  // An unknown id, or one already closed, ends here, so the reference taken by Open is not given
  // back twice.
  if (!d) return;
  if (g_leaveToExit.load(std::memory_order_relaxed)) {
    // Paused, SDL's thread only writes silence and never calls back again,
    // so the slot can go; the device and SDL's audio stay open.
    Pause(device);
    std::lock_guard<std::mutex> guard(g_devicesLock);
    *d = OpenDevice{};
    // Skips QuitAudio, so the reference taken by Open keeps SDL's audio up under the device left
    // open.
    return;
  }
  SDL_CloseAudioDevice(device);  // joins the device's thread
  {
    // Cleared only after the close, because a running callback still reads this slot.
    std::lock_guard<std::mutex> guard(g_devicesLock);
    *d = OpenDevice{};
  }
  QuitAudio();
}

// A paused device reports SDL_AUDIO_PAUSED, so pausing does not make it count as lost.
bool IsLost(uint32_t device) { return device && SDL_GetAudioDeviceStatus(device) == SDL_AUDIO_STOPPED; }

const HostAudio kSDL = {"SDL", OpenOutput, CaptureDeviceCount, CaptureDeviceName, OpenCapture,
                        Start, Pause,      Close,              IsLost};

}  // namespace

const HostAudio* HostAudio_SDL() { return &kSDL; }

// Relaxed order is enough: the flag stands alone and publishes no other data.
void HostAudio_SetLeaveDevicesToExit(bool leave) { g_leaveToExit.store(leave, std::memory_order_relaxed); }
