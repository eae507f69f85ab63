// Audio capture: the host's capture devices listed by name, one opened by
// name, and whatever it records converted to 16000 Hz mono signed 16-bit
// samples in a ring buffer from which the engine pulls every frame.
//
// The host hands packets to a callback on its audio thread, which waits on
// the device (it never spins); a packet is converted in pieces of at most
// 2048 input samples, so no piece overruns the conversion areas. Until
// capture starts (and after it stops) silence enters the ring.
#pragma once
#include <atomic>
#include <cstdint>

#include "audio/kxopenal.h"

class CRingBuffer;
struct HostAudio;

constexpr int32_t kCaptureRate = 16000;
constexpr int32_t kCapturePieceSamples = 2048;  // the packet area: 8192 bytes of floats
constexpr int32_t kCaptureOutputSamples = 2048;

struct ALCdevice_capture_sdl : ALCdevice_struct {
  ~ALCdevice_capture_sdl() override;
  void OpenCapture(int32_t frequency, int32_t bufferBytes) override;
  void CloseCapture() override;
  void StartCapture() override;
  void StopCapture() override;
  void CaptureSamples(void* destination, int32_t frames) override;
  int32_t AvailableSamples() override;

  // One packet from the host: converted and written to the ring.
  void OnPacket(const float* in, int32_t frames);

  const HostAudio* host = nullptr;
  char* deviceName = nullptr;
  uint32_t handle = 0;
  CRingBuffer* ring = nullptr;
  int32_t captureRate = kCaptureRate;
  int32_t captureChannels = 1;
  int32_t captureBits = 32;
  std::atomic<uint8_t> recording{0};
  float packet[kCapturePieceSamples] = {};
  int16_t output[kCaptureOutputSamples] = {};
};

// The capture device list: names, each ended by a zero, then an empty name
// (1024 bytes, rebuilt by every call).
const char* ALC_CaptureDeviceList();

// Converts `frames` input frames of (channels, bits) at `rate` to 16000 Hz
// mono 16-bit samples (bits 32 means float): (1, 16) copies, (1, 32) and
// (2, 32) step through the input at rate / 16000 (stereo takes the mean of
// both sides). Writes at most `capacity` samples; the count written, or -1
// for a layout it does not handle.
int32_t ALC_ConvertCapture(const void* in, int32_t frames, int32_t channels, int32_t bits, int32_t rate,
                           int16_t* out, int32_t capacity);
