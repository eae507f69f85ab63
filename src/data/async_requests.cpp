/*
 * Keeps a linked list of asynchronous results and turns the finished ones into script events.
 * Constructing a record links it in; whoever produces the result moves its state on, and
 * LoadSave_HandleAsyncRequests later takes finished records out, runs their callbacks and the
 * event, and deletes them. Posted events are records that are already finished when other threads
 * can first see them. Changes to the list are made under httpMutex, which is taken before the data
 * structure lock.
 */
#include "data/async_requests.h"

#include <cstring>

#include "data/http_requests.h"
#include "base/id_counter.h"
#include "base/memory_manager.h"
#include "base/mutex.h"
#include "base/text_conversions.h"
#include "data/buffer_table.h"
#include "data/ds_tables.h"
#include "vm/dll_calls.h"

constinit AsyncPassState g_AsyncPass;

namespace {

// Module state of the request list.
struct AsyncRequestState {
  HTTP_REQ_CONTEXT* head = nullptr;
  HTTP_REQ_CONTEXT* tail = nullptr;  // the last record, or null when not known (found again by a walk)
  int32_t nextId = 0;
  CMutex httpMutex;  // "HttpMutex", made on first use
};
AsyncRequestState g_AsyncRequests;

// The posted map, while its index still holds it (a script that destroyed
// it before the event may have made another there: the event then has
// none). An index that named no map when posted is passed on as it is.
int32_t PostedCompletion(HTTP_REQ_CONTEXT*, void* userData, int32_t* mapIndex) {
  auto* posted = static_cast<AsyncPostedEvent*>(userData);
  *mapIndex = posted->mapIndex;
  if (posted->map.index >= 0 && DS_MapMade(posted->mapIndex).serial != posted->map.serial) *mapIndex = -1;
  return posted->subtype;
}

// Clearing m_pUserData at the end makes a second call for the same record do nothing.
void PostedCleanup(HTTP_REQ_CONTEXT* record) {
  auto* posted = static_cast<AsyncPostedEvent*>(record->m_pUserData);
  if (!posted) return;
  DS_MapDestroyMade(posted->map);  // the async pass has usually done it already
  Buffer_FreeMade(posted->buffer);
  delete posted;
  record->m_pUserData = nullptr;
}

}  // namespace

HTTP_REQ_CONTEXT::HTTP_REQ_CONTEXT(const char* url, int32_t dataSize, AsyncCompletion completion,
                                   AsyncCleanup cleanup, void* userData, bool append) {
  CMutexLock http(g_AsyncRequests.httpMutex);
  DSLock ds;
  if (dataSize > 0) {
    m_pData = static_cast<uint8_t*>(MemoryManager::Alloc(size_t(dataSize), __FILE__, __LINE__, false));
    if (m_pData) std::memset(m_pData, 0xFF, size_t(dataSize));
  }
  // A failed allocation leaves a capacity of 0, not the size that was asked for.
  m_Capacity = m_pData ? dataSize : 0;
  m_pUserData = userData;
  if (url) m_pURL = Common_CopyText(url);
  m_pCompletion = completion;
  m_pCleanup = cleanup;
  m_ID = IdCounter_Take(g_AsyncRequests.nextId, 0);
  // Appending keeps records in the order they were made; without it the newest goes first.
  if (append && g_AsyncRequests.head) {
    HTTP_REQ_CONTEXT* tail = g_AsyncRequests.tail;
    // The tail is unknown after the last record was unlinked. The walk finds it once, and the
    // assignment below remembers it for the next append.
    if (!tail)
      for (tail = g_AsyncRequests.head; tail->m_pNext;) tail = tail->m_pNext;
    tail->m_pNext = this;
    g_AsyncRequests.tail = this;
  } else {
    m_pNext = g_AsyncRequests.head;
    g_AsyncRequests.head = this;
    // Only a record with nothing behind it is also the last; otherwise the tail stays as it was,
    // known or not.
    if (!m_pNext) g_AsyncRequests.tail = this;
  }
  m_HeaderMap = DS_MapCreate();
  m_HeaderMapMade = DS_MapMade(m_HeaderMap);
}

