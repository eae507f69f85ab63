// What the reliable UDP layer costs a datagram, by the state of its table
// of peers: the layer alone, in this process, on a clock of its own and a
// send that goes nowhere (the game's frame is not in the figures).
//
// - "room": 128 peers hold places; the datagrams are new numbers of theirs
//   ("placed"), or the first datagrams of new senders into a table with
//   room ("new sender": 128 of them, then the table is made again);
// - "table full": 256 clients that take the game's data hold every place;
//   each of 20,000 new senders takes the place of the last to come before
//   it (after 2,048 more, so that the former peers' records are all
//   taken by then);
// - "former peers full": the table holds 256 clients that took the game's
//   data a while ago, and 1,024 that gave their places are remembered, each
//   with a number not yet settled (the former peers' records all taken);
//   each of 20,000 new senders takes a client's place or a new sender's,
//   and the former peer with the weakest claim is forgotten to remember
//   its numbers;
// - "flood": 100,000 new senders, one datagram each, against the table of
//   "former peers full".
// A client here sends a datagram, takes the game's answer and
// acknowledges it, and never acknowledges the layer's acknowledgement of
// its datagram (its number stays unsettled). Prints, for each, the
// processor time a datagram took in nanoseconds (the median of three runs)
// and the entries the layer looked at for it (RELY_ReceiveSteps).
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/crc32.h"
#include "base/memory_manager.h"
#include "base/timing.h"
#include "host/host_clock_manual.h"
#include "median.h"
#include "net/packet_framing.h"
#include "net/reliable_udp.h"

namespace {

CManualClock g_clock{1000000, 0};
uint32_t g_answer = 0;  // the number of the game's last reliable datagram

int32_t Nowhere(int32_t, const char*, int32_t, const uint8_t* d, int64_t n) {
  if (n >= 12 && d[4] == 1) g_answer = Packet_ReadU32(d + 8);
  return int32_t(n);
}

RelyEndpoint Endpoint() {
  RelyEndpoint at;
  at.socket = 3;
  at.localPort = 7000;
  at.deliver = [](void*, const uint8_t*, int64_t) {};
  return at;
}

std::vector<uint8_t> Datagram(uint32_t type, uint32_t sequence, const std::vector<uint32_t>& body) {
  std::vector<uint8_t> d(12 + 4 * body.size());
  Packet_WriteU32(d.data() + 4, type);
  Packet_WriteU32(d.data() + 8, sequence);
  for (size_t i = 0; i < body.size(); ++i) Packet_WriteU32(d.data() + 12 + 4 * i, body[i]);
  Packet_WriteU32(d.data(), CRC32_Calc(d.data() + 4, d.size() - 4));
  return d;
}

// Sender n's address and port: 65,536 addresses of 65,536 ports each.
struct Sender {
  std::string address;
  int32_t port;
};
Sender SenderOf(uint32_t n) {
  return {"10." + std::to_string((n >> 8) & 255) + "." + std::to_string(n & 255) + ".1", int32_t(1024 + (n >> 16))};
}

void Receive(const Sender& s, const std::vector<uint8_t>& d) {
  RELY_ReceiveAt(Endpoint(), d.data(), int64_t(d.size()), s.address.c_str(), s.port);
}

// A client: its datagram, the game's answer, and its acknowledgement of it.
void Client(uint32_t n) {
  const Sender s = SenderOf(n);
  Receive(s, Datagram(1, 1, {7}));
  const uint8_t answer[4] = {1, 2, 3, 4};
  RELY_SendReliable(3, s.address.c_str(), s.port, answer, 4);
  Receive(s, Datagram(2, 2, {g_answer}));
}

void Pass(uint64_t micros) {
  g_clock.Advance(micros);
  RELY_Update();
}

enum class State { kRoom, kTableFull, kFormersFull };
constexpr uint32_t kFirstNew = 1u << 20;  // new senders' numbers from here

// Makes the layer's table as `state` says.
void Make(State state) {
  RELY_Reset();
  Pass(kRelyResendInterval);
  if (state == State::kRoom) {
    for (uint32_t n = 0; n < 128; ++n) Client(n);
    Pass(kRelyAckInterval + 1);
    return;
  }
  for (uint32_t n = 0; n < uint32_t(kRelyMaxPeers); ++n) Client(n);
  Pass(kRelyAckInterval + 1);
  if (state == State::kTableFull) return;
  // The first clients take no data for a while, and give their places to
  // as many more as the former peers' records hold.
  Pass(kRelyAckSilence + 1);
  for (uint32_t n = kRelyMaxPeers; n < uint32_t(kRelyMaxPeers + kRelyMaxFormers); ++n) {
    Client(n);
    if (n % 64 == 0) Pass(1000);
  }
  Pass(kRelyAckInterval + 1);
  Pass(kRelyAckSilence + 1);
}

struct Figure {
  double ns = 0, steps = 0;
};

// The processor time this thread has taken, in nanoseconds (a machine
// busy elsewhere slows it less than the wall clock).
double ThreadNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

// `count` datagrams through the layer; what each cost.
template <class Send>
Figure Measure(size_t count, Send send) {
  const int64_t steps = RELY_ReceiveSteps();
  const double start = ThreadNs();
  for (size_t i = 0; i < count; ++i) send(i);
  return {(ThreadNs() - start) / double(count), double(RELY_ReceiveSteps() - steps) / double(count)};
}

// The first datagrams of `count` new senders, from `first` on, after
// those of `warm` more (the layer's tables grown to their steady sizes).
Figure NewSenders(uint32_t first, size_t warm, size_t count) {
  std::vector<Sender> senders;
  for (size_t i = 0; i < warm + count; ++i) senders.push_back(SenderOf(first + uint32_t(i)));
  const std::vector<uint8_t> d = Datagram(1, 1, {9});
  for (size_t i = 0; i < warm; ++i) Receive(senders[i], d);
  return Measure(count, [&](size_t i) { Receive(senders[warm + i], d); });
}

// Each of the 128 first clients sends `each` new numbers.
Figure Placed(int each) {
  std::vector<Sender> senders;
  std::vector<std::vector<uint8_t>> datagrams;
  for (uint32_t n = 0; n < 128; ++n) senders.push_back(SenderOf(n));
  for (int k = 0; k < each; ++k) datagrams.push_back(Datagram(1, uint32_t(3 + k), {uint32_t(k)}));
  return Measure(senders.size() * size_t(each),
                 [&](size_t i) { Receive(senders[i % senders.size()], datagrams[i / senders.size()]); });
}

void Print(const char* state, const char* what, Figure runs[3]) {
  std::printf("reliable_table %-18s %-12s ns_per_datagram=%.0f entries_per_datagram=%.1f\n", state, what,
              MedianOfThree(runs[0].ns, runs[1].ns, runs[2].ns),
              MedianOfThree(runs[0].steps, runs[1].steps, runs[2].steps));
}

}  // namespace

