// The buffer table: scripts and other subsystems name buffers by small
// integer ids. An id is valid while 0 <= id < capacity and its entry holds a
// buffer; a deleted buffer's entry is the first candidate for the next one.
// "Buffer_Alloc" guards only the taking of an entry (search, growth,
// reservation); lookups and deletions run on the main thread.
#pragma once
#include <cstdint>

#include "base/mutex.h"
#include "base/status.h"

class IBuffer;
struct RValue;

struct BufferTable {
  IBuffer** entries = nullptr;
  int32_t capacity = 0;  // 0 at start, 32 after the first entry, doubled when full
  int32_t firstFree = 0;  // every entry below it is in use: a search for a free one starts here
  CMutex allocMutex;     // "Buffer_Alloc"
};
extern BufferTable g_BufferTable;

// The first empty entry, growing the table when none is free; its id. The
// caller holds "Buffer_Alloc" until it has stored its buffer there.
int32_t Buffer_AllocSlot();
// A new buffer of a kind (buffer_fast: a Buffer_Fast; fixed, grow, wrap,
// vbuffer: a Buffer_Standard) in a new entry. Any other type raises "Unknown
// buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap,
// buffer_fast, buffer_vbuffer" and gives -1 (no entry taken).
int32_t Buffer_Create(int32_t size, int32_t type, int32_t alignment);
// A buffer over the given memory in a new entry: buffer_fast copies the
// bytes (releasing memory handed over with ownership), the other kinds wrap
// the memory itself with the owns flag. The used size is the size.
int32_t Buffer_CreateFromData(void* memory, int32_t size, bool owns, int32_t type, int32_t alignment);
// Puts an existing buffer into a new entry (the table owns it from then on);
// its id.
int32_t Buffer_Add(IBuffer* buffer);
// The buffer of an id, or null.
IBuffer* Buffer_Get(int32_t id);
// Deletes the buffer of a valid id and empties the entry; other ids are
// ignored.
void Buffer_Free(int32_t id);
// A buffer the runtime made for scripts to read for a while (a network
// packet, a recorded block, until its async event has run) and frees
// afterwards. Scripts may free it meanwhile and make a buffer of their own,
// which takes the same id: the runtime then frees nothing. So it keeps the
// buffer's serial beside the id and frees only the buffer that still holds
// both.
struct BufferMade {
  int32_t id = -1;
  uint64_t serial = 0;
};
// The buffer that an id names now (id -1 and no serial when none).
BufferMade Buffer_Made(int32_t id);
// Buffer_Free of that buffer when its id still holds it.
void Buffer_FreeMade(const BufferMade& made);
// The number of entries that hold a buffer.
int32_t Buffer_CountInUse();
// IBuffer::WriteArray of bytes / IBuffer::Write of a typed value on the
// buffer of an id; an id that names no buffer raises "Illegal Buffer Index
// %d" and gives -1.
StatusCode Buffer_WriteBytes(int32_t id, const void* memory, int32_t length);
StatusCode Buffer_WriteValue(int32_t id, int32_t type, RValue* value);
