// What this runner expects of the Steam client library: the flat entry
// points it looks up, the interfaces it asks the client for and the methods
// it calls on them, the callback holders it registers, and the records the
// callbacks and call results carry. The declarations are this runner's own;
// a client library must lay its interfaces out in this method order. The
// stand-in library of the tests (tests/services/steam_standin) implements
// them.
#pragma once
#include <cstdint>

using HSteamUser = int32_t;
using HSteamPipe = int32_t;
using SteamAPICall_t = uint64_t;
using SteamLeaderboard_t = uint64_t;
using SteamLeaderboardEntries_t = uint64_t;

// A holder of one broadcast (registered by callback id) or of one call
// result (registered by call handle). Before it runs a call result, the
// library forgets that registration, so the holder may free itself in Run
// or register itself again for another call.
class CCallbackBase {
 public:
  // Broadcasts arrive here. SteamHolder passes them to its handler with ioFailure false, so one
  // handler type serves both forms of Run.
  virtual void Run(void* param) = 0;
  // Call results arrive here. With ioFailure true the call itself failed, so a handler has to test
  // it before it relies on the record. SteamHolder drops the call argument because it keeps the
  // handle in m_call.
  virtual void Run(void* param, bool ioFailure, SteamAPICall_t call) = 0;
  // Must match the record that belongs to the callback id; SteamHolder returns the recordSize it
  // was built with, such as sizeof(SteamOverlayActivated) for 331.
  virtual int GetCallbackSizeBytes() = 0;
  uint8_t m_nCallbackFlags = 0;
  // SteamHolder's constructor sets this before the holder is registered. The library sees the same
  // object, so the order and types of these two fields are part of the shared layout.
  int m_iCallback = 0;

 protected:
  // Protected, so a holder cannot be deleted through this base, and not virtual, so the method
  // table the library calls through gains no destructor entry. Deleting through SteamHolder is
  // sound because that class is final.
  ~CCallbackBase() = default;
};

using SteamWarningHook = void (*)(int severity, const char* text);

// The root interface: CSteamContext::Init gets all the others from it. As with every interface
// here, calls go by position in the method table, so a method that is inserted, removed or moved
// sends the later calls to the wrong function. The client owns the objects; this program only
// keeps pointers to them and never deletes them.
class ISteamClient {
 public:
  // The interface of a version string, or null when the client has none.
  virtual void* GetISteamGenericInterface(HSteamUser user, HSteamPipe pipe, const char* version) = 0;
  // Takes the pipe but no user, which is why Init calls it directly and not through its ask
  // helper.
  virtual void* GetISteamUtils(HSteamPipe pipe, const char* version) = 0;
  // The library keeps this function pointer, so the hook has to stay callable while the client is
  // up; StartSteam passes a plain function.
  virtual void SetWarningMessageHook(SteamWarningHook hook) = 0;
};

// Steam_LoggedOn reads this one, and gives false when the pointer is null.
class ISteamUser {
 public:
  virtual bool BLoggedOn() = 0;
  virtual uint64_t GetSteamID() = 0;
};

class ISteamFriends {
 public:
  virtual const char* GetPersonaName() = 0;
  virtual const char* GetFriendPersonaName(uint64_t steamId) = 0;
  virtual bool RequestUserInformation(uint64_t steamId, bool nameOnly) = 0;
  virtual void ActivateGameOverlay(const char* dialog) = 0;
  virtual void ActivateGameOverlayToUser(const char* dialog, uint64_t steamId) = 0;
  virtual void ActivateGameOverlayToWebPage(const char* url) = 0;
  virtual void ActivateGameOverlayToStore(uint32_t appId, int flag) = 0;
};

class ISteamUtils {
 public:
  // Steam_IsThisGame compares this id with the game id that a stats or achievement record carries.
  virtual uint32_t GetAppID() = 0;
  virtual bool IsOverlayEnabled() = 0;
};

