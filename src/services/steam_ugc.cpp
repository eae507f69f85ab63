/*
 * Takes the game's Workshop calls to the client's UGC interface and turns the client's answers
 * into async event maps. A call whose answer comes later goes through Issue, which ties it to a
 * SteamHolder and gives back a request id; OnResult then builds a map under that id, posts it and
 * deletes the holder. The setters and getters answer at once through their return value, and some
 * also fill a map or list of the caller. Three broadcast holders, set up by Steam_UGC_Init and
 * kept in g_UGC, bring item changes that carry no request id. Installed item folders are opened to
 * the sandbox along the way.
 */
#include "services/steam_ugc.h"

#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/file_system.h"
#include "base/load_save.h"
#include "base/runner_state.h"
#include "data/async_requests.h"
#include "data/ds_tables.h"
#include "data/file_paths.h"
#include "services/steam_client.h"
#include "services/steam_remote_storage.h"
#include "value/ref_array.h"
#include "value/rvalue.h"

namespace {

constexpr int kPathRoom = 1024;
// Bits of the word that GetItemState gives. Several can be set together, so each is tested with a
// mask: 12 is 4 + 8, an installed item that needs an update.
constexpr uint32_t kStateLegacy = 2, kStateInstalled = 4, kStateNeedsUpdate = 8, kStateDownloading = 16,
                   kStateDownloadPending = 32;

// The broadcast holders live from Init to Shutdown and serve many records, so OnItemBroadcast must
// not delete its holder. OnResult does delete its own, because each of those serves one request.
struct UGCState {
  SteamHolder* subscribed = nullptr;
  SteamHolder* unsubscribed = nullptr;
  SteamHolder* installed = nullptr;
};
UGCState g_UGC;

// Null when the client offers no UGC interface, so callers test it before they use it.
ISteamUGC* UGC() { return Steam_Context().ugc; }

void Post(int32_t map) { LoadSave_PostAsyncEvent(map, ASYNC_EVENT_STEAM); }

// Starts the answer to a request. The id is the one Issue returned to the script, which is how the
// script matches the event to its call.
int32_t NewEventMap(int32_t id, const char* eventType, int32_t result) {
  const int32_t map = DS_MapCreate();
  DS_MapAddReal(map, "id", id);
  DS_MapAddString(map, "event_type", eventType);
  DS_MapAddReal(map, "result", result);
  return map;
}

// File, handle and owner ids go in as 64-bit integers because a double is exact only up to 2^53.
// The Steam id 76561197960265729 would come back from a double as 76561197960265728.
void AddDetails(int32_t map, const SteamUGCDetails& d) {
  DS_MapAddInt64(map, "published_file_id", int64_t(d.publishedFileId));
  DS_MapAddReal(map, "result", d.result);
  DS_MapAddReal(map, "file_type", d.fileType);
  DS_MapAddReal(map, "creator_app_id", d.creatorAppId);
  DS_MapAddReal(map, "consumer_app_id", d.consumerAppId);
  // The text arrays are read with a bound, so one that is filled to its last byte without an end
  // is not read past. The copy then adds the end that c_str() has to have. Description, tags, file
  // name and URL are handled the same way.
  std::string title(d.title, strnlen(d.title, sizeof d.title));
  std::string description(d.description, strnlen(d.description, sizeof d.description));
  DS_MapAddString(map, "title", title.c_str());
  DS_MapAddString(map, "description", description.c_str());
  DS_MapAddInt64(map, "steam_id_owner", int64_t(d.steamIdOwner));
  DS_MapAddReal(map, "time_created", d.timeCreated);
  DS_MapAddReal(map, "time_updated", d.timeUpdated);
  DS_MapAddReal(map, "time_added_to_user_list", d.timeAddedToUserList);
  DS_MapAddReal(map, "visibility", d.visibility);
  DS_MapAddReal(map, "banned", d.banned ? 1 : 0);
  DS_MapAddReal(map, "accepted_for_use", d.acceptedForUse ? 1 : 0);
  DS_MapAddReal(map, "tags_truncated", d.tagsTruncated ? 1 : 0);
  std::string tags(d.tags, strnlen(d.tags, sizeof d.tags));
  DS_MapAddString(map, "tags", tags.c_str());
  DS_MapAddInt64(map, "handle_file", int64_t(d.file));
  DS_MapAddInt64(map, "handle_preview_file", int64_t(d.previewFile));
  std::string fileName(d.fileName, strnlen(d.fileName, sizeof d.fileName));
  DS_MapAddString(map, "filename", fileName.c_str());
  DS_MapAddReal(map, "file_size", d.fileSize);
  DS_MapAddReal(map, "preview_file_size", d.previewFileSize);
  std::string url(d.url, strnlen(d.url, sizeof d.url));
  DS_MapAddString(map, "url", url.c_str());
  DS_MapAddReal(map, "votes_up", d.votesUp);
  DS_MapAddReal(map, "votes_down", d.votesDown);
  DS_MapAddReal(map, "score", d.score);
  DS_MapAddReal(map, "num_children", d.numChildren);
  // The low 32 bits of a Steam id are the account number, and the cast drops the rest:
  // 76561197960265729 is 0x0110000100000001 and gives 1. A 32-bit number fits a double exactly, so
  // no int64 entry is needed.
  DS_MapAddReal(map, "account_id_owner", double(uint32_t(d.steamIdOwner)));
}

// Opens a folder the client named to the sandbox (a legacy item names a
// file: its folder).
void Whitelist(const char* folderText, uint32_t state) {
  std::string folder = folderText;
  // For a legacy item "/content/12/map.bin" becomes "/content/12". A text without any separator
  // becomes empty and is turned away by the next test.
  if (state & kStateLegacy) {
    const size_t cut = folder.find_last_of("/\\");
    folder = cut == std::string::npos ? std::string() : folder.substr(0, cut);
  }
  // The same folder can come here from Init, from an install broadcast and from an install info
  // call. The lookup keeps it from being added to the allow list each time.
  if (folder.empty() || LoadSave_IsUnderAllowedFolder(g_LoadSave.saveAllowList, folder.c_str())) return;
  ErrorConsole->Output("Adding Workshop Item to whitelist: %s\n", folder.c_str());
  LoadSave_AddAllowedPath(&g_LoadSave.saveAllowList, folder.c_str(), true);
}

void OnItemBroadcast(SteamHolder* holder, void* record, bool) {
  auto* r = static_cast<SteamUGCItemResult*>(record);
  // The record names the app it concerns. One for another app ends here, with no event posted and
  // no folder opened.
  if (r->appId != Steam_AppId()) return;
  const char* type = "ugc_item_installed";
  if (holder->m_iCallback == kSteamUGCItemSubscribed) {
    ErrorConsole->Output("Steam UGC - an item was subscribed (%ld)\n", long(r->publishedFileId));
    type = "ugc_item_subscribed";
  } else if (holder->m_iCallback == kSteamUGCItemUnsubscribed) {
    ErrorConsole->Output("Steam UGC - an item was unsubscribed (%ld)\n", long(r->publishedFileId));
    type = "ugc_item_unsubscribed";
  } else {
    ErrorConsole->Output("SteamUGC - an item was installed (%lx)\n", long(r->publishedFileId));
    // The folder is opened before the event is posted, so a script that reacts to the event can
    // already read the item's files.
    Steam_UGC_WhitelistItem(r->publishedFileId);
  }
  const int32_t map = DS_MapCreateFromPairs(1, "event_type", 0.0, type);
  DS_MapAddInt64(map, "published_file_id", int64_t(r->publishedFileId));
  Post(map);
}

// Answers one request made by Issue and owns its holder. The cases leave with break and not
// return, so that the holder is deleted at the end. When the transfer itself failed, the event
// carries result 0 in place of the record's own code.
void OnResult(SteamHolder* holder, void* record, bool ioFailure) {
  const int32_t id = holder->id;
  int32_t map = -1;
  switch (holder->m_iCallback) {
    case kSteamUGCItemCreated:
    case kSteamUGCItemSubmitted: {
      auto* r = static_cast<SteamUGCItemCreated*>(record);
      // Create and update answers are both read through SteamUGCItemCreated, which matches the
      // size both callers give to Issue. Only the create event carries published_file_id.
      const bool created = holder->m_iCallback == kSteamUGCItemCreated;
      map = NewEventMap(id, created ? "ugc_create_item" : "ugc_update_item", ioFailure ? 0 : r->result);
      DS_MapAddReal(map, "legal_agreement_required", r->legalAgreementRequired ? 1 : 0);
      if (created) DS_MapAddInt64(map, "published_file_id", int64_t(r->publishedFileId));
      break;
    }
    case kSteamUGCSubscribedResult:
    case kSteamUGCUnsubscribedResult: {
      auto* r = static_cast<SteamUGCItemResult*>(record);
      map = NewEventMap(id, holder->m_iCallback == kSteamUGCSubscribedResult ? "ugc_subscribe_item"
                                                                             : "ugc_unsubscribe_item",
                        ioFailure ? 0 : r->result);
      DS_MapAddInt64(map, "published_file_id", int64_t(r->publishedFileId));
      break;
    }
    case kSteamUGCDetailsResult: {
      auto* r = static_cast<SteamUGCDetailsResult*>(record);
      map = NewEventMap(id, "ugc_item_details", ioFailure ? 0 : r->details.result);
      DS_MapAddReal(map, "cached_data", r->cachedData ? 1 : 0);
      // The detail fields are present only with result 1, so a script has to look at "result"
      // before it reads a title or an owner.
      if (!ioFailure && r->details.result == 1) AddDetails(map, r->details);
      break;
    }
    case kSteamUGCQueryCompleted: {
      auto* r = static_cast<SteamUGCQueryCompleted*>(record);
      const int32_t result = ioFailure ? 0 : r->result;
      map = NewEventMap(id, "ugc_query", result);
      DS_MapAddReal(map, "num_results", r->numResults);
      DS_MapAddReal(map, "total_matching", r->totalMatching);
      DS_MapAddInt64(map, "ugc_query_handle", int64_t(r->query));
      DS_MapAddReal(map, "cached_data", r->cachedData ? 1 : 0);
      // The results can only be fetched after a successful query with at least one hit. Otherwise
      // the map has no "results_list" key at all.
      if (result == 1 && r->numResults > 0 && UGC()) {
        const int32_t list = DS_ListCreate();
        DS_MapAddList(map, "results_list", list);
        // One heap record serves the whole loop. It is cleared on each round so that no field of
        // the previous item is left in the next one.
        auto details = std::make_unique<SteamUGCDetails>();
        for (uint32_t i = 0; i < r->numResults; ++i) {
          *details = {};
          // A result the client cannot give is left out, so the list can be shorter than
          // "num_results": with 5 results and one unreadable, the list holds 4 maps. A reader
          // should go by the size of the list.
          if (!UGC()->GetQueryUGCResult(r->query, i, details.get())) continue;
          const int32_t item = DS_MapCreate();
          AddDetails(item, *details);
          DS_ListAddMap(list, item);
        }
      }
      // The release comes after the loop because GetQueryUGCResult reads through the same handle.
      // By the time the script sees "ugc_query_handle", the query has been released.
      if (UGC()) (void)UGC()->ReleaseQueryUGCRequest(r->query);  // (a query the client no longer holds is gone already)
      break;
    }
    case kSteamUGCDownloaded: {
      auto* r = static_cast<SteamUGCDownloaded*>(record);
      map = NewEventMap(id, "ugc_download", ioFailure ? 0 : r->result);
      std::string original(r->fileName, strnlen(r->fileName, sizeof r->fileName));
      DS_MapAddString(map, "original_filename", original.c_str());
      DS_MapAddString(map, "dest_filename", holder->name);
      DS_MapAddInt64(map, "ugc_handle", int64_t(r->file));
      break;
    }
    default: break;
  }
  // The map stays -1 for a callback the switch does not know. Nothing is posted then, but the
  // holder is still freed.
  if (map >= 0) Post(map);
  delete holder;
}

// The client call has already been made when this is entered, as its handle is an argument. The
// callback number and size must fit the record type that OnResult casts to for that callback. A
// new kind of request therefore needs a case there as well.
int32_t Issue(int callback, int size, SteamAPICall_t call, const char* destination = nullptr) {
  const int32_t id = Steam_TakeRequestId();
  auto* holder = new SteamHolder(callback, size, OnResult);
  holder->id = id;
  if (destination) {
    std::strncpy(holder->name, destination, sizeof holder->name - 1);
  }
  // A call the client refused brings no result: no id to wait on.
  if (!holder->Bind(call)) {
    ErrorConsole->Output("Steam UGC - the client refused the request\n");
    return -1;
  }
  return id;
}

// No part of the destination below the save area is a link.
bool FreeOfLinks(const std::string& prefix, const std::string& destination) {
  // Walks the destination one part at a time. With prefix "/save/" and destination "a/b.txt" it
  // looks at "/save/a" and then "/save/a/b.txt". The prefix itself is not examined.
  std::string path = prefix;
  size_t start = 0;
  while (start < destination.size()) {
    size_t end = destination.find_first_of("/\\", start);
    if (end == std::string::npos) end = destination.size();
    path += destination.substr(start, end - start);
    struct stat st {};
    // lstat reports on the link itself, where stat would follow it and hide it. A part that does
    // not exist yet makes lstat fail and passes, since a download may create new files.
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return false;
    path += '/';
    start = end + 1;
  }
  return true;
}

}  // namespace

