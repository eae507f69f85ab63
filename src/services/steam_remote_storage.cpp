/*
 * Backs the cloud file, Workshop publishing and screenshot built-ins with Steam's remote storage
 * and screenshot interfaces. Plain file calls finish at once, after the name has been checked to
 * stay inside its folder. Sharing and publishing only start here and finish in callbacks: a
 * publish shares the file and its preview, and the last share to come back sends the publish
 * request, whose own callback ends the round. That round and the screenshot flag live in g_Remote,
 * so only one publish can run at a time.
 */
#include "services/steam_remote_storage.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/load_save.h"
#include "data/file_paths.h"
#include "services/steam_client.h"

namespace {

constexpr int kPathRoom = 1024;
constexpr uint32_t kAllPlatforms = 0xFFFFFFFFu;

// The texts are copies, because publishing happens in a later callback, when the script's strings
// may be gone. While publishing is set, they and sharesPending belong to the running round and
// must not be overwritten.
struct RemoteStorageState {
  bool publishing = false;
  bool shareFailed = false;
  int sharesPending = 0;
  std::string file, preview, title, description;
  SteamHolder* publish = nullptr;
  SteamHolder* screenshot = nullptr;
  bool screenshotRequested = false;
};
RemoteStorageState g_Remote;

ISteamRemoteStorage* Remote() { return Steam_Context().remoteStorage; }

// The cloud name when it is contained and the remote storage is there.
bool Usable(const char* name) { return Remote() && Steam_IsContainedName(name, "cloud file"); }

// Made for a single share by Steam_FileShare, so the holder is deleted here once its result is in.
// An IO failure is tested first, since the record then carries no valid result.
void OnShared(SteamHolder* holder, void* record, bool ioFailure) {
  auto* r = static_cast<SteamFileShared*>(record);
  if (ioFailure) ErrorConsole->Output("File share failed : IO Failure\n");
  else if (r->result != 1) ErrorConsole->Output("File share failed with error: %d\n", r->result);
  else ErrorConsole->Output("File share success\n");
  delete holder;
}

// The holder is not deleted, unlike those of the shares: g_Remote.publish serves one publish after
// another until shutdown. Clearing publishing lets the next one start.
void OnPublished(SteamHolder*, void* record, bool ioFailure) {
  auto* r = static_cast<SteamWorkshopFilePublished*>(record);
  if (ioFailure || r->result != 1) ErrorConsole->Output("Error publishing to workshop - error code %d\n", r->result);
  else ErrorConsole->Output("workshop publish success\n");
  g_Remote.publishing = false;
}

// Runs once for each shared file, in whichever order the results arrive. A failure is only noted,
// so the other share can still come in before the round is ended.
void OnPublishShared(SteamHolder* holder, void* record, bool ioFailure) {
  auto* r = static_cast<SteamFileShared*>(record);
  if (ioFailure) {
    ErrorConsole->Output("File share failed: IO Failure\n");
    g_Remote.shareFailed = true;
  } else if (r->result != 1) {
    ErrorConsole->Output("File share failed with error: %d\n", r->result);
    g_Remote.shareFailed = true;
  } else {
    ErrorConsole->Output("File share success\n");
  }
  delete holder;
  // Only the last result goes on. With file and preview the count runs from 2 to 1, which returns
  // here, and then to 0, which publishes.
  if (--g_Remote.sharesPending > 0) return;
  // The interface and the holder are tested again because Steam may have been shut down between
  // the start of the share and its result.
  if (g_Remote.shareFailed || !Remote() || !g_Remote.publish) {
    g_Remote.publishing = false;
    return;
  }
  const SteamAPICall_t call = Remote()->PublishWorkshopFile(
      g_Remote.file.c_str(), g_Remote.preview.c_str(), Steam_AppId(), g_Remote.title.c_str(),
      g_Remote.description.c_str(), 0, nullptr, 0);
  if (call == 0) {
    g_Remote.publishing = false;
    return;
  }
  // The call is kept in the holder so that Steam_RemoteStorage_Shutdown can unregister it if no
  // result has come by then.
  g_Remote.publish->m_call = call;
  Steam_RegisterCallResult(g_Remote.publish, call);
}

void OnScreenshotRequested(SteamHolder*, void*, bool) { g_Remote.screenshotRequested = true; }

}  // namespace

