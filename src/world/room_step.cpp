#include "world/room_step.h"

#include "anim/sequence.h"
#include "anim/sequence_track.h"
#include "anim/skeleton_sprite.h"
#include "anim/sprite_sequences.h"

#include <cmath>

#include "base/game_header.h"
#include "assets/background.h"
#include "assets/sprite.h"
#include "base/frame_timer.h"
#include "value/instance.h"
#include "world/room.h"
#include "world/room_layers.h"

namespace {

// One wrap per step: an index at or above n drops by n, one below 0 rises by n.
float WrapOnce(float index, int32_t frames) {
  const float n = float(frames);
  if (index >= n) return index - n;
  if (index < 0) return index + n;
  return index;
}

float Advance(float index, float speed, int32_t speedType, double fps) {
  if (speedType == 1) return index + speed;
  if (fps != 0) return float(double(index) + double(speed) / fps);
  return index;
}

}  // namespace

int32_t Sprite_GetAnimationFrameCount(int32_t index) {
  CSprite* sprite = Sprite_Data(index);
  if (!sprite) return 0;
  // A skeleton counts the frames of its first animation.
  if (sprite->m_type == SPRITE_TYPE_SKELETON) return Skeleton_FirstAnimationFrames(sprite);
  return sprite->m_numFrames;
}

void CRoom_ScrollBackgrounds(CRoom* room) {
  if (!room) return;
  for (RoomBackground* b : room->m_backgrounds) {
    b->x += b->hspeed;
    b->y += b->vspeed;
  }
}

void CRoom_UpdateLayers(CRoom* room) {
  if (!room || !g_GameHeader.newerRuntime) return;
  for (CLayer* layer = room->m_layers.first; layer; layer = layer->m_pNext) {
    const double fps = CFrameTimer_GetFPS();
    layer->m_x += layer->m_hspeed;
    layer->m_y += layer->m_vspeed;
    for (CLayerElementBase* e = layer->m_pFirstElement; e; e = e->m_pNext) {
      if (e->m_type == LAYER_ELEMENT_BACKGROUND) {
        CLayerBackgroundData* b = static_cast<CLayerBackgroundElement*>(e)->m_pBackground;
        if (!b) continue;
        b->imageIndex =
            WrapOnce(Advance(b->imageIndex, b->imageSpeed, b->speedType, fps), Sprite_GetAnimationFrameCount(b->sprite));
      } else if (e->m_type == LAYER_ELEMENT_SPRITE) {
        // A sprite whose frames come from a sequence moves the element's
        // head through it at the sprite's own speed, as a game instance
        // moves its head, and shows the frame of the key under the head;
        // every other sprite advances its image index.
        auto* s = static_cast<CLayerSpriteElement*>(e);
        CSprite* sprite = Sprite_Data(s->m_spriteIndex);
        if (CSequence* sequence = Sprite_OwnSequence(sprite)) {
          const double rate = Sequence_FramesPerStep(sprite->m_playbackSpeed, sprite->m_playbackSpeedType, fps);
          Sequence_AdvanceSpriteHead(sequence, rate, s->m_imageSpeed, &s->m_headPosition, &s->m_headDirection);
          CSequenceSpriteFramesTrack* frames = Sequence_FramesTrack(sequence);
          if (frames && frames->keyframes)
            s->m_imageIndex = KeyframeStore_SpriteFrameAt(frames->keyframes, s->m_headPosition, sequence->length);
          continue;
        }
        s->m_imageIndex = WrapOnce(Advance(s->m_imageIndex, s->m_imageSpeed, s->m_speedType, fps),
                                   Sprite_GetAnimationFrameCount(s->m_spriteIndex));
      } else if (e->m_type == LAYER_ELEMENT_TILEMAP) {
        auto* t = static_cast<CLayerTilemapElement*>(e);
        CBackground* set = Background_Data(t->m_tileset);
        if (!set || set->m_frameLength <= 0 || fps == 0) continue;
        double frame = double(t->m_frame) + 1000000.0 / double(set->m_frameLength) / fps;
        const int32_t frames = set->m_framesPerTile > 0 ? set->m_framesPerTile : 1;
        t->m_frame = float(std::fmod(frame, double(frames)));
      } else if (e->m_type == LAYER_ELEMENT_INSTANCE) {
        // Deactivated instances' elements sit at the end of the list.
        CInstance* inst = static_cast<CLayerInstanceElement*>(e)->m_pInstance;
        if (inst && (inst->m_instFlags & INSTFLAG_DEACTIVATED)) break;
      }
    }
  }
}
