// CTextBuffer: the growable character buffer the object core builds texts
// in (replacement results, struct texts, property listings). The text is
// always zero-terminated once anything was appended; an empty buffer has no
// block at all.
//
// Growth rule (Reserve): when fewer than n bytes are free (the terminating
// zero counted), the capacity becomes 1.5 x the old capacity (1.5 x n for an
// empty buffer), raised to 1.5 x (length + n) when still short.
#pragma once
#include <cstddef>

struct RValue;

class CTextBuffer {
 public:
  CTextBuffer() = default;
  ~CTextBuffer();
  CTextBuffer(const CTextBuffer&) = delete;
  CTextBuffer& operator=(const CTextBuffer&) = delete;

  // Makes room for n more bytes (terminating zero included) and returns the
  // position to write them at, the end of the current text.
  char* Reserve(int n);
  // The same growth, for callers that write themselves.
  void Grow(int n) { Reserve(n); }
  // Appends a text; null appends nothing.
  void Append(const char* text);
  void Append(const char* text, size_t length);
  void AppendChar(char c);
  // Appends the value's display text. An undefined value is the script
  // error "unable to add undefined to a string" and appends nothing.
  void AppendValue(const RValue* value);
  // Appends printf-style formatted text and returns the whole text.
  const char* Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Frees the text; capacity and length 0.
  void Clear();

  const char* Text() const { return m_text ? m_text : ""; }

  char* m_text = nullptr;
  int m_capacity = 0;
  int m_length = 0;
};

// Append to a caller's fixed buffer of size bytes that holds a terminated
// text; what does not fit is dropped, the text stays terminated.
void Text_AppendChar(char* buffer, size_t size, char c);
void Text_AppendString(char* buffer, size_t size, const char* text);
