// The host's IPv4 sockets, for the network layer and the debugger link: TCP
// and UDP, readiness by poll, every send without SIGPIPE. Handles are ints,
// -1 for none. Addresses are IPv4 numbers in host order (a.b.c.d is
// a << 24 | b << 16 | c << 8 | d). Failures answer -1 (or an error code where
// said) and leave the reason as a Winsock error number in LastError, which
// the network layer reports with its own texts. The null form has no network:
// nothing opens and nothing resolves.
#pragma once
#include <cstddef>
#include <cstdint>

enum HostSocketKind : int32_t { HOST_SOCKET_TCP = 0, HOST_SOCKET_UDP = 1 };

enum HostShutdown : int32_t { HOST_SHUTDOWN_SEND = 1, HOST_SHUTDOWN_BOTH = 2 };

enum HostSocketOption : int32_t {
  HOST_SOCKOPT_NODELAY,        // TCP_NODELAY on (value ignored)
  HOST_SOCKOPT_LINGER_ZERO,    // a close resets the connection
  HOST_SOCKOPT_LINGER_OFF,     // a close sends what is queued, then ends
  HOST_SOCKOPT_REUSEADDR,      // value 1 on
  HOST_SOCKOPT_BROADCAST,      // value 1 on
  HOST_SOCKOPT_RECV_TIMEOUT,   // value milliseconds, 0 none
  HOST_SOCKOPT_SEND_TIMEOUT,   // value milliseconds, 0 none
  HOST_SOCKOPT_NONBLOCKING,    // value 1 non-blocking, 0 blocking
};

// What Wait asks of a handle and finds: readable (data, a peer's close or a
// connection to accept), writable (a connect finished), failed.
enum : uint32_t { HOST_POLL_READ = 1, HOST_POLL_WRITE = 2, HOST_POLL_FAILED = 4 };
struct HostPollEntry {
  int handle;
  uint32_t want;
  uint32_t ready;  // filled by Wait
};

// The Winsock error numbers the host's errors map to.
enum : int32_t {
  HOST_WSAEINTR = 10004,
  HOST_WSAEBADF = 10009,
  HOST_WSAEACCES = 10013,
  HOST_WSAEFAULT = 10014,
  HOST_WSAEINVAL = 10022,
  HOST_WSAEMFILE = 10024,
  HOST_WSAEWOULDBLOCK = 10035,
  HOST_WSAEINPROGRESS = 10036,
  HOST_WSAEALREADY = 10037,
  HOST_WSAENOTSOCK = 10038,
  HOST_WSAEDESTADDRREQ = 10039,
  HOST_WSAEMSGSIZE = 10040,
  HOST_WSAEPROTOTYPE = 10041,
  HOST_WSAEPROTONOSUPPORT = 10043,
  HOST_WSAEOPNOTSUPP = 10045,
  HOST_WSAEADDRINUSE = 10048,
  HOST_WSAEADDRNOTAVAIL = 10049,
  HOST_WSAENETUNREACH = 10051,
  HOST_WSAECONNABORTED = 10053,
  HOST_WSAECONNRESET = 10054,
  HOST_WSAENOTCONN = 10057,
  HOST_WSAETIMEDOUT = 10060,
  HOST_WSAECONNREFUSED = 10061,
  HOST_WSAEHOSTUNREACH = 10065,
  HOST_WSAHOST_NOT_FOUND = 11001,
  HOST_WSATRY_AGAIN = 11002,
  HOST_WSANO_RECOVERY = 11003,
  HOST_WSASERVICE_NOT_FOUND = 10108,
};

struct HostSockets {
  const char* name;
  // A new socket of a kind; -1 when none can be made.
  int (*Open)(int32_t kind);
  void (*Close)(int handle);
  // 0, or the error number.
  int32_t (*SetOption)(int handle, int32_t option, int32_t value);
  // Binds to the address (host order; 0 is any address) and port; 0 or the
  // error number.
  int32_t (*Bind)(int handle, uint32_t address, uint16_t port);
  int32_t (*Listen)(int handle, int backlog);
  // An accepted connection and its peer, or -1.
  int (*Accept)(int handle, uint32_t* address, uint16_t* port);
  // 0 when connected, HOST_WSAEWOULDBLOCK while a non-blocking connect goes
  // on, else the error number.
  int32_t (*Connect)(int handle, uint32_t address, uint16_t port);
  // Bytes sent, or -1.
  int64_t (*Send)(int handle, const void* bytes, size_t length);
  int64_t (*SendTo)(int handle, uint32_t address, uint16_t port, const void* bytes, size_t length);
  // Bytes received; 0 when the peer closed a stream; -1 on an error or when
  // nothing waits.
  int64_t (*Receive)(int handle, void* bytes, size_t capacity);
  int64_t (*ReceiveFrom)(int handle, void* bytes, size_t capacity, uint32_t* address, uint16_t* port);
  // Bytes waiting (for UDP: the next datagram's size), -1 on an error.
  int32_t (*Available)(int handle);
  // Waits at most timeoutMs (0: only looks) for any entry to be ready; the
  // number of ready entries, -1 on an error.
  int32_t (*Wait)(HostPollEntry* entries, int count, int timeoutMs);
  // The error a non-blocking connect ended with (0 none).
  int32_t (*PendingError)(int handle);
  // The connected peer; 0 or the error number.
  int32_t (*PeerAddress)(int handle, uint32_t* address, uint16_t* port);
  // The first IPv4 address of a host name; 0 or the error number.
  int32_t (*Resolve)(const char* host, uint32_t* address);
  // The error number of the calling thread's last failed call.
  int32_t (*LastError)();
  // Ends a stream: the peer gets what was queued, then the end. Both ways
  // (HOST_SHUTDOWN_BOTH) our own reads see the end too; our sending side
  // only (HOST_SHUTDOWN_SEND) we still read what the peer sends.
  void (*Shutdown)(int handle, int32_t how);
  // What the system still holds of a stream's sending side: the bytes (and
  // the end, once sent, counts one) that the peer has not acknowledged; -1
  // on an error. 0 once everything sent has reached the peer.
  int64_t (*Unacknowledged)(int handle);
};

const HostSockets* HostSockets_Posix();
const HostSockets* HostSockets_Null();
