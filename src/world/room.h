// Rooms and the room table.
#pragma once
#include <cstddef>
#include <cstdint>

void Room_Init();
// ROOM reader.
bool Room_Load(const uint8_t* body, uint32_t length, uint8_t* base);
void Room_Prepare();
void Room_SetLastInstanceId(int32_t id);
void Room_SetLastTileId(int32_t id);
// The room order from the header: count little-endian room indices.
void Room_SetOrder(int32_t count, const uint8_t* indices);

// Frees the rooms.
void Room_FreeAll();
// The current room's size; false when there is no room.
bool Room_CurrentSize(int& width, int& height);
// Whether view 0-7 of the current room is visible and draws to the screen (surface id -1).
bool Room_ViewDrawsToScreen(int view);
// A room's name, "<undefined>" when there is none.
const char* Room_GetName(int index);

#include "value/instance.h"

class CPhysicsWorld;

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

// A room (the fields the built-in variables read and write).
class CRoom {
 public:
  char* m_pCaption = nullptr;  // owned
  int32_t m_speed = 30;
  int32_t m_width = 640;
  int32_t m_height = 480;
  bool m_persistent = false;
  int32_t m_colour = 0xC0C0C0;
  bool m_showColour = true;
  RoomBackground* m_backgrounds[8] = {};
  bool m_enableViews = false;
  RoomView* m_views[8] = {};
  CInstanceList m_active;
  CPhysicsWorld* m_pPhysicsWorld = nullptr;
};

// The room being played, null before the first room starts.
CRoom* Room_Current();
void Room_SetCurrent(CRoom* room);
// First and last room of the room order.
int32_t Room_First();
int32_t Room_Last();
