// Rooms: CRoom is both a room definition (one per entry of the ROOM chunk,
// holding its placed instances and tiles as definitions) and a live room
// (the copy the game plays, with its instances created).
//
// A live room's instances are in exactly one of its two lists: the active
// list, ordered by depth, or the deactivated list, in deactivation order.
// The in-deactivated-list flag (0x80000) is set exactly while an instance is
// in the deactivated list; the deactivated flag (0x2) may change at any time
// and the lists follow it at CRoom::ApplyActivation.
#pragma once
#include <cstddef>
#include <cstdint>

#include "value/instance.h"
#include "world/room_layers.h"
#include "world/room_table.h"

class CCode;
class CLayer;
class CPhysicsWorld;
class IBuffer;

// One legacy background of a room.
struct RoomBackground {
  bool visible = false;
  bool foreground = false;
  int32_t index = -1;
  float x = 0, y = 0;
  bool htiled = true, vtiled = true;
  float hspeed = 0, vspeed = 0;
  float xscale = 1, yscale = 1;
  int32_t blend = 0xFFFFFF;
  float alpha = 1;
};

// One view of a room.
struct RoomView {
  bool visible = false;
  float viewX = 0, viewY = 0, viewWidth = 640, viewHeight = 480;
  int32_t portX = 0, portY = 0, portWidth = 640, portHeight = 480;
  float angle = 0;
  int32_t borderX = 32, borderY = 32;
  int32_t speedX = -1, speedY = -1;
  int32_t object = -1;
  int32_t surface = -1;
  int32_t camera = -1;
};

// One live legacy tile.
struct RoomTile {
  float x, y;
  int32_t background, left, top, width, height;
  float depth;
  int32_t id;
  float xscale, yscale;
  int32_t blend;
  float alpha;
  bool visible;
};

// The 48-byte instance definition as stored in the game file (little-endian).
enum : uint32_t {
  ROOMINST_X = 0,
  ROOMINST_Y = 4,
  ROOMINST_OBJECT = 8,
  ROOMINST_ID = 12,
  ROOMINST_CREATION_CODE = 16,
  ROOMINST_XSCALE = 20,
  ROOMINST_YSCALE = 24,
  ROOMINST_IMAGE_SPEED = 28,
  ROOMINST_IMAGE_INDEX = 32,
  ROOMINST_COLOUR = 36,
  ROOMINST_ANGLE = 40,
  ROOMINST_PRE_CREATE_CODE = 44,
  ROOM_DEFINITION_SIZE = 48,
};

// A list of 48-byte definition records in one owned block: the count, then
// the record pointers, then (for lists made at run time) the records
// themselves. Lists read from the file point into the loaded game data.
struct RoomDefinitionList {
  int32_t count;
  uint8_t* records[1];  // count entries
};
RoomDefinitionList* RoomDefinitions_New(int32_t count, bool withRecords);
void RoomDefinitions_Free(RoomDefinitionList* list);
// A list of its own with copies of the records (an empty list for none).
RoomDefinitionList* RoomDefinitions_Copy(const RoomDefinitionList* source);

// A depth-ordered or append-ordered instance list with its ownership mode.
struct CRoomInstanceList : CInstanceList {
  int32_t mode = 0;
};

class CRoom {
 public:
  CRoom();
  // Runs no script code: a live room has its clean-up events run first
  // (CleanUpInstances), and its layer elements released (Layer_EndRoom).
  ~CRoom();
  CRoom(const CRoom&) = delete;
  CRoom& operator=(const CRoom&) = delete;

  void Clear();
  void SetName(const char* name);
  // Reads a room record (a pointer into the loaded game data).
  void LoadFromData(const uint8_t* record, const uint8_t* base);
  // Copies a room; with create placed, the source's placed instances are
  // created and its tiles made live.
  void CopyFrom(CRoom* source, bool clearFirst, bool createPlaced);
  // A 96-byte run-time record and empty definition lists of its own.
  void MakeRunTimeRecord(int32_t speed);

