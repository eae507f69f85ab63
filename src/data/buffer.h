// IBuffer: the byte buffer of the buffer built-ins (the operations the value
// and instance serialisation use).
#pragma once
#include "value/rvalue.h"

enum BufferDataType : int {
  eBuffer_U8 = 1,
  eBuffer_S8 = 2,
  eBuffer_U16 = 3,
  eBuffer_S16 = 4,
  eBuffer_U32 = 5,
  eBuffer_S32 = 6,
  eBuffer_F16 = 7,
  eBuffer_F32 = 8,
  eBuffer_F64 = 9,
  eBuffer_Bool = 10,
  eBuffer_String = 11,
  eBuffer_U64 = 12,
  eBuffer_Text = 13,
};

class IBuffer {
 public:
  virtual ~IBuffer() = default;
  // Converts the value (a real or an int64; a string for eBuffer_String) to the
  // data type and writes it at the position, which advances.
  virtual int Write(int type, RValue* value) = 0;
  // Reads one item of the data type into the value (a real for numeric types,
  // an int64 for eBuffer_U64, a string for eBuffer_String).
  virtual int Read(int type, RValue* out) = 0;

  // Writes the text with its terminating zero as eBuffer_String.
  int WriteString(const char* text);
  // Reads an eBuffer_String item; a new allocator copy the caller frees
  // (null when the item is not a string).
  char* ReadString();
};
