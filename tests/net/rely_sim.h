// The reliable layer on a network and a clock of the test's own, in one
// process, with no sleep: the runner's sockets go through host sockets of
// the test (HostSockets), peers live at addresses of their own, and time
// moves only when the test moves it. A datagram the game sends is handed to
// the peer at once (the peer drops it while its link is cut); a datagram a
// peer sends waits in the game socket's inbox for the game's next read.
//
// SimPeer is a peer as the reliable layer is described: one counter from 1
// for its reliable and acknowledgement datagrams, a ring of the 255 numbers
// it last noted, its waiting numbers acknowledged a second after the last
// round, and every datagram of its own not yet acknowledged sent again three
// seconds after its last send. Its ways (PeerWays) let it stray from that as
// a crowd would: note only some of the game's datagrams, or none, of either
// kind, and never send its own again.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/crc32.h"
#include "host/sockets.h"
#include "net/network_layer.h"
#include "net/packet_framing.h"

namespace relysim {

constexpr uint64_t kSecond = 1000000;
constexpr int kRing = 255;
constexpr uint64_t kAckInterval = kSecond;
constexpr uint64_t kResendInterval = 3 * kSecond;
// The game's address on the simulated network.
constexpr uint32_t kGameAddress = 0x0A000001;  // 10.0.0.1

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

// The network. While it lives, the runner's sockets are its own.
class SimNet {
 public:
  SimNet() {
    saved_ = g_Network.host;
    current_ = this;
    g_Network.host = &kHost;
  }
  ~SimNet() {
    g_Network.host = saved_;
    current_ = nullptr;
  }
  SimNet(const SimNet&) = delete;
  SimNet& operator=(const SimNet&) = delete;

  void Attach(uint32_t address, uint16_t port, Receiver* r) { peers_[Key(address, port)] = r; }
  void Detach(uint32_t address, uint16_t port) { peers_.erase(Key(address, port)); }
  // A datagram of a peer's to the game's socket on `port`.
  void ToGame(uint32_t from, uint16_t fromPort, uint16_t port, const uint8_t* d, size_t n) {
    const auto f = bound_.find(port);
    if (f == bound_.end()) return;
    sockets_[f->second].inbox.push_back({from, fromPort, std::vector<uint8_t>(d, d + n)});
  }
  // Whether a game socket has datagrams not yet read.
  bool Waiting() const {
    for (const auto& [handle, s] : sockets_)
      if (!s.inbox.empty()) return true;
    return false;
  }
  // Datagrams the game sent to no peer.
  int64_t Unrouted() const { return unrouted_; }

 private:
  struct Inbound {
    uint32_t address;
    uint16_t port;
    std::vector<uint8_t> bytes;
  };
  struct Socket {
    uint16_t port = 0;
    std::deque<Inbound> inbox;
  };
  static uint64_t Key(uint32_t address, uint16_t port) { return uint64_t(address) << 16 | port; }

