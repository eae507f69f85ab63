// The room drawing pass until drawing is built: a stand-in that still runs
// the draw events.
#include "draw/room_draw.h"

#include "gfx/primitives.h"
#include "value/instance.h"
#include "world/event_dispatch.h"
#include "world/object.h"
#include "world/room.h"
// stub: replaced when drawing is built -- clears the frame to the room's
// colour and runs the draw events of visible instances, deepest first.
void DrawRoom() {
  CRoom* room = Room_Current();
  if (!room) return;
  if (room->m_showColour) GR_D3D_Clear(uint32_t(room->m_colour));
  for (CInstance* inst = room->m_active.tail; inst;) {
    CInstance* previous = inst->m_pPrevDepth;
    if ((inst->m_instFlags & INSTFLAG_VISIBLE) && !(inst->m_instFlags & (INSTFLAG_DESTROYED | INSTFLAG_DEACTIVATED)))
      PerformInstanceEvent(inst, inst, EVENT_DRAW, 0);
    inst = previous;
  }
}
