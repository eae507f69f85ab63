/*
 * Keeps one heap block with a text and its length, and adds pieces at the end. The appending
 * methods get room from Reserve, write at the old end and then move m_length on. A value's text is
 * built in a scratch block first, while Printf formats straight into the free part and retries in
 * a larger block until the result fits. The two free functions at the end work on a caller's fixed
 * buffer and share no state with the class.
 */
#include "value/text_buffer.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/memory_manager.h"
#include "value/rvalue.h"
#include "value/script_error.h"

namespace {

// Replaces the block by one of the new capacity, keeping the text.
void Resize(CTextBuffer* b, int capacity) {
  // The copy below takes the whole old capacity, so the new one must not be smaller; both callers
  // only grow.
  auto* block = static_cast<char*>(KX_ALLOC(static_cast<size_t>(capacity)));
  if (b->m_text) {
    std::memcpy(block, b->m_text, static_cast<size_t>(b->m_capacity));
    KX_FREE(b->m_text);
  }
  b->m_text = block;
  b->m_capacity = capacity;
}

}  // namespace

CTextBuffer::~CTextBuffer() { Clear(); }

void CTextBuffer::Clear() {
  if (m_text) KX_FREE(m_text);
  m_text = nullptr;
  m_capacity = 0;
  m_length = 0;
}

char* CTextBuffer::Reserve(int n) {
  // One byte beyond n is kept spare. Two characters appended to an empty buffer ask for n = 3: the
  // capacity becomes 3 * 3 / 2 = 4, and 4 - 0 - 1 = 3 is just enough.
  if (m_capacity - m_length - 1 < n || !m_text) {
    int capacity = m_text ? m_capacity * 3 / 2 : n * 3 / 2;
    if (capacity < m_length + n) capacity = (m_length + n) * 3 / 2;
    if (capacity < m_length + n + 1) capacity = m_length + n + 1;  // tiny n: 1.5 x 1 would leave no room
    Resize(this, capacity);
  }
  return m_text + m_length;
}

void CTextBuffer::Append(const char* text, size_t length) {
  // Reserve may free the old block before the copy, so text must not point into this buffer.
  char* p = Reserve(static_cast<int>(length) + 1);
  std::memcpy(p, text, length);
  m_length += static_cast<int>(length);
  m_text[m_length] = '\0';
}

void CTextBuffer::Append(const char* text) {
  if (text) Append(text, std::strlen(text));
}

void CTextBuffer::AppendChar(char c) {
  char* p = Reserve(2);
  p[0] = c;
  p[1] = '\0';
  ++m_length;
}

void CTextBuffer::AppendValue(const RValue* value) {
  if (value->Kind() == KIND_UNDEFINED) {
    VM_Error("unable to add undefined to a string");
    return;
  }
  struct Scratch {
    size_t capacity = 256;
    char* block = static_cast<char*>(KX_ALLOC(256));
    ~Scratch() { KX_FREE(block); }  // also when a struct's toString raises a script error
  } scratch;
  char* write = scratch.block;
  // The call may move the block, so it gets the address of scratch.block; the destructor then
  // frees the block in use, and write - block is the length made.
  RValue_AppendText(&scratch.block, &write, &scratch.capacity, value);
  Append(scratch.block, static_cast<size_t>(write - scratch.block));
}

const char* CTextBuffer::Printf(const char* format, ...) {
  const int formatLength = static_cast<int>(std::strlen(format));
  Reserve(formatLength > 16 ? formatLength : 16);
  m_text[m_length] = '\0';
  for (;;) {
    const int room = m_capacity - m_length - 1;
    va_list args;
    // vsnprintf uses up the argument list, so each attempt starts it again.
    va_start(args, format);
    const int n = std::vsnprintf(m_text + m_length, static_cast<size_t>(room), format, args);
    va_end(args);
    if (n >= 0 && n < room) {
      m_length += n;
      m_text[m_length] = '\0';
      return m_text;
    }
    if (n < 0) {  // a formatting error: keep what was there
      m_text[m_length] = '\0';
      return m_text;
    }
    // The growth does not use n, so a long result may take several rounds. With "%s" on an empty
    // buffer the capacity is 24; a 30-character argument does not fit, d is 24 + 48 = 72 and the
    // next capacity 72 * 3 / 2 = 108.
    const int d = m_capacity + (formatLength > 32 ? formatLength : 32) * 3 / 2;
    int capacity = (m_capacity ? m_capacity : d) * 3 / 2;
    if ((d + m_length) * 3 / 2 > capacity) capacity = (d + m_length) * 3 / 2;
    Resize(this, capacity);
  }
}

void Text_AppendChar(char* buffer, size_t size, char c) {
  const size_t length = strnlen(buffer, size);
  // This also covers size 0 and a buffer with no zero in its size bytes, where strnlen gives size.
  if (length + 1 >= size) return;
  buffer[length] = c;
  buffer[length + 1] = '\0';
}

void Text_AppendString(char* buffer, size_t size, const char* text) {
  const size_t length = strnlen(buffer, size);
  if (!text || length + 1 >= size) return;
  size_t n = std::strlen(text);
  // The cut is made by bytes: "xyz" added to "abcde" in 8 bytes has room for 2 and gives
  // "abcdexy".
  if (n > size - length - 1) n = size - length - 1;
  std::memcpy(buffer + length, text, n);
  buffer[length + n] = '\0';
}
