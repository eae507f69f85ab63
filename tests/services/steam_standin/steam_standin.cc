// A stand-in for the Steam client library, built only for the tests and
// loaded by the runner through its ordinary path (libsteam_api.so on the
// library path). It exports the flat entry points and answers the
// interfaces from memory with scripted answers; callbacks and call results
// wait in a queue until the next SteamAPI_RunCallbacks, as the client's do.
// (A .cc file, so that the test program's own sources leave it out.)
//
// Scripted answers: app id 480, user 76561197960287930 logged on as "Tester";
// the stats arrive at the first RunCallbacks after RequestCurrentStats;
// every leaderboard is found (handle = 1000 + its order) except names that
// start with "missing"; a download gives `entries` entries (3 unless set),
// entry i of steam id i + 1, rank i + 1, score 100 - 10 i and i detail
// values 1..i; persona names of ids 1, 2, 3 are "Ada", "Bo\"b", "C\\d";
// cloud files live in memory; shares of names that start with "fail" fail.
//
// Test controls: StandIn_Reset(), StandIn_Set(key, value) for the keys
// "init_fails", "logged_on", "entries", "entry_details" (every entry's
// detail count), "entries_readable" (entries past it cannot be read),
// "app_id", "store_refused", "reset_refused", "calls_refused" (every call with
// a result gives the handle 0), "query_results", "update_status".
// StandIn_Deny(version) withholds an interface; StandIn_ItemSubscribed(app,
// item) queues that broadcast; StandIn_Calls() gives the
// calls made so far, one a line, and StandIn_Overlay(active) and
// StandIn_RequestScreenshot() queue those broadcasts.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "services/steam_api.h"

// Plays the client library's part from one global object: the interface structs hold no data of
// their own and read or change that object. Calls whose answer comes later pass through Result,
// which queues a record under a new handle, while news for all listeners passes through Broadcast.
// SteamAPI_RunCallbacks empties the queue and finds each record's holder by call handle or by
// broadcast id. A caller must therefore register its holder between getting the handle and the
// next run, or the record is dropped. The StandIn_ functions change the settings, queue broadcasts
// and read the call log.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The record is held as plain bytes so that answers of different types can share one queue, and as
// a copy so that the sender's temporary may end before delivery.
struct Queued {
  int callback;  // broadcast id
  SteamAPICall_t call;  // 0 for a broadcast
  // Both Broadcast and Result store false, so a scripted failure reaches the holder inside the
  // record and not through this flag.
  bool ioFailure;
  std::vector<uint8_t> record;
};

// Everything a test can change lives in this one struct, so assigning a fresh object puts back
// every default at once.
struct StandIn {
  // A missing key means the default given at the place that reads it, which may differ from call
  // to call.
  std::map<std::string, int64_t> settings;
  std::set<std::string> denied;
  std::string calls;
  // A multimap, because several holders may listen to the same id. The holders belong to the
  // caller and are not freed here.
  std::multimap<int, CCallbackBase*> broadcasts;
  // One holder per call: registering the same handle again replaces the earlier holder.
  std::map<SteamAPICall_t, CCallbackBase*> results;
  std::deque<Queued> queue;
  // Starts at 1 because 0 is taken twice over: it marks a broadcast in the queue and a refused
  // call to the caller.
  SteamAPICall_t nextCall = 1;
  // A name that is absent is unknown and makes GetAchievement fail, whereas a cleared one is
  // present with the value false.
  std::map<std::string, bool> achievements;
  // Kept apart from floatStats, so a stat set as an integer is not found by the float form of
  // GetStat, nor the other way round.
  std::map<std::string, int32_t> intStats;
  std::map<std::string, float> floatStats;
  std::map<std::string, std::string> files;
  // A board's handle is its index here plus 1000. Names are only appended, so a handle keeps its
  // meaning until the reset.
  std::vector<std::string> boards;
  std::map<SteamAPICall_t, std::vector<int32_t>> uploads;
};
StandIn g;

