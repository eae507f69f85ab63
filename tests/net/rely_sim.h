// The reliable layer on a network and a clock of the test's own, in one
// process, with no sleep: the layer's sends go through the network's road
// (RELY_SetSender), what peers send reaches it at the game's endpoint
// (RELY_ReceiveAt), peers live at addresses of their own, and time moves
// only when the test moves it. A datagram the game sends is handed to the
// peer at once (the peer drops it while its link is cut); a datagram a
// peer sends waits in the game's inbox for the game's next read.
//
// SimPeer is a peer as the reliable layer is described: one counter from 1
// for its reliable and acknowledgement datagrams, a ring of the 255 numbers
// it last noted, its waiting numbers acknowledged a second after the last
// round, and every datagram of its own not yet acknowledged sent again three
// seconds after its last send. Its ways (PeerWays) let it stray from that as
// a crowd would: note only some of the game's datagrams, or none, of either
// kind, and never send its own again; and it can quit (its program ends:
// nothing more is sent or taken).
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/crc32.h"
#include "net/packet_framing.h"
#include "net/reliable_udp.h"

namespace relysim {

constexpr uint64_t kSecond = 1000000;
constexpr int kRing = 255;
constexpr uint64_t kAckInterval = kSecond;
constexpr uint64_t kResendInterval = 3 * kSecond;
inline std::string Dotted(uint32_t a) {
  return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 255) + "." + std::to_string((a >> 8) & 255) +
         "." + std::to_string(a & 255);
}

// A peer's side of the network: what the game sends it.
class Receiver {
 public:
  virtual ~Receiver() = default;
  virtual void Take(const uint8_t* d, size_t n) = 0;
};

// The network. While it lives, the layer's sends are its own.
class SimNet {
 public:
  SimNet() {
    current_ = this;
    RELY_SetSender(Send);
  }
  ~SimNet() {
    RELY_SetSender(nullptr);
    current_ = nullptr;
  }
  SimNet(const SimNet&) = delete;
  SimNet& operator=(const SimNet&) = delete;

  void Attach(uint32_t address, uint16_t port, Receiver* r) { peers_[Key(address, port)] = r; }
  void Detach(uint32_t address, uint16_t port) { peers_.erase(Key(address, port)); }
  // A datagram of a peer's to the game.
  void ToGame(uint32_t from, uint16_t fromPort, const uint8_t* d, size_t n) {
    inbox_.push_back({from, fromPort, bytes_.size(), n});
    bytes_.insert(bytes_.end(), d, d + n);
  }
  // Hands what came to the layer at the game's endpoint, in order of
  // arrival. (A peer answers the game's datagrams only on its own turn, so
  // nothing arrives meanwhile.)
  void Deliver(const RelyEndpoint& at) {
    for (size_t i = 0; i < inbox_.size(); ++i) {
      const Inbound in = inbox_[i];
      from_ = in.address;
      fromPort_ = in.port;
      RELY_ReceiveAt(at, bytes_.data() + in.at, int64_t(in.length), Text(in.address).c_str(), in.port);
    }
    inbox_.clear();
    bytes_.clear();
  }
  // An address's dotted text.
  const std::string& Text(uint32_t address) {
    auto [it, made] = texts_.try_emplace(address);
    if (made) it->second = Dotted(address);
    return it->second;
  }
  // The sender of the datagram being handed to the layer.
  uint32_t From() const { return from_; }
  uint16_t FromPort() const { return fromPort_; }

 private:
  struct Inbound {
    uint32_t address;
    uint16_t port;
    size_t at, length;  // in bytes_
  };
  static uint64_t Key(uint32_t address, uint16_t port) { return uint64_t(address) << 16 | port; }
  static int32_t Send(int32_t, const char* address, int32_t port, const uint8_t* d, int64_t n) {
    uint32_t a = 0;
    for (int part = 0; part < 4; ++part) {
      a = a << 8 | uint32_t(std::strtoul(address, const_cast<char**>(&address), 10));
      if (*address == '.') ++address;
    }
    const auto f = current_->peers_.find(Key(a, uint16_t(port)));
    if (f != current_->peers_.end()) f->second->Take(d, size_t(n));
    return int32_t(n);
  }
  static inline SimNet* current_ = nullptr;