int main() {
  MemoryManager::EnablePools();  // the allocator's pools, as the runner starts them
  DummyConsole quiet;
  tagIConsole* saved = ErrorConsole;
  ErrorConsole = &quiet;
  Timing_SetClock(&g_clock);
  Timing_Init();
  RELY_SetSender(Nowhere);

  Figure placed[3], room[3], full[3], formers[3], flood[3];
  for (int run = 0; run < 3; ++run) {
    Make(State::kRoom);
    placed[run] = Placed(64);
    // New senders into a table with room: 128 at a time.
    Figure sum;
    for (int round = 0; round < 32; ++round) {
      Make(State::kRoom);
      const Figure f = NewSenders(kFirstNew + uint32_t(round) * 128, 0, 128);
      sum.ns += f.ns / 32, sum.steps += f.steps / 32;
    }
    room[run] = sum;
    Make(State::kTableFull);
    full[run] = NewSenders(kFirstNew, 2048, 20000);
    Make(State::kFormersFull);
    formers[run] = NewSenders(kFirstNew, 0, 20000);
    Make(State::kFormersFull);
    flood[run] = NewSenders(kFirstNew, 0, 100000);
  }
  Print("room", "placed", placed);
  Print("room", "new sender", room);
  Print("table_full", "new sender", full);
  Print("former_peers_full", "new sender", formers);
  Print("flood", "new sender", flood);
  const RelyCounts c = RELY_Counts();
  std::printf("reliable_table after the flood: places=%d former_peers=%d former_numbers=%lld\n", c.peers, c.formers,
              (long long)c.formerNumbers);

  RELY_Reset();
  RELY_SetSender(nullptr);
  Timing_SetClock(nullptr);
  Timing_Init();
  ErrorConsole = saved;
  return 0;
}
