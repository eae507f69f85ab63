/*
 * Keeps buffers in a growing array of pointers whose index is the id. The creating functions build
 * the buffer first and hand it to Publish, which finds an entry and stores the pointer under one
 * hold of the mutex. Lookups by id go through Buffer_Get, whose range check turns a bad id into
 * null. A freed id is handed out again, so code that keeps an id for long pairs it with the
 * buffer's serial.
 */
#include "data/buffer_table.h"

#include <cstring>

#include "base/memory_manager.h"
#include "data/buffer.h"
#include "value/script_error.h"

BufferTable g_BufferTable;

namespace {

// The entry's owner until it is stored: a buffer made before its entry is
// published, deleted when a script error unwinds first.
int32_t Publish(IBuffer* buffer) {
  struct Owner {
    IBuffer* b;
    ~Owner() { delete b; }
  } owner{buffer};
  CMutexLock lock(g_BufferTable.allocMutex);  // the entry is taken before another search
  const int32_t id = Buffer_AllocSlot();
  g_BufferTable.entries[id] = owner.b;
  // With null here the owner's destructor deletes nothing, so the buffer now in the table outlives
  // this call.
  owner.b = nullptr;
  return id;
}

}  // namespace

int32_t Buffer_AllocSlot() {
  BufferTable& t = g_BufferTable;
  // Publish already holds this mutex when it calls, so the lock has to be re-entrant for its
  // thread.
  CMutexLock lock(t.allocMutex);
  for (int32_t i = t.firstFree; i < t.capacity; ++i)
    if (!t.entries[i]) {
      t.firstFree = i + 1;
      return i;
    }
  // No entry is free, so the new id is the first one past the old end. With 32 entries in use the
  // id is 32, the capacity becomes 64 and the next search starts at 33.
  const int32_t id = t.capacity;
  t.firstFree = id + 1;
  const int32_t capacity = t.capacity ? t.capacity * 2 : 32;
  auto** grown = static_cast<IBuffer**>(KX_ALLOC(sizeof(IBuffer*) * size_t(capacity)));
  if (t.entries) std::memcpy(grown, t.entries, sizeof(IBuffer*) * size_t(t.capacity));
  KX_FREE(t.entries);
  t.entries = grown;
  t.capacity = capacity;
  return id;
}

int32_t Buffer_Create(int32_t size, int32_t type, int32_t alignment) {
  IBuffer* buffer = nullptr;
  switch (type) {
    case buffer_fast: buffer = new Buffer_Fast(size, type, alignment); break;
    case buffer_fixed:
    case buffer_grow:
    case buffer_wrap:
    case buffer_vbuffer: buffer = new Buffer_Standard(size, type, alignment); break;
    default:
      VM_Error("Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, buffer_vbuffer");
      return -1;
  }
  return Publish(buffer);
}

int32_t Buffer_CreateFromData(void* memory, int32_t size, bool owns, int32_t type, int32_t alignment) {
  IBuffer* buffer = nullptr;
  if (type == buffer_fast) {
    buffer = new Buffer_Fast(size, type, alignment);
    (void)buffer->WriteArray(eBuffer_U8, memory, size);  // (the bytes fit: the buffer is made of their size)
    // The fast buffer holds its own copy by now, so memory handed over has no further use; a
    // wrapping buffer gets the owns flag instead.
    if (owns) KX_FREE(memory);
  } else {
    buffer = new Buffer_Standard(memory, size, type, alignment, owns);
  }
  buffer->m_UsedSize = buffer->m_Size;
  return Publish(buffer);
}

int32_t Buffer_Add(IBuffer* buffer) { return Publish(buffer); }

IBuffer* Buffer_Get(int32_t id) {
  return id >= 0 && id < g_BufferTable.capacity ? g_BufferTable.entries[id] : nullptr;
}

void Buffer_Free(int32_t id) {
  IBuffer* buffer = Buffer_Get(id);
  if (!buffer) return;
  {
    // Buffers are made on other threads too; the slot search reads these.
    CMutexLock lock(g_BufferTable.allocMutex);
    g_BufferTable.entries[id] = nullptr;
    // Moving the start back keeps the entries below it all in use. Freeing 3 while the search
    // starts at 10 sets it to 3; freeing 12 leaves 10.
    if (id < g_BufferTable.firstFree) g_BufferTable.firstFree = id;
  }
  // Deleted after the entry is emptied and the lock released, so the destructor runs without
  // holding up other threads' allocations.
  delete buffer;
}

BufferMade Buffer_Made(int32_t id) {
  CMutexLock lock(g_BufferTable.allocMutex);  // the table may grow on another thread
  const IBuffer* buffer = Buffer_Get(id);
  return buffer ? BufferMade{id, buffer->m_Serial} : BufferMade{};
}

void Buffer_FreeMade(const BufferMade& made) {
  const IBuffer* buffer = Buffer_Get(made.id);
  // A reused id holds a buffer with another serial, which stays untouched.
  if (buffer && buffer->m_Serial == made.serial) Buffer_Free(made.id);
}

int32_t Buffer_CountInUse() {
  int32_t n = 0;
  for (int32_t i = 0; i < g_BufferTable.capacity; ++i) n += g_BufferTable.entries[i] != nullptr;
  return n;
}

StatusCode Buffer_WriteBytes(int32_t id, const void* memory, int32_t length) {
  IBuffer* buffer = Buffer_Get(id);
  if (!buffer) {
    VM_Error("Illegal Buffer Index %d", id);
    return -1;
  }
  return buffer->WriteArray(eBuffer_U8, memory, length);
}

StatusCode Buffer_WriteValue(int32_t id, int32_t type, RValue* value) {
  IBuffer* buffer = Buffer_Get(id);
  if (!buffer) {
    VM_Error("Illegal Buffer Index %d", id);
    return -1;
  }
  return buffer->Write(type, value);
}
