// Audio capture (see alc_capture.h).
#include "audio/alc_capture.h"

#include <algorithm>
#include <cstring>

#include "audio/alc_device.h"
#include "base/console.h"
#include "base/memory_manager.h"
#include "base/ring_buffer.h"
#include "host/audio_device.h"

namespace {

// Records from a named host device and hands out mono 16-bit samples. Opening checks the name
// against the device list, creates a ring and opens a host stream; its packets reach OnPacket,
// which converts them and fills the ring that CaptureSamples drains. Starting and stopping just
// flip a flag that chooses between real input and silence. The stream has to be closed before the
// ring is deleted, because the callback writes to it.
constexpr size_t kListBytes = 1024;

struct CaptureListState {
  char list[kListBytes] = {};
};
CaptureListState g_captureList;

// A NaN is the one value unequal to itself and becomes 0. Clamping comes before the cast, which is
// undefined for values outside the target type. 1.0 gives 32767, -1.0 gives -32767 and 0.5 is cut
// to 16383.
int16_t ToSample(float v) {
  if (!(v == v)) return 0;
  v = std::clamp(v, -1.0f, 1.0f);
  return static_cast<int16_t>(v * 32767.0f);
}

// The user pointer is the device itself, passed as this by OpenCapture.
void PacketFromHost(void* user, const float* in, int32_t frames) {
  static_cast<ALCdevice_capture_sdl*>(user)->OnPacket(in, frames);
}

}  // namespace

int32_t ALC_ConvertCapture(const void* in, int32_t frames, int32_t channels, int32_t bits, int32_t rate,
                           int16_t* out, int32_t capacity) {
  if (frames <= 0 || capacity <= 0) return 0;
  if (channels == 1 && bits == 16) {
    const int32_t n = std::min(frames, capacity);
    std::memcpy(out, in, static_cast<size_t>(n) * 2);
    return n;
  }
  if ((channels != 1 && channels != 2) || bits != 32 || rate <= 0) return -1;
  const float* f = static_cast<const float*>(in);
  // The step is in 16384ths of an input frame: 48000 Hz gives 49152, exactly 3 frames, and 8000 Hz
  // gives 8192, so each frame is used twice.
  const double stepValue = static_cast<double>(rate) / kCaptureRate * 16384.0;
  // The upper bound of 2 to the power 30 keeps the sum with the fraction below within 32 bits.
  const uint32_t step = stepValue >= 1.0 ? static_cast<uint32_t>(std::min(stepValue, 1073741824.0)) : 1;
  uint64_t position = 0;
  uint32_t fraction = 0;
  int32_t written = 0;
  while (position < static_cast<uint64_t>(frames) && written < capacity) {
    const float* frame = f + position * static_cast<uint64_t>(channels);
    if (channels == 1) {
      out[written++] = ToSample(frame[0]);
    } else {
      // The mean of both sides, each scaled first.
      const float l = std::clamp(frame[0] == frame[0] ? frame[0] : 0.0f, -1.0f, 1.0f);
      const float r = std::clamp(frame[1] == frame[1] ? frame[1] : 0.0f, -1.0f, 1.0f);
      // Two full sides add up to 65534, and half of that is 32767, so the mean fits 16 bits.
      out[written++] = static_cast<int16_t>((r * 32767.0f + l * 32767.0f) * 0.5f);
    }
    // Whole frames move the position and the rest is carried over. At 44100 Hz the step is 45158,
    // so the first move is 2 frames with 12390 left; the next total, 57548, moves 3 and leaves
    // 8396.
    const uint32_t total = fraction + step;
    position += total >> 14;
    fraction = total & 0x3FFF;
  }
  return written;
}

// ---- the list of capture devices ---------------------------------------------------------

const char* ALC_CaptureDeviceList() {
  // The caller gets a pointer to this shared array, so the next call overwrites a list still in
  // use.
  char* list = g_captureList.list;
  // The zeros left behind the last name form the empty name that ends the list.
  std::memset(list, 0, kListBytes);
  const HostAudio* host = ALC_Host();
  const int32_t count = host->CaptureDeviceCount();
  size_t used = 0;
  for (int32_t i = 0; i < count; ++i) {
    char name[kListBytes];
    if (!host->CaptureDeviceName(i, name, sizeof name)) continue;
    const size_t n = std::strlen(name) + 1;
    // The list ends with an empty name, which needs its own byte.
    if (used + n + 1 > kListBytes) {
      ErrorConsole->Output("out of space for device string %d\n", i);
      break;
    }
    std::memcpy(list + used, name, n);
    used += n;
  }
  return list;
}

// ---- the capture device ---------------------------------------------------------------------

ALCdevice_capture_sdl::~ALCdevice_capture_sdl() {
  CloseCapture();
  KX_FREE(deviceName);
}

