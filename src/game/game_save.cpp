#include "game/game_save.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/console.h"
#include "base/game_header.h"
#include "base/load_save.h"
#include "base/memory_manager.h"
#include "base/text_conversions.h"
#include "data/buffer.h"
#include "data/buffer_table.h"
#include "data/value_serialise.h"
#include "draw/room_draw.h"
#include "game/caption.h"
#include "game/global_save.h"
#include "game/run_step.h"
#include "gfx/camera_manager.h"
#include "input/virtual_buttons.h"
#include "net/debug_link.h"
#include "value/code_variable.h"
#include "value/gc.h"
#include "value/instance.h"
#include "value/object_base.h"
#include "value/ref_string.h"
#include "vm/vm_error.h"
#include "world/event_context.h"
#include "world/instance_tree.h"
#include "world/object.h"
#include "world/room.h"
#include "world/room_layers.h"
#include "world/room_table.h"
#include "world/run_state.h"

namespace {

constexpr int32_t kInitialSaveSize = 131072;

struct GameSaveState {
  // A queued load: the bytes of a file read by game_load, or the index of a
  // script buffer (-1 none) whose bytes are taken when the load is applied,
  // so a buffer deleted meanwhile is never read.
  uint8_t* fileBytes = nullptr;
  int32_t fileSize = 0;
  int32_t bufferIndex = -1;
  int32_t version = 0;  // of the last run state read
  char* pendingLoadFile = nullptr;
};
GameSaveState g_GameSave;

// The bytes of a saved game being read. A typed read that the bytes left
// cannot hold marks the stream short and reads 0; every later read then
// fails too, so a cut stream never reads past its end and every count read
// from it afterwards is 0.
class SaveStreamReader final : public Buffer_Standard {
 public:
  SaveStreamReader(const uint8_t* data, int32_t size)
      : Buffer_Standard(const_cast<uint8_t*>(data), size, buffer_fixed, 1, false) {
    m_UsedSize = m_Size;
  }
  StatusCode Read(int32_t type, RValue* out) override {
    if (Fits(type)) return Buffer_Standard::Read(type, out);
    m_short = true;
    m_Position = m_UsedSize;
    RValue_Free(out);
    *out = RValue_Real(0);
    return -1;
  }
  bool Short() const { return m_short; }

 private:
  bool Fits(int32_t type) const {
    const int32_t left = BytesLeft();
    switch (type) {
      case eBuffer_U8:
      case eBuffer_S8:
      case eBuffer_Bool: return left >= 1;
      case eBuffer_U16:
      case eBuffer_S16:
      case eBuffer_F16: return left >= 2;
      case eBuffer_U32:
      case eBuffer_S32:
      case eBuffer_F32: return left >= 4;
      case eBuffer_F64:
      case eBuffer_U64: return left >= 8;
      case eBuffer_String: return left > 0 && std::memchr(m_pData + m_Position, 0, size_t(left)) != nullptr;
      default: return false;
    }
  }
  bool m_short = false;
};

// While a stream is staged, script errors of the readers only record that
// they happened: a damaged save is refused with a warning, not raised.
class QuietErrors {
 public:
  QuietErrors() : m_quiet(g_VMError.quietErrors), m_seen(g_VMError.errorSeen) {
    g_VMError.quietErrors = true;
    g_VMError.errorSeen = false;
  }
  ~QuietErrors() {
    g_VMError.quietErrors = m_quiet;
    g_VMError.errorSeen = m_seen;
  }
  QuietErrors(const QuietErrors&) = delete;
  QuietErrors& operator=(const QuietErrors&) = delete;
  bool Raised() const { return g_VMError.errorSeen; }

