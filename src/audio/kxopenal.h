// KXOpenAL: the program's own small audio library with an OpenAL-style
// interface. The audio engine and the legacy sound layer drive all sound
// through it: one context on one output device, sources and buffers by
// integer id, a listener, queues for streaming. A device asks the mixer
// (ALu_MixData, ALu_UpdateSources) for one block after another under the
// context lock.
//
// Numbers of parameters, states, formats and errors are those of OpenAL 1.1
// and its float-format extension, plus three source parameters of our own
// (0xC000 source doppler factor, 0xD000 distance model, 0xE000 non-spatial).
//
// Ids are positive and counted per context; 0 means "none". A buffer id is
// never given again. Buffers never copy sample data: the memory a buffer
// refers to is kept alive by its owner unless handed over with
// alBufferSetOwnsData.
//
// Locking: every al* operation but alGetError and alSetCurrentGroup takes the
// current context's lock ("ALC", re-entrant) for its whole run; the device
// thread takes it for each mixed block. The error word and the current
// context are library-wide.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/mutex.h"

// ---- numbers ----------------------------------------------------------------
enum : int32_t {
  AL_NONE = 0,
  AL_SOURCE_RELATIVE = 0x202,
  AL_CONE_INNER_ANGLE = 0x1001,
  AL_CONE_OUTER_ANGLE = 0x1002,
  AL_PITCH = 0x1003,
  AL_POSITION = 0x1004,
  AL_DIRECTION = 0x1005,
  AL_VELOCITY = 0x1006,
  AL_LOOPING = 0x1007,
  AL_BUFFER = 0x1009,
  AL_GAIN = 0x100A,
  AL_MIN_GAIN = 0x100D,
  AL_MAX_GAIN = 0x100E,
  AL_ORIENTATION = 0x100F,
  AL_SOURCE_STATE = 0x1010,
  AL_INITIAL = 0x1011,
  AL_PLAYING = 0x1012,
  AL_PAUSED = 0x1013,
  AL_STOPPED = 0x1014,
  AL_BUFFERS_QUEUED = 0x1015,
  AL_BUFFERS_PROCESSED = 0x1016,
  AL_REFERENCE_DISTANCE = 0x1020,
  AL_ROLLOFF_FACTOR = 0x1021,
  AL_CONE_OUTER_GAIN = 0x1022,
  AL_MAX_DISTANCE = 0x1023,
  AL_SEC_OFFSET = 0x1024,
  AL_SAMPLE_OFFSET = 0x1025,
  AL_BYTE_OFFSET = 0x1026,
  AL_SOURCE_TYPE = 0x1027,
  AL_UNDETERMINED = 0x1030,
  AL_FREQUENCY = 0x2001,
  AL_BITS = 0x2002,
  AL_CHANNELS = 0x2003,
  AL_SIZE = 0x2004,
  AL_INVALID_NAME = 0xA001,
  AL_INVALID_ENUM = 0xA002,
  AL_INVALID_VALUE = 0xA003,
  AL_SOURCE_DOPPLER_FACTOR = 0xC000,
  AL_DISTANCE_MODEL = 0xD000,
  AL_INVERSE_DISTANCE = 0xD001,
  AL_INVERSE_DISTANCE_CLAMPED = 0xD002,
  AL_LINEAR_DISTANCE = 0xD003,
  AL_LINEAR_DISTANCE_CLAMPED = 0xD004,
  AL_EXPONENT_DISTANCE = 0xD005,
  AL_EXPONENT_DISTANCE_CLAMPED = 0xD006,
  AL_SOURCE_NON_SPATIAL = 0xE000,

  AL_FORMAT_MONO8 = 0x1100,
  AL_FORMAT_MONO16 = 0x1101,
  AL_FORMAT_STEREO8 = 0x1102,
  AL_FORMAT_STEREO16 = 0x1103,
  AL_FORMAT_QUAD8_LOKI = 0x10004,
  AL_FORMAT_QUAD16_LOKI = 0x10005,
  AL_FORMAT_MONO_FLOAT32 = 0x10010,
  AL_FORMAT_STEREO_FLOAT32 = 0x10011,
  AL_FORMAT_MONO_DOUBLE = 0x10012,
  AL_FORMAT_STEREO_DOUBLE = 0x10013,
  AL_FORMAT_QUAD8 = 0x1204,
  AL_FORMAT_QUAD16 = 0x1205,
  AL_FORMAT_QUAD32 = 0x1206,
  AL_FORMAT_51CHN8 = 0x120A,
  AL_FORMAT_51CHN16 = 0x120B,
  AL_FORMAT_51CHN32 = 0x120C,
  AL_FORMAT_61CHN8 = 0x120D,
  AL_FORMAT_61CHN16 = 0x120E,
  AL_FORMAT_61CHN32 = 0x120F,
  AL_FORMAT_71CHN8 = 0x1210,
  AL_FORMAT_71CHN16 = 0x1211,
  AL_FORMAT_71CHN32 = 0x1212,

