// Music decoded while it plays (see music_stream.h).
#include "audio/music_stream.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "audio/audio_ogg.h"
#include "audio/kxopenal.h"

namespace {

// The music thread: one turn over every open stream about every 16 ms. The
// length scans read the file without the lock, so that no command waits on
// them; the decoding that follows holds it. With no stream open the thread
// waits (parked, asleep) for the next open or for the end of the audio.
struct MusicThread : OggWorker {
  std::vector<MusicStream*> streams;
  std::vector<std::shared_ptr<MusicLengthScan>> scans;  // this turn's
  std::condition_variable_any wake;                     // an open, or the end
  bool Cycle() override {
    {
      Locked held{mutex};
      std::unique_lock<Locked> lock(held);
      wake.wait(lock, [&] { return quit || !streams.empty(); });
    }
    return Turn();
  }
  bool Turn() {
    {
      CMutexLock lock(mutex);
      if (quit) return false;
      for (MusicStream* s : streams)
        if (std::shared_ptr<MusicLengthScan> scan = s->ScanToRun()) scans.push_back(std::move(scan));
    }
    for (const std::shared_ptr<MusicLengthScan>& scan : scans) scan->Run();
    scans.clear();  // (a scan whose stream closed meanwhile goes here)
    CMutexLock lock(mutex);
    if (quit) return false;
    for (MusicStream* s : streams) s->Service();
    return true;
  }
  // The thread's lock as the condition takes it.
  struct Locked {
    CMutex& m;
    void lock() { m.Lock(); }
    void unlock() { m.Unlock(); }
  };
};

// Made with the first stream; the thread it runs parks with the last one
// and ends only at the end of the audio (MusicStream_Shutdown), so that no
// close waits for it.
MusicThread* g_MusicThread = nullptr;
std::atomic<int32_t> g_MusicThreadJoins{0};

void Register(MusicStream* s) {
  if (!g_MusicThread) g_MusicThread = new MusicThread;
  {
    CMutexLock lock(g_MusicThread->mutex);
    g_MusicThread->streams.push_back(s);
  }
  g_MusicThread->wake.notify_all();
  if (!g_MusicThread->running && !g_OggAudio.manualThreads) {
    g_MusicThread->quit = false;
    g_MusicThread->running = g_MusicThread->StartThread("MusicThread", 2);
  }
}

// Once this returns the thread no longer reaches the stream: it reaches
// streams only through the list, under the lock, and a length scan it is
// running holds its own share of the source. It never waits for the thread
// to end: the last stream's close leaves the thread parked.
void Unregister(MusicStream* s) {
  if (!g_MusicThread) return;
  bool last;
  {
    CMutexLock lock(g_MusicThread->mutex);
    std::vector<MusicStream*>& v = g_MusicThread->streams;
    v.erase(std::remove(v.begin(), v.end(), s), v.end());
    last = v.empty();
  }
  // Without a thread (tests turn it by hand) the record goes with the last.
  if (last && !g_MusicThread->running) {
    delete g_MusicThread;
    g_MusicThread = nullptr;
  }
}

// The lock of every stream's state; none is needed before the first stream.
struct StreamLock {
  StreamLock() {
    if (g_MusicThread) g_MusicThread->mutex.Lock();
  }
  ~StreamLock() {
    if (g_MusicThread) g_MusicThread->mutex.Unlock();
  }
  StreamLock(const StreamLock&) = delete;
  StreamLock& operator=(const StreamLock&) = delete;
};

}  // namespace

void MusicStream_RunCycle() {
  if (g_MusicThread && !g_MusicThread->running) g_MusicThread->Turn();
}

void MusicStream_Shutdown() {
  if (!g_MusicThread) return;
  {
    CMutexLock lock(g_MusicThread->mutex);
    if (!g_MusicThread->streams.empty()) return;  // (not while one is open)
    g_MusicThread->quit = true;
  }
  g_MusicThread->wake.notify_all();
  if (g_MusicThread->running) {
    g_MusicThreadJoins.fetch_add(1, std::memory_order_relaxed);
    g_MusicThread->thread.Join();
  }
  delete g_MusicThread;
  g_MusicThread = nullptr;
}

