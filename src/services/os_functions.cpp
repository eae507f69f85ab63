#include "services/os_functions.h"

#include <cctype>
#include <cstring>
#include <strings.h>

#include "base/digests.h"
#include "base/game_header.h"
#include "base/load_save.h"
#include "base/os_queries.h"
#include "base/program_launch.h"
#include "base/timing.h"
#include "data/ds_tables.h"
#include "draw/room_draw.h"
#include "host/process_env.h"
#include "services/service_builtins.h"
#include "value/arg_readers.h"
#include "value/script_error.h"
#include "vm/code_function.h"

namespace {

constexpr int kPathBytes = 1024;

std::string MachineUdid() {
  // The machine's identifier stays private: scripts get a digest of it.
  const std::string id = HostProcess_MachineId();
  if (id.empty()) return "NOT SUPPORTED";
  const std::string keyed = "corvantis udid " + id;
  SHA1Context ctx;
  SHA1Reset(&ctx);
  SHA1Input(&ctx, keyed.data(), keyed.size());
  SHA1Result(&ctx);
  char hex[41];
  SHA1_HexDigest(&ctx, hex);
  return hex;
}

SERVICE_BUILTIN(F_OSGetConfig) { Service_SetString(result, g_GameHeader.configName.c_str()); }
SERVICE_BUILTIN(F_DisplayGetDpiX) { Builtin_SetReal(result, OS_GetDpiX()); }
SERVICE_BUILTIN(F_DisplayGetDpiY) { Builtin_SetReal(result, OS_GetDpiY()); }
SERVICE_BUILTIN(F_MinusOne) { Builtin_SetReal(result, -1); }
SERVICE_BUILTIN(F_Zero) {}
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
  if (argc > 0) KXGetBool(args, 0);
  Builtin_SetReal(result, HostProcess_NetworkConnected() ? 1 : 0);
}
SERVICE_BUILTIN(F_OSGetInfo) {
  const std::string udid = MachineUdid();
  const int32_t map = DS_MapCreateFromPairs(2, "video_adapter_description", 0.0, "OpenGL", "udid", 0.0, udid.c_str());
  Builtin_SetReal(result, map);
}
SERVICE_BUILTIN(F_GetTimer) { Builtin_SetReal(result, double(Timing_Time())); }

SERVICE_BUILTIN(F_UrlOpen) {
  if (!Service_CheckArgCount(argc > 0 ? 1 : 0, 1)) return;
  if (args[0].Kind() != KIND_STRING) {
    Service_IllegalType();
    return;
  }
  const UrlOpenPlan plan = OS_PlanUrlOpen(args[0].GetString());
  if (!plan.error.empty()) {
    VM_Error("%s", plan.error.c_str());
    return;
  }
  Builtin_SetReal(result, File_ShellExecute(plan.address.c_str(), "", "") ? 0 : 1);
}
SERVICE_BUILTIN(F_UrlGetDomain) { Service_SetString(result, "localhost"); }

SERVICE_BUILTIN(F_ApplicationSurfaceEnable) {
  BuiltinArgs<1> a(args, argc);
  AppSurface_SetEnabled(KXGetReal(a, 0) > 0.5);
}
SERVICE_BUILTIN(F_ApplicationSurfaceIsEnabled) { Builtin_SetReal(result, AppSurface_IsEnabled() ? 1 : 0); }
SERVICE_BUILTIN(F_ApplicationSurfaceDrawEnable) {
  BuiltinArgs<1> a(args, argc);
  AppSurface_SetDrawEnabled(KXGetReal(a, 0) > 0.5);
}

}  // namespace

std::string OS_LanguageOfLocale(const std::string& locale) {
  size_t n = 0;
  while (n < locale.size() && std::isalpha(uint8_t(locale[n]))) ++n;
  if (n != 2 || (n < locale.size() && locale[n] != '_' && locale[n] != '.' && locale[n] != '@')) return "--";
  return {char(std::tolower(uint8_t(locale[0]))), char(std::tolower(uint8_t(locale[1])))};
}

std::string OS_RegionOfLocale(const std::string& locale) {
  if (OS_LanguageOfLocale(locale) == "--" || locale.size() < 5 || locale[2] != '_') return "";
  size_t n = 3;
  while (n < locale.size() && std::isalpha(uint8_t(locale[n]))) ++n;
  if (n != 5) return "";
  return {char(std::toupper(uint8_t(locale[3]))), char(std::toupper(uint8_t(locale[4])))};
}

UrlOpenPlan OS_PlanUrlOpen(const char* address) {
  const char* colon = std::strchr(address, ':');
  if (!colon || colon == address + 1) {
    char path[kPathBytes] = {};
    bool found = false;
    if (LoadSave_SaveFileExists(address)) found = LoadSave_SaveFileName(path, sizeof path, address) >= 0;
    else if (LoadSave_BundleFileExists(address)) found = LoadSave_BundleFileName(path, sizeof path, address) >= 0;
    if (!found)
      return {"Protocol missing from URL. Should start with http, https, mailto etc or reference a saved or included "
              "file.",
              ""};
    if (path[0]) return {"", std::string("file:/") + path};
  }
  if (strncasecmp(address, "file:/", 6) == 0) return {"file URI protocol not support.", ""};
  return {"", address};
}

void OS_RegisterQueryFunctions() {
  Code_Function_Add("Orbo_GetConfig", F_OSGetConfig, 0);
  Code_Function_Add("os_get_config", F_OSGetConfig, 0);
  Code_Function_Add("display_get_dpi_x", F_DisplayGetDpiX, 0);
  Code_Function_Add("display_get_dpi_y", F_DisplayGetDpiY, 0);
  Code_Function_Add("Orbo_GetDevice", F_MinusOne, 0);
  Code_Function_Add("Orbo_GetPlatform", F_Zero, 0);
  Code_Function_Add("Orbo_GetSessionKey", F_Zero, 0);
  Code_Function_Add("Orbo_GetCPUDetails", F_Zero, 0);
  Code_Function_Add("os_check_permission", F_Zero, 1);
  Code_Function_Add("os_request_permission", F_Zero, 1);
  Code_Function_Add("os_powersave_enable", F_OSPowersaveEnable, 1);
  Code_Function_Add("os_lock_orientation", F_OSLockOrientation, 1);
}

void OS_RegisterMoreQueryFunctions() {
  Code_Function_Add("os_get_language", F_OSGetLanguage, 0);
  Code_Function_Add("os_get_region", F_OSGetRegion, 0);
  Code_Function_Add("os_is_network_connected", F_OSIsNetworkConnected, 0);
  Code_Function_Add("os_get_info", F_OSGetInfo, 0);
  Code_Function_Add("Orbo_GetTiltX", F_Zero, 0);
  Code_Function_Add("device_get_tilt_x", F_Zero, 0);
  Code_Function_Add("Orbo_GetTiltY", F_Zero, 0);
  Code_Function_Add("device_get_tilt_y", F_Zero, 0);
  Code_Function_Add("Orbo_GetTiltZ", F_Zero, 0);
  Code_Function_Add("device_get_tilt_z", F_Zero, 0);
  Code_Function_Add("Orbo_IsKeypadOpen", F_Zero, 0);
  Code_Function_Add("device_is_keypad_open", F_Zero, 0);
}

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
}