void Steam_UGC_Init() {
  // The broadcasts are added before the interface is tested, so an early return below still leaves
  // Shutdown three holders to remove.
  g_UGC.subscribed = Steam_AddBroadcast(kSteamUGCItemSubscribed, sizeof(SteamUGCItemResult), OnItemBroadcast);
  g_UGC.unsubscribed = Steam_AddBroadcast(kSteamUGCItemUnsubscribed, sizeof(SteamUGCItemResult), OnItemBroadcast);
  g_UGC.installed = Steam_AddBroadcast(kSteamUGCItemInstalled, sizeof(SteamUGCItemResult), OnItemBroadcast);
  if (Steam_LoggedOn()) ErrorConsole->Output("Logged in steam user id %ld\n", long(Steam_Context().user->GetSteamID()));
  if (!UGC()) {
    ErrorConsole->Output("SteamUGC is NULL, stopping init\n");
    return;
  }
  const uint32_t count = UGC()->GetNumSubscribedItems();
  ErrorConsole->Output("Found %d subscribed items\n", int(count));
  if (count == 0) return;
  std::vector<uint64_t> items(count);
  const uint32_t got = UGC()->GetSubscribedItems(items.data(), count);
  // Items subscribed in earlier sessions may already be on disk, so their folders are opened here
  // without waiting for an install broadcast. The loop stops at both counts because the second
  // call may give fewer ids than the first announced, and the vector has room for only `count`.
  for (uint32_t i = 0; i < got && i < count; ++i) Steam_UGC_WhitelistItem(items[i]);
}

