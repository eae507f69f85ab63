// The words both ends of a connection share: the 12-byte packet header that
// frames a packet inside a stream, the hello handshake of a client and a
// server, the refusal, and the cutting of a received stream into packets.
//
// Packet header (little-endian): u32 packet marker, u32 12 (the header's
// length), u32 payload length. A debugger request starts with the debugger
// marker and 44 instead, and its third word is the whole packet's length.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr uint32_t kPacketMarker = 0xC0DA5EED;
constexpr uint32_t kDebuggerMarker = 0xBE11DB60;
constexpr int32_t kPacketHeaderSize = 12;
constexpr uint32_t kDebuggerHeaderWord = 44;

// The server's hello: "QV:Dodada-Connect" with its NUL.
constexpr char kHelloText[] = "QV:Dodada-Connect";
constexpr int32_t kHelloSize = 18;
// The client's answer {word 1, word 2, 16, then 4 zero bytes} and the
// server's {word 1, word 2, 12}.
constexpr uint32_t kClientWord1 = 0xCAFEBABE;
constexpr uint32_t kClientWord2 = 0xDEADB00B;
constexpr uint32_t kServerWord1 = 0xDEAFBEAD;
constexpr uint32_t kServerWord2 = 0xF00DBEEF;
constexpr int32_t kClientAnswerSize = 16;
constexpr int32_t kServerAnswerSize = 12;
// A client over the limit gets these 6 bytes, without a NUL.
constexpr char kRefusalText[] = "QV:BYE";
constexpr int32_t kRefusalSize = 6;

inline uint32_t Packet_ReadU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void Packet_WriteU32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
// Writes the 12-byte header of a payload of `length` bytes.
void Packet_WriteHeader(uint8_t* out, uint32_t length);
// The 16-byte client answer and the 12-byte server answer.
void Packet_WriteClientAnswer(uint8_t* out);
void Packet_WriteServerAnswer(uint8_t* out);
bool Packet_IsClientAnswer(const uint8_t* bytes, int64_t length);
bool Packet_IsServerAnswer(const uint8_t* bytes, int64_t length);
bool Packet_IsHello(const uint8_t* bytes, int64_t length);

// Bytes of an incomplete packet or frame kept for the next read, and whole
// ones a pass left for the next. Merging new data with it gives the stored
// bytes followed by the new ones. What was used up is only skipped (a read
// offset); the block is compacted when new data joins it and at least half
// of it is used up, so a large backlog taken a little a pass costs linear
// time.
struct kxPartialStore {
  std::vector<uint8_t> bytes;
  size_t start = 0;  // bytes before this are used up

  bool Empty() const { return start >= bytes.size(); }
  int64_t Size() const { return int64_t(bytes.size() - start); }
  uint8_t* Data() { return bytes.data() + start; }
  void Clear() {
    bytes.clear();
    start = 0;
  }
  // New data behind what is kept.
  void Append(const uint8_t* data, int64_t length);
  // The first `used` kept bytes are done with.
  void Skip(int64_t used);
  // Keeps a copy of data that was never merged (the store was empty).
  void Keep(const uint8_t* data, int64_t length) {
    bytes.assign(data, data + length);
    start = 0;
  }
  // What is left of `total` bytes from `at` waits for the next read: in
  // place when they are the store's own (merged), else as a copy of `p`'s.
  void KeepRest(bool merged, const uint8_t* p, int64_t at, int64_t total) {
    if (merged) Skip(at);
    else Keep(p + at, total - at);
  }
};

// Receives one cut packet; false stops the cut (the receiver is gone, and
// nothing of it may be touched any more).
using PacketSink = bool (*)(void* context, const uint8_t* packet, int64_t length);

enum PacketCut : int32_t {
  PACKET_CUT_DONE = 0,     // every whole packet delivered, an incomplete one kept
  PACKET_CUT_STOPPED = 1,  // the sink stopped the cut
  PACKET_CUT_TOO_LONG = 2, // a header claims more than kNetworkMaxMessage: close the connection
  PACKET_CUT_PAUSED = 3,   // the budget ran out: the rest waits in the store, whole packets too
};

// Cuts framed packets out of stream data (after what the store kept): a
// packet header gives 12 + its length, a debugger header its whole length;
// an incomplete packet, and fewer than 12 bytes that begin like a header,
// wait in the store. Any other bytes go out whole as one packet. A claim that
// is too long leaves the claimed length in `claimed`. With a budget, at most
// that many packets go out (it is lowered by each); the rest waits in the
// store for a cut of no new data.
PacketCut Packet_Cut(kxPartialStore& store, const uint8_t* data, int64_t length, PacketSink sink, void* context,
                     int64_t* claimed, int32_t* budget = nullptr);
