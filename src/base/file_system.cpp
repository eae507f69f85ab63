/*
 * Takes path texts apart and wraps std::filesystem for querying, making, deleting and listing
 * files and folders. The file-system calls use the error_code forms, so a failure such as a
 * missing path turns into false, 0, null or an empty text instead of an exception. Returned char*
 * texts are fresh blocks from Common_CopyText or Common_CopyTextN, except that
 * File_StripTrailingBackslash edits its argument and File_InitTempDirectory points into the shared
 * state. That state is the temporary folder, filled on first use if start-up has not done so.
 */
#include "base/file_system.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "base/memory_manager.h"
#include "base/random.h"
#include "base/text_conversions.h"

namespace fs = std::filesystem;

namespace {

// Module state: the temporary folder, taken once at start-up.
struct FileSystemState {
  // Empty means not yet taken; File_GetTempDirectory and File_GetTempFileName then call
  // File_InitTempDirectory.
  std::string tempDirectory;
};
FileSystemState g_FileSystem;

char* NewText(const std::string& s) { return Common_CopyTextN(s.data(), s.size()); }

// Gives the later of the two kinds of separator, so for "a\b/c" it is the one before "c"; null
// when there is none.
const char* LastSeparator(const char* path) {
  const char* a = std::strrchr(path, '/');
  const char* b = std::strrchr(path, '\\');
  return a > b ? a : b;
}

}  // namespace

// "a/b.txt" gives "a/" or "a", depending on keepSeparator. A path without a separator gives "",
// and so does "/x" when the separator is not kept.
char* File_GetPath(const char* path, bool keepSeparator) {
  if (!path) return Common_CopyText("");
  const char* sep = LastSeparator(path);
  if (!sep) return Common_CopyText("");
  size_t n = size_t(sep - path) + (keepSeparator ? 1 : 0);
  return Common_CopyTextN(path, n);
}

char* File_GetName(const char* path) {
  if (!path) return Common_CopyText("");
  const char* sep = LastSeparator(path);
  const char* name = sep ? sep + 1 : path;
  return Common_CopyText(name);
}

char* File_GetExt(const char* path) {
  if (!path) return Common_CopyText("");
  const char* dot = std::strrchr(path, '.');
  const char* sep = LastSeparator(path);
  // A dot before the last separator belongs to a folder, so "maps.d/readme" has no extension.
  // Otherwise the result includes the dot, as in ".txt".
  if (!dot || (sep && sep > dot)) return Common_CopyText("");
  return Common_CopyText(dot);
}

char* File_GetDrive(const char* path) {
  // A drive exists only in Windows-style names such as "C:\games".
  if (path && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) && path[1] == ':')
    return Common_CopyTextN(path, 2);
  return Common_CopyText("");
}

// Shortens the text in place by one separator at most; a lone "/" stays, as it names the root.
char* File_StripTrailingBackslash(char* text) {
  if (!text) return text;
  size_t n = std::strlen(text);
  if (n >= 2 && (text[n - 1] == '\\' || text[n - 1] == '/')) text[n - 1] = '\0';
  return text;
}

bool File_Exists(const char* path) {
  if (!path || !*path) return false;
  std::error_code ec;
  return fs::is_regular_file(fs::u8path(path), ec);
}

bool File_DirectoryExists(const char* path) {
  if (!path || !*path) return false;
  std::error_code ec;
  return fs::is_directory(fs::u8path(path), ec);
}

bool File_MakeDirectory(const char* path) {
  if (!path || !*path) return false;
  std::error_code ec;
  // Also false when the folder already exists, which is why File_CreateDirectory asks again
  // afterwards.
  return fs::create_directory(fs::u8path(path), ec);
}

// Makes the missing parents first by calling itself. For "/srv/x/y" it asks for "/srv/x" and that
// for "/srv", whose parent is empty and ends the recursion.
bool File_CreateDirectory(const char* path) {
  if (!path || !*path) return false;
  std::string p(path);
  if (p.size() >= 2 && (p.back() == '/' || p.back() == '\\')) p.pop_back();
  if (p.size() <= 2 || File_DirectoryExists(p.c_str())) return true;
  char* parent = File_GetPath(p.c_str(), false);
  bool ok = true;
  if (*parent && p != parent) ok = File_CreateDirectory(parent);
  KX_FREE(parent);
  // The second test accepts a folder that something else made in the meantime.
  return ok && (File_MakeDirectory(p.c_str()) || File_DirectoryExists(p.c_str()));
}

