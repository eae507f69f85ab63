// Reliable UDP: a thin layer a UDP socket can be switched to
// (network_set_config 2). Its datagrams (little-endian) are
//   u32 CRC-32 of bytes 4 to the end (register from 0xFFFFFFFF, no final
//       inversion), u32 type (0 plain, 1 reliable, 2 acknowledgements; the
//       receiver reads the low byte),
//   type 0: the payload from byte 8;
//   types 1 and 2: u32 sequence number, then the user's bytes (1) or a list
//       of u32 acknowledged numbers (2).
// One counter numbers every reliable and every acknowledgement datagram the
// program sends, whatever the socket or peer, from 1. Both kinds wait in the
// resend queue until acknowledged and go out again every three seconds, so
// two peers keep acknowledging each other's acknowledgements, one datagram
// a second each way. A receiver acknowledges what it noted once a second (at
// once when 254 came since the last round), in datagrams of at most 254
// numbers. Each datagram is delivered when it first arrives: order is not
// restored.
//
// A receiver remembers each number a peer sent with a keyed digest of its
// datagram (SipHash-2-4 of the bytes after the CRC, under a key drawn from
// the system's random source at start: the CRC only finds damage, and
// anyone can make two datagrams with one CRC), up to kRelyRemembered a
// peer. The wire carries no run of the peer, so a restart cannot be told
// from a copy for certain, and nothing is guessed that loses data: a number
// met again with the same digest is a copy, whatever its age or run
// (dropped, and acknowledged again); with another digest it is a datagram
// of its own (delivered, and remembered beside the earlier one).
//
// Only an acknowledgement of the game's own data is a peer's progress: an
// acknowledgement of our acknowledgement datagrams answers the layer's own
// traffic, which any peer keeps up (one datagram a second each way) without
// taking anything the game sends. A peer or destination is heard when its
// own reliable datagram comes (a copy too: it is still sending) or it
// acknowledges the game's data; what it acknowledges, its share of the
// queue, its place in the table and whether it is silent all go by that.
// The game's datagrams go until they are acknowledged, or given up with a
// line once they went kRelyMaxSends times (a send the system refused among
// them) and their destination has been silent for kRelyPeerGone, or to make
// room in the queue (below). A peer that still sends is never given up on
// by time: its acknowledgements may be lost on the way, or it may be
// refusing a datagram until its window has room.
//
// Everything runs under "SocketMutex". The layer forgets no number a copy
// of may still come (but as the former peers' bounds say, below): one is
// settled once the peer acknowledged an acknowledgement datagram of ours
// that carried it (it sends no more copies). Every number not yet settled is always on its way to the peer:
// it is in an acknowledgement datagram of ours in the resend queue, or
// waits for the next round. One of ours leaves the queue after
// kRelyMaxSends sends, and a peer's are bounded (kRelyMaxAckDatagrams: past
// the bound, those that carry the fewest such numbers leave it); what they
// carried goes again in the next round. A round goes only to a peer heard
// since the last, so what we send one that acknowledges nothing stays in
// proportion to what it sends. Losing any acknowledgement datagram, ours
// or the peer's, so only delays settling: once the path is clean, every
// window drains.
//
// What peers do costs only them. The game's datagrams waiting for one
// destination are bounded (kRelyMaxPending, kRelyMaxPendingBytes): past the
// bound only that destination's sends are refused. The whole queue is
// bounded too (kRelyMaxQueued, kRelyMaxQueuedBytes), and the shares the
// destinations hold together stay below it: a destination takes one more
// only while, after it, it holds no more than the queue has left free (by
// count and by bytes), so that n destinations sending without end hold at
// most 1/(n+1) of it each and a newcomer always finds room. When a
// destination holds that much, room is made by the oldest datagram (given
// up with a line) of a destination holding more that has acknowledged none
// of the game's data for kRelyAckSilence; else, for a destination holding
// less than a fair share (the queue over one more than the destinations),
// of the one holding the most above its fair share; only when there is
// none is the send refused, with a line. A peer that acknowledges the
// game's data holds little (what a second brings), so its sends are never
// refused while that is below its fair share, however the others
// acknowledge. Whether a destination is still heard from, and so whether
// its datagrams may be given up, is kept with the destination, not with a
// place in the table.
//
// A table of kRelyMaxPeers places serves senders: a new reliable datagram
// is noted and delivered only for a peer with a place, and a new sender
// always finds one at its first datagram. A peer that takes the game's
// data (acknowledged some within kRelyAckSilence) is kept, whether or not
// it sends datagrams of its own. For a new sender a full table gives up,
// in this order, a peer silent for kRelyPeerGone, else one that loses
// nothing by it (its numbers all settled, nothing owed, and neither the
// game's data acknowledged nor a reliable datagram sent for
// kRelyAckSilence), else one that has acknowledged none of the game's data
// for kRelyAckSilence, else (for a sender from an address holding at least
// two places fewer) one of the address holding the most places that has
// acknowledged none of it for kRelyAckGrace, else the last to come of
// those it does not keep, else the last to come of those it keeps: no set
// of peers, however it acknowledges, keeps a sender without a place. Among
// the third to fifth, one that never acknowledged the game's data first. A
// peer that gives its place loses nothing while the former peers' bounds
// hold its numbers: what it is owed goes at once, the game's datagrams to
// it stay in the queue, and the numbers of its that a copy may still come
// of stay remembered as a former peer's, whatever the time (a peer resends
// until it is acknowledged); its next datagram asks for a place again, and
// a copy of what it sent is never delivered a second time.
//
// The former peers are bounded (kRelyMaxFormers records,
// kRelyFormerNumbers numbers in all) and keep the strongest claims. A
// peer's numbers have none when it never acknowledged the game's data or
// has been silent for kRelyFormerStale; of the others, one that sent no
// copy of its datagrams for kRelyStillSending is weaker than one still
// sending them (a copy may come any moment), then the fewer of
// the game's datagrams it acknowledged, less the numbers it holds, the
// weaker, and the longest silent among equals. Room for the numbers of a
// peer that gives its place is made by former peers with weaker claims:
// those without one first (the longest silent first), then the silent,
// then those still sending, each time the one holding the most numbers.
// The table passes over a peer whose numbers would not fit; after
// kRelyPassedOver such, the weakest claim among them gives its place, and
// its numbers are forgotten with a line. So a copy of a datagram is
// delivered a second time only when, after its sender gave its place,
// claims as strong as its own took all the former peers' room. Who gives
// a place and whose numbers make room are found by walks down ordered
// indexes that follow what peers do and time: what a datagram costs does
// not grow with what the table holds.
//
// A peer's window of kRelyRemembered numbers makes room by its
// oldest settled ones. When there is no such room, a new reliable datagram
// is neither noted nor acknowledged (its sender sends it again, and is
// taken once room is made) and a line says why. An acknowledgement
// datagram is always taken, whatever the window: its acknowledgements are
// applied and it is acknowledged (remembered only when there is room: a
// copy of it changes nothing), so two peers whose windows are full of each
// other's numbers still settle them. The lines a peer's traffic causes are
// limited to one a second for each peer and kind, and a count of the rest
// once the second is over; a flood from many peers shares one count a
// kind. The game's own queue is bounded. When a socket is destroyed, what
// it still owed its peers is acknowledged at once and its records stay
// with its port: a socket made again on that port knows the copies of what
// the first one delivered. The game's datagrams that waited on it are
// given up with a line.
#pragma once
#include <cstdint>

