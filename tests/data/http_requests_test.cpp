// HTTP requests against a small server this test runs on 127.0.0.1: GET and
// POST through the request threads, the finished records the async pass
// hands to completion callbacks, the ninth request waiting for a thread, and
// failures that must not look like success.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "data/ds_map.h"
#include "data/ds_tables.h"
#include "data/http_requests.h"
#include "support/captured_console.h"

namespace {

using namespace std::chrono_literals;

// The headers field starts with the request line and keeps the line break of the last header, so a
// test can search for a whole "Name: value\r\n" even when that header comes last.
struct SeenRequest {
  std::string method, path, headers, body;
};

// One-shot HTTP/1.1 server: each connection gets one response and is closed.
class TinyServer {
 public:
  // The port in addr stays 0, so the kernel picks a free one and getsockname reads it back for
  // Url(). The socket is already listening before the thread starts, so a request may be made as
  // soon as the constructor returns.
  TinyServer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(fd_, 32);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { AcceptLoop(); });
  }

  // The order matters. The releases let workers blocked in WaitForRelease finish, and the acceptor
  // is joined before workers_ is walked because it is the thread that adds to that vector. The
  // listening socket is closed last, when nothing polls it.
  ~TinyServer() {
    ReleaseSlow(1000);
    stop_ = true;
    acceptor_.join();
    for (auto& t : workers_) t.join();
    close(fd_);
  }

  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  // Releases are counted, not just signalled: one given before a request arrives is kept and lets
  // that request through at once.
  void ReleaseSlow(int n) {
    std::lock_guard<std::mutex> lock(m_);
    releases_ += n;
    cv_.notify_all();
  }

  // Counts /hold and /slow requests that have reached their wait. It never goes down, so after
  // eight held requests and one more the value is 9, whatever has been released.
  int SlowArrived() {
    std::lock_guard<std::mutex> lock(m_);
    return slowArrived_;
  }

  // Returns a copy, since worker threads may still append while the test reads.
  std::vector<SeenRequest> Seen() {
    std::lock_guard<std::mutex> lock(m_);
    return seen_;
  }

 private:
  void AcceptLoop() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // The 50 ms timeout lets the loop look at stop_ again; a bare accept would block and the
      // destructor's join would hang.
      if (poll(&p, 1, 50) <= 0) continue;
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      std::lock_guard<std::mutex> lock(m_);
      workers_.emplace_back([this, c] { Serve(c); });
    }
  }

  // With MSG_NOSIGNAL, a client that has already closed its end makes send fail instead of raising
  // SIGPIPE, which would end the test process.
  static void Send(int c, const std::string& s) { send(c, s.data(), s.size(), MSG_NOSIGNAL); }

  // Counts a held request, then waits (20 s at most) for the test to let
  // one go.
  void WaitForRelease() {
    std::unique_lock<std::mutex> lock(m_);
    ++slowArrived_;
    cv_.wait_for(lock, 20s, [this] { return releases_ > 0; });
    // After a timeout there may be no release to take, and the check keeps the counter from going
    // below zero.
    if (releases_ > 0) --releases_;
  }

  // Runs on its own thread for each connection. The request is recorded before any answer is sent,
  // so a test that has received a response from this server also finds the request in Seen().
  void Serve(int c) {
    std::string in;
    char buf[4096];
    size_t headerEnd;
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while ((headerEnd = in.find("\r\n\r\n")) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      ssize_t n = recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      in.append(buf, size_t(n));
    }
    if (headerEnd == std::string::npos) {
      close(c);
      return;
    }
    SeenRequest r;
    // For "POST /echo HTTP/1.1" the spaces are at 4 and 10, so the method is the first 4
    // characters and the path is the 5 characters from position 5.
    size_t sp1 = in.find(' '), sp2 = in.find(' ', sp1 + 1);
    r.method = in.substr(0, sp1);
    r.path = in.substr(sp1 + 1, sp2 - sp1 - 1);
    r.headers = in.substr(0, headerEnd + 2);
    // The search is case-sensitive and the name with its separator is 16 characters long; stoul
    // stops at the line break after the digits. Without the header, no body is waited for.
    size_t cl = r.headers.find("Content-Length: ");
    size_t want = cl == std::string::npos ? 0 : std::stoul(r.headers.substr(cl + 16));
    // The reads above may have taken in part or all of the body along with the headers, so the
    // loop below fetches just the remainder.
    r.body = in.substr(headerEnd + 4);
    while (r.body.size() < want && std::chrono::steady_clock::now() < deadline) {
      ssize_t n = recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      r.body.append(buf, size_t(n));
    }
    {
      // The inner scope drops the lock before WaitForRelease takes the same mutex, which is not
      // recursive.
      std::lock_guard<std::mutex> lock(m_);
      seen_.push_back(r);
    }
    if (r.path == "/hold") {
      // Nothing until the test lets it go, then the headers and the body.
      WaitForRelease();
      Send(c, "HTTP/1.1 200 OK\r\nX-Header: one\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
    } else if (r.path == "/slow") {
      // Headers and the first byte now, the rest once the test lets it go.
      Send(c, "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\nd");
      WaitForRelease();
      Send(c, "one");
    } else if (r.path == "/big") {
      std::string body(300000, 'x');
      // A repeating alphabet, unlike a single letter, lets a test check that a given byte landed
      // at its own position.
      for (size_t i = 0; i < body.size(); ++i) body[i] = char('a' + i % 26);
      Send(c, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n");
      Send(c, body);
    } else if (r.path == "/liar") {
      // Announces 2 000 000 000 bytes, sends five and closes.
      Send(c, "HTTP/1.1 200 OK\r\nContent-Length: 2000000000\r\nConnection: close\r\n\r\nshort");
    } else if (r.path == "/echo") {
      Send(c, "HTTP/1.1 201 Created\r\nContent-Length: " + std::to_string(r.body.size()) +
                  "\r\nConnection: close\r\n\r\n" + r.body);
    } else if (r.path == "/missing") {
      Send(c, "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\nConnection: close\r\n\r\nnope");
    } else {
      // X-Dup is sent twice with different values so that a test can tell which one the header map
      // keeps.
      Send(c, "HTTP/1.1 200 OK\r\nX-Dup: first\r\nX-Dup: second\r\nContent-Length: 11\r\nConnection: close\r\n\r\nhello world");
    }
    close(c);
  }

  int fd_ = -1;
  int port_ = 0;
  // Atomic because the accept loop reads it without holding m_.
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  std::vector<std::thread> workers_;
  // Guards releases_, slowArrived_ and seen_, which the test thread and the workers share.
  std::mutex m_;
  std::condition_variable cv_;
  int releases_ = 0;
  int slowArrived_ = 0;
  std::vector<SeenRequest> seen_;
};

// The -2 defaults match no value the tests expect, so looking up an id that never completed, which
// creates a fresh entry, fails the comparison instead of passing by chance.
struct Result {
  int32_t status = -2;
  std::string body;
  int32_t contentLength = -2;
  int32_t capacity = -2;
  std::string dup;  // the response's "X-Dup" header as its map holds it
};
// Results by request id. They are global because the callbacks are plain functions, and they
// outlive each test, so SetUp clears them.
std::map<int32_t, Result> g_results;
int g_events = 0;
int g_progress = 0;

// Completion callback for the tests' requests: copies what they check out of the record into
// g_results, so the tests need not touch the record afterwards. The size of g_results therefore
// tells how many requests have finished.
int32_t Collect(HTTP_REQ_CONTEXT* rec, void*, int32_t* map) {
  Result& r = g_results[rec->m_ID];
  r.status = rec->m_Status;
  // The explicit length keeps zero bytes inside the body; the PUT test sends one.
  r.body.assign(reinterpret_cast<char*>(rec->m_pData), size_t(rec->m_Used.load()));
  r.contentLength = rec->m_ContentLength;
  r.capacity = rec->m_Capacity;
  if (CDS_Map* headers = DS_MapGet(rec->m_HeaderMap)) {
    RValue key;
    key.InitString("X-Dup");
    // A null string is turned into "" because assigning a null pointer to std::string is
    // undefined.
    if (RValuePair* found = headers->Find(&key)) r.dup = found->value.GetString() ? found->value.GetString() : "";
    RValue_Free(&key);
  }
  *map = -1;
  return ASYNC_EVENT_HTTP;
}

void CountEvents(int32_t subtype, int32_t) {
  EXPECT_EQ(subtype, ASYNC_EVENT_HTTP);
  ++g_events;
}

// Runs async passes (one per "frame") until `done` holds, for at most 20 s.
template <typename Pred>
bool PumpUntil(Pred done) {
  // The condition is tested before each pass, so one that already holds runs no pass. A timeout
  // returns false instead of hanging, and the caller has to assert on it.
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    LoadSave_HandleAsyncRequests(CountEvents);
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

class HttpRequestsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_results.clear();
    g_events = 0;
    g_progress = 0;
  }
  void TearDown() override {
    // Waits for every thread and record to be gone before server_ is destroyed. A request left
    // over would otherwise finish during a later test and add its result there.
    EXPECT_TRUE(PumpUntil([] { return LoadSave_RunningHttpThreads() == 0 && !LoadSave_RequestListHead(); }));
  }
  TinyServer server_;
};

}  // namespace

