// Packet cutting and WebSocket frames on bytes laid out by hand from the
// field lists: the 12-byte packet header (marker, 12, payload length) and
// the frame header (FIN and opcode, mask bit and 7-bit length, 16- or 64-bit
// big-endian length, key).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/network_layer.h"
#include "net/packet_framing.h"
#include "net/web_socket.h"
#include "support/captured_console.h"
#include "support/le_bytes.h"

namespace {

// Wraps a payload the way a sender would: three little-endian words, which make the 12 header
// bytes, then the payload. An empty payload is a valid packet of the header alone.
std::string Framed(const std::string& payload) {
  return LEBytes().U32(0xC0DA5EED).U32(12).U32(uint32_t(payload.size())).Raw(payload.data(), payload.size()).b;
}

// Copies the bytes it is handed, because the pointer may lead into the store, whose contents
// change with later cuts. The context pointer must be a vector of strings, since the cast is
// unchecked.
bool Collect(void* context, const uint8_t* p, int64_t n) {
  static_cast<std::vector<std::string>*>(context)->emplace_back(reinterpret_cast<const char*>(p), size_t(n));
  return true;
}

// One scenario: the byte runs as they arrive from the socket, and the packets that must come out,
// headers included.
struct CutCase {
  const char* name;
  std::vector<std::string> reads;
  std::vector<std::string> packets;
};

}  // namespace

TEST(PacketCut, ReadsBecomePacketsAsTheHeaderSays) {
  // Framed("hello") is 17 bytes, so the pieces of 5, 10 and 2 bytes end once inside the header and
  // once after three payload bytes. Both kinds of partial packet have to wait in the store.
  const std::string a = Framed("hello"), b = Framed("second!"), empty = Framed("");
  // The marker is right but the header length says 13, so these 13 bytes are not treated as a
  // framed packet and reach the callback unchanged, header words and all.
  const std::string odd = LEBytes().U32(0xC0DA5EED).U32(13).U32(1).Raw("x", 1).b;
  const CutCase cases[] = {
      {"three pieces", {a.substr(0, 5), a.substr(5, 10), a.substr(15)}, {a}},
      {"two in one read", {a + b}, {a, b}},
      {"seven unframed bytes", {"1234567"}, {"1234567"}},
      {"second word not 12 goes whole", {odd}, {odd}},
      {"empty payload", {empty}, {empty}},
      {"split inside the header", {b.substr(0, 3), b.substr(3)}, {b}},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh store for each case, since leftover bytes of one case would be joined to the next
    // one's first read. The same store must serve all reads within a case.
    kxPartialStore store;
    std::vector<std::string> got;
    int64_t claimed = 0;
    for (const std::string& r : c.reads)
      EXPECT_EQ(Packet_Cut(store, reinterpret_cast<const uint8_t*>(r.data()), int64_t(r.size()), Collect, &got,
                           &claimed),
                PACKET_CUT_DONE);
    // Each read answers PACKET_CUT_DONE, even one that leaves an unfinished packet behind, so that
    // answer alone does not mean the store is empty. Only after the last read must nothing remain.
    EXPECT_EQ(got, c.packets);
    EXPECT_TRUE(store.bytes.empty());
  }
}

TEST(PacketCut, AHeaderClaimingMoreThanTheLimitStopsTheCut) {
  // The first claim has the top bit set and would be negative as a 32-bit signed number; the
  // second is one byte past the limit. Both are refused with only three payload bytes present, and
  // the claimed size comes back as the unsigned value, 2147483648 for the first.
  for (uint32_t claim : {0x80000000u, uint32_t(kNetworkMaxMessage) + 1}) {
    const std::string h = LEBytes().U32(0xC0DA5EED).U32(12).U32(claim).Raw("abc", 3).b;
    kxPartialStore store;
    std::vector<std::string> got;
    int64_t claimed = 0;
    EXPECT_EQ(Packet_Cut(store, reinterpret_cast<const uint8_t*>(h.data()), int64_t(h.size()), Collect, &got, &claimed),
              PACKET_CUT_TOO_LONG);
    EXPECT_EQ(claimed, int64_t(claim));
    EXPECT_TRUE(got.empty());
  }
}