  ALC_DEVICE_SPECIFIER = 0x1005,
  ALC_CAPTURE_DEVICE_SPECIFIER = 0x310,
  ALC_CAPTURE_SAMPLES = 0x312,
};

// Channel ids of the panning table's columns.
enum : int32_t {
  kChanFrontLeft = 0,
  kChanFrontRight = 1,
  kChanFrontCentre = 2,
  kChanLowFrequency = 3,
  kChanBackLeft = 4,
  kChanBackRight = 5,
  kChanBackCentre = 6,
  kChanSideLeft = 7,
  kChanSideRight = 8,
  kMaxOutputChannels = 9,
  kPanningRows = 512,
};

// Channels and bytes per sample of a format code (0 for an unknown code).
int32_t AL_FormatChannels(int32_t format);
int32_t AL_FormatBytesPerSample(int32_t format);

// ---- records -------------------------------------------------------------------
struct ALbuffer {
  ALbuffer* next = nullptr;  // the context's buffer list
  ALbuffer* prev = nullptr;
  ALbuffer* queueNext = nullptr;  // a buffer is in at most one source queue
  ALbuffer* queuePrev = nullptr;
  const uint8_t* data = nullptr;  // the caller's sample bytes (not copied)
  int32_t size = 0;
  int32_t format = 0;
  int32_t frequency = 0;
  int32_t formatCopy = 0;
  int32_t sizeCopy = 0;
  int32_t frameSize = 0;
  int32_t frameCount = 0;
  int32_t flags = 0;  // bit 0: the buffer owns its data
  int32_t id = 0;
  char* name = nullptr;  // allocator copy; null reads as "test"
  // The source whose queue holds the buffer, or null: queueing it elsewhere
  // or deleting it first takes it out of that queue.
  struct ALsource* queueOwner = nullptr;
};

struct ALsource {
  ALsource* next = nullptr;  // active list, or free list
  ALsource* prev = nullptr;
  ALbuffer* queueHead = nullptr;
  ALbuffer* queueTail = nullptr;
  int32_t buffersQueued = 0;
  int32_t buffersProcessed = 0;
  int32_t groupMask = 1;
  int32_t id = 0;
  int32_t state = AL_INITIAL;
  uint8_t justStarted = 0;
  uint8_t nonSpatial = 0;
  float previousGains[kMaxOutputChannels] = {};
  float previousPitchFactor = 1.0f;
  int64_t playTimeStamp = 0;
  int32_t startFrames = 0;
  float pitch = 1.0f;
  float gain = 1.0f;           // in effect, set by the mixer
  float requestedGain = 1.0f;  // what alSourcef(AL_GAIN) stored
  float coneOuterGain = 0.0f;
  float minGain = 0.0f;
  float maxGain = 1.0f;
  float coneInnerAngle = 360.0f;
  float coneOuterAngle = 360.0f;
  float referenceDistance = 1.0f;
  float maxDistance = 3.4028235e38f;
  float rolloffFactor = 1.0f;
  float position[3] = {};
  float velocity[3] = {};
  float direction[3] = {};
  uint8_t relative = 0;
  uint8_t looping = 0;
  int32_t distanceModel = AL_INVERSE_DISTANCE_CLAMPED;
  uint32_t samplePosition = 0;  // frames into the current buffer
  uint32_t fraction = 0;        // 14-bit fraction of a frame
  float dopplerFactor = 1.0f;
  ALbuffer* currentBuffer = nullptr;
  int32_t sourceType = AL_UNDETERMINED;
  float pitchFactor = 1.0f;  // the mixer's, for the current block
};

