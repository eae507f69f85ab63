/*
 * Answers scripts' questions about the host (language, region, display density, network, timer),
 * switches the application surface and opens web addresses. A built-in with an answer to fetch
 * does so at the time of the call and writes it to the result. The locale and address rules stand
 * apart as plain functions, OS_LanguageOfLocale, OS_RegionOfLocale and OS_PlanUrlOpen, which never
 * touch script values. The OS_Register functions at the end bind the built-ins to their script
 * names, often two names to one function.
 */
#include "services/os_functions.h"

#include <cctype>
#include <cstring>
#include <strings.h>

#include "base/digests.h"
#include "base/file_dialogs.h"
#include "base/game_header.h"
#include "base/load_save.h"
#include "base/os_queries.h"
#include "base/program_launch.h"
#include "base/timing.h"
#include "data/ds_tables.h"
#include "draw/room_draw.h"
#include "host/process_env.h"
#include "input/window_coords.h"
#include "services/service_builtins.h"
#include "value/arg_readers.h"
#include "value/ref_array.h"
#include "value/script_error.h"
#include "vm/code_function.h"

namespace {

constexpr int kPathBytes = 1024;

// Hashes a fixed prefix together with the machine's identifier, so one machine gives the same 40
// digits on each call while the identifier itself is not shown. Without an identifier the answer
// is a fixed phrase, so a script must not take the udid as unique.
std::string MachineUdid() {
  // The machine's identifier stays private: scripts get a digest of it.
  const std::string id = HostProcess_MachineId();
  if (id.empty()) return "NOT SUPPORTED";
  // Changing this prefix changes the udid of each machine, and values that games have stored would
  // stop matching.
  const std::string keyed = "corvantis udid " + id;
  SHA1Context ctx;
  SHA1Reset(&ctx);
  SHA1Input(&ctx, keyed.data(), keyed.size());
  (void)SHA1Result(&ctx);  // (read once, after all its input: never corrupted)
  char hex[41];
  SHA1_HexDigest(&ctx, hex);
  return hex;
}

SERVICE_BUILTIN(F_OSGetConfig) { Service_SetString(result, g_GameHeader.configName.c_str()); }
SERVICE_BUILTIN(F_DisplayGetDpiX) { Builtin_SetReal(result, OS_GetDpiX()); }
SERVICE_BUILTIN(F_DisplayGetDpiY) { Builtin_SetReal(result, OS_GetDpiY()); }
SERVICE_BUILTIN(F_MinusOne) { Builtin_SetReal(result, -1); }
// The argument is read but its value goes nowhere, and the result is not written.
SERVICE_BUILTIN(F_OSPowersaveEnable) {
  BuiltinArgs<1> a(args, argc);
  KXGetBool(a, 0);
}
// The desktop window keeps whatever orientation it has.
SERVICE_BUILTIN(F_OSLockOrientation) {
  BuiltinArgs<1> a(args, argc);
  KXGetReal(a, 0);
}
SERVICE_BUILTIN(F_OSGetLanguage) { Service_SetString(result, OS_LanguageOfLocale(HostProcess_LocaleName()).c_str()); }
SERVICE_BUILTIN(F_OSGetRegion) { Service_SetString(result, OS_RegionOfLocale(HostProcess_LocaleName()).c_str()); }
SERVICE_BUILTIN(F_OSIsNetworkConnected) {
  // Registered with no arguments, yet one is read if it came; args[0] may be touched only when
  // argc is above 0.
  if (argc > 0) KXGetBool(args, 0);
  Builtin_SetReal(result, HostProcess_NetworkConnected() ? 1 : 0);
}
SERVICE_BUILTIN(F_OSGetInfo) {
  const std::string udid = MachineUdid();
  // The adapter's numbers and the device pointers have no meaning over
  // OpenGL; they read 0.
  const char* const none = nullptr;
  // The leading 12 counts the triples that follow, each a key, a number and a text, and must
  // change together with the list. A null text marks an entry whose number counts, as against the
  // description and the udid, which carry a text.
  const int32_t map = DS_MapCreateFromPairs(
      12, "video_adapter_description", 0.0, "OpenGL", "video_adapter_vendorid", 0.0, none,
      "video_adapter_deviceid", 0.0, none, "video_adapter_subsysid", 0.0, none, "video_adapter_revision", 0.0,
      none, "video_adapter_dedicatedvideomemory", 0.0, none, "video_adapter_dedicatedsystemmemory", 0.0, none,
      "video_adapter_sharedsystemmemory", 0.0, none, "video_d3d11_device", 0.0, none, "video_d3d11_context", 0.0,
      none, "video_d3d11_swapchain", 0.0, none, "udid", 0.0, udid.c_str());
  // The script receives the map's number; nothing here frees the map.
  Builtin_SetReal(result, map);
}
// A double holds whole numbers exactly up to 2 to the power 53.
SERVICE_BUILTIN(F_GetTimer) { Builtin_SetReal(result, double(Timing_Time())); }

SERVICE_BUILTIN(F_UrlOpen) {
  // Serves the calls with one, two and three arguments alike: a count above zero is passed on as
  // 1, so only an empty call fails, and arguments after the first are not read.
  if (!Service_CheckArgCount(argc > 0 ? 1 : 0, 1)) return;
  if (args[0].Kind() != KIND_STRING) {
    Service_IllegalType();
    return;
  }
  const UrlOpenPlan plan = OS_PlanUrlOpen(args[0].GetString());
  // A plan with an error carries no address, so the opener must not be reached with it.
  if (!plan.error.empty()) {
    VM_Error("%s", plan.error.c_str());
    return;
  }
  // The address is normalised and only web and mail addresses are handed to
  // the desktop's opener (as one argument, no shell); anything else,
  // a saved file's "file:" address too, is not opened.
  const int opened = OS_OpenURL(plan.address.c_str());
  // The opener's answer is stored first, so the result is set even when the error follows.
  Builtin_SetReal(result, opened);
  if (opened != 0) VM_Error("Could not launch openUrl");
}
SERVICE_BUILTIN(F_UrlGetDomain) { Service_SetString(result, "localhost"); }

SERVICE_BUILTIN(F_ApplicationSurfaceEnable) {
  BuiltinArgs<1> a(args, argc);
  // Numbers above 0.5 switch on: 1 does, while 0.5 and 0 switch off.
  AppSurface_SetEnabled(KXGetReal(a, 0) > 0.5);
}
SERVICE_BUILTIN(F_ApplicationSurfaceIsEnabled) { Builtin_SetReal(result, AppSurface_IsEnabled() ? 1 : 0); }
SERVICE_BUILTIN(F_ApplicationSurfaceDrawEnable) {
  BuiltinArgs<1> a(args, argc);
  AppSurface_SetDrawEnabled(KXGetReal(a, 0) > 0.5);
}

// Left, top, right and bottom of the game picture inside the window.
SERVICE_BUILTIN(F_ApplicationGetPosition) {
  int box[4] = {};
  Window_GetLetterbox(box[0], box[1], box[2], box[3]);
  // The old result is released before the array takes its place, or what it held would leak.
  RValue_Free(result);
  RValue_SetNewArray(result);
  (void)result->pArray->Resize(4);  // (an int32 length: only running out of memory fails it, which ends the process)
  for (int i = 0; i < 4; ++i) result->pArray->m_pArray[i] = RValue_Real(box[i]);
}

}  // namespace

