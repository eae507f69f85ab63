/*
 * Builds rooms from game data records, copies them, keeps their instance lists and hands out
 * instance and tile ids. LoadFromData turns a record into a definition room, and CopyFrom makes a
 * room from it, on request with its placed instances and tiles. An instance in a room is linked in
 * either the active or the deactivated list, and its in-deactivated-list flag must agree with that
 * list. RemoveDestroyedInstances and ApplyActivation act on flags set beforehand and do the list
 * changes together. The current room, the last ids and the destroy counter are shared through
 * g_Room.
 */
#include "world/room.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "anim/sequence.h"
#include "base/console.h"
#include "base/frame_timer.h"
#include "base/id_counter.h"
#include "base/memory_manager.h"
#include "base/saturate.h"
#include "base/text_conversions.h"
#include "assets/background.h"
#include "base/game_data.h"
#include "base/game_header.h"
#include "world/deferred_lists.h"
#include "world/event_context.h"
#include "world/run_state.h"
#include "gfx/camera_manager.h"
#include "physics/physics_object.h"
#include "physics/physics_world.h"
#include "vm/code_entry.h"
#include "value/gc.h"
#include "world/event_dispatch.h"
#include "world/instance_behaviour.h"
#include "world/instance_tree.h"
#include "world/instance_world.h"
#include "world/object.h"
#include "world/room_layers.h"

namespace {

struct RoomState {
  // Not owned. Destroying the current room sets this to null.
  CRoom* current = nullptr;
  int32_t lastInstanceId = 0;
  int32_t lastTileId = 0;
  // Reached from outside through Room_DestroyCounter. While it is zero RemoveDestroyedInstances
  // walks no list, so an instance flagged as destroyed but not counted stays linked.
  int32_t destroyCounter = 0;
};
RoomState g_Room;

// MakeRunTimeRecord stores the offsets 88 and 92 in the record; the second names the last
// four-byte word, and 92 + 4 = 96.
constexpr uint32_t kRunTimeRecordSize = 96;

// Nulling through the reference lets ~CRoom free the texts and then call Clear, which frees two of
// the same fields again.
void FreeText(char*& text) {
  KX_FREE(text);
  text = nullptr;
}

// Unlinks from whichever list holds the instance: the in-deactivated-list
// flag names it, whatever the deactivated flag says now.
void UnlinkFromRoomList(CRoom* room, CInstance* inst) {
  if (inst->m_instFlags & INSTFLAG_IN_DEACTIVATED_LIST) {
    CInstanceList::Remove(&room->m_deactivated, inst);
    inst->m_instFlags &= ~INSTFLAG_IN_DEACTIVATED_LIST;
  } else {
    CInstanceList::Remove(&room->m_active, inst);
  }
}

}  // namespace

// ---- definition lists -------------------------------------------------------

RoomDefinitionList* RoomDefinitions_New(int32_t count, bool withRecords) {
  // One block holds the header, the pointer table and, if asked for, the records behind it. The
  // table has space for at least one pointer even when count is 0.
  size_t head = offsetof(RoomDefinitionList, records) + sizeof(uint8_t*) * size_t(count > 0 ? count : 1);
  size_t size = head + (withRecords ? size_t(count) * ROOM_DEFINITION_SIZE : 0);
  auto* list = static_cast<RoomDefinitionList*>(KX_ALLOC(size));
  list->count = count;
  if (withRecords) {
    auto* records = reinterpret_cast<uint8_t*>(list) + head;
    // With count 3 the records start at head, head + ROOM_DEFINITION_SIZE and head + 2 *
    // ROOM_DEFINITION_SIZE. Without records the pointers stay unset, and the caller must fill them
    // before use.
    for (int32_t i = 0; i < count; ++i) list->records[i] = records + size_t(i) * ROOM_DEFINITION_SIZE;
  }
  return list;
}

// One free is enough, since own records lie inside the block; pointers to records elsewhere, as
// LoadFromData stores them, are not followed.
void RoomDefinitions_Free(RoomDefinitionList* list) { KX_FREE(list); }

// A null source gives an empty list rather than null. The records are copied too, so writing to
// the copy leaves the source unchanged.
RoomDefinitionList* RoomDefinitions_Copy(const RoomDefinitionList* source) {
  int32_t n = source ? source->count : 0;
  RoomDefinitionList* list = RoomDefinitions_New(n, true);
  for (int32_t i = 0; i < n; ++i) std::memcpy(list->records[i], source->records[i], ROOM_DEFINITION_SIZE);
  return list;
}

// ---- construction and clearing ----------------------------------------------

CRoom::CRoom() {
  m_deactivated.mode = 1;
  // These objects must exist before Clear runs, because it writes the default values through the
  // pointers.
  for (auto& b : m_backgrounds) b = new RoomBackground();
  for (auto& v : m_views) v = new RoomView();
  Clear();
}