void Steam_UGC_Shutdown() {
  Steam_RemoveBroadcast(g_UGC.subscribed);
  Steam_RemoveBroadcast(g_UGC.unsubscribed);
  Steam_RemoveBroadcast(g_UGC.installed);
}

void Steam_UGC_WhitelistItem(uint64_t item) {
  if (!UGC()) return;
  const uint32_t state = UGC()->GetItemState(item);
  uint64_t size = 0;
  uint32_t stamp = 0;
  char folder[kPathRoom] = {};
  // Without install info there is no folder to open. An item that is still to be downloaded gets
  // its turn when the install broadcast arrives.
  if (!UGC()->GetItemInstallInfo(item, &size, folder, sizeof folder, &stamp)) return;
  folder[sizeof folder - 1] = '\0';
  Whitelist(folder, state);
}

// As with the other request calls, -1 means that no event will follow, either because there is no
// interface or because Issue saw the call refused. Any other value is the id in the
// "ugc_create_item" event.
int32_t Steam_UGC_CreateItem(uint32_t consumerApp, int32_t fileType) {
  if (!UGC()) return -1;
  return Issue(kSteamUGCItemCreated, sizeof(SteamUGCItemCreated), UGC()->CreateItem(consumerApp, fileType));
}

int32_t Steam_UGC_SubmitItemUpdate(uint64_t update, const char* changeNote) {
  if (!UGC()) return -1;
  // A missing change note is sent as an empty text.
  return Issue(kSteamUGCItemSubmitted, sizeof(SteamUGCItemCreated),
               UGC()->SubmitItemUpdate(update, changeNote ? changeNote : ""));
}