namespace {

// The language codes the runner answers, one per primary language of the
// system's language ids, and the locale codes that name each: languages
// that share a primary language answer its one code (Serbian and Bosnian
// share Croatian's, Upper Sorbian Lower Sorbian's, every Sami language
// Inari Sami's, Norwegian Bokmal and Nynorsk Norwegian's), and Khmer
// answers "kh". A language without a primary language of its own here
// (Persian, Sindhi, Yiddish, Latin...) answers "--".
struct LanguageCode {
  const char* locale;  // ISO 639 code as locale names carry it
  const char* answer;
};
// OS_LanguageOfLocale walks this from the top and stops at the first match. The locale column must
// stay lower case, because the code is lowered before the comparison: "SR" becomes "sr" and
// answers "hr".
constexpr LanguageCode kLanguageCodes[] = {
    {"af", "af"},   {"sq", "sq"},   {"gsw", "gsw"}, {"am", "am"},   {"ar", "ar"},   {"hy", "hy"},   {"as", "as"},
    {"az", "az"},   {"ba", "ba"},   {"eu", "eu"},   {"be", "be"},   {"bn", "bn"},   {"br", "br"},   {"bg", "bg"},
    {"ku", "ku"},   {"ckb", "ku"},  {"chr", "chr"}, {"ca", "ca"},   {"zh", "zh"},   {"co", "co"},   {"hr", "hr"},
    {"sr", "hr"},   {"bs", "hr"},   {"cs", "cs"},   {"da", "da"},   {"prs", "prs"}, {"dv", "dv"},   {"nl", "nl"},
    {"en", "en"},   {"et", "et"},   {"fo", "fo"},   {"fil", "fil"}, {"fi", "fi"},   {"fr", "fr"},   {"fy", "fy"},
    {"gl", "gl"},   {"ka", "ka"},   {"de", "de"},   {"el", "el"},   {"kl", "kl"},   {"gu", "gu"},   {"ha", "ha"},
    {"haw", "haw"}, {"he", "he"},   {"hi", "hi"},   {"hu", "hu"},   {"is", "is"},   {"ig", "ig"},   {"id", "id"},
    {"iu", "iu"},   {"ga", "ga"},   {"xh", "xh"},   {"zu", "zu"},   {"it", "it"},   {"ja", "ja"},   {"kn", "kn"},
    {"kk", "kk"},   {"km", "kh"},   {"qut", "qut"}, {"rw", "rw"},   {"kok", "kok"}, {"ko", "ko"},   {"ky", "ky"},
    {"lo", "lo"},   {"lv", "lv"},   {"lt", "lt"},   {"dsb", "dsb"}, {"hsb", "dsb"}, {"lb", "lb"},   {"mk", "mk"},
    {"ms", "ms"},   {"ml", "ml"},   {"mt", "mt"},   {"mi", "mi"},   {"arn", "arn"}, {"mr", "mr"},   {"moh", "moh"},
    {"mn", "mn"},   {"ne", "ne"},   {"no", "no"},   {"nb", "no"},   {"nn", "no"},   {"oc", "oc"},   {"or", "or"},
    {"ps", "ps"},   {"pl", "pl"},   {"pt", "pt"},   {"ff", "ff"},   {"pa", "pa"},   {"quz", "quz"}, {"ro", "ro"},
    {"rm", "rm"},   {"ru", "ru"},   {"sah", "sah"}, {"se", "smn"},  {"smn", "smn"}, {"sma", "smn"}, {"smj", "smn"},
    {"sms", "smn"}, {"sa", "sa"},   {"nso", "nso"}, {"tn", "tn"},   {"si", "si"},   {"sk", "sk"},   {"sl", "sl"},
    {"es", "es"},   {"sw", "sw"},   {"sv", "sv"},   {"syr", "syr"}, {"tg", "tg"},   {"tzm", "tzm"}, {"ta", "ta"},
    {"tt", "tt"},   {"te", "te"},   {"th", "th"},   {"bo", "bo"},   {"ti", "ti"},   {"tr", "tr"},   {"tk", "tk"},
    {"uk", "uk"},   {"ur", "ur"},   {"ug", "ug"},   {"uz", "uz"},   {"vi", "vi"},   {"cy", "cy"},   {"wo", "wo"},
    {"ii", "ii"},   {"yo", "yo"},
};

}  // namespace