void CRoom::CleanUpInstances() {
  if (!g_GameHeader.newerRuntime || m_cleanedUp) return;
  // Set before any event runs, so an event that leads back here finds the work marked as done and
  // returns.
  m_cleanedUp = true;
  // The room is current for the events, however they end.
  struct CurrentScope {
    // Initialised before the constructor body runs, so it still holds the old room when
    // Room_SetCurrent replaces it.
    CRoom* previous = g_Room.current;
    explicit CurrentScope(CRoom* room) { Room_SetCurrent(room); }
    ~CurrentScope() {
      // Compared with the room that is current now, since an event may have changed it. The
      // collision tree is rebuilt only if there is a room to go back to.
      if (previous != g_Room.current) {
        Room_SetCurrent(previous);
        if (previous) InstanceTree_Rebuild(false);
      }
    }
  } current(this);
  // Instances that the clean-up events make wait for no event: they go
  // with the room.
  const uint64_t stamp = Run_NewEventStamp();
  for (CInstance* inst = m_active.head; inst;) {
    // Read before the event, which may unlink the instance or change its links.
    CInstance* next = inst->m_pNextDepth;
    // Persistent instances are passed over here; CleanUpPersistentInstances performs their event.
    if (!(inst->m_instFlags & (INSTFLAG_DESTROYED | INSTFLAG_DEACTIVATED | INSTFLAG_PERSISTENT)) &&
        inst->m_queryStamp <= stamp)
      PerformInstanceEvent(inst, inst, EVENT_CLEAN_UP, 0);
    inst = next;
  }
}

CRoom::~CRoom() {
  CRoom* previous = g_Room.current;
  Room_SetCurrent(this);
  // Carried persistent instances leave with their object reference kept, in
  // both runtime modes, so that clearing the room does not release them.
  Run_TakeCarriedInstancesOutOf(this);
  FreeText(m_pCaption);
  FreeText(m_pCreationCodeText);
  FreeText(m_pName);
  Clear();
  for (auto& b : m_backgrounds) delete b;
  for (auto& v : m_views) delete v;
  // CopyFrom shares the code pointer without taking ownership, so a definition room must outlive
  // the copies that use its creation code.
  if (m_ownsCreationCode) delete m_pCreationCode;
  // Clear leaves the physics world in place, so it is deleted here, after the instances have left
  // the room.
  delete m_pPhysicsWorld;
  m_pPhysicsWorld = nullptr;
  // A destroyed current room leaves no room current; another room made
  // current again gets its collision tree back (Clear rebuilt it from this
  // room).
  Room_SetCurrent(previous == this ? nullptr : previous);
  if (previous && previous != this) InstanceTree_Rebuild(false);
}

// Empties the room and restores default values, but keeps the name, the creation code object and
// the physics world. The background and view objects stay allocated and are only overwritten.
void CRoom::Clear() {
  // An ordinary room made by CopyFrom borrows its instance definitions, so the lists are freed
  // only under the ownership flag.
  if (m_ownsDefinitions) {
    RoomDefinitions_Free(m_pInstanceDefinitions);
    RoomDefinitions_Free(m_pTileDefinitions);
  }
  m_ownsDefinitions = false;
  m_pTileDefinitions = nullptr;
  m_pInstanceDefinitions = nullptr;
  KX_FREE(m_pRunTimeRecord);
  m_pRunTimeRecord = nullptr;
  // In a run-time room this points to the record just freed, so it must be nulled as well.
  m_pRecord = nullptr;
  m_pRecordBase = nullptr;
  FreeText(m_pCaption);
  FreeText(m_pCreationCodeText);
  m_width = 640;
  m_height = 480;
  m_speed = 30;
  m_persistent = false;
  m_colour = 0xC0C0C0;
  m_showColour = true;
  m_physicsWorld = false;

  for (auto* b : m_backgrounds) *b = RoomBackground();
  for (auto* v : m_views) {
    // The surface survives the reset in both runtimes, the camera only in the older one. In the
    // newer one the view holds -1 until LoadFromData or CopyFrom gives it a camera.
    int32_t surface = v->surface, camera = v->camera;
    *v = RoomView();
    v->surface = surface;
    v->camera = g_GameHeader.newerRuntime ? -1 : camera;
  }
  m_enableViews = m_viewClear = m_clearDisplay = false;

  ClearActiveInstances();
  ClearDeactivatedInstances();

  KX_FREE(m_createdIds);
  m_createdIds = nullptr;
  m_createdCount = 0;
  KX_FREE(m_tiles);
  m_tiles = nullptr;
  m_tileCount = m_tileCapacity = 0;
  m_lastTileIndex = -1;

  // The layers go after the instances, because ClearList takes each instance off its layer first.
  // The tree is rebuilt last, when both instance lists are empty.
  Layer_ClearRoom(this);
  InstanceTree_Rebuild(true);
}

// The old name is freed before the new one is copied, so the argument must not be the room's own
// m_pName.
void CRoom::SetName(const char* name) {
  FreeText(m_pName);
  m_pName = Common_CopyText(name);
}

// ---- reading ----------------------------------------------------------------------

