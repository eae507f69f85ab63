// CD audio (see cd_audio.h).
#include "audio/cd_audio.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/mci.h"

// Each CD function becomes one or more text commands to the device "cdaudio", sent through Send,
// and answers are read back from one shared buffer. Most functions first call CD_Present, which
// opens the device and asks for a disc, and give up when there is none. The device's time format
// is shared state: functions that need milliseconds switch to them and then back to tmsf, the
// track:minute:second:frame form that track numbers and positions rely on.
CDAudioState g_CDAudio;

namespace {

// The one shared answer buffer.
char g_answer[20];

// Sends a command; its answer is left in the shared buffer (empty when the
// command failed, which reads as no and as 0).
void Send(const char* command) {
  CDCommandSender send = g_CDAudio.send ? g_CDAudio.send : MCI_SendString;
  g_answer[0] = 0;
  (void)send(command, g_answer, sizeof g_answer);  // (the error code itself is not kept)
  // Guarantees a terminator whatever the sender wrote, so the string functions below stay inside
  // the buffer.
  g_answer[sizeof g_answer - 1] = 0;
}

// The answer of a command.
const char* Ask(const char* command) {
  Send(command);
  // This points into the shared buffer, so the next command of any kind overwrites the answer;
  // copy it if it must last.
  return g_answer;
}

int32_t Number(const char* command) { return std::atoi(Ask(command)); }

bool ModeIs(const char* mode) { return std::strcmp(Ask("status cdaudio mode"), mode) == 0; }

}  // namespace

void CD_Init() {
  Send("close cdaudio");
  Send("open cdaudio");
}

bool CD_Present() {
  Send("open cdaudio");
  return std::strcmp(Ask("status cdaudio media present"), "true") == 0;
}

int32_t CD_Number() { return CD_Present() ? Number("status cdaudio number of tracks") : 0; }

bool CD_Playing() { return CD_Present() && ModeIs("playing"); }

// A stopped disc counts as paused too.
bool CD_Paused() { return CD_Present() && (ModeIs("paused") || ModeIs("stopped")); }

int32_t CD_Track() {
  Send("set cdaudio time format tmsf wait");
  if (!CD_Present()) return 0;
  char track[3] = {};
  // In tmsf the position starts with a two-digit track, so "03:01:25:10" gives 3. The third byte
  // of the array stays zero and ends the string.
  std::memcpy(track, Ask("status cdaudio position"), 2);
  return std::atoi(track);
}

int32_t CD_Length() {
  Send("set cdaudio time format ms wait");
  int32_t length = 0;
  if (CD_Present()) length = Number("status cdaudio length wait");
  Send("set cdaudio time format tmsf wait");
  return length;
}

int32_t CD_TrackLength(int32_t track) {
  // Without a disc CD_Number is 0, so every track is rejected here.
  if (track <= 0 || track > CD_Number()) return 0;
  Send("set cdaudio time format milliseconds wait");
  int32_t length = 0;
  if (CD_Present()) {
    char command[64];
    std::snprintf(command, sizeof command, "status cdaudio length track %d", track);
    length = Number(command);
  }
  Send("set cdaudio time format tmsf wait");
  return length;
}

int32_t CD_Position() {
  Send("set cdaudio time format milliseconds wait");
  int32_t position = 0;
  if (CD_Present()) position = Number("status cdaudio position");
  Send("set cdaudio time format tmsf wait");
  return position;
}

int32_t CD_TrackPosition() {
  Send("set cdaudio time format tmsf wait");
  if (!CD_Present()) return 0;
  char answer[sizeof g_answer];
  std::memcpy(answer, Ask("status cdaudio position"), sizeof answer);
  const size_t n = std::strlen(answer);
  int32_t ms = 0;
  // The length checks guard against short answers. "03:01:25:10" has minutes at index 3 and
  // seconds at 6, giving 60000 + 25000 = 85000 ms; frames are dropped.
  if (n > 4) {
    const char minutes[3] = {answer[3], answer[4], 0};
    ms += std::atoi(minutes) * 60000;
  }
  if (n > 7) {
    const char seconds[3] = {answer[6], answer[7], 0};
    ms += std::atoi(seconds) * 1000;
  }
  return ms;
}

void CD_Play(int32_t first, int32_t last) {
  if (!CD_Present()) return;
  Send("set cdaudio time format tmsf wait");
  if (last < first) return;
  if (first < 1) first = 1;
  char command[64];
  // The "to" position is where playing ends, so it names the start of the following track: tracks
  // 2 to 3 of 10 send "from 2 to 4". The last track has no successor, so the command then leaves
  // "to" out.
  if (last < CD_Number())
    std::snprintf(command, sizeof command, "play cdaudio from %d to %d", first, last + 1);
  else
    std::snprintf(command, sizeof command, "play cdaudio from %d", first);
  Send(command);
}

void CD_Stop() {
  if (CD_Present()) Send("stop cdaudio");
}

void CD_Pause() {
  if (CD_Present()) Send("pause cdaudio");
}

void CD_Resume() {
  if (CD_Present()) Send("play cdaudio");
}

void CD_SetPosition(int32_t ms) {
  if (!CD_Present()) return;
  const bool playing = ModeIs("playing");
  Send("set cdaudio time format milliseconds wait");
  char command[64];
  // Playing from the new position keeps a running disc going, while a seek moves without starting
  // playback.
  std::snprintf(command, sizeof command, playing ? "play cdaudio from %d" : "seek cdaudio to %d", ms);
  Send(command);
  Send("set cdaudio time format tmsf");
}

void CD_SetTrackPosition(int32_t ms) {
  if (!CD_Present()) return;
  const int32_t track = CD_Track();
  if (track <= 0) return;
  const bool playing = ModeIs("playing");
  char position[48], command[96];
  // 85000 ms into track 3 becomes "3:1:25".
  std::snprintf(position, sizeof position, "%d:%d:%d", track, ms / 60000, (ms % 60000) / 1000);
  Send("set cdaudio time format tmsf wait");
  std::snprintf(command, sizeof command, "%s%s", playing ? "play cdaudio from " : "seek cdaudio to ", position);
  Send(command);
  Send("set cdaudio time format tmsf");
}

// The door commands do not ask for a disc, since the drive may well be empty.
void CD_OpenDoor() {
  Send("open cdaudio");
  Send("set cdaudio door open");
}

void CD_CloseDoor() {
  Send("open cdaudio");
  Send("set cdaudio door closed");
}