class ISteamUserStats {
 public:
  // True says only that the request went out. The values come later, with the kSteamStatsReceived
  // broadcast.
  [[nodiscard]] virtual bool RequestCurrentStats() = 0;
  // The integer and float forms are separate entries in the method table, and the type of the
  // pointer picks one: an int32_t* takes this one, a float* the next.
  virtual bool GetStat(const char* name, int32_t* value) = 0;
  virtual bool GetStat(const char* name, float* value) = 0;
  virtual bool SetStat(const char* name, int32_t value) = 0;
  // A double argument converts equally well to int32_t and float, so the call would be ambiguous;
  // cast it to float first.
  virtual bool SetStat(const char* name, float value) = 0;
  virtual bool UpdateAvgRateStat(const char* name, float count, double sessionLength) = 0;
  virtual bool GetAchievement(const char* name, bool* achieved) = 0;
  virtual bool SetAchievement(const char* name) = 0;
  virtual bool ClearAchievement(const char* name) = 0;
  // SetStat, SetAchievement and ClearAchievement change the client's local copy; this call sends
  // the changes, and the outcome comes as kSteamStatsStored.
  virtual bool StoreStats() = 0;
  [[nodiscard]] virtual bool ResetAllStats(bool achievementsToo) = 0;
  // Like every method that returns a SteamAPICall_t, this only starts the work. The handle goes to
  // SteamHolder::Bind, and the answer, here a SteamLeaderboardFound, reaches the holder's Run
  // later. A handle of 0 means that no call was started.
  virtual SteamAPICall_t FindOrCreateLeaderboard(const char* name, int sortMethod, int displayType) = 0;
  virtual SteamAPICall_t FindLeaderboard(const char* name) = 0;
  virtual const char* GetLeaderboardName(SteamLeaderboard_t board) = 0;
  // detailCount counts int32_t values, not bytes.
  virtual SteamAPICall_t UploadLeaderboardScore(SteamLeaderboard_t board, int method, int32_t score,
                                                const int32_t* details, int detailCount) = 0;
  virtual SteamAPICall_t DownloadLeaderboardEntries(SteamLeaderboard_t board, int requestType, int start,
                                                    int end) = 0;
  // Declared here and defined after the class, since the method below needs only a pointer to it.
  struct Entry;
  [[nodiscard]] virtual bool GetDownloadedLeaderboardEntry(SteamLeaderboardEntries_t entries, int index, Entry* entry,
                                                           int32_t* details, int detailsMax) = 0;
};

// One downloaded leaderboard entry.
struct ISteamUserStats::Entry {
  uint64_t steamId;
  int32_t globalRank;
  int32_t score;
  int32_t details;
  uint64_t ugc;
};

class ISteamApps {
 public:
  virtual bool BIsDlcInstalled(uint32_t appId) = 0;
  virtual const char* GetCurrentGameLanguage() = 0;
  virtual const char* GetAvailableGameLanguages() = 0;
};

class ISteamRemoteStorage {
 public:
  // The size is a signed 32-bit number, so one call can describe at most 2147483647 bytes.
  [[nodiscard]] virtual bool FileWrite(const char* name, const void* data, int32_t size) = 0;
  // Returns the number of bytes read and not a success flag, so compare it with the size that was
  // expected.
  [[nodiscard]] virtual int32_t FileRead(const char* name, void* data, int32_t size) = 0;
  [[nodiscard]] virtual bool FileForget(const char* name) = 0;
  virtual bool FileDelete(const char* name) = 0;
  // The answer is a SteamFileShared record, whose handle is the kind that UGCDownloadToLocation
  // takes.
  virtual SteamAPICall_t FileShare(const char* name) = 0;
  [[nodiscard]] virtual bool SetSyncPlatforms(const char* name, uint32_t platforms) = 0;
  virtual bool FileExists(const char* name) = 0;
  virtual bool FilePersisted(const char* name) = 0;
  virtual int32_t GetFileSize(const char* name) = 0;
  virtual bool GetQuota(uint64_t* total, uint64_t* available) = 0;
  virtual bool IsCloudEnabledForAccount() = 0;
  virtual bool IsCloudEnabledForApp() = 0;
  // The tags go in as an untyped pointer, so the compiler does not check what is passed, unlike
  // SetItemTags of ISteamUGC.
  virtual SteamAPICall_t PublishWorkshopFile(const char* file, const char* preview, uint32_t appId, const char* title,
                                             const char* description, int visibility, const void* tags,
                                             int fileType) = 0;
  virtual SteamAPICall_t UGCDownloadToLocation(uint64_t ugcHandle, const char* path, uint32_t priority) = 0;
};

class ISteamScreenshots {
 public:
  virtual uint32_t AddScreenshotToLibrary(const char* path, const char* thumbnail, int width, int height) = 0;
  // While hooked, the client sends kSteamScreenshotRequested and leaves taking the picture to the
  // game.
  virtual void HookScreenshots(bool hook) = 0;
};