void CRoom::LoadFromData(const uint8_t* record, const uint8_t* base) {
  Clear();
  const uint32_t recordOffset = uint32_t(record - base);
  // The version is the 16-bit value at offset 38, right behind the flags at 36. Four bytes are
  // requested first, because the full record size depends on the version.
  const int16_t recordVersion = int16_t(GameData_U16(GameData_At(recordOffset + 36, 4, "room record") + 2));
  // Version 2 adds the layers word at 88 and version 3 the sequences word at 92, which gives sizes
  // of 88, 92 and 96 bytes.
  const size_t recordSize = recordVersion >= 3 ? 96 : recordVersion >= 2 ? 92 : 88;
  uint8_t* r = GameData_At(recordOffset, recordSize, "room record");
  m_pRecord = r;
  m_pRecordBase = base;

  SetName(GameData_Text(GameData_U32(r), "room name"));
  m_pCaption = Common_CopyText(GameData_Text(GameData_U32(r + 4), "room caption"));
  m_width = GameData_I32(r + 8);
  m_height = GameData_I32(r + 12);
  m_speed = GameData_I32(r + 16);
  m_persistent = GameData_I32(r + 20) != 0;
  m_colour = GameData_I32(r + 24);
  m_showColour = GameData_I32(r + 28) != 0;
  if (g_GameData.hasCode) {
    m_pCreationCodeText = Common_CopyText("");
    int32_t code = GameData_I32(r + 32);
    // A code index of -1 means the room has no creation code; the ownership flag then stays false.
    m_pCreationCode = code == -1 ? nullptr : new CCode(code, false);
    m_ownsCreationCode = m_pCreationCode != nullptr;
  }
  uint16_t flags = GameData_U16(r + 36);
  m_enableViews = (flags & 1) != 0;
  m_viewClear = (flags & 2) != 0;
  // This bit is inverted, unlike the two before it: flags of 5 enable views, leave viewClear off
  // and turn clearDisplay off.
  m_clearDisplay = (flags & 4) == 0;
  m_physicsWorld = false;

  if (g_GameHeader.version >= 6) {
    m_physicsWorld = GameData_I32(r + 56) != 0;
    float gx = GameData_F32(r + 76), gy = GameData_F32(r + 80);
    // Truncated toward zero, held to the int32 range (NaN reads as 0): a
    // damaged record's float must not make an undefined cast.
    auto truncated = [](float g) {
      // The clamp is done in double because float cannot hold 2147483647 exactly. For example,
      // -9.8 becomes -9 and 3e9 becomes 2147483647. NaN needs its own test, as clamp would pass it
      // through.
      return std::isnan(g) ? 0 : int32_t(std::clamp(double(g), -2147483648.0, 2147483647.0));
    };
    m_gravityX = truncated(gx);
    m_gravityY = truncated(gy);
    m_pixelsToMetres = GameData_F32(r + 84);
    if (m_physicsWorld) {
      // The newer runtime steps physics at the game's speed, the older one at the room's own
      // speed.
      int32_t updateSpeed = g_GameHeader.newerRuntime ? Saturate_ToInt32(g_GameHeader.gameSpeed) : m_speed;
      m_pPhysicsWorld = new CPhysicsWorld(m_pixelsToMetres, updateSpeed);
      m_pPhysicsWorld->SetGravity(float(m_gravityX), float(m_gravityY));
    }
  }

  // Backgrounds and views: at most eight entries of each are read.
  GameDataList backgrounds = GameData_List(GameData_At(GameData_U32(r + 40), 4, "room backgrounds"), "room backgrounds");
  for (int32_t i = 0; i < backgrounds.count && i < 8; ++i) {
    const uint8_t* e = GameData_At(backgrounds.Word(i), 40, "room background");
    RoomBackground& b = *m_backgrounds[i];
    b.visible = GameData_I32(e) != 0;
    b.foreground = GameData_I32(e + 4) != 0;
    b.index = GameData_I32(e + 8);
    b.x = float(GameData_I32(e + 12));
    b.y = float(GameData_I32(e + 16));
    b.htiled = GameData_I32(e + 20) != 0;
    b.vtiled = GameData_I32(e + 24) != 0;
    b.hspeed = float(GameData_I32(e + 28));
    b.vspeed = float(GameData_I32(e + 32));
    b.blend = 0xFFFFFF;
    b.alpha = 1;
    // Stretches the image to the room: a 320 wide background in a 640 wide room gets an xscale of
    // 2. The background must already be loaded, otherwise the scale keeps its default, as it does
    // for a zero width or height.
    if (GameData_I32(e + 36) != 0 && Background_Exists(b.index)) {
      const CBackground* bg = Background_Data(b.index);
      const int32_t w = bg ? bg->m_width : 0, h = bg ? bg->m_height : 0;
      if (w > 0) b.xscale = float(m_width) / float(w);
      if (h > 0) b.yscale = float(m_height) / float(h);
    }
  }
  GameDataList views = GameData_List(GameData_At(GameData_U32(r + 44), 4, "room views"), "room views");
  for (int32_t i = 0; i < views.count && i < 8; ++i) {
    const uint8_t* e = GameData_At(views.Word(i), 56, "room view");
    RoomView& v = *m_views[i];
    v.visible = GameData_I32(e) != 0;
    v.viewX = float(GameData_I32(e + 4));
    v.viewY = float(GameData_I32(e + 8));
    v.viewWidth = float(GameData_I32(e + 12));
    v.viewHeight = float(GameData_I32(e + 16));
    v.portX = GameData_I32(e + 20);
    v.portY = GameData_I32(e + 24);
    v.portWidth = GameData_I32(e + 28);
    v.portHeight = GameData_I32(e + 32);
    v.angle = 0;
    v.borderX = GameData_I32(e + 36);
    v.borderY = GameData_I32(e + 40);
    v.speedX = GameData_I32(e + 44);
    v.speedY = GameData_I32(e + 48);
    v.object = GameData_I32(e + 52);
    if (g_GameHeader.newerRuntime) v.camera = CCameraManager_CreateCameraFromView(e);
  }

  GameDataList instances = GameData_List(GameData_At(GameData_U32(r + 48), 4, "room instances"), "room instances");
  // Set before either list is allocated. Clear has nulled both pointers, so an early destruction
  // finds a list or null to free.
  m_ownsDefinitions = true;
  if (instances.count == 0) {
    // CopyFrom tests this word when it fills a run-time room, and takes zero to mean that there
    // are no placed instances.
    GameData_PutU32(r + 48, 0);
  } else {
    m_pInstanceDefinitions = RoomDefinitions_New(instances.count, false);
    for (int32_t i = 0; i < instances.count; ++i) {
      uint8_t* e = GameData_At(instances.Word(i), ROOM_DEFINITION_SIZE, "room instance");
      // The list points into the game data itself, so the writes below change the loaded record.
      m_pInstanceDefinitions->records[i] = e;
      // The code index is replaced in place by the number from Code_AddEntry, which CopyFrom later
      // gives to Code_GetEntry. Loading the same record twice would take that number for a code
      // index.
      GameData_PutU32(e + ROOMINST_CREATION_CODE,
                      uint32_t(Code_AddEntry(GameData_I32(e + ROOMINST_CREATION_CODE), false)));
      GameData_PutU32(e + ROOMINST_PRE_CREATE_CODE,
                      uint32_t(Code_AddEntry(GameData_I32(e + ROOMINST_PRE_CREATE_CODE), false)));
      // Run-time ids follow the highest placed id, so no two instances ever
      // share an id in the id map. An id below the instance ids names an
      // object wherever an id is given (or no instance at all): such a file
      // is damaged, and said so, rather than played with that instance lost.
      int32_t id = GameData_I32(e + ROOMINST_ID);
      if (id < kFirstInstanceId)
        GameData_Damaged("room %s: placed instance id %d (of its instance %d) is below %d, the first instance id",
                         m_pName ? m_pName : "<unnamed>", id, i, kFirstInstanceId);
      if (id > g_Room.lastInstanceId) g_Room.lastInstanceId = id;
    }
  }
  GameDataList tiles = GameData_List(GameData_At(GameData_U32(r + 52), 4, "room tiles"), "room tiles");
  m_pTileDefinitions = RoomDefinitions_New(tiles.count, false);
  for (int32_t i = 0; i < tiles.count; ++i)
    m_pTileDefinitions->records[i] = GameData_At(tiles.Word(i), ROOM_DEFINITION_SIZE, "room tile");

  if (recordVersion >= 2) {
    uint32_t layers = GameData_U32(r + 88);
    // The layer code is called even when the record names no layers; it then gets null.
    Layer_LoadRoomLayers(this, layers ? GameData_At(layers, 4, "room layers") : nullptr);
  }
  if (recordVersion >= 3) {
    uint32_t sequences = GameData_U32(r + 92);
    if (sequences) CSequenceManager::AddRoomSequences(this, GameData_At(sequences, 4, "room sequences"));
  }
}

