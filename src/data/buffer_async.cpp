/*
 * Queues buffer saves and loads for scripts and carries them out later through a request object
 * that reports back with an event. A built-in turns its call into a list entry; outside a group
 * the entry is submitted at once, inside one it waits in the shared group state until the group
 * ends. Submitting hands the list to a request, whose run step does the file work and marks it
 * finished, and whose completion step builds the event's map. Saves copy their bytes when queued,
 * while loads hold a reference on their buffer until completion or cleanup.
 */
#include "data/buffer_async.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/console.h"
#include "base/load_save.h"
#include "base/memory_manager.h"
#include "base/text_conversions.h"
#include "data/buffer.h"
#include "data/buffer_table.h"
#include "data/ds_tables.h"
#include "value/arg_readers.h"
#include "value/builtin_args.h"
#include "value/script_error.h"

// A non-null name is what marks a group as open. With no group open the two lists are empty
// between calls, because a lone entry is detached as it is submitted.
BufferAsyncGroup g_BufferAsyncGroup;

namespace {

// A text owned until the scope ends (script errors unwind through here).
struct OwnedText {
  char* p;
  explicit OwnedText(char* text) : p(text) {}
  OwnedText(const OwnedText&) = delete;
  OwnedText& operator=(const OwnedText&) = delete;
  ~OwnedText() { KX_FREE(p); }
};

// Lowers the reference count a queued load raised; `report` writes the
// console lines of a count that cannot be lowered.
void ReleaseLoadReference(int32_t id, bool report) {
  // The range test comes before the lookup so that a bad index and a deleted buffer get different
  // messages.
  if (id < 0 || id >= g_BufferTable.capacity) {
    if (report) ErrorConsole->Output("Attempting to dec buffer ref count on buffer with invalid index %d\n", id);
    return;
  }
  IBuffer* buffer = Buffer_Get(id);
  if (!buffer) {
    if (report) ErrorConsole->Output("Attempting to dec buffer ref count on buffer that doesn't exist index: %d\n", id);
    return;
  }
  // A count already at 0 would become -1 here and is put back to 0, so the count never stays
  // negative.
  if (--buffer->m_RefCount < 0) {
    if (report) ErrorConsole->Output("Decrementing buffer ref count to less than zero\n");
    buffer->m_RefCount = 0;
  }
}

// Frees a list of entries; loads give their buffers' references back.
void ReleaseEntries(BufferAsyncEntry* e, bool loads) {
  // The next pointer is read first because the entry holding it is deleted in this pass.
  while (e) {
    BufferAsyncEntry* next = e->next;
    if (loads) ReleaseLoadReference(e->bufferId, false);
    KX_FREE(e->fileName);
    KX_FREE(e->data);
    delete e;
    e = next;
  }
}

// Puts a new entry in front of the given list and returns it as the new head, so a group's files
// are handled in reverse of the order they were queued. The name is copied, as the script's string
// need not outlive the call.
BufferAsyncEntry* NewEntry(BufferAsyncEntry* next, int32_t bufferId, const char* fileName, int32_t size,
                           int32_t offset) {
  auto* e = new BufferAsyncEntry{next, bufferId, nullptr, nullptr, size, offset};
  e->fileName = Common_CopyText(fileName);
  return e;
}

// The whole file of a name: the save area first, then the bundle; null
// when it is in neither.
uint8_t* ReadEitherArea(const std::string& name, int32_t* length) {
  // Existence alone decides the area: a save file that exists but cannot be read gives null and
  // does not fall back to the bundle.
  if (LoadSave_SaveFileExists(name.c_str())) return LoadSave_ReadSaveFile(name.c_str(), length);
  return LoadSave_ReadBundleFile(name.c_str(), length);
}

}  // namespace

ASYNC_SAVE_LOAD_REQ_CONTEXT::ASYNC_SAVE_LOAD_REQ_CONTEXT(BufferAsyncEntry* entries, const char* groupName,
                                                         bool isSave)
    : HTTP_REQ_CONTEXT(nullptr, 0, AsyncSaveLoad_Complete, nullptr, nullptr, true),
      m_pEntries(entries),
      m_pGroupName(Common_CopyText(groupName ? groupName : "")),
      m_IsSave(isSave) {
  m_pPoll = AsyncSaveLoad_Run;
  // A group queued in the game's last step is done before the runner ends.
  m_pAtShutdown = AsyncSaveLoad_Run;
}