// A cut with a budget leaves the rest in the store; later passes take it a
// budget at a time without moving what still waits (a large backlog costs
// linear time), in order, and new bytes join behind it.
TEST(PacketCut, APausedCutTakesItsBacklogInPlace) {
  std::string burst, expected;
  for (int i = 0; i < 1000; ++i) {
    burst += Framed(std::to_string(i));
    expected += Framed(std::to_string(i));
  }
  const std::string tail = Framed("last");
  kxPartialStore store;
  std::vector<std::string> got;
  int64_t claimed = 0;
  int32_t budget = 10;
  ASSERT_EQ(Packet_Cut(store, reinterpret_cast<const uint8_t*>(burst.data()), int64_t(burst.size()), Collect, &got,
                       &claimed, &budget),
            PACKET_CUT_PAUSED);
  // The block's address and size must stay the same through every paused pass: packets already
  // taken are not erased from the front, so the vector's size does not tell how many bytes still
  // wait.
  const uint8_t* block = store.bytes.data();
  const size_t kept = store.bytes.size();
  int passes = 1;
  for (PacketCut cut = PACKET_CUT_PAUSED; cut == PACKET_CUT_PAUSED; ++passes) {
    // The budget is passed by pointer and set anew before each pass, so that each one may take ten
    // packets.
    budget = 10;
    cut = Packet_Cut(store, nullptr, 0, Collect, &got, &claimed, &budget);
    if (cut == PACKET_CUT_PAUSED) {
      ASSERT_EQ(store.bytes.data(), block);
      ASSERT_EQ(store.bytes.size(), kept) << "pass " << passes;
    }
  }
  // The first cut took 10 of the 1000 packets and 99 more passes took the other 990. The last of
  // them uses its whole budget too, yet answers done because nothing is left waiting.
  EXPECT_EQ(passes, 100);
  // The pause is taken up again by new bytes too.
  budget = 10;
  ASSERT_EQ(Packet_Cut(store, reinterpret_cast<const uint8_t*>(burst.data()), int64_t(burst.size()), Collect, &got,
                       &claimed, &budget),
            PACKET_CUT_PAUSED);
  // After the second burst 990 packets wait, and the tail makes 991, so a budget of 995 covers
  // them and the cut finishes.
  budget = 995;
  ASSERT_EQ(Packet_Cut(store, reinterpret_cast<const uint8_t*>(tail.data()), int64_t(tail.size()), Collect, &got,
                       &claimed, &budget),
            PACKET_CUT_DONE);
  std::string all;
  for (const std::string& g : got) all += g;
  EXPECT_EQ(all, expected + expected + tail);
  EXPECT_TRUE(store.bytes.empty());
}

TEST(PacketWords, HandshakeWordsAreCheckedWhole) {
  uint8_t client[16], server[12];
  Packet_WriteClientAnswer(client);
  Packet_WriteServerAnswer(server);
  EXPECT_TRUE(Packet_IsClientAnswer(client, 16));
  EXPECT_FALSE(Packet_IsClientAnswer(client, 15));
  EXPECT_TRUE(Packet_IsServerAnswer(server, 12));
  // A single flipped bit must be enough for a refusal.
  server[0] ^= 1;
  EXPECT_FALSE(Packet_IsServerAnswer(server, 12));
  // The length is given because the 18th byte is the terminating zero, which is part of the word
  // and would be lost if the string were built from the literal alone.
  const std::string hello("QV:Dodada-Connect\0", 18);
  EXPECT_TRUE(Packet_IsHello(reinterpret_cast<const uint8_t*>(hello.data()), 18));
  std::string wrong = hello;
  // Index 16 is the last letter, so a comparison that stopped early would still accept this word.
  wrong[16] = 'u';
  EXPECT_FALSE(Packet_IsHello(reinterpret_cast<const uint8_t*>(wrong.data()), 18));
}

