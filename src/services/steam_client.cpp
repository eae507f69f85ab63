/*
 * Loads the Steam client library at run time and keeps everything about it in g_Steam. Steam_Init
 * finds and opens the library, looks up its entry points, starts the client, fills the interface
 * context and starts the other Steam modules; when loading or starting fails, it marks the attempt
 * failed and closes the library. Steam_Update runs the callbacks, which reach the modules through
 * SteamHolder objects registered here. Steam_Shutdown goes the other way: modules and waiting
 * holders go first, while the library can still be called, then the client, and last the library.
 */
#include "services/steam_client.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "base/console.h"
#include "base/game_header.h"
#include "base/load_save.h"
#include "base/runner_state.h"
#include "base/timing.h"
#include "data/async_requests.h"
#include "host/dynamic_library.h"
#include "host/file_write.h"
#include "services/steam_remote_storage.h"
#include "services/steam_ugc.h"
#include "services/steam_user_stats.h"

namespace {

constexpr const char* kLibraryName = "libsteam_api.so";

// All null while no library is open. The registration functions below test these pointers, so a
// call without a library does nothing.
struct SteamEntryPoints {
  SteamAPI_Init_t init;
  SteamAPI_InitSafe_t initSafe;
  SteamClient_t client;
  SteamAPI_RunCallbacks_t runCallbacks;
  SteamAPI_Shutdown_t shutdown;
  SteamAPI_GetHSteamUser_t getUser;
  SteamAPI_GetHSteamPipe_t getPipe;
  SteamAPI_RegisterCallback_t registerCallback;
  SteamAPI_UnregisterCallback_t unregisterCallback;
  SteamAPI_RegisterCallResult_t registerCallResult;
  SteamAPI_UnregisterCallResult_t unregisterCallResult;
};

struct SteamState {
  // Set at the end of a successful start and cleared by Steam_Shutdown, after which Steam_Init may
  // run again.
  bool initialised = false;
  // Stays set after a failed start, so that Steam_Init does not try again; Steam_ForgetForTests
  // clears it.
  bool failed = false;
  // Points to string literals only, so nobody frees it.
  const char* error = nullptr;
  void* library = nullptr;
  SteamEntryPoints api{};
  CSteamContext context{};
  SteamHolder* overlay = nullptr;
  bool overlayActive = false;
  // Holds a holder at most once: Bind looks before it adds, and the destructor takes the holder
  // out. Broadcast holders are not kept here.
  std::vector<SteamHolder*> bound;  // call-result holders waiting for their result
};
SteamState g_Steam;

// The library beside the program file, else in a folder of the library
// path; "" when neither holds it.
std::string FindLibrary() {
  std::string exe = RunnerGetExePath() ? RunnerGetExePath() : "";
  const size_t slash = exe.rfind('/');
  if (slash != std::string::npos) {
    // The slash is kept: "/opt/game/runner" has its last one at 9, so the first 10 characters give
    // "/opt/game/libsteam_api.so".
    std::string path = exe.substr(0, slash + 1) + kLibraryName;
    if (LoadSave_FileExists(path.c_str())) return path;
  }
  const char* searchPath = std::getenv("LD_LIBRARY_PATH");
  std::string folders = searchPath ? searchPath : "";
  size_t at = 0;
  // For "/a:/b" (length 5) the fields are 0 to 2 and 3 to 5, and then at is 6 and the loop ends.
  // An unset variable or a trailing colon gives one empty folder, which is skipped below.
  while (at <= folders.size()) {
    size_t end = folders.find(':', at);
    if (end == std::string::npos) end = folders.size();
    const std::string folder = folders.substr(at, end - at);
    at = end + 1;
    if (folder.empty() || folder[0] != '/') continue;  // only absolute folders are searched
    std::string path = folder + "/" + kLibraryName;
    if (LoadSave_FileExists(path.c_str())) return path;
  }
  return "";
}

// T comes from the slot, so each pointer gets its own function type. The cast is unchecked: the
// name passed must belong to the type of the slot. A missing function leaves the slot null.
template <typename T>
bool LookUp(T* slot, const char* name) {
  *slot = reinterpret_cast<T>(HostDynamicLibrary_Native()->Symbol(g_Steam.library, name));
  if (*slot) return true;
  ErrorConsole->Output("ERROR: Failed to find function %s error %d\n", name, 0);
  return false;
}

// May be called again or with nothing loaded: a null library is not closed. Clearing the pointers
// keeps later calls from jumping into unloaded code.
void UnloadSteamLib() {
  if (g_Steam.library) HostDynamicLibrary_Native()->Close(g_Steam.library);
  g_Steam.library = nullptr;
  g_Steam.api = {};
}

bool LoadSteamLib() {
  const std::string path = FindLibrary();
  // This text is logged when no path was found, since Open, which gets the buffer for its own
  // reason, is then not called.
  char reason[512] = "not found beside the program or on the library path";
  if (!path.empty()) g_Steam.library = HostDynamicLibrary_Native()->Open(path.c_str(), reason, sizeof reason);
  if (!g_Steam.library) {
    ErrorConsole->Output("ERROR: Failed to load %s error %s\n", kLibraryName, reason);
    g_Steam.error = "Error loading libsteam_api.so";
    return false;
  }
  // Every entry point is looked up, so that the log names each missing one.
  SteamEntryPoints& api = g_Steam.api;
  bool all = LookUp(&api.init, "SteamAPI_Init");
  // The &= form runs each lookup even when an earlier one failed; && would stop at the first
  // missing name.
  all &= LookUp(&api.initSafe, "SteamAPI_InitSafe");
  all &= LookUp(&api.client, "SteamClient");
  all &= LookUp(&api.runCallbacks, "SteamAPI_RunCallbacks");
  all &= LookUp(&api.shutdown, "SteamAPI_Shutdown");
  all &= LookUp(&api.getUser, "SteamAPI_GetHSteamUser");
  all &= LookUp(&api.getPipe, "SteamAPI_GetHSteamPipe");
  all &= LookUp(&api.registerCallback, "SteamAPI_RegisterCallback");
  all &= LookUp(&api.unregisterCallback, "SteamAPI_UnregisterCallback");
  all &= LookUp(&api.registerCallResult, "SteamAPI_RegisterCallResult");
  all &= LookUp(&api.unregisterCallResult, "SteamAPI_UnregisterCallResult");
  if (!all) g_Steam.error = "Failed to find steam api functions";
  // On false the library may still be open; Steam_Init closes it.
  return all;
}

// The text goes through "%s" because a percent sign in it would otherwise be read as a format.
void WarningHook(int, const char* text) { ErrorConsole->Output("%s", text ? text : ""); }

void OnOverlay(SteamHolder*, void* record, bool) {
  g_Steam.overlayActive = static_cast<SteamOverlayActivated*>(record)->active != 0;
  ErrorConsole->Output(g_Steam.overlayActive ? "Steam overlay now active\n" : "Steam overlay now inactive\n");
}

void Steam_Friends_Init() {
  g_Steam.overlay = Steam_AddBroadcast(kSteamOverlayActivated, sizeof(SteamOverlayActivated), OnOverlay);
  g_Steam.overlayActive = false;
}

void Steam_Friends_Shutdown() { Steam_RemoveBroadcast(g_Steam.overlay); }

bool StartSteam() {
  ErrorConsole->Output("Steam - SteamAPI_InitSafe\n");
  if (!g_Steam.api.initSafe()) {
    ErrorConsole->Output("SteamAPI_InitSafe() failed\n");
    g_Steam.error = "Steam must be running to play this game (SteamAPI_InitSafe() failed)";
    return false;
  }
  // The context is filled before the modules below start, because they take their interfaces from
  // it.
  g_Steam.context.Clear();
  // Start-up goes on without them: what needs a missing interface does
  // nothing and gives its failure value.
  if (!g_Steam.context.Init()) ErrorConsole->Output("Steam - the client lacks an interface; what needs it does nothing\n");
  ErrorConsole->Output("Steam - SteamClient()->SetWarningMessageHook()\n");
  if (ISteamClient* client = g_Steam.api.client()) client->SetWarningMessageHook(WarningHook);
  ErrorConsole->Output("Steam - Steam_UserStats_Init()\n");
  Steam_UserStats_Init();
  ErrorConsole->Output("Steam - Steam_RemoteStorage_Init()\n");
  Steam_RemoteStorage_Init();
  ErrorConsole->Output("Steam - Steam_Screenshots_Init()\n");
  Steam_Screenshots_Init();
  ErrorConsole->Output("Steam - Steam_Friends_Init()\n");
  Steam_Friends_Init();
  ErrorConsole->Output("Steam - Steam_UGC_Init()\n");
  Steam_UGC_Init();
  // Set only after every module has started, so Steam_IsInitialised is still false inside their
  // Init functions.
  g_Steam.initialised = true;
  ErrorConsole->Output("g_bSteamInitialised being set to true");
  return true;
}

}  // namespace