// A key that was set wins even when its value is 0, since the test is for presence and not for a
// non-zero value.
int64_t Setting(const char* key, int64_t otherwise) {
  auto it = g.settings.find(key);
  return it == g.settings.end() ? otherwise : it->second;
}

void Log(const std::string& line) { g.calls += line + "\n"; }

// T must be trivially copyable, as the record travels by memcpy. Call handle 0 is what makes the
// delivery loop treat it as a broadcast.
template <typename T>
void Broadcast(int callback, const T& record) {
  Queued q{callback, 0, false, std::vector<uint8_t>(sizeof(T))};
  std::memcpy(q.record.data(), &record, sizeof(T));
  g.queue.push_back(std::move(q));
}

template <typename T>
SteamAPICall_t Result(int callback, const T& record) {
  // The refusal comes before a handle is taken or a record queued. What the calling method did
  // earlier, such as logging or adding a board, still stands.
  if (Setting("calls_refused", 0)) return 0;
  const SteamAPICall_t call = g.nextCall++;
  Queued q{callback, call, false, std::vector<uint8_t>(sizeof(T))};
  std::memcpy(q.record.data(), &record, sizeof(T));
  g.queue.push_back(std::move(q));
  return call;
}

uint32_t AppId() { return uint32_t(Setting("app_id", 480)); }

struct User final : ISteamUser {
  bool BLoggedOn() override { return Setting("logged_on", 1) != 0; }
  uint64_t GetSteamID() override { return 76561197960287930ull; }
} user;

struct Friends final : ISteamFriends {
  const char* GetPersonaName() override { return "Tester"; }
  const char* GetFriendPersonaName(uint64_t id) override {
    static const char* const kNames[] = {"Nobody", "Ada", "Bo\"b", "C\\d"};
    // The bound keeps the index inside the four names: id 3 gives the last one, id 4 and above
    // give "Someone".
    return id < 4 ? kNames[id] : "Someone";
  }
  // In the Steam API true means that the data is still being fetched, so id 99 is the one user
  // whose name is not reported as ready. No broadcast follows to say that it has arrived.
  bool RequestUserInformation(uint64_t id, bool) override { return id == 99; }
  void ActivateGameOverlay(const char* dialog) override { Log(std::string("ActivateGameOverlay ") + dialog); }
  void ActivateGameOverlayToUser(const char* dialog, uint64_t id) override {
    Log(std::string("ActivateGameOverlayToUser ") + dialog + " " + std::to_string(id));
  }
  void ActivateGameOverlayToWebPage(const char* url) override { Log(std::string("ActivateGameOverlayToWebPage ") + url); }
  void ActivateGameOverlayToStore(uint32_t id, int) override { Log("ActivateGameOverlayToStore " + std::to_string(id)); }
} friends;

struct Utils final : ISteamUtils {
  uint32_t GetAppID() override { return AppId(); }
  bool IsOverlayEnabled() override { return true; }
} utils;

