// Streams the game has let go (destroyed, dropped by their server, or ended
// by their peer) while bytes a send accepted had not all reached the peer.
// Those bytes still go: each network pass sends what the OS takes without
// waiting, then ends our sending side (the peer reads everything, then the
// end). Once the system holds nothing the peer has not acknowledged, the
// descriptor is given back at once, whether or not the peer ever ends its
// side: what is left of the close is the system's. Before any close, what
// the peer sent is read and dropped (also every pass meanwhile), so the
// close itself never resets the connection and never takes away bytes
// still under way.
//
// A stream is given up, with a line on the error console naming every byte
// the peer has not acknowledged (ours still waiting and the system's), when
// it breaks, when its peer takes nothing for kClosingStall, when closing
// streams together would hold more than kClosingLimit (the oldest go
// first), and at the end of the game (after at most kClosingFinalWaitMs).
// Everything runs under "SocketMutex".
#pragma once
#include <cstdint>

#include "net/outgoing_queue.h"

constexpr uint64_t kClosingStall = 30000000;  // microseconds
constexpr int64_t kClosingLimit = 64 * 1024 * 1024;
constexpr int32_t kClosingFinalWaitMs = 1000;

// Takes the OS stream and what is still to go on it; `id` and `peer` name
// it in the lines.
void Network_CloseStream(int handle, OutgoingQueue&& bytes, int32_t id, const char* peer);
// Per network pass: sends, reads and closes without waiting.
void Network_ServiceClosing();
// The end of the game: waits at most waitMs for the peers to take what is
// left, then closes every stream.
void Network_FinishClosing(int32_t waitMs);
// Streams still closing (each holds its descriptor).
int32_t Network_ClosingCount();
// The bytes of a stream's sending side the system holds that the peer has
// not acknowledged (its end not counted); 0 when it cannot tell.
int64_t Network_Unacknowledged(int handle, bool endSent);
// Reads and drops what waits on a stream, so that closing it does not reset
// the connection; false when the connection turned out broken.
[[nodiscard]] bool Network_DrainStream(int handle);