  std::vector<Inbound> inbox_;
  std::vector<uint8_t> bytes_;
  std::unordered_map<uint32_t, std::string> texts_;
  std::unordered_map<uint64_t, Receiver*> peers_;
  uint32_t from_ = 0;
  uint16_t fromPort_ = 0;
};

// How a peer strays from the layer's description (the defaults: not at all).
struct PeerWays {
  double takesData = 1;  // the chance it notes a reliable datagram of the game's (and so acknowledges it)
  double takesAcks = 1;  // the chance it notes an acknowledgement datagram of the game's (applies and acknowledges it)
  bool resends = true;   // sends its own datagrams again until they are acknowledged
};

// When a peer's link is cut, and which way.
struct Outage {
  uint64_t from = 0, to = 0;  // microseconds of the test's clock
  bool toPeer = true;         // the game's datagrams are lost
  bool fromPeer = true;       // the peer's datagrams are lost
};

class SimPeer final : public Receiver {
 public:
  // What the peer saw of one of the game's reliable datagrams.
  using OnData = void (*)(void* context, const uint8_t* body, size_t size);

  SimPeer(SimNet& net, uint32_t address, uint16_t port, PeerWays ways, uint64_t seed)
      : net_(net), address_(address), port_(port), ways_(ways), draw_(seed | 1) {
    net_.Attach(address_, port_, this);
  }
  ~SimPeer() override {
    if (!quit_) net_.Detach(address_, port_);
  }
  SimPeer(const SimPeer&) = delete;
  SimPeer& operator=(const SimPeer&) = delete;

  uint32_t Address() const { return address_; }
  uint16_t Port() const { return port_; }
  void SetOnData(OnData f, void* context) {
    onData_ = f;
    context_ = context;
  }
  void SetOutages(std::vector<Outage> outages) { outages_ = std::move(outages); }
  // The clock as the peer reads it (the test's).
  void SetNow(uint64_t now) { now_ = now; }

  // Sends a reliable datagram of its own; its number.
  uint32_t SendReliable(const uint8_t* body, size_t size) { return quit_ ? 0 : Queue(1, body, size); }
  // Its program ends: what comes is lost, and it sends nothing more.
  void Quit() {
    if (quit_) return;
    quit_ = true;
    net_.Detach(address_, port_);
    resend_.clear();
    resend_.shrink_to_fit();
    ring_ = {};
  }
  bool Quitted() const { return quit_; }
  // The game's reliable datagrams it noted (this run), and the numbers it
  // noted that its next acknowledgement round carries.
  int Taken() const { return taken_; }
  int Waiting() const { return (write_ - acked_ + kRing) % kRing; }
  // Acknowledgements due, resends due.
  void Update() {
    if (quit_) return;
    const int waiting = (write_ - acked_ + kRing) % kRing;
    if (waiting > 0 && now_ - lastAck_ > kAckInterval) {
      std::vector<uint8_t> list(size_t(waiting) * 4);
      for (int i = 0; i < waiting; ++i) Packet_WriteU32(list.data() + 4 * i, ring_[size_t((acked_ + i) % kRing)]);
      acked_ = write_;
      lastAck_ = now_;
      Queue(2, list.data(), list.size());
    }
    if (!ways_.resends) {
      resend_.clear();
      return;
    }
    while (!resend_.empty() && now_ - resend_.front().sent > kResendInterval) {
      Entry e = std::move(resend_.front());
      resend_.pop_front();
      Put(e.datagram);
      e.sent = now_;
      resend_.push_back(std::move(e));
    }
  }
  // A new run of the peer on the same address: its counter, ring and
  // resend list start again.
  void Restart() {
    if (quit_) return;
    counter_ = 1;
    taken_ = 0;
    std::fill(ring_.begin(), ring_.end(), 0);
    acked_ = write_ = 0;
    heard_ = false;
    resend_.clear();
    ++runs_;
  }
  int Runs() const { return runs_; }
  // Its own numbers the game acknowledged (this run).
  bool Acknowledged(uint32_t sequence) const {
    return std::none_of(resend_.begin(), resend_.end(), [&](const Entry& e) { return e.sequence == sequence; });
  }
  // Whether its own reliable datagrams of this run are all acknowledged.
  bool Settled() const {
    return std::none_of(resend_.begin(), resend_.end(), [](const Entry& e) { return e.datagram[4] == 1; });
  }
  size_t Resending() const { return resend_.size(); }

