/*
 * Connects script calls to the client's stats, achievements and leaderboards. Stat changes are
 * accepted once the stats broadcast has set statsReceived; they mark statsChanged, and
 * Steam_UserStats_Update later stores them together. Leaderboard calls name a board by text, which
 * must first become a handle: a known board is used at once, while an unknown one starts a find
 * and the operation waits in g_Stats.pending for OnFound. Uploads report through a posted event,
 * and downloads fill an HTTP_REQ_CONTEXT that LeaderboardDownloadToMap turns into one.
 * Steam_UserStats_Init has to run first, as it adds the broadcasts and asks for the stats.
 */
#include "services/steam_user_stats.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/id_counter.h"
#include "base/console.h"
#include "base/text_encodings.h"
#include "data/async_requests.h"
#include "data/buffer.h"
#include "data/buffer_table.h"
#include "data/ds_tables.h"
#include "services/steam_client.h"

namespace {

constexpr int kNameBytes = 128;
constexpr int kMaxEntries = 100;
constexpr int kMaxDetails = 64;
// 64 details of 4 bytes make 256 bytes, the limit named in the message of Steam_UploadScore.
constexpr int kMaxDetailBytes = kMaxDetails * 4;

// A record exists from the moment a find is issued, which keeps a second call from issuing
// another. The handle means something only once `found` is true. Records move when the vector
// grows or another one is removed, so a pointer to one must not be kept across such calls.
struct LeaderboardRecord {
  SteamLeaderboard_t handle = 0;
  char name[kNameBytes] = {};
  bool found = false;
  bool createRequested = false;
};

// One queued call, of either kind. With isPost set, score, postId and details count; otherwise
// requestType, start, end and requestId do.
struct PendingOp {
  char name[kNameBytes] = {};
  bool isPost = false;
  int32_t requestType = 0, start = 0, end = 0;
  int32_t score = 0;
  int32_t requestId = 0;  // download: the request that carries the result
  int32_t postId = 0;
  std::vector<int32_t> details;
};

// The data block of a download request.
struct SteamLeaderboardDownload {
  // This layout is put over the raw bytes of a request with a cast, so it has to stay plain data
  // of fixed size, without strings or vectors. The details alone take 100 * (4 + 256) = 26000
  // bytes.
  SteamLeaderboard_t handle;
  char name[kNameBytes];
  int32_t count;
  ISteamUserStats::Entry entries[kMaxEntries];
  struct {
    int32_t count;
    int32_t values[kMaxDetails];
  } details[kMaxEntries];
};

struct UserStatsState {
  bool statsReceived = false;
  bool statsChanged = false;
  SteamHolder* received = nullptr;
  SteamHolder* stored = nullptr;
  SteamHolder* achievementStored = nullptr;
  std::vector<LeaderboardRecord> boards;
  std::vector<PendingOp> pending;  // the newest last
  // Neither Init nor Shutdown sets this back, so post ids go on counting if the service is started
  // again.
  int32_t nextPostId = 1;
};
UserStatsState g_Stats;

ISteamUserStats* Stats() { return Steam_Context().userStats; }

// Names are kept in 128 bytes with their end: longer names compare on what
// is kept, so a long name finds its record again.
bool SameName(const char* a, const char* b) { return std::strncmp(a, b, kNameBytes - 1) == 0; }

// Taking the array by reference makes the compiler refuse a buffer of another size. strncpy adds
// no end when the text is too long, so the last byte is set by hand. A null name becomes an empty
// one.
void CopyName(char (&to)[kNameBytes], const char* from) {
  std::strncpy(to, from ? from : "", kNameBytes - 1);
  to[kNameBytes - 1] = '\0';
}

LeaderboardRecord* FindRecord(const char* name) {
  for (LeaderboardRecord& r : g_Stats.boards)
    if (SameName(r.name, name)) return &r;
  return nullptr;
}

// A null name from the client becomes an empty text, because callers build a std::string from it
// or print it with %s, and neither may be given null.
const char* BoardName(SteamLeaderboard_t board) {
  const char* name = Stats() ? Stats()->GetLeaderboardName(board) : nullptr;
  return name ? name : "";
}

void OnStatsReceived(SteamHolder*, void* record, bool) {
  auto* r = static_cast<SteamStatsReceived*>(record);
  if (!Steam_IsThisGame(r->gameId)) return;
  if (r->result == 1) {
    ErrorConsole->Output("Received stats and achievements from Steam\n");
    // This is the only place that opens Gate. Until it has run, the stat and achievement calls
    // give 0.
    g_Stats.statsReceived = true;
  } else {
    ErrorConsole->Output("RequestStats - failed: %d\n", r->result);
  }
}

void OnStatsStored(SteamHolder*, void* record, bool) {
  auto* r = static_cast<SteamStatsReceived*>(record);
  if (!Steam_IsThisGame(r->gameId)) return;
  if (r->result == 1) ErrorConsole->Output("StoreStats - success\n");
  else if (r->result == 8) ErrorConsole->Output("StoreStats - some failed to validate\n");
  else ErrorConsole->Output("Error storing stats\n");
}

void OnAchievementStored(SteamHolder*, void* record, bool) {
  if (!Steam_IsThisGame(static_cast<SteamAchievementStored*>(record)->gameId)) return;
  ErrorConsole->Output("achievement store SUCCESS\n");
}

// ---- uploads ---------------------------------------------------------------

void PostUploaded(const std::string& name, bool success, bool changed, int32_t postId, int32_t score) {
  const int32_t map = DS_MapCreateFromPairs(6, "event_type", 0.0, "leaderboard_upload", "lb_name", 0.0, name.c_str(),
                                            "success", success ? 1.0 : 0.0, nullptr, "updated",
                                            success && changed ? 1.0 : 0.0, nullptr, "post_id", double(postId),
                                            nullptr, "score", double(score), nullptr);
  LoadSave_PostAsyncEvent(map, ASYNC_EVENT_STEAM);
}

void OnUploaded(SteamHolder* holder, void* record, bool ioFailure) {
  auto* r = static_cast<SteamScoreUploaded*>(record);
  const std::string name = BoardName(r->board);
  const bool success = !ioFailure && r->success;
  if (ioFailure) ErrorConsole->Output("IO Error uploading score %d to \"%s\"\n", r->score, name.c_str());
  else if (!r->success) ErrorConsole->Output("Failed to upload score %d to \"%s\"\n", r->score, name.c_str());
  else if (r->changed) ErrorConsole->Output("uploaded score %d to lb %s - score was updated\n", r->score, name.c_str());
  else ErrorConsole->Output("uploaded score %d to lb %s - score was not updated\n", r->score, name.c_str());
  // The holder's id is the post id that Steam_UploadScore returned, so the script can match this
  // event to its call.
  PostUploaded(name, success, r->changed, holder->id, r->score);
  delete holder;
}

// An upload the client refused ends as one that failed: the script hears of
// its post id.
void SendUpload(SteamLeaderboard_t board, int method, int32_t score, const std::vector<int32_t>& details,
                int32_t postId) {
  auto* holder = new SteamHolder(kSteamScoreUploaded, sizeof(SteamScoreUploaded), OnUploaded);
  holder->id = postId;
  // With no details the client gets a null pointer and a count of 0, not the data() of an empty
  // vector.
  if (holder->Bind(Stats()->UploadLeaderboardScore(board, method, score, details.empty() ? nullptr : details.data(),
                                                   int(details.size()))))
    return;
  const std::string name = BoardName(board);
  ErrorConsole->Output("Failed to upload score %d to \"%s\"\n", score, name.c_str());
  PostUploaded(name, false, false, postId, score);
}

// ---- downloads -------------------------------------------------------------

HTTP_REQ_CONTEXT* FindRequest(int32_t id) {
  for (HTTP_REQ_CONTEXT* r = LoadSave_RequestListHead(); r; r = r->m_pNext)
    if (r->m_ID == id) return r;
  return nullptr;
}

void OnDownloaded(SteamHolder* holder, void* record, bool ioFailure) {
  auto* r = static_cast<SteamScoresDownloaded*>(record);
  LoadSave_LockRequests();
  HTTP_REQ_CONTEXT* request = FindRequest(holder->id);
  // The request is looked up again by id because it may be gone by the time the answer comes. The
  // capacity test makes sure the block is large enough before it is treated as a
  // SteamLeaderboardDownload.
  if (!request || !request->m_pData || request->m_Capacity < int32_t(sizeof(SteamLeaderboardDownload))) {
    ErrorConsole->Output("ERROR: failed to identify context for leaderboard download result\n");
  } else if (ioFailure) {
    request->m_Status = -1;
    ErrorConsole->Output("Download leaderboard scores: IO Failure\n");
    request->m_State = REQ_STATE_FINISHED;
  } else {
    auto* d = reinterpret_cast<SteamLeaderboardDownload*>(request->m_pData);
    request->m_Status = 1;
    d->handle = r->board;
    CopyName(d->name, BoardName(r->board));
    // The client's count is brought into the range of the fixed arrays: 250 entries become 100,
    // and a negative count becomes 0.
    d->count = std::clamp(r->count, 0, kMaxEntries);
    ErrorConsole->Output("got scores for lb:%s %d entries\n", d->name, d->count);
    for (int i = 0; i < d->count; ++i) {
      d->entries[i] = {};
      // The entries end at the first the client cannot give.
      if (!Stats()->GetDownloadedLeaderboardEntry(r->entries, i, &d->entries[i], d->details[i].values, kMaxDetails)) {
        d->entries[i] = {};
        // Cutting the count here keeps the entries without gaps: if entry 3 cannot be read,
        // entries 0 to 2 are kept and the count is 3.
        d->count = i;
        break;
      }
      // An entry can report more details than were fetched, so the count is held to the 64 values
      // there is room for. LeaderboardDownloadToMap relies on this when it encodes them.
      d->details[i].count = std::clamp(d->entries[i].details, 0, kMaxDetails);
    }
    // The state is set last, after the block is complete, so a request marked finished holds its
    // whole result.
    request->m_State = REQ_STATE_FINISHED;
  }
  LoadSave_UnlockRequests();
  delete holder;
}

void SendDownload(SteamLeaderboard_t board, int32_t type, int32_t start, int32_t end, int32_t requestId) {
  auto* holder = new SteamHolder(kSteamScoresDownloaded, sizeof(SteamScoresDownloaded), OnDownloaded);
  holder->id = requestId;
  if (holder->Bind(Stats()->DownloadLeaderboardEntries(board, type, start, end))) return;
  // A download the client refused fails as one whose board is missing.
  ErrorConsole->Output("Download leaderboard scores: the client refused the request\n");
  LoadSave_LockRequests();
  if (HTTP_REQ_CONTEXT* request = FindRequest(requestId)) {
    // The negative status is what makes LeaderboardDownloadToMap give an event with status -1 and
    // no entries.
    request->m_Status = -1;
    request->m_State = REQ_STATE_FINISHED;
  }
  LoadSave_UnlockRequests();
}

// Puts a backslash before quotes and backslashes so that a player name cannot end its JSON string
// early: a"b becomes a\"b.
void AppendEscaped(std::string& out, const char* text) {
  for (const char* c = text ? text : ""; *c; ++c) {
    if (*c == '"' || *c == '\\') out += '\\';
    out += *c;
  }
}

int32_t LeaderboardDownloadToMap(HTTP_REQ_CONTEXT* request, void*, int32_t* mapIndex) {
  const auto* d = reinterpret_cast<const SteamLeaderboardDownload*>(request->m_pData);
  // The two status values differ: m_Status is negative on failure and 1 on success, while the
  // event says -1 and 0.
  if (request->m_Status < 0 || !d) {
    *mapIndex = DS_MapCreateFromPairs(6, "event_type", 0.0, "leaderboard_download", "id", double(request->m_ID),
                                      nullptr, "status", -1.0, nullptr, "lb_name", 0.0, nullptr, "num_entries", 0.0,
                                      nullptr, "entries", 0.0, nullptr);
    return ASYNC_EVENT_STEAM;
  }
  // The text grows with the names and details: no fixed block.
  std::string text = "{\n\"entries\": [\n";
  ISteamFriends* friends = Steam_Context().friends;
  std::vector<char> data;
  for (int i = 0; i < d->count; ++i) {
    const ISteamUserStats::Entry& e = d->entries[i];
    text += "{ \"name\":\"";
    // Without the friends interface the entry keeps its score and rank, and its name is empty.
    AppendEscaped(text, friends ? friends->GetFriendPersonaName(e.steamId) : "");
    text += "\" , \"score\":" + std::to_string(e.score) + " , \"rank\":" + std::to_string(e.globalRank);
    if (d->details[i].count > 0) {
      // Details travel as base64 of their raw 4-byte values: 3 details are 12 bytes and make 16
      // characters. Entries without details have no "data" key.
      const size_t bytes = size_t(d->details[i].count) * 4;
      data.resize(Base64_EncodedSize(bytes));
      Base64_Encode(d->details[i].values, bytes, data.data());
      text += ", \"data\":\"" + std::string(data.data()) + "\" }";
    } else {
      text += " }";
    }
    // A comma follows each entry but the last, since JSON allows none before the closing bracket.
    text += i + 1 < d->count ? ",\n" : "\n";
  }
  text += "]}";
  *mapIndex = DS_MapCreateFromPairs(6, "event_type", 0.0, "leaderboard_download", "id", double(request->m_ID), nullptr,
                                    "status", 0.0, nullptr, "lb_name", 0.0, d->name, "num_entries", double(d->count),
                                    nullptr, "entries", 0.0, text.c_str());
  return ASYNC_EVENT_STEAM;
}

// ---- finding boards --------------------------------------------------------

void SendPending(const LeaderboardRecord& board) {
  // Newest first; the others keep their order.
  std::vector<PendingOp> send;
  for (auto it = g_Stats.pending.rbegin(); it != g_Stats.pending.rend(); ++it)
    if (SameName(it->name, board.name)) send.push_back(std::move(*it));
  // The operations were moved out above, but moving a char array copies it, so the names left
  // behind still match and the emptied entries are found and erased. This happens before the
  // sending starts, so nothing is sent twice.
  std::erase_if(g_Stats.pending, [&](const PendingOp& op) { return SameName(op.name, board.name); });
  for (const PendingOp& op : send) {
    if (op.isPost) {
      ErrorConsole->Output("Sending queued LB post: %s, %d \n", BoardName(board.handle), op.score);
      SendUpload(board.handle, 1, op.score, op.details, op.postId);
    } else {
      ErrorConsole->Output("Sending queued LB get: %s, %d, %d, %d, %d \n", BoardName(board.handle), op.requestId,
                           op.requestType, op.start, op.end);
      SendDownload(board.handle, op.requestType, op.start, op.end, op.requestId);
    }
  }
}

// Called when the client says the board does not exist. Queued downloads are finished as failed
// before their entries are erased, because the entry holds the only link from the board name to
// the request id.
void CancelPending(const char* name) {
  LoadSave_LockRequests();
  for (const PendingOp& op : g_Stats.pending) {
    if (op.isPost || !SameName(op.name, name)) continue;
    if (HTTP_REQ_CONTEXT* request = FindRequest(op.requestId)) {
      request->m_Status = -1;
      request->m_State = REQ_STATE_FINISHED;
    }
  }
  LoadSave_UnlockRequests();
  std::erase_if(g_Stats.pending, [&](const PendingOp& op) { return SameName(op.name, name); });
}

void OnFound(SteamHolder* holder, void* record, bool ioFailure);

// Reads everything from the holder, so a retry after an I/O failure repeats the same find with the
// same sort and display values. `flag` tells create-or-find from a plain find.
SteamAPICall_t IssueFind(SteamHolder* holder) {
  return holder->flag ? Stats()->FindOrCreateLeaderboard(holder->name, holder->a, holder->b)
                      : Stats()->FindLeaderboard(holder->name);
}

// A find the client refused leaves no record of the board: the next call
// that names it asks again.
void FindRefused(const char* name) {
  ErrorConsole->Output("Failed to find leaderboard \"%s\": the client refused the request\n", name);
  if (LeaderboardRecord* board = FindRecord(name)) {
    *board = g_Stats.boards.back();
    // The last record takes the place of the removed one, since their order has no meaning:
    // removing A from A, B, C leaves C, B. If the record is itself the last, it is copied onto
    // itself and dropped.
    g_Stats.boards.pop_back();
  }
}

// The record for the name must already be in g_Stats.boards, as both OnFound and FindRefused look
// it up there. FindRefused may remove it before this returns, so a pointer to it must not be used
// afterwards.
void StartFind(const char* name, bool create, int32_t sort, int32_t display) {
  auto* holder = new SteamHolder(kSteamLeaderboardFound, sizeof(SteamLeaderboardFound), OnFound);
  CopyName(holder->name, name);
  holder->flag = create;
  holder->a = sort;
  holder->b = display;
  if (!holder->Bind(IssueFind(holder))) FindRefused(name);
}

void OnFound(SteamHolder* holder, void* record, bool ioFailure) {
  auto* r = static_cast<SteamLeaderboardFound*>(record);
  LeaderboardRecord* board = FindRecord(holder->name);
  if (!board) {
    ErrorConsole->Output("ERROR: failed to find entry for leaderboard: %s\n", holder->name);
  } else if (ioFailure) {
    ErrorConsole->Output("IO Error finding leaderboard \"%s\" - retrying\n", holder->name);
    // The name is copied first so that nothing reads the holder after a refused Bind.
    const std::string name = holder->name;
    if (!holder->Bind(IssueFind(holder))) FindRefused(name.c_str());
    // The holder now waits for the repeated call, so this path must not reach the delete below.
    return;
  } else if (!r->found) {
    ErrorConsole->Output("Failed to find leaderboard \"%s\"\n", holder->name);
    // The queue is emptied before the record goes. With the record removed, a later call that
    // names the board issues a new find.
    CancelPending(holder->name);
    *board = g_Stats.boards.back();
    g_Stats.boards.pop_back();
  } else {
    ErrorConsole->Output("found leaderboard: %s\n", holder->name);
    board->handle = r->board;
    board->found = true;
    // The handle and `found` are set first because SendPending sends with the handle in this
    // record.
    SendPending(*board);
  }
  delete holder;
}

// The handle of a known board; otherwise a find is issued (once) and false.
bool FindLeaderboard(const char* name, SteamLeaderboard_t* handle) {
  if (LeaderboardRecord* board = FindRecord(name)) {
    *handle = board->handle;
    // False while the find is still running. The caller then queues its operation, and the handle
    // it was given must not be used.
    return board->found;
  }
  LeaderboardRecord added;
  CopyName(added.name, name);
  // The record goes in before the find starts, so that its outcome has a record to act on and
  // further calls for this name do not issue a second find.
  g_Stats.boards.push_back(added);
  StartFind(name, false, 0, 0);
  return false;
}

// Stats can be read or written only after the client has delivered them and while the interface is
// there.
bool Gate() { return g_Stats.statsReceived && Stats(); }

// Marks the stats for storing only when the client took the change, and gives the 1 or 0 the
// script sees.
int32_t Changed(bool ok) {
  if (!ok) return 0;
  g_Stats.statsChanged = true;
  return 1;
}

}  // namespace