  static int Open(int32_t kind) {
    if (kind != HOST_SOCKET_UDP) return -1;
    const int handle = current_->next_++;
    current_->sockets_[handle];
    return handle;
  }
  static void Close(int handle) {
    const auto f = current_->sockets_.find(handle);
    if (f == current_->sockets_.end()) return;
    current_->bound_.erase(f->second.port);
    current_->sockets_.erase(f);
  }
  static int32_t SetOption(int handle, int32_t, int32_t) {
    return current_->sockets_.count(handle) ? 0 : HOST_WSAENOTSOCK;
  }
  static int32_t Bind(int handle, uint32_t, uint16_t port) {
    const auto f = current_->sockets_.find(handle);
    if (f == current_->sockets_.end()) return HOST_WSAENOTSOCK;
    if (port == 0) port = uint16_t(40000 + handle % 20000);
    if (current_->bound_.count(port)) return HOST_WSAEADDRINUSE;
    f->second.port = port;
    current_->bound_[port] = handle;
    return 0;
  }
  static int64_t SendTo(int handle, uint32_t address, uint16_t port, const void* bytes, size_t length) {
    if (!current_->sockets_.count(handle)) return -1;
    const auto f = current_->peers_.find(Key(address, port));
    if (f == current_->peers_.end()) {
      ++current_->unrouted_;
      return int64_t(length);
    }
    f->second->Take(static_cast<const uint8_t*>(bytes), length);
    return int64_t(length);
  }
  static int64_t ReceiveFrom(int handle, void* bytes, size_t capacity, uint32_t* address, uint16_t* port) {
    const auto f = current_->sockets_.find(handle);
    if (f == current_->sockets_.end() || f->second.inbox.empty()) return -1;
    Inbound& in = f->second.inbox.front();
    const size_t n = std::min(capacity, in.bytes.size());
    std::memcpy(bytes, in.bytes.data(), n);
    *address = in.address;
    *port = in.port;
    f->second.inbox.pop_front();
    return int64_t(n);
  }
  static int32_t Available(int handle) {
    const auto f = current_->sockets_.find(handle);
    if (f == current_->sockets_.end()) return -1;
    return f->second.inbox.empty() ? 0 : int32_t(f->second.inbox.front().bytes.size());
  }
  static int32_t Wait(HostPollEntry* entries, int count, int) {
    int ready = 0;
    for (int i = 0; i < count; ++i) {
      const auto f = current_->sockets_.find(entries[i].handle);
      entries[i].ready = f != current_->sockets_.end() && !f->second.inbox.empty() ? uint32_t(HOST_POLL_READ) : 0u;
      ready += entries[i].ready != 0;
    }
    return ready;
  }
  static int32_t NoStream() { return HOST_WSAEOPNOTSUPP; }
  static int32_t Listen(int, int) { return NoStream(); }
  static int Accept(int, uint32_t*, uint16_t*) { return -1; }
  static int32_t Connect(int, uint32_t, uint16_t) { return NoStream(); }
  static int64_t Send(int, const void*, size_t) { return -1; }
  static int64_t Receive(int, void*, size_t) { return -1; }
  static int32_t PendingError(int) { return 0; }
  static int32_t PeerAddress(int, uint32_t*, uint16_t*) { return NoStream(); }
  static int32_t Resolve(const char*, uint32_t*) { return HOST_WSAHOST_NOT_FOUND; }
  static int32_t LastError() { return 0; }
  static void Shutdown(int, int32_t) {}
  static int64_t Unacknowledged(int) { return -1; }

  static constexpr HostSockets kHost = {
      "simulated",  Open,        Close,   SetOption, Bind,     Listen,   Accept,
      Connect,      Send,        SendTo,  Receive,   ReceiveFrom, Available, Wait,
      PendingError, PeerAddress, Resolve, LastError, Shutdown, Unacknowledged,
  };
  static inline SimNet* current_ = nullptr;

  const HostSockets* saved_ = nullptr;
  int next_ = 1000;
  std::unordered_map<int, Socket> sockets_;
  std::unordered_map<uint16_t, int> bound_;
  std::unordered_map<uint64_t, Receiver*> peers_;
  int64_t unrouted_ = 0;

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

  SimPeer(SimNet& net, uint32_t address, uint16_t port, uint16_t gamePort, PeerWays ways, uint64_t seed)
      : net_(net), address_(address), port_(port), gamePort_(gamePort), ways_(ways), draw_(seed | 1) {
    net_.Attach(address_, port_, this);
  }
  ~SimPeer() override { net_.Detach(address_, port_); }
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
  uint32_t SendReliable(const uint8_t* body, size_t size) { return Queue(1, body, size); }
  // Acknowledgements due, resends due.
  void Update() {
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
    counter_ = 1;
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
    if (Cut(true) || n < 12 || Packet_ReadU32(d) != CRC32_Calc(d + 4, n - 4)) return;
    const uint8_t kind = d[4];
    if (kind != 1 && kind != 2) return;
    if (Draw() >= (kind == 1 ? ways_.takesData : ways_.takesAcks)) return;
    const uint32_t sequence = Packet_ReadU32(d + 8);
    if (std::find(ring_.begin(), ring_.end(), sequence) != ring_.end()) return;
    if (!heard_) lastAck_ = now_;
    heard_ = true;
    ring_[size_t(write_)] = sequence;
    write_ = (write_ + 1) % kRing;
    if (kind == 1) {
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
    Entry e{counter_++, std::vector<uint8_t>(12 + size), now_};
    Packet_WriteU32(e.datagram.data() + 4, kind);
    Packet_WriteU32(e.datagram.data() + 8, e.sequence);
    if (size) std::memcpy(e.datagram.data() + 12, body, size);
    Packet_WriteU32(e.datagram.data(), CRC32_Calc(e.datagram.data() + 4, e.datagram.size() - 4));
    Put(e.datagram);
    const uint32_t sequence = e.sequence;
    if (ways_.resends) resend_.push_back(std::move(e));
    return sequence;
  }
  void Put(const std::vector<uint8_t>& d) {
    if (!Cut(false)) net_.ToGame(address_, port_, gamePort_, d.data(), d.size());
  }

  SimNet& net_;
  uint32_t address_;
  uint16_t port_, gamePort_;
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
  int runs_ = 1;
};

}  // namespace relysim