class kxSocket;

constexpr int32_t kRelyHeaderSize = 12;
constexpr uint64_t kRelyAckInterval = 1000000;     // microseconds
constexpr uint64_t kRelyResendInterval = 3000000;  // microseconds
constexpr int32_t kRelyRing = 255;                 // one acknowledgement round holds fewer numbers
// The most numbers one acknowledgement datagram carries: a peer's ring
// holds no more waiting, and ours send no more. One that carries more is
// discarded unread.
constexpr int32_t kRelyMaxAcks = kRelyRing - 1;
constexpr int32_t kRelyRemembered = 4096;          // numbers remembered per peer
constexpr int32_t kRelyMaxPeers = 256;
// A peer of a full table that has acknowledged none of the game's
// datagrams for this long gives its place to a new sender; for
// kRelyAckGrace, to a new sender from an address holding at least two places
// fewer than its own. A destination that has acknowledged none for this
// long gives up its oldest datagrams when the queue needs room.
constexpr uint64_t kRelyAckSilence = 10000000;     // microseconds
constexpr uint64_t kRelyAckGrace = kRelyResendInterval;
// Sends of one datagram (a minute) before it may be given up: it is, once
// its destination has been silent for kRelyPeerGone too.
constexpr int32_t kRelyMaxSends = 20;
// A destination silent this long (neither a reliable datagram of its own nor
// an acknowledgement of the game's data) is given up on: its datagrams that
// went kRelyMaxSends times are given up. A peer silent this long gives its
// place first; its numbers not yet settled stay with it (a peer resends
// until it is acknowledged, whatever the time).
constexpr uint64_t kRelyPeerGone = uint64_t(kRelyMaxSends) * kRelyResendInterval;
// Acknowledgement datagrams per peer waiting in the queue: more than a full
// window's numbers not yet settled need (kRelyRemembered / kRelyMaxAcks).
constexpr int32_t kRelyMaxAckDatagrams = 24;
constexpr int32_t kRelyAcksRemembered = 64;        // ours per peer whose acknowledgement still settles what they carried
// The game's own datagrams waiting in the queue, for one destination and
// in all.
constexpr int32_t kRelyMaxPending = 4096;
constexpr int64_t kRelyMaxPendingBytes = 16 * 1024 * 1024;
constexpr int32_t kRelyMaxQueued = 16 * kRelyMaxPending;
constexpr int64_t kRelyMaxQueuedBytes = 4 * kRelyMaxPendingBytes;
// Peers that gave their place and whose copies are still remembered, and
// the numbers they hold in all (a number a peer sent and whose
// acknowledgement it has not confirmed).
constexpr int32_t kRelyMaxFormers = 4 * kRelyMaxPeers;
constexpr int32_t kRelyFormerNumbers = 16 * kRelyRemembered;
// A former peer silent this long has no claim left on those bounds: its
// numbers go first when another's need the room.
constexpr uint64_t kRelyFormerStale = 10 * kRelyPeerGone;
// A peer a copy of whose datagrams came within this long is taken to be
// still sending them (a peer resends every kRelyResendInterval until it is
// acknowledged: the acknowledgements it was sent are lost), and another
// copy to come any moment.
constexpr uint64_t kRelyStillSending = 2 * kRelyResendInterval;
// Peers of a full table whose numbers would not fit among the former
// peers' that are passed over before one gives its place anyway.
constexpr int32_t kRelyPassedOver = 32;
constexpr int32_t kRelyMaxDatagram = 65507;        // the most one UDP datagram carries, the header included