int32_t MusicStream_ThreadJoins() { return g_MusicThreadJoins.load(std::memory_order_relaxed); }

void MusicLengthScan::Run() {
  if (over) return;
  if (!opened) {
    opened = true;
    if (!decoder.Open(file.get())) {
      over = true;
      return;
    }
  }
  over = decoder.Scan(slice);
}

MusicStream* MusicStream::Open(std::unique_ptr<Mp3Source> source, const char* name, const char** reason) {
  auto* s = new MusicStream;
  s->file_ = std::move(source);
  if (!s->file_ || !s->decoder_.Open(s->file_.get())) {
    *reason = s->decoder_.Error();
    delete s;
    return nullptr;
  }
  s->lengthFrames_ = s->decoder_.LengthFrames();
  s->block_ = static_cast<uint8_t*>(std::calloc(kMusicStreamBuffers, kMusicStreamBufferBytes));
  // The ids given tell whether the library made them (0: it did not). Its
  // error word is shared with every other sound and thread: an error left
  // there by another is neither taken as this open's nor taken away.
  alGenSources(1, &s->source_);
  alGenBuffers(kMusicStreamBuffers, s->buffers_);
  const bool made = std::find(s->buffers_, s->buffers_ + kMusicStreamBuffers, 0) == s->buffers_ + kMusicStreamBuffers;
  if (!s->source_ || !made || !s->block_) {
    *reason = "the mixing library has no room for it";
    delete s;
    return nullptr;
  }
  // (settings the library takes from any source it made)
  alSourcei(s->source_, AL_SOURCE_RELATIVE, 1);
  alSourcei(s->source_, AL_SOURCE_NON_SPATIAL, 1);
  alSourcei(s->source_, AL_DISTANCE_MODEL, 0);
  for (int32_t b : s->buffers_) alBufferSetName(b, name);
  Register(s);
  return s;
}

MusicStream::~MusicStream() {
  Unregister(this);
  if (source_) {
    alSourceStop(source_);
    AL_UnqueueAll(source_);
    alDeleteSources(1, &source_);
  }
  alDeleteBuffers(kMusicStreamBuffers, buffers_);
  std::free(block_);
  scan_.reset();
  decoder_.Close();
}

// ---- the music thread's side (under the lock) ---------------------------------------------------
// The library's error flag is shared with the game's thread: this side
// reads it never, so it takes no error away from a check over there. The
// decoders are this side's alone once the stream is open.

std::shared_ptr<MusicLengthScan> MusicStream::ScanToRun() {
  if (lengthKnown_ || scanOver_) return nullptr;
  if (!scan_) {
    scan_ = std::make_shared<MusicLengthScan>();
    scan_->file = file_;
  }
  scan_->slice = seekTarget_ > 0 ? kMusicStreamScanBytesForSeek : kMusicStreamScanBytes;
  return scan_;
}

void MusicStream::Service() {
  TakeScan();
  if (seekTarget_ >= 0) ApplySeek();
  if (mode_ == MusicStreamMode::Playing && seekTarget_ < 0) Feed();
}

// The decode's own count, once it reached the end, holds over the scan's.
void MusicStream::LearnLength() {
  if (!decoder_.LengthKnown()) return;
  lengthFrames_ = decoder_.LengthFrames();
  lengthKnown_ = scanOver_ = true;
  scan_.reset();
}

// What a scan that reached its end gives: the length (never short of what
// the decode has given: no position goes back) and its frame index.
void MusicStream::TakeScan() {
  if (!scan_ || !scan_->over) return;
  scanOver_ = true;
  if (scan_->decoder.LengthKnown()) {
    decoder_.TakeIndex(scan_->decoder);
    if (!lengthKnown_) {
      lengthFrames_ = std::max(scan_->decoder.LengthFrames(), decodedFrame_);
      lengthKnown_ = true;
    }
  }
  scan_.reset();
}