bool Room_Load(const uint8_t* body, uint32_t length, uint8_t* base) {
  GameDataList list = GameData_ChunkList(body, length, "room list");
  Room_SetTableLength(list.count);
  for (int32_t i = 0; i < list.count; ++i) {
    uint32_t offset = list.Word(i);
    if (!offset) {
      // A zero offset keeps its place as an empty entry, so later rooms keep their index.
      Room_SetEntry(i, nullptr, nullptr);
      continue;
    }
    auto room = std::make_unique<CRoom>();
    room->LoadFromData(GameData_At(offset, 4, "room record"), base);
    // The table gets its own copy of the name, made while the pointer is still held. Until release
    // the unique_ptr frees the room if loading is cut short by an exception.
    char* name = Common_CopyText(room->m_pName);
    Room_SetEntry(i, room.release(), name);
  }
  // Runs after the loop, when the views of the loaded rooms have their cameras.
  CCameraManager_MarkRoomCameras();
  return true;
}

// ---- copying ------------------------------------------------------------------------

void CRoom::MakeRunTimeRecord(int32_t speed) {
  // Builds a small record for a room that has none in the game data. The non-zero words at 48 and
  // 52 make CopyFrom see instance and tile lists when this room is the source later. The base is
  // the record itself, so the stored offsets count from its start.
  KX_FREE(m_pRunTimeRecord);
  m_pRunTimeRecord = static_cast<uint8_t*>(KX_ALLOC(kRunTimeRecordSize));
  GameData_PutU32(m_pRunTimeRecord + 48, 88);
  GameData_PutU32(m_pRunTimeRecord + 52, 92);
  GameData_PutU32(m_pRunTimeRecord + 16, uint32_t(speed));
  m_pRecord = m_pRunTimeRecord;
  m_pRecordBase = m_pRunTimeRecord;
}