// The layer reaches sockets by two narrow roads, so that a test can run it
// on a network and a clock of its own (the clock is base/timing's): its
// sends go through a socket id (RelySender; the socket table's socket unless
// a test puts its own), and what it delivers goes to the sink of the
// endpoint a datagram came to (RELY_ReceiveAt; RELY_Receive is that for a
// socket of the table, whose scripts get the payload).
//
// A send of one datagram through the socket with that id: the bytes sent,
// or a negative failure (-1: no such socket).
using RelySender = int32_t (*)(int32_t socket, const char* address, int32_t port, const uint8_t* datagram,
                               int64_t length);
// Null: the socket table's sockets again.
void RELY_SetSender(RelySender sender);
// A socket of the layer as it sees one: its id, the port it is bound to by
// number (0: none chosen; the records of a destroyed socket wait on it),
// and where a payload delivered to it goes.
struct RelyEndpoint {
  int32_t socket = -1;
  int32_t localPort = 0;
  void (*deliver)(void* context, const uint8_t* payload, int64_t length) = nullptr;
  void* context = nullptr;
};

// Sends size bytes reliably; the user's bytes sent, -4 when the send took no
// more than the layer's header, -1 when refused (no room in the queue, unknown host, more than one datagram carries),
// another negative result of the send unchanged.
int32_t RELY_SendReliable(int32_t socket, const char* host, int32_t port, const uint8_t* data, int32_t size);
// Takes one datagram that arrived on a reliable socket; its payload, when it
// has one for scripts, goes to the socket's PostPacket.
void RELY_Receive(kxSocket* socket, const uint8_t* datagram, int64_t length, const char* address, int32_t port);
// Takes one datagram that arrived at the endpoint; its payload, when it
// has one for scripts, goes to the endpoint's sink.
void RELY_ReceiveAt(const RelyEndpoint& at, const uint8_t* datagram, int64_t length, const char* address,
                    int32_t port);
// Per frame: acknowledgements due, resends due.
void RELY_Update();
// A socket is destroyed (before its OS socket closes): the acknowledgements
// it owes go out through it now, its peers' records stay for a later socket
// on the same port, and the game's datagrams that wait on it are given up
// with a line.
void RELY_ForgetSocket(int32_t socket, kxSocket* endpoint);
// The entries (peer records, remembered numbers, queued datagrams, our
// acknowledgement datagrams) the receiving side has looked at since the
// start: a measure of its work that does not depend on the machine.
int64_t RELY_ReceiveSteps();
// What the layer holds now: peer records, the numbers of theirs a copy may
// still come of (not yet settled), the game's datagrams and our
// acknowledgement datagrams waiting in the resend queue.
struct RelyCounts {
  int32_t peers = 0;    // with a place
  int32_t formers = 0;  // without one, their copies remembered
  int64_t unsettled = 0;
  int64_t formerNumbers = 0;  // the numbers former peers hold
  int32_t gameDatagrams = 0;
  int64_t gameBytes = 0;
  int32_t destinations = 0;   // with datagrams of the game's waiting
  int32_t mostPending = 0;    // the most datagrams waiting for one destination
  int64_t mostPendingBytes = 0;
  int32_t ackDatagrams = 0;
  int32_t mostAckDatagrams = 0;  // the most of ours waiting for one peer
  int32_t mostUnsettled = 0;     // the most numbers of one peer's not yet settled
};
RelyCounts RELY_Counts();
// When a peer of a socket took the place it holds (on the runner's clock);
// -1 when it holds none.
int64_t RELY_PeerPlaced(int32_t socket, const char* address, int32_t port);
// What the game's datagrams waiting for one destination of a socket come
// to (nothing when none wait).
struct RelyHolding {
  int32_t datagrams = 0;
  int64_t bytes = 0;
};
RelyHolding RELY_Holding(int32_t socket, const char* address, int32_t port);
// Drops everything (shutdown).
void RELY_Reset();
