#include "base/load_save.h"

#include <sys/stat.h>
#include <utf8proc.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/console.h"
#include "base/file_system.h"
#include "base/text_conversions.h"
#include "base/memory_manager.h"
#include "base/runner_state.h"

namespace fs = std::filesystem;

namespace {

// The process record's paths: the game file's folder and the save prefix
// ("" while the game has no name: nothing is then re-rooted).
const char* DefaultGameDirectory() { return RunnerGetGameDirectory(); }
const char* DefaultSavePrefix() { return RunnerGetSavePrefix(); }
// `working_directory`: the folder the built-in variables keep, the game
// file's folder before that.
const char* DefaultWorkingFolder() {
  const char* kept = Runner_WorkingDirectory();
  return kept ? kept : RunnerGetGameDirectory();
}

constexpr LoadSaveRootProviders kRunnerRoots = {DefaultGameDirectory, DefaultSavePrefix, DefaultWorkingFolder};

// Folds a name into an absolute path of "/"-separated components without
// "." or ".." and without a trailing separator ("/" for the root). Relative
// names are joined to `base` (the current directory).
std::string FoldPath(std::string_view name, const std::string& base) {
  std::string joined;
  if (name.empty() || (name[0] != '/' && name[0] != '\\')) {
    joined = base;
    joined += '/';
  }
  joined.append(name.data(), name.size());
  std::vector<std::string_view> parts;
  std::string_view rest(joined);
  while (!rest.empty()) {
    size_t cut = rest.find_first_of("/\\");
    std::string_view part = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (auto p : parts) {
    out += '/';
    out.append(p.data(), p.size());
  }
  return out.empty() ? std::string("/") : out;
}

std::string CurrentDirectory() {
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  return ec ? std::string("/") : cwd.string();
}

// A root as the provider gave it, folded; "" when there is none.
std::string FoldRoot(const char* (*provider)()) {
  const char* text = provider ? provider() : nullptr;
  if (!text || !*text) return std::string();
  return FoldPath(text, CurrentDirectory());
}

// Whether `path` is `root` or lies below it, compared by whole components.
bool IsUnder(const std::string& path, const std::string& root) {
  if (root.empty()) return false;
  if (root == "/") return true;
  return path.compare(0, root.size(), root) == 0 && (path.size() == root.size() || path[root.size()] == '/');
}

// The part of `path` after `root` (starting with "/", or empty).
std::string_view RestAfter(const std::string& path, const std::string& root) {
  if (root == "/") return std::string_view(path);
  return std::string_view(path).substr(root.size());
}

std::string Join(const std::string& root, std::string_view rest) {
  if (root == "/") return rest.empty() ? root : std::string(rest);
  std::string out = root;
  out.append(rest.data(), rest.size());
  return out;
}

// Next code point of a UTF-8 text, lowered; -1 at the end. An invalid byte
// stands for itself.
int32_t NextLowered(const uint8_t*& p, const uint8_t* end) {
  if (p >= end) return -1;
  utf8proc_int32_t cp;
  utf8proc_ssize_t n = utf8proc_iterate(p, end - p, &cp);
  if (n <= 0) {
    cp = *p;
    n = 1;
  }
  p += n;
  return utf8proc_tolower(cp);
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  const uint8_t* pa = reinterpret_cast<const uint8_t*>(a.data());
  const uint8_t* pb = reinterpret_cast<const uint8_t*>(b.data());
  const uint8_t* ea = pa + a.size();
  const uint8_t* eb = pb + b.size();
  for (;;) {
    int32_t ca = NextLowered(pa, ea), cb = NextLowered(pb, eb);
    if (ca != cb) return false;
    if (ca < 0) return true;
  }
}

// Finds `rest` (components below `root`) on disk, matching each component
// that does not exist as written without letter case. Empty when some
// component has no match.
std::string MatchIgnoringCase(const std::string& root, std::string_view rest) {
  std::string dir = root == "/" ? std::string() : root;
  while (!rest.empty()) {
    if (rest[0] == '/') rest.remove_prefix(1);
    size_t cut = rest.find('/');
    std::string_view part = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut);
    if (part.empty()) continue;
    std::string exact = dir + "/" + std::string(part);
    std::error_code ec;
    if (fs::exists(fs::u8path(exact), ec)) {
      dir = exact;
      continue;
    }
    std::string found;
    for (auto it = fs::directory_iterator(fs::u8path(dir.empty() ? "/" : dir), ec);
         !ec && it != fs::directory_iterator(); it.increment(ec)) {
      std::string entry = it->path().filename().string();
      if (EqualsIgnoringCase(entry, part)) {
        found = entry;
        break;
      }
    }
    if (found.empty()) return std::string();
    dir += "/" + found;
  }
  return dir;
}

// `path` (absolute, folded) with every symbolic link on the way replaced by
// where it leads, as the file system would go: also a link whose target does
// not exist yet, since a write through it would make that target. "" when
// the links loop.
std::string FollowLinks(const std::string& path) {
  constexpr int kMaxLinks = 40;  // the system's own limit on a lookup
  std::vector<std::string> pending;  // components still to walk, the next one last
  auto push = [&pending](std::string_view text) {
    std::vector<std::string> parts;
    while (!text.empty()) {
      const size_t cut = text.find('/');
      if (cut != 0) parts.emplace_back(text.substr(0, cut));
      text = cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1);
    }
    pending.insert(pending.end(), parts.rbegin(), parts.rend());
  };
  push(path);
  std::string done;  // walked so far, without a trailing separator ("" is the root)
  int links = 0;
  while (!pending.empty()) {
    const std::string part = std::move(pending.back());
    pending.pop_back();
    if (part == ".") continue;
    if (part == "..") {
      done.resize(done.rfind('/') == std::string::npos ? 0 : done.rfind('/'));
      continue;
    }
    std::string next = done + "/" + part;
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(fs::u8path(next), ec))) {
      done = std::move(next);
      continue;
    }
    const std::string target = fs::read_symlink(fs::u8path(next), ec).string();
    if (ec || ++links > kMaxLinks) return std::string();
    if (!target.empty() && target[0] == '/') done.clear();
    push(target);
  }
  return done.empty() ? std::string("/") : done;
}