 private:
  bool m_quiet, m_seen;
};

// The writers below write into the game save's stream (GameSaveStream), which
// marks a value it cannot take: the save is then refused whole.
void S32(IBuffer* b, int32_t v) { (void)Buffer_WriteNumber(b, eBuffer_S32, v); }
int32_t ReadS32(IBuffer* b) {
  const double d = Buffer_ReadNumber(b, eBuffer_S32);
  return d >= -2147483648.0 && d <= 2147483647.0 ? int32_t(d) : 0;
}
std::string ReadText(IBuffer* b) {
  char* text = b->ReadString();
  std::string s = text ? text : "";
  KX_FREE(text);
  return s;
}
const char* Text(RefString* s) { return s && s->Get() ? s->Get() : ""; }
void SetText(RefString*& slot, const std::string& text) {
  RefString::Release(slot);
  slot = RefString::Create(text.c_str());
}

// ---- the run state ----------------------------------------------------------

struct SavedRunState {
  int32_t gameId = 0, room = -1, roomChangeCode = ROOM_CHANGE_NONE, transitionKind = 0;
  int32_t score = 0, showScore = 0, scoreShownChosen = 0;
  std::string captionScore;
  int32_t lives = 0, showLives = 0;
  std::string captionLives;
  double health = 0;
  int32_t showHealth = 0;
  std::string captionHealth;
  int32_t cursorSprite = -1, stepCounter = 0, drawEvents = 1;
};

void Run_WriteRunState(IBuffer* b) {
  const RunState& s = Run_State();
  const CaptionState& c = g_Caption;
  S32(b, kGameSaveVersion);
  for (int32_t v : {g_GameHeader.gameId, s.roomIndex, s.roomChangeCode, s.transitionKind, c.score,
                    int32_t(c.showScore), int32_t(c.scoreShownChosen)})
    S32(b, v);
  (void)b->WriteString(Text(c.captionScore));  // (the save stream marks a failure)
  S32(b, c.lives);
  S32(b, c.showLives);
  (void)b->WriteString(Text(c.captionLives));  // (the save stream marks a failure)
  (void)Buffer_WriteNumber(b, eBuffer_F64, c.health);  // (the save stream marks a failure)
  S32(b, c.showHealth);
  (void)b->WriteString(Text(c.captionHealth));  // (the save stream marks a failure)
  S32(b, c.cursorSprite);
  S32(b, g_RunStep.stepCounter);
  S32(b, DrawRoom_DrawEventsOn());
}

bool Run_ReadRunState(IBuffer* b, SavedRunState* r) {
  g_GameSave.version = ReadS32(b);
  if (g_GameSave.version != kGameSaveVersion) return false;
  for (int32_t* v : {&r->gameId, &r->room, &r->roomChangeCode, &r->transitionKind, &r->score, &r->showScore,
                     &r->scoreShownChosen})
    *v = ReadS32(b);
  r->captionScore = ReadText(b);
  r->lives = ReadS32(b);
  r->showLives = ReadS32(b);
  r->captionLives = ReadText(b);
  r->health = Buffer_ReadNumber(b, eBuffer_F64);
  r->showHealth = ReadS32(b);
  r->captionHealth = ReadText(b);
  r->cursorSprite = ReadS32(b);
  r->stepCounter = ReadS32(b);
  r->drawEvents = ReadS32(b);
  return true;
}

void ApplyRunState(const SavedRunState& r) {
  RunState& s = Run_State();
  CaptionState& c = g_Caption;
  g_GameHeader.gameId = r.gameId;
  s.roomIndex = r.room;
  g_EventContext.roomIndex = r.room;
  // A change that was pending when the game was saved is carried out at the
  // end of the loading frame.
  s.roomChangeCode = r.roomChangeCode;
  s.transitionKind = r.transitionKind;
  c.score = r.score;
  c.showScore = r.showScore != 0;
  c.scoreShownChosen = r.scoreShownChosen != 0;
  SetText(c.captionScore, r.captionScore);
  c.lives = r.lives;
  c.showLives = r.showLives != 0;
  SetText(c.captionLives, r.captionLives);
  c.health = r.health;
  c.showHealth = r.showHealth != 0;
  SetText(c.captionHealth, r.captionHealth);
  c.cursorSprite = r.cursorSprite;
  g_RunStep.stepCounter = r.stepCounter;
  DrawRoom_SetDrawEventsOn(r.drawEvents != 0);
}

// ---- rooms --------------------------------------------------------------------

void Run_WriteRooms(IBuffer* b) {
  const RunState& s = Run_State();
  S32(b, s.liveRoomCount);
  S32(b, Room_LastInstanceId());
  S32(b, Room_LastTileId());
  for (int32_t i = 0; i < s.liveRoomCount; ++i) {
    CRoom* room = s.liveRooms[i];
    S32(b, room ? 1 : 0);
    if (room) room->WriteToSave(b);
  }
}

// A section of fixed-size records whose bytes are checked here and handed
// to its owner's reader when the load is applied: the owner's reader then
// cannot meet the end of the data.
struct SectionRange {
  int32_t start = 0, end = 0;
};

bool StageVirtualKeys(IBuffer* b, SectionRange* range) {
  range->start = b->m_Position;
  if (ReadS32(b) != kVirtualButtonSaveTag) return false;
  const int32_t count = ReadS32(b);
  if (count < 0 || count > b->BytesLeft() / kVirtualButtonRecordBytes) return false;
  b->Seek(buffer_seek_relative, count * kVirtualButtonRecordBytes);
  range->end = b->m_Position;
  return true;
}

// Everything a load applies, read and checked first. Rooms read here are
// not current: their instances are rooted and listed in their rooms only.
struct StagedGame {
  SavedRunState run;
  GlobalSaveStage globals;
  StagedCameras cameras;
  SectionRange keys;
  int32_t lastInstanceId = 0, lastTileId = 0;
  std::vector<CRoom*> rooms;