void MusicStream::ApplySeek() {
  // A place past the start waits for the scan (see music_stream.h).
  if (seekTarget_ > 0 && !scanOver_) return;
  int64_t target = seekTarget_;
  seekTarget_ = -1;
  if (lengthKnown_) target = std::min(target, lengthFrames_);
  // The position follows where the decoder landed, and stays where the
  // decoder is when the seek is refused.
  const int64_t at = decoder_.Seek(target);
  if (at >= 0) decodedFrame_ = at;
  ended_ = false;
  finished_ = false;
}

// Decodes the next part of the stream into a buffer's part of the block,
// going round to the start when looping; the bytes decoded.
int32_t MusicStream::Fill(int32_t index) {
  uint8_t* out = block_ + static_cast<size_t>(index) * kMusicStreamBufferBytes;
  const int32_t frame = decoder_.FrameBytes();
  int32_t got = 0;
  bool rewoundEmpty = false;  // a rewind with nothing decoded since
  while (got + frame <= kMusicStreamBufferBytes) {
    const int32_t n = decoder_.Read(out + got, kMusicStreamBufferBytes - got);
    if (n > 0) {
      got += n;
      decodedFrame_ += n / frame;
      rewoundEmpty = false;
      continue;
    }
    LearnLength();
    // A stream that cannot go back to its start ends as one that does not loop.
    if (!loop_ || rewoundEmpty || decoder_.Seek(0) < 0) break;
    decodedFrame_ = 0;
    rewoundEmpty = true;
  }
  return got;
}

// Fills a buffer and queues it; false at the end of the stream.
bool MusicStream::Queue(int32_t index) {
  const int64_t start = decodedFrame_;
  const int32_t got = ended_ ? 0 : Fill(index);
  if (got <= 0) {
    ended_ = true;
    return false;
  }
  const int32_t buffer = buffers_[index];
  alBufferData(buffer, Ogg_Format16(decoder_.Channels()), block_ + static_cast<size_t>(index) * kMusicStreamBufferBytes,
               got, decoder_.Rate());
  alSourceQueueBuffers(source_, 1, &buffer);
  starts_[queued_++] = start;
  return true;
}

void MusicStream::Unqueue() {
  alSourceStop(source_);
  AL_UnqueueAll(source_);
  queued_ = 0;
  primed_ = false;
}

void MusicStream::Prime() {
  Unqueue();
  for (int32_t i = 0; i < kMusicStreamBuffers && Queue(i); ++i) {
  }
  if (queued_ == 0) {
    mode_ = MusicStreamMode::Stopped;
    finished_ = true;
    return;
  }
  alSourcePlay(source_);
  primed_ = true;
}

void MusicStream::Feed() {
  if (!primed_) return Prime();
  int32_t processed = 0;
  alGetSourcei(source_, AL_BUFFERS_PROCESSED, &processed);
  for (int32_t i = 0; i < processed && queued_ > 0; ++i) {
    const int32_t b = AL_UnqueueOne(source_);
    if (b == 0) break;
    std::copy(starts_ + 1, starts_ + queued_, starts_);
    --queued_;
    const int32_t* at = std::find(buffers_, buffers_ + kMusicStreamBuffers, b);
    if (at != buffers_ + kMusicStreamBuffers) Queue(static_cast<int32_t>(at - buffers_));
  }
  if (AL_SourceState(source_) != AL_STOPPED) return;
  if (queued_ > 0) {
    alSourcePlay(source_);  // it ran dry
    return;
  }
  // Played out.
  primed_ = false;
  mode_ = MusicStreamMode::Stopped;
  finished_ = true;
}

// ---- commands (the game's thread): they touch no decoder ------------------------------------------