// Whether `path`, its links followed, lies in one of the roots (theirs
// followed too).
bool LinksStayIn(const std::string& path, std::initializer_list<const std::string*> roots) {
  const std::string target = FollowLinks(path);
  if (target.empty()) return false;
  for (const std::string* root : roots)
    if (!root->empty() && IsUnder(target, FollowLinks(*root))) return true;
  return false;
}

// Whether a path was given ("" is a refusal).
bool Deliver(char* out, int capacity, const std::string& resolved) {
  if (capacity <= 0) return false;
  if (resolved.empty() || resolved.size() >= size_t(capacity)) {
    out[0] = '\0';  // a path that does not fit is refused, never cut short
    return false;
  }
  std::memcpy(out, resolved.c_str(), resolved.size() + 1);
  return true;
}

std::string ResolveBundle(const char* name) {
  std::string cwd = CurrentDirectory();
  std::string full = FoldPath(name, cwd);
  std::string game = FoldRoot(g_LoadSave.roots.gameDirectory);
  std::string work = FoldRoot(g_LoadSave.roots.workingFolder);

  std::string resolved;
  if (!game.empty() && IsUnder(full, cwd)) {
    resolved = IsUnder(full, game) ? full : Join(game, RestAfter(full, cwd));
  } else if (!game.empty() && !work.empty() && IsUnder(full, work)) {
    resolved = Join(game, RestAfter(full, work));
  } else if (g_LoadSave.sandboxOff) {
    return full;
  } else if (const char* picked = LoadSave_FindAllowedPath(g_LoadSave.bundleAllowList, full.c_str())) {
    return picked;
  } else {
    return std::string();
  }

  std::error_code ec;
  if (!fs::exists(fs::u8path(resolved), ec)) {
    std::string matched = MatchIgnoringCase(game, RestAfter(resolved, game));
    if (!matched.empty()) resolved = std::move(matched);
  }
  // A link in the bundle may lead into the save area, nowhere else; a file on
  // the allow list (the game file the player named) is read wherever it leads.
  const std::string prefix = FoldRoot(g_LoadSave.roots.savePrefix);
  if (LinksStayIn(resolved, {&game, &prefix}) || LoadSave_IsAllowedPath(g_LoadSave.bundleAllowList, resolved.c_str()))
    return resolved;
  return std::string();
}