// Sets every pointer to null. Nothing is released, since the client owns the interfaces.
void CSteamContext::Clear() { *this = CSteamContext{}; }

bool CSteamContext::Init() {
  // The entry point is null when no library is loaded; asking for the context then fails and
  // leaves it unchanged.
  ISteamClient* client = g_Steam.api.client ? g_Steam.api.client() : nullptr;
  if (!client) return false;
  const HSteamUser user = g_Steam.api.getUser();
  const HSteamPipe pipe = g_Steam.api.getPipe();
  // Casts the untyped answer to the type of the slot: for &friends, auto is ISteamFriends. The
  // slot is written even when the answer is null, so a missing interface reads as null.
  auto ask = [&](auto** slot, const char* version) {
    *slot = static_cast<std::remove_reference_t<decltype(**slot)>*>(
        client->GetISteamGenericInterface(user, pipe, version));
    return *slot != nullptr;
  };
  // For the interfaces kept as void*; ask cannot take them, because its cast type comes from
  // dereferencing the slot twice.
  auto askOpaque = [&](void** slot, const char* version) {
    *slot = client->GetISteamGenericInterface(user, pipe, version);
    return *slot != nullptr;
  };
  if (!ask(&this->user, "SteamUser018")) return false;
  if (!ask(&friends, "SteamFriends015")) return false;
  utils = static_cast<ISteamUtils*>(client->GetISteamUtils(pipe, "SteamUtils007"));
  if (!utils) return false;
  // The chain stops at the first null. If the client lacks "SteamNetworking005", apps and those
  // before it are filled, while remoteStorage, screenshots and ugc stay null even if the client
  // has them.
  return askOpaque(&matchmaking, "SteamMatchMaking009") &&
         askOpaque(&matchmakingServers, "SteamMatchMakingServers002") &&
         ask(&userStats, "STEAMUSERSTATS_INTERFACE_VERSION011") && ask(&apps, "STEAMAPPS_INTERFACE_VERSION007") &&
         askOpaque(&networking, "SteamNetworking005") &&
         ask(&remoteStorage, "STEAMREMOTESTORAGE_INTERFACE_VERSION013") &&
         ask(&screenshots, "STEAMSCREENSHOTS_INTERFACE_VERSION002") &&
         askOpaque(&http, "STEAMHTTP_INTERFACE_VERSION002") &&
         askOpaque(&unifiedMessages, "STEAMUNIFIEDMESSAGES_INTERFACE_VERSION001") &&
         askOpaque(&controller, "SteamController003") && ask(&ugc, "STEAMUGC_INTERFACE_VERSION007") &&
         askOpaque(&appList, "STEAMAPPLIST_INTERFACE_VERSION001") &&
         askOpaque(&music, "STEAMMUSIC_INTERFACE_VERSION001") &&
         askOpaque(&musicRemote, "STEAMMUSICREMOTE_INTERFACE_VERSION001") &&
         askOpaque(&htmlSurface, "STEAMHTMLSURFACE_INTERFACE_VERSION_003") &&
         askOpaque(&inventory, "STEAMINVENTORY_INTERFACE_V001") && askOpaque(&video, "STEAMVIDEO_INTERFACE_V001");
}