void MusicStream::GoTo(int64_t frame) {
  Unqueue();
  seekTarget_ = std::max<int64_t>(0, frame);  // the music thread goes there
  ended_ = false;
  finished_ = false;
}

void MusicStream::Play(bool loop) {
  StreamLock lock;
  loop_ = loop;
  if (mode_ == MusicStreamMode::Paused) {
    if (primed_) alSourcePlay(source_);
    mode_ = MusicStreamMode::Playing;
    return;
  }
  if (mode_ == MusicStreamMode::Playing) return;
  if (finished_) GoTo(0);
  mode_ = MusicStreamMode::Playing;  // the music thread queues the first buffers
}

void MusicStream::Pause() {
  StreamLock lock;
  if (mode_ != MusicStreamMode::Playing) return;
  if (primed_) alSourcePause(source_);
  mode_ = MusicStreamMode::Paused;
}

void MusicStream::Resume() {
  StreamLock lock;
  if (mode_ != MusicStreamMode::Paused) return;
  if (primed_) alSourcePlay(source_);
  mode_ = MusicStreamMode::Playing;
}

void MusicStream::Stop() {
  StreamLock lock;
  if (mode_ == MusicStreamMode::Stopped) return;
  // (a seek not made yet stays as it was asked)
  const int64_t at = seekTarget_ >= 0 ? seekTarget_ : PositionFrames();
  GoTo(at);
  mode_ = MusicStreamMode::Stopped;
}

void MusicStream::SeekMs(int64_t ms) {
  StreamLock lock;
  // A position before the start is the start; one past the end, the end.
  const int64_t rate = std::max<int64_t>(decoder_.Rate(), 1);
  const int64_t frame = ms <= 0 ? 0 : ms > INT64_MAX / rate ? INT64_MAX : ms * rate / 1000;
  GoTo(frame);
  mode_ = MusicStreamMode::Stopped;
}

void MusicStream::SeekToEnd() {
  StreamLock lock;
  GoTo(INT64_MAX);
  mode_ = MusicStreamMode::Stopped;
}

void MusicStream::SetGain(float gain) { alSourcef(source_, AL_GAIN, gain); }

MusicStreamMode MusicStream::Mode() {
  StreamLock lock;
  return mode_;
}

int32_t MusicStream::FramesToMs(int64_t frames) const {
  const int64_t rate = decoder_.Rate();
  if (rate <= 0 || frames <= 0) return 0;
  if (frames / rate >= INT32_MAX / 1000) return INT32_MAX;
  return static_cast<int32_t>(frames / rate * 1000 + frames % rate * 1000 / rate);
}

int32_t MusicStream::LengthMs() {
  StreamLock lock;
  return FramesToMs(lengthFrames_);
}

// Where the listener is: the start of the buffer playing and the offset in
// it, both read at once (the mixer moves on meanwhile); once every buffer
// queued has played, the end of the last; before the first buffers are
// queued, where they will start; a seek not made yet, its place.
int64_t MusicStream::PositionFrames() {
  int64_t at;
  if (seekTarget_ >= 0) {
    at = lengthFrames_ > 0 ? std::min(seekTarget_, lengthFrames_) : seekTarget_;
  } else if (finished_) {
    return lengthFrames_;
  } else if (!primed_ || queued_ == 0) {
    at = decodedFrame_;
  } else {
    int32_t processed = 0, offset = 0;
    AL_SourceQueuePosition(source_, &processed, &offset);
    at = processed >= queued_ ? decodedFrame_ : starts_[std::max(0, processed)] + std::max(0, offset);
  }
  // (a length the head told may be short of the frames there are)
  if (lengthKnown_ && lengthFrames_ > 0) at = loop_ ? at % lengthFrames_ : std::min(at, lengthFrames_);
  return at;
}

int32_t MusicStream::PositionMs() {
  StreamLock lock;
  return FramesToMs(PositionFrames());
}