// Refuses an empty or null name, a leading slash or backslash, a drive such as "C:" and any path
// part that is exactly "..". The what text only serves the console message.
bool Steam_IsContainedName(const char* name, const char* what) {
  const std::string n = name ? name : "";
  bool contained = !n.empty() && n[0] != '/' && n[0] != '\\' && !(n.size() > 1 && n[1] == ':');
  size_t start = 0;
  while (contained && start <= n.size()) {
    // Cuts the name at either kind of slash and compares whole parts: "saves/../x" gives "saves",
    // then ".." and is refused, while "a..b" is one part and passes. After a trailing slash, start
    // equals the size, which compare still accepts; one past that would throw, hence the loop's
    // bound.
    size_t end = n.find_first_of("/\\", start);
    if (end == std::string::npos) end = n.size();
    if (n.compare(start, end - start, "..") == 0) contained = false;
    start = end + 1;
  }
  if (!contained) ErrorConsole->Output("Steam: %s name refused, it must stay inside its folder: \"%s\"\n", what, n.c_str());
  return contained;
}

void Steam_RemoteStorage_Init() {
  // Resets the whole state, the screenshot holder included, so this has to run before
  // Steam_Screenshots_Init and not after it.
  g_Remote = RemoteStorageState{};
  g_Remote.publish = new SteamHolder(kSteamWorkshopFilePublished, sizeof(SteamWorkshopFilePublished), OnPublished);
}

void Steam_RemoteStorage_Shutdown() {
  if (g_Remote.publish) {
    // Unregistered before it is deleted, so that no late result is delivered to a freed holder.
    Steam_UnregisterCallResult(g_Remote.publish, g_Remote.publish->m_call);
    delete g_Remote.publish;
    g_Remote.publish = nullptr;
  }
  g_Remote.publishing = false;
  g_Remote.file.clear();
  g_Remote.preview.clear();
  g_Remote.title.clear();
  g_Remote.description.clear();
}

void Steam_Screenshots_Init() {
  g_Remote.screenshot = Steam_AddBroadcast(kSteamScreenshotRequested, 0, OnScreenshotRequested);
  g_Remote.screenshotRequested = false;
  // With the hook on, Steam leaves taking the picture to the game and only sends the request that
  // OnScreenshotRequested records.
  if (ISteamScreenshots* s = Steam_Context().screenshots) s->HookScreenshots(true);
}

void Steam_Screenshots_Shutdown() { Steam_RemoveBroadcast(g_Remote.screenshot); }

int32_t Steam_FileWrite(const char* name, const char* text, int32_t size) {
  if (!Usable(name)) return 0;
  // The size is the script's: it never reaches past the text.
  const size_t length = text ? std::strlen(text) : 0;
  // For the text "hello", a size of 10 gives 5 bytes, 3 gives 3 and -2 gives 0.
  const int32_t bytes = size < 0 ? 0 : (size_t(size) > length ? int32_t(length) : size);
  (void)Remote()->FileForget(name);  // (a name the cloud never held has nothing to forget)
  if (!Remote()->FileWrite(name, text ? text : "", bytes)) return 0;
  (void)Remote()->SetSyncPlatforms(name, kAllPlatforms);  // (the file is written: where it syncs is the client's)
  return 1;
}

int32_t Steam_FileWriteFile(const char* name, const char* localName) {
  if (!Usable(name)) return 0;
  const std::string path = File_ReadPath(localName, kPathRoom);
  if (path.empty()) {
    ErrorConsole->Output("Failed to find local file %s\n", localName ? localName : "");
    return 0;
  }
  FILE* f = LoadSave_OpenFile(path.c_str(), "rb");
  if (!f) {
    ErrorConsole->Output("ERROR!!! :: Failed to open file: %s\n", path.c_str());
    return 0;
  }
  std::vector<char> block;
  char chunk[4096];
  for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, f)) > 0;) {
    // Keeps the block small enough for its length to fit an int32_t even with the zero byte added
    // below.
    if (block.size() + got > size_t(INT32_MAX - 1)) break;
    block.insert(block.end(), chunk, chunk + got);
  }
  (void)std::fclose(f);  // read only
  // Taken before the zero byte goes in, so that byte is not uploaded. It also makes data() point
  // at real storage when the file is empty.
  const int32_t length = int32_t(block.size());
  block.push_back('\0');
  (void)Remote()->FileForget(name);  // (a name the cloud never held has nothing to forget)
  if (!Remote()->FileWrite(name, block.data(), length)) return 0;
  (void)Remote()->SetSyncPlatforms(name, kAllPlatforms);  // (the file is written: where it syncs is the client's)
  return 1;
}

bool Steam_FileRead(const char* name, std::string* text) {
  if (!Usable(name)) return false;
  if (!Remote()->FileExists(name)) {
    ErrorConsole->Output("File read failed: file does not exist\n");
    return false;
  }
  const int32_t size = Remote()->GetFileSize(name);
  if (size <= 0) return false;
  // One byte more than the file and all zero, so the text ends inside the block even when the file
  // holds no zero byte.
  std::vector<char> block(size_t(size) + 1, '\0');
  // A short read counts as a failure, and text is then left untouched.
  if (Remote()->FileRead(name, block.data(), size) != size) return false;
  *text = block.data();  // up to the first zero byte
  return true;
}