void Steam_WriteAppIdFile(const std::string& file, int32_t appId) {
  HostFileWriter writer(HostWriteSite{"steam_appid"}, file.c_str());
  if (!writer.Ok()) {
    ErrorConsole->Output("Failed to open %s\n", file.c_str());
    return;
  }
  // Commit runs only after Print succeeded, so an incomplete text is never committed.
  if (!(writer.Print("%d", appId) && writer.Commit())) ErrorConsole->Output("Failed to write %s\n", file.c_str());
}

void Steam_Init() {
  if (g_Steam.initialised || g_Steam.failed) {
    ErrorConsole->Output("Steam already initialised\n");
    return;
  }
  const int32_t appId = g_GameHeader.steamAppId;
  // An id of 0 means that the game names no Steam app; this is not a failure, so failed stays
  // clear.
  if (appId == 0) return;
  std::string exe = RunnerGetExePath() ? RunnerGetExePath() : "";
  const size_t slash = exe.rfind('/');
  // "/opt/game/runner" gives "/opt/game/steam_appid.txt", and a path without a slash gives
  // "./steam_appid.txt".
  const std::string file = (slash == std::string::npos ? std::string(".") : exe.substr(0, slash)) + "/steam_appid.txt";
  ErrorConsole->Output("steamfile:%s\n", file.c_str());
  // A positive id is written to the file. A negative one starts Steam as well but leaves the file
  // alone, and is only logged without its sign.
  if (appId > 0) {
    Steam_WriteAppIdFile(file, appId);
  } else {
    // -480 is logged as 480. INT32_MIN has no positive counterpart in 32 bits, and negating it
    // would overflow, so INT32_MAX stands in.
    ErrorConsole->Output("Steam being initialised with appId %d\n", appId == INT32_MIN ? INT32_MAX : -appId);
  }
  ErrorConsole->Output("Steam_Init\n");
  bool started = false;
  if (!LoadSteamLib()) {
    ErrorConsole->Output("Failed LoadSteamLib() call: %s\n", g_Steam.error ? g_Steam.error : "");
  } else {
    started = StartSteam();
    ErrorConsole->Output("Steam_Init\n");
    if (started) {
      ErrorConsole->Output("LoadSteamLib and _steamInit both ok\n");
      return;
    }
  }
  g_Steam.failed = true;
  if (g_Steam.error) ErrorConsole->Output("SteamInit failed: %s\n", g_Steam.error);
  else ErrorConsole->Output("SteamInit failed with no msg\n");
  // StartSteam can fail only before the first module starts, so no holder is registered when the
  // library is closed here.
  UnloadSteamLib();
}