std::string ResolveSave(const char* name, bool reportRefusal = true) {
  std::string cwd = CurrentDirectory();
  std::string full = FoldPath(name, cwd);
  std::string prefix = FoldRoot(g_LoadSave.roots.savePrefix);
  std::string work = FoldRoot(g_LoadSave.roots.workingFolder);
  std::string parent = g_LoadSave.parentSaveFolder && *g_LoadSave.parentSaveFolder
                           ? FoldPath(g_LoadSave.parentSaveFolder, cwd)
                           : std::string();
  const char* allowedFolder = LoadSave_FindAllowedPath(g_LoadSave.saveAllowList, full.c_str());
  const bool allowed = allowedFolder != nullptr;
  const std::string allowedRoot = allowed ? allowedFolder : "";

  // Without a save area nothing is re-rooted and nothing passes but what the
  // sandbox-off option or an allow list admits.
  std::string resolved;
  if (!prefix.empty()) {
    // A path already in the save area (or the parent game's) stays where it
    // is, even when the current directory holds the save area.
    if (IsUnder(full, prefix)) {
      resolved = full;
    } else if (!parent.empty() && IsUnder(full, parent)) {
      if (allowed) ErrorConsole->Output("Warning! Save location - redirected to  parent app working dir: '%s'\n", parent.c_str());
      resolved = full;
    } else if (IsUnder(full, cwd)) {
      resolved = Join(prefix, RestAfter(full, cwd));
    } else if (!work.empty() && IsUnder(full, work)) {
      resolved = Join(prefix, RestAfter(full, work));
    }
    if (!resolved.empty() && allowed && IsUnder(resolved, prefix))
      ErrorConsole->Output("Warning! Save location - redirected to: '%s'\n", resolved.c_str());
  }
  if (resolved.empty() && (g_LoadSave.sandboxOff || allowed)) resolved = full;
  // A link in the save area may lead anywhere: the path must still lie in
  // the save area (or where it was allowed) once links are followed.
  if (!resolved.empty() && (g_LoadSave.sandboxOff || LinksStayIn(resolved, {&prefix, &parent, &allowedRoot})))
    return resolved;
  if (reportRefusal) ErrorConsole->Output("Error! not allowing file operation with filename '%s'.\n", full.c_str());
  return std::string();
}

uint8_t* ReadWholeFile(const std::string& path, int32_t* size, FileReadFault* fault) {
  if (path.empty()) {
    if (fault) *fault = FileReadFault::kMissing;
    return nullptr;
  }
  return LoadSave_ReadFile(path.c_str(), size, fault);
}

}  // namespace

LoadSaveState g_LoadSave = {kRunnerRoots, nullptr, nullptr, nullptr, false};

void LoadSave_ResetRoots() {
  g_LoadSave.roots = kRunnerRoots;
  LoadSave_SetParentSaveFolder(nullptr);
  g_LoadSave.sandboxOff = false;
}

void LoadSave_SetParentSaveFolder(const char* folder) {
  KX_FREE(g_LoadSave.parentSaveFolder);
  g_LoadSave.parentSaveFolder = folder && *folder ? Common_CopyText(folder) : nullptr;
}

bool LoadSave_FullPath(const char* name, char* out, int capacity) {
  if (!name || capacity <= 0) return false;
  std::string full = FoldPath(name, CurrentDirectory());
  if (full.size() >= size_t(capacity)) return false;
  std::memcpy(out, full.c_str(), full.size() + 1);
  return true;
}

