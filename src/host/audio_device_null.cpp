// The host's sound devices when there are none: nothing opens.
#include "host/audio_device.h"

namespace {

// Both open calls answer 0, the interface's value for no device, so a caller gets no id to start,
// pause or close.
uint32_t OpenOutput(HostAudioSpec*, HostAudioFill, void*) { return 0; }
int32_t CaptureDeviceCount() { return 0; }
bool CaptureDeviceName(int32_t, char*, size_t) { return false; }
uint32_t OpenCapture(const char*, HostAudioSpec*, HostAudioPacket, void*) { return 0; }
void Start(uint32_t) {}
void Pause(uint32_t) {}
void Close(uint32_t) {}
// With no device opened, there is none to lose.
bool IsLost(uint32_t) { return false; }

const HostAudio kNull = {"null", OpenOutput, CaptureDeviceCount, CaptureDeviceName, OpenCapture,
                         Start,  Pause,      Close,              IsLost};

}  // namespace

const HostAudio* HostAudio_Null() { return &kNull; }