bool File_DeleteDirectory(const char* path) {
  if (!File_DirectoryExists(path)) return false;
  std::error_code ec;
  // File_DirectoryExists follows links, so a link to a folder gets this far. Removing just the
  // link keeps the folder it points to.
  if (fs::is_symlink(fs::u8path(path), ec)) return fs::remove(fs::u8path(path), ec) && !ec;
  // Folders must be writable for their entries to go; a read-only file goes
  // with its folder.
  for (auto it = fs::recursive_directory_iterator(fs::u8path(path), ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // The rights are added before the iterator advances, because it opens a folder when it steps
    // down into it. Links are left out, since changing permissions through one would alter its
    // target.
    if (it->is_directory(ec) && !it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::permissions(fs::u8path(path), fs::perms::owner_all, fs::perm_options::add, ec);
  (void)fs::remove_all(fs::u8path(path), ec);  // (a failure is in ec, answered below)
  // By now ec holds the outcome of remove_all, which replaced anything left over from the walk.
  return !ec;
}

void File_CreatePathDirectories(const char* path) {
  if (!path) return;
  const char* sep = LastSeparator(path);
  // A file directly under the root, such as "/x", has no folder to make.
  if (!sep || sep == path) return;
  std::string folder(path, size_t(sep - path));
  // (a folder that cannot be made fails the write that follows, which says so)
  (void)File_CreateDirectory(folder.c_str());
}

int32_t File_GetAttributes(const char* path) {
  if (!path || !*path) return 0;
  std::error_code ec;
  const fs::path p = fs::u8path(path);
  // Follows links, so a link to a folder counts as a folder and a broken link gives 0.
  const fs::file_status st = fs::status(p, ec);
  if (ec || !fs::exists(st)) return 0;
  // A plain file starts at 32; one named ".cfg" that its owner may not write ends at 32 + 1 + 2 =
  // 35.
  int32_t bits = fs::is_directory(st) ? 16 : 32;
  if ((st.permissions() & fs::perms::owner_write) == fs::perms::none) bits |= 1;
  const std::string name = p.filename().string();
  if (!name.empty() && name[0] == '.') bits |= 2;
  return bits & 0x37;
}

namespace {

// Wildcard match, ASCII letters compared without case.
bool Matches(const char* pattern, const char* name) {
  // The last "*" seen and the place in the name where its run currently ends, for going back after
  // a mismatch.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name) {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?' ||
               (*pattern && std::tolower(static_cast<unsigned char>(*pattern)) == std::tolower(static_cast<unsigned char>(*name)))) {
      ++pattern;
      ++name;
    } else if (star) {
      // Lets the last "*" take one more character and tries the rest again. With "*.sav" and
      // "a.b.sav" the first dot matches, "s" fails against "b", and the run grows until ".sav"
      // fits at the end.
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

}  // namespace

// The name passed to add is valid during that call, so a callback that keeps it must copy it. The
// order of the entries is the directory iterator's and is not sorted.
void File_FindFiles(const char* pattern, uint32_t attributes, void (*add)(void* ctx, const char* name), void* ctx) {
  if (!pattern || !*pattern || !add) return;
  const char* sep = LastSeparator(pattern);
  const std::string folder = sep ? std::string(pattern, size_t(sep - pattern)) : std::string(".");
  std::string mask = sep ? sep + 1 : pattern;
  // Taken literally, "*.*" would miss names without a dot.
  if (mask == "*.*") mask = "*";
  std::error_code ec;
  for (fs::directory_iterator it(fs::u8path(folder.empty() ? "/" : folder), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!Matches(mask.c_str(), name.c_str())) continue;
    const uint32_t bits = uint32_t(File_GetAttributes(it->path().string().c_str()));
    // With attributes = 1 a read-only file (33) passes, a writable one (32) does not, and folders
    // are left out; 17 would add the folders.
    const bool pass = (bits & 16) ? (attributes & 16) != 0
                                  : attributes == 0 || attributes == 16 || (bits & 0x37 & attributes) != 0;
    if (pass) add(ctx, name.c_str());
  }
}

// A variable that is set but empty gives an empty text, not null.
char* File_GetEnvironmentVariable(const char* name) {
  if (!name || !*name) return nullptr;
  const char* value = std::getenv(name);
  return value ? Common_CopyText(value) : nullptr;
}

char* File_GetCurrentDirectory() {
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  // A failure gives an empty text here, whereas File_GetFullPath answers null.
  return NewText(ec ? std::string() : cwd.string());
}

char* File_GetFullPath(const char* path) {
  if (!path || !*path) return nullptr;
  std::error_code ec;
  fs::path full = fs::absolute(fs::u8path(path), ec);
  if (ec) return nullptr;
  // Resolves "." and ".." in the text alone, so "/a/b/../c" becomes "/a/c" without following
  // links, and the path need not exist.
  return NewText(full.lexically_normal().string());
}

// The temporary folder of this platform: $TMPDIR, else /tmp (the "temp" and
// "tmp" variables and the "C:\\temp" fallback of the desktop form have no
// meaning here).
const char* File_InitTempDirectory() {
  // An empty TMPDIR counts as unset. Trailing slashes are removed, as File_GetTempFileName adds
  // its own, but a bare "/" stays.
  const char* env = std::getenv("TMPDIR");
  std::string dir = env && *env ? env : "/tmp";
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  g_FileSystem.tempDirectory = dir;
  return g_FileSystem.tempDirectory.c_str();
}

char* File_GetTempDirectory() {
  if (g_FileSystem.tempDirectory.empty()) File_InitTempDirectory();
  return NewText(g_FileSystem.tempDirectory);
}

void File_ShutdownHook() {}

// The suffix is appended as given and must bring its own dot: ".tmp" may give "/tmp/a4711.tmp".
// Just the name is chosen; creating the file is left to the caller.
char* File_GetTempFileName(const char* suffix) {
  if (g_FileSystem.tempDirectory.empty()) File_InitTempDirectory();
  std::string name;
  do {
    name = g_FileSystem.tempDirectory + "/a" + std::to_string(Random_Int(100000)) + (suffix ? suffix : "");
  } while (File_Exists(name.c_str()));
  return NewText(name);
}