// Counts the letters at the front, then looks them up: for "en_GB.UTF-8" n stops at 2 on the
// underscore, and "en" is found in the table.
std::string OS_LanguageOfLocale(const std::string& locale) {
  // The cast to uint8_t in the loop keeps bytes above 127 from reaching isalpha as negative
  // numbers, for which it is undefined.
  size_t n = 0;
  while (n < locale.size() && std::isalpha(uint8_t(locale[n]))) ++n;
  // Two or three letters must be followed by the end or by '_', '.' or '@'. "C" fails with n 1,
  // "POSIX" with n 5, and "en-GB" on its hyphen.
  if (n < 2 || n > 3 || (n < locale.size() && locale[n] != '_' && locale[n] != '.' && locale[n] != '@')) return "--";
  std::string code;
  for (size_t i = 0; i < n; ++i) code += char(std::tolower(uint8_t(locale[i])));
  for (const LanguageCode& c : kLanguageCodes)
    if (code == c.locale) return c.answer;
  // Well formed but not in the table, as "sd".
  return "--";
}

// Takes the two letters after the underscore: in "en_GB.UTF-8" the underscore is at 2, n runs from
// 3 to 5, and 5 is 2 + 3, so "GB" is the answer. "es_419" leaves n at 3 and gives the empty text.
std::string OS_RegionOfLocale(const std::string& locale) {
  // A language without a code has no region either: "sd_IN" gives the empty text, not "IN".
  if (OS_LanguageOfLocale(locale) == "--") return "";
  const size_t underscore = locale.find('_');
  // The underscore must end the language code; a later one belongs to the encoding or modifier. A
  // name without one gives npos, which fails here too.
  if (underscore != 2 && underscore != 3) return "";
  size_t n = underscore + 1;
  while (n < locale.size() && std::isalpha(uint8_t(locale[n]))) ++n;
  if (n != underscore + 3) return "";
  return {char(std::toupper(uint8_t(locale[underscore + 1]))), char(std::toupper(uint8_t(locale[underscore + 2])))};
}