// With clearFirst and a null source this just resets the room. With createPlaced the instances and
// tiles are made from the source's definitions; without it an ordinary room copies the source's
// present tiles. Live instances of the source are copied in both cases.
void CRoom::CopyFrom(CRoom* source, bool clearFirst, bool createPlaced) {
  if (clearFirst) Clear();
  if (!source) return;

  FreeText(m_pCaption);
  m_pCaption = Common_CopyText(source->m_pCaption);
  FreeText(m_pCreationCodeText);
  m_pCreationCodeText = Common_CopyText(source->m_pCreationCodeText);
  m_width = source->m_width;
  m_height = source->m_height;
  m_speed = source->m_speed;
  m_persistent = source->m_persistent;
  m_colour = source->m_colour;
  m_showColour = source->m_showColour;
  m_pCreationCode = source->m_pCreationCode;
  m_physicsWorld = source->m_physicsWorld;
  m_gravityX = source->m_gravityX;
  m_gravityY = source->m_gravityY;
  m_pixelsToMetres = source->m_pixelsToMetres;
  for (int i = 0; i < 8; ++i) *m_backgrounds[i] = *source->m_backgrounds[i];
  m_enableViews = source->m_enableViews;
  m_viewClear = source->m_viewClear;
  m_clearDisplay = source->m_clearDisplay;
  for (int i = 0; i < 8; ++i) {
    RoomView& v = *m_views[i];
    const RoomView& s = *source->m_views[i];
    // The surface stays with this room's view. In the newer runtime the source's camera is cloned,
    // so the two rooms do not share one camera.
    int32_t surface = v.surface, camera = v.camera;
    v = s;
    v.surface = surface;
    v.camera = g_GameHeader.newerRuntime ? CCameraManager_CloneCamera(s.camera) : camera;
  }
  // The physics world has to be in place before the placed instances below, which create their
  // fixtures in it.
  if (source->m_pPhysicsWorld) {
    delete m_pPhysicsWorld;
    m_pPhysicsWorld = CPhysicsWorld::Clone(source->m_pPhysicsWorld);
  }
  // Also needed before the placed instances, which are looked up in this room's layers by id.
  Layer_CopyRoomLayers(this, source);

  // An ordinary room borrows the record and instance definitions, so the source must outlive it. A
  // run-time room gets its own copies and owns them.
  if (!m_runTimeRoom) {
    m_pRecord = source->m_pRecord;
    m_pRecordBase = source->m_pRecordBase;
    m_pInstanceDefinitions = source->m_pInstanceDefinitions;
  } else {
    const uint8_t* sr = source->m_pRecord;
    MakeRunTimeRecord(sr ? GameData_I32(sr + 16) : 30);
    if (m_ownsDefinitions) {
      RoomDefinitions_Free(m_pInstanceDefinitions);
      RoomDefinitions_Free(m_pTileDefinitions);
    }
    bool sourceInstances = sr && GameData_U32(sr + 48) != 0;
    bool sourceTiles = sr && GameData_U32(sr + 52) != 0;
    m_pInstanceDefinitions = RoomDefinitions_Copy(sourceInstances ? source->m_pInstanceDefinitions : nullptr);
    m_pTileDefinitions = RoomDefinitions_Copy(sourceTiles ? source->m_pTileDefinitions : nullptr);
    m_ownsDefinitions = true;
  }

  if (createPlaced && source->m_pRecord) {
    const RoomDefinitionList* defs = source->m_pInstanceDefinitions;
    if (defs && defs->count > 0) {
      KX_FREE(m_createdIds);
      // Sized for the full list, although skipped definitions use no slot: five definitions with
      // two skipped leave m_createdCount at 3.
      m_createdIds = static_cast<int32_t*>(KX_ALLOC(sizeof(int32_t) * size_t(defs->count)));
      m_createdCount = 0;
      for (int32_t i = 0; i < defs->count; ++i) {
        const uint8_t* d = defs->records[i];
        int32_t objectIndex = GameData_I32(d + ROOMINST_OBJECT);
        int32_t id = GameData_I32(d + ROOMINST_ID);
        // A carried instance already exists under this id, so creating the placed one would put
        // two instances on the same id.
        if (objectIndex < 0 || Run_IsCarriedInstanceId(id)) continue;
        CInstance* inst = CInstance_New(float(GameData_I32(d + ROOMINST_X)), float(GameData_I32(d + ROOMINST_Y)), id,
                                        objectIndex, true);
        inst->m_pCreationCode = Code_GetEntry(GameData_I32(d + ROOMINST_CREATION_CODE));
        inst->m_pPreCreateCode = Code_GetEntry(GameData_I32(d + ROOMINST_PRE_CREATE_CODE));
        inst->SetImageScaleX(GameData_F32(d + ROOMINST_XSCALE));
        inst->SetImageScaleY(GameData_F32(d + ROOMINST_YSCALE));
        inst->i_imagespeed = GameData_F32(d + ROOMINST_IMAGE_SPEED);
        inst->i_imageindex = float(GameData_I32(d + ROOMINST_IMAGE_INDEX));
        uint32_t colour = GameData_U32(d + ROOMINST_COLOUR);
        inst->i_imageblend = colour & 0xFFFFFF;
        // The top byte is alpha and the rest is the blend colour: 0x80FF0000 gives 0xFF0000 and
        // 128 / 255, about 0.5.
        inst->i_imagealpha = float(colour >> 24) / 255.0f;
        inst->UpdatePlainDraw();
        inst->SetImageAngle(GameData_F32(d + ROOMINST_ANGLE));
        Event_SetCurrentObject(inst->i_objindex);
        if (m_pPhysicsWorld && inst->m_pObject && inst->m_pObject->m_usesPhysics)
          CInstance_CreatePhysicsFixture(inst, this);
        Layer_AddInstanceToLayer(this, Layer_FindById(this, Layer_FindInstanceLayerId(this, id)), inst);
        GCRoots_Add(inst);
        CInstanceList::InsertByDepth(&m_active, inst);
        inst->SetId(id, true);
        InstanceTree_Add(inst);
        m_createdIds[m_createdCount++] = id;
      }
    }
    const uint8_t* sr = source->m_pRecord;
    const RoomDefinitionList* tiles = source->m_pTileDefinitions;
    KX_FREE(m_tiles);
    m_tiles = nullptr;
    m_tileCount = m_tileCapacity = 0;
    // The record's tile word is tested as well as the list, since either one can say that there
    // are no tiles.
    if (GameData_U32(sr + 52) != 0 && tiles && tiles->count > 0) {
      m_tiles = static_cast<RoomTile*>(KX_ALLOC(sizeof(RoomTile) * size_t(tiles->count)));
      m_tileCount = m_tileCapacity = tiles->count;
      for (int32_t i = 0; i < tiles->count; ++i) {
        const uint8_t* t = tiles->records[i];
        // Packed like the instance colour: 0xFFFFFFFF gives a blend of 0xFFFFFF and an alpha of 1.
        uint32_t colour = GameData_U32(t + 44);
        m_tiles[i] = RoomTile{float(GameData_I32(t)),      float(GameData_I32(t + 4)), GameData_I32(t + 8),
                              GameData_I32(t + 12),        GameData_I32(t + 16),       GameData_I32(t + 20),
                              GameData_I32(t + 24),        float(GameData_I32(t + 28)), GameData_I32(t + 32),
                              GameData_F32(t + 36),        GameData_F32(t + 40),       int32_t(colour & 0xFFFFFF),
                              float(colour >> 24) / 255.0f, true};
      }
    }
  } else if (!m_runTimeRoom) {
    KX_FREE(m_tiles);
    m_tiles = nullptr;
    m_tileCount = m_tileCapacity = source->m_tileCount;
    if (m_tileCount > 0) {
      m_tiles = static_cast<RoomTile*>(KX_ALLOC(sizeof(RoomTile) * size_t(m_tileCount)));
      // Copied as raw bytes, so RoomTile must stay free of members that own memory.
      std::memcpy(m_tiles, source->m_tiles, sizeof(RoomTile) * size_t(m_tileCount));
    }
  }

  // Live instances of the source are copied as they are (not put on layers
  // or in the collision tree).
  for (CInstance* s = source->m_active.head; s; s = s->m_pNextDepth) {
    // Created with placeholder position and id; CInstance_CopyFrom fills in the state, and SetId
    // then runs with the id the copy holds.
    CInstance* copy = CInstance_New(0, 0, 0, s->i_objindex, false);
    CInstance_CopyFrom(copy, s, true);
    GCRoots_Add(copy);
    CInstanceList::InsertByDepth(&m_active, copy);
    copy->SetId(copy->i_id, true);
  }
  for (CInstance* s = source->m_deactivated.head; s; s = s->m_pNextDepth) {
    CInstance* copy = CInstance_New(0, 0, 0, s->i_objindex, false);
    CInstance_CopyFrom(copy, s, false);
    GCRoots_Add(copy);
    // Keeps the source's order and sets the list flag, while the active copies above are placed by
    // depth.
    AppendDeactivated(copy);
    copy->SetId(copy->i_id, true);
  }
}