  StagedGame() = default;
  StagedGame(const StagedGame&) = delete;
  StagedGame& operator=(const StagedGame&) = delete;
  ~StagedGame() {
    for (CRoom* room : rooms) DestroyRoom(room);
  }
  // A room leaves without events: its instances are released first.
  static void DestroyRoom(CRoom* room) {
    if (!room) return;
    room->DiscardInstances();
    delete room;
  }
};

bool StageRooms(IBuffer* b, StagedGame* g) {
  const int32_t count = ReadS32(b);
  if (count < 0 || count > b->BytesLeft() / 4) return false;
  g->lastInstanceId = ReadS32(b);
  g->lastTileId = ReadS32(b);
  g->rooms.assign(size_t(count), nullptr);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t present = ReadS32(b);
    if (present == 0) continue;
    if (present != 1) return false;
    g->rooms[size_t(i)] = new CRoom();
    if (!g->rooms[size_t(i)]->ReadFromSave(b, false)) return false;
  }
  // The saved current room must be a room of this game and present.
  const int32_t current = g->run.room;
  return current >= 0 && current < count && g->rooms[size_t(current)] && Room_Exists(current);
}

// The staged instance of an id (the staged rooms' instances keep their saved
// ids), for the placeholders of instances the values name.
KXObjectBase* StagedInstance(int32_t id, void* context) {
  const auto& byId = *static_cast<const std::unordered_map<int32_t, CInstance*>*>(context);
  const auto found = byId.find(id);
  return found == byId.end() ? nullptr : found->second;
}

// Every value of the staged game that names an instance names the staged
// one of its id: the globals and the instances' own variables.
void ResolveStagedInstances(StagedGame* g) {
  std::unordered_map<int32_t, CInstance*> byId;
  for (CRoom* room : g->rooms) {
    if (!room) continue;
    for (CRoomInstanceList* list : {&room->m_active, &room->m_deactivated})
      for (CInstance* inst = list->head; inst; inst = inst->m_pNextDepth) byId.emplace(inst->i_id, inst);
  }
  (void)g->globals.ResolveInstances(StagedInstance, &byId);  // (how many: no one's concern)
  for (const auto& [id, inst] : byId) {
    if (!inst->m_yyvarsMap) continue;
    int32_t cursor = 0;
    while (PropertyMap::Entry* e = inst->m_yyvarsMap->NextEntry(cursor))
      (void)RValue_ResolveSavedInstances(e->value, inst, StagedInstance, &byId);  // (as above)
  }
}

