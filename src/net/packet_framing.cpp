/*
 * Writes and recognises the fixed headers of the stream protocol and cuts a byte stream back into
 * packets. Packet_Cut takes each new read, joins it to what the store kept from earlier ones,
 * passes whole packets to the sink and keeps an unfinished tail for the next call. Bytes that
 * begin with neither known header are passed on as one piece.
 */
#include "net/packet_framing.h"

#include <cstring>

#include "net/network_layer.h"

void Packet_WriteHeader(uint8_t* out, uint32_t length) {
  Packet_WriteU32(out, kPacketMarker);
  Packet_WriteU32(out + 4, uint32_t(kPacketHeaderSize));
  Packet_WriteU32(out + 8, length);
}

void Packet_WriteClientAnswer(uint8_t* out) {
  Packet_WriteU32(out, kClientWord1);
  Packet_WriteU32(out + 4, kClientWord2);
  Packet_WriteU32(out + 8, uint32_t(kClientAnswerSize));
  // The fourth word is written as zero, but Packet_IsClientAnswer compares only the first three.
  Packet_WriteU32(out + 12, 0);
}

void Packet_WriteServerAnswer(uint8_t* out) {
  Packet_WriteU32(out, kServerWord1);
  Packet_WriteU32(out + 4, kServerWord2);
  Packet_WriteU32(out + 8, uint32_t(kServerAnswerSize));
}

bool Packet_IsClientAnswer(const uint8_t* b, int64_t n) {
  return n >= kClientAnswerSize && Packet_ReadU32(b) == kClientWord1 && Packet_ReadU32(b + 4) == kClientWord2 &&
         Packet_ReadU32(b + 8) == uint32_t(kClientAnswerSize);
}

bool Packet_IsServerAnswer(const uint8_t* b, int64_t n) {
  return n >= kServerAnswerSize && Packet_ReadU32(b) == kServerWord1 && Packet_ReadU32(b + 4) == kServerWord2 &&
         Packet_ReadU32(b + 8) == uint32_t(kServerAnswerSize);
}

// Unlike the answers, which may have more bytes behind them, the hello must be exactly its own
// length.
bool Packet_IsHello(const uint8_t* b, int64_t n) { return n == kHelloSize && std::memcmp(b, kHelloText, kHelloSize) == 0; }

namespace {

// Whether fewer than 12 bytes are the start of a packet or debugger header.
bool StartsLikeHeader(const uint8_t* p, int64_t n) {
  uint8_t header[8];
  for (uint32_t marker : {kPacketMarker, kDebuggerMarker}) {
    Packet_WriteU32(header, marker);
    Packet_WriteU32(header + 4, marker == kPacketMarker ? uint32_t(kPacketHeaderSize) : kDebuggerHeaderWord);
    // At most the first 8 bytes are compared, because the third word is a length that can vary.
    if (std::memcmp(p, header, size_t(n < 8 ? n : 8)) == 0) return true;
  }
  return false;
}

}  // namespace

void kxPartialStore::Append(const uint8_t* data, int64_t length) {
  if (length <= 0) return;
  // The used front is removed only once it is half of what is held, so small packets do not move
  // the rest each time: of 100 bytes, a start of 50 is removed and one of 40 stays.
  if (start > 0 && start >= bytes.size() / 2) {
    bytes.erase(bytes.begin(), bytes.begin() + int64_t(start));
    start = 0;
  }
  bytes.insert(bytes.end(), data, data + length);
}

void kxPartialStore::Skip(int64_t used) {
  start += size_t(used);
  if (start >= bytes.size()) Clear();
}

PacketCut Packet_Cut(kxPartialStore& store, const uint8_t* data, int64_t length, PacketSink sink, void* context,
                     int64_t* claimed, int32_t* budget) {
  // With nothing kept, packets are cut straight from the caller's data without a copy. The sink's
  // pointer leads into that data or into the store, so it must not be kept after the call.
  const bool merged = !store.Empty();
  if (merged) store.Append(data, length);
  const uint8_t* p = merged ? store.Data() : data;
  const int64_t total = merged ? store.Size() : length;
  int64_t at = 0;
  while (at < total) {
    const uint8_t* q = p + at;
    const int64_t left = total - at;
    int64_t whole = left;
    // Tested before each piece, so the rest is kept for a later call; a null budget means no
    // limit.
    if (budget && *budget <= 0) {
      store.KeepRest(merged, p, at, total);
      return PACKET_CUT_PAUSED;
    }
    bool keep = false;
    if (left >= kPacketHeaderSize) {
      const uint32_t w0 = Packet_ReadU32(q), w1 = Packet_ReadU32(q + 4), w2 = Packet_ReadU32(q + 8);
      if (w0 == kPacketMarker && w1 == uint32_t(kPacketHeaderSize)) {
        // Compared unsigned, before the length is widened, so a huge claim cannot pass as a
        // negative number.
        if (w2 > uint32_t(kNetworkMaxMessage)) {
          *claimed = w2;
          return PACKET_CUT_TOO_LONG;
        }
        whole = kPacketHeaderSize + int64_t(w2);
      } else if (w0 == kDebuggerMarker && w1 == kDebuggerHeaderWord) {
        // This length includes the header, whereas a packet's does not: 20 means 20 bytes here but
        // 32 above. A value below the header size would cut inside the header, and 0 would never
        // move forward.
        if (w2 < uint32_t(kPacketHeaderSize) || w2 > uint32_t(kNetworkMaxMessage)) {
          *claimed = w2;
          return PACKET_CUT_TOO_LONG;
        }
        whole = int64_t(w2);
      }
      keep = whole > left;
    } else {
      keep = StartsLikeHeader(q, left);
    }
    if (keep) {
      store.KeepRest(merged, p, at, total);
      return PACKET_CUT_DONE;
    }
    if (budget) --*budget;
    // A refusal ends the cut at once and leaves the store as it stands.
    if (!sink(context, q, whole)) return PACKET_CUT_STOPPED;
    at += whole;
  }
  store.Clear();
  return PACKET_CUT_DONE;
}