struct UserStats final : ISteamUserStats {
  bool RequestCurrentStats() override {
    Log("RequestCurrentStats");
    // Each request queues its own broadcast, so two requests before a run deliver two records.
    Broadcast(kSteamStatsReceived, SteamStatsReceived{AppId(), 1});
    return true;
  }
  bool GetStat(const char* name, int32_t* value) override {
    auto it = g.intStats.find(name);
    // An unknown name leaves the caller's value untouched; only the return value tells.
    if (it == g.intStats.end()) return false;
    *value = it->second;
    return true;
  }
  bool GetStat(const char* name, float* value) override {
    auto it = g.floatStats.find(name);
    if (it == g.floatStats.end()) return false;
    *value = it->second;
    return true;
  }
  bool SetStat(const char* name, int32_t value) override {
    Log(std::string("SetStat ") + name + " " + std::to_string(value));
    g.intStats[name] = value;
    return true;
  }
  bool SetStat(const char* name, float value) override {
    // std::to_string writes six decimals, so 2.5 appears in the log as 2.500000.
    Log(std::string("SetStat ") + name + " " + std::to_string(value));
    g.floatStats[name] = value;
    return true;
  }
  bool UpdateAvgRateStat(const char* name, float count, double length) override {
    // Replaces the stored value instead of averaging over earlier calls: count 10 over length 4
    // stores 2.5. A length of zero or less stores 0, which avoids the division.
    g.floatStats[name] = length > 0 ? float(count / length) : 0;
    return true;
  }
  bool GetAchievement(const char* name, bool* achieved) override {
    auto it = g.achievements.find(name);
    if (it == g.achievements.end()) return false;
    *achieved = it->second;
    return true;
  }
  bool SetAchievement(const char* name) override {
    Log(std::string("SetAchievement ") + name);
    // The empty name is refused after logging, so the refused call still shows in the log.
    if (!*name) return false;
    g.achievements[name] = true;
    return true;
  }
  bool ClearAchievement(const char* name) override {
    if (!*name) return false;
    // Clearing a name never seen before creates it, after which GetAchievement succeeds and
    // reports false.
    g.achievements[name] = false;
    return true;
  }
  bool StoreStats() override {
    Log("StoreStats");
    // A refused store is logged but queues nothing, so the caller must not wait for the stored
    // broadcast.
    if (Setting("store_refused", 0)) return false;
    Broadcast(kSteamStatsStored, SteamStatsReceived{AppId(), 1});
    return true;
  }
  bool ResetAllStats(bool achievementsToo) override {
    // A refusal leaves stats and achievements as they were; neither outcome is logged.
    if (Setting("reset_refused", 0)) return false;
    g.intStats.clear();
    g.floatStats.clear();
    if (achievementsToo) g.achievements.clear();
    return true;
  }
  // Serves both lookups. Apart from the "missing" names, a plain find adds an unknown board just
  // as a create does.
  SteamAPICall_t Find(const char* name, bool create) {
    Log(std::string(create ? "FindOrCreateLeaderboard " : "FindLeaderboard ") + name);
    // The prefix counts only for a plain find; creating a board called "missing1" works. The
    // failure is a delivered record with handle 0, not a refused call, and the name is not added.
    if (!create && std::strncmp(name, "missing", 7) == 0) return Result(kSteamLeaderboardFound, SteamLeaderboardFound{0, 0});
    size_t i = 0;
    while (i < g.boards.size() && g.boards[i] != name) ++i;
    // When the search ran off the end, i equals the old size and so becomes the new board's index.
    // The first name gets 1000, the second 1001, and asking for the first again gives 1000.
    if (i == g.boards.size()) g.boards.push_back(name);
    return Result(kSteamLeaderboardFound, SteamLeaderboardFound{1000 + i, 1});
  }
  SteamAPICall_t FindOrCreateLeaderboard(const char* name, int, int) override { return Find(name, true); }
  SteamAPICall_t FindLeaderboard(const char* name) override { return Find(name, false); }
  const char* GetLeaderboardName(SteamLeaderboard_t board) override {
    // The lower bound is tested first so that the subtraction cannot wrap for a small handle.
    // Handle 0, for instance, gives the empty name.
    return board >= 1000 && board - 1000 < g.boards.size() ? g.boards[board - 1000].c_str() : "";
  }
  SteamAPICall_t UploadLeaderboardScore(SteamLeaderboard_t board, int method, int32_t score, const int32_t* details,
                                        int count) override {
    std::string line = "UploadLeaderboardScore " + std::string(GetLeaderboardName(board)) + " method " +
                       std::to_string(method) + " score " + std::to_string(score) + " details";
    // With a count of 0 the details are never read, so the pointer may then be null.
    for (int i = 0; i < count; ++i) line.append(" ").append(std::to_string(details[i]));
    Log(line);
    return Result(kSteamScoreUploaded, SteamScoreUploaded{1, board, score, 1});
  }
  SteamAPICall_t DownloadLeaderboardEntries(SteamLeaderboard_t board, int type, int start, int end) override {
    Log("DownloadLeaderboardEntries " + std::string(GetLeaderboardName(board)) + " " + std::to_string(type) + " " +
        std::to_string(start) + " " + std::to_string(end));
    // The type and range asked for are only logged; the number of entries comes from the setting,
    // even if the range is smaller.
    return Result(kSteamScoresDownloaded, SteamScoresDownloaded{board, 5000, int32_t(Setting("entries", 3))});
  }
  bool GetDownloadedLeaderboardEntry(SteamLeaderboardEntries_t, int index, Entry* entry, int32_t* details,
                                     int max) override {
    // Without the setting the limit is index + 1, which every index passes. Set to 2, indexes 0
    // and 1 can be read and index 2 fails with the entry untouched.
    if (index >= Setting("entries_readable", index + 1)) return false;
    // The entry reports this full count even when the caller's array is shorter. Index 2 gives id
    // 3, rank 3, score 80 and a count of 2; with max 1 only the first detail is written.
    const int wanted = int(Setting("entry_details", index));
    *entry = Entry{uint64_t(index + 1), index + 1, 100 - 10 * index, wanted, 0};
    for (int i = 0; i < wanted && i < max; ++i) details[i] = i + 1;
    return true;
  }
} userStats;

