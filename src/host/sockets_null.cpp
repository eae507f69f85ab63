// The null sockets: no network. Nothing opens, nothing resolves, and every
// call on a handle fails as on a handle that is no socket.
#include "host/sockets.h"

namespace {

// Calls that answer with an error code return this number directly. Calls that answer with a
// handle or a byte count return -1, and NullLastError then gives this same number.
int32_t NoSocket() { return HOST_WSAENOTSOCK; }

int NullOpen(int32_t) { return -1; }
void NullClose(int) {}
int32_t NullSetOption(int, int32_t, int32_t) { return NoSocket(); }
int32_t NullBind(int, uint32_t, uint16_t) { return NoSocket(); }
int32_t NullListen(int, int) { return NoSocket(); }
int NullAccept(int, uint32_t*, uint16_t*) { return -1; }
int32_t NullConnect(int, uint32_t, uint16_t) { return NoSocket(); }
int64_t NullSend(int, const void*, size_t) { return -1; }
int64_t NullSendTo(int, uint32_t, uint16_t, const void*, size_t) { return -1; }
int64_t NullReceive(int, void*, size_t) { return -1; }
int64_t NullReceiveFrom(int, void*, size_t, uint32_t*, uint16_t*) { return -1; }
int32_t NullAvailable(int) { return -1; }
// Clears each ready field so that flags left from an earlier wait are not taken for new events.
// The timeout is ignored, so the call returns at once.
int32_t NullWait(HostPollEntry* entries, int count, int) {
  for (int i = 0; i < count; ++i) entries[i].ready = 0;
  return 0;
}
int32_t NullPendingError(int) { return NoSocket(); }
int32_t NullPeerAddress(int, uint32_t*, uint16_t*) { return NoSocket(); }
int32_t NullResolve(const char*, uint32_t*) { return HOST_WSAHOST_NOT_FOUND; }
int32_t NullLastError() { return NoSocket(); }
void NullShutdown(int, int32_t) {}
int64_t NullUnacknowledged(int) { return -1; }

// The initialisers are positional: each function must stand in the place of its field in
// HostSockets.
const HostSockets kNull = {
    "null",        NullOpen,    NullClose,   NullSetOption,    NullBind,        NullListen,
    NullAccept,    NullConnect, NullSend,    NullSendTo,       NullReceive,     NullReceiveFrom,
    NullAvailable, NullWait,    NullPendingError, NullPeerAddress, NullResolve, NullLastError,
    NullShutdown,  NullUnacknowledged,
};

}  // namespace

// The table is a constant with static lifetime, so callers never free it.
const HostSockets* HostSockets_Null() { return &kNull; }
