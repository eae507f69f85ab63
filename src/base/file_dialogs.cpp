/*
 * Passes file choices to the host's dialogs and web addresses to the program launcher, checking
 * what goes in or comes back. Both dialog calls accept a result through Chosen; saving may then
 * add an extension taken from the filter. Addresses are normalised before their scheme is checked,
 * and that same normalised text is launched.
 */
#include "base/file_dialogs.h"

#include <strings.h>

#include <cstring>

#include "base/program_launch.h"
#include "host/dialogs.h"

namespace {

// Paths longer than the dialogs' result buffer are refused.
constexpr size_t kPathLimit = 4096;

// Leaves *chosen untouched on refusal. A null chosen still reports whether a usable path was
// picked.
bool Chosen(bool ok, std::string& path, std::string* chosen) {
  if (!ok || path.empty() || path.size() >= kPathLimit) return false;
  if (chosen) *chosen = std::move(path);
  return true;
}

}  // namespace

bool OS_GetOpenFileName(const char* filter, const char* defaultName, const char* folder, const char* title,
                        std::string* chosen) {
  std::string path;
  const bool ok = HostDialogs().OpenFile(filter ? filter : "", defaultName ? defaultName : "", folder, title, path);
  return Chosen(ok, path, chosen);
}

bool OS_GetSaveFileName(const char* filter, const char* defaultName, const char* folder, const char* title,
                        std::string* chosen) {
  std::string path;
  const bool ok = HostDialogs().SaveFile(filter ? filter : "", defaultName ? defaultName : "", folder, title, path);
  if (!Chosen(ok, path, chosen)) return false;
  // A name typed without an extension gets the first pattern's.
  if (chosen) {
    const std::string ext = OS_FilterDefaultExtension(filter);
    // Looks for a dot in the last part alone, so with the extension "sav" the path "/a.b/game"
    // becomes "/a.b/game.sav" despite the dot in its folder.
    const size_t slash = chosen->rfind('/');
    const std::string base = chosen->substr(slash == std::string::npos ? 0 : slash + 1);
    if (!ext.empty() && base.find('.') == std::string::npos) *chosen += "." + ext;
  }
  return true;
}

// Takes the text between the first dot after the first "|" and the next ";" or "|":
// "Saves|*.sav;*.bak" gives "sav". A wildcard extension such as that of "*.*" gives "".
std::string OS_FilterDefaultExtension(const char* filter) {
  if (!filter) return {};
  const char* bar = std::strchr(filter, '|');
  if (!bar) return {};
  const char* dot = std::strchr(bar + 1, '.');
  if (!dot) return {};
  const char* end = dot + 1;
  while (*end && *end != '|' && *end != ';') ++end;
  std::string ext(dot + 1, size_t(end - dot - 1));
  if (ext.find('*') != std::string::npos || ext.find('?') != std::string::npos) return {};
  return ext;
}

std::string OS_NormaliseURL(const char* url) {
  std::string s = url ? url : "";
  for (char& c : s)
    if (c == '\\') c = '/';
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // A slash that follows a slash is dropped unless that pair follows ":".
    if (s[i] == '/' && !out.empty() && out.back() == '/') {
      const size_t first = out.size() - 1;
      if (first > 0 && out[first - 1] == ':') out.push_back('/');
      continue;
    }
    out.push_back(s[i]);
  }
  return out;
}

int OS_OpenURL(const char* url) {
  const std::string address = OS_NormaliseURL(url);
  const size_t colon = address.find(':');
  // Without a colon there is no scheme to check, so nothing is launched.
  if (colon == std::string::npos) return 1;
  const std::string scheme = address.substr(0, colon);
  if (strcasecmp(scheme.c_str(), "http") != 0 && strcasecmp(scheme.c_str(), "https") != 0 &&
      strcasecmp(scheme.c_str(), "mailto") != 0)
    return 1;
  return File_ShellExecute(address.c_str(), "", nullptr) ? 0 : 1;
}