// ---- instances -------------------------------------------------------------------------

void CRoom::LinkNewInstance(CInstance* inst) {
  // Shared by the methods that add one instance. The GC root added here is taken away again by
  // RemoveInstance with release set, by UnlinkInstance or by ClearList.
  Run_MarkActiveListsChanged();
  GCRoots_Add(inst);
  CInstanceList::InsertByDepth(&m_active, inst);
  inst->SetId(inst->i_id, true);
}

CInstance* CRoom::AddInstance(float x, float y, int32_t objectIndex) {
  CInstance* inst = CInstance_New(x, y, Room_NextInstanceId(), objectIndex, true);
  AddExistingInstanceCreated(inst, nullptr);
  return inst;
}

CInstance* CRoom::AddInstanceAtDepth(float x, float y, int32_t depth, int32_t objectIndex) {
  CInstance* inst = CInstance_New(x, y, Room_NextInstanceId(), objectIndex, true);
  // Set before linking, because the active list is ordered by depth.
  inst->i_depth = float(depth);
  AddExistingInstanceCreated(inst, nullptr);
  return inst;
}

CInstance* CRoom::AddInstanceOnLayer(float x, float y, CLayer* layer, int32_t objectIndex) {
  // Refused before an id is used up. In AddExistingInstanceCreated a null layer has another
  // meaning: Layer_AddInstance then finds the place.
  if (!layer) return nullptr;
  CInstance* inst = CInstance_New(x, y, Room_NextInstanceId(), objectIndex, true);
  inst->i_depth = float(Layer_GetDepth(layer));
  AddExistingInstanceCreated(inst, layer);
  return inst;
}

