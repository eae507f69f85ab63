/*
 * Gives scripts their steam_* functions by registering one table of names, argument counts and
 * handlers. A call first enters F_Steam, which answers by itself while Steam is down; otherwise
 * the handler reads the script's arguments, calls a Steam client interface or a worker from one of
 * the Steam modules, and writes one value to result. Handlers that differ only in the worker or
 * client method behind them are made from templates. Interfaces are looked up through
 * Steam_Context() on each call and tested for null, because Steam being up does not prove that a
 * given interface is there.
 */
#include "services/steam_functions.h"

#include <string>
#include <type_traits>

#include "data/async_requests.h"
#include "data/ds_tables.h"
#include "services/service_builtins.h"
#include "services/steam_client.h"
#include "services/steam_remote_storage.h"
#include "services/steam_ugc.h"
#include "services/steam_user_stats.h"
#include "vm/code_function.h"

namespace {

// What a steam_* built-in answers while Steam is not up.
enum SteamDown { kDownMinusOne, kDownZero, kDownEmpty, kDownInt64MinusOne };

// The name and the handler are plain pointers that the row does not own, so a row needs a string
// literal and a free function or a template instance, which is what STEAM_ROW is given.
struct SteamBuiltin {
  const char* name;
  int argc;  // as many as the built-in reads
  BuiltinFunctionHandler handler;
};

// Picks the kind of value as well as the value: built-ins that give text answer with an empty
// string, and those that give a Steam id or a query handle answer with a 64-bit integer. The
// switch has no default, so a new SteamDown entry needs its own case here or result is left as it
// came in.
void SetDown(RValue* result, SteamDown down) {
  switch (down) {
    case kDownMinusOne: Builtin_SetReal(result, -1); break;
    case kDownZero: Builtin_SetReal(result, 0); break;
    case kDownEmpty: Service_SetString(result, ""); break;
    case kDownInt64MinusOne: Service_SetInt64(result, -1); break;
  }
}

// Every built-in asks whether Steam is up first; while it is down it gives
// its fixed answer and reads no argument.
template <BuiltinFunctionHandler Up, SteamDown Down>
SERVICE_BUILTIN(F_Steam) {
  // Tested on each call and not once at registration, so the same registered function changes its
  // answer when Steam comes up or goes down.
  if (!Steam_IsInitialised()) {
    SetDown(result, Down);
    return;
  }
  // Handlers run only past the test above. They may count on Steam being up, but still have to
  // check the interface they use.
  Up(result, self, other, argc, args);
}

// Bakes the handler and its down answer into one F_Steam instance, so each row has a function of
// its own and needs no lookup at run time. The preprocessor splits macro arguments at commas, so a
// handler with two template arguments has to stand in parentheses in its row.
#define STEAM_ROW(name, argc, down, up) \
  { name, argc, F_Steam<up, down> }

// Null when the context holds no such interface; callers test it before use.
ISteamFriends* Friends() { return Steam_Context().friends; }
ISteamApps* Apps() { return Steam_Context().apps; }

// ---- overlay, user, apps and friends ----------------------------------------

SERVICE_BUILTIN(F_ActivateOverlay) {
  // The position in this list is the number the script passes: 0 opens "Friends", 5 opens
  // "Achievements". Reordering it would change what existing scripts open.
  static const char* const kDialogs[] = {"Friends", "Community", "Players", "Settings", "OfficialGameGroup",
                                         "Achievements"};
  BuiltinArgs<1> a(args, argc);
  const int32_t index = KXGetInt32Sat(a, 0);
  // The upper bound is the last index of kDialogs and has to move with the list. An index of 6 or
  // -1 gives 0 and opens nothing.
  if (!Friends() || index < 0 || index > 5) {
    Builtin_SetReal(result, 0);
    return;
  }
  Friends()->ActivateGameOverlay(kDialogs[index]);
  Builtin_SetReal(result, 1);
}

SERVICE_BUILTIN(F_IsOverlayEnabled) {
  ISteamUtils* utils = Steam_Context().utils;
  // The conditional binds more loosely than &&, so this reads as (utils && enabled) ? 1 : 0, and a
  // null interface counts as not enabled.
  Builtin_SetReal(result, utils && utils->IsOverlayEnabled() ? 1 : 0);
}

SERVICE_BUILTIN(F_IsOverlayActivated) { Builtin_SetReal(result, Steam_OverlayActive() ? 1 : 0); }

SERVICE_BUILTIN(F_GetPersonaName) { Service_SetString(result, Friends() ? Friends()->GetPersonaName() : "Unknown"); }

// Needs no test of its own: F_Steam has already found Steam up when this runs, and the table row
// supplies the 0 for when it is down.
SERVICE_BUILTIN(F_Initialised) { Builtin_SetReal(result, 1); }

SERVICE_BUILTIN(F_IsUserLoggedOn) { Builtin_SetReal(result, Steam_LoggedOn() ? 1 : 0); }

// The full 64-bit id of the current user, or 0 without a user interface. F_GetUserSteamId passes
// it on whole and F_GetUserAccountId cuts it down.
uint64_t SteamId() {
  ISteamUser* user = Steam_Context().user;
  return user ? user->GetSteamID() : 0;
}

// Goes out as a 64-bit integer because a Steam id needs more than the 53 bits a double holds
// exactly; as a real it could come back as a neighbouring id.
SERVICE_BUILTIN(F_GetUserSteamId) { Service_SetInt64(result, int64_t(SteamId())); }

// The account number is the low 32 bits of the Steam id, so the cast drops the upper half:
// 0x0110000100000005 becomes 5. A 32-bit value fits a double exactly, so a real is enough here.
SERVICE_BUILTIN(F_GetUserAccountId) { Builtin_SetReal(result, double(uint32_t(SteamId()))); }

SERVICE_BUILTIN(F_GetAppId) { Builtin_SetReal(result, double(Steam_AppId())); }

SERVICE_BUILTIN(F_UserInstalledDlc) {
  BuiltinArgs<1> a(args, argc);
  const uint32_t id = KXGetUint32(a, 0);
  Builtin_SetReal(result, Apps() && Apps()->BIsDlcInstalled(id) ? 1 : 0);
}

SERVICE_BUILTIN(F_CurrentGameLanguage) { Service_SetString(result, Apps() ? Apps()->GetCurrentGameLanguage() : ""); }

SERVICE_BUILTIN(F_AvailableLanguages) { Service_SetString(result, Apps() ? Apps()->GetAvailableGameLanguages() : ""); }

SERVICE_BUILTIN(F_OverlayBrowser) {
  BuiltinArgs<1> a(args, argc);
  const char* url = KXGetString(a, 0);
  // The overlay call returns nothing, so the 1 below says only that Steam was up, not that a page
  // opened. A null text is passed on as an empty one.
  if (Friends()) Friends()->ActivateGameOverlayToWebPage(url ? url : "");
  Builtin_SetReal(result, 1);
}

SERVICE_BUILTIN(F_OverlayUser) {
  BuiltinArgs<2> a(args, argc);
  const char* dialog = KXGetString(a, 0);
  const int64_t id = KXGetInt64(a, 1);
  if (Friends()) Friends()->ActivateGameOverlayToUser(dialog ? dialog : "", uint64_t(id));
  Builtin_SetReal(result, 1);
}

SERVICE_BUILTIN(F_OverlayStore) {
  BuiltinArgs<1> a(args, argc);
  const uint32_t id = KXGetUint32(a, 0);
  if (Friends()) Friends()->ActivateGameOverlayToStore(id, 0);
  Builtin_SetReal(result, 1);
}

// The id comes from the async request ids, so no later request takes it.
SERVICE_BUILTIN(F_GetUserPersonaName) {
  BuiltinArgs<1> a(args, argc);
  // Steam ids travel through scripts as signed 64-bit integers; the cast back to unsigned keeps
  // the bits unchanged.
  const uint64_t steamId = uint64_t(KXGetInt64(a, 0));
  if (!Friends() || Friends()->RequestUserInformation(steamId, true)) {
    // The client fetches the name first: the id is taken, no event follows.
    Builtin_SetReal(result, Steam_TakeRequestId());
    return;
  }
  // Reached only when the client already holds the name, so it can be read at once and handed over
  // in an async event, the way a script expects it.
  const char* name = Friends()->GetFriendPersonaName(steamId);
  const int32_t map = DS_MapCreateFromPairs(2, "event_type", 0.0, "user_persona_name", "persona_name", 0.0,
                                            name ? name : "");
  // Added on its own as a 64-bit integer, since the numbers in the pair list above are doubles and
  // would round the id.
  DS_MapAddInt64(map, "steamid", int64_t(steamId));
  HTTP_REQ_CONTEXT* posted = LoadSave_PostAsyncEvent(map, ASYNC_EVENT_STEAM);
  // The request id exists only once the event is posted, so it goes into the map afterwards. The
  // script gets the same id as the return value and can match the event to its call.
  DS_MapAddReal(map, "id", posted->m_ID);
  Builtin_SetReal(result, posted->m_ID);
}

// ---- stats, achievements and leaderboards -------------------------------------

template <int32_t (*Worker)(const char*)>
SERVICE_BUILTIN(F_ByName) {
  // Wraps a worker that takes one name and returns the script's answer as an integer. The worker
  // gets the pointer as KXGetString returned it, with no null check here.
  BuiltinArgs<1> a(args, argc);
  Builtin_SetReal(result, Worker(KXGetString(a, 0)));
}
// These aliases are constant function pointers, so they can be template arguments of F_Steam and
// stand in the table like ordinary handlers.
constexpr auto F_SetAchievement = F_ByName<Steam_SetAchievement>;
constexpr auto F_GetAchievement = F_ByName<Steam_GetAchievement>;
constexpr auto F_ClearAchievement = F_ByName<Steam_ClearAchievement>;

SERVICE_BUILTIN(F_SetStatInt) {
  BuiltinArgs<2> a(args, argc);
  // Read into a local before the call because C++ leaves the order of evaluation of call arguments
  // open. With at most one read left inside the call, the script's arguments are read from left to
  // right; the other handlers with several arguments do the same.
  const char* name = KXGetString(a, 0);
  Builtin_SetReal(result, Steam_SetStatInt(name, KXGetInt32Sat(a, 1)));
}

SERVICE_BUILTIN(F_SetStatFloat) {
  BuiltinArgs<2> a(args, argc);
  const char* name = KXGetString(a, 0);
  // Steam keeps float stats in 32 bits, so the script's double is narrowed here and a value such
  // as 0.1 is stored slightly rounded.
  Builtin_SetReal(result, Steam_SetStatFloat(name, float(KXGetReal(a, 1))));
}

SERVICE_BUILTIN(F_SetStatAvgRate) {
  BuiltinArgs<3> a(args, argc);
  const char* name = KXGetString(a, 0);
  const double count = KXGetReal(a, 1);
  // Only the count is narrowed to float; the session length stays a double, which is how Steam's
  // average rate call takes the two.
  Builtin_SetReal(result, Steam_SetStatAvgRate(name, float(count), KXGetReal(a, 2)));
}

SERVICE_BUILTIN(F_GetStatInt) {
  BuiltinArgs<1> a(args, argc);
  Builtin_SetReal(result, Steam_GetStatInt(KXGetString(a, 0)));
}

SERVICE_BUILTIN(F_GetStatFloat) {
  BuiltinArgs<1> a(args, argc);
  Builtin_SetReal(result, Steam_GetStatFloat(KXGetString(a, 0)));
}

// The flag says whether achievements are cleared along with the stats; the two reset built-ins
// differ in nothing else.
SERVICE_BUILTIN(F_ResetAllStats) { Builtin_SetReal(result, Steam_ResetAllStats(false)); }
SERVICE_BUILTIN(F_ResetAllStatsAchievements) { Builtin_SetReal(result, Steam_ResetAllStats(true)); }
SERVICE_BUILTIN(F_StatsReady) { Builtin_SetReal(result, Steam_StatsReady()); }

SERVICE_BUILTIN(F_CreateLeaderboard) {
  BuiltinArgs<3> a(args, argc);
  const char* name = KXGetString(a, 0);
  const int32_t sort = KXGetInt32Sat(a, 1);
  Builtin_SetReal(result, Steam_CreateLeaderboard(name, sort, KXGetInt32Sat(a, 2)));
}

// The upload built-ins: whether they read a buffer and a force flag.
template <bool WithBuffer, bool WithForce>
SERVICE_BUILTIN(F_Upload) {
  // Sized for the longest of the four forms. The shorter ones read only the indices their template
  // flags select.
  BuiltinArgs<4> a(args, argc);
  const char* name = KXGetString(a, 0);
  const int32_t score = KXGetInt32Sat(a, 1);
  // A buffer index of -1 tells the worker that no buffer goes with the score.
  const int32_t buffer = WithBuffer ? KXGetInt32Sat(a, 2) : -1;
  // The force flag comes last, so its index depends on the buffer: steam_upload_score_ext(name,
  // score, force) has it at 2, steam_upload_score_buffer_ext(name, score, buffer, force) at 3.
  // Forms without the flag upload with false.
  const bool force = WithForce ? KXGetBool(a, WithBuffer ? 3 : 2) : false;
  Builtin_SetReal(result, Steam_UploadScore(name, score, buffer, force));
}
constexpr auto F_UploadScore = F_Upload<false, false>;
constexpr auto F_UploadScoreExt = F_Upload<false, true>;
constexpr auto F_UploadScoreBuffer = F_Upload<true, false>;
constexpr auto F_UploadScoreBufferExt = F_Upload<true, true>;

template <int32_t Type>
SERVICE_BUILTIN(F_Download) {
  BuiltinArgs<3> a(args, argc);
  const char* name = KXGetString(a, 0);
  // Type follows Steam's numbering of leaderboard requests: 0 global, 1 around the user, 2
  // friends. A friends request has no range and its built-in takes only the name, so arguments 1
  // and 2 are not read and both ends are 0.
  const int32_t start = Type == 2 ? 0 : KXGetInt32Sat(a, 1);
  const int32_t end = Type == 2 ? 0 : KXGetInt32Sat(a, 2);
  Builtin_SetReal(result, Steam_DownloadScores(name, Type, start, end));
}
constexpr auto F_DownloadScores = F_Download<0>;
constexpr auto F_DownloadScoresAroundUser = F_Download<1>;
constexpr auto F_DownloadFriendsScores = F_Download<2>;

// ---- cloud files, publishing and screenshots ------------------------------------

SERVICE_BUILTIN(F_CloudForApp) { Builtin_SetReal(result, Steam_IsCloudEnabledForApp()); }
SERVICE_BUILTIN(F_CloudForAccount) { Builtin_SetReal(result, Steam_IsCloudEnabledForAccount()); }
SERVICE_BUILTIN(F_QuotaTotal) { Builtin_SetReal(result, Steam_GetQuotaTotal()); }
SERVICE_BUILTIN(F_QuotaFree) { Builtin_SetReal(result, Steam_GetQuotaFree()); }

constexpr auto F_FilePersisted = F_ByName<Steam_FilePersisted>;
constexpr auto F_FileDelete = F_ByName<Steam_FileDelete>;
constexpr auto F_FileExists = F_ByName<Steam_FileExists>;
constexpr auto F_FileSize = F_ByName<Steam_FileSize>;
constexpr auto F_FileShare = F_ByName<Steam_FileShare>;

SERVICE_BUILTIN(F_FileWrite) {
  BuiltinArgs<3> a(args, argc);
  const char* name = KXGetString(a, 0);
  const char* text = KXGetString(a, 1);
  // The script's size goes on unchecked; Steam_FileWrite limits it to the length of the text.
  Builtin_SetReal(result, Steam_FileWrite(name, text, KXGetInt32Sat(a, 2)));
}

SERVICE_BUILTIN(F_FileWriteFile) {
  BuiltinArgs<2> a(args, argc);
  const char* name = KXGetString(a, 0);
  Builtin_SetReal(result, Steam_FileWriteFile(name, KXGetString(a, 1)));
}

SERVICE_BUILTIN(F_FileRead) {
  BuiltinArgs<1> a(args, argc);
  std::string text;
  // A failed read and an empty file look the same to the script; steam_file_exists tells them
  // apart.
  if (!Steam_FileRead(KXGetString(a, 0), &text)) text.clear();  // (no text to give: the empty one)
  Service_SetString(result, text.c_str());
}

SERVICE_BUILTIN(F_PublishWorkshopFile) {
  BuiltinArgs<4> a(args, argc);
  const char* file = KXGetString(a, 0);
  const char* preview = KXGetString(a, 1);
  const char* title = KXGetString(a, 2);
  Builtin_SetReal(result, Steam_PublishWorkshopFile(file, preview, title, KXGetString(a, 3)));
}

SERVICE_BUILTIN(F_IsScreenshotRequested) { Builtin_SetReal(result, Steam_IsScreenshotRequested()); }

SERVICE_BUILTIN(F_SendScreenshot) {
  BuiltinArgs<3> a(args, argc);
  const char* file = KXGetString(a, 0);
  const int32_t width = KXGetInt32Sat(a, 1);
  Builtin_SetReal(result, Steam_SendScreenshot(file, width, KXGetInt32Sat(a, 2)));
}

// ---- Workshop items ----------------------------------------------------------

ISteamUGC* UGC() { return Steam_Context().ugc; }

SERVICE_BUILTIN(F_UGCDownload) {
  BuiltinArgs<2> a(args, argc);
  // Handles are unsigned in Steam but signed in scripts. The cast keeps the bits, so a handle
  // above the signed range shows up negative in the script and still comes back intact.
  const uint64_t handle = uint64_t(KXGetInt64(a, 0));
  Builtin_SetReal(result, Steam_UGC_Download(handle, KXGetString(a, 1)));
}

SERVICE_BUILTIN(F_UGCCreateItem) {
  BuiltinArgs<2> a(args, argc);
  const uint32_t app = KXGetUint32(a, 0);
  Builtin_SetReal(result, Steam_UGC_CreateItem(app, KXGetInt32Sat(a, 1)));
}

SERVICE_BUILTIN(F_UGCStartItemUpdate) {
  BuiltinArgs<2> a(args, argc);
  const uint32_t app = KXGetUint32(a, 0);
  const uint64_t item = uint64_t(KXGetInt64(a, 1));
  // 0 is also the answer of this built-in's row while Steam is down, so a script has one value to
  // test for no update handle.
  Service_SetInt64(result, UGC() ? int64_t(UGC()->StartItemUpdate(app, item)) : 0);
}

// A setter of an update or a query handle that passes one text.
template <bool (ISteamUGC::*Setter)(uint64_t, const char*)>
SERVICE_BUILTIN(F_UGCText) {
  // The client method is a template argument, so one body serves title, description, search text,
  // tags and the like. The method's bool becomes 1 or 0, and a missing interface counts as 0.
  BuiltinArgs<2> a(args, argc);
  const uint64_t handle = uint64_t(KXGetInt64(a, 0));
  const char* text = KXGetString(a, 1);
  Builtin_SetReal(result, UGC() && (UGC()->*Setter)(handle, text ? text : "") ? 1 : 0);
}

// A setter that passes one integer, as a flag when the client takes one.
template <typename T, bool (ISteamUGC::*Setter)(uint64_t, T)>
SERVICE_BUILTIN(F_UGCNumber) {
  BuiltinArgs<2> a(args, argc);
  const uint64_t handle = uint64_t(KXGetInt64(a, 0));
  const int32_t value = KXGetInt32Sat(a, 1);
  // For a bool setter any value other than 0 is true, so 2 switches the flag on; for the other
  // types the number itself is converted to T.
  Builtin_SetReal(result, UGC() && (UGC()->*Setter)(handle, std::is_same_v<T, bool> ? T(value != 0) : T(value)) ? 1 : 0);
}

SERVICE_BUILTIN(F_UGCSetItemTags) {
  BuiltinArgs<2> a(args, argc);
  const uint64_t update = uint64_t(KXGetInt64(a, 0));
  // Passes the address of the script value itself, not a converted one: the worker takes the
  // argument as it is and unpacks the tags.
  Builtin_SetReal(result, Steam_UGC_SetItemTags(update, &a[1]));
}

template <int32_t (*Worker)(uint64_t, const char*)>
SERVICE_BUILTIN(F_UGCHandleText) {
  // Unlike F_UGCText, this calls a worker of the UGC module, whose integer goes to the script as
  // it is and is not reduced to 1 or 0.
  BuiltinArgs<2> a(args, argc);
  const uint64_t handle = uint64_t(KXGetInt64(a, 0));
  Builtin_SetReal(result, Worker(handle, KXGetString(a, 1)));
}

template <int32_t (*Worker)(uint64_t, int32_t)>
SERVICE_BUILTIN(F_UGCHandleIndex) {
  BuiltinArgs<2> a(args, argc);
  const uint64_t handle = uint64_t(KXGetInt64(a, 0));
  Builtin_SetReal(result, Worker(handle, KXGetInt32Sat(a, 1)));
}

template <int32_t (*Worker)(uint64_t)>
SERVICE_BUILTIN(F_UGCHandle) {
  BuiltinArgs<1> a(args, argc);
  Builtin_SetReal(result, Worker(uint64_t(KXGetInt64(a, 0))));
}

// Adapts the worker to the (uint64_t, int32_t) shape F_UGCHandleIndex expects; its second
// parameter is unsigned and would not match the template otherwise.
int32_t RequestDetails(uint64_t item, int32_t maxAge) { return Steam_UGC_RequestItemDetails(item, uint32_t(maxAge)); }

SERVICE_BUILTIN(F_UGCNumSubscribed) { Builtin_SetReal(result, UGC() ? UGC()->GetNumSubscribedItems() : 0); }

SERVICE_BUILTIN(F_UGCGetSubscribed) {
  BuiltinArgs<1> a(args, argc);
  Builtin_SetReal(result, Steam_UGC_GetSubscribedItems(KXGetInt32Sat(a, 0)));
}

// Low half of the user's Steam id, the same number steam_get_user_account_id gives. It is the
// default account of the short user query.
uint32_t AccountId() {
  ISteamUser* user = Steam_Context().user;
  return user ? uint32_t(user->GetSteamID()) : 0;
}

// The query creators: the short forms fill the account and the apps in.
template <int N>
SERVICE_BUILTIN(F_UGCQueryUser) {
  BuiltinArgs<7> a(args, argc);
  int32_t v[7] = {};
  // Reads just the N arguments the form has; the rest of v stays 0. The long form adds account,
  // creator and consumer as v[4] to v[6].
  for (int i = 0; i < N; ++i) v[i] = KXGetInt32Sat(a, i);
  const uint32_t account = N == 7 ? uint32_t(v[4]) : AccountId();
  const uint32_t creator = N == 7 ? uint32_t(v[5]) : 0;
  const uint32_t consumer = N == 7 ? uint32_t(v[6]) : Steam_AppId();
  // The script passes the page fourth, but the client wants it last, hence v[3] at the end. A
  // short call with (0, 0, 1, 2) asks for page 2 of the current account, with creator 0 and this
  // game as consumer. The -1 for a missing interface equals Steam's invalid query handle, which
  // has all 64 bits set.
  Service_SetInt64(result, UGC() ? int64_t(UGC()->CreateQueryUserUGCRequest(account, v[0], v[1], v[2], creator,
                                                                            consumer, uint32_t(v[3])))
                                 : -1);
}

template <int N>
SERVICE_BUILTIN(F_UGCQueryAll) {
  BuiltinArgs<5> a(args, argc);
  int32_t v[5] = {};
  // Same scheme as the user query without an account: v[2] is the page, and only the five-argument
  // form supplies creator and consumer as v[3] and v[4].
  for (int i = 0; i < N; ++i) v[i] = KXGetInt32Sat(a, i);
  const uint32_t creator = N == 5 ? uint32_t(v[3]) : 0;
  const uint32_t consumer = N == 5 ? uint32_t(v[4]) : Steam_AppId();
  Service_SetInt64(result, UGC() ? int64_t(UGC()->CreateQueryAllUGCRequest(v[0], v[1], creator, consumer,
                                                                           uint32_t(v[2])))
                                 : -1);
}

// Each row gives the script name, the argument count, the answer while Steam is down and the
// handler. Two names may share a handler: steam_get_stat_avg_rate uses F_GetStatFloat because
// Steam returns an average rate as a float stat.
const SteamBuiltin kSteamBuiltins[] = {
    STEAM_ROW("steam_activate_overlay", 1, kDownMinusOne, F_ActivateOverlay),
    STEAM_ROW("steam_is_overlay_enabled", 0, kDownMinusOne, F_IsOverlayEnabled),
    STEAM_ROW("steam_is_overlay_activated", 0, kDownMinusOne, F_IsOverlayActivated),
    STEAM_ROW("steam_get_persona_name", 0, kDownEmpty, F_GetPersonaName),
    STEAM_ROW("steam_initialised", 0, kDownZero, F_Initialised),
    STEAM_ROW("steam_is_cloud_enabled_for_app", 0, kDownMinusOne, F_CloudForApp),
    STEAM_ROW("steam_is_cloud_enabled_for_account", 0, kDownMinusOne, F_CloudForAccount),
    STEAM_ROW("steam_file_persisted", 1, kDownMinusOne, F_FilePersisted),
    STEAM_ROW("steam_get_quota_total", 0, kDownMinusOne, F_QuotaTotal),
    STEAM_ROW("steam_get_quota_free", 0, kDownMinusOne, F_QuotaFree),
    STEAM_ROW("steam_file_write", 3, kDownMinusOne, F_FileWrite),
    STEAM_ROW("steam_file_write_file", 2, kDownMinusOne, F_FileWriteFile),
    STEAM_ROW("steam_file_read", 1, kDownEmpty, F_FileRead),
    STEAM_ROW("steam_file_delete", 1, kDownMinusOne, F_FileDelete),
    STEAM_ROW("steam_file_exists", 1, kDownMinusOne, F_FileExists),
    STEAM_ROW("steam_file_size", 1, kDownMinusOne, F_FileSize),
    STEAM_ROW("steam_file_share", 1, kDownMinusOne, F_FileShare),
    STEAM_ROW("steam_publish_workshop_file", 4, kDownMinusOne, F_PublishWorkshopFile),
    STEAM_ROW("steam_is_screenshot_requested", 0, kDownMinusOne, F_IsScreenshotRequested),
    STEAM_ROW("steam_send_screenshot", 3, kDownMinusOne, F_SendScreenshot),
    STEAM_ROW("steam_is_user_logged_on", 0, kDownMinusOne, F_IsUserLoggedOn),
    STEAM_ROW("steam_get_user_steam_id", 0, kDownInt64MinusOne, F_GetUserSteamId),
    STEAM_ROW("steam_user_installed_dlc", 1, kDownMinusOne, F_UserInstalledDlc),
    STEAM_ROW("steam_current_game_language", 1, kDownEmpty, F_CurrentGameLanguage),
    STEAM_ROW("steam_available_languages", 1, kDownEmpty, F_AvailableLanguages),
    STEAM_ROW("steam_activate_overlay_browser", 1, kDownZero, F_OverlayBrowser),
    STEAM_ROW("steam_activate_overlay_user", 2, kDownZero, F_OverlayUser),
    STEAM_ROW("steam_activate_overlay_store", 1, kDownZero, F_OverlayStore),
    STEAM_ROW("steam_get_user_persona_name", 1, kDownZero, F_GetUserPersonaName),
    STEAM_ROW("steam_set_achievement", 1, kDownMinusOne, F_SetAchievement),
    STEAM_ROW("steam_get_achievement", 1, kDownMinusOne, F_GetAchievement),
    STEAM_ROW("steam_clear_achievement", 1, kDownMinusOne, F_ClearAchievement),
    STEAM_ROW("steam_set_stat_int", 2, kDownMinusOne, F_SetStatInt),
    STEAM_ROW("steam_set_stat_float", 2, kDownMinusOne, F_SetStatFloat),
    STEAM_ROW("steam_set_stat_avg_rate", 3, kDownMinusOne, F_SetStatAvgRate),
    STEAM_ROW("steam_get_stat_int", 1, kDownMinusOne, F_GetStatInt),
    STEAM_ROW("steam_get_stat_float", 1, kDownMinusOne, F_GetStatFloat),
    STEAM_ROW("steam_get_stat_avg_rate", 1, kDownMinusOne, F_GetStatFloat),
    STEAM_ROW("steam_reset_all_stats", 0, kDownZero, F_ResetAllStats),
    STEAM_ROW("steam_reset_all_stats_achievements", 0, kDownZero, F_ResetAllStatsAchievements),
    STEAM_ROW("steam_stats_ready", 0, kDownMinusOne, F_StatsReady),
    STEAM_ROW("steam_create_leaderboard", 3, kDownMinusOne, F_CreateLeaderboard),
    STEAM_ROW("steam_upload_score", 2, kDownMinusOne, F_UploadScore),
    STEAM_ROW("steam_download_scores_around_user", 3, kDownMinusOne, F_DownloadScoresAroundUser),
    STEAM_ROW("steam_download_scores", 3, kDownMinusOne, F_DownloadScores),
    STEAM_ROW("steam_download_friends_scores", 1, kDownMinusOne, F_DownloadFriendsScores),
    STEAM_ROW("steam_upload_score_buffer", 3, kDownMinusOne, F_UploadScoreBuffer),
    STEAM_ROW("steam_upload_score_ext", 3, kDownMinusOne, F_UploadScoreExt),
    STEAM_ROW("steam_upload_score_buffer_ext", 4, kDownMinusOne, F_UploadScoreBufferExt),
    STEAM_ROW("steam_get_app_id", 0, kDownMinusOne, F_GetAppId),
    STEAM_ROW("steam_get_user_account_id", 0, kDownMinusOne, F_GetUserAccountId),
    STEAM_ROW("steam_ugc_download", 2, kDownMinusOne, F_UGCDownload),
    STEAM_ROW("steam_ugc_create_item", 2, kDownMinusOne, F_UGCCreateItem),
    STEAM_ROW("steam_ugc_start_item_update", 2, kDownZero, F_UGCStartItemUpdate),
    STEAM_ROW("steam_ugc_set_item_title", 2, kDownMinusOne, F_UGCText<&ISteamUGC::SetItemTitle>),
    STEAM_ROW("steam_ugc_set_item_description", 2, kDownMinusOne, F_UGCText<&ISteamUGC::SetItemDescription>),
    STEAM_ROW("steam_ugc_set_item_visibility", 2, kDownMinusOne, (F_UGCNumber<int, &ISteamUGC::SetItemVisibility>)),
    STEAM_ROW("steam_ugc_set_item_tags", 2, kDownMinusOne, F_UGCSetItemTags),
    STEAM_ROW("steam_ugc_set_item_content", 2, kDownMinusOne, F_UGCHandleText<Steam_UGC_SetItemContent>),
    STEAM_ROW("steam_ugc_set_item_preview", 2, kDownMinusOne, F_UGCHandleText<Steam_UGC_SetItemPreview>),
    STEAM_ROW("steam_ugc_submit_item_update", 2, kDownMinusOne, F_UGCHandleText<Steam_UGC_SubmitItemUpdate>),
    STEAM_ROW("steam_ugc_get_item_update_progress", 2, kDownMinusOne, F_UGCHandleIndex<Steam_UGC_GetItemUpdateProgress>),
    STEAM_ROW("steam_ugc_subscribe_item", 1, kDownMinusOne, F_UGCHandle<Steam_UGC_SubscribeItem>),
    STEAM_ROW("steam_ugc_unsubscribe_item", 1, kDownMinusOne, F_UGCHandle<Steam_UGC_UnsubscribeItem>),
    STEAM_ROW("steam_ugc_num_subscribed_items", 0, kDownMinusOne, F_UGCNumSubscribed),
    STEAM_ROW("steam_ugc_get_subscribed_items", 1, kDownMinusOne, F_UGCGetSubscribed),
    STEAM_ROW("steam_ugc_get_item_install_info", 2, kDownMinusOne, F_UGCHandleIndex<Steam_UGC_GetItemInstallInfo>),
    STEAM_ROW("steam_ugc_get_item_update_info", 2, kDownMinusOne, F_UGCHandleIndex<Steam_UGC_GetItemUpdateInfo>),
    STEAM_ROW("steam_ugc_request_item_details", 2, kDownMinusOne, F_UGCHandleIndex<RequestDetails>),
    STEAM_ROW("steam_ugc_create_query_user", 4, kDownInt64MinusOne, F_UGCQueryUser<4>),
    STEAM_ROW("steam_ugc_create_query_user_ex", 7, kDownInt64MinusOne, F_UGCQueryUser<7>),
    STEAM_ROW("steam_ugc_create_query_all", 3, kDownInt64MinusOne, F_UGCQueryAll<3>),
    STEAM_ROW("steam_ugc_create_query_all_ex", 5, kDownInt64MinusOne, F_UGCQueryAll<5>),
    STEAM_ROW("steam_ugc_query_set_cloud_filename_filter", 2, kDownMinusOne, F_UGCText<&ISteamUGC::SetCloudFileNameFilter>),
    STEAM_ROW("steam_ugc_query_set_match_any_tag", 2, kDownMinusOne, (F_UGCNumber<bool, &ISteamUGC::SetMatchAnyTag>)),
    STEAM_ROW("steam_ugc_query_set_search_text", 2, kDownMinusOne, F_UGCText<&ISteamUGC::SetSearchText>),
    STEAM_ROW("steam_ugc_query_set_ranked_by_trend_days", 2, kDownMinusOne, (F_UGCNumber<uint32_t, &ISteamUGC::SetRankedByTrendDays>)),
    STEAM_ROW("steam_ugc_query_add_required_tag", 2, kDownMinusOne, F_UGCText<&ISteamUGC::AddRequiredTag>),
    STEAM_ROW("steam_ugc_query_add_excluded_tag", 2, kDownMinusOne, F_UGCText<&ISteamUGC::AddExcludedTag>),
    STEAM_ROW("steam_ugc_query_set_return_long_description", 2, kDownMinusOne, (F_UGCNumber<bool, &ISteamUGC::SetReturnLongDescription>)),
    STEAM_ROW("steam_ugc_query_set_return_total_only", 2, kDownMinusOne, (F_UGCNumber<bool, &ISteamUGC::SetReturnTotalOnly>)),
    STEAM_ROW("steam_ugc_query_set_allow_cached_response", 2, kDownMinusOne, (F_UGCNumber<uint32_t, &ISteamUGC::SetAllowCachedResponse>)),
    STEAM_ROW("steam_ugc_send_query", 1, kDownMinusOne, F_UGCHandle<Steam_UGC_SendQuery>),
};

}  // namespace

void InitSteamFunctions() {
  // The result of starting Steam is not looked at: the built-ins are registered either way, so a
  // script that names them still runs without Steam and gets the down answers.
  Steam_Init();
  for (const SteamBuiltin& b : kSteamBuiltins) Code_Function_Add(b.name, b.handler, b.argc);
}