int32_t Steam_FileDelete(const char* name) { return Usable(name) && Remote()->FileDelete(name) ? 1 : 0; }
int32_t Steam_FileExists(const char* name) { return Usable(name) && Remote()->FileExists(name) ? 1 : 0; }
int32_t Steam_FilePersisted(const char* name) { return Usable(name) && Remote()->FilePersisted(name) ? 1 : 0; }
int32_t Steam_FileSize(const char* name) { return Usable(name) ? Remote()->GetFileSize(name) : 0; }

double Steam_GetQuotaTotal() {
  uint64_t total = 0, available = 0;
  return Remote() && Remote()->GetQuota(&total, &available) ? double(total) : 0;
}

double Steam_GetQuotaFree() {
  uint64_t total = 0, available = 0;
  return Remote() && Remote()->GetQuota(&total, &available) ? double(available) : 0;
}

int32_t Steam_IsCloudEnabledForAccount() { return Remote() && Remote()->IsCloudEnabledForAccount() ? 1 : 0; }
int32_t Steam_IsCloudEnabledForApp() { return Remote() && Remote()->IsCloudEnabledForApp() ? 1 : 0; }

int32_t Steam_FileShare(const char* name) {
  if (!Usable(name)) return 0;
  if (!Steam_LoggedOn()) {
    ErrorConsole->Output("File share failed: must be logged on\n");
    return 0;
  }
  if (!Remote()->FileExists(name)) {
    ErrorConsole->Output("File share failed: \"%s\" does not exist, must write first\n", name);
    return 0;
  }
  ErrorConsole->Output("Uploading %s to cloud...\n", name);
  auto* holder = new SteamHolder(kSteamFileShared, sizeof(SteamFileShared), OnShared);
  if (!holder->Bind(Remote()->FileShare(name))) {
    ErrorConsole->Output("File share failed: the client refused \"%s\"\n", name);
    return 0;
  }
  // Says only that the share has started; how it ended is printed by OnShared.
  return 1;
}

int32_t Steam_PublishWorkshopFile(const char* file, const char* preview, const char* title, const char* description) {
  if (g_Remote.publishing) {
    ErrorConsole->Output("Workshop publish already in progress...\n");
    return 0;
  }
  const bool hasPreview = preview && *preview;
  if (!Usable(file) || (hasPreview && !Usable(preview))) return 0;
  // The preview is optional, and a null entry stands for none, here and in the loop that starts
  // the shares.
  for (const char* name : {file, hasPreview ? preview : nullptr}) {
    if (name && !Remote()->FileExists(name)) {
      ErrorConsole->Output("Write file \"%s\" to remote storage first\n", name);
      return 0;
    }
  }
  if (!Steam_LoggedOn()) {
    ErrorConsole->Output("Workshop publish error - user must be logged on\n");
    return 0;
  }
  ErrorConsole->Output("workshop publish - uploading to cloud...\n");
  g_Remote.publishing = true;
  g_Remote.shareFailed = false;
  // Set to the full number before the first share starts, so one early result or refusal cannot
  // bring it to 0 while the other is still to come.
  g_Remote.sharesPending = hasPreview ? 2 : 1;
  g_Remote.file = file;
  g_Remote.preview = hasPreview ? preview : "";
  g_Remote.title = title ? title : "";
  g_Remote.description = description ? description : "";
  for (const char* name : {file, hasPreview ? preview : nullptr}) {
    if (!name) continue;
    auto* holder = new SteamHolder(kSteamFileShared, sizeof(SteamFileShared), OnPublishShared);
    if (!holder->Bind(Remote()->FileShare(name))) {  // no call: counts as a failed share
      g_Remote.shareFailed = true;
      // No callback follows a refused share, so its count is taken off here. If the other share is
      // still running, OnPublishShared sees shareFailed and ends the round.
      if (--g_Remote.sharesPending == 0) g_Remote.publishing = false;
    }
  }
  return 1;
}

int32_t Steam_IsScreenshotRequested() {
  // Reading the request also clears it, so it is reported once; several requests between two calls
  // count as one.
  if (!g_Remote.screenshotRequested) return 0;
  g_Remote.screenshotRequested = false;
  return 1;
}

// Gives -1 when the picture file is not found and 0 when there is no screenshot interface;
// otherwise the client's answer is passed on.
double Steam_SendScreenshot(const char* file, int32_t width, int32_t height) {
  const std::string path = File_ReadPath(file, kPathRoom);
  if (path.empty()) {
    ErrorConsole->Output("steam_send_screenshot: failed to find file %s\n", file ? file : "");
    return -1;
  }
  ISteamScreenshots* s = Steam_Context().screenshots;
  return s ? double(s->AddScreenshotToLibrary(path.c_str(), nullptr, width, height)) : 0;
}