  CInstance* AddInstance(float x, float y, int32_t objectIndex);
  CInstance* AddInstanceAtDepth(float x, float y, int32_t depth, int32_t objectIndex);
  CInstance* AddInstanceOnLayer(float x, float y, CLayer* layer, int32_t objectIndex);
  void AddExistingInstance(CInstance* inst);
  void RemoveInstance(CInstance* inst, bool release);
  void UnlinkInstance(CInstance* inst);
  void TakeOutCarriedInstance(CInstance* inst);
  void ClearActiveInstances();
  void ClearDeactivatedInstances();
  void RemoveDestroyedInstances();
  void ApplyActivation();
  void CleanUpPersistentInstances();
  // The clean-up event (in the newer-runtime mode) of every instance that
  // goes with the room as it is destroyed (neither destroyed, deactivated
  // nor persistent), with the room current; once in the room's life. Run
  // before the room is destroyed, outside its destructor: a script error
  // raised here passes on to the caller, which then leaves the room alone.
  void CleanUpInstances();
  // Appends an instance at the end of the deactivated list.
  void AppendDeactivated(CInstance* inst);

  // Legacy tiles of the live room (tile array, grown by 10). Depths compare
  // exactly; a tile holds (x, y) when x lies in [left, right) and y in
  // [top, bottom) of its box (width x xscale by height x yscale, either way).
  // The tile's index; it takes the next tile id.
  int32_t AddTile(const RoomTile& tile);
  // The tile's index, -1 when none (the last one found is looked at first).
  int32_t FindTile(int32_t id);
  void DeleteTile(int32_t index);
  // Stores a record back into its slot when the index is inside the array.
  void SetTile(int32_t index, const RoomTile& tile);
  // The index of the tile at the depth holding the point whose centre is
  // nearest (the earlier one on a tie), -1 when none.
  int32_t FindTileAt(float depth, float x, float y);
  void DeleteTilesAt(float depth, float x, float y);
  void DeleteTileLayer(float depth);
  void SetTileLayerDepth(float depth, float newDepth);
  void ShowTileLayer(float depth);
  void HideTileLayer(float depth);
  void ShiftTileLayer(float depth, float dx, float dy);
  // Larger depth first, equal depths in their order; sorts only when needed.
  void SortTilesByDepth();

  // The room's record in a game save (world/room_save.cpp has the layout).
  // Raises "ERROR: game_save unavailable for rooms using physics" for a room
  // with a physics world; with quiet errors the room is written as usual.
  void WriteToSave(IBuffer* buffer);
  // Reads a record into a freshly constructed room: its instances are
  // rooted and in the room's lists; with link they are also in the id map
  // and on their layers (and the active ones in their objects' lists).
  // False when the record is not whole: a count beyond the bytes left, an
  // instance of an object that does not exist, or saved layers this build
  // cannot read. What was read stays in the room, which the caller destroys.
  [[nodiscard]] bool ReadFromSave(IBuffer* buffer, bool link);
  // Run-time changes of a room definition, seen when the room is next
  // entered afresh: an instance definition at (x, y) truncated toward zero
  // with the next instance id, scales 1, image speed 1, colour 0xFFFFFFFF and
  // no codes; a tile definition with the next tile id. Both answer the id.
  // A definition list grown here is rebuilt as one block, and every room
  // that shared the old list is given the new one.
  int32_t AddInstanceDefinition(float x, float y, int32_t objectIndex);
  int32_t AddTileDefinition(int32_t background, int32_t left, int32_t top, int32_t width, int32_t height, int32_t x,
                            int32_t y, int32_t depth, float xscale, float yscale, uint32_t colour);
  // The tile definitions become an empty list.
  void ClearTileDefinitions();

  // Takes every instance out of both lists without events: released from
  // the collector's roots, the id map, the layers and the object lists (a
  // room read from a save that will not be used).
  void DiscardInstances();