ASYNC_SAVE_LOAD_REQ_CONTEXT::~ASYNC_SAVE_LOAD_REQ_CONTEXT() {
  // A load group that never completed still holds its buffers' references.
  ReleaseEntries(m_pEntries, !m_IsSave);
  KX_FREE(m_pGroupName);
}

// Takes ownership of the list on every path: the request keeps it, or a refusal frees it and
// returns -1. Otherwise the result is the request's id, which the completion map repeats under
// "id".
int32_t AsyncSaveLoad_Submit(bool isSave, BufferAsyncEntry* entries, const char* groupName) {
  if (!isSave && entries && entries->next) {
    int32_t files = 0, inBundle = 0;
    for (BufferAsyncEntry* e = entries; e; e = e->next) {
      ErrorConsole->Output("LOAD: checking file %s\n", e->fileName);
      ++files;
      if (LoadSave_BundleFileExists(e->fileName)) ++inBundle;
    }
    ErrorConsole->Output("LOAD: numFiles %d, numBundleFiles %d\n", files, inBundle);
    // With three files, one or two found in the bundle refuse the group, while none or all three
    // pass. A name found nowhere counts as not in the bundle. A single load skips the test.
    if (inBundle > 0 && inBundle < files) {
      // Freed before the error is raised, since the error may unwind out of this function; the
      // buffers get their references back here.
      ReleaseEntries(entries, true);
      VM_Error("Do not mix buffer loads from bundle and savedata in one group.");
      return -1;
    }
  }
  auto* request = new ASYNC_SAVE_LOAD_REQ_CONTEXT(entries, groupName, isSave);
  return request->m_ID;
}

void AsyncSaveLoad_Run(HTTP_REQ_CONTEXT* record) {
  auto* request = static_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT*>(record);
  // The same function serves as poll and shutdown step, so a finished request must not repeat its
  // file work.
  if (request->m_State == REQ_STATE_FINISHED) return;
  if (request->m_IsSave) {
    char folder[2048];
    const Status inArea = LoadSave_SaveFileName(folder, sizeof folder, request->m_pGroupName);
    for (BufferAsyncEntry* e = request->m_pEntries; e; e = e->next) {
      // The group name acts as a folder: "a.bin" saved outside a group goes to "default/a.bin" in
      // the save area.
      const std::string path = std::string(folder) + "/" + e->fileName;
      // Each file is written whole or not at all; one that could not be is
      // said, and the group's status is false.
      if (!inArea || !LoadSave_WriteSaveFile(HostWriteSite{"buffer_save_async"}, path.c_str(), e->data, e->size)) {
        request->m_SaveStatus = 0;
        ErrorConsole->Output("buffer_save_async: unable to write \"%s\"\n", path.c_str());
      }
    }
  } else {
    for (BufferAsyncEntry* e = request->m_pEntries; e; e = e->next) {
      int32_t length = 0;
      // For "a.bin" in group "default" the order is "default/a.bin" in the save area, the same in
      // the bundle, then plain "a.bin" in each. Files saved by a group are thus found again by a
      // load under the same group name.
      uint8_t* bytes = ReadEitherArea(std::string(request->m_pGroupName) + "/" + e->fileName, &length);
      if (!bytes) bytes = ReadEitherArea(e->fileName, &length);
      if (!bytes) {
        // One missing file fails the group's status, but the remaining files are still loaded.
        request->m_SaveStatus = 0;
        continue;
      }
      // A file that could not go into its buffer fails the group as a missing one does.
      IBuffer* buffer = Buffer_Get(e->bufferId);
      // An empty file copies nothing and still counts as loaded. A size of -1 takes the whole
      // file, and a grow buffer may enlarge to hold it.
      if (buffer && length > 0 && Buffer_CopyInto(buffer, bytes, length, 0, e->size, e->offset, true, false, false) < 0)
        request->m_SaveStatus = 0;
      KX_FREE(bytes);
    }
  }
  request->m_State = REQ_STATE_FINISHED;
}