int32_t Steam_UGC_SubscribeItem(uint64_t item) {
  if (!UGC()) return -1;
  return Issue(kSteamUGCSubscribedResult, sizeof(SteamUGCItemResult), UGC()->SubscribeItem(item));
}

int32_t Steam_UGC_UnsubscribeItem(uint64_t item) {
  if (!UGC()) return -1;
  return Issue(kSteamUGCUnsubscribedResult, sizeof(SteamUGCItemResult), UGC()->UnsubscribeItem(item));
}

int32_t Steam_UGC_RequestItemDetails(uint64_t item, uint32_t maxAgeSeconds) {
  if (!UGC()) return -1;
  return Issue(kSteamUGCDetailsResult, sizeof(SteamUGCDetailsResult), UGC()->RequestUGCDetails(item, maxAgeSeconds));
}

// A query handle is good for one send: OnResult releases it once the answer has been read.
int32_t Steam_UGC_SendQuery(uint64_t query) {
  if (!UGC()) return -1;
  return Issue(kSteamUGCQueryCompleted, sizeof(SteamUGCQueryCompleted), UGC()->SendQueryUGCRequest(query));
}

int32_t Steam_UGC_Download(uint64_t ugcHandle, const char* destination) {
  ISteamRemoteStorage* remote = Steam_Context().remoteStorage;
  // The prefix and the name are joined without adding a separator, so the prefix has to bring its
  // own. An empty prefix is refused, as the name would then be taken relative to the working
  // directory.
  const std::string prefix = RunnerGetSavePrefix() ? RunnerGetSavePrefix() : "";
  if (!remote || prefix.empty() || !Steam_IsContainedName(destination, "workshop download")) return -1;
  const std::string name = destination;
  // The limits count bytes without the end: a name of 1023 with a prefix of 1024 makes 2047 and
  // still passes, and one byte more in either is refused.
  if (name.size() > 1023 || prefix.size() + name.size() > 2047) {
    ErrorConsole->Output("Steam: workshop download name too long: \"%s\"\n", name.c_str());
    return -1;
  }
  // The name test above judges only the text. A link inside the save area, say "maps" pointing
  // elsewhere, could still lead a plain name like "maps/a.bin" out of it, so the parts on disk are
  // examined too.
  if (!FreeOfLinks(prefix, name)) {
    ErrorConsole->Output("Steam: workshop download name refused, it passes through a link: \"%s\"\n", name.c_str());
    return -1;
  }
  const std::string path = prefix + name;
  // The client gets the full path, while Issue gets the relative name, which is what the event
  // gives as "dest_filename".
  return Issue(kSteamUGCDownloaded, sizeof(SteamUGCDownloaded), remote->UGCDownloadToLocation(ugcHandle, path.c_str(), 0),
               name.c_str());
}

