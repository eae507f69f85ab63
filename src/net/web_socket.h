// WebSocket (RFC 6455) pieces that need no socket: frame headers, masking,
// the parse of one received frame, the client's upgrade request, the
// server's check of it and its accept value. The socket's side (writing
// frames, decoding messages, the handshakes) is in kx_socket and kx_server.
#pragma once
#include <cstdint>
#include <string>

enum WebSocketOpcode : uint8_t {
  WS_OP_CONTINUATION = 0,
  WS_OP_TEXT = 1,
  WS_OP_BINARY = 2,
  WS_OP_CLOSE = 8,
  WS_OP_PING = 9,
  WS_OP_PONG = 10,
};

// The longest frame header: 2 bytes, 8 of length, 4 of key.
constexpr int32_t kWebSocketMaxHeader = 14;

// Writes a frame header (FIN set) for a payload of `length` bytes; with a
// mask, the key follows as its four bytes. Returns the header's size.
int32_t WebSocket_WriteHeader(uint8_t* out, uint8_t opcode, uint64_t length, bool masked, uint32_t key);
// XORs bytes with the key bytes (least significant first), continuing at
// key byte `phase`.
void WebSocket_Mask(uint8_t* bytes, int64_t length, uint32_t key, int64_t phase = 0);

struct WebSocketFrame {
  bool fin = false;
  uint8_t opcode = 0;
  uint8_t byte0 = 0;
  bool masked = false;
  uint32_t key = 0;
  int64_t headerSize = 0;
  uint64_t payloadLength = 0;
};
enum WebSocketParse : int32_t { WS_PARSE_INCOMPLETE = 0, WS_PARSE_FRAME = 1, WS_PARSE_TOO_LONG = 2 };
// Reads the frame at the start of the bytes: INCOMPLETE when the header or
// payload is not all there, TOO_LONG when the payload claims more than
// kNetworkMaxMessage (nothing more is read then).
WebSocketParse WebSocket_ParseFrame(const uint8_t* bytes, int64_t length, WebSocketFrame* frame);

// The client's upgrade request for a host and port with a Base64 key.
std::string WebSocket_UpgradeRequest(const char* host, int32_t port, const char* key);
// A new key: the Base64 text of two clock readings, each 8 bytes little-endian.
std::string WebSocket_NewKey(uint64_t first, uint64_t second);
// Checks a client's upgrade request; null and the key on success, else the
// reason ("first packet isn't a HTTP request", "'Upgrade' is not
// 'websocket'", ...).
const char* WebSocket_CheckUpgrade(const uint8_t* data, int64_t length, std::string* key);
// Base64 of the SHA-1 of the key followed by RFC 6455's GUID.
std::string WebSocket_AcceptValue(const std::string& key);
// The server's answer to a key.
std::string WebSocket_UpgradeAnswer(const std::string& key);