// The item details record of the UGC interface.
struct SteamUGCDetails {
  uint64_t publishedFileId;
  int32_t result;
  int32_t fileType;
  uint32_t creatorAppId, consumerAppId;
  // Room for 128 bytes of text and the closing null. The texts are arrays inside the record, so a
  // copy of the record holds its own texts; together they take 129 + 8000 + 1025 + 260 + 256 =
  // 9670 bytes, much for a stack or a copy by value.
  char title[129];
  char description[8000];
  uint64_t steamIdOwner;
  uint32_t timeCreated, timeUpdated, timeAddedToUserList;
  int32_t visibility;
  bool banned, acceptedForUse, tagsTruncated;
  char tags[1025];
  uint64_t file, previewFile;
  char fileName[260];
  int32_t fileSize, previewFileSize;
  char url[256];
  uint32_t votesUp, votesDown;
  float score;
  uint32_t numChildren;
};

// Owns nothing: the array and the texts it points to must stay alive until the call that takes it
// returns. The count is the number of pointers in the array.
struct SteamUGCTags {
  const char** texts;
  int32_t count;
};

// Two sequences run through this interface. A query is created, given its options, sent, read by
// index once kSteamUGCQueryCompleted arrives, and then released. An item update is started, given
// its fields through the SetItem methods and submitted; its handle is not an item id, though both
// are uint64_t and the compiler cannot tell them apart.
class ISteamUGC {
 public:
  virtual uint64_t CreateQueryUserUGCRequest(uint32_t account, int listType, int matchType, int sortOrder,
                                             uint32_t creatorApp, uint32_t consumerApp, uint32_t page) = 0;
  virtual uint64_t CreateQueryAllUGCRequest(int queryType, int matchType, uint32_t creatorApp, uint32_t consumerApp,
                                            uint32_t page) = 0;
  // Options have to be set before this call. The query handle must stay unreleased until its
  // results have been read.
  virtual SteamAPICall_t SendQueryUGCRequest(uint64_t query) = 0;
  // The index runs from 0 to numResults - 1 of the completed record, within the page that was
  // asked for.
  virtual bool GetQueryUGCResult(uint64_t query, uint32_t index, SteamUGCDetails* details) = 0;
  // Needed for each created query, also for one that failed or was never sent, or the client keeps
  // its results.
  [[nodiscard]] virtual bool ReleaseQueryUGCRequest(uint64_t query) = 0;
  virtual bool AddRequiredTag(uint64_t query, const char* tag) = 0;
  virtual bool AddExcludedTag(uint64_t query, const char* tag) = 0;
  virtual bool SetReturnLongDescription(uint64_t query, bool on) = 0;
  virtual bool SetReturnTotalOnly(uint64_t query, bool on) = 0;
  virtual bool SetAllowCachedResponse(uint64_t query, uint32_t maxAgeSeconds) = 0;
  virtual bool SetCloudFileNameFilter(uint64_t query, const char* name) = 0;
  virtual bool SetMatchAnyTag(uint64_t query, bool on) = 0;
  virtual bool SetSearchText(uint64_t query, const char* text) = 0;
  virtual bool SetRankedByTrendDays(uint64_t query, uint32_t days) = 0;
  virtual SteamAPICall_t RequestUGCDetails(uint64_t item, uint32_t maxAgeSeconds) = 0;
  // Creates an empty item. Its id comes in SteamUGCItemCreated, and StartItemUpdate needs that id
  // before any content can be set.
  virtual SteamAPICall_t CreateItem(uint32_t consumerApp, int fileType) = 0;
  virtual uint64_t StartItemUpdate(uint32_t consumerApp, uint64_t item) = 0;
  virtual bool SetItemTitle(uint64_t update, const char* title) = 0;
  virtual bool SetItemDescription(uint64_t update, const char* description) = 0;
  virtual bool SetItemVisibility(uint64_t update, int visibility) = 0;
  virtual bool SetItemTags(uint64_t update, const SteamUGCTags* tags) = 0;
  virtual bool SetItemContent(uint64_t update, const char* folder) = 0;
  virtual bool SetItemPreview(uint64_t update, const char* file) = 0;
  virtual SteamAPICall_t SubmitItemUpdate(uint64_t update, const char* changeNote) = 0;
  virtual int GetItemUpdateProgress(uint64_t update, uint64_t* processed, uint64_t* total) = 0;
  virtual uint32_t GetNumSubscribedItems() = 0;
  // Writes at most max ids into the caller's array and returns how many it wrote;
  // GetNumSubscribedItems gives the size to reserve.
  virtual uint32_t GetSubscribedItems(uint64_t* items, uint32_t max) = 0;
  virtual uint32_t GetItemState(uint64_t item) = 0;
  // The folder text goes into the caller's buffer, and folderSize is that buffer's size in bytes.
  virtual bool GetItemInstallInfo(uint64_t item, uint64_t* sizeOnDisk, char* folder, uint32_t folderSize,
                                  uint32_t* timeStamp) = 0;
  virtual bool GetItemDownloadInfo(uint64_t item, uint64_t* downloaded, uint64_t* total) = 0;
  virtual SteamAPICall_t SubscribeItem(uint64_t item) = 0;
  virtual SteamAPICall_t UnsubscribeItem(uint64_t item) = 0;
};

