// The in-process stand-in for the system's media control interface: the
// command strings that the legacy music player, the CD functions and the
// MCI_command built-in send. Two kinds of device:
//  - music files opened with "open \"FILE\" type mpegvideo alias NAME": the
//    file is read through the sandbox (bundle or save area only) and its
//    format told by its bytes, whatever its name says: WAV (PCM) and Ogg
//    Vorbis data are decoded whole, MP3 data while it plays (music_stream.h),
//    then played through the mixing library. A file of none of these fails
//    with the "cannot play" error, one whose data does not decode with the
//    "invalid file" error.
//  - "cdaudio": there is no CD drive; it opens, reports no disc and refuses
//    to play.
// Commands: open, close, play [repeat], pause, resume, stop, seek NAME to
// start|end|N, set NAME time format ..., set NAME seek exactly on|off, set
// cdaudio door open|closed, setaudio NAME volume to N (0-1000), status NAME
// mode|length|position|ready|media present|number of tracks.
#pragma once
#include <cstdint>

enum : int32_t {
  MCI_OK = 0,
  MCIERR_UNRECOGNIZED_COMMAND = 261,
  MCIERR_HARDWARE = 262,
  MCIERR_INVALID_DEVICE_NAME = 263,
  MCIERR_OUT_OF_MEMORY = 264,
  MCIERR_MISSING_PARAMETER = 273,
  MCIERR_FILE_NOT_FOUND = 275,
  MCIERR_DEVICE_NOT_READY = 276,
  MCIERR_DUPLICATE_ALIAS = 289,
  MCIERR_UNSUPPORTED_FUNCTION = 274,
  MCIERR_CANNOT_PLAY = 296,
  MCIERR_INVALID_FILE = 304,
};

// Runs one command; the reply (possibly empty) goes into `reply` (at most
// replySize - 1 characters, cleared first). 0 or an error code.
[[nodiscard]] int32_t MCI_SendString(const char* command, char* reply, int32_t replySize);
// The text of an error code.
void MCI_GetErrorString(int32_t error, char* text, int32_t size);
// Closes every open music device (their sources and buffers go); no close
// waits for the music thread, which stays, parked, for the next stream.
void MCI_CloseAll();
// The end of the audio: every device closes and the music thread ends.
void MCI_Shutdown();
