// POSIX sockets: poll instead of select sets, MSG_NOSIGNAL on every send, and
// errno turned into the Winsock numbers the network layer reports.
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <linux/sockios.h>

#include <cstring>

#include "host/sockets.h"

namespace {

// Kept per thread, so a failure on one thread does not overwrite the error another is about to
// read. A successful call leaves the old value, so it has meaning only just after a failure.
thread_local int32_t t_lastError = 0;

// Errors that share an answer share a case, such as EMFILE and ENFILE. EAGAIN also covers
// EWOULDBLOCK, which is the same number on Linux. An errno not listed becomes HOST_WSAEINVAL.
int32_t FromErrno(int e) {
  switch (e) {
    case EINTR: return HOST_WSAEINTR;
    case EBADF: return HOST_WSAEBADF;
    case EACCES:
    case EPERM: return HOST_WSAEACCES;
    case EFAULT: return HOST_WSAEFAULT;
    case EINVAL: return HOST_WSAEINVAL;
    case EMFILE:
    case ENFILE: return HOST_WSAEMFILE;
    case EAGAIN: return HOST_WSAEWOULDBLOCK;
    case EINPROGRESS: return HOST_WSAEWOULDBLOCK;  // a non-blocking connect under way, as Winsock says it
    case EALREADY: return HOST_WSAEALREADY;
    case ENOTSOCK: return HOST_WSAENOTSOCK;
    case EDESTADDRREQ: return HOST_WSAEDESTADDRREQ;
    case EMSGSIZE: return HOST_WSAEMSGSIZE;
    case EPROTOTYPE: return HOST_WSAEPROTOTYPE;
    case EPROTONOSUPPORT: return HOST_WSAEPROTONOSUPPORT;
    case EOPNOTSUPP: return HOST_WSAEOPNOTSUPP;
    case EADDRINUSE: return HOST_WSAEADDRINUSE;
    case EADDRNOTAVAIL: return HOST_WSAEADDRNOTAVAIL;
    case ENETUNREACH: return HOST_WSAENETUNREACH;
    case ECONNABORTED: return HOST_WSAECONNABORTED;
    case ECONNRESET:
    case EPIPE: return HOST_WSAECONNRESET;
    case ENOTCONN: return HOST_WSAENOTCONN;
    case ETIMEDOUT: return HOST_WSAETIMEDOUT;
    case ECONNREFUSED: return HOST_WSAECONNREFUSED;
    case EHOSTUNREACH: return HOST_WSAEHOSTUNREACH;
    default: return HOST_WSAEINVAL;
  }
}

// Must run straight after the failing call, before another library call can change errno. Calls
// that return an error code pass this result on; the others drop it and return -1.
int32_t Fail() {
  t_lastError = FromErrno(errno);
  return t_lastError;
}

sockaddr_in Address(uint32_t address, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(address);
  a.sin_port = htons(port);
  return a;
}

int PosixOpen(int32_t kind) {
  // A kind other than HOST_SOCKET_UDP gives a stream socket. SOCK_CLOEXEC keeps the descriptor
  // from leaking into programs started with exec.
  const int h = ::socket(AF_INET, (kind == HOST_SOCKET_UDP ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
  if (h < 0) Fail();
  return h;
}

// The descriptor is released whatever close answers (on Linux even when it
// is interrupted), and what was sent before has had its own results.
void PosixClose(int handle) {
  if (handle >= 0) (void)::close(handle);
}

int32_t PosixSetOption(int handle, int32_t option, int32_t value) {
  // Stays -1 until a system call succeeds, so the single return at the end handles every option
  // alike.
  int r = -1;
  switch (option) {
    case HOST_SOCKOPT_NODELAY: {
      // The value argument is not looked at here: this option only turns the delay off.
      const int on = 1;
      r = ::setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      break;
    }
    case HOST_SOCKOPT_LINGER_ZERO:
    case HOST_SOCKOPT_LINGER_OFF: {
      linger l{};
      // Lingering on with a time of zero makes close drop unsent data and reset the connection.
      // With lingering off, close returns at once and the system still tries to deliver what is
      // queued.
      l.l_onoff = option == HOST_SOCKOPT_LINGER_ZERO ? 1 : 0;
      l.l_linger = 0;
      r = ::setsockopt(handle, SOL_SOCKET, SO_LINGER, &l, sizeof l);
      break;
    }
    case HOST_SOCKOPT_REUSEADDR:
    case HOST_SOCKOPT_BROADCAST: {
      const int on = value ? 1 : 0;
      r = ::setsockopt(handle, SOL_SOCKET, option == HOST_SOCKOPT_REUSEADDR ? SO_REUSEADDR : SO_BROADCAST, &on,
                       sizeof on);
      break;
    }
    case HOST_SOCKOPT_RECV_TIMEOUT:
    case HOST_SOCKOPT_SEND_TIMEOUT: {
      // A negative time becomes 0, which the socket layer takes as no timeout at all. 1500 ms
      // becomes 1 second and 500000 microseconds.
      const int32_t ms = value < 0 ? 0 : value;
      timeval t{};
      t.tv_sec = ms / 1000;
      t.tv_usec = (ms % 1000) * 1000;
      r = ::setsockopt(handle, SOL_SOCKET, option == HOST_SOCKOPT_RECV_TIMEOUT ? SO_RCVTIMEO : SO_SNDTIMEO, &t,
                       sizeof t);
      break;
    }
    case HOST_SOCKOPT_NONBLOCKING: {
      // The flags are read first and only O_NONBLOCK is changed, so the descriptor's other status
      // flags survive.
      const int flags = ::fcntl(handle, F_GETFL, 0);
      r = flags < 0 ? -1 : ::fcntl(handle, F_SETFL, value ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK));
      break;
    }
    default:
      // No system call ran for an unknown option, so errno is set by hand for Fail to translate.
      errno = EINVAL;
      break;
  }
  return r == 0 ? 0 : Fail();
}

int32_t PosixBind(int handle, uint32_t address, uint16_t port) {
  sockaddr_in a = Address(address, port);
  return ::bind(handle, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? 0 : Fail();
}

int32_t PosixListen(int handle, int backlog) { return ::listen(handle, backlog) == 0 ? 0 : Fail(); }

int PosixAccept(int handle, uint32_t* address, uint16_t* port) {
  sockaddr_in a{};
  socklen_t length = sizeof a;
  // On Linux the accepted socket does not inherit O_NONBLOCK from the listener, so a caller that
  // wants it non-blocking must set the option on the new handle.
  const int h = ::accept4(handle, reinterpret_cast<sockaddr*>(&a), &length, SOCK_CLOEXEC);
  if (h < 0) {
    Fail();
    return -1;
  }
  // Either pointer may be null when the caller does not need the peer's address or port.
  if (address) *address = ntohl(a.sin_addr.s_addr);
  if (port) *port = ntohs(a.sin_port);
  return h;
}

int32_t PosixConnect(int handle, uint32_t address, uint16_t port) {
  sockaddr_in a = Address(address, port);
  // On a non-blocking socket this normally fails with HOST_WSAEWOULDBLOCK while the connection is
  // being made. PosixWait then reports the handle writable, and PosixPendingError tells whether it
  // succeeded.
  if (::connect(handle, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return 0;
  return Fail();
}

int64_t PosixSend(int handle, const void* bytes, size_t length) {
  // Without MSG_NOSIGNAL, sending to a closed connection would raise SIGPIPE, which ends the
  // process by default. The result may be less than length, and the caller must send the rest.
  const ssize_t n = ::send(handle, bytes, length, MSG_NOSIGNAL);
  if (n < 0) Fail();
  return n;
}

int64_t PosixSendTo(int handle, uint32_t address, uint16_t port, const void* bytes, size_t length) {
  sockaddr_in a = Address(address, port);
  const ssize_t n = ::sendto(handle, bytes, length, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&a), sizeof a);
  if (n < 0) Fail();
  return n;
}

int64_t PosixReceive(int handle, void* bytes, size_t capacity) {
  // MSG_DONTWAIT returns at once even on a blocking socket; with nothing waiting the result is -1
  // and HOST_WSAEWOULDBLOCK. On a stream, 0 for a non-zero capacity means the peer has finished
  // sending.
  const ssize_t n = ::recv(handle, bytes, capacity, MSG_DONTWAIT);
  if (n < 0) Fail();
  return n;
}

int64_t PosixReceiveFrom(int handle, void* bytes, size_t capacity, uint32_t* address, uint16_t* port) {
  sockaddr_in a{};
  socklen_t length = sizeof a;
  // For a datagram socket 0 is a valid result, an empty datagram, and not the end of a connection.
  const ssize_t n = ::recvfrom(handle, bytes, capacity, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&a), &length);
  if (n < 0) {
    Fail();
    return n;
  }
  if (address) *address = ntohl(a.sin_addr.s_addr);
  if (port) *port = ntohs(a.sin_port);
  return n;
}

int32_t PosixAvailable(int handle) {
  int n = 0;
  if (::ioctl(handle, FIONREAD, &n) != 0) {
    Fail();
    return -1;
  }
  return n;
}

// Returns how many entries have a flag set, not how many flags. 150 entries are polled as batches
// of 64, 64 and 22; a count of 0 returns 0 without waiting.
int32_t PosixWait(HostPollEntry* entries, int count, int timeoutMs) {
  constexpr int kBatch = 64;
  pollfd fds[kBatch];
  int ready = 0;
  // Larger sets are looked at in batches without waiting; only the first
  // batch waits.
  for (int start = 0; start < count; start += kBatch) {
    const int n = count - start < kBatch ? count - start : kBatch;
    for (int i = 0; i < n; ++i) {
      const HostPollEntry& e = entries[start + i];
      fds[i] = {e.handle, short((e.want & HOST_POLL_READ ? POLLIN : 0) | (e.want & HOST_POLL_WRITE ? POLLOUT : 0)), 0};
    }
    int r;
    do r = ::poll(fds, nfds_t(n), start == 0 ? timeoutMs : 0);
    while (r < 0 && errno == EINTR);
    // Fail's result is dropped on purpose: it is a positive error number and would read as a count
    // of ready entries.
    if (r < 0) return Fail(), -1;
    for (int i = 0; i < n; ++i) {
      uint32_t got = 0;
      // A hang-up or an error counts as readable and writable, so that the caller tries the
      // operation and gets its real result. Masking with want keeps out flags that were not asked
      // for.
      if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) got |= entries[start + i].want & HOST_POLL_READ;
      if (fds[i].revents & (POLLOUT | POLLERR | POLLHUP)) got |= entries[start + i].want & HOST_POLL_WRITE;
      // Failure is reported even when the entry did not ask for it; POLLNVAL means the handle is
      // not open.
      if (fds[i].revents & (POLLERR | POLLNVAL)) got |= HOST_POLL_FAILED;
      entries[start + i].ready = got;
      if (got) ++ready;
    }
  }
  return ready;
}

int32_t PosixPendingError(int handle) {
  int e = 0;
  socklen_t length = sizeof e;
  // Reading SO_ERROR also clears it, so a second call reports 0. The pending error is returned but
  // not stored for PosixLastError.
  if (::getsockopt(handle, SOL_SOCKET, SO_ERROR, &e, &length) != 0) return Fail();
  return e == 0 ? 0 : FromErrno(e);
}

int32_t PosixPeerAddress(int handle, uint32_t* address, uint16_t* port) {
  sockaddr_in a{};
  socklen_t length = sizeof a;
  // Both pointers are written without a null check, unlike in PosixAccept.
  if (::getpeername(handle, reinterpret_cast<sockaddr*>(&a), &length) != 0) return Fail();
  *address = ntohl(a.sin_addr.s_addr);
  *port = ntohs(a.sin_port);
  return 0;
}

int32_t PosixResolve(const char* host, uint32_t* address) {
  addrinfo hints{};
  // With only IPv4 results asked for, the cast to sockaddr_in below holds. The first address of
  // the list is taken.
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  const int r = ::getaddrinfo(host, nullptr, &hints, &found);
  if (r != 0 || !found) {
    // getaddrinfo returns its own error codes, not errno values, so this failure cannot go through
    // Fail.
    t_lastError = r == EAI_AGAIN ? HOST_WSATRY_AGAIN : r == EAI_FAIL ? HOST_WSANO_RECOVERY : HOST_WSAHOST_NOT_FOUND;
    if (found) ::freeaddrinfo(found);
    return t_lastError;
  }
  *address = ntohl(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
  ::freeaddrinfo(found);
  return 0;
}

int32_t PosixLastError() { return t_lastError; }

// (a socket its peer has closed has nothing left to shut: its next read or
// send says what became of it)
void PosixShutdown(int handle, int32_t how) {
  (void)::shutdown(handle, how == HOST_SHUTDOWN_SEND ? SHUT_WR : SHUT_RDWR);
}

int64_t PosixUnacknowledged(int handle) {
  int n = 0;
  // On a TCP socket this counts the bytes in the send queue, including those sent but not yet
  // acknowledged by the peer.
  if (::ioctl(handle, SIOCOUTQ, &n) != 0) {
    Fail();
    return -1;
  }
  return n;
}

// Positional like the null table: a new field in HostSockets needs its function at the same place
// here.
const HostSockets kPosix = {
    "posix",        PosixOpen,         PosixClose,     PosixSetOption, PosixBind,         PosixListen,
    PosixAccept,    PosixConnect,      PosixSend,      PosixSendTo,    PosixReceive,      PosixReceiveFrom,
    PosixAvailable, PosixWait,         PosixPendingError, PosixPeerAddress, PosixResolve, PosixLastError,
    PosixShutdown,  PosixUnacknowledged,
};

}  // namespace

const HostSockets* HostSockets_Posix() { return &kPosix; }