HTTP_REQ_CONTEXT::~HTTP_REQ_CONTEXT() {
  CMutexLock http(g_AsyncRequests.httpMutex);
  KX_FREE(m_pData);
  KX_FREE(m_pURL);
  if (m_HeaderMap != -1) {
    DSLock ds;
    DS_MapDestroyMade(m_HeaderMapMade);
    m_HeaderMap = -1;
  }
}

HTTP_REQ_CONTEXT* LoadSave_PostAsyncEventWithBuffer(int32_t mapIndex, int32_t bufferIndex, int32_t subtype) {
  // The identities of map and buffer are taken at posting time, so PostedCompletion and
  // PostedCleanup can tell them from later ones under the same index.
  auto* posted = new AsyncPostedEvent{mapIndex, subtype, bufferIndex, DS_MapMade(mapIndex),
                                      bufferIndex >= 0 ? Buffer_Made(bufferIndex) : BufferMade{}};
  // Held across construction and the state change: the constructor links the record in as running,
  // and the pass, which needs this mutex, first sees it as finished. The returned pointer is good
  // only until the pass deletes the record.
  CMutexLock http(g_AsyncRequests.httpMutex);
  auto* record = new HTTP_REQ_CONTEXT(nullptr, 0, PostedCompletion, PostedCleanup, posted, true);
  record->m_State = REQ_STATE_FINISHED;
  return record;
}

HTTP_REQ_CONTEXT* LoadSave_PostAsyncEvent(int32_t mapIndex, int32_t subtype) {
  return LoadSave_PostAsyncEventWithBuffer(mapIndex, -1, subtype);
}

void LoadSave_RemoveRequest(HTTP_REQ_CONTEXT* record) {
  CMutexLock http(g_AsyncRequests.httpMutex);
  // Walking by the address of each link lets the head be removed like any other record.
  for (HTTP_REQ_CONTEXT** link = &g_AsyncRequests.head; *link; link = &(*link)->m_pNext) {
    if (*link == record) {
      *link = record->m_pNext;
      // The record before it is not looked up; null makes the next append search for the new tail.
      if (record == g_AsyncRequests.tail) g_AsyncRequests.tail = nullptr;
      // m_pCleanup is not called on this path, so the user data is left to the caller.
      delete record;
      return;
    }
  }
}

void LoadSave_ClearRequests() {
  LoadSave_ReapHttpThreads();
  CMutexLock http(g_AsyncRequests.httpMutex);
  DSLock ds;
  for (HTTP_REQ_CONTEXT** link = &g_AsyncRequests.head; *link;) {
    HTTP_REQ_CONTEXT* record = *link;
    const int32_t state = record->m_State.load();
    // An HTTP record that is neither finished nor queued for a thread may still be in use by one,
    // so it must not be deleted here.
    const bool threadRuns = dynamic_cast<HTTP_REQ_CONTEXT_WIN32*>(record) && state != REQ_STATE_FINISHED &&
                            state != REQ_STATE_WAIT_GET && state != REQ_STATE_WAIT_POST &&
                            state != REQ_STATE_WAIT_REQUEST;
    if (record->m_Active && record->m_pAtShutdown) {
      const AsyncPoll owed = record->m_pAtShutdown;
      record->m_pAtShutdown = nullptr;  // (once, also for a record left to its thread)
      owed(record);
    }
    if (threadRuns) {
      // The async pass skips inactive records. This one stays linked, and link moves past it to
      // the next.
      record->m_Active = 0;
      link = &record->m_pNext;
      continue;
    }
    *link = record->m_pNext;
    if (record == g_AsyncRequests.tail) g_AsyncRequests.tail = nullptr;
    if (record->m_pCleanup) record->m_pCleanup(record);
    delete record;
  }
}