// Builds the event's map and returns the event kind. Saves keep their entries for the destructor
// to free.
int32_t AsyncSaveLoad_Complete(HTTP_REQ_CONTEXT* record, void*, int32_t* mapIndex) {
  auto* request = static_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT*>(record);
  if (!request->m_IsSave) {
    for (BufferAsyncEntry* e = request->m_pEntries; e; e = e->next) ReleaseLoadReference(e->bufferId, true);
    // The references were given back in the loop above, so the entries are freed without releasing
    // them again; clearing the pointer keeps the destructor from doing either a second time.
    ReleaseEntries(request->m_pEntries, false);
    request->m_pEntries = nullptr;
  }
  *mapIndex = DS_MapCreateFromPairs(3, "id", double(request->m_ID), nullptr, "status", double(request->m_SaveStatus),
                                    nullptr, "error", double(request->m_SaveError), nullptr);
  return ASYNC_EVENT_SAVE_LOAD;
}

void BufferAsync_Reset() {
  BufferAsyncGroup& g = g_BufferAsyncGroup;
  // A group the game began and never ended asked for nothing yet: its files
  // are said, not done.
  if (g.name && (g.saves || g.loads)) {
    int32_t files = 0;
    for (BufferAsyncEntry* e = g.saves ? g.saves : g.loads; e; e = e->next) ++files;
    ErrorConsole->Output("buffer_async_group_begin: the group \"%s\" was never ended; its %d queued file(s) were not "
                         "%s\n",
                         g.name, files, g.saves ? "saved" : "loaded");
  }
  ReleaseEntries(g.saves, false);
  // These loads never reached a request, so their buffers' references have to be given back here.
  ReleaseEntries(g.loads, true);
  KX_FREE(g.name);
  KX_FREE(g.subtitle);
  KX_FREE(g.slotTitle);
  g = BufferAsyncGroup{};
}

// ---- built-ins ------------------------------------------------------------

void F_BufferAsyncGroupBegin(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue* args) {
  BufferAsyncGroup& g = g_BufferAsyncGroup;
  if (g.name) {
    VM_Error("only one buffer group at a time");
    return;
  }
  const char* name = KXGetString(args, 0);
  // The name becomes one folder level in the file paths, so "slot1" is accepted and "slot/1" is
  // refused.
  if (std::strpbrk(name, " \t\r\n\\/")) {
    VM_Error("Group name should not contain whitespace or slash characters.");
    return;
  }
  g.name = Common_CopyText(name);
}

// Returns the request id, or -1 when the save only joined an open group; the id then comes from
// ending the group.
void F_BufferSaveAsync(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue* args) {
  Builtin_SetReal(result, -1);
  BufferAsyncGroup& g = g_BufferAsyncGroup;
  if (g.loads) VM_Error("mixing async save and loads in the same group");
  const int32_t id = KXGetInt32(args, 0);
  IBuffer* buffer = Buffer_Get(id);
  if (!buffer) {
    VM_Error("Illegal Buffer Index %d", id);
    return;
  }
  // The bytes are taken now, clamped to the buffer.
  const int32_t offset = std::clamp(KXGetInt32(args, 2), 0, buffer->m_Size);
  int32_t size = KXGetInt32(args, 3);
  // In a 100-byte buffer at offset 90, a size of 50 is cut to 10 and a negative size also means
  // the last 10 bytes.
  size = size < 0 ? buffer->m_Size - offset : std::min(size, buffer->m_Size - offset);
  // The buffer id is -1 because the entry owns a copy of the bytes: the buffer may change or be
  // deleted before the write.
  BufferAsyncEntry* e = NewEntry(g.saves, -1, KXGetString(args, 1), size, offset);
  g.saves = e;
  if (size > 0) {
    e->data = static_cast<uint8_t*>(MemoryManager::Alloc(size_t(size), __FILE__, __LINE__, false));
    if (e->data)
      std::memcpy(e->data, buffer->m_pData + offset, size_t(size));
    else
      e->size = 0;
  }
  if (g.name) return;
  g.saves = nullptr;
  Builtin_SetReal(result, AsyncSaveLoad_Submit(true, e, "default"));
}