void Steam_UserStats_Init() {
  // The handlers are in place, and the flags reset, before the stats are asked for, so the answer
  // finds its handler and is not wiped by the reset.
  g_Stats.stored = Steam_AddBroadcast(kSteamStatsStored, sizeof(SteamStatsReceived), OnStatsStored);
  g_Stats.achievementStored = Steam_AddBroadcast(kSteamAchievementStored, sizeof(SteamAchievementStored), OnAchievementStored);
  g_Stats.received = Steam_AddBroadcast(kSteamStatsReceived, sizeof(SteamStatsReceived), OnStatsReceived);
  g_Stats.boards.clear();
  g_Stats.boards.reserve(64);
  g_Stats.statsReceived = false;
  g_Stats.statsChanged = false;
  // Without the request the stats never arrive (steam_stats_ready stays 0).
  if (Stats() && !Stats()->RequestCurrentStats()) ErrorConsole->Output("Steam - RequestCurrentStats() failed\n");
}

void Steam_UserStats_Update() {
  if (!g_Stats.statsReceived || !g_Stats.statsChanged || !Stats()) return;
  ErrorConsole->Output("StoreStats called\n");
  // The mark is cleared only when the client accepts the call. After a refusal it stays set and
  // the next update tries again. Changes made between two updates are stored together.
  if (Stats()->StoreStats()) g_Stats.statsChanged = false;
}

