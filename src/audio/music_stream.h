// Music files decoded while they play (MP3): the streamed devices of the
// in-process media player (mci.h). One music thread ("MusicThread") keeps
// the source of every open stream fed from four library buffers of its own,
// each over its own part of the stream's decode block. The game's thread
// never waits on the file: opening reads the head of the file (up to the
// first frame, through the source's window), commands only set what the
// thread does next (seeks included) and read the state. The thread reads
// the file as it decodes it and, beside the decode, learns the exact length
// by stepping over the frames with a second decoder, a slice each turn,
// without the lock (the scan is the thread's alone; its results are taken
// under the lock); until then the length is what the head tells (the Info
// tag, or the size over the first frame's). A seek past the start waits
// for that scan, which then runs in larger slices: it gives the length to
// clamp to and the frame index that makes the seek a jump. Each buffer
// keeps the stream's own rate: the mixing library resamples it to the
// device's rate as it plays.
//
// The thread starts with the first stream opened and, once the last one
// closes, waits (parked) for the next; no close waits for it: a close takes
// the stream out of the thread's list under the lock, and what the thread
// may still hold of it (the source, shared with a length scan it runs) goes
// with the thread's last share. The thread ends at the end of the audio
// (MusicStream_Shutdown, every stream closed), which waits for it. The
// stream's state is under the thread's lock, which the thread holds for one
// turn of decoding over every stream and each command holds while it runs.
// The stream and its length scan share the source, so that either may go
// first (a stream closed while its scan runs leaves the source to it).
#pragma once
#include <cstdint>
#include <memory>

#include "audio/audio_mp3.h"

constexpr int32_t kMusicStreamBuffers = 4;
constexpr int32_t kMusicStreamBufferBytes = 16384;
// Bytes of the file the length scan goes over in one turn of the music
// thread, and while a seek waits for it.
constexpr int64_t kMusicStreamScanBytes = 1 << 20;
constexpr int64_t kMusicStreamScanBytesForSeek = 8 << 20;

enum class MusicStreamMode { Stopped, Playing, Paused };

// The length scan of a stream: a decoder of its own over the stream's
// source, which the music thread steps on a slice at a time.
struct MusicLengthScan {
  std::shared_ptr<Mp3Source> file;
  Mp3Decoder decoder;
  int64_t slice = 0;     // bytes of the file the next turn goes over
  bool opened = false;
  bool over = false;     // the scan reached its end, or could not start
  // One turn (without the lock).
  void Run();
};

class MusicStream {
 public:
  // Opens an MP3 stream over the source (which the stream keeps; it goes
  // also on failure), reading its head only; null with the decoder's reason
  // when no frame decodes or the library has no source for it.
  static MusicStream* Open(std::unique_ptr<Mp3Source> source, const char* name, const char** reason);
  // Stops the source; its buffers and source go, then the file.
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
  // Where the listener is; while playing it never goes back, but for the
  // return to the start of a loop.
  int32_t PositionMs();

  // The length scan for the music thread to run this turn, without the
  // lock; null when there is none (under the lock).
  std::shared_ptr<MusicLengthScan> ScanToRun();
  // One turn of the music thread for this stream (under the lock).
  void Service();

 private:
  MusicStream() = default;
  int32_t Fill(int32_t index);
  bool Queue(int32_t index);
  void Prime();
  void Feed();
  void Unqueue();
  void GoTo(int64_t frame);
  void ApplySeek();
  void TakeScan();
  void LearnLength();
  int64_t PositionFrames();
  int32_t FramesToMs(int64_t frames) const;

  std::shared_ptr<Mp3Source> file_;
  Mp3Decoder decoder_;
  // The length scan over the same file; gone once the length is known.
  std::shared_ptr<MusicLengthScan> scan_;
  uint8_t* block_ = nullptr;  // kMusicStreamBuffers parts of kMusicStreamBufferBytes
  int32_t source_ = 0;
  int32_t buffers_[kMusicStreamBuffers] = {};
  // The stream frame each queued buffer starts at, oldest first.
  int64_t starts_[kMusicStreamBuffers] = {};
  int32_t queued_ = 0;
  int64_t decodedFrame_ = 0;  // where the next decode starts
  int64_t seekTarget_ = -1;   // a seek the thread has still to make
  // The stream's frames: exact once lengthKnown_ (a scan or the decode
  // reached the end; the decode's count holds over a scan's, which damage
  // can make differ), else what the head tells.
  int64_t lengthFrames_ = 0;
  bool lengthKnown_ = false;
  bool scanOver_ = false;  // the scan reached its end, or could not start
  MusicStreamMode mode_ = MusicStreamMode::Stopped;
  bool loop_ = false;
  bool primed_ = false;    // buffers queued since the last play or seek
  bool ended_ = false;     // the decoder has nothing more to give
  bool finished_ = false;  // played out to its end
};

// Tests drive the music thread by hand (while g_OggAudio.manualThreads is
// set): one turn over every open stream.
void MusicStream_RunCycle();

// The end of the audio, once every stream is closed: the music thread ends
// and is waited for (nothing while a stream is still open).
void MusicStream_Shutdown();
// How many times the game's side has waited for the music thread to end.
int32_t MusicStream_ThreadJoins();
