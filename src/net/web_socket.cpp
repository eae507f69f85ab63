/*
 * Builds and reads the bytes of the WebSocket protocol in memory, without touching a socket. For
 * the handshake, a client sends WebSocket_UpgradeRequest with a key from WebSocket_NewKey; a
 * server passes the received bytes to WebSocket_CheckUpgrade and gives the key it extracts to
 * WebSocket_UpgradeAnswer. After that, WebSocket_WriteHeader and WebSocket_Mask make frames, and
 * WebSocket_ParseFrame finds the header and payload bounds of a received one. The functions keep
 * no state between calls.
 */
#include "net/web_socket.h"

#include <cstring>

#include "base/digests.h"
#include "base/text_encodings.h"
#include "net/network_layer.h"

// The caller provides room for up to kWebSocketMaxHeader bytes; the payload is neither written nor
// masked here.
int32_t WebSocket_WriteHeader(uint8_t* out, uint8_t opcode, uint64_t length, bool masked, uint32_t key) {
  int32_t n = 0;
  out[n++] = uint8_t(0x80 | (opcode & 0x0F));
  const uint8_t mask = masked ? 0x80 : 0;
  if (length <= 125) {
    out[n++] = uint8_t(mask | length);
  } else if (length <= 65535) {
    // 126 announces a 16-bit big-endian length: 300 is written as 126, 1, 44, since 1 * 256 + 44 =
    // 300.
    out[n++] = uint8_t(mask | 126);
    out[n++] = uint8_t(length >> 8);
    out[n++] = uint8_t(length);
  } else {
    out[n++] = uint8_t(mask | 127);
    for (int shift = 56; shift >= 0; shift -= 8) out[n++] = uint8_t(length >> shift);
  }
  if (masked)
    for (int i = 0; i < 4; ++i) out[n++] = uint8_t(key >> (8 * i));
  return n;
}

// XOR undoes itself, so the same call masks and unmasks. A payload handled in pieces passes the
// bytes already done as phase: after 5 bytes the next one uses key byte 1.
void WebSocket_Mask(uint8_t* bytes, int64_t length, uint32_t key, int64_t phase) {
  for (int64_t i = 0; i < length; ++i) bytes[i] ^= uint8_t(key >> (8 * ((i + phase) & 3)));
}

WebSocketParse WebSocket_ParseFrame(const uint8_t* b, int64_t length, WebSocketFrame* f) {
  if (length < 2) return WS_PARSE_INCOMPLETE;
  f->byte0 = b[0];
  f->fin = (b[0] & 0x80) != 0;
  f->opcode = b[0] & 0x0F;
  f->masked = (b[1] & 0x80) != 0;
  uint64_t payload = b[1] & 0x7F;
  int64_t at = 2;
  if (payload == 126) {
    if (length < 4) return WS_PARSE_INCOMPLETE;
    payload = uint64_t(b[2]) << 8 | b[3];
    at = 4;
  } else if (payload == 127) {
    if (length < 10) return WS_PARSE_INCOMPLETE;
    payload = 0;
    for (int i = 0; i < 8; ++i) payload = payload << 8 | b[2 + i];
    at = 10;
  }
  // Tested before the key is read and before payload is cast to int64_t below, where a huge 64-bit
  // claim would turn negative and pass for a complete frame.
  if (payload > uint64_t(kNetworkMaxMessage)) {
    f->payloadLength = payload;
    return WS_PARSE_TOO_LONG;
  }
  if (f->masked) {
    if (length < at + 4) return WS_PARSE_INCOMPLETE;
    f->key = uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
    at += 4;
  }
  // Stored before the completeness test, so a frame that lacks only payload bytes still reports
  // its header size and length.
  f->headerSize = at;
  f->payloadLength = payload;
  return length - at < int64_t(payload) ? WS_PARSE_INCOMPLETE : WS_PARSE_FRAME;
}