// Unlike AddExistingInstance, this creates the physics fixture, so it suits an instance that has
// none yet.
void CRoom::AddExistingInstanceCreated(CInstance* inst, CLayer* layer) {
  if (m_pPhysicsWorld && inst->m_pObject && inst->m_pObject->m_usesPhysics) CInstance_CreatePhysicsFixture(inst, this);
  LinkNewInstance(inst);
  if (layer)
    Layer_AddInstanceToLayer(this, layer, inst);
  else
    Layer_AddInstance(this, inst);
  TrackInTree(inst);
}

void CRoom::AddExistingInstance(CInstance* inst) {
  LinkNewInstance(inst);
  Layer_AddInstance(this, inst);
  TrackInTree(inst);
}

// An object without collision interest whose ancestor has it (or is tracked)
// becomes tracked, so the ancestor's queries find its instances in the tree.
void CRoom::TrackInTree(CInstance* inst) {
  CObject* obj = inst->m_pObject;
  // The flag stays on the object, so the walk up the parents stops at the first match and is not
  // repeated for later instances of that object.
  if (obj && !(obj->m_flags & (OBJECT_COLLISION_INTEREST | OBJECT_TREE_TRACKED))) {
    for (CObject* a = obj->m_pParent; a; a = a->m_pParent) {
      if (a->m_flags & (OBJECT_COLLISION_INTEREST | OBJECT_TREE_TRACKED)) {
        obj->m_flags |= OBJECT_TREE_TRACKED;
        break;
      }
    }
  }
  InstanceTree_Add(inst);
}

// With release false the GC root stays, so the instance can live on outside the room. A caller
// walking the list must read the next link first.
void CRoom::RemoveInstance(CInstance* inst, bool release) {
  Run_MarkActiveListsChanged();
  Layer_RemoveInstance(this, inst);
  CInstance_ForgetId(inst);
  inst->UnlinkFromLists();
  if (release) GCRoots_Remove(inst);
  UnlinkFromRoomList(this, inst);
}

// Searches both lists, so an instance that is not in this room is left unchanged. Layer, id and
// object lists are not touched, in contrast to RemoveInstance.
void CRoom::UnlinkInstance(CInstance* inst) {
  Run_MarkActiveListsChanged();
  for (CRoomInstanceList* list : {&m_deactivated, &m_active}) {
    for (CInstance* i = list->head; i; i = i->m_pNextDepth) {
      if (i != inst) continue;
      GCRoots_Remove(inst);
      CInstanceList::Remove(list, inst);
      inst->m_instFlags &= ~INSTFLAG_IN_DEACTIVATED_LIST;
      return;
    }
  }
}

void CRoom::TakeOutCarriedInstance(CInstance* inst) {
  // Saved and put back around the removal, so the carried instance still knows its object when it
  // enters another room.
  CObject* obj = inst->m_pObject;
  RemoveInstance(inst, false);
  inst->m_pObject = obj;
}

void CRoom::ClearList(CRoomInstanceList& list) {
  Run_MarkActiveListsChanged();
  // Takes the head until none is left, so no next link has to be kept. No clean-up event is
  // performed here; CleanUpInstances must run earlier if it is wanted.
  while (CInstance* inst = list.head) {
    Layer_RemoveInstance(this, inst);
    CInstance_ForgetId(inst);
    inst->UnlinkFromLists();
    GCRoots_Remove(inst);
    CInstanceList::Remove(&list, inst);
    inst->m_instFlags &= ~INSTFLAG_IN_DEACTIVATED_LIST;
  }
}

void CRoom::ClearActiveInstances() { ClearList(m_active); }
void CRoom::ClearDeactivatedInstances() { ClearList(m_deactivated); }

void CRoom::AppendDeactivated(CInstance* inst) {
  Run_MarkActiveListsChanged();
  // Both links are overwritten, so the instance must already be out of the active list.
  inst->m_pNextDepth = nullptr;
  inst->m_pPrevDepth = m_deactivated.tail;
  if (m_deactivated.tail)
    m_deactivated.tail->m_pNextDepth = inst;
  else
    m_deactivated.head = inst;
  m_deactivated.tail = inst;
  ++m_deactivated.count;
  inst->m_instFlags |= INSTFLAG_IN_DEACTIVATED_LIST;
}