bool Steam_IsInitialised() { return g_Steam.initialised; }

void Steam_Update() {
  if (!g_Steam.initialised) return;
  // Handlers run inside this call, so the stats step after it already sees what they changed.
  g_Steam.api.runCallbacks();
  Steam_UserStats_Update();
}

void Steam_Shutdown() {
  if (!g_Steam.initialised) {
    DebugConsole->Output("Not shutting down steam as it is not initialised\n");
    return;
  }
  DebugConsole->Output("Steam_Shutdown1\n");
  Steam_UserStats_Shutdown();
  DebugConsole->Output("Steam_Shutdown2\n");
  Steam_RemoteStorage_Shutdown();
  DebugConsole->Output("Steam_Shutdown3\n");
  Steam_Screenshots_Shutdown();
  DebugConsole->Output("Steam_Shutdown4\n");
  Steam_Friends_Shutdown();
  DebugConsole->Output("Steam_Shutdown5\n");
  Steam_UGC_Shutdown();
  DebugConsole->Output("Steam_Shutdown6\n");
  // Each round deletes the last holder, whose destructor removes it from bound; that is what ends
  // the loop. The vector shrinks meanwhile, so no iterator or index is kept.
  while (!g_Steam.bound.empty()) {
    SteamHolder* waiting = g_Steam.bound.back();
    // Unregistered before it is deleted, or the library would keep a pointer to freed memory.
    Steam_UnregisterCallResult(waiting, waiting->m_call);
    delete waiting;
  }
  // Comes after every unregistration and before UnloadSteamLib, which clears this very pointer.
  g_Steam.api.shutdown();
  DebugConsole->Output("Steam_Shutdown7\n");
  g_Steam.initialised = false;
  g_Steam.context.Clear();
  DebugConsole->Output("Steam_Shutdown8\n");
  UnloadSteamLib();
  DebugConsole->Output("Steam_Shutdown9\n");
  Timing_Wait(1000000);
}