// The section that refused the stream, or null when it is whole.
const char* Stage(SaveStreamReader* b, StagedGame* g) {
  QuietErrors quiet;
  const SavedInstanceReading instances;
  if (!Run_ReadRunState(b, &g->run) || b->Short()) return "run state";
  if (!g->globals.Read(b) || b->Short() || quiet.Raised()) return "global variables";
  if (!CCameraManager::ReadStaged(b, &g->cameras) || b->Short()) return "cameras";
  if (!StageRooms(b, g) || b->Short() || quiet.Raised()) return "rooms";
  if (!StageVirtualKeys(b, &g->keys) || b->Short()) return "virtual keys";
  ResolveStagedInstances(g);
  return nullptr;
}

// Hands a checked section's bytes to its owner's reader.
template <typename F>
void ApplySection(const uint8_t* data, const SectionRange& range, F&& read) {
  SaveStreamReader section(data + range.start, range.end - range.start);
  read(&section);
}

// Puts the current room's instances where the world finds them: the id
// map, the layers, the active ones in their objects' lists and the
// collision tree.
void LinkCurrentRoom(CRoom* room) {
  for (CInstance* inst = room->m_active.head; inst; inst = inst->m_pNextDepth) {
    CObject::AddInstance(inst->m_pObject, inst);
    inst->SetId(inst->i_id, true);
    Layer_AddInstance(room, inst);
  }
  for (CInstance* inst = room->m_deactivated.head; inst; inst = inst->m_pNextDepth) {
    inst->SetId(inst->i_id, true);
    Layer_AddInstance(room, inst);
  }
}

void ApplyRooms(StagedGame* g) {
  RunState& s = Run_State();
  // The running game's rooms go without events: their instances are
  // released first (the id map and the objects' lists lose them).
  if (CRoom* current = Room_Current()) current->DiscardInstances();
  Object_ClearAllInstanceLists();
  for (int32_t i = 0; i < s.liveRoomCount; ++i) {
    CRoom* room = s.liveRooms[i];
    s.liveRooms[i] = nullptr;
    if (!room) continue;
    if (g_GameHeader.newerRuntime)
      for (RoomView* v : room->m_views) v->camera = -1;
    StagedGame::DestroyRoom(room);
  }
  Room_SetCurrent(nullptr);
  InstanceTree_Reset();
  Room_SetLastInstanceId(g->lastInstanceId);
  Room_SetLastTileId(g->lastTileId);
  Run_SetLiveRoomCount(int32_t(g->rooms.size()));
  for (size_t i = 0; i < g->rooms.size(); ++i) {
    s.liveRooms[i] = g->rooms[i];
    g->rooms[i] = nullptr;
  }
  CRoom* current = s.liveRooms[g->run.room];
  Room_SetCurrent(current);
  LinkCurrentRoom(current);
  InstanceTree_Rebuild(true);
  if (g_GameHeader.newerRuntime) CCameraManager_BindRoomViews();
  Room_UpdateBackBufferSize();
}

void Apply(const uint8_t* data, StagedGame* g) {
  // The current room's layer elements are released before anything is
  // applied, outside the room's destructor: what they run as they go (a
  // sequence's clean-up function) may raise a script error, which passes on.
  Layer_EndRoom();
  ApplyRunState(g->run);
  g->globals.Apply();
  CCameraManager::ApplyStaged(&g->cameras);
  ApplyRooms(g);
  ApplySection(data, g->keys, [](IBuffer* b) { (void)IO_LoadState(b); });  // (checked when staged)
}

void ClearQueue() {
  GameSaveState& q = g_GameSave;
  KX_FREE(q.fileBytes);
  q.fileBytes = nullptr;
  q.fileSize = 0;
  q.bufferIndex = -1;
}

void DebugMessage(const char* text) {
  if (g_GameHeader.newerRuntime && g_GameHeader.debugOff == 0) Debug_AddMessage(2, "%s", text);
}

