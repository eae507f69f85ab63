// Music files decoded while they play (MP3): the streamed devices of the
// in-process media player (mci.h). One music thread ("MusicThread") keeps
// the source of every open stream fed from four library buffers of its own,
// each over its own part of the stream's decode block; the game's thread
// only opens the file (headers and the frame index, no decoding), sends the
// player's commands and reads the state. Each buffer keeps the stream's own
// rate: the mixing library resamples it to the device's rate as it plays.
//
// The thread runs while a stream is open and ends with the last one. The
// stream's state is under the thread's lock, which the thread holds for one
// turn over every stream and each command holds while it runs.
#pragma once
#include <cstdint>

#include "audio/audio_mp3.h"

constexpr int32_t kMusicStreamBuffers = 4;
constexpr int32_t kMusicStreamBufferBytes = 16384;

enum class MusicStreamMode { Stopped, Playing, Paused };

class MusicStream {
 public:
  // Opens an MP3 image, taking the bytes (freed with KX_FREE, also on
  // failure); null with the decoder's reason when no frame decodes or the
  // library has no source for it.
  static MusicStream* Open(uint8_t* bytes, int32_t size, const char* name, const char** reason);
  // Stops the source; its buffers and source go, then the bytes.
  ~MusicStream();
  MusicStream(const MusicStream&) = delete;
  MusicStream& operator=(const MusicStream&) = delete;

  // Plays from the position (from the start once it has played out); a play
  // while paused resumes.
  void Play(bool loop);
  void Pause();
  void Resume();
  // Stops and keeps the position for the next play.
  void Stop();
  // Stops and goes to a position in milliseconds (clamped to the stream).
  void SeekMs(int64_t ms);
  void SeekToEnd();
  void SetGain(float gain);
  MusicStreamMode Mode();
  int32_t LengthMs();
  int32_t PositionMs();

  // One turn of the music thread for this stream (under the lock).
  void Service();

 private:
  MusicStream() = default;
  int32_t Fill(int32_t index);
  bool Queue(int32_t index);
  void Prime();
  void Unqueue();
  void GoTo(int64_t frame);
  int64_t PositionFrames();
  int32_t FramesToMs(int64_t frames) const;

  Mp3Decoder decoder_;
  uint8_t* file_ = nullptr;
  uint8_t* block_ = nullptr;  // kMusicStreamBuffers parts of kMusicStreamBufferBytes
  int32_t source_ = 0;
  int32_t buffers_[kMusicStreamBuffers] = {};
  // The stream frame each queued buffer starts at, oldest first.
  int64_t starts_[kMusicStreamBuffers] = {};
  int32_t queued_ = 0;
  int64_t decodedFrame_ = 0;  // where the next decode starts
  MusicStreamMode mode_ = MusicStreamMode::Stopped;
  bool loop_ = false;
  bool primed_ = false;    // buffers queued since the last play or seek
  bool ended_ = false;     // the decoder has nothing more to give
  bool finished_ = false;  // played out to its end
};

// Tests drive the music thread by hand (while g_OggAudio.manualThreads is
// set): one turn over every open stream.
void MusicStream_RunCycle();
