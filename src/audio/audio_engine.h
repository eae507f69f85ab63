// The audio engine of the new audio system.
#pragma once
#include <cstddef>
#include <cstdint>

// SOND reader (new audio system).
bool Audio_Load(const uint8_t* body, uint32_t length, uint8_t* base);
// AGRP reader.
bool AudioGroup_Load(const uint8_t* body, uint32_t length, uint8_t* base);
// AUDO reader for an audio group.
bool Audio_WAVs(const uint8_t* body, uint32_t length, uint8_t* base, int32_t group);
void Audio_Prepare();

// The audio end step at game end.
void Audio_Finish();
// Posts the "audio_system_status" async event after the game starts.
void Audio_PostSystemStatus();
// Deletes every sound at shutdown.
void Sound_FreeAll();
// Registers the audio built-ins.
void InitSoundFunctions();
// The number of emitter slots that hold a record.
int32_t Audio_CountEmitters();

// Stops every voice.
void Audio_StopAll(bool flag);