// An output or capture device. The base class's operations do nothing.
struct ALCdevice_struct {
  virtual ~ALCdevice_struct() = default;
  virtual void OpenPlayback(const char* name) {}
  virtual void ClosePlayback() {}
  virtual void ResetPlayback() {}
  virtual void StartPlayback() {}
  virtual void StopPlayback() {}
  virtual void ReservedA() {}
  virtual void ReservedB() {}
  virtual void OpenCapture(int32_t frequency, int32_t bufferBytes) {}
  virtual void CloseCapture() {}
  virtual void StartCapture() {}
  virtual void StopCapture() {}
  virtual void CaptureSamples(void* destination, int32_t frames) {}
  virtual int32_t AvailableSamples() { return 0; }

  int32_t error = 0;
  int32_t format = AL_FORMAT_STEREO16;
  int32_t frequency = 48000;
  int32_t updateSize = 1600;
  int32_t updateCount = 1;
  int32_t groupMask = 1;
  int32_t speakerCount = 2;
  int32_t outputChannelMap[kMaxOutputChannels] = {kChanFrontLeft, kChanFrontRight};
  float panning[kPanningRows][kMaxOutputChannels] = {};
};

struct ALCcontext {
  int32_t error = 0;
  int32_t distanceModel = 0;
  float listenerPosition[3] = {0, 0, 0};
  float listenerVelocity[3] = {0, 0, 0};
  float listenerUp[3] = {0, 1, 0};
  float listenerAt[3] = {0, 0, -1};
  float listenerGain = 1.0f;
  float dopplerFactor = 1.0f;
  float dopplerVelocity = 1.0f;
  float speedOfSound = 343.3f;
  int32_t currentGroupMask = 1;
  CMutex lock{"ALC"};
  ALsource* activeHead = nullptr;
  ALsource* activeTail = nullptr;
  int32_t nextSourceId = 1;
  ALsource* freeHead = nullptr;
  ALbuffer* bufferHead = nullptr;
  ALbuffer* bufferTail = nullptr;
  int32_t nextBufferId = 1;
  ALCdevice_struct* device = nullptr;
  // Lookup tables by id (an id's record, or null once deleted); the lists
  // above keep the order the operations and the mixer walk in.
  std::vector<ALsource*> sourcesById;
  std::vector<ALbuffer*> buffersById;
};

// Library-wide state.
struct KXOpenALState {
  std::atomic<int32_t> error{0};
  std::atomic<ALCcontext*> current{nullptr};
  // The mixer's buffers (grown, never shrunk; used under the context lock).
  float* mixBuffer = nullptr;
  size_t mixCapacity = 0;
  float* scratch = nullptr;
  size_t scratchCapacity = 0;
  // Microseconds of Timing_Time at the end of the last mixed block (device
  // thread); seeded by the engine's first tick while still 0.
  std::atomic<int64_t> lastMixTime{0};
  // The engine's audio tick time, stamped on sources when they play (0 in
  // games without the engine: every start is then immediate).
  std::atomic<int64_t> tickTime{0};
};
extern KXOpenALState g_AL;

// ---- context and errors ---------------------------------------------------------
ALCcontext* alcCreateContext(ALCdevice_struct* device, const int32_t* attributes);
// Frees the record and its lookup tables; the caller has deleted its sources
// and buffers first (sources and buffers still listed are freed as well).
void alcDestroyContext(ALCcontext* context);
bool alcMakeContextCurrent(ALCcontext* context);
ALCcontext* alcGetCurrentContext();
ALCdevice_struct* alcGetContextsDevice(ALCcontext* context);
void alcLockContext(ALCcontext* context);
void alcUnlockContext(ALCcontext* context);
int32_t alGetError();
void alDistanceModel(int32_t model);
void alSetCurrentGroup(int32_t mask);
// Raises an error: stored in the current context and the library-wide word.
void AL_SetError(int32_t code);

// ---- listener -----------------------------------------------------------------------
void alListener3f(int32_t param, float x, float y, float z);
void alListenerf(int32_t param, float value);
void alListenerfv(int32_t param, const float* values);

