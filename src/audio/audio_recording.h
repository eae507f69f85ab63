// Audio recording: recorders over the library's capture devices. Each tick
// a recording recorder that holds more than a tenth of a second delivers its
// samples to the game as a byte buffer with async event 73.
#pragma once
#include <cstdint>

struct ALCdevice_struct;

struct CAudioRecorder {
  int32_t sampleRate = 16000;
  int32_t sampleFormat = 0x1101;
  char* deviceName = nullptr;  // owned
  bool recording = false;
  ALCdevice_struct* device = nullptr;
};

int32_t Audio_GetRecorderCount();
int32_t Audio_GetRecorderInfo(int32_t index);
int32_t Audio_StartRecording(int32_t deviceIndex);
int32_t Audio_StopRecording(int32_t recorder);
void Audio_StopAllRecorders();
void Audio_DeliverRecordings();