Status LoadSave_BundleFileName(char* out, int capacity, const char* name) {
  if (capacity > 0) out[0] = '\0';
  if (!name) return false;
  return Deliver(out, capacity, ResolveBundle(name));
}

Status LoadSave_SaveFileName(char* out, int capacity, const char* name) {
  if (capacity > 0) out[0] = '\0';
  if (!name) return false;
  return Deliver(out, capacity, ResolveSave(name));
}

bool LoadSave_HoldsRoot(const char* path) {
  if (!path || !*path) return false;
  const std::string cwd = CurrentDirectory();
  const std::string target = FollowLinks(FoldPath(path, cwd));
  if (target.empty()) return true;  // links that loop: judged the worst way
  const char* parent = g_LoadSave.parentSaveFolder;
  for (const std::string& root : {FoldRoot(g_LoadSave.roots.savePrefix), FoldRoot(g_LoadSave.roots.gameDirectory),
                                  parent && *parent ? FoldPath(parent, cwd) : std::string()}) {
    if (!root.empty() && IsUnder(FollowLinks(root), target)) return true;
  }
  return false;
}

// ---- allow lists -----------------------------------------------------------

const char* LoadSave_AddAllowedPath(AllowedPath** head, const char* path, bool folder) {
  if (!head || !path) return nullptr;
  std::string folded = FoldPath(path, CurrentDirectory());
  AllowedPath* rec = static_cast<AllowedPath*>(KX_ALLOC(sizeof(AllowedPath)));
  rec->path = static_cast<char*>(KX_ALLOC(folded.size() + 1));
  std::memcpy(rec->path, folded.c_str(), folded.size() + 1);
  rec->folder = folder;
  rec->next = *head;
  *head = rec;
  return rec->path;
}

const char* LoadSave_FindAllowedPath(const AllowedPath* head, const char* path) {
  if (!path) return nullptr;
  std::string candidate(path);
  for (const AllowedPath* rec = head; rec; rec = rec->next) {
    if (rec->folder ? IsUnder(candidate, rec->path) : EqualsIgnoringCase(rec->path, candidate)) return rec->path;
  }
  return nullptr;
}

bool LoadSave_IsAllowedPath(const AllowedPath* head, const char* path) {
  return LoadSave_FindAllowedPath(head, path) != nullptr;
}

bool LoadSave_IsUnderAllowedFolder(const AllowedPath* head, const char* path) {
  if (!path) return false;
  std::string candidate(path);
  for (const AllowedPath* rec = head; rec; rec = rec->next)
    if (rec->folder && IsUnder(candidate, rec->path)) return true;
  return false;
}

// ---- whole files on script names --------------------------------------------

bool LoadSave_BundleFileExists(const char* name) {
  return name && LoadSave_FileExists(ResolveBundle(name).c_str());
}

bool LoadSave_SaveFileExists(const char* name) {
  return name && LoadSave_FileExists(ResolveSave(name).c_str());
}

bool LoadSave_SaveAreaHolds(const char* name) {
  return name && LoadSave_FileExists(ResolveSave(name, false).c_str());
}

int32_t LoadSave_BundleFileSize(const char* name) {
  return name ? LoadSave_FileSize(ResolveBundle(name).c_str()) : -1;
}

int32_t LoadSave_SaveFileSize(const char* name) {
  return name ? LoadSave_FileSize(ResolveSave(name).c_str()) : -1;
}

uint8_t* LoadSave_ReadBundleFile(const char* name, int32_t* size, FileReadFault* fault) {
  return ReadWholeFile(name ? ResolveBundle(name) : std::string(), size, fault);
}

uint8_t* LoadSave_ReadSaveFile(const char* name, int32_t* size, FileReadFault* fault) {
  return ReadWholeFile(name ? ResolveSave(name) : std::string(), size, fault);
}