// Decides what to open without opening it; a filled error means the address stays empty. The
// argument must not be null, since strchr reads it at once.
UrlOpenPlan OS_PlanUrlOpen(const char* address) {
  const char* colon = std::strchr(address, ':');
  // No colon, or one in second place as in "C:notes.txt", means a file name and not a protocol;
  // "http:" has its colon at index 4.
  if (!colon || colon == address + 1) {
    char path[kPathBytes] = {};
    bool found = false;
    // A file in the save area hides one of the same name in the bundle.
    if (LoadSave_SaveFileExists(address)) found = bool(LoadSave_SaveFileName(path, sizeof path, address));
    else if (LoadSave_BundleFileExists(address)) found = bool(LoadSave_BundleFileName(path, sizeof path, address));
    if (!found)
      return {"Protocol missing from URL. Should start with http, https, mailto etc or reference a saved or included "
              "file.",
              ""};
    if (path[0]) return {"", std::string("file:/") + path};
  }
  // Case is ignored, so "FILE:/" is refused as well. Addresses built above have already returned
  // and do not meet this test.
  if (strncasecmp(address, "file:/", 6) == 0) return {"file URI protocol not support.", ""};
  return {"", address};
}

// The last number is the argument count a name is registered with. Where an Orbo_ name and a plain
// name share a function, change both rows together.
void OS_RegisterQueryFunctions() {
  Code_Function_Add("Orbo_GetConfig", F_OSGetConfig, 0);
  Code_Function_Add("os_get_config", F_OSGetConfig, 0);
  Code_Function_Add("display_get_dpi_x", F_DisplayGetDpiX, 0);
  Code_Function_Add("display_get_dpi_y", F_DisplayGetDpiY, 0);
  Code_Function_Add("Orbo_GetDevice", F_MinusOne, 0);
  Code_Function_Add("Orbo_GetPlatform", Service_Nothing, 0);
  Code_Function_Add("Orbo_GetSessionKey", Service_Nothing, 0);
  Code_Function_Add("Orbo_GetCPUDetails", Service_Nothing, 0);
  Code_Function_Add("os_check_permission", Service_Nothing, 1);
  Code_Function_Add("os_request_permission", Service_Nothing, 1);
  Code_Function_Add("os_powersave_enable", F_OSPowersaveEnable, 1);
  Code_Function_Add("os_lock_orientation", F_OSLockOrientation, 1);
}

void OS_RegisterMoreQueryFunctions() {
  Code_Function_Add("os_get_language", F_OSGetLanguage, 0);
  Code_Function_Add("os_get_region", F_OSGetRegion, 0);
  Code_Function_Add("os_is_network_connected", F_OSIsNetworkConnected, 0);
  Code_Function_Add("os_get_info", F_OSGetInfo, 0);
  Code_Function_Add("Orbo_GetTiltX", Service_Nothing, 0);
  Code_Function_Add("device_get_tilt_x", Service_Nothing, 0);
  Code_Function_Add("Orbo_GetTiltY", Service_Nothing, 0);
  Code_Function_Add("device_get_tilt_y", Service_Nothing, 0);
  Code_Function_Add("Orbo_GetTiltZ", Service_Nothing, 0);
  Code_Function_Add("device_get_tilt_z", Service_Nothing, 0);
  Code_Function_Add("Orbo_IsKeypadOpen", Service_Nothing, 0);
  Code_Function_Add("device_is_keypad_open", Service_Nothing, 0);
}

// The three forms differ only in their count; the extra arguments have no effect.
void OS_RegisterUrlFunctions() {
  Code_Function_Add("Orbo_OpenURL", F_UrlOpen, 1);
  Code_Function_Add("url_open", F_UrlOpen, 1);
  Code_Function_Add("Orbo_OpenURL_ext", F_UrlOpen, 2);
  Code_Function_Add("url_open_ext", F_UrlOpen, 2);
  Code_Function_Add("Orbo_OpenURL_full", F_UrlOpen, 3);
  Code_Function_Add("url_open_full", F_UrlOpen, 3);
  Code_Function_Add("url_get_domain", F_UrlGetDomain, 1);
}

void OS_RegisterTimerFunctions() {
  Code_Function_Add("Orbo_GetTimer", F_GetTimer, 0);
  Code_Function_Add("get_timer", F_GetTimer, 0);
}

void OS_RegisterApplicationSurfaceFunctions() {
  Code_Function_Add("application_surface_enable", F_ApplicationSurfaceEnable, 1);
  Code_Function_Add("application_surface_is_enabled", F_ApplicationSurfaceIsEnabled, 0);
  Code_Function_Add("application_surface_draw_enable", F_ApplicationSurfaceDrawEnable, 1);
  Code_Function_Add("application_get_position", F_ApplicationGetPosition, 0);
}