TEST(WebSocketFrame, HeadersFollowTheLengthRules) {
  struct Case {
    uint64_t length;
    bool masked;
    std::vector<uint8_t> header;
  } cases[] = {
      {125, false, {0x82, 125}},
      {125, true, {0x82, 0x80 | 125, 0x44, 0x33, 0x22, 0x11}},
      {126, false, {0x82, 126, 0x00, 126}},
      {65535, false, {0x82, 126, 0xFF, 0xFF}},
      {65536, false, {0x82, 127, 0, 0, 0, 0, 0, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    uint8_t out[kWebSocketMaxHeader];
    const int32_t n = WebSocket_WriteHeader(out, 2, c.length, c.masked, 0x11223344);
    EXPECT_EQ(std::vector<uint8_t>(out, out + n), c.header);
  }
}

TEST(WebSocketFrame, ParseReadsWholeFramesOnly) {
  // A masked text frame "Hi" with key 01 02 03 04, by hand.
  const uint8_t masked[] = {0x81, 0x82, 1, 2, 3, 4, 'H' ^ 1, 'i' ^ 2};
  WebSocketFrame f;
  ASSERT_EQ(WebSocket_ParseFrame(masked, sizeof masked, &f), WS_PARSE_FRAME);
  EXPECT_TRUE(f.fin);
  EXPECT_EQ(f.opcode, 1);
  // Two leading bytes plus the four key bytes; a length of 2 needs no extended field.
  EXPECT_EQ(f.headerSize, 6);
  EXPECT_EQ(f.payloadLength, 2u);
  // The parser leaves the payload masked, so the caller applies the key from the frame to its own
  // copy.
  uint8_t body[2] = {masked[6], masked[7]};
  WebSocket_Mask(body, 2, f.key);
  EXPECT_EQ(body[0], 'H');
  EXPECT_EQ(body[1], 'i');
  // Every shorter prefix, the empty one included, must ask for more bytes and not report a frame.
  for (int64_t cut = 0; cut < int64_t(sizeof masked); ++cut)
    EXPECT_EQ(WebSocket_ParseFrame(masked, cut, &f), WS_PARSE_INCOMPLETE) << cut;

  // A 63-bit length is refused from its header alone.
  const uint8_t huge[] = {0x82, 127, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(WebSocket_ParseFrame(huge, sizeof huge, &f), WS_PARSE_TOO_LONG);
  // The length bytes 01 00 00 01 give 16777217, one more than 16 MiB. The FIN bit is clear here,
  // so the limit holds for a single fragment as well.
  const uint8_t overLimit[] = {0x02, 127, 0, 0, 0, 0, 0x01, 0, 0, 1};
  EXPECT_EQ(WebSocket_ParseFrame(overLimit, sizeof overLimit, &f), WS_PARSE_TOO_LONG);
}

TEST(WebSocketUpgrade, RequestsAreCheckedByExactNames) {
  const std::string good =
      "GET / HTTP/1.1\r\nHost: x:1\r\nUpgrade: websocket\r\nConnection: keep-alive, Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
  // A null reason means the request is accepted. Header names are matched by case, so "upgrade"
  // counts as not sent. A wrong value is reported ahead of missing headers: the h2c request also
  // lacks Connection and the key, but the answer names Upgrade.
  struct Case {
    std::string request;
    const char* reason;
  } cases[] = {
      {good, nullptr},
      {"POST / HTTP/1.1\r\n\r\n", "first packet isn't a HTTP request"},
      {"GE", "first packet isn't a HTTP request"},
      {"GET / HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n", "'Sec-WebSocket-Key' was not sent"},
      {"GET / HTTP/1.1\r\nupgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: k\r\n\r\n",
       "'Upgrade' was not sent"},
      {"GET / HTTP/1.1\r\nUpgrade: websocket\r\nconnection: Upgrade\r\nSec-WebSocket-Key: k\r\n\r\n",
       "'Connection' was not sent"},
      {"GET / HTTP/1.1\r\nUpgrade: h2c\r\n\r\n", "'Upgrade' is not 'websocket'"},
      {"GET / HTTP/1.1\r\nConnection: close\r\n\r\n", "'Connection' does not contain 'Upgrade'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    std::string key;
    const char* r = WebSocket_CheckUpgrade(reinterpret_cast<const uint8_t*>(c.request.data()),
                                           int64_t(c.request.size()), &key);
    if (c.reason) { EXPECT_STREQ(r, c.reason); }
    else EXPECT_EQ(r, nullptr);
  }
  std::string key;
  WebSocket_CheckUpgrade(reinterpret_cast<const uint8_t*>(good.data()), int64_t(good.size()), &key);
  EXPECT_EQ(key, "dGhlIHNhbXBsZSBub25jZQ==");
  // The worked example of RFC 6455.
  EXPECT_EQ(WebSocket_AcceptValue(key), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(NetworkDump, LinesOfSixteenBytesWithTheirLetters) {
  CapturedConsole console;
  // The console is a global that would point at a dead local after this test, so it is put back
  // before the test ends. The checks in between are non-fatal, so the restoring line is reached
  // even when one fails.
  tagIConsole* saved = ErrorConsole;
  ErrorConsole = &console;
  // Nineteen bytes: one full line of sixteen and a second of three, at offset 0x10. The label
  // stands on the first line only, and the unprintable last byte shows as a dot.
  const std::string bytes = "0123456789abcdefAB\x01";
  Network_DumpBytes("RCV : ", reinterpret_cast<const uint8_t*>(bytes.data()), int64_t(bytes.size()));
  EXPECT_EQ(console.text, "");  // off unless "-networkdebug" turned it on
  g_Network.dump = true;
  Network_DumpBytes("RCV : ", reinterpret_cast<const uint8_t*>(bytes.data()), int64_t(bytes.size()));
  g_Network.dump = false;
  ErrorConsole = saved;
  EXPECT_EQ(console.text,
            "RCV : 00000000 ::  30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66\t 0 1 2 3 4 5 6 7 8 9 a b c d e f\n"
            "00000010 ::  41 42 01\t A B .\n");
}