TEST_F(HttpRequestsTest, GetAndPostFillTheirRecords) {
  int32_t get = -1, post = -1, big = -1;
  EXPECT_TRUE(LoadSave_HttpGet(server_.Url("/hello").c_str(), -1, Collect, nullptr, nullptr, &get));
  EXPECT_TRUE(LoadSave_HttpPost(server_.Url("/echo").c_str(), "a=1&b=two", Collect, nullptr, nullptr, &post));
  EXPECT_TRUE(LoadSave_HttpGet(server_.Url("/big").c_str(), -1, Collect, nullptr, nullptr, &big));
  // Ids rise in the order the requests are made.
  EXPECT_LT(get, post);
  ASSERT_TRUE(PumpUntil([] { return g_results.size() == 3; }));

  EXPECT_EQ(g_results[get].status, 200);
  EXPECT_EQ(g_results[get].body, "hello world");
  EXPECT_EQ(g_results[get].dup, "first") << "a header sent twice keeps its first value";
  EXPECT_EQ(g_results[post].status, 201);
  EXPECT_EQ(g_results[post].body, "a=1&b=two");
  // Larger than the 128 KB block: grown as the bytes arrive and filled.
  EXPECT_EQ(g_results[big].contentLength, 300000);
  // An ASSERT, because the checks below index up to byte 299999.
  ASSERT_EQ(g_results[big].body.size(), 300000u);
  EXPECT_EQ(g_results[big].body.substr(0, 3), "abc");
  // 299999 % 26 is 11, so the last byte has to be 'l'.
  EXPECT_EQ(g_results[big].body[299999], char('a' + 299999 % 26));

  for (const SeenRequest& r : server_.Seen()) {
    EXPECT_NE(r.headers.find("User-Agent: Corvantis HTTP\r\n"), std::string::npos);
    if (r.path == "/echo") {
      EXPECT_EQ(r.method, "POST");
      EXPECT_NE(r.headers.find("Content-Type: application/x-www-form-urlencoded\r\n"), std::string::npos);
    }
  }
}

