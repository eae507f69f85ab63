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
  virtual void Run(void* param) = 0;
  virtual void Run(void* param, bool ioFailure, SteamAPICall_t call) = 0;
  virtual int GetCallbackSizeBytes() = 0;
  uint8_t m_nCallbackFlags = 0;
  int m_iCallback = 0;

 protected:
  ~CCallbackBase() = default;
};

using SteamWarningHook = void (*)(int severity, const char* text);

class ISteamClient {
 public:
  // The interface of a version string, or null when the client has none.
  virtual void* GetISteamGenericInterface(HSteamUser user, HSteamPipe pipe, const char* version) = 0;
  virtual void* GetISteamUtils(HSteamPipe pipe, const char* version) = 0;
  virtual void SetWarningMessageHook(SteamWarningHook hook) = 0;
};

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
  virtual uint32_t GetAppID() = 0;
  virtual bool IsOverlayEnabled() = 0;
};

class ISteamUserStats {
 public:
  virtual bool RequestCurrentStats() = 0;
  virtual bool GetStat(const char* name, int32_t* value) = 0;
  virtual bool GetStat(const char* name, float* value) = 0;
  virtual bool SetStat(const char* name, int32_t value) = 0;
  virtual bool SetStat(const char* name, float value) = 0;
  virtual bool UpdateAvgRateStat(const char* name, float count, double sessionLength) = 0;
  virtual bool GetAchievement(const char* name, bool* achieved) = 0;
  virtual bool SetAchievement(const char* name) = 0;
  virtual bool ClearAchievement(const char* name) = 0;
  virtual bool StoreStats() = 0;
  virtual bool ResetAllStats(bool achievementsToo) = 0;
  virtual SteamAPICall_t FindOrCreateLeaderboard(const char* name, int sortMethod, int displayType) = 0;
  virtual SteamAPICall_t FindLeaderboard(const char* name) = 0;
  virtual const char* GetLeaderboardName(SteamLeaderboard_t board) = 0;
  virtual SteamAPICall_t UploadLeaderboardScore(SteamLeaderboard_t board, int method, int32_t score,
                                                const int32_t* details, int detailCount) = 0;
  virtual SteamAPICall_t DownloadLeaderboardEntries(SteamLeaderboard_t board, int requestType, int start,
                                                    int end) = 0;
  struct Entry;
  virtual bool GetDownloadedLeaderboardEntry(SteamLeaderboardEntries_t entries, int index, Entry* entry,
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
  virtual bool FileWrite(const char* name, const void* data, int32_t size) = 0;
  virtual int32_t FileRead(const char* name, void* data, int32_t size) = 0;
  virtual bool FileForget(const char* name) = 0;
  virtual bool FileDelete(const char* name) = 0;
  virtual SteamAPICall_t FileShare(const char* name) = 0;
  virtual bool SetSyncPlatforms(const char* name, uint32_t platforms) = 0;
  virtual bool FileExists(const char* name) = 0;
  virtual bool FilePersisted(const char* name) = 0;
  virtual int32_t GetFileSize(const char* name) = 0;
  virtual bool GetQuota(uint64_t* total, uint64_t* available) = 0;
  virtual bool IsCloudEnabledForAccount() = 0;
  virtual bool IsCloudEnabledForApp() = 0;
  virtual SteamAPICall_t PublishWorkshopFile(const char* file, const char* preview, uint32_t appId, const char* title,
                                             const char* description, int visibility, const void* tags,
                                             int fileType) = 0;
};

class ISteamScreenshots {
 public:
  virtual uint32_t AddScreenshotToLibrary(const char* path, const char* thumbnail, int width, int height) = 0;
  virtual void HookScreenshots(bool hook) = 0;
};

// Callback ids and the records they carry.
enum : int {
  kSteamOverlayActivated = 331,
  kSteamStatsReceived = 1101,
  kSteamStatsStored = 1102,
  kSteamAchievementStored = 1103,
  kSteamLeaderboardFound = 1104,
  kSteamScoresDownloaded = 1105,
  kSteamScoreUploaded = 1106,
  kSteamFileShared = 1307,
  kSteamWorkshopFilePublished = 1309,
  kSteamScreenshotRequested = 2302,
};

struct SteamOverlayActivated {
  uint8_t active;
};
struct SteamStatsReceived {  // also the record of stats stored (1102)
  uint64_t gameId;
  int32_t result;
};
struct SteamAchievementStored {
  uint64_t gameId;
};
struct SteamLeaderboardFound {
  SteamLeaderboard_t board;
  uint8_t found;
};
struct SteamScoresDownloaded {
  SteamLeaderboard_t board;
  SteamLeaderboardEntries_t entries;
  int32_t count;
};
struct SteamScoreUploaded {
  uint8_t success;
  SteamLeaderboard_t board;
  int32_t score;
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