int32_t Steam_UGC_SetItemTags(uint64_t update, const RValue* array) {
  if (!UGC() || !array || array->Kind() != KIND_ARRAY || !array->pArray) return 0;
  // Holds pointers into the strings of the script's array, not copies, so the array must stay
  // unchanged until SetItemTags below has returned.
  std::vector<const char*> texts;
  RefDynamicArrayOfRValue* a = array->pArray;
  for (int32_t i = 0; i < a->Length(); ++i) {
    const RValue* e = a->Element(i);
    // Elements that are not strings are passed over. If none is left, the client is not called and
    // the result is 0, so an empty array does not clear the tags.
    if (e->Kind() == KIND_STRING && e->GetString()) texts.push_back(e->GetString());
  }
  if (texts.empty()) return 0;
  const SteamUGCTags tags{texts.data(), int32_t(texts.size())};
  return UGC()->SetItemTags(update, &tags) ? 1 : 0;
}

int32_t Steam_UGC_SetItemContent(uint64_t update, const char* folder) {
  if (!UGC()) return 0;
  // The save area is tried first and the bundle second, so a folder in the save area hides one of
  // the same name shipped with the game.
  std::string path = File_SavePath(folder, kPathRoom);
  if (path.empty() || !File_DirectoryExists(path.c_str())) path = File_BundlePath(folder, kPathRoom);
  if (path.empty() || !File_DirectoryExists(path.c_str())) {
    ErrorConsole->Output("ERROR:failed to find content directory %s\n", folder ? folder : "");
    return 0;
  }
  ErrorConsole->Output("Found content directory: %s\n", path.c_str());
  const bool ok = UGC()->SetItemContent(update, path.c_str());
  ErrorConsole->Output("SetItemContent result=%d\n", ok ? 1 : 0);
  return ok ? 1 : 0;
}