struct Apps final : ISteamApps {
  bool BIsDlcInstalled(uint32_t id) override { return id == 1234; }
  const char* GetCurrentGameLanguage() override { return "english"; }
  const char* GetAvailableGameLanguages() override { return "english,german"; }
} apps;

struct RemoteStorage final : ISteamRemoteStorage {
  bool FileWrite(const char* name, const void* data, int32_t size) override {
    Log(std::string("FileWrite ") + name + " " + std::to_string(size));
    // Replaces the whole file. The explicit size keeps zero bytes inside the data, which a plain C
    // string copy would cut off.
    g.files[name].assign(static_cast<const char*>(data), size_t(size));
    return true;
  }
  int32_t FileRead(const char* name, void* data, int32_t size) override {
    auto it = g.files.find(name);
    if (it == g.files.end()) return 0;
    // Copies no more than the smaller of the room and the file, and adds no terminator. A missing
    // file and an empty one both give 0, so FileExists is needed to tell them apart.
    const int32_t n = std::min<int32_t>(size, int32_t(it->second.size()));
    std::memcpy(data, it->second.data(), size_t(n));
    return n;
  }
  bool FileForget(const char*) override { return true; }
  bool FileDelete(const char* name) override { return g.files.erase(name) > 0; }
  SteamAPICall_t FileShare(const char* name) override {
    Log(std::string("FileShare ") + name);
    // The call is accepted even for a failing name, and the outcome comes in the record. Whether
    // the file exists is not checked.
    return Result(kSteamFileShared, SteamFileShared{std::strncmp(name, "fail", 4) == 0 ? 2 : 1, 77});
  }
  bool SetSyncPlatforms(const char*, uint32_t) override { return true; }
  bool FileExists(const char* name) override { return g.files.count(name) > 0; }
  bool FilePersisted(const char* name) override { return g.files.count(name) > 0; }
  int32_t GetFileSize(const char* name) override {
    auto it = g.files.find(name);
    return it == g.files.end() ? 0 : int32_t(it->second.size());
  }
  // Fixed figures: writing or deleting files does not change them.
  bool GetQuota(uint64_t* total, uint64_t* available) override {
    *total = 1000000;
    *available = 999000;
    return true;
  }
  bool IsCloudEnabledForAccount() override { return true; }
  bool IsCloudEnabledForApp() override { return true; }
  SteamAPICall_t PublishWorkshopFile(const char* file, const char* preview, uint32_t, const char* title, const char*,
                                     int, const void*, int) override {
    Log(std::string("PublishWorkshopFile ") + file + " " + preview + " " + title);
    return Result(kSteamWorkshopFilePublished, SteamWorkshopFilePublished{1, 4242});
  }
  SteamAPICall_t UGCDownloadToLocation(uint64_t handle, const char* path, uint32_t) override {
    Log("UGCDownloadToLocation " + std::to_string(handle) + " " + path);
    // Nothing is written to the path; the caller gets only this record, with the handle it asked
    // for.
    SteamUGCDownloaded r{1, handle, "original.dat"};
    return Result(kSteamUGCDownloaded, r);
  }
} remoteStorage;