void Steam_UserStats_Shutdown() {
  Steam_RemoveBroadcast(g_Stats.stored);
  Steam_RemoveBroadcast(g_Stats.achievementStored);
  Steam_RemoveBroadcast(g_Stats.received);
  g_Stats.boards.clear();
  g_Stats.pending.clear();
  g_Stats.statsReceived = false;
  g_Stats.statsChanged = false;
}

int32_t Steam_SetAchievement(const char* name) { return Gate() ? Changed(Stats()->SetAchievement(name)) : 0; }
int32_t Steam_ClearAchievement(const char* name) { return Gate() ? Changed(Stats()->ClearAchievement(name)) : 0; }

int32_t Steam_GetAchievement(const char* name) {
  bool achieved = false;
  // 0 covers an achievement still locked, an unknown name and stats that have not arrived;
  // Steam_StatsReady tells the last case apart.
  return Gate() && Stats()->GetAchievement(name, &achieved) && achieved ? 1 : 0;
}

int32_t Steam_SetStatInt(const char* name, int32_t value) { return Gate() ? Changed(Stats()->SetStat(name, value)) : 0; }
int32_t Steam_SetStatFloat(const char* name, float value) { return Gate() ? Changed(Stats()->SetStat(name, value)) : 0; }

int32_t Steam_SetStatAvgRate(const char* name, float count, double sessionLength) {
  return Gate() ? Changed(Stats()->UpdateAvgRateStat(name, count, sessionLength)) : 0;
}

