#include "net/closing_streams.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/console.h"
#include "base/timing.h"
#include "host/sockets.h"
#include "net/network_layer.h"

namespace {

// What the peer sends while its stream closes is read this much at a time,
// at most kReadsPerPass times a pass: a flood cannot hold the frame. A
// stream closes once a pass found nothing more waiting; a give-up (and the
// game's end) reads on until nothing waits, at most kDrainReads times.
constexpr size_t kDiscardBlock = 65536;
constexpr int32_t kReadsPerPass = 16;
constexpr int32_t kDrainReads = 256;

struct ClosingStream {
  int handle = -1;
  int32_t id = -1;
  std::string peer;
  OutgoingQueue bytes;
  int64_t systemHeld = -1;    // what the system held unacknowledged at the last look (-1 before one)
  uint64_t lastProgress = 0;  // when the peer last took bytes (or our end was sent)
  bool endSent = false;       // our sending side is ended
  bool peerEnded = false;     // the peer's end was read: nothing more comes to drop

  int64_t Left() const { return int64_t(bytes.Size()); }
};

struct ClosingState {
  std::vector<ClosingStream> streams;  // oldest first
  int64_t held = 0;                    // bytes still in our queues, all streams
  std::vector<uint8_t> discard;
};
ClosingState& State() {
  static ClosingState s;
  return s;
}

// What reading and dropping found.
enum class Drained { kEmpty, kEnded, kCutOff, kBroken };

// Reads and drops at most `reads` blocks of what waits: until nothing
// waits (kEmpty), the peer's end came (kEnded: nothing more will), the
// connection broke, or the reads ran out with more waiting (kCutOff).
Drained ReadAndDrop(int handle, int32_t reads) {
  const HostSockets* h = Network_Host();
  std::vector<uint8_t>& scratch = State().discard;
  scratch.resize(kDiscardBlock);
  for (int32_t i = 0; i < reads; ++i) {
    const int64_t n = h->Receive(handle, scratch.data(), scratch.size());
    if (n > 0) continue;
    if (n == 0) return Drained::kEnded;
    return h->LastError() == HOST_WSAEWOULDBLOCK ? Drained::kEmpty : Drained::kBroken;
  }
  return Drained::kCutOff;
}

// Closes the stream (what waits to be read is dropped first, so the close
// sends no reset); every byte the peer has not acknowledged is named, and
// those the system holds are left to it (unless the connection broke).
void GiveUp(ClosingStream& c, const char* reason, bool broken = false) {
  // A drain that finds the connection broken: what the system holds is lost too.
  if (!c.peerEnded && !broken && !Network_DrainStream(c.handle)) broken = true;
  const int64_t system = Network_Unacknowledged(c.handle, c.endSent);
  const int64_t undelivered = c.Left() + system;
  if (undelivered > 0 && (broken || system == 0))
    ErrorConsole->Output("Socket(%d): %lld bytes were not delivered to %s: %s\n", c.id,
                         static_cast<long long>(undelivered), c.peer.c_str(), reason);
  else if (undelivered > 0)
    ErrorConsole->Output("Socket(%d): %lld bytes were not delivered to %s: %s (the system may still deliver the "
                         "last %lld)\n",
                         c.id, static_cast<long long>(undelivered), c.peer.c_str(), reason,
                         static_cast<long long>(system));
  State().held -= c.Left();
  Network_Host()->Close(c.handle);
  c.handle = -1;
}

// One step without waiting; true once the stream is closed.
bool Service(ClosingStream& c, uint64_t now) {
  const HostSockets* h = Network_Host();
  if (!c.peerEnded) {
    const Drained r = ReadAndDrop(c.handle, kReadsPerPass);
    if (r == Drained::kBroken) {
      GiveUp(c, "the connection broke", true);
      return true;
    }
    c.peerEnded = r == Drained::kEnded;
  }
  const int64_t n = c.bytes.SendNow(c.handle);
  if (n < 0) {
    GiveUp(c, "the connection broke", true);
    return true;
  }
  if (n > 0) {
    State().held -= n;
    c.lastProgress = now;
  }
  if (c.Left() > 0) {
    if (now - c.lastProgress <= kClosingStall) return false;
    GiveUp(c, "the peer took nothing for 30 seconds");
    return true;
  }
  if (!c.endSent) {
    h->Shutdown(c.handle, HOST_SHUTDOWN_SEND);
    c.endSent = true;
    c.lastProgress = now;
  }
  // Everything has reached the peer: the descriptor goes back once nothing
  // of the peer's waits to be read (a close over unread input would reset
  // the connection), and the rest of the close is the system's. A peer
  // that goes on sending is read a pass's share at a time.
  const int64_t held = Network_Unacknowledged(c.handle, true);
  if (held == 0) {
    const Drained r = c.peerEnded ? Drained::kEnded : ReadAndDrop(c.handle, kReadsPerPass);
    if (r == Drained::kBroken) {
      GiveUp(c, "the connection broke", true);
      return true;
    }
    if (r == Drained::kCutOff) {
      if (now - c.lastProgress <= kClosingStall) return false;
      GiveUp(c, "the peer kept sending for 30 seconds");
      return true;
    }
    h->Close(c.handle);
    c.handle = -1;
    return true;
  }
  if (c.systemHeld < 0 || held < c.systemHeld) c.lastProgress = now;
  c.systemHeld = held;
  if (now - c.lastProgress <= kClosingStall) return false;
  GiveUp(c, "the peer took nothing for 30 seconds");
  return true;
}

void ServiceAll() {
  ClosingState& s = State();
  const uint64_t now = Timing_Time();
  std::erase_if(s.streams, [now](ClosingStream& c) { return Service(c, now); });
}

}  // namespace