// ---- sources --------------------------------------------------------------------------
void alGenSources(int32_t n, int32_t* ids);
void alDeleteSources(int32_t n, const int32_t* ids);
void alSourcef(int32_t id, int32_t param, float value);
void alSource3f(int32_t id, int32_t param, float x, float y, float z);
void alSourcei(int32_t id, int32_t param, int32_t value);
void alGetSourcef(int32_t id, int32_t param, float* out);
void alGetSourcei(int32_t id, int32_t param, int32_t* out);
void alSourcePlay(int32_t id);
void alSourcePlayv(int32_t n, const int32_t* ids);
void alSourcePause(int32_t id);
void alSourceStop(int32_t id);
void alSourceQueueBuffers(int32_t id, int32_t n, const int32_t* ids);
void alSourceUnqueueBuffers(int32_t id, int32_t n, int32_t* ids);
void alSourceSetGroup(int32_t id, int32_t mask);

// ---- buffers --------------------------------------------------------------------------
void alGenBuffers(int32_t n, int32_t* ids);
void alDeleteBuffers(int32_t n, const int32_t* ids);
void alBufferData(int32_t id, int32_t format, const void* data, int32_t size, int32_t frequency);
void alBufferSetOwnsData(int32_t id);
void alGetBufferi(int32_t id, int32_t param, int32_t* out);
bool alIsBuffer(int32_t id);
void alBufferSetName(int32_t id, const char* text);

// Helpers over the operations: a source's state (AL_INITIAL for none), the
// oldest processed buffer taken off a queue (0 when none is processed), and
// every processed buffer taken off (all of them once the source is
// stopped). The two that take buffers off neither raise nor read the error
// word.
int32_t AL_SourceState(int32_t source);
int32_t AL_UnqueueOne(int32_t source);
void AL_UnqueueAll(int32_t source);
// Where a queue is, in one reading (the mixer moves on between two
// separate ones): the buffers processed, and the frame offset into the one
// playing (0 when the source neither plays nor is paused).
void AL_SourceQueuePosition(int32_t source, int32_t* processed, int32_t* offset);
// A new buffer over sample bytes (as alGenBuffers then alBufferData); 0,
// with nothing made and the error code in `error` when given, when there is
// no context or the data is refused. It neither raises nor reads the error
// word.
int32_t AL_NewBuffer(int32_t format, const void* data, int32_t size, int32_t frequency, int32_t* error = nullptr);

// Records by id in a context (null when the id names nothing); callers hold
// the context lock.
ALsource* AL_FindSource(ALCcontext* context, int32_t id);
ALbuffer* AL_FindBuffer(ALCcontext* context, int32_t id);

// The engine's tick time, stamped on sources by alSourcePlay.
void KXOpenAL_SetTickTime(int64_t micros);

// ---- the debug view ---------------------------------------------------------------------
// The overlay's drawing operations, handed in by the debug overlay.
struct AudioOverlayDraw {
  void (*print)(float x, float y, uint32_t outlineColour, uint32_t textColour, const char* text);
  float (*textWidth)(const char* text);
  void (*drawRect)(float x, float y, float width, float height, uint32_t colour);
  float lineHeight;
};
// Whether an engine voice (source id - 1) is active: the view shows the
// buffer of such sources only. Set by the engine.
using KXOpenAL_VoiceActiveTest = bool (*)(int32_t voiceIndex);
void KXOpenAL_SetVoiceActiveTest(KXOpenAL_VoiceActiveTest test);
void KXOpenAL_DrawDebug(const AudioOverlayDraw& draw);

// ---- devices ----------------------------------------------------------------------------
// Opens the default output; falls back to the null device when none opens.
ALCdevice_struct* alcOpenDevice(const char* name);
bool alcCloseDevice(ALCdevice_struct* device);
int32_t alcGetError(ALCdevice_struct* device);
// ALC_DEVICE_SPECIFIER: "KXOpenAL Device"; ALC_CAPTURE_DEVICE_SPECIFIER
// without a device: the capture device list (names, each ended by a zero,
// then an empty name). Null for anything else.
const char* alcGetString(ALCdevice_struct* device, int32_t param);
void alcGetIntegerv(ALCdevice_struct* device, int32_t param, int32_t size, int32_t* out);
void alcDeviceReservedA();
void alcDeviceReservedB();

// ---- capture ------------------------------------------------------------------------------
ALCdevice_struct* alcCaptureOpenDevice(const char* name, int32_t frequency, int32_t format, int32_t bufferSize);
void alcCaptureStart(ALCdevice_struct* device);
void alcCaptureStop(ALCdevice_struct* device);
void alcCaptureSamples(ALCdevice_struct* device, void* destination, int32_t frames);
// Stops and closes the capture, then frees the record.
bool alcCaptureCloseDevice(ALCdevice_struct* device);