// 0 may be the real value or stand for an unknown name or stats not yet received.
// Steam_GetStatFloat behaves alike.
double Steam_GetStatInt(const char* name) {
  int32_t value = 0;
  return Gate() && Stats()->GetStat(name, &value) ? value : 0;
}

double Steam_GetStatFloat(const char* name) {
  float value = 0;
  return Gate() && Stats()->GetStat(name, &value) ? value : 0;
}

int32_t Steam_ResetAllStats(bool achievementsToo) {
  if (!Gate() || !Stats()->ResetAllStats(achievementsToo)) return 0;
  // The reset counts as a change, so the next update stores it.
  g_Stats.statsChanged = true;
  return 1;
}

int32_t Steam_StatsReady() { return g_Stats.statsReceived ? 1 : 0; }

int32_t Steam_CreateLeaderboard(const char* name, int32_t sortMethod, int32_t displayType) {
  if (!Steam_LoggedOn() || !Stats()) {
    ErrorConsole->Output("Create leaderboard failed: must be logged on\n");
    return 0;
  }
  LeaderboardRecord* board = FindRecord(name);
  if (!board) {
    LeaderboardRecord added;
    CopyName(added.name, name);
    g_Stats.boards.push_back(added);
    board = &g_Stats.boards.back();
  } else if (board->found || board->createRequested) {
    // A board already found, or one whose creation has been asked for, needs no second request.
    // The result 1 says that the board is known or asked for, not that it exists yet.
    return 1;
  }
  // Set before StartFind, since a refused find removes the record and `board` would no longer
  // point to it.
  board->createRequested = true;
  StartFind(name, true, sortMethod, displayType);
  return 1;
}