void ALCdevice_capture_sdl::OpenCapture(int32_t frequency, int32_t bufferBytes) {
  host = ALC_Host();
  HostAudioSpec spec;
  spec.frequency = frequency;
  spec.channels = 1;
  spec.frames = 1024;
  // The ring must exist before the first packet arrives.
  ring = new CRingBuffer(static_cast<uint32_t>(std::max(bufferBytes, 2) * 2));
  handle = host->OpenCapture(deviceName, &spec, PacketFromHost, this);
  if (!handle) {
    ErrorConsole->Output("m_pDevice->Activate failed with return 0x%08x\n", 0x80004005u);
    delete ring;
    ring = nullptr;
    return;
  }
  // The spec went in by pointer, so what it holds after opening, not what was asked for, describes
  // the packets.
  captureRate = spec.frequency;
  captureChannels = spec.channels;
  captureBits = 32;
  // Started last, because OnPacket relies on the ring and the format fields set above.
  host->Start(handle);
}

void ALCdevice_capture_sdl::OnPacket(const float* in, int32_t frames) {
  const int32_t channels = captureChannels > 0 ? captureChannels : 1;
  // For stereo this is 1024 frames, so a packet of 2500 goes through as 1024, 1024 and 452.
  const int32_t framesPerPiece = kCapturePieceSamples / channels;
  for (int32_t done = 0; done < frames; done += framesPerPiece) {
    const int32_t n = std::min(framesPerPiece, frames - done);
    const size_t count = static_cast<size_t>(n) * static_cast<size_t>(channels);
    if (recording.load(std::memory_order_relaxed))
      std::memcpy(packet, in + static_cast<size_t>(done) * static_cast<size_t>(channels), count * sizeof(float));
    else
      std::memset(packet, 0, count * sizeof(float));
    const int32_t samples = ALC_ConvertCapture(packet, n, channels, captureBits, captureRate, output,
                                               kCaptureOutputSamples);
    if (samples < 0) {
      ErrorConsole->Output("Unhandled input format : %d channels, %d bits per sample\n", channels, captureBits);
      return;
    }
    ring->Write(output, static_cast<uint32_t>(samples) * 2);  // what does not fit is dropped
  }
}

// Can run twice, first from alcCaptureCloseDevice and then from the destructor; the cleared handle
// and ring make the second run do nothing.
void ALCdevice_capture_sdl::CloseCapture() {
  if (handle && host) host->Close(handle);
  handle = 0;
  delete ring;
  ring = nullptr;
}

// The host stream has been running since OpenCapture, so only the flag changes.
void ALCdevice_capture_sdl::StartCapture() { recording.store(1); }

void ALCdevice_capture_sdl::StopCapture() { recording.store(0); }

void ALCdevice_capture_sdl::CaptureSamples(void* destination, int32_t frames) {
  if (!ring || !destination || frames <= 0) return;
  // Frames asked for beyond those captured are silence, never stale memory.
  const uint32_t want = static_cast<uint32_t>(frames) * 2;
  const uint32_t got = ring->Read(destination, want);
  // With 320 frames wanted and 300 in the ring, 600 bytes are read and the last 40 are zeroed.
  if (got < want) std::memset(static_cast<uint8_t*>(destination) + got, 0, want - got);
}

int32_t ALCdevice_capture_sdl::AvailableSamples() { return ring ? static_cast<int32_t>(ring->UsedSpace() / 2) : 0; }

// ---- the library's capture operations -----------------------------------------------------------

ALCdevice_struct* alcCaptureOpenDevice(const char* name, int32_t, int32_t, int32_t) {
  if (!name) return nullptr;
  const char* list = ALC_CaptureDeviceList();
  bool found = false;
  for (const char* p = list; *p && p < list + kListBytes; p += std::strlen(p) + 1) {
    if (std::strcmp(p, name) == 0) {
      found = true;
      break;
    }
  }
  if (!found) {
    ErrorConsole->Output("could not find device %s\n", name);
    return nullptr;
  }
  auto* d = new ALCdevice_capture_sdl;
  const size_t n = std::strlen(name) + 1;
  d->deviceName = static_cast<char*>(KX_ALLOC(n));
  std::memcpy(d->deviceName, name, n);
  // The ring is made twice the size given, 64000 bytes, which holds 2 seconds at 16000 samples of
  // 2 bytes.
  d->OpenCapture(kCaptureRate, 32000);
  // OpenCapture returns nothing, so the handle is what tells whether it worked.
  if (!d->handle) {
    delete d;
    return nullptr;
  }
  return d;
}

void alcCaptureStart(ALCdevice_struct* device) {
  if (device) device->StartCapture();
}

void alcCaptureStop(ALCdevice_struct* device) {
  if (device) device->StopCapture();
}

void alcCaptureSamples(ALCdevice_struct* device, void* destination, int32_t frames) {
  if (device) device->CaptureSamples(destination, frames);
}

bool alcCaptureCloseDevice(ALCdevice_struct* device) {
  if (!device) return true;
  device->StopCapture();
  device->CloseCapture();
  delete device;
  return true;
}