// Items 11 (installed in /tmp/standin_item11) and 12 (a legacy item whose
// text names /tmp/standin_item12/item.bin) are subscribed; queries return
// two results, item 21 "First" and item 22 "Second".
struct UGC final : ISteamUGC {
  uint64_t CreateQueryUserUGCRequest(uint32_t account, int list, int match, int sort, uint32_t creator,
                                     uint32_t consumer, uint32_t page) override {
    Log("CreateQueryUserUGCRequest " + std::to_string(account) + " " + std::to_string(list) + " " +
        std::to_string(match) + " " + std::to_string(sort) + " " + std::to_string(creator) + " " +
        std::to_string(consumer) + " " + std::to_string(page));
    // Differs from the 701 of the other query kind, so later log lines show which of the two a
    // filter or release belongs to.
    return 700;
  }
  uint64_t CreateQueryAllUGCRequest(int query, int match, uint32_t creator, uint32_t consumer, uint32_t page) override {
    Log("CreateQueryAllUGCRequest " + std::to_string(query) + " " + std::to_string(match) + " " +
        std::to_string(creator) + " " + std::to_string(consumer) + " " + std::to_string(page));
    return 701;
  }
  SteamAPICall_t SendQueryUGCRequest(uint64_t query) override {
    const uint32_t n = uint32_t(Setting("query_results", 2));
    // The two counts differ on purpose of the script: with the default setting the record carries
    // 2 and 12, so a caller that reads the wrong one gets a visibly different number.
    return Result(kSteamUGCQueryCompleted, SteamUGCQueryCompleted{query, 1, n, n + 10, false});
  }
  // The index is not checked against the number of results: index 5 would give item 26, titled
  // "Second". Fields not assigned here keep what the caller had in them.
  bool GetQueryUGCResult(uint64_t, uint32_t index, SteamUGCDetails* d) override {
    d->publishedFileId = 21 + index;
    d->result = 1;
    std::strcpy(d->title, index == 0 ? "First" : "Second");
    d->steamIdOwner = 76561197960287930ull;
    d->score = 0.5f;
    return true;
  }
  bool ReleaseQueryUGCRequest(uint64_t query) override {
    Log("ReleaseQueryUGCRequest " + std::to_string(query));
    return true;
  }
  // Common body of the setters: logs name, handle and value, and accepts. The text setters turn
  // their argument into a std::string, so it must not be null.
  bool Flag(const char* what, uint64_t handle, const std::string& value) {
    Log(std::string(what) + " " + std::to_string(handle) + " " + value);
    return true;
  }
  bool AddRequiredTag(uint64_t q, const char* t) override { return Flag("AddRequiredTag", q, t); }
  bool AddExcludedTag(uint64_t q, const char* t) override { return Flag("AddExcludedTag", q, t); }
  bool SetReturnLongDescription(uint64_t q, bool on) override { return Flag("SetReturnLongDescription", q, on ? "1" : "0"); }
  bool SetReturnTotalOnly(uint64_t q, bool on) override { return Flag("SetReturnTotalOnly", q, on ? "1" : "0"); }
  bool SetAllowCachedResponse(uint64_t q, uint32_t age) override { return Flag("SetAllowCachedResponse", q, std::to_string(age)); }
  bool SetCloudFileNameFilter(uint64_t q, const char* t) override { return Flag("SetCloudFileNameFilter", q, t); }
  bool SetMatchAnyTag(uint64_t q, bool on) override { return Flag("SetMatchAnyTag", q, on ? "1" : "0"); }
  bool SetSearchText(uint64_t q, const char* t) override { return Flag("SetSearchText", q, t); }
  bool SetRankedByTrendDays(uint64_t q, uint32_t d) override { return Flag("SetRankedByTrendDays", q, std::to_string(d)); }
  SteamAPICall_t RequestUGCDetails(uint64_t item, uint32_t) override {
    // Cleared first because only three fields are filled and the whole record is copied to the
    // queue.
    SteamUGCDetailsResult r{};
    r.details.publishedFileId = item;
    // Item 404 is the scripted failure: the record still arrives, with 9 in place of 1 as its
    // result.
    r.details.result = item == 404 ? 9 : 1;
    std::strcpy(r.details.title, "Details");
    return Result(kSteamUGCDetailsResult, r);
  }
  SteamAPICall_t CreateItem(uint32_t app, int type) override {
    Log("CreateItem " + std::to_string(app) + " " + std::to_string(type));
    return Result(kSteamUGCItemCreated, SteamUGCItemCreated{1, 31, true});
  }
  // The handle is built from the item, so item 31 gives 831 and the log lines of the update show
  // which item they concern.
  uint64_t StartItemUpdate(uint32_t, uint64_t item) override { return 800 + item; }
  bool SetItemTitle(uint64_t u, const char* t) override { return Flag("SetItemTitle", u, t); }
  bool SetItemDescription(uint64_t u, const char* t) override { return Flag("SetItemDescription", u, t); }
  bool SetItemVisibility(uint64_t u, int v) override { return Flag("SetItemVisibility", u, std::to_string(v)); }
  bool SetItemTags(uint64_t u, const SteamUGCTags* tags) override {
    std::string all;
    // Joins the tags with commas and none in front: "a" and "b" are logged as "a,b". A count of 0
    // logs an empty value.
    for (int i = 0; i < tags->count; ++i) all += std::string(i ? "," : "") + tags->texts[i];
    return Flag("SetItemTags", u, all);
  }
  // The path is left out of the log, so the line does not depend on where the content lies. It
  // still ends in the space that Flag puts before the value.
  bool SetItemContent(uint64_t u, const char*) override { return Flag("SetItemContent", u, ""); }
  bool SetItemPreview(uint64_t u, const char*) override { return Flag("SetItemPreview", u, ""); }
  SteamAPICall_t SubmitItemUpdate(uint64_t u, const char* note) override {
    Flag("SubmitItemUpdate", u, note);
    // The submission is accepted, and its outcome is told by the record alone. The leading 2 is
    // the code that FileShare gives for a failing share.
    return Result(kSteamUGCItemSubmitted, SteamUGCItemCreated{2, 0, false});
  }
  int GetItemUpdateProgress(uint64_t, uint64_t* processed, uint64_t* total) override {
    *processed = 5;
    *total = 10;
    // The progress stays at 5 of 10 whatever status is set, so the two do not move together.
    return int(Setting("update_status", 3));
  }
  uint32_t GetNumSubscribedItems() override { return 2; }
  uint32_t GetSubscribedItems(uint64_t* items, uint32_t max) override {
    const uint64_t ids[] = {11, 12};
    uint32_t n = 0;
    // Stops at the caller's room: with max 1 only item 11 is written and 1 is returned.
    for (; n < 2 && n < max; ++n) items[n] = ids[n];
    return n;
  }
  // The values are bit sets, and | binds tighter than the conditional: item 12 gives 6, item 11
  // gives 12, any other 0. Both installed items share the bit 4.
  uint32_t GetItemState(uint64_t item) override { return item == 12 ? 2 | 4 : item == 11 ? 4 | 8 : 0; }
  bool GetItemInstallInfo(uint64_t item, uint64_t* size, char* folder, uint32_t room, uint32_t*) override {
    const char* text = item == 11 ? "/tmp/standin_item11" : item == 12 ? "/tmp/standin_item12/item.bin" : nullptr;
    // The null test must come before strlen. Using >= keeps a byte for the terminator: the 19
    // characters of item 11's folder need a room of at least 20. On failure neither output is
    // written.
    if (!text || std::strlen(text) >= room) return false;
    std::strcpy(folder, text);
    *size = 1234;
    return true;
  }
  bool GetItemDownloadInfo(uint64_t item, uint64_t* downloaded, uint64_t* total) override {
    *downloaded = 3;
    *total = 9;
    // The figures are written for every item, so only the return value says whether they apply.
    return item == 11;
  }
  SteamAPICall_t SubscribeItem(uint64_t item) override {
    // Answers through a call result and leaves the list of GetSubscribedItems as it is. The
    // broadcast about a subscription comes only from StandIn_ItemSubscribed.
    return Result(kSteamUGCSubscribedResult, SteamUGCItemResult{1, AppId(), item});
  }
  SteamAPICall_t UnsubscribeItem(uint64_t item) override {
    return Result(kSteamUGCUnsubscribedResult, SteamUGCItemResult{1, AppId(), item});
  }
} ugc;