bool SayUnsaveable(const std::string& place) {
  ErrorConsole->Output(
      "WARNING: Game save failed, %s holds a struct or a method, which a saved game cannot keep\n",
      place.c_str());
  return false;
}

// A saved game holds values that read back as themselves: an instance by
// its id, which the load gives the instance of that id again. A struct or
// method in an instance's variable, or inside an array anywhere, would come
// back as an object value naming nothing (the format has no form for one):
// such a game is not saved, the first such place is said, and the file or
// buffer is left as it was. A global that holds one itself is not written
// and keeps its value through a load (the global section's rule).
bool SaveableOrSay() {
  std::string where;
  if (KXObjectBase* g = g_GC.globalObject; g && g->m_yyvarsMap) {
    int32_t cursor = 0;
    while (PropertyMap::Entry* e = g->m_yyvarsMap->NextEntry(cursor)) {
      if (e->value->Kind() != KIND_ARRAY || RValue_Serialisable(e->value, &where)) continue;
      const char* name = Code_Variable_Name(nullptr, -5, e->key);
      return SayUnsaveable(std::string("global.") + (name ? name : "?") + where);
    }
  }
  const RunState& s = Run_State();
  for (int32_t i = 0; i < s.liveRoomCount; ++i) {
    CRoom* room = s.liveRooms[i];
    if (!room) continue;
    for (CRoomInstanceList* list : {&room->m_active, &room->m_deactivated}) {
      for (CInstance* inst = list->head; inst; inst = inst->m_pNextDepth) {
        if (!inst->m_yyvarsMap) continue;
        int32_t cursor = 0;
        while (PropertyMap::Entry* e = inst->m_yyvarsMap->NextEntry(cursor)) {
          if (e->key < VARIABLE_ID_SCRIPT || e->value->Kind() == KIND_UNSET || !RValue_IsOwnValueCell(e->value) ||
              RValue_Serialisable(e->value, &where))
            continue;
          const char* object = Object_GetName(inst->i_objindex);
          const char* name = Code_Variable_Name(nullptr, -1, e->key);
          return SayUnsaveable(std::string(object ? object : "?") + " (instance " + std::to_string(inst->i_id) +
                               ")." + (name ? name : "?") + where);
        }
      }
    }
  }
  return true;
}

}  // namespace

GameSaveStream::GameSaveStream() : Buffer_Standard(kInitialSaveSize, buffer_grow, 1) {}

StatusCode GameSaveStream::Write(int32_t type, RValue* value) {
  const StatusCode done = Buffer_Standard::Write(type, value);
  if (!done) m_whole = false;
  return done;
}

Status Run_WriteGame(GameSaveStream* b) {
  // Rooms with physics cannot be saved: the error comes before anything is
  // written.
  const RunState& s = Run_State();
  for (int32_t i = 0; i < s.liveRoomCount; ++i)
    if (s.liveRooms[i] && s.liveRooms[i]->m_physicsWorld) VM_Error("ERROR: game_save unavailable for rooms using physics");
  Run_WriteRunState(b);
  Variable_Global_SaveState(b);
  CCameraManager::Serialise(b);
  Run_WriteRooms(b);
  const Status keys = IO_SaveState(b);
  return keys && b->Whole();
}

bool Run_SaveGameToBuffer(int32_t index) {
  IBuffer* target = Buffer_Get(index);
  if (!target || !SaveableOrSay()) return false;
  GameSaveStream stream;
  if (!Run_WriteGame(&stream)) return false;
  // A buffer that cannot take the whole game takes none of it.
  if (target->m_Type != buffer_grow && target->m_Type != buffer_wrap &&
      target->m_Size - target->m_Position < stream.m_Position)
    return false;
  if (!target->WriteBlock(stream.m_pData, 1, stream.m_Position)) return false;
  DebugMessage("Save game");
  return true;
}