int32_t Steam_UploadScore(const char* name, int32_t score, int32_t bufferIndex, bool forceUpdate) {
  if (!Steam_LoggedOn() || !Stats()) {
    ErrorConsole->Output("Upload score failed: must be logged on\n");
    return -1;
  }
  std::vector<int32_t> details;
  if (bufferIndex >= 0) {
    IBuffer* buffer = Buffer_Get(bufferIndex);
    if (!buffer) {
      ErrorConsole->Output("buffer index %d does not exist - no data will be uploaded\n", bufferIndex);
    } else {
      // The buffer's position marks how much was written, so the bytes from the start up to there
      // are sent. The clamp keeps the length within the buffer.
      int32_t bytes = std::clamp(buffer->m_Position, 0, buffer->m_Size);
      if (bytes > kMaxDetailBytes) {
        ErrorConsole->Output(
            "steam_upload_score_buffer: requested upload of %d bytes was truncated to max of 256 bytes\n", bytes);
        bytes = kMaxDetailBytes;
      }
      if (bytes > 0 && buffer->m_pData) {
        // Rounds up to whole 4-byte details: 10 bytes give (10 + 3) / 4 = 3 details, and the last
        // 2 bytes stay zero. A later download therefore returns 12 bytes, not 10.
        details.assign(size_t(bytes + 3) / 4, 0);
        std::memcpy(details.data(), buffer->m_pData, size_t(bytes));
      }
    }
  }
  // Taken before the board is looked up, so a score sent now and one that waits in the queue
  // report under an id of the same series.
  const int32_t postId = IdCounter_Take(g_Stats.nextPostId, 1);
  SteamLeaderboard_t handle = 0;
  if (FindLeaderboard(name, &handle)) {
    // Method 2 overwrites the player's stored score; method 1 keeps the better of the two.
    SendUpload(handle, forceUpdate ? 2 : 1, score, details, postId);
  } else {
    PendingOp op;
    CopyName(op.name, name);
    op.isPost = true;
    op.score = score;
    op.postId = postId;
    op.details = std::move(details);
    g_Stats.pending.push_back(std::move(op));
  }
  return postId;
}