struct Screenshots final : ISteamScreenshots {
  uint32_t AddScreenshotToLibrary(const char*, const char*, int width, int height) override {
    Log("AddScreenshotToLibrary " + std::to_string(width) + "x" + std::to_string(height));
    return 9;
  }
  void HookScreenshots(bool hook) override { Log(std::string("HookScreenshots ") + (hook ? "1" : "0")); }
} screenshots;

// Only its address is used, as an answer that is not null. It has no virtual functions, so no
// interface method may be called through it.
int opaque;  // the interfaces no test calls

struct Client final : ISteamClient {
  // The pointer loses its type here and the caller casts it back to the interface. That works
  // because each struct has its interface as its only base, at the same address; a second base
  // placed in front would break it.
  void* GetISteamGenericInterface(HSteamUser, HSteamPipe, const char* version) override {
    // Tested before the names, so any version can be withheld, including those that would get the
    // opaque object.
    if (g.denied.count(version)) return nullptr;
    const std::string v = version;
    if (v == "SteamUser018") return &user;
    if (v == "SteamFriends015") return &friends;
    if (v == "STEAMUSERSTATS_INTERFACE_VERSION011") return &userStats;
    if (v == "STEAMAPPS_INTERFACE_VERSION007") return &apps;
    if (v == "STEAMREMOTESTORAGE_INTERFACE_VERSION013") return &remoteStorage;
    if (v == "STEAMSCREENSHOTS_INTERFACE_VERSION002") return &screenshots;
    if (v == "STEAMUGC_INTERFACE_VERSION007") return &ugc;
    // A version not listed above gets this and not null. If the runner asks for another version of
    // an interface in use, the string here must change with it.
    return &opaque;
  }
  void* GetISteamUtils(HSteamPipe, const char* version) override {
    return g.denied.count(version) ? nullptr : &utils;
  }
  void SetWarningMessageHook(SteamWarningHook hook) override {
    // Calls the hook at once, inside the setter, so whatever the hook uses must be ready before it
    // is set.
    if (hook) hook(0, "stand-in warning\n");
  }
} client;

}  // namespace

