// The host's sound devices: the default output, which calls back for exactly
// the frames it wants, and the capture devices, which hand over each packet
// they record. Samples cross this interface as interleaved 32-bit floats.
//
// The real form is SDL2's audio (SDL_AUDIODRIVER picks the driver; tests run
// with "dummy" or "disk"); the null form has no devices at all. Callbacks
// run on the host's audio thread; Pause and Close return only once no
// callback of that device runs any more.
#pragma once
#include <cstddef>
#include <cstdint>

struct HostAudioSpec {
  int32_t frequency = 48000;  // asked for; the device's own rate on return
  int32_t channels = 2;       // asked for; what the device delivers on return
  int32_t frames = 1024;      // frames per callback, asked for and returned
};

// Fills `frames` interleaved frames of the opened channel count.
using HostAudioFill = void (*)(void* user, float* out, int32_t frames);
// Receives one packet of `frames` interleaved frames.
using HostAudioPacket = void (*)(void* user, const float* in, int32_t frames);

struct HostAudio {
  const char* name;
  // Opens the default output; 0 when there is none. Callbacks start with Start.
  uint32_t (*OpenOutput)(HostAudioSpec* spec, HostAudioFill fill, void* user);
  // The capture devices by index, as the system names them.
  int32_t (*CaptureDeviceCount)();
  bool (*CaptureDeviceName)(int32_t index, char* out, size_t size);
  // Opens a capture device by name; 0 when it does not open.
  uint32_t (*OpenCapture)(const char* name, HostAudioSpec* spec, HostAudioPacket packet, void* user);
  void (*Start)(uint32_t device);
  void (*Pause)(uint32_t device);
  void (*Close)(uint32_t device);
  // The device went away (unplugged, server gone): no more callbacks come.
  bool (*IsLost)(uint32_t device);
};

const HostAudio* HostAudio_SDL();
const HostAudio* HostAudio_Null();

// Set once the process is known to end after the current game: from then on
// the SDL form's Close only stops a device's callbacks, as Pause does, and
// leaves the device open for the system to take back when the process exits.
// A real close lets the last two buffers play out first (about 40 ms at 1024
// frames), which nobody hears from a game that has ended.
void HostAudio_SetLeaveDevicesToExit(bool leave);