TEST_F(HttpRequestsTest, GeneralRequestsSendTheirVerbHeadersBodyAndCredentials) {
  std::string url = server_.Url("/echo");
  url.insert(7, "user:pw@");
  // The zero in the middle shows that the body is sent by the length passed, 5, and not cut off as
  // a C string after "raw".
  const uint8_t body[] = {'r', 'a', 'w', 0, 'x'};
  int32_t id = -1;
  LoadSave_HttpRequest(url.c_str(), "PUT", "X-Game: 1\r\nContent-Length: 5\r\n", body, Collect, nullptr, nullptr, 5,
                       &id);
  ASSERT_TRUE(PumpUntil([] { return g_results.size() == 1; }));
  EXPECT_EQ(g_results[id].body, std::string("raw\0x", 5));
  auto seen = server_.Seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "PUT");
  EXPECT_NE(seen[0].headers.find("X-Game: 1\r\n"), std::string::npos);
  EXPECT_NE(seen[0].headers.find("Authorization: Basic dXNlcjpwdw==\r\n"), std::string::npos);
}

TEST_F(HttpRequestsTest, TheNinthRequestWaitsForAThread) {
  std::vector<int32_t> ids(9);
  for (int i = 0; i < 8; ++i)
    EXPECT_TRUE(LoadSave_HttpGet(server_.Url("/slow").c_str(), -1, Collect, nullptr, nullptr, &ids[i]));
  // False here does not mean failure: the request is queued with an id and completes later in this
  // test.
  EXPECT_FALSE(LoadSave_HttpGet(server_.Url("/slow").c_str(), -1, Collect, nullptr, nullptr, &ids[8]));
  EXPECT_EQ(LoadSave_RunningHttpThreads(), 8);
  HTTP_REQ_CONTEXT* ninth = LoadSave_RequestListHead();  // the newest stands at the head
  ASSERT_EQ(ninth->m_ID, ids[8]);
  EXPECT_EQ(ninth->m_State, REQ_STATE_WAIT_GET);

  // Eight reach the server; the ninth does not while they run. Meanwhile
  // the receiving records raise progress events.
  ASSERT_TRUE(PumpUntil([&] { return server_.SlowArrived() == 8; }));
  // /slow has sent its headers and one of four bytes, so the records are receiving but cannot
  // finish, and no completion can account for these events.
  ASSERT_TRUE(PumpUntil([] { return g_events > 0; }));  // progress events
  // Gives a ninth request that wrongly started time to show up at the server.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(server_.Seen().size(), 8u);
  EXPECT_EQ(ninth->m_State, REQ_STATE_WAIT_GET);
  EXPECT_TRUE(g_results.empty());

  // One ends: in the frame that reaps it, the waiting request starts.
  server_.ReleaseSlow(1);
  ASSERT_TRUE(PumpUntil([] { return g_results.size() == 1; }));
  ASSERT_TRUE(PumpUntil([&] { return server_.SlowArrived() == 9; }));
  // Eight are still held: seven of the first batch and the ninth.
  server_.ReleaseSlow(8);
  ASSERT_TRUE(PumpUntil([] { return g_results.size() == 9; }));
  for (int32_t id : ids) {
    EXPECT_EQ(g_results[id].status, 200) << id;
    EXPECT_EQ(g_results[id].body, "done") << id;
  }
}

