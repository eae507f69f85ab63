// Audio recording (see audio_recording.h).
#include "audio/audio_recording.h"

#include <cstring>
#include <vector>

#include "audio/audio_engine.h"
#include "audio/kxopenal.h"
#include "base/console.h"
#include "base/memory_manager.h"
#include "data/async_requests.h"
#include "data/buffer.h"
#include "data/buffer_table.h"
#include "data/ds_tables.h"

namespace {

// Maps a recorder id, which is a slot in g_Audio.recorders, to its object. An id out of range or a
// freed slot gives null, so callers need just one test.
CAudioRecorder* Recorder(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= g_Audio.recorders.size()) return nullptr;
  return g_Audio.recorders[static_cast<size_t>(index)];
}

// Stops and closes the capture device before the record goes. The slot is set to null and not
// erased, so the ids of the other recorders stay the same and Audio_StartRecording can fill the
// gap.
void DeleteRecorder(size_t slot) {
  CAudioRecorder* r = g_Audio.recorders[slot];
  if (!r) return;
  if (r->device) {
    alcCaptureStop(r->device);
    alcCaptureCloseDevice(r->device);
  }
  KX_FREE(r->deviceName);
  delete r;
  g_Audio.recorders[slot] = nullptr;
}

}  // namespace

// Rebuilds the device list that Audio_GetRecorderInfo and Audio_StartRecording index into, so it
// has to run before them: with an empty list even device 0 is turned away.
int32_t Audio_GetRecorderCount() {
  g_Audio.recordingDevices.clear();
  const char* list = alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER);
  // The library returns the names back to back, each ended by a zero byte, with an empty name
  // closing the list. Stepping by strlen + 1 lands on the next name: "Mic", "Line", "" gives 2
  // devices.
  for (const char* p = list; p && *p; p += std::strlen(p) + 1) g_Audio.recordingDevices.emplace_back(p);
  return static_cast<int32_t>(g_Audio.recordingDevices.size());
}

int32_t Audio_GetRecorderInfo(int32_t index) {
  const int32_t count = static_cast<int32_t>(g_Audio.recordingDevices.size());
  if (index < 0 || index > count) {
    ErrorConsole->Output("audio_get_recorder_info: device %d not available\n", index);
    return -1;
  }
  // An index equal to the count passes the range test above, so it has to be caught here before
  // the list is read.
  if (index == count || g_Audio.recordingDevices[static_cast<size_t>(index)].empty()) {
    ErrorConsole->Output("audio_get_recorder_info: device %d no longer attached\n", index);
    return -1;
  }
  // Each entry is a key, a number and a string; a null string leaves the number as the value. The
  // 16000 matches the rate Audio_StartRecording opens devices with.
  return DS_MapCreateFromPairs(5, "name", 0.0, g_Audio.recordingDevices[static_cast<size_t>(index)].c_str(), "index",
                               static_cast<double>(index), nullptr, "data_format", 4.0, nullptr, "sample_rate",
                               16000.0, nullptr, "channels", 0.0, nullptr);
}