CSteamContext& Steam_Context() { return g_Steam.context; }

bool Steam_LoggedOn() { return g_Steam.context.user && g_Steam.context.user->BLoggedOn(); }

uint32_t Steam_AppId() { return g_Steam.context.utils ? g_Steam.context.utils->GetAppID() : 0; }

// The upper half is tested before the cast drops it: with app id 480, game id 480 matches, but
// 4294967776 (2^32 + 480) does not, though its low 32 bits are also 480.
bool Steam_IsThisGame(uint64_t gameId) { return (gameId >> 32) == 0 && uint32_t(gameId) == Steam_AppId(); }

void Steam_RegisterCallback(CCallbackBase* holder, int callback) {
  if (g_Steam.api.registerCallback) g_Steam.api.registerCallback(holder, callback);
}
void Steam_UnregisterCallback(CCallbackBase* holder) {
  if (g_Steam.api.unregisterCallback) g_Steam.api.unregisterCallback(holder);
}
void Steam_RegisterCallResult(CCallbackBase* holder, SteamAPICall_t call) {
  // A call handle of 0 stands for no call, so there is nothing to register.
  if (g_Steam.api.registerCallResult && call != 0) g_Steam.api.registerCallResult(holder, call);
}
void Steam_UnregisterCallResult(CCallbackBase* holder, SteamAPICall_t call) {
  if (g_Steam.api.unregisterCallResult && call != 0) g_Steam.api.unregisterCallResult(holder, call);
}

bool Steam_OverlayActive() { return g_Steam.overlayActive; }

// The caller owns the holder and gives it back through Steam_RemoveBroadcast; shutdown's loop over
// bound does not reach it.
SteamHolder* Steam_AddBroadcast(int callback, int recordSize, SteamHolder::Handler handler) {
  auto* holder = new SteamHolder(callback, recordSize, handler);
  Steam_RegisterCallback(holder, callback);
  return holder;
}

// Takes the pointer by reference and sets it to null, so that a second removal does nothing.
void Steam_RemoveBroadcast(SteamHolder*& holder) {
  if (!holder) return;
  Steam_UnregisterCallback(holder);
  delete holder;
  holder = nullptr;
}

int32_t Steam_TakeRequestId() {
  auto* taken = new HTTP_REQ_CONTEXT(nullptr, 0, nullptr, nullptr, nullptr, true);
  // Read before the request is removed, after which the object must not be used.
  const int32_t id = taken->m_ID;
  LoadSave_RemoveRequest(taken);
  return id;
}

// Does nothing for a holder that was never bound. It does not unregister, so a holder whose result
// is still due must be unregistered first.
SteamHolder::~SteamHolder() { std::erase(g_Steam.bound, this); }

bool SteamHolder::Bind(SteamAPICall_t call) {
  // The holder must come from new, and after false the caller must not touch it again.
  if (call == 0) {
    delete this;
    return false;
  }
  // A handler may bind its holder again for a further call; the holder is then still listed and is
  // not added twice.
  if (std::find(g_Steam.bound.begin(), g_Steam.bound.end(), this) == g_Steam.bound.end()) g_Steam.bound.push_back(this);
  m_call = call;
  Steam_RegisterCallResult(this, call);
  return true;
}

void Steam_ForgetForTests() {
  // Goes first, since shutting down calls through the library that the next line closes.
  if (g_Steam.initialised) Steam_Shutdown();
  UnloadSteamLib();
  g_Steam.failed = false;
  g_Steam.error = nullptr;
}
