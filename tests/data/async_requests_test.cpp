// The async request list: posted events, their order, ids and the pass that
// turns finished records into events.
#include <gtest/gtest.h>

#include <vector>

#include "data/async_requests.h"

namespace {

struct Seen {
  int32_t subtype, map;
};
std::vector<Seen> g_seen;

// Passed to the pass as its event handler; it keeps the events in the order they are raised.
void Record(int32_t subtype, int32_t map) { g_seen.push_back({subtype, map}); }

int32_t g_cleanups = 0;
int32_t NoEvent(HTTP_REQ_CONTEXT*, void*, int32_t* map) {
  *map = 77;
  return 59;  // below 60: no event, the map is still released
}
void CountCleanup(HTTP_REQ_CONTEXT*) { ++g_cleanups; }

}  // namespace

TEST(AsyncRequests, PostedEventsRunInPostingOrderAndAreDeleted) {
  g_seen.clear();
  // Ids go on counting across tests, so the expected ones are taken relative to the next id.
  int32_t firstId = LoadSave_NextRequestId();
  HTTP_REQ_CONTEXT* a = LoadSave_PostAsyncEvent(5, ASYNC_EVENT_SYSTEM);
  HTTP_REQ_CONTEXT* b = LoadSave_PostAsyncEventWithBuffer(6, 3, ASYNC_EVENT_SAVE_LOAD);
  EXPECT_EQ(a->m_ID, firstId);
  EXPECT_EQ(b->m_ID, firstId + 1);
  // A posted event needs no transfer: it starts out finished and the very next pass delivers it.
  EXPECT_EQ(a->m_State, REQ_STATE_FINISHED);

  LoadSave_HandleAsyncRequests(Record);
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[0].subtype, ASYNC_EVENT_SYSTEM);
  EXPECT_EQ(g_seen[0].map, 5);
  EXPECT_EQ(g_seen[1].subtype, ASYNC_EVENT_SAVE_LOAD);
  EXPECT_EQ(g_seen[1].map, 6);
  EXPECT_EQ(LoadSave_RequestListHead(), nullptr);
  // A second pass finds an empty list, so no event is raised twice.
  LoadSave_HandleAsyncRequests(Record);
  EXPECT_EQ(g_seen.size(), 2u);
}

TEST(AsyncRequests, InactiveAndUnfinishedRecordsStayAndLowSubtypesRaiseNothing) {
  g_seen.clear();
  g_cleanups = 0;
  // Constructing a record also links it into the request list, so no separate call adds it.
  auto* waiting = new HTTP_REQ_CONTEXT("x", 16, NoEvent, CountCleanup, nullptr, false);
  auto* inactive = new HTTP_REQ_CONTEXT(nullptr, 0, NoEvent, CountCleanup, nullptr, false);
  inactive->m_Active = 0;
  inactive->m_State = REQ_STATE_FINISHED;
  EXPECT_EQ(waiting->m_pData[15], 0xFF);
  EXPECT_EQ(waiting->m_Status, 200);

  LoadSave_HandleAsyncRequests(Record);
  // One record is unfinished and the other inactive, so the pass cleans up neither.
  EXPECT_EQ(g_cleanups, 0);
  waiting->m_State = REQ_STATE_FINISHED;
  LoadSave_HandleAsyncRequests(Record);
  EXPECT_EQ(g_cleanups, 1);
  EXPECT_TRUE(g_seen.empty());
  EXPECT_EQ(LoadSave_RequestListHead(), inactive);  // never reaped while inactive
  // The list is shared, so the record must be taken out by hand or it would stay for later tests.
  LoadSave_RemoveRequest(inactive);
  EXPECT_EQ(LoadSave_RequestListHead(), nullptr);
}