bool Run_SaveGame(const char* fileName) {
  if (!fileName || !SaveableOrSay()) return false;
  GameSaveStream stream;
  if (!Run_WriteGame(&stream)) {
    ErrorConsole->Output("WARNING: Game save failed, the game is too large to save\n");
    return false;
  }
  if (!LoadSave_WriteSaveFile(HostWriteSite{"game_save"}, fileName, stream.m_pData, stream.m_Position)) {
    ErrorConsole->Output("WARNING: Game save failed, %s could not be written\n", fileName);
    return false;
  }
  DebugMessage("Save game");
  return true;
}

bool Run_QueueLoadGame(int32_t index) {
  if (g_GameSave.fileBytes) {
    ErrorConsole->Output("WARNING: Load game being ignored due to load game already queued\n");
    return false;
  }
  if (!Buffer_Get(index)) {
    ErrorConsole->Output("WARNING: No buffer available for %d\n", index);
    return false;
  }
  g_GameSave.bufferIndex = index;
  DebugMessage("Load game");
  return true;
}

bool Run_LoadGame(const char* fileName) {
  if (!fileName) {
    ErrorConsole->Output("WARNING: Game load failed, null filename passed\n");
    return false;
  }
  int32_t size = 0;
  uint8_t* bytes = nullptr;
  FileReadFault fault = FileReadFault::kMissing;
  if (LoadSave_SaveAreaHolds(fileName))
    bytes = LoadSave_ReadSaveFile(fileName, &size, &fault);
  else if (LoadSave_BundleFileExists(fileName))
    bytes = LoadSave_ReadBundleFile(fileName, &size, &fault);
  if (!bytes) {
    if (fault == FileReadFault::kMissing)
      ErrorConsole->Output("WARNING: Game load failed, %s not found\n", fileName);
    else
      ErrorConsole->Output("WARNING: Game load failed, %s: %s\n", fileName, LoadSave_ReadFaultText(fault));
    return false;
  }
  // The first queued file is kept; a later one in the same step is dropped.
  if (g_GameSave.fileBytes) {
    ErrorConsole->Output("WARNING: Load game being ignored due to load game already queued\n");
    KX_FREE(bytes);
    return false;
  }
  g_GameSave.fileBytes = bytes;
  g_GameSave.fileSize = size;
  g_GameSave.bufferIndex = -1;
  DebugMessage("Load game");
  return true;
}

bool Run_LoadGameFromBytes(const uint8_t* data, int32_t size) {
  SaveStreamReader stream(data, size);
  StagedGame staged;
  if (const char* refused = Stage(&stream, &staged)) {
    ErrorConsole->Output("WARNING: Game load failed, the saved game is damaged or of another format (%s)\n",
                         refused);
    return false;
  }
  Apply(data, &staged);
  return true;
}

bool Run_ApplyQueuedLoad() {
  GameSaveState& q = g_GameSave;
  if (!q.fileBytes && q.bufferIndex < 0) return false;
  // The queue is empty from here on, whatever the load does.
  std::vector<uint8_t> bytes;
  if (q.fileBytes) {
    bytes.assign(q.fileBytes, q.fileBytes + q.fileSize);
  } else if (IBuffer* b = Buffer_Get(q.bufferIndex)) {
    // Read from the buffer's start, whatever its position.
    bytes.assign(b->m_pData, b->m_pData + std::max(b->m_UsedSize, 0));
  } else {
    ErrorConsole->Output("WARNING: No buffer available for %d\n", q.bufferIndex);
    ClearQueue();
    return false;
  }
  ClearQueue();
  return Run_LoadGameFromBytes(bytes.data(), int32_t(bytes.size()));
}

const char* Run_PendingLoadFileName() { return g_GameSave.pendingLoadFile; }

void Run_ClearQueuedLoad() {
  // A load the game queued in its last step is never applied: said.
  if (g_GameSave.fileBytes || g_GameSave.bufferIndex >= 0)
    ErrorConsole->Output("WARNING: Game load not applied: the game ended before the step that would load it\n");
  ClearQueue();
  KX_FREE(g_GameSave.pendingLoadFile);
  g_GameSave.pendingLoadFile = nullptr;
}