void CRoom::RemoveDestroyedInstances() {
  int32_t& counter = g_Room.destroyCounter;
  // Kept apart from the counter, which falls during the walk, so that dropping and rebuilding the
  // tree depend on the same number: 251 does both, 250 neither.
  const int32_t n = counter;
  // Removing entries one by one costs a tree search each; past 250 in one
  // frame the tree is dropped and built again instead.
  if (n > 250) InstanceTree_Destroy();
  if (n > 0) {
    for (CRoomInstanceList* list : {&m_active, &m_deactivated}) {
      // With three counted and three found in the active list the counter is 0, and the
      // deactivated list need not be searched.
      if (list == &m_deactivated && counter <= 0) break;
      for (CInstance* inst = list->head; inst;) {
        CInstance* next = inst->m_pNextDepth;
        if (inst->m_instFlags & INSTFLAG_DESTROYED) {
          Run_RemoveFromDepthList(inst);
          RemoveInstance(inst, true);
          --counter;
        }
        inst = next;
      }
    }
  }
  if (n > 250) InstanceTree_Rebuild(false);
  counter = 0;
}

void CRoom::ApplyActivation() {
  // Reactivated instances move first. They no longer have the deactivated flag, so the second loop
  // does not move them back. The next link is read early because each move rewrites it.
  for (CInstance* inst = m_deactivated.head; inst;) {
    CInstance* next = inst->m_pNextDepth;
    if (!(inst->m_instFlags & INSTFLAG_DEACTIVATED)) {
      CInstanceList::Remove(&m_deactivated, inst);
      CInstanceList::InsertByDepth(&m_active, inst);
      inst->m_instFlags &= ~INSTFLAG_IN_DEACTIVATED_LIST;
      CObject::AddInstance(CInstance_ListedObject(inst), inst);
      Layer_UpdateInstanceActivation(this, inst);
    }
    inst = next;
  }
  for (CInstance* inst = m_active.head; inst;) {
    CInstance* next = inst->m_pNextDepth;
    if (inst->m_instFlags & INSTFLAG_DEACTIVATED) {
      CInstanceList::Remove(&m_active, inst);
      AppendDeactivated(inst);
      // A deactivated instance leaves its object's list and returns to it in the loop above, so
      // walks over that list do not meet it meanwhile.
      CObject::RemoveInstance(CInstance_ListedObject(inst), inst);
      Layer_UpdateInstanceActivation(this, inst);
    }
    inst = next;
  }
}

void CRoom::CleanUpPersistentInstances() {
  // Instances stamped later than this get no event. There is no once-only guard as in
  // CleanUpInstances, so a second call performs the events again.
  const uint64_t stamp = Run_NewEventStamp();
  for (CInstance* inst = m_active.head; inst;) {
    CInstance* next = inst->m_pNextDepth;
    if ((inst->m_instFlags & INSTFLAG_PERSISTENT) && inst->m_queryStamp <= stamp)
      PerformInstanceEvent(inst, inst, EVENT_CLEAN_UP, 0);
    inst = next;
  }
}

// ---- module state --------------------------------------------------------------------

void Room_SetCurrent(CRoom* room) {
  // Neither takes ownership nor rebuilds the collision tree; callers that need the tree for the
  // new room rebuild it themselves.
  g_Room.current = room;
  Run_MarkActiveListsChanged();
}
CRoom* Room_Current() { return g_Room.current; }

void Room_InstallHooks() {
  // The room is looked up at each call, so the timer follows room changes; without a room the
  // speed is 0.
  FrameTimer_InstallRoomSpeed([] { return g_Room.current ? g_Room.current->m_speed : 0; });
}
void Room_SetLastInstanceId(int32_t id) { g_Room.lastInstanceId = id; }
void Room_SetLastTileId(int32_t id) { g_Room.lastTileId = id; }
int32_t Room_LastInstanceId() { return g_Room.lastInstanceId; }
int32_t Room_LastTileId() { return g_Room.lastTileId; }
int32_t& Room_DestroyCounter() { return g_Room.destroyCounter; }

int32_t Room_NextInstanceId() {
  do {
    // Goes on from a taken id until CInstance::Find reports none. LoadFromData has already raised
    // the counter to the highest placed id.
    g_Room.lastInstanceId = IdCounter_After(g_Room.lastInstanceId, kFirstInstanceId);
  } while (CInstance::Find(g_Room.lastInstanceId));
  return g_Room.lastInstanceId;
}

int32_t Room_NextTileId(CRoom* room) {
  do {
    g_Room.lastTileId = IdCounter_After(g_Room.lastTileId, kFirstTileId);
  } while (room && room->FindTile(g_Room.lastTileId) >= 0);
  return g_Room.lastTileId;
}

bool Room_CurrentSize(int& width, int& height) {
  if (!g_Room.current) {
    // The outputs are written on failure too, so a caller that ignores the result reads 0 by 0.
    width = height = 0;
    return false;
  }
  width = g_Room.current->m_width;
  height = g_Room.current->m_height;
  return true;
}

bool Room_ViewDrawsToScreen(int view) {
  CRoom* room = g_Room.current;
  // There are eight views, so the index must be 0 to 7 before it reaches the array. A surface of
  // -1 means the view has no surface of its own.
  if (!room || view < 0 || view > 7) return false;
  return room->m_views[view]->visible && room->m_views[view]->surface == -1;
}