// Takes an index into the device list but returns a recorder slot, and the two can differ:
// starting device 2 first gives recorder 0. Returns -1 on failure.
int32_t Audio_StartRecording(int32_t deviceIndex) {
  const int32_t count = static_cast<int32_t>(g_Audio.recordingDevices.size());
  if (deviceIndex < 0 || deviceIndex > count) {
    ErrorConsole->Output("audio_start_recording: device %d out of range\n", deviceIndex);
    return -1;
  }
  if (deviceIndex == count || g_Audio.recordingDevices[static_cast<size_t>(deviceIndex)].empty()) {
    ErrorConsole->Output("audio_start_recording: device %d not available\n", deviceIndex);
    return -1;
  }
  const std::string& name = g_Audio.recordingDevices[static_cast<size_t>(deviceIndex)];
  // Recorders are matched by device name, not by index, because a new enumeration can move a
  // device to another position.
  for (size_t i = 0; i < g_Audio.recorders.size(); ++i) {
    CAudioRecorder* r = g_Audio.recorders[i];
    if (!r || !r->deviceName || name != r->deviceName) continue;
    if (r->recording) {
      ErrorConsole->Output("audio_start_recording: device %d already recording\n", deviceIndex);
      return -1;
    }
    alcCaptureStart(r->device);
    r->recording = true;
    return static_cast<int32_t>(i);
  }
  // The first free slot is taken before the list grows. If the open below fails, the slot stays
  // null and the next start uses it.
  size_t slot = 0;
  while (slot < g_Audio.recorders.size() && g_Audio.recorders[slot]) ++slot;
  if (slot == g_Audio.recorders.size()) g_Audio.recorders.push_back(nullptr);
  // The ring holds 32000 samples, two seconds at 16000 Hz, so Audio_DeliverRecordings has to drain
  // it more often than that to keep all samples.
  ALCdevice_struct* device = alcCaptureOpenDevice(name.c_str(), 16000, AL_FORMAT_MONO16, 32000);
  Audio_CheckError("alcCaptureOpenDevice");
  if (!device) {
    ErrorConsole->Output("audio_start_recording : Unable to open recording device '%s'\n", name.c_str());
    return -1;
  }
  auto* r = new CAudioRecorder;
  r->device = device;
  r->sampleRate = 16000;
  r->sampleFormat = AL_FORMAT_MONO16;
  // The recorder keeps its own copy of the name, since the next Audio_GetRecorderCount clears the
  // list that `name` refers to. DeleteRecorder frees it with KX_FREE.
  r->deviceName = static_cast<char*>(KX_ALLOC(name.size() + 1));
  std::memcpy(r->deviceName, name.c_str(), name.size() + 1);
  g_Audio.recorders[slot] = r;
  alcCaptureStart(device);
  Audio_CheckError("alcCaptureStart");
  r->recording = true;
  return static_cast<int32_t>(slot);
}

// Stopping closes the device and frees the recorder; samples captured since the last delivery are
// not passed on.
int32_t Audio_StopRecording(int32_t index) {
  CAudioRecorder* r = Recorder(index);
  if (!r || !r->recording) {
    ErrorConsole->Output("audio_stop_recording : recorder %d is not currently recording\n", index);
    return -1;
  }
  DeleteRecorder(static_cast<size_t>(index));
  return 0;
}

void Audio_StopAllRecorders() {
  for (size_t i = 0; i < g_Audio.recorders.size(); ++i) DeleteRecorder(i);
  g_Audio.recorders.clear();
}

void Audio_DeliverRecordings() {
  for (size_t j = 0; j < g_Audio.recorders.size(); ++j) {
    CAudioRecorder* r = g_Audio.recorders[j];
    if (!r || !r->recording || !r->device) continue;
    int32_t n = 0;
    alcGetIntegerv(r->device, ALC_CAPTURE_SAMPLES, 1, &n);
    // At 16000 Hz, 1600 waiting samples are exactly 0.1 s and stay for a later tick; 1601 are
    // delivered.
    if (!(static_cast<double>(n) / r->sampleRate > 0.1)) continue;
    const int32_t id = Buffer_Create(n * 2, buffer_fast, 0);
    IBuffer* b = Buffer_Get(id);
    if (!b) {
      // No buffer to deliver into: the samples are dropped, so the capture
      // ring does not stay full.
      std::vector<int16_t> drop(static_cast<size_t>(n));
      alcCaptureSamples(r->device, drop.data(), n);
      continue;
    }
    // One mono 16-bit sample takes two bytes. The read is limited to what the buffer really holds,
    // so the library cannot write past its end.
    const int32_t capacity = b->m_Size / 2;
    const int32_t take = n < capacity ? n : capacity;
    alcCaptureSamples(r->device, b->m_pData, take);
    // The samples are written straight into the buffer's memory, so its used size has to be set by
    // hand.
    b->m_UsedSize = take * 2;
    // "channel_index" is the recorder slot, the same number Audio_StartRecording returned, so the
    // game can tell several recorders apart.
    const int32_t map = DS_MapCreateFromPairs(3, "buffer_id", static_cast<double>(id), nullptr, "channel_index",
                                              static_cast<double>(j), nullptr, "data_len", static_cast<double>(n * 2),
                                              nullptr);
    LoadSave_PostAsyncEventWithBuffer(map, id, ASYNC_EVENT_AUDIO_RECORDING);
  }
}
