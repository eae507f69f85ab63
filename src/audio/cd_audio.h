// CD audio: the legacy CD built-ins drive the first CD drive through media
// control command strings to the device "cdaudio". Every answer comes back
// as text in one 20-byte answer buffer and is read as a number where one is
// wanted. This runner has no CD drive: the device reports no disc, so every
// query answers 0 or false and every control does nothing.
#pragma once
#include <cstdint>

// The command sender (the in-process MCI; tests substitute a drive).
using CDCommandSender = int32_t (*)(const char* command, char* reply, int32_t replySize);
struct CDAudioState {
  CDCommandSender send = nullptr;  // null: MCI_SendString
};
extern CDAudioState g_CDAudio;

void CD_Init();
bool CD_Present();
int32_t CD_Number();
bool CD_Playing();
bool CD_Paused();
int32_t CD_Track();
int32_t CD_Length();
int32_t CD_TrackLength(int32_t track);
int32_t CD_Position();
int32_t CD_TrackPosition();
void CD_Play(int32_t first, int32_t last);
void CD_Stop();
void CD_Pause();
void CD_Resume();
void CD_SetPosition(int32_t ms);
void CD_SetTrackPosition(int32_t ms);
void CD_OpenDoor();
void CD_CloseDoor();
