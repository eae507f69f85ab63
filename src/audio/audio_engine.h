// The audio engine as the process shell reaches it.
#pragma once

// The audio end step at game end.
void Audio_Finish();
// Posts the "audio_system_status" async event after the game starts.
void Audio_PostSystemStatus();
// Deletes every sound at shutdown.
void Sound_FreeAll();
// Registers the audio built-ins.
void InitSoundFunctions();
