/*
 * Two stores gather text between the debugger's status requests: a queue of formatted notices and
 * one zero-terminated block of console text. Appending drops what does not fit, and writing a
 * store out also empties it, so a text is sent once. The storage itself is kept for reuse until
 * Debug_FreeTexts releases it.
 */
#include "net/debug_messages.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "net/debug_view.h"

namespace {

struct DebugMessage {
  uint32_t category;
  std::string text;
};

constexpr size_t kMaxMessages = 4096;
constexpr size_t kCaptureBlock = 32768;
constexpr size_t kCaptureLimit = 32766;

struct DebugMessagesState {
  std::vector<DebugMessage> queue;  // grows geometrically, from 64 entries
  std::unique_ptr<char[]> capture;  // the 32768-byte block, made on first append
  size_t captureLength = 0;
};
DebugMessagesState g_DebugMessages;

}  // namespace

void Debug_AddMessage(int category, const char* format, ...) {
  DebugMessagesState& s = g_DebugMessages;
  // Checked before formatting, so a full queue keeps its oldest notices and loses the new one.
  if (s.queue.size() >= kMaxMessages) return;
  if (s.queue.capacity() == 0) s.queue.reserve(64);
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  s.queue.push_back({uint32_t(category), text});
}

void Debug_AppendConsoleText(const char* text) {
  DebugMessagesState& s = g_DebugMessages;
  if (!text) return;
  if (!s.capture) {
    s.capture = std::make_unique<char[]>(kCaptureBlock);
    s.capture[0] = 0;
    s.captureLength = 0;
  }
  const size_t n = std::strlen(text);
  // All or nothing: with 32760 bytes held, a text of 6 still fits and one of 7 is dropped whole.
  if (s.captureLength + n > kCaptureLimit) return;
  // The terminator is copied too but not counted, so the next append overwrites it and the block
  // stays one C string.
  std::memcpy(s.capture.get() + s.captureLength, text, n + 1);
  s.captureLength += n;
}

void Debug_WriteMessages(DebugWriter& w) {
  DebugMessagesState& s = g_DebugMessages;
  w.U16(uint16_t(s.queue.size()));
  for (const DebugMessage& m : s.queue) {
    w.U16(uint16_t(m.category));
    w.Text(m.text.c_str());
  }
  s.queue.clear();
}

void Debug_WriteConsoleText(DebugWriter& w) {
  DebugMessagesState& s = g_DebugMessages;
  w.Text(s.capture ? s.capture.get() : "");
  if (s.capture) {
    s.capture[0] = 0;
    s.captureLength = 0;
  }
}

int32_t Debug_ConsoleBlockSize() { return g_DebugMessages.capture ? int32_t(kCaptureBlock) : 0; }
int32_t Debug_MessageCount() { return int32_t(g_DebugMessages.queue.size()); }

void Debug_FreeTexts() {
  DebugMessagesState& s = g_DebugMessages;
  s.queue.clear();
  s.queue.shrink_to_fit();
  s.capture.reset();
  s.captureLength = 0;
}
