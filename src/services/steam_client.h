// The Steam client: the client library loaded at run time, its entry
// points, start-up when the game names a Steam app id, the callbacks run once
// a frame, and shutdown. It owns whether Steam is up and the interface
// pointers every other Steam module reads. Main thread only.
#pragma once
#include <string>
#include <cstdint>

#include "services/steam_api.h"

// The interfaces the client gave at start-up, in the order they are asked
// for; one that the client did not give stays null, and the operations that
// need it give their failure value.
struct CSteamContext {
  ISteamUser* user;
  ISteamFriends* friends;
  ISteamUtils* utils;
  void* matchmaking;
  ISteamUserStats* userStats;
  ISteamApps* apps;
  void* matchmakingServers;
  void* networking;
  ISteamRemoteStorage* remoteStorage;
  ISteamScreenshots* screenshots;
  void* http;
  void* unifiedMessages;
  void* controller;
  ISteamUGC* ugc;
  void* appList;
  void* music;
  void* musicRemote;
  void* htmlSurface;
  void* inventory;
  void* video;

  void Clear();
  // Asks the client for every interface; false at the first it lacks.
  [[nodiscard]] bool Init();
};

// Starts Steam when the game header names an app id and the library is
// present; a failed attempt is not repeated while the process lives.
void Steam_Init();
// The "steam_appid.txt" file the client library reads (beside the runner),
// written whole with the app id; a failure is said.
void Steam_WriteAppIdFile(const std::string& file, int32_t appId);
// True once the client library is loaded and started.
bool Steam_IsInitialised();
// Runs the client's callbacks and the stats store step; once a frame.
void Steam_Update();
// Takes every Steam module down and unloads the library.
void Steam_Shutdown();

// The interfaces; only meaningful while Steam is up.
CSteamContext& Steam_Context();
// True while the user is logged on (false without the user interface).
bool Steam_LoggedOn();
// The client's app id (0 without the utils interface).
uint32_t Steam_AppId();
// Whether a callback's 64-bit game id names this app.
bool Steam_IsThisGame(uint64_t gameId);

// Registrations through the library's entry points.
void Steam_RegisterCallback(CCallbackBase* holder, int callback);
void Steam_UnregisterCallback(CCallbackBase* holder);
void Steam_RegisterCallResult(CCallbackBase* holder, SteamAPICall_t call);
void Steam_UnregisterCallResult(CCallbackBase* holder, SteamAPICall_t call);

// The overlay-activated flag, set by the client's overlay callback.
bool Steam_OverlayActive();

// A holder that hands its record to a function; what a module needs to keep
// with one call or broadcast rides in the fields. A call-result holder is
// freed by its function once its result is handled.
class SteamHolder final : public CCallbackBase {
 public:
  using Handler = void (*)(SteamHolder* holder, void* record, bool ioFailure);
  SteamHolder(int callback, int recordSize, Handler handler) : m_handler(handler), m_size(recordSize) {
    m_iCallback = callback;
  }
  ~SteamHolder();
  SteamHolder(const SteamHolder&) = delete;
  SteamHolder& operator=(const SteamHolder&) = delete;
  void Run(void* record) override { m_handler(this, record, false); }
  void Run(void* record, bool ioFailure, SteamAPICall_t) override { m_handler(this, record, ioFailure); }
  int GetCallbackSizeBytes() override { return m_size; }

  // Binds this holder to a call; a call handle of 0 binds nothing and the
  // holder is freed at once (false). Holders whose result never came are
  // freed at shutdown.
  [[nodiscard]] bool Bind(SteamAPICall_t call);

  int32_t id = 0;  // the request or post id the script holds
  char name[128] = {};
  bool flag = false;
  int32_t a = 0, b = 0;
  SteamAPICall_t m_call = 0;  // the call it is bound to

 private:
  Handler m_handler;
  int m_size;
};

// A broadcast holder made and registered for a callback id; and its undoing
// (a null holder is left alone).
SteamHolder* Steam_AddBroadcast(int callback, int recordSize, SteamHolder::Handler handler);
void Steam_RemoveBroadcast(SteamHolder*& holder);

// An id from the async request ids, taken so that no later request takes it
// as well, for results that are not async requests themselves.
int32_t Steam_TakeRequestId();

// Forgets a failed start-up and every state of the module, for tests that
// start Steam more than once in one process.
void Steam_ForgetForTests();
