// The async request list: the program's one queue of asynchronous results.
// Every operation whose result arrives later (an HTTP request, a modeless
// dialog, a buffer save or load group, a network packet, a game-pad arrival,
// an audio-group load, a recording) is a record of one singly linked list.
// Producers on any thread fill a record in and mark it finished (state 7);
// once per frame the async pass turns each finished record into an async
// event: its completion callback builds a ds_map and names the event
// subtype, the event runs with `async_load` holding the map, the map is
// destroyed, the cleanup callback runs and the record is deleted.
//
// "HttpMutex" guards the list's structure: record construction (on any
// thread), the async pass and destruction. It is re-entrant and is taken
// before "DsMutex" when both are needed.
#pragma once
#include <atomic>
#include <cstdint>

#include "data/buffer_table.h"
#include "data/ds_tables.h"

struct HTTP_REQ_CONTEXT;

// The ds_map of the async event being performed (the script variable
// `async_load`), -1 between events: the async pass sets it around each event,
// and freeing every data structure clears it.
struct AsyncPassState {
  int32_t asyncLoad = -1;
};
extern AsyncPassState g_AsyncPass;

// Builds the event's map, stores its index through `mapIndex` and returns the
// event subtype (60 and above raise an event).
using AsyncCompletion = int32_t (*)(HTTP_REQ_CONTEXT* record, void* userData, int32_t* mapIndex);
using AsyncCleanup = void (*)(HTTP_REQ_CONTEXT* record);
using AsyncPoll = void (*)(HTTP_REQ_CONTEXT* record);

// Record states.
enum : int32_t {
  REQ_STATE_RUNNING = 1,    // created or running
  REQ_STATE_RECEIVING = 3,  // HTTP response arriving: a progress event each frame
  REQ_STATE_GET_SENT = 5,
  REQ_STATE_POST_SENT = 6,
  REQ_STATE_FINISHED = 7,   // the next async pass raises its event and deletes it
  REQ_STATE_WAIT_POST = 8,  // HTTP requests waiting for a free request thread
  REQ_STATE_WAIT_GET = 9,
  REQ_STATE_WAIT_REQUEST = 10,
};

// Async event subtypes (indexes of the "other" event family).
enum : int32_t {
  ASYNC_EVENT_IMAGE_LOADED = 60,
  ASYNC_EVENT_HTTP = 62,
  ASYNC_EVENT_DIALOG = 63,
  ASYNC_EVENT_NETWORKING = 68,
  ASYNC_EVENT_STEAM = 69,
  ASYNC_EVENT_SAVE_LOAD = 72,
  ASYNC_EVENT_AUDIO_RECORDING = 73,
  ASYNC_EVENT_AUDIO_PLAYBACK = 74,
  ASYNC_EVENT_SYSTEM = 75,
};

struct HTTP_REQ_CONTEXT {
  // Takes "HttpMutex" then "DsMutex"; fills the fields; links the record in
  // at the tail when `append` is set and the list is not empty, else at the
  // head; creates the header map. A data size of 0 makes no block; otherwise
  // the block is filled with 0xFF bytes.
  HTTP_REQ_CONTEXT(const char* url, int32_t dataSize, AsyncCompletion completion, AsyncCleanup cleanup,
                   void* userData, bool append);
  // Frees the data block and the url and destroys the header map. It does not
  // unlink: the async pass or LoadSave_RemoveRequest unlinks first.
  virtual ~HTTP_REQ_CONTEXT();
  HTTP_REQ_CONTEXT(const HTTP_REQ_CONTEXT&) = delete;
  HTTP_REQ_CONTEXT& operator=(const HTTP_REQ_CONTEXT&) = delete;

  HTTP_REQ_CONTEXT* m_pNext = nullptr;
  uint8_t* m_pData = nullptr;
  void* m_pUserData = nullptr;
  char* m_pURL = nullptr;
  AsyncCompletion m_pCompletion = nullptr;
  AsyncCleanup m_pCleanup = nullptr;
  AsyncPoll m_pPoll = nullptr;
  // What the record still owes the game when the runner ends before its
  // event (a queued file to write or read): done, or said, by the shutdown
  // (LoadSave_ClearRequests). It may only read what a request thread does
  // not write: the state and the record's own data once finished.
  AsyncPoll m_pAtShutdown = nullptr;
  uint8_t m_Active = 1;
  // Written by producer threads, read by the async pass: atomic.
  std::atomic<int32_t> m_State{REQ_STATE_RUNNING};
  int32_t m_ID = 0;
  std::atomic<int32_t> m_Status{200};
  int32_t m_HeaderMap = -1;
  DSMadeMap m_HeaderMapMade;  // the header map as made, the one the record frees
  int32_t m_Dialog = 0;
  int32_t m_Capacity = 0;
  std::atomic<int32_t> m_Used{0};
  std::atomic<int32_t> m_ContentLength{-1};
};

// User data of posted events.
struct AsyncPostedEvent {
  int32_t mapIndex;
  int32_t subtype;
  int32_t bufferIndex;  // -1 for none; freed after the event
  // The map and buffer as posted: only they are freed after the event, not
  // what a script that freed them made in their places.
  DSMadeMap map;
  BufferMade buffer;
};

// Appends a finished record carrying a map (destroyed after the event) and
// an event subtype. Callable from any thread and from extension DLLs.
HTTP_REQ_CONTEXT* LoadSave_PostAsyncEvent(int32_t mapIndex, int32_t subtype);
HTTP_REQ_CONTEXT* LoadSave_PostAsyncEventWithBuffer(int32_t mapIndex, int32_t bufferIndex, int32_t subtype);
// Hands the poster and the map builders to the external calls, for the
// libraries' "RegisterCallbacks" (start-up).
void AsyncRequests_InstallHooks();

// The record of that id on the list, or null. Main thread only (records
// leave the list on the main thread).
HTTP_REQ_CONTEXT* LoadSave_FindRequest(int32_t id);

// Unlinks a record and deletes it; a record not in the list is left alone.
// Main thread only.
void LoadSave_RemoveRequest(HTTP_REQ_CONTEXT* record);

// Shutdown: first runs each record's m_pAtShutdown (the work a game queued
// is done or said), then unlinks and deletes every record (running its
// cleanup, not its completion), except HTTP requests whose thread still
// runs: those are switched off and left to end alone.
void LoadSave_ClearRequests();

// The id the next record will get.
int32_t LoadSave_NextRequestId();

// Runs one async event: `async_load` holds `mapIndex` while the event of
// `subtype` runs on sequences and instances.
using AsyncEventRunner = void (*)(int32_t subtype, int32_t mapIndex);

// The async pass over the list (main thread, once per frame): reaps ended
// HTTP threads, then under "HttpMutex" and "DsMutex" calls each active
// record's poll callback, raises progress events for receiving records and,
// for each finished record, unlinks it, runs its completion, raises the
// event, destroys the event's map, runs the cleanup and deletes the record.
void LoadSave_HandleAsyncRequests(AsyncEventRunner runEvent);

// The list head and "HttpMutex", for the request starters and the tests.
HTTP_REQ_CONTEXT* LoadSave_RequestListHead();
void LoadSave_LockRequests();
void LoadSave_UnlockRequests();
