// A one-thread HTTP/1.1 server on 127.0.0.1 and an ephemeral port for the
// tests that fetch: each connection gets one answer, chosen by the test's
// route from the request's method, path and body, and is closed. Every
// answer carries the header "X-Test: yes".
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <utility>

// The defaults make a complete answer, so a route can return a plain LocalHttpAnswer for a path it
// does not know.
struct LocalHttpAnswer {
  std::string status = "404 Not Found";
  std::string body = "missing";
  std::string contentType = "text/plain";
};
using LocalHttpRoute =
    std::function<LocalHttpAnswer(const std::string& method, const std::string& path, const std::string& body)>;

// Connections are served one after another on the server's thread. The route runs there too, so
// what it shares with the test needs synchronising.
class LocalHttpServer {
 public:
  explicit LocalHttpServer(LocalHttpRoute route) : route_(std::move(route)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is left at 0 for the system to choose, and getsockname reads it back. On failure
    // port_ stays 0, no thread starts and Running is false.
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 8) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~LocalHttpServer() {
    // Serve sees the flag after its 50 ms poll at the latest, unless it is answering. The listener
    // is closed after the join, so the thread never polls a closed descriptor.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
  }
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;
  std::string Address() const { return "http://127.0.0.1:" + std::to_string(port_); }
  bool Running() const { return port_ > 0; }

 private:
  void Serve() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) continue;
      Answer(client);
      ::close(client);
    }
  }

  void Answer(int client) {
    std::string request;
    char block[4096];
    size_t headerEnd = std::string::npos;
    size_t bodyLength = 0;
    // Reads until the headers and the announced body are in: a header end at 60 and a length of 10
    // need 74 bytes.
    while (headerEnd == std::string::npos || request.size() < headerEnd + 4 + bodyLength) {
      pollfd p{client, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) return;
      const ssize_t n = ::recv(client, block, sizeof block, 0);
      if (n <= 0) return;
      request.append(block, size_t(n));
      if (headerEnd == std::string::npos && (headerEnd = request.find("\r\n\r\n")) != std::string::npos) {
        const size_t at = request.find("Content-Length: ");
        // The name must match in this exact case, and a match inside the body is ignored.
        if (at != std::string::npos && at < headerEnd) bodyLength = std::stoul(request.substr(at + 16));
      }
    }
    // In "GET /a HTTP/1.1" the spaces are at 3 and 6, giving "GET" and the two characters "/a".
    const size_t space = request.find(' '), space2 = request.find(' ', space + 1);
    const LocalHttpAnswer a =
        route_(request.substr(0, space), request.substr(space + 1, space2 - space - 1),
               request.substr(headerEnd + 4, bodyLength));
    const std::string response = "HTTP/1.1 " + a.status + "\r\nContent-Type: " + a.contentType +
                                 "\r\nX-Test: yes\r\nContent-Length: " + std::to_string(a.body.size()) +
                                 "\r\nConnection: close\r\n\r\n" + a.body;
    // One send may take just part of the answer. MSG_NOSIGNAL turns a closed peer into an error
    // instead of a signal that ends the process.
    for (size_t sent = 0; sent < response.size();) {
      const ssize_t n = ::send(client, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += size_t(n);
    }
  }

  LocalHttpRoute route_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};