  // Fields.
  int32_t m_lastTileIndex = -1;
  char* m_pCaption = nullptr;
  int32_t m_speed = 30;
  int32_t m_width = 640;
  int32_t m_height = 480;
  bool m_persistent = false;
  bool m_cleanedUp = false;  // CleanUpInstances has run
  int32_t m_colour = 0xC0C0C0;
  bool m_showColour = true;
  RoomBackground* m_backgrounds[8] = {};
  bool m_enableViews = false;
  bool m_viewClear = false;
  bool m_clearDisplay = false;
  RoomView* m_views[8] = {};
  char* m_pCreationCodeText = nullptr;
  CCode* m_pCreationCode = nullptr;  // shared by a definition and its copies
  bool m_physicsWorld = false;
  int32_t m_gravityX = 0;
  int32_t m_gravityY = 0;
  float m_pixelsToMetres = 0;
  CRoomInstanceList m_active;
  RoomLayers m_layers;  // newer-runtime mode
  CRoomInstanceList m_deactivated;
  int32_t* m_createdIds = nullptr;
  int32_t m_createdCount = 0;
  const uint8_t* m_pRecord = nullptr;
  const uint8_t* m_pRecordBase = nullptr;
  CPhysicsWorld* m_pPhysicsWorld = nullptr;
  int32_t m_tileCount = 0;
  int32_t m_tileCapacity = 0;
  RoomTile* m_tiles = nullptr;
  RoomDefinitionList* m_pTileDefinitions = nullptr;
  RoomDefinitionList* m_pInstanceDefinitions = nullptr;
  char* m_pName = nullptr;
  bool m_runTimeRoom = false;
  uint8_t* m_pRunTimeRecord = nullptr;  // owned: the record of a room made at run time
  // The definition lists were made by this room (read from the file or made
  // at run time); copies that share them do not free them.
  bool m_ownsDefinitions = false;
  // The creation code was made by this room (read from the file); copies
  // share it without owning it.
  bool m_ownsCreationCode = false;

 private:
  void LinkNewInstance(CInstance* inst);
  void AddExistingInstanceCreated(CInstance* inst, CLayer* layer);
  void TrackInTree(CInstance* inst);
  // Removes every tile the test picks, keeping the others in order.
  template <typename F>
  void RemoveTilesWhere(F test);

  // Takes every instance out of the list, the id map, its layer, its object
  // and the collector's roots.
  void ClearList(CRoomInstanceList& list);
};

// One background, view or live tile of a room record in a game save.
void RoomBackground_WriteToSave(const RoomBackground* background, IBuffer* buffer);
void RoomBackground_ReadFromSave(RoomBackground* background, IBuffer* buffer);
void RoomView_WriteToSave(const RoomView* view, IBuffer* buffer);
void RoomView_ReadFromSave(RoomView* view, IBuffer* buffer);
void RoomTile_WriteToSave(const RoomTile* tile, IBuffer* buffer);
void RoomTile_ReadFromSave(RoomTile* tile, IBuffer* buffer);

// ---- the current room and the id counters ------------------------------------
void Room_SetCurrent(CRoom* room);
CRoom* Room_Current();
// Tells the frame timer the current room's speed (start-up hook list).
void Room_InstallHooks();
void Room_SetLastInstanceId(int32_t id);
void Room_SetLastTileId(int32_t id);
int32_t Room_LastInstanceId();
int32_t Room_LastTileId();
// Instance ids lie from here up (a lower number names an object); tile ids
// start here in games made by the tool. An id counter that passes the
// largest int32 starts again at these.
constexpr int32_t kFirstInstanceId = 100000;
constexpr int32_t kFirstTileId = 10000000;
// The next free instance id (the counter advances past ids in use).
int32_t Room_NextInstanceId();
// The next tile id (the counter advances past the ids of the room's tiles,
// when a room is given).
int32_t Room_NextTileId(CRoom* room);
// The frame's destroy counter (every destroyed instance adds one).
int32_t& Room_DestroyCounter();
// ROOM reader.
bool Room_Load(const uint8_t* body, uint32_t length, uint8_t* base);

// The current room's size; false when there is no room.
bool Room_CurrentSize(int& width, int& height);
// Whether view 0-7 of the current room is visible and draws to the screen (surface id -1).
bool Room_ViewDrawsToScreen(int view);