// Neither logged nor governed by "init_fails"; only SteamAPI_InitSafe follows that setting.
EXPORT bool SteamAPI_Init() { return true; }
EXPORT bool SteamAPI_InitSafe() {
  Log("SteamAPI_InitSafe");
  return Setting("init_fails", 0) == 0;
}
EXPORT ISteamClient* SteamClient() { return &client; }
// Leaves registrations, queue and stored data alone; only StandIn_Reset clears them.
EXPORT void SteamAPI_Shutdown() { Log("SteamAPI_Shutdown"); }
EXPORT HSteamUser SteamAPI_GetHSteamUser() { return 1; }
EXPORT HSteamPipe SteamAPI_GetHSteamPipe() { return 1; }
// Registering the same holder twice for an id adds two entries, and each broadcast then reaches it
// twice.
EXPORT void SteamAPI_RegisterCallback(CCallbackBase* holder, int callback) { g.broadcasts.emplace(callback, holder); }
EXPORT void SteamAPI_UnregisterCallback(CCallbackBase* holder) {
  // Removes the holder under every id it was registered for. Continuing from the iterator that
  // erase returns matters, since the erased one is no longer valid.
  for (auto it = g.broadcasts.begin(); it != g.broadcasts.end();)
    it = it->second == holder ? g.broadcasts.erase(it) : std::next(it);
}
EXPORT void SteamAPI_RegisterCallResult(CCallbackBase* holder, SteamAPICall_t call) {
  // Handle 0 is a refused call, for which no record will ever come, so its holder is not kept.
  if (call) g.results[call] = holder;
}
// Goes by the handle alone. A record already queued stays there and is dropped when its turn
// comes.
EXPORT void SteamAPI_UnregisterCallResult(CCallbackBase*, SteamAPICall_t call) { g.results.erase(call); }

