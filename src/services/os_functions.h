// The OS, device, display and browser queries of the platform services, the
// application-surface switches and the web-address openers. The answers come
// from the Linux host: the kernel's version, the locale of the user, the
// display's DPI and whether a network interface is up.
#pragma once
#include <string>

// The language code of a locale name ("en_GB.UTF-8" gives "en"): one code
// per primary language, so languages that share one share its code
// ("sr_RS" gives "hr", "nb_NO" "no"); "--" when the name carries no
// language (as "C" and "POSIX") or one without a code here ("sd_IN").
std::string OS_LanguageOfLocale(const std::string& locale);
// The country code of a locale name ("en_GB.UTF-8" gives "GB"), "" when it
// carries none.
std::string OS_RegionOfLocale(const std::string& locale);
// What url_open does with an address (also for url_open_ext and
// url_open_full): the error it raises (empty when none) and otherwise the
// address handed to the desktop's opener.
struct UrlOpenPlan {
  std::string error;
  std::string address;
};
UrlOpenPlan OS_PlanUrlOpen(const char* address);

// Registers the OS query family (the first block of InitOrboFunctions).
void OS_RegisterQueryFunctions();
// Registers the later OS queries, the application-surface switches and the
// web-address openers.
void OS_RegisterMoreQueryFunctions();
void OS_RegisterUrlFunctions();
void OS_RegisterTimerFunctions();
void OS_RegisterApplicationSurfaceFunctions();