// Five requests: one to a port expected to refuse, one with a scheme other than HTTP, one with a
// bare line feed inside its headers, one with line breaks in its verb, and one that gets a real
// 404.
TEST_F(HttpRequestsTest, FailuresNeverReportSuccess) {
  LoadSave_SetHttpUsed(true);
  int32_t refused = -1, ftp = -1, injected = -1, badVerb = -1, missing = -1;
  LoadSave_HttpGet("http://127.0.0.1:1/nothing?token=secret", -1, Collect, nullptr, nullptr, &refused);
  LoadSave_HttpGet("ftp://127.0.0.1/file", -1, Collect, nullptr, nullptr, &ftp);
  LoadSave_HttpRequest(server_.Url("/hello").c_str(), "GET", "X-A: 1\nInjected: yes\r\n", nullptr, Collect, nullptr,
                       nullptr, -1, &injected);
  LoadSave_HttpRequest(server_.Url("/hello").c_str(), "GET /x HTTP/1.1\r\n", "", nullptr, Collect, nullptr, nullptr,
                       -1, &badVerb);
  LoadSave_HttpGet(server_.Url("/missing").c_str(), -1, Collect, nullptr, nullptr, &missing);
  CapturedConsole capture;
  tagIConsole* kept = ErrorConsole;
  ErrorConsole = &capture;
  // The outcome is stored and asserted only after the console is restored: a failing ASSERT
  // returns at once and would leave ErrorConsole pointing at the destroyed local.
  bool finished = PumpUntil([] { return g_results.size() == 5; });
  ErrorConsole = kept;
  LoadSave_SetHttpUsed(false);
  ASSERT_TRUE(finished);
  const std::string& log = capture.text;

  for (int32_t id : {refused, ftp, injected, badVerb}) {
    EXPECT_EQ(g_results[id].status, 0) << id;
    EXPECT_EQ(g_results[id].body, "") << id;
  }
  EXPECT_EQ(g_results[missing].status, 404);  // a real answer keeps its status
  EXPECT_EQ(g_results[missing].body, "nope");
  // The bad header and the bad verb must be turned down before anything is sent, so the server
  // sees just the 404 request.
  EXPECT_TRUE(server_.Seen().size() == 1 && server_.Seen()[0].path == "/missing");
  EXPECT_NE(log.find("HttpError:HttpSendRequest"), std::string::npos) << log;
  EXPECT_NE(log.find("http://127.0.0.1:1/nothing"), std::string::npos) << log;
  // The address is logged without its query, which carries the token.
  EXPECT_EQ(log.find("secret"), std::string::npos) << log;
}