  void Take(const uint8_t* d, size_t n) override {
    if (Cut(true) || n < 12) return;
    const uint8_t kind = d[4];
    // (the network damages nothing: the CRC is not looked at)
    if ((kind != 1 && kind != 2) || Draw() >= (kind == 1 ? ways_.takesData : ways_.takesAcks)) return;
    const uint32_t sequence = Packet_ReadU32(d + 8);
    if (std::find(ring_.begin(), ring_.end(), sequence) != ring_.end()) return;
    if (!heard_) lastAck_ = now_;
    heard_ = true;
    ring_[size_t(write_)] = sequence;
    write_ = (write_ + 1) % kRing;
    if (kind == 1) {
      ++taken_;
      if (onData_) onData_(context_, d + 12, n - 12);
      return;
    }
    for (size_t at = 12; at + 4 <= n; at += 4) {
      const uint32_t acked = Packet_ReadU32(d + at);
      const auto e = std::find_if(resend_.begin(), resend_.end(), [&](const Entry& x) { return x.sequence == acked; });
      if (e != resend_.end()) resend_.erase(e);
    }
  }

 private:
  struct Entry {
    uint32_t sequence;
    std::vector<uint8_t> datagram;
    uint64_t sent;
  };
  bool Cut(bool toPeer) const {
    for (const Outage& o : outages_)
      if (now_ >= o.from && now_ < o.to && (toPeer ? o.toPeer : o.fromPeer)) return true;
    return false;
  }
  double Draw() {
    draw_ ^= draw_ << 13;
    draw_ ^= draw_ >> 7;
    draw_ ^= draw_ << 17;
    return double(draw_ >> 11) / double(uint64_t(1) << 53);
  }
  uint32_t Queue(uint32_t kind, const uint8_t* body, size_t size) {
    const uint32_t sequence = counter_++;
    scratch_.resize(12 + size);
    Packet_WriteU32(scratch_.data() + 4, kind);
    Packet_WriteU32(scratch_.data() + 8, sequence);
    if (size) std::memcpy(scratch_.data() + 12, body, size);
    Packet_WriteU32(scratch_.data(), CRC32_Calc(scratch_.data() + 4, scratch_.size() - 4));
    Put(scratch_);
    if (ways_.resends) resend_.push_back({sequence, scratch_, now_});
    return sequence;
  }
  void Put(const std::vector<uint8_t>& d) {
    if (!Cut(false)) net_.ToGame(address_, port_, d.data(), d.size());
  }

  SimNet& net_;
  uint32_t address_;
  uint16_t port_;
  PeerWays ways_;
  uint64_t draw_;
  uint64_t now_ = 0;
  OnData onData_ = nullptr;
  void* context_ = nullptr;
  std::vector<Outage> outages_;
  uint32_t counter_ = 1;
  std::vector<uint32_t> ring_ = std::vector<uint32_t>(kRing, 0);
  int acked_ = 0, write_ = 0;
  bool heard_ = false;
  uint64_t lastAck_ = 0;
  std::deque<Entry> resend_;
  std::vector<uint8_t> scratch_;
  int runs_ = 1;
  int taken_ = 0;
  bool quit_ = false;
};

}  // namespace relysim