int32_t Steam_UGC_SetItemPreview(uint64_t update, const char* file) {
  if (!UGC()) return 0;
  const std::string path = File_ReadPath(file, kPathRoom);
  if (path.empty()) {
    ErrorConsole->Output("ERROR:failed to find preview file %s\n", file ? file : "");
    return 0;
  }
  ErrorConsole->Output("found preview file: %s\n", path.c_str());
  const bool ok = UGC()->SetItemPreview(update, path.c_str());
  ErrorConsole->Output("SetItemPreview result=%d\n", ok ? 1 : 0);
  return ok ? 1 : 0;
}

int32_t Steam_UGC_GetItemUpdateProgress(uint64_t update, int32_t map) {
  static const char* const kNames[] = {"Invalid",         "PreparingConfig",      "PreparingContent",
                                       "UploadingContent", "UploadingPreviewFile", "CommittingChanges"};
  if (!UGC()) return 0;
  uint64_t processed = 0, total = 0;
  const int status = UGC()->GetItemUpdateProgress(update, &processed, &total);
  // A negative map index means the caller wants no details. A given map is cleared first, so no
  // key from an earlier call survives.
  if (map >= 0) {
    DS_MapClear(map);
    DS_MapAddReal(map, "status_code", status);
    // The bounds test protects the table lookup: 3 gives "UploadingContent", while 6 or -1 gives
    // "unknown".
    DS_MapAddString(map, "status_string", status >= 0 && status <= 5 ? kNames[status] : "unknown");
    DS_MapAddReal(map, "bytes_processed", double(processed));
    DS_MapAddReal(map, "bytes_total", double(total));
  }
  return 1;
}

int32_t Steam_UGC_GetItemInstallInfo(uint64_t item, int32_t map) {
  if (!UGC()) return 0;
  const uint32_t state = UGC()->GetItemState(item);
  uint64_t size = 0;
  uint32_t stamp = 0;
  char folder[512] = {};
  const bool ok = UGC()->GetItemInstallInfo(item, &size, folder, sizeof folder, &stamp);
  folder[sizeof folder - 1] = '\0';
  if (map >= 0) {
    DS_MapClear(map);
    // On failure the map is left empty, so missing keys and a return value of 0 go together.
    if (ok) {
      DS_MapAddReal(map, "size_on_disk", double(size));
      DS_MapAddReal(map, "legacy_item", state & kStateLegacy ? 1 : 0);
      DS_MapAddString(map, "folder", folder);
    }
  }
  // Asking for the info also opens the folder, so the script can read from the path it was just
  // given.
  if (ok) Whitelist(folder, state);
  return ok ? 1 : 0;
}

int32_t Steam_UGC_GetItemUpdateInfo(uint64_t item, int32_t map) {
  if (!UGC()) return 0;
  uint64_t downloaded = 0, total = 0;
  // The return value follows the download info alone. The state bits are reported only when that
  // call succeeded, even though they come from a separate one.
  const bool ok = UGC()->GetItemDownloadInfo(item, &downloaded, &total);
  const uint32_t state = UGC()->GetItemState(item);
  if (map >= 0) {
    DS_MapClear(map);
    if (ok) {
      DS_MapAddReal(map, "needs_update", state & kStateNeedsUpdate ? 1 : 0);
      DS_MapAddReal(map, "is_downloading", state & kStateDownloading ? 1 : 0);
      DS_MapAddReal(map, "bytes_downloaded", double(downloaded));
      DS_MapAddReal(map, "bytes_total", double(total));
      DS_MapAddReal(map, "is_legacy", state & kStateLegacy ? 1 : 0);
      DS_MapAddReal(map, "is_download_pending", state & kStateDownloadPending ? 1 : 0);
      DS_MapAddReal(map, "is_installed", state & kStateInstalled ? 1 : 0);
    }
  }
  return ok ? 1 : 0;
}

int32_t Steam_UGC_GetSubscribedItems(int32_t list) {
  if (!UGC() || list < 0) return 0;
  // The list is cleared before the count is known, so with no subscriptions the caller gets an
  // empty list and not the old ids.
  DS_ListClear(list);
  const uint32_t count = UGC()->GetNumSubscribedItems();
  if (count == 0) return 0;
  std::vector<uint64_t> items(count);
  const uint32_t got = UGC()->GetSubscribedItems(items.data(), count);
  int32_t added = 0;
  for (uint32_t i = 0; i < got && i < count; ++i, ++added) DS_ListAddInt64(list, int64_t(items[i]));
  return added;
}