std::string WebSocket_UpgradeRequest(const char* host, int32_t port, const char* key) {
  std::string r = "GET / HTTP/1.1\r\nHost: ";
  r += host;
  r.append(":").append(std::to_string(port)).append("\r\n");
  r += "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: ";
  r += key;
  r += "\r\nSec-WebSocket-Version: 13\r\n\r\n";
  return r;
}

std::string WebSocket_NewKey(uint64_t first, uint64_t second) {
  uint8_t bytes[16];
  for (int i = 0; i < 8; ++i) {
    bytes[i] = uint8_t(first >> (8 * i));
    bytes[8 + i] = uint8_t(second >> (8 * i));
  }
  // 16 bytes become 24 Base64 characters, which fit here with the terminator.
  char text[32];
  Base64_Encode(bytes, sizeof bytes, text);
  return text;
}

// Walks the lines and looks at three headers, whose names must match in exact case. Lines without
// a colon, such as the request line and the blank one, are passed over. The key may be written
// even when a reason is returned, so use it only after null.
const char* WebSocket_CheckUpgrade(const uint8_t* data, int64_t length, std::string* key) {
  if (length < 4 || std::memcmp(data, "GET", 3) != 0) return "first packet isn't a HTTP request";
  const char* p = reinterpret_cast<const char*>(data);
  const char* end = p + length;
  bool upgrade = false, connection = false, haveKey = false;
  while (p < end) {
    const char* lineEnd = p;
    while (lineEnd < end && *lineEnd != '\n' && *lineEnd != '\r') ++lineEnd;
    const char* colon = static_cast<const char*>(std::memchr(p, ':', size_t(lineEnd - p)));
    if (colon) {
      const size_t nameLength = size_t(colon - p);
      // Skips the colon and the one space after it; a line ending right at the colon gives an
      // empty value.
      const char* value = colon + 2 <= lineEnd ? colon + 2 : lineEnd;
      const std::string v(value, size_t(lineEnd - value));
      if (nameLength == 7 && std::memcmp(p, "Upgrade", 7) == 0) {
        // Compares only the first nine characters, so text after "websocket" is accepted.
        if (v.compare(0, 9, "websocket") != 0) return "'Upgrade' is not 'websocket'";
        upgrade = true;
      } else if (nameLength == 10 && std::memcmp(p, "Connection", 10) == 0) {
        if (v.find("Upgrade") == std::string::npos) return "'Connection' does not contain 'Upgrade'";
        connection = true;
      } else if (nameLength == 17 && std::memcmp(p, "Sec-WebSocket-Key", 17) == 0) {
        *key = v;
        haveKey = true;
      }
    }
    // "\r\n" ends a line with its "\n".
    if (lineEnd < end && *lineEnd == '\r' && lineEnd + 1 < end && lineEnd[1] == '\n') ++lineEnd;
    p = lineEnd + 1;
  }
  if (!haveKey) return "'Sec-WebSocket-Key' was not sent";
  if (!connection) return "'Connection' was not sent";
  if (!upgrade) return "'Upgrade' was not sent";
  return nullptr;
}

std::string WebSocket_AcceptValue(const std::string& key) {
  static const char kGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  SHA1Context sha;
  SHA1Reset(&sha);
  SHA1Input(&sha, key.data(), key.size());
  // The - 1 keeps the string's terminating zero out of the hash.
  SHA1Input(&sha, kGuid, sizeof kGuid - 1);
  (void)SHA1Result(&sha);  // (read once, after all its input: never corrupted)
  uint8_t digest[20];
  // The hash words go out most significant byte first: 0x01020304 gives 1, 2, 3, 4.
  for (int i = 0; i < 5; ++i)
    for (int b = 0; b < 4; ++b) digest[i * 4 + b] = uint8_t(sha.hash[i] >> (24 - 8 * b));
  char text[32];
  Base64_Encode(digest, sizeof digest, text);
  return text;
}

std::string WebSocket_UpgradeAnswer(const std::string& key) {
  return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
         WebSocket_AcceptValue(key) + "\r\n\r\n";
}