// Callback ids and the records they carry.
enum : int {
  kSteamOverlayActivated = 331,
  kSteamStatsReceived = 1101,
  // Carries the same record as kSteamStatsReceived, so a handler for both has to tell them apart
  // by m_iCallback.
  kSteamStatsStored = 1102,
  kSteamAchievementStored = 1103,
  kSteamLeaderboardFound = 1104,
  kSteamScoresDownloaded = 1105,
  kSteamScoreUploaded = 1106,
  kSteamFileShared = 1307,
  kSteamWorkshopFilePublished = 1309,
  kSteamScreenshotRequested = 2302,
  // The answer to this program's own SubscribeItem call, for the one holder bound to it;
  // kSteamUGCItemSubscribed below is the broadcast.
  kSteamUGCSubscribedResult = 1313,
  kSteamUGCUnsubscribedResult = 1315,
  kSteamUGCDownloaded = 1317,
  kSteamUGCItemSubscribed = 1321,
  kSteamUGCItemUnsubscribed = 1322,
  kSteamUGCQueryCompleted = 3401,
  kSteamUGCDetailsResult = 3402,
  kSteamUGCItemCreated = 3403,
  kSteamUGCItemSubmitted = 3404,
  kSteamUGCItemInstalled = 3405,
};

struct SteamOverlayActivated {
  // A byte used as a flag; OnOverlay takes any value but 0 as active.
  uint8_t active;
};
struct SteamStatsReceived {  // also the record of stats stored (1102)
  // Not simply a 32-bit app id: Steam_IsThisGame also requires the upper half to be 0.
  uint64_t gameId;
  int32_t result;
};
struct SteamAchievementStored {
  uint64_t gameId;
};
struct SteamLeaderboardFound {
  SteamLeaderboard_t board;
  // Tested apart from ioFailure: a call can go through and still find no board, and then the board
  // handle must not be used.
  uint8_t found;
};
struct SteamScoresDownloaded {
  SteamLeaderboard_t board;
  // Passed to GetDownloadedLeaderboardEntry with an index from 0 to count - 1.
  SteamLeaderboardEntries_t entries;
  int32_t count;
};
struct SteamScoreUploaded {
  uint8_t success;
  SteamLeaderboard_t board;
  int32_t score;
  // Apart from success: an upload can be accepted while a better score stays in place, giving
  // success 1 and changed 0.
  uint8_t changed;
};
struct SteamFileShared {
  int32_t result;
  uint64_t handle;
};
struct SteamWorkshopFilePublished {
  int32_t result;
  uint64_t fileId;
};

struct SteamUGCItemResult {  // subscribed, unsubscribed (results and broadcasts), installed
  int32_t result;
  uint32_t appId;
  uint64_t publishedFileId;
};
struct SteamUGCItemCreated {  // also the record of an update submitted (published file id unused)
  int32_t result;
  uint64_t publishedFileId;
  bool legalAgreementRequired;
};
struct SteamUGCDownloaded {
  int32_t result;
  uint64_t file;
  char fileName[260];
};
struct SteamUGCQueryCompleted {
  uint64_t query;
  int32_t result;
  // numResults counts this page and totalMatching all pages: 120 matches in pages of 50 give 50,
  // 50 and 20, each time with a total of 120.
  uint32_t numResults, totalMatching;
  bool cachedData;
};
struct SteamUGCDetailsResult {
  // Held by value, so unlike a query there is no handle to release afterwards.
  SteamUGCDetails details;
  bool cachedData;
};

// The flat entry points.
using SteamAPI_Init_t = bool (*)();
using SteamAPI_InitSafe_t = bool (*)();
using SteamClient_t = ISteamClient* (*)();
using SteamAPI_RunCallbacks_t = void (*)();
using SteamAPI_Shutdown_t = void (*)();
using SteamAPI_GetHSteamUser_t = HSteamUser (*)();
using SteamAPI_GetHSteamPipe_t = HSteamPipe (*)();
using SteamAPI_RegisterCallback_t = void (*)(CCallbackBase* holder, int callback);
using SteamAPI_UnregisterCallback_t = void (*)(CCallbackBase* holder);
using SteamAPI_RegisterCallResult_t = void (*)(CCallbackBase* holder, SteamAPICall_t call);
using SteamAPI_UnregisterCallResult_t = void (*)(CCallbackBase* holder, SteamAPICall_t call);