int64_t Network_Unacknowledged(int handle, bool endSent) {
  const int64_t n = Network_Host()->Unacknowledged(handle);
  if (n <= 0) return 0;
  return endSent ? n - 1 : n;
}

bool Network_DrainStream(int handle) { return ReadAndDrop(handle, kDrainReads) != Drained::kBroken; }

void Network_CloseStream(int handle, OutgoingQueue&& bytes, int32_t id, const char* peer) {
  ClosingState& s = State();
  // Whatever the socket was set to, its close sends what is queued.
  // (refused: the socket keeps the linger it had, and its close sends what
  // it may; the queue is drained either way)
  (void)Network_Host()->SetOption(handle, HOST_SOCKOPT_LINGER_OFF, 0);
  ClosingStream c;
  c.handle = handle;
  c.id = id;
  c.peer = peer ? peer : "";
  c.bytes = std::move(bytes);
  c.lastProgress = Timing_Time();
  s.held += c.Left();
  s.streams.push_back(std::move(c));
  // Together they hold a bounded amount: the oldest go first.
  size_t n = 0;
  while (s.held > kClosingLimit && n + 1 < s.streams.size()) GiveUp(s.streams[n++], "closed connections hold too much");
  s.streams.erase(s.streams.begin(), s.streams.begin() + int64_t(n));
  if (Service(s.streams.back(), Timing_Time())) s.streams.pop_back();
}

void Network_ServiceClosing() {
  if (!State().streams.empty()) ServiceAll();
}

void Network_FinishClosing(int32_t waitMs) {
  ClosingState& s = State();
  // Real time: the game is ending, and a clock that stands still (tests)
  // must not hold its end.
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(std::max(waitMs, 0));
  std::vector<HostPollEntry> waiting;
  for (;;) {
    ServiceAll();
    const Clock::time_point now = Clock::now();
    if (s.streams.empty() || now >= end) break;
    // Room to send, or something of the peer's to read; an acknowledgement
    // shows only as time passing.
    const int ms = int(std::clamp<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count(), 1, 10));
    waiting.clear();
    for (const ClosingStream& c : s.streams)
      if (c.Left() > 0 || !c.peerEnded) waiting.push_back({c.handle, c.Left() > 0 ? HOST_POLL_WRITE : HOST_POLL_READ, 0});
    if (waiting.empty() || Network_Host()->Wait(waiting.data(), int(waiting.size()), ms) < 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
  for (ClosingStream& c : s.streams) GiveUp(c, "the game ended");
  s.streams.clear();
  s.held = 0;
}

int32_t Network_ClosingCount() { return int32_t(State().streams.size()); }
