#include "net/closing_streams.h"

#include <algorithm>
#include <string>
#include <utility>

#include "base/console.h"
#include "base/timing.h"
#include "host/sockets.h"
#include "net/network_layer.h"

namespace {

// What the peer sends while its stream closes is read this much at a time,
// at most kReadsPerPass times a pass: a flood cannot hold the frame.
constexpr size_t kDiscardBlock = 65536;
constexpr int32_t kReadsPerPass = 16;

struct ClosingStream {
  int handle = -1;
  int32_t id = -1;
  std::string peer;
  OutgoingQueue bytes;
  uint64_t lastProgress = 0;  // when the peer last took bytes (or our end was sent)
  bool endSent = false;       // our sending side is ended
  bool peerEnded = false;     // the peer's end (or a failure) was read

  int64_t Left() const { return int64_t(bytes.Size()); }
};

struct ClosingState {
  std::vector<ClosingStream> streams;  // oldest first
  int64_t held = 0;                    // bytes still to go, all streams
  std::vector<uint8_t> discard;
};
ClosingState& State() {
  static ClosingState s;
  return s;
}

// Closes the stream; what did not go is named.
void GiveUp(ClosingStream& c, const char* reason) {
  if (c.Left() > 0)
    ErrorConsole->Output("Socket(%d): %lld bytes were never sent to %s: %s\n", c.id,
                         static_cast<long long>(c.Left()), c.peer.c_str(), reason);
  State().held -= c.Left();
  Network_Host()->Close(c.handle);
  c.handle = -1;
}

// Reads and drops what the peer sent; notes its end.
void DropIncoming(ClosingStream& c) {
  const HostSockets* h = Network_Host();
  std::vector<uint8_t>& scratch = State().discard;
  scratch.resize(kDiscardBlock);
  for (int32_t i = 0; i < kReadsPerPass && !c.peerEnded; ++i) {
    const int64_t n = h->Receive(c.handle, scratch.data(), scratch.size());
    if (n > 0) continue;
    if (n < 0 && h->LastError() == HOST_WSAEWOULDBLOCK) break;
    c.peerEnded = true;  // its end, or a failure: nothing more comes
  }
}

// One step without waiting; true once the stream is closed.
bool Service(ClosingStream& c, uint64_t now) {
  const HostSockets* h = Network_Host();
  DropIncoming(c);
  const int64_t n = c.bytes.SendNow(c.handle);
  if (n < 0) {
    GiveUp(c, "the connection broke");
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
  // A peer that never ends its side is left after the same time.
  if (!c.peerEnded && now - c.lastProgress <= kClosingStall) return false;
  GiveUp(c, "");
  return true;
}

void ServiceAll() {
  ClosingState& s = State();
  const uint64_t now = Timing_Time();
  std::erase_if(s.streams, [now](ClosingStream& c) { return Service(c, now); });
}

}  // namespace

void Network_CloseStream(int handle, OutgoingQueue&& bytes, int32_t id, const char* peer) {
  ClosingState& s = State();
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
  const uint64_t end = Timing_Time() + uint64_t(std::max(waitMs, 0)) * 1000u;
  // Waits of 10 ms in which no peer took anything end it too: a clock that
  // stands still (tests) cannot hold the end of the game.
  for (int32_t idle = 0; idle * 10 < waitMs;) {
    ServiceAll();
    std::vector<HostPollEntry> waiting;
    for (const ClosingStream& c : s.streams)
      if (c.Left() > 0) waiting.push_back({c.handle, HOST_POLL_WRITE, 0});
    if (waiting.empty() || Timing_Time() >= end) break;
    if (Network_Host()->Wait(waiting.data(), int(waiting.size()), 10) <= 0) ++idle;
  }
  for (ClosingStream& c : s.streams) GiveUp(c, "the game ended");
  s.streams.clear();
  s.held = 0;
}

int32_t Network_ClosingCount() { return int32_t(State().streams.size()); }