bool LoadSave_WriteSaveFile(HostWriteSite site, const char* name, const void* data, int32_t length) {
  if (!name || length < 0) return false;
  std::string path = ResolveSave(name);
  if (path.empty()) return false;
  File_CreatePathDirectories(path.c_str());
  return HostFile_WriteWhole(site, path.c_str(), data, size_t(length));
}

bool LoadSave_DeleteSaveFile(const char* name) {
  if (!name) return false;
  std::string path = ResolveSave(name);
  // A file the user may not change stays (as a read-only file does where a
  // delete asks its attributes).
  if (path.empty() || !HostFile_MayChange(path.c_str())) return false;
  return std::remove(path.c_str()) == 0;
}

// ---- raw paths ---------------------------------------------------------------

FILE* LoadSave_OpenFile(const char* path, const char* mode) {
  if (!path || !*path || !mode) return nullptr;
  return std::fopen(path, mode);
}

bool LoadSave_FileExists(const char* path) {
  // Only files count: a folder opens for reading on this platform.
  return File_Exists(path);
}

int32_t LoadSave_FileSize(const char* path) {
  if (!File_Exists(path)) return -1;
  FILE* f = LoadSave_OpenFile(path, "rb");
  if (!f) return -1;
  int32_t size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) {
    long n = std::ftell(f);
    if (n >= 0 && n <= INT32_MAX) size = int32_t(n);
  }
  (void)std::fclose(f);  // (opened for reading: nothing of it can be lost)
  return size;
}

const char* LoadSave_ReadFaultText(FileReadFault fault) {
  switch (fault) {
    case FileReadFault::kNone: return "it was read";
    case FileReadFault::kMissing: return "it is missing";
    case FileReadFault::kUnreadable: return "it cannot be read";
    case FileReadFault::kTooLarge: return "it is larger than the runner can hold (2 GiB)";
  }
  return "it cannot be read";
}

uint8_t* LoadSave_ReadFile(const char* path, int32_t* size, FileReadFault* fault) {
  FileReadFault ignored;
  FileReadFault& why = fault ? *fault : ignored;
  why = FileReadFault::kMissing;
  // Only files count (a folder opens for reading on this platform); a path
  // the system will not look into is there for all the runner knows.
  struct stat st;
  if (!path || !*path) return nullptr;
  if (stat(path, &st) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) why = FileReadFault::kUnreadable;
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) return nullptr;
  // A block holds the bytes and a terminating zero, its size an int32.
  if (st.st_size >= INT32_MAX) {
    why = FileReadFault::kTooLarge;
    return nullptr;
  }
  why = FileReadFault::kUnreadable;
  FILE* f = LoadSave_OpenFile(path, "rb");
  if (!f) return nullptr;
  (void)std::setvbuf(f, nullptr, _IOFBF, 32768);  // (refused: the stream's own buffer reads the same bytes)
  const size_t n = size_t(st.st_size);
  uint8_t* block = static_cast<uint8_t*>(MemoryManager::Alloc(n + 1, __FILE__, __LINE__, false));
  size_t got = block ? std::fread(block, 1, n, f) : 0;
  // A file the device could not give whole is not read at all: a caller
  // never takes part of one for the whole. One that grew while it was read
  // is not whole either.
  const bool failed = std::ferror(f) != 0 || (got == n && std::fgetc(f) != EOF);
  (void)std::fclose(f);  // (opened for reading: nothing of it can be lost)
  if (!block) {
    why = FileReadFault::kTooLarge;
    return nullptr;
  }
  if (failed) {
    MemoryManager::Free(block);
    return nullptr;
  }
  block[got] = 0;
  if (size) *size = int32_t(got);
  why = FileReadFault::kNone;
  return block;
}

bool _WriteFile(HostWriteSite site, const char* path, const void* data, int32_t length) {
  if (!path || !*path || length < 0) return false;
  if (HostFile_WriteWhole(site, path, data, size_t(length))) return true;
  std::perror("_WriteFile");
  return false;
}

void LoadSave_GameLoadedHook(const void*) {}
