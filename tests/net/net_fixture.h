// Loopback networking tests: the network built-ins called by name, the
// frame's network pass and async pass pumped until an awaited event arrives
// (bounded), the error console captured, and peers run as Python programs
// of the standard library (and Debian's python3-websockets) that the test
// starts and always ends.
#pragma once
#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/timing.h"
#include "data/async_requests.h"
#include "data/buffer.h"
#include "data/buffer_table.h"
#include "data/ds_map.h"
#include "data/ds_tables.h"
#include "net/kx_server.h"
#include "net/kx_socket.h"
#include "host/sockets.h"
#include "net/network_layer.h"
#include "net/networking.h"
#include "net/socket_table.h"
#include "support/builtin_call.h"
#include "support/captured_console.h"

// The end of a Python peer: checks the framed packets in `data` (every one
// whole, its bytes its own number mod 251) and prints "packets N whole" (or
// "cut short" when the stream ends inside a packet).
inline const char* const kCheckPackets = R"(
i = n = 0
while len(data) - i >= 12:
    mark, twelve, size = struct.unpack_from('<III', data, i)
    if mark != 0xc0da5eed or twelve != 12: print('broken framing at packet', n, flush=True); sys.exit()
    if len(data) - i - 12 < size: break
    if data[i + 12:i + 12 + size] != bytes([n % 251]) * size: print('wrong bytes in packet', n, flush=True); sys.exit()
    i += 12 + size; n += 1
print('packets', n, 'cut short' if len(data) > i else 'whole', flush=True)
)";

// Binds the socket to a free port of a loopback address (127.0.0.1 unless
// another is asked, e.g. 127.0.0.2); returns the port.
inline int BindLoopback(int fd, uint32_t address = INADDR_LOOPBACK) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(address);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  return ntohs(a.sin_port);
}

struct NetEvent {
  int type = -1, id = -1, socket = -1, size = -1, succeeded = -1, port = -1;
  std::string ip, bytes;
  bool taken = false;  // handed to the test by Take
};

// A peer program, ended (killed when still running) when the object goes.
class PythonPeer {
 public:
  // Runs the script with the arguments; what it prints is read by Line.
  // Its standard input is ours to write (Tell): a peer waits there for
  // the test's word instead of guessing a time.
  PythonPeer(const std::string& script, const std::vector<std::string>& args = {}) {
    int out[2], in[2];
    if (pipe(out) != 0) return;
    if (pipe(in) != 0) {
      close(out[0]);
      close(out[1]);
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      dup2(in[0], 0);
      close(out[0]);
      close(out[1]);
      close(in[0]);
      close(in[1]);
      std::vector<const char*> argv = {"/usr/bin/python3", "-u", "-c", script.c_str()};
      for (const std::string& a : args) argv.push_back(a.c_str());
      argv.push_back(nullptr);
      execv(argv[0], const_cast<char* const*>(argv.data()));
      _exit(127);
    }
    close(out[1]);
    close(in[0]);
    fd_ = out[0];
    in_ = in[1];
  }
  ~PythonPeer() {
    if (in_ >= 0) close(in_);
    if (pid_ > 0 && Wait(0) == -2) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) close(fd_);
  }
  PythonPeer(const PythonPeer&) = delete;
  PythonPeer& operator=(const PythonPeer&) = delete;

  // The next line printed, within the time; empty when none came. A line
  // only partly printed when the time runs out is kept for the next call
  // (the peer runs unbuffered: one print may arrive in several writes).
  std::string Line(int timeoutMs = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      char c;
      if (read(fd_, &c, 1) != 1) return std::exchange(partial_, std::string());  // the peer is gone
      if (c == '\n') return std::exchange(partial_, std::string());
      partial_ += c;
    }
    return "";
  }
  // Writes a line to the peer's standard input.
  void Tell(const std::string& line) {
    static const bool quiet = signal(SIGPIPE, SIG_IGN) != SIG_ERR;  // a peer that is gone is a failure, not a signal
    (void)quiet;
    const std::string text = line + "\n";
    if (in_ >= 0 && write(in_, text.data(), text.size()) != ssize_t(text.size())) ADD_FAILURE() << "the peer is gone";
  }
  // The exit code within the time; -2 while it still runs.
  int Wait(int timeoutMs) {
    if (done_) return code_;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        done_ = true;
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return code_;
      }
      usleep(5000);
    } while (std::chrono::steady_clock::now() < end);
    return -2;
  }

 private:
  pid_t pid_ = -1;
  std::string partial_;  // a line begun and not yet ended
  int fd_ = -1;
  int in_ = -1;
  bool done_ = false;
  int code_ = -2;
};

class NetTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static bool registered = false;
    if (!registered) InitNetworkingFunctions();
    registered = true;
  }
  void SetUp() override {
    saved_ = ErrorConsole;
    ErrorConsole = &console_;
    events_.clear();
    s_events = &events_;
  }
  void TearDown() override {
    Network_Shutdown();
    LoadSave_HandleAsyncRequests(Collect);
    s_events = nullptr;
    ErrorConsole = saved_;
    for (int id : buffers_) Buffer_Free(id);
  }

  double Call(const char* name, const std::vector<Arg>& args, std::string* error = nullptr) {
    std::string e;
    RValue r = CallBuiltin(name, args, nullptr, &e);
    if (error) *error = e;
    else EXPECT_EQ(e, "") << name;
    const double d = RValue_ToReal(&r);
    RValue_Free(&r);
    return d;
  }
  std::string CallText(const char* name, const std::vector<Arg>& args) {
    std::string e;
    RValue r = CallBuiltin(name, args, nullptr, &e);
    const char* t = r.GetString();
    std::string s = t ? t : "";
    RValue_Free(&r);
    return s;
  }
  // A buffer holding the bytes (freed after the test).
  int BufferOf(const std::string& bytes) {
    const int id = Buffer_Create(int32_t(bytes.size() ? bytes.size() : 1), buffer_fixed, 1);
    std::memcpy(Buffer_Get(id)->m_pData, bytes.data(), bytes.size());
    buffers_.push_back(id);
    return id;
  }
  // Runs frames (network pass, async pass) until the test holds or the time
  // is up; whether it held.
  bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
      Network_PollSockets();
      LoadSave_HandleAsyncRequests(Collect);
      if (done()) return true;
      usleep(2000);
    }
    return false;
  }
  // Runs frames until the test holds; false only when `progress` (a count
  // that changes as the work goes on) stood still for stallMs: a hang, not
  // a guess of the time the work takes.
  bool PumpWhileProgress(const std::function<bool()>& done, const std::function<int64_t()>& progress,
                         int stallMs = 60000) {
    for (;;) {
      const int64_t before = progress();
      if (PumpUntil([&] { return done() || progress() != before; }, stallMs)) {
        if (done()) return true;
        continue;
      }
      return false;
    }
  }
  // Runs frames until the peer prints a line other than its progress lines
  // ("progress ..."), which it prints as it goes; empty when the peer shows
  // no progress for stallMs (a hang: the bound is not a guess of the time
  // the work takes).
  std::string ResultOf(PythonPeer& peer, int stallMs = 60000) {
    std::string line;
    for (;;) {
      if (!PumpUntil([&] { return !(line = peer.Line(5)).empty(); }, stallMs)) return "";
      if (line.rfind("progress ", 0) != 0) return line;
    }
  }
  // The async pass alone: the events posted so far.
  void RunAsyncPass() { LoadSave_HandleAsyncRequests(Collect); }
  void PumpFor(int ms) { PumpUntil([] { return false; }, ms); }
  // The first event of a type (and socket id, when given) not yet taken.
  NetEvent* Find(int type, int id = -1) {
    for (NetEvent& e : events_)
      if (e.type == type && (id < 0 || e.id == id) && !e.taken) return &e;
    return nullptr;
  }
  bool Await(int type, int id = -1, int timeoutMs = 10000) {
    return PumpUntil([&] { return Find(type, id) != nullptr; }, timeoutMs);
  }
  // Takes the first event of a type (and id): later calls find the next.
  NetEvent Take(int type, int id = -1) {
    NetEvent* e = Find(type, id);
    if (!e) return {};
    e->taken = true;
    return *e;
  }
  void ForgetEvents() { events_.clear(); }
  const std::vector<NetEvent>& Events() const { return events_; }
  std::string DataOf(int id) {
    std::string all;
    for (NetEvent& e : events_)
      if (e.type == 3 && e.id == id) all += e.bytes;
    return all;
  }

  // A port of the loopback address free for this kind of socket, taken below
  // the kernel's ephemeral range (32768 up, and the 20000 up that the
  // reliable-UDP peer tests take), so no socket another test process opens
  // without naming a port lands on it between this check and the game's
  // bind; each process starts at its own place and never gives one twice.
  static int FreePort(int type = SOCK_STREAM) {
    constexpr int kLow = 10000, kCount = 10000;
    static int next = int(::getpid() % 2500) * 4;
    for (int tried = 0; tried < kCount; ++tried) {
      const int port = kLow + next++ % kCount;
      const int s = socket(AF_INET, type, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(uint16_t(port));
      const bool free = s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      if (s >= 0) close(s);
      if (free) return port;
    }
    return -1;
  }

  CapturedConsole console_;

 private:
  static double Real(CDS_Map* m, const char* key) {
    RValue k;
    k.InitString(key);
    RValuePair* p = m->Find(&k);
    RValue_Free(&k);
    return p ? RValue_ToReal(&p->value) : -1;
  }
  static void Collect(int32_t subtype, int32_t map) {
    if (subtype != ASYNC_EVENT_NETWORKING || !s_events) return;
    CDS_Map* m = DS_MapGet(map);
    if (!m) return;
    NetEvent e;
    e.type = int(Real(m, "type"));
    e.id = int(Real(m, "id"));
    e.socket = int(Real(m, "socket"));
    e.size = int(Real(m, "size"));
    e.succeeded = int(Real(m, "succeeded"));
    e.port = int(Real(m, "port"));
    RValue k;
    k.InitString("ip");
    if (RValuePair* p = m->Find(&k); p && p->value.GetString()) e.ip = p->value.GetString();
    RValue_Free(&k);
    if (e.type == 3)
      if (IBuffer* b = Buffer_Get(int32_t(Real(m, "buffer"))))
        e.bytes.assign(reinterpret_cast<const char*>(b->m_pData), size_t(e.size));
    s_events->push_back(e);
  }

  static inline std::vector<NetEvent>* s_events = nullptr;
  std::vector<NetEvent> events_;
  tagIConsole* saved_ = nullptr;
  std::vector<int> buffers_;
};
