// Ogg Vorbis decoding and streamed voices. A decompress-on-load sound is
// decoded whole into one library buffer when it is prepared (DecompressOgg).
// Every Ogg-driven sound (streamed from its own file, or compressed in
// memory) is decoded while it plays: its voice's source is fed from two
// alternating 16 KB buffers by one of four decoder threads ("OggThread").
// The voice with source index s is served by thread s mod 4, channel s div 4.
// COggAudio also keeps the sync groups (audio_sync_group.h).
//
// Decoding uses Tremor (the integer Vorbis decoder) with libogg; samples are
// 16-bit little-endian, interleaved. Only mono and stereo streams are played:
// a stream with more channels is refused when it is opened.
//
// Each decoder thread's "OggMutex" guards its channels' commands, requested
// sounds and seeks, in-use flags and its error text; the decoding state
// belongs to the thread.
#pragma once
#include <cstdarg>
#include <atomic>
#include <cstdint>
#include <vector>

#include <tremor/ivorbisfile.h>

#include "base/mutex.h"
#include "base/thread.h"

struct CAudioSound;
struct CAudioVoice;

constexpr int32_t kOggBufferBytes = 16384;
constexpr int32_t kOggThreadCount = 4;
// The largest block a whole decode may take (decompress-on-load sounds):
// about 25 minutes of 44100 Hz stereo.
constexpr int64_t kOggMaxDecodedBytes = 256ll * 1024 * 1024;

// Channel commands.
enum : uint8_t {
  kOggPlay = 1,
  kOggLoop = 2,
  kOggStop = 8,
  kOggSeek = 16,
};

// A decoder thread or sync group: the lock and the error text its thread
// fills and the main thread writes out.
struct OggWorker {
  CMutex mutex{"OggMutex"};
  char errorText[2048] = {};
  bool errorPending = false;
  bool quit = false;
  bool running = false;
  CThread thread;
  int32_t number = -1;  // first source index (threads) or group number

  // Appends one formatted message (at most 255 characters) to the error text.
  void Report(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  // Writes a pending error text to the error console, prefixed "(%d): ".
  void FlushErrors();
  // One turn of the thread's loop; false once it is to end.
  virtual bool Cycle() = 0;
  // Starts the thread: Cycle about every 16 ms (sleeping the rest of each
  // 16 ms); priority as CThread's. Tests drive Cycle themselves instead.
  bool StartThread(const char* name, int priority);
  virtual ~OggWorker() = default;
};

// The 16-bit library format of a channel count.
inline int32_t Ogg_Format16(int32_t channels) { return channels == 2 ? 0x1103 : 0x1101; }

struct SOggChannel {
  OggVorbis_File file{};
  bool fileOpen = false;
  int32_t rate = 0;
  int32_t channels = 0;
  uint8_t* block = nullptr;  // two decode buffers of kOggBufferBytes
  int32_t nextBuffer = 0;
  int32_t alBuffers[2] = {0, 0};
  int32_t source = -1;       // library source (-1 for sync-group members)
  int32_t sourceIndex = -1;
  CAudioSound* sound = nullptr;
  int32_t memoryPosition = 0;
  int32_t state = 0;  // 0 idle, 1 open once, 2 open looping, 3 end of data
  bool buffersGenerated = false;
  bool inUse = false;     // under the owner's mutex
  uint8_t command = 0;    // under the owner's mutex
  CAudioSound* requestedSound = nullptr;
  int32_t listenerMask = 1;
  // Read by the main thread for track positions while the thread writes them.
  std::atomic<int32_t> buffersFinished{0};
  std::atomic<int32_t> seekMs{0};
  float requestedSeek = 0.0f;
  float mixGain = 1.0f;
  int64_t lengthFrames = INT64_MAX;
  void* stdioFile = nullptr;  // a file stream's FILE

  // Two library buffers and the decode block. Errors of the methods below go
  // to the owner's error text, or straight to the error console without one.
  // Init is false when the decode block cannot be had.
  [[nodiscard]] bool Init(OggWorker* owner);
  void Release();
  // Opens the channel's sound from memory or its file; false on failure.
  bool OpenStream(OggWorker* owner);
  // Reads up to one decode buffer (rewinding at the end when looping) into
  // the next decode buffer, hands it to the library buffer and flips the
  // index; the byte count, 0 at the end or on an error.
  int32_t Fill(OggWorker* owner, int32_t alBuffer, bool loop);
  // Decodes into the next decode buffer without handing it on; bytes read.
  int32_t Decode(OggWorker* owner, bool loop);
  void Open(OggWorker* owner, bool loop, int32_t seekMs);
  // Fills both library buffers and queues them on the source; false (stream
  // closed, channel let go) when there was nothing to fill.
  bool Prime(OggWorker* owner, bool loop);
  void Refill(OggWorker* owner, bool loop);
  void Seek(OggWorker* owner, int32_t ms);
  void Close();
  // Decodes one block and mixes it into `mix` (a sync group's buffer),
  // ramping the gain across the block; the byte count read.
  int32_t MixFill(OggWorker* owner, int16_t* mix, bool loop);
};

// A decoder thread: channels for sources first, first + 4, ...
struct OggThread : OggWorker {
  std::vector<SOggChannel> channels;
  std::vector<uint8_t> snapshot;

  ~OggThread();
  // Refused when a source it would serve is not below the source count.
  bool Start(int32_t firstSource, int32_t step, int32_t sourceCount);
  void Stop();
  void PlayChannel(int32_t channel, CAudioSound* sound, bool loop, float startSeconds, int32_t listenerMask);
  // One cycle of the thread body; false once quit was asked.
  bool Cycle() override;
};

struct OggSyncThread;

struct COggAudio {
  int32_t threadCount = 0;
  int32_t sourcesServed = 0;
  std::vector<OggThread*> threads;
  std::vector<OggSyncThread*> syncGroups;  // slot = group id; null when empty
  int32_t syncGroupsUsed = 0;              // highest used slot + 1
  // Tests drive the threads' cycles themselves instead of starting threads.
  bool manualThreads = false;

  void Init(int32_t threadCount, int32_t sourceCount);
  int32_t PlaySound(int32_t sourceIndex, CAudioSound* sound, bool loop, float startSeconds, int32_t listenerMask,
                    int32_t syncGroup);
  void PauseChannel(int32_t sourceIndex);
  void ResumeChannel(int32_t sourceIndex);
  void StopChannel(int32_t sourceIndex);
  void SeekChannel(int32_t sourceIndex, float seconds);
  SOggChannel* FindChannel(int32_t sourceIndex);
  // The decoder thread serving a source (null when none would).
  OggThread* ThreadFor(int32_t sourceIndex, int32_t* channel);
  void Update(std::vector<CAudioVoice*>& voices);
  void Shutdown();
  // Tests: one cycle of every running thread and sync group.
  void RunCycles();
  int32_t CreateSyncGroup(bool loop);
};
extern COggAudio g_OggAudio;

// Decodes a whole Ogg sound into a new library buffer; its name or 0. The
// caller marks the buffer as owning the decoded block.
int32_t DecompressOgg(CAudioSound* sound);
// A streamed sound without a resolved path looks its file up in the bundle
// and keeps the path when the file exists; true when it has one.
[[nodiscard]] bool Audio_FindStreamFile(CAudioSound* sound);
// Learns rate, channels and length of an Ogg-driven sound.
void Audio_GetSoundInfo(CAudioSound* sound);
void Audio_ReadOggInfo(CAudioSound* sound);
int32_t Audio_CreateStream(const char* fileName);
int32_t Audio_DestroyStream(int32_t id);