// Built once more without this entry point, to show a library that lacks one.
#ifndef STANDIN_WITHOUT_RUN_CALLBACKS
EXPORT void SteamAPI_RunCallbacks() {
  std::deque<Queued> now;
  // Takes the whole queue before running anything. A holder may make new calls from its Run; their
  // records go into the emptied queue and wait for the next run, instead of changing the deque
  // under this loop.
  now.swap(g.queue);
  for (Queued& q : now) {
    if (q.call == 0) {
      // Copied out first because a holder may register or unregister while it runs, which would
      // disturb a walk over the map. Holders of one id run in the order they registered.
      std::vector<CCallbackBase*> holders;
      for (auto [it, end] = g.broadcasts.equal_range(q.callback); it != end; ++it) holders.push_back(it->second);
      for (CCallbackBase* h : holders) h->Run(q.record.data());
      continue;
    }
    auto it = g.results.find(q.call);
    // No holder for this call: the record is dropped, not kept for a later registration.
    if (it == g.results.end()) continue;
    CCallbackBase* holder = it->second;
    g.results.erase(it);  // forgotten before it runs: the holder may free itself
    holder->Run(q.record.data(), q.ioFailure, q.call);
  }
}
#endif

// Also forgets all registrations, without telling the holders, and starts the call handles at 1
// again. A handle kept from before the reset may then match a new call.
EXPORT void StandIn_Reset() { g = StandIn{}; }
EXPORT void StandIn_Set(const char* key, int64_t value) { g.settings[key] = value; }
// Affects later requests only; an interface pointer handed out before keeps working.
EXPORT void StandIn_Deny(const char* version) { g.denied.insert(version); }
// The pointer is into the log itself, so the text must be copied before the next logged call or
// reset.
EXPORT const char* StandIn_Calls() { return g.calls.c_str(); }
EXPORT void StandIn_Overlay(bool active) { Broadcast(kSteamOverlayActivated, SteamOverlayActivated{uint8_t(active)}); }
// This broadcast carries nothing of use; a single zero byte stands as its record so that the
// holder still gets a valid pointer.
EXPORT void StandIn_RequestScreenshot() { Broadcast(kSteamScreenshotRequested, uint8_t(0)); }
// Takes the app id from the test and not from the "app_id" setting, so an item of a different app
// can be announced too.
EXPORT void StandIn_ItemSubscribed(uint32_t appId, uint64_t item) {
  Broadcast(kSteamUGCItemSubscribed, SteamUGCItemResult{1, appId, item});
}