int32_t Steam_DownloadScores(const char* name, int32_t requestType, int32_t start, int32_t end) {
  if (!Steam_LoggedOn() || !Stats()) {
    ErrorConsole->Output("Download scores failed: must be logged on\n");
    return -1;
  }
  // The request is given room for the whole result block, the size OnDownloaded tests for, and
  // LeaderboardDownloadToMap as the function that makes its event.
  auto* request = new HTTP_REQ_CONTEXT(nullptr, int32_t(sizeof(SteamLeaderboardDownload)), LeaderboardDownloadToMap,
                                       nullptr, nullptr, true);
  // Zeroed so that the count is 0 and the name empty until OnDownloaded fills the block.
  if (request->m_pData) std::memset(request->m_pData, 0, sizeof(SteamLeaderboardDownload));
  // Read before sending, because a refused download has already finished the request when
  // SendDownload returns.
  const int32_t id = request->m_ID;
  SteamLeaderboard_t handle = 0;
  if (FindLeaderboard(name, &handle)) {
    SendDownload(handle, requestType, start, end, id);
  } else {
    PendingOp op;
    CopyName(op.name, name);
    op.requestType = requestType;
    op.start = start;
    op.end = end;
    op.requestId = id;
    // Queued after the find was issued, which is in time: the client delivers the answer in a
    // later callback.
    g_Stats.pending.push_back(std::move(op));
  }
  return id;
}
