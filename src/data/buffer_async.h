// Asynchronous buffer saves and loads: buffer_save_async and
// buffer_load_async queue file work, alone or inside a named group opened by
// buffer_async_group_begin and closed by buffer_async_group_end; a queued
// group becomes one request of the async request list, whose work runs on
// the main thread at the next async pass and whose result arrives as async
// event 72 with a map of "id", "status" (1 when every file was saved or
// loaded) and "error" (0).
//
// A save copies its bytes when it is asked for (clamped to the buffer), so
// the buffer may change or go before the write. A load raises its buffer's
// reference count until the event, so the buffer cannot be deleted meanwhile.
#pragma once
#include <cstdint>

#include "data/async_requests.h"

// One queued file of a group (saves and loads keep separate lists, newest
// first).
struct BufferAsyncEntry {
  BufferAsyncEntry* next;
  int32_t bufferId;  // loads only
  char* fileName;
  uint8_t* data;     // saves only: the bytes to write
  int32_t size;      // saves: bytes of data; loads: file bytes to load, -1 all
  int32_t offset;    // loads: where the bytes go in the buffer
};

struct ASYNC_SAVE_LOAD_REQ_CONTEXT : HTTP_REQ_CONTEXT {
  ASYNC_SAVE_LOAD_REQ_CONTEXT(BufferAsyncEntry* entries, const char* groupName, bool isSave);
  // Releases every entry and the group name.
  ~ASYNC_SAVE_LOAD_REQ_CONTEXT() override;

  BufferAsyncEntry* m_pEntries;
  char* m_pGroupName;
  bool m_IsSave;
  int32_t m_SaveStatus = 1;
  int32_t m_SaveError = 0;
};

// The open group and the options of buffer_async_group_option.
struct BufferAsyncGroup {
  char* name = nullptr;  // null while no group is open
  BufferAsyncEntry* saves = nullptr;
  BufferAsyncEntry* loads = nullptr;
  char* subtitle = nullptr;
  char* slotTitle = nullptr;
  bool showDialog = false;
  int32_t savePadIndex = 0;
  int32_t saveSlotSize = 0;
  int32_t outOfSpaceMessage = 0;
  int32_t accountIndex = -1;
};
extern BufferAsyncGroup g_BufferAsyncGroup;

// Moves the entries into a new request on the list; its id, or -1 for a
// load group that mixes bundle and save-area files (raised as a script
// error; the entries are then released).
int32_t AsyncSaveLoad_Submit(bool isSave, BufferAsyncEntry* entries, const char* groupName);
// The request's per-frame callback: does every file of the group at once.
void AsyncSaveLoad_Run(HTTP_REQ_CONTEXT* request);
// The completion: lowers the loads' reference counts and builds the map of
// event 72.
int32_t AsyncSaveLoad_Complete(HTTP_REQ_CONTEXT* request, void* userData, int32_t* mapIndex);
// Closes an open group, dropping what it queued (shutdown, tests).
void BufferAsync_Reset();

// The five built-ins (registered with the other buffer built-ins).
struct RValue;
class KXObjectBase;
void F_BufferSaveAsync(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void F_BufferLoadAsync(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void F_BufferAsyncGroupBegin(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void F_BufferAsyncGroupEnd(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void F_BufferAsyncGroupOption(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