// The data block grows as bytes arrive and never past the response limit: a
// server announcing 2 GB gets no 2 GB block, and a body longer than the limit
// fails its request (status 0) without the block passing the limit.
TEST_F(HttpRequestsTest, AnnouncedLengthsDecideNoAllocationAndBodiesAreCapped) {
  LoadSave_SetHttpResponseLimit(200000);
  int32_t liar = -1, big = -1, small = -1;
  LoadSave_HttpGet(server_.Url("/liar").c_str(), -1, Collect, nullptr, nullptr, &liar);
  LoadSave_HttpGet(server_.Url("/big").c_str(), -1, Collect, nullptr, nullptr, &big);
  LoadSave_HttpGet(server_.Url("/hello").c_str(), -1, Collect, nullptr, nullptr, &small);
  // The limit is reset before the first pass, yet the checks below hold these requests to 200000,
  // so a request has to keep the limit that was set when it was made.
  LoadSave_SetHttpResponseLimit(0);
  ASSERT_TRUE(PumpUntil([] { return g_results.size() == 3; }));

  EXPECT_EQ(g_results[liar].contentLength, 2000000000);
  EXPECT_EQ(g_results[liar].capacity, 131072) << "the first block holds what arrived";
  EXPECT_EQ(g_results[liar].body, "short");
  EXPECT_EQ(g_results[liar].status, 0) << "the body ended early";

  EXPECT_EQ(g_results[big].status, 0) << "300000 bytes pass the limit of 200000";
  // Merely doubling the first block of 131072 would give 262144, so growth has to stop at the
  // limit.
  EXPECT_LE(g_results[big].capacity, 200000);
  EXPECT_LE(g_results[big].body.size(), 200000u);

  EXPECT_EQ(g_results[small].status, 200);
  EXPECT_EQ(g_results[small].body, "hello world");
}

// Lines without ": " are skipped, which drops the status line, "NoSeparator" and "Key:tight". An
// empty line does not end the scan, a lone line feed ends a line too, and the value starts after
// the first ": ", so "Last: a: b" gives "a: b".
TEST(HttpRequests, HeaderBlocksSplitIntoNamesAndValues) {
  std::vector<std::pair<std::string, std::string>> got;
  LoadSave_ForEachHttpHeader(
      "HTTP/1.1 200 OK\r\nX-Dup: first\r\nX-Dup: second\r\n\r\nNoSeparator\r\nKey:tight\nLast: a: b\r\n",
      [](void* ctx, const char* n, const char* v) {
        static_cast<std::vector<std::pair<std::string, std::string>>*>(ctx)->emplace_back(n, v);
      },
      &got);
  std::vector<std::pair<std::string, std::string>> want = {
      {"X-Dup", "first"}, {"X-Dup", "second"}, {"Last", "a: b"}};
  EXPECT_EQ(got, want);
}

TEST(HttpRequests, RedactedAddressesKeepNoSecrets) {
  // Credentials, query and fragment go; the port and path stay. Credentials end at the last '@'
  // before the path, so "a@b@host" leaves "host", while the '@' in "/p@q" is kept.
  struct { const char* url; const char* out; } cases[] = {
      {"https://user:pw@example.com:8443/a/b?key=1#frag", "https://example.com:8443/a/b"},
      {"http://host/path", "http://host/path"},
      {"http://host?x=1", "http://host"},
      {"http://a@b@host/p@q", "http://host/p@q"},
  };
  for (auto& c : cases) {
    char out[256];
    LoadSave_RedactURL(c.url, out, sizeof out);
    EXPECT_STREQ(out, c.out) << c.url;
  }
}

// A script destroys a request's header map before the response arrives and
// makes its own map, which takes the index: the request thread writes the
// response's headers into the map it made only, never into the script's.
TEST_F(HttpRequestsTest, TheHeadersGoOnlyIntoTheMapTheRequestMade) {
  int32_t id = -1;
  ASSERT_TRUE(LoadSave_HttpGet(server_.Url("/hold").c_str(), -1, Collect, nullptr, nullptr, &id));
  int32_t headerMap = -1;
  for (HTTP_REQ_CONTEXT* r = LoadSave_RequestListHead(); r; r = r->m_pNext)
    if (r->m_ID == id) headerMap = r->m_HeaderMap;
  ASSERT_GE(headerMap, 0);
  // The request must be waiting at the server before its map is destroyed, so that the swap
  // happens between sending and the response.
  ASSERT_TRUE(PumpUntil([this] { return server_.SlowArrived() == 1; }));
  DS_MapDestroyIndex(headerMap);
  ASSERT_EQ(DS_MapCreate(), headerMap) << "the script's map takes the index";
  server_.ReleaseSlow(1);
  ASSERT_TRUE(PumpUntil([] { return g_results.size() == 1; }));
  EXPECT_EQ(g_results[id].body, "ok");
  ASSERT_NE(g_DsTables.maps.At(headerMap), nullptr) << "the script's map stays";
  EXPECT_EQ(g_DsTables.maps.At(headerMap)->Size(), 0) << "and holds none of the response's headers";
  // This map was created by the test, so the test destroys it.
  DS_MapDestroyIndex(headerMap);
}