void F_BufferLoadAsync(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue* args) {
  Builtin_SetReal(result, -1);
  BufferAsyncGroup& g = g_BufferAsyncGroup;
  if (g.saves) {
    VM_Error("mixing async save and loads in the same group");
    return;
  }
  const int32_t id = KXGetInt32(args, 0);
  IBuffer* buffer = Buffer_Get(id);
  if (!buffer) {
    VM_Error("Illegal Buffer Index %d", id);
    return;
  }
  const char* name = KXGetString(args, 1);
  const int32_t offset = KXGetInt32(args, 2);
  const int32_t size = KXGetInt32(args, 3);
  // All arguments are read before the entry is linked and the reference raised, so a script error
  // in reading them leaves nothing half queued.
  g.loads = NewEntry(g.loads, id, name, size, offset);
  // Keeps the buffer table from deleting the buffer until the load completes or its entry is
  // freed.
  ++buffer->m_RefCount;
  if (g.name) return;
  BufferAsyncEntry* e = g.loads;
  // The request owns the entry from here on, so the shared list must let go of it.
  g.loads = nullptr;
  Builtin_SetReal(result, AsyncSaveLoad_Submit(false, e, "default"));
}

void F_BufferAsyncGroupEnd(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue* args) {
  Builtin_SetReal(result, -1);
  BufferAsyncGroup& g = g_BufferAsyncGroup;
  if (!g.name) {
    VM_Error("no matching buffer_group_begin");
    return;
  }
  // The group closes whatever happens below.
  OwnedText name{g.name};
  // The lists are moved out of the shared state before submitting, so an error raised there leaves
  // no closed group behind. Only the account index is reset among the options; the others carry
  // over to the next group.
  BufferAsyncEntry* loads = g.loads;
  BufferAsyncEntry* saves = g.saves;
  g.name = nullptr;
  g.loads = g.saves = nullptr;
  g.accountIndex = -1;
  if (loads) {
    ReleaseEntries(saves, false);  // only queued while errors were quiet
    Builtin_SetReal(result, AsyncSaveLoad_Submit(false, loads, name.p));
  } else if (saves) {
    Builtin_SetReal(result, AsyncSaveLoad_Submit(true, saves, name.p));
  } else {
    VM_Error("no content in group to save");
  }
}

// The two text options and "showdialog" set the result to 1; the other branches leave it as it
// came in.
void F_BufferAsyncGroupOption(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue* args) {
  BufferAsyncGroup& g = g_BufferAsyncGroup;
  const char* option = KXGetString(args, 0);
  auto keepText = [&](char** field) {
    KX_FREE(*field);
    *field = Common_CopyText(KXGetString(args, 1));
    Builtin_SetReal(result, 1);
  };
  if (std::strcmp(option, "subtitle") == 0) {
    keepText(&g.subtitle);
  } else if (std::strcmp(option, "slottitle") == 0) {
    keepText(&g.slotTitle);
  } else if (std::strcmp(option, "showdialog") == 0) {
    g.showDialog = KXGetBool(args, 1);
    Builtin_SetReal(result, 1);
  } else if (std::strcmp(option, "savepadindex") == 0) {
    g.savePadIndex = KXGetInt32(args, 1);
  } else if (std::strcmp(option, "saveslotsize") == 0) {
    g.saveSlotSize = KXGetInt32(args, 1);
  } else if (std::strcmp(option, "vita_outofspace_msg") == 0) {
    g.outOfSpaceMessage = KXGetInt32(args, 1);
  } else if (std::strcmp(option, "accountindex") == 0) {
    g.accountIndex = KXGetInt32(args, 1);
  } else if (std::strcmp(option, "temprloc") == 0) {
    // A script may not widen the sandbox: a folder of the save area is
    // writable already, and any other is refused.
    const char* folder = KXGetString(args, 1);
    char path[2048];
    // The resolved path is only a test and is then dropped: a folder inside the save area changes
    // nothing, and one outside is reported.
    if (!LoadSave_SaveFileName(path, sizeof path, folder))
      ErrorConsole->Output("buffer_async_group_option: \"temprloc\" folder %s refused: outside the save area\n", folder);
  } else {
    ErrorConsole->Output("unknown option %s passed to F_BUFFER_Async_Group_Option\n", option);
  }
}
