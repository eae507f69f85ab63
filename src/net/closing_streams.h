// Streams the game has let go (destroyed, dropped by their server, or ended
// by their peer) while bytes a send accepted had not all gone yet. Those
// bytes still reach the peer: each network pass sends what the OS takes
// without waiting, then ends our sending side (the peer reads everything,
// then the end) and closes once the peer has ended its side too. Meanwhile
// what the peer sends is read and dropped, so the close never resets the
// connection and never takes away bytes still under way.
//
// A stream is given up, with a line on the error console naming the bytes
// that did not go, when it breaks, when its peer takes nothing for
// kClosingStall, when closing streams together would hold more than
// kClosingLimit (the oldest go first), and at the end of the game (after
// at most kClosingFinalWaitMs). Everything runs under "SocketMutex".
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
// Streams still closing.
int32_t Network_ClosingCount();