HTTP_REQ_CONTEXT* LoadSave_FindRequest(int32_t id) {
  CMutexLock http(g_AsyncRequests.httpMutex);
  for (HTTP_REQ_CONTEXT* r = g_AsyncRequests.head; r; r = r->m_pNext)
    if (r->m_ID == id) return r;
  return nullptr;
}

int32_t LoadSave_NextRequestId() {
  CMutexLock http(g_AsyncRequests.httpMutex);
  return g_AsyncRequests.nextId;
}

// Takes no lock itself: a caller that walks the list holds the mutex through the two functions
// below.
HTTP_REQ_CONTEXT* LoadSave_RequestListHead() { return g_AsyncRequests.head; }
void LoadSave_LockRequests() { g_AsyncRequests.httpMutex.Lock(); }
void LoadSave_UnlockRequests() { g_AsyncRequests.httpMutex.Unlock(); }

void LoadSave_HandleAsyncRequests(AsyncEventRunner runEvent) {
  LoadSave_ReapHttpThreads();
  // Held while event scripts run. The mutex is re-entrant, so a script can post a new record from
  // this thread, while other threads that post wait for the pass to end.
  CMutexLock http(g_AsyncRequests.httpMutex);
  DSLock ds;
  HTTP_REQ_CONTEXT* record = g_AsyncRequests.head;
  while (record) {
    if (!record->m_Active) {
      record = record->m_pNext;
      continue;
    }
    // Polling comes before the state is read, so a record finished by its own poll gets its event
    // in this same pass.
    if (record->m_pPoll) record->m_pPoll(record);
    int32_t state = record->m_State.load();
    if (state == REQ_STATE_RECEIVING && record->m_pCompletion) {
      int32_t map = DS_MapCreateFromPairs(5, "id", double(record->m_ID), nullptr, "status", 1.0, nullptr, "url",
                                          0.0, record->m_pURL, "contentLength", double(record->m_ContentLength.load()),
                                          nullptr, "sizeDownloaded", double(record->m_Used.load()), nullptr);
      const DSMadeMap made = DS_MapMade(map);
      if (runEvent) runEvent(ASYNC_EVENT_HTTP, map);
      // The progress map lives for its event only, like every event map
      // (and only it goes: the script may have destroyed it and made its
      // own under its index).
      DS_MapDestroyMade(made);
    } else if (state == REQ_STATE_FINISHED) {
      // Unlinked before any callback or script runs, so code that searches or clears the list
      // meanwhile cannot reach this record and delete it a second time.
      for (HTTP_REQ_CONTEXT** link = &g_AsyncRequests.head; *link; link = &(*link)->m_pNext) {
        if (*link == record) {
          *link = record->m_pNext;
          if (record == g_AsyncRequests.tail) g_AsyncRequests.tail = nullptr;
          break;
        }
      }
      int32_t map = -1;
      // A record without a completion gets subtype 0, which is below 60: no event runs, but
      // cleanup and deletion still do.
      int32_t subtype = record->m_pCompletion ? record->m_pCompletion(record, record->m_pUserData, &map) : 0;
      const DSMadeMap made = DS_MapMade(map);
      if (subtype >= 60 && runEvent) runEvent(subtype, map);
      DS_MapDestroyMade(made);
      if (record->m_pCleanup) record->m_pCleanup(record);
      delete record;
      record = g_AsyncRequests.head;  // callbacks may have changed the list
      continue;
    }
    record = record->m_pNext;
  }
}

void AsyncRequests_InstallHooks() {
  DLLLibraryCallbacks callbacks;
  callbacks.postAsyncEvent = LoadSave_PostAsyncEvent;
  callbacks.createMapFromPairs = DS_MapCreateFromPairs;
  callbacks.putReal = DS_MapPutReal;
  callbacks.putString = DS_MapPutString;
  DLL_InstallLibraryCallbacks(callbacks);
}
