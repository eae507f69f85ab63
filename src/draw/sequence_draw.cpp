/*
 * Draws one sequence element of a room layer by walking its track tree side by side with a list of
 * evaluation nodes. Layer_DrawSequence puts the element's transform into the world matrix and
 * builds a DrawWalk; DrawAt shifts by the sequence's origin, and DrawTracks applies each node's
 * matrix and draws by track type. Nested sequences come back into DrawAt with a head of their own,
 * clip masks and sub-tracks come back into DrawTracks. The track stack is shared by the whole
 * walk: it is the key under which a track's instances are found and the guard against a sequence
 * that nests itself.
 */
#include "draw/sequence_draw.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "anim/keyframe_store.h"
#include "anim/sequence.h"
#include "anim/sequence_track.h"
#include "anim/sprite_sequences.h"
#include "anim/track_eval.h"
#include "anim/track_stack.h"
#include "assets/sprite.h"
#include "base/frame_timer.h"
#include "base/matrix.h"
#include "base/saturate.h"
#include "draw/room_draw.h"
#include "gfx/graphics_core.h"
#include "gfx/graphics_states.h"
#include "gfx/render_state_manager.h"
#include "value/instance.h"
#include "world/room_layers.h"

namespace {

constexpr int kWorld = 2;

// What one walk draws with: the layer's offset, the element's blend and
// alpha, the instance, the heads. An instance track runs draw events, which
// may free the layer or the element: the walk keeps copies, not them. The
// instance is a collected object and lives through the frame; once deleted
// it holds no game instances, so its tracks draw nothing.
struct DrawWalk {
  // Added to a sprite's position in DrawGraphicTrack and not put into the world matrix, so the
  // element's and the tracks' matrices act on this offset too.
  float layerX, layerY;
  uint32_t blend;
  float alpha;
  CSequenceInstance* instance;
  // Counted in frames of the sequence being walked: DrawNestedKey replaces them in a copy for the
  // nested one. A head below lastHead is read as playing backwards.
  float head, lastHead, direction;
};

// The world matrix of a walk step, restored when the step ends.
class WorldScope {
 public:
  // Saving changes nothing yet. Scopes nest and end in reverse order, so each one gives back the
  // matrix its caller had set, on early returns too.
  WorldScope() { Graphics_GetMatrix(kWorld, m_saved); }
  ~WorldScope() {
    Graphics_SetMatrix(kWorld, m_saved);
    GR_D3D_InvalidateViewBounds();
  }
  // A copy would restore the matrix a second time, at a moment when another one may be in force.
  WorldScope(const WorldScope&) = delete;
  WorldScope& operator=(const WorldScope&) = delete;
  // world := m x world
  void Apply(const float m[16]) {
    float world[16], out[16];
    Graphics_GetMatrix(kWorld, world);
    // With the translation in elements 12 and 13, m on the left acts on a point before the matrix
    // already set, so a sub-track moves within its parent's space.
    Matrix_Multiply(out, m, world);
    Graphics_SetMatrix(kWorld, out);
    GR_D3D_InvalidateViewBounds();
  }
  const float* Saved() const { return m_saved; }

 private:
  float m_saved[16];
};

// Declared early because the walk is recursive: DrawNestedKey calls DrawAt, and DrawClipMaskTrack
// calls DrawTracks.
void DrawTracks(const DrawWalk& walk, CSequence* sequence, CSequenceBaseTrack* last, TrackEvalNode* nodes);
void DrawAt(const DrawWalk& walk, CSequence* sequence, TrackEvalNode* nodes, bool noOrigin);

// The frame of a sprite whose frames come from its own sequence, at time t
// of that sequence; -1 when no key covers it.
float SpriteSequenceFrame(CSequence* own, float t, float direction) {
  // Working copies: wrapping moves the head and may turn the direction, and neither must reach the
  // walk.
  float head = t, dir = direction;
  bool finished = false, wrapped = false;
  Sequence_WrapHead(own, &head, &dir, &finished, &wrapped);
  // Only the last top-level track is looked at. If it is not a sprite-frames track, or has no
  // store, the answer is frame 0.
  CSequenceBaseTrack* frames = own->lastTrack;
  CKeyFrameStore* store = frames && frames->type == TRACK_SPRITE_FRAMES ? frames->GetKeyframeStore() : nullptr;
  return store ? KeyframeStore_SpriteFrameAt(store, head, own->length) : 0;
}

void DrawGraphicTrack(const DrawWalk& walk, CSequence* sequence, CSequenceBaseTrack* track, TrackEvalNode* node) {
  CKeyFrameStore* store = track->ResolveKeyframeStore();
  if (!store || !node) return;
  const int32_t index = store->FindKeyframeAt(walk.head, sequence->length);
  if (index < 0) return;
  Keyframe* k = store->keyframes[index];
  CTrackKeyBase* key = k ? k->GetFirstChannel() : nullptr;
  // Just the first channel of the key is read; a key of another kind draws nothing.
  if (!key || key->keyKind != KEY_GRAPHIC) return;
  CSprite* sprite = Sprite_Data(static_cast<CGraphicTrackKey*>(key)->spriteIndex);
  if (!sprite) return;
  const int32_t frames = sprite->m_numFrames;
  float frame = 0;
  // Below two frames the frame stays 0, which also keeps the remainders further down from dividing
  // by zero.
  if (frames >= 2) {
    const float start = std::max(walk.head, k->key);
    const float end = k->key + store->GetKeyLength(index, sequence->length);
    const float elapsed = std::min(start, end) - k->key;
    // A sequence speed of 0 counts as 1, as the rates below divide by it.
    const float speed = sequence->playbackSpeed != 0 ? sequence->playbackSpeed : 1.0f;
    // Sprite frames per sequence frame. A sprite sequence of speed type 0 at 15 inside a sequence
    // at 60 gives 0.25, one new sprite frame every four sequence frames.
    float rate;
    CSequence* own = Sprite_OwnSequence(sprite);
    if (own)
      rate = own->playbackSpeedType == 0 ? own->playbackSpeed / speed
                                         : float(own->playbackSpeed * CFrameTimer_GetFPS() / speed);
    else
      rate = sprite->m_playbackSpeed == 0 ? 1.0f
                                          : (sprite->m_playbackSpeedType == 0 ? sprite->m_playbackSpeed / speed
                                                                              : sprite->m_playbackSpeed);
    if (node->setByScript & SETBY_IMAGESPEED) rate *= node->imagespeed;
    // With a key at 10, a rate of 0.5 and four frames, the head at 16 gives t = 3 and frame 3; at
    // 20 it gives t = 5, which wraps to frame 1.
    const float t = rate * elapsed;
    // An image index set by a script wins over the elapsed time and is clamped, not wrapped: 9 on
    // a four-frame sprite holds frame 3.
    if (node->setByScript & SETBY_IMAGEINDEX) {
      frame = float(std::clamp(Saturate_ToInt32(node->imageindex), 0, frames - 1));
    } else if (own) {
      frame = SpriteSequenceFrame(own, t, walk.head < walk.lastHead ? -1.0f : 1.0f);
    } else {
      int32_t f = Saturate_ToInt32(t);
      // A negative rate counts back from the end: with four frames, -1 gives 3 and -4 gives 0,
      // where the second test keeps f from becoming 4.
      if (f < 0) {
        f = -(f % frames);  // the remainder first: -f overflows at the integers' end
        if (f) f = frames - f;
      } else if (f >= frames) {
        f %= frames;
      }
      frame = float(f);
    }
  }
  const uint32_t blend = walk.blend;
  uint32_t colour = 0;
  // Scripts may put any real in the node's colours: NaN counts as 0.
  for (int c = 0; c < 3; ++c) {
    // Multiply and add are summed before they scale the blend's byte: 0.5 and 0.25 on a byte of
    // 200 give 150. Sums beyond the range are clamped to 0..255.
    const float v = (node->colormultiply[c] + node->coloradd[c]) * float((blend >> (8 * c)) & 0xFF);
    colour |= uint32_t(std::clamp(Saturate_ToInt32(v), 0, 255)) << (8 * c);
  }
  const float a = (node->colormultiply[3] + node->coloradd[3]) * walk.alpha;
  // The comparison is false for NaN, so a NaN alpha ends as 0 and does not pass through min.
  const float alpha = a > 0 ? std::min(a, 1.0f) : 0.0f;
  // A width set by a script is in pixels and becomes a scale: 64 on a sprite 32 wide gives 2. A
  // sprite width of 0 counts as 1 to keep the division defined.
  const float xs = (node->setByScript & SETBY_WIDTH) ? node->width / float(sprite->m_width > 0 ? sprite->m_width : 1)
                                                     : 1.0f;
  const float ys = (node->setByScript & SETBY_HEIGHT)
                       ? node->height / float(sprite->m_height > 0 ? sprite->m_height : 1)
                       : 1.0f;
  SpriteDraw(sprite, frame, walk.layerX + float(sprite->m_xOrigin) * xs, walk.layerY + float(sprite->m_yOrigin) * ys,
             xs, ys, 0, colour, alpha);
}

// One key of a sequence track: its nested sequence drawn at the head's place
// inside the key, when the head (truncated) stands in the key's extent.
void DrawNestedKey(const DrawWalk& walk, CSequence* sequence, CKeyFrameStore* store, int32_t at, TrackEvalNode* node) {
  // The draw events of an earlier key may have changed the store.
  if (at < 0 || at >= store->count) return;
  Keyframe* k = store->keyframes[at];
  CTrackKeyBase* key = k ? k->GetFirstChannel() : nullptr;
  CSequence* nested =
      key && key->keyKind == KEY_SEQUENCE
          ? static_cast<CSequenceTrackKey*>(key)->GetSequence()
          : nullptr;
  // A sequence already being drawn (one that nests itself) is not entered again.
  if (!nested || TrackStack_Contains(nested) || TrackStack_Depth() >= kTrackStackLimit) return;
  // The frame, the key and the nested sequence join the path for all that is drawn inside. The
  // last of them is what the Contains test above finds when the sequence comes up again deeper
  // down.
  TrackStackEntry e1(k), e2(key), e3(nested);
  float extent = k->length;
  // A stretched key ignores its own length and runs to the next key, or to the sequence's end if
  // it is the last: keys at 10 and 30 give an extent of 20.
  if (k->stretch) extent = at + 1 < store->count ? store->keyframes[at + 1]->key - k->key : sequence->length - k->key;
  const float h = std::trunc(walk.head);
  // The end is exclusive, so neighbouring keys never both draw at one head: with the key at 10 and
  // an extent of 20, 29.7 counts as 29 and is inside, 30 is not. Keys the head has already passed
  // drop out here.
  if (!(h >= k->key && h < k->key + extent)) return;
  const float lastFrame = k->key + extent - 1;
  const float nestedPrev = std::min(std::max(walk.lastHead, k->key), lastFrame) - k->key;
  // Held at the key's last whole frame: in that example a head of 29.7 becomes 29, which is 19
  // frames into the nested sequence.
  float nestedHead = std::min(std::max(walk.head, k->key), lastFrame) - k->key;
  // Turns frames of the outer sequence into frames of the nested one. With speed type 0, a nested
  // speed of 30 in an outer 60 gives 0.5, so 19 becomes 9.5. An outer speed of 0 leaves the factor
  // at 1.
  float g = 1;
  if (sequence->playbackSpeed != 0) {
    g = nested->playbackSpeed;
    if (sequence->playbackSpeedType == 0) g /= sequence->playbackSpeed;
  }
  if (node->setByScript & SETBY_IMAGESPEED) g *= node->imagespeed;
  nestedHead *= g;
  float dir = walk.head < walk.lastHead ? -1.0f : 1.0f;
  bool finished = false, wrapped = false;
  Sequence_WrapHead(nested, &nestedHead, &dir, &finished, &wrapped);
  DrawWalk inner = walk;
  inner.head = nestedHead;
  inner.lastHead = nestedPrev * g;
  inner.direction = dir;
  // The nested sequence is drawn without subtracting its own origin, and its tracks pair with the
  // sub-nodes of this track's node.
  DrawAt(inner, nested, node->activeTracks, true);
}

// The keys the head crossed since the last frame (two ranges when it
// wrapped), each in the order crossed.
void DrawSequenceTrack(const DrawWalk& walk, CSequence* sequence, CSequenceBaseTrack* track, TrackEvalNode* node) {
  CKeyFrameStore* store = track->ResolveKeyframeStore();
  if (!store || !node) return;
  int32_t first[2], last[2];
  track->GetKeyframesInRange(walk.head, walk.lastHead, walk.direction, 1.0f, sequence, first, last);
  for (int r = 0; r < 2; ++r) {
    // A range with either end outside the store is skipped whole.
    if (first[r] < 0 || last[r] < 0 || first[r] >= store->count || last[r] >= store->count) continue;
    // The range may run downwards: first 3 and last 1 visit 3, 2, 1. The loop tests for the end
    // after drawing, so the last key is included.
    const int32_t step = first[r] <= last[r] ? 1 : -1;
    for (int32_t i = first[r];; i += step) {
      DrawNestedKey(walk, sequence, store, i, node);
      if (i == last[r]) break;
    }
  }
}

void DrawInstanceTrack(const DrawWalk& walk, CSequence* sequence, CSequenceBaseTrack* track) {
  CKeyFrameStore* store = track->ResolveKeyframeStore();
  if (!store) return;
  const int32_t at = store->FindKeyframeAt(walk.head, sequence->length);
  Keyframe* k = at >= 0 ? store->keyframes[at] : nullptr;
  if (!k) return;
  TrackStackEntry frameEntry(k);
  // Instances stand at their own positions.
  WorldScope world;
  float identity[16];
  Matrix_Identity(identity);
  // Set directly, because world.Apply would multiply onto the track matrices already in force. The
  // scope still puts those back for the sub-tracks that follow.
  Graphics_SetMatrix(kWorld, identity);
  GR_D3D_InvalidateViewBounds();
  int32_t cursor = 0;
  while (TrackKeyMap::Entry* e = k->channels->NextEntry(cursor)) {
    if (!e->value || e->value->keyKind != KEY_INSTANCE) continue;
    TrackStackEntry keyEntry(e->value);
    // The lookup uses the whole path from the root sequence to this key, so the key entry must be
    // pushed first. The same track reached through two nesting keys thus has separate instances.
    const SequenceInstanceEntry* entry = walk.instance->instancesByTrackPath.FindValue(TrackStack_View());
    if (!entry || !entry->owned || entry->instanceId < 0) continue;
    // Found by id on every pass, since the draw event of an instance drawn just before may have
    // destroyed this one.
    CInstance* inst = CInstance::Find(entry->instanceId);
    // The three flags are compared together: visible must be set, destroyed and deactivated must
    // both be clear.
    if (!inst || (inst->m_instFlags & (INSTFLAG_DESTROYED | INSTFLAG_DEACTIVATED | INSTFLAG_VISIBLE)) != INSTFLAG_VISIBLE)
      continue;
    DrawRoom_DrawInstance(inst);
  }
}

// ---- clip masks ----------------------------------------------------------------------------

// The nine render states a clip mask changes, in record order: stencil
// reference, stencil enable, stencil function, stencil pass operation,
// colour writes, depth writes, alpha test enable, reference and function.
constexpr int kMaskStates[9] = {kRS_StencilRef,        kRS_StencilEnable, kRS_StencilFunc,
                                kRS_StencilPass,       kRS_ColourWriteEnable, kRS_ZWriteEnable,
                                kRS_AlphaTestEnable,   kRS_AlphaRef,      kRS_AlphaFunc};
// Indexes into kMaskStates and StencilRecord::v alike, so the order here must match the order of
// the table above.
enum { kRef, kEnable, kFunc, kPass, kColour, kDepth, kAlphaTest, kAlphaRef, kAlphaFunc };
// Marks a state the record does not hold; Apply passes over it and leaves the render state as it
// is.
constexpr int32_t kNotSet = int32_t(0xCAFEBABE);

struct StencilRecord {
  int32_t v[9] = {kNotSet, kNotSet, kNotSet, kNotSet, kNotSet, kNotSet, kNotSet, kNotSet, kNotSet};
};
// Shared by nested masks: the number of active records tells a mask how deep it stands. saved is
// filled by the outermost mask only.
struct MaskState {
  std::vector<StencilRecord> active;  // oldest first
  StencilRecord saved;
};
MaskState g_Masks;

void SetState(int record, int32_t value) { g_RenderStateManager.SetRenderState(kMaskStates[record], value); }
void Apply(const StencilRecord& r) {
  for (int i = 0; i < 9; ++i)
    if (r.v[i] != kNotSet) SetState(i, r.v[i]);
}
void Capture(StencilRecord& r) {
  for (int i = 0; i < 9; ++i) r.v[i] = g_RenderStateManager.GetRenderState(kMaskStates[i]);
}

// The mask and the subject: stencil marks where the mask draws, the subject
// draws only there, the mask's marks are cleared again. Without both (or
// their nodes) nothing is drawn.
void DrawClipMaskTrack(const DrawWalk& walk, CSequence* sequence, CSequenceBaseTrack* track, TrackEvalNode* node) {
  CSequenceBaseTrack *mask = nullptr, *subject = nullptr;
  TrackEvalNode *maskNode = nullptr, *subjectNode = nullptr;
  TrackEvalNode* n = node ? node->activeTracks : nullptr;
  // Pairs tracks and nodes by the same rule as DrawTracks: value tracks and disabled tracks have
  // no node and must not advance n. The first mask and the first subject found are used.
  for (CSequenceBaseTrack* t = track->lastChild; t && !(mask && subject); t = t->prevSibling) {
    if ((t->type >= TRACK_REAL && t->type <= TRACK_STRING) || !t->IsEnabled()) continue;
    if (t->type == TRACK_CLIPMASK_MASK && !mask) mask = t, maskNode = n;
    if (t->type == TRACK_CLIPMASK_SUBJECT && !subject) subject = t, subjectNode = n;
    if (n) n = n->next;
  }
  // Tested before a render state is touched, so this return has nothing to undo.
  if (!mask || !subject || !maskNode || !subjectNode) return;
  MaskState& m = g_Masks;
  // Only the outermost mask captures; a nested one would save states already changed by the mask
  // around it.
  if (m.active.empty()) {
    Capture(m.saved);
    SetState(kEnable, 1);
  }
  StencilRecord record;
  // The depth of nesting serves as the stencil value: 1 for an outermost mask, 2 for one inside
  // it.
  record.v[kRef] = int32_t(m.active.size()) + 1;
  record.v[kFunc] = 5;
  record.v[kPass] = 3;
  record.v[kColour] = 0;
  record.v[kDepth] = 0;
  Apply(record);
  m.active.push_back(record);
  // When the caller already has the alpha test on, its settings stay untouched through all three
  // passes.
  const bool alphaOff = m.saved.v[kAlphaTest] == 0;
  auto alphaTestOn = [&] {
    if (!alphaOff) return;
    SetState(kAlphaTest, 1);
    SetState(kAlphaRef, 0);
    SetState(kAlphaFunc, 5);
  };
  auto drawChildren = [&](CSequenceBaseTrack* t, TrackEvalNode* tn) {
    // DrawTracks skips mask and subject tracks, so their place in the path is pushed here. Their
    // own node matrix is not applied: the children draw under the clip mask's.
    TrackStackEntry entry(t);
    DrawTracks(walk, sequence, t->lastChild, tn->activeTracks);
  };
  alphaTestOn();
  drawChildren(mask, maskNode);
  const bool outer = m.active.size() < 2;
  SetState(kPass, 7);
  SetState(kFunc, outer ? 4 : 3);
  SetState(kColour, outer ? m.saved.v[kColour] : 0);
  SetState(kDepth, outer ? m.saved.v[kDepth] : 0);
  if (alphaOff) {
    SetState(kAlphaTest, 0);
    SetState(kAlphaRef, m.saved.v[kAlphaRef]);
    SetState(kAlphaFunc, m.saved.v[kAlphaFunc]);
  }
  drawChildren(subject, subjectNode);
  alphaTestOn();
  SetState(kPass, 2);
  SetState(kFunc, 3);
  SetState(kColour, 0);
  SetState(kDepth, 0);
  // The mask's tracks are drawn twice per frame in all, so draw events of instances inside a mask
  // also run twice.
  drawChildren(mask, maskNode);
  const StencilRecord oldest = m.active.front();
  m.active.erase(m.active.begin());
  Apply(oldest);
  // The record holds five states; the other four come back only through this full restore, once no
  // mask is active.
  if (m.active.empty()) Apply(m.saved);
}

void DrawTracks(const DrawWalk& walk, CSequence* sequence, CSequenceBaseTrack* last, TrackEvalNode* nodes) {
  TrackEvalNode* node = nodes;
  for (CSequenceBaseTrack* track = last; track; track = track->prevSibling) {
    // Value tracks and disabled tracks have no node, so they are passed over before the node list
    // advances.
    if (track->type >= TRACK_REAL && track->type <= TRACK_STRING) continue;
    if (!track->IsEnabled()) continue;
    TrackEvalNode* own = node;
    // Advanced before the visibility test: a hidden track still has a node, and leaving it in
    // place would give each later sibling the wrong matrix.
    if (node) node = node->next;
    // Hides the sub-tracks as well, since they are reached only from this pass of the loop.
    if (!track->IsVisible()) continue;
    // A mask or subject is drawn by its clip mask.
    if (track->type == TRACK_CLIPMASK_MASK || track->type == TRACK_CLIPMASK_SUBJECT) continue;
    TrackStackEntry entry(track);
    WorldScope world;
    if (own) world.Apply(own->matrix);
    switch (track->type) {
      case TRACK_GRAPHIC: DrawGraphicTrack(walk, sequence, track, own); break;
      case TRACK_SEQUENCE: DrawSequenceTrack(walk, sequence, track, own); break;
      case TRACK_CLIPMASK: DrawClipMaskTrack(walk, sequence, track, own); break;
      case TRACK_INSTANCE: DrawInstanceTrack(walk, sequence, track); break;
      default: break;
    }
    // Drawn after the track itself and while its matrix is still in force. Track types without a
    // case above only group and move their sub-tracks.
    if (track->lastChild) DrawTracks(walk, sequence, track->lastChild, own ? own->activeTracks : nullptr);
  }
}

void DrawAt(const DrawWalk& walk, CSequence* sequence, TrackEvalNode* nodes, bool noOrigin) {
  WorldScope world;
  if (!noOrigin && (sequence->xorigin != 0 || sequence->yorigin != 0)) {
    float m[16];
    Matrix_Identity(m);
    m[12] = -sequence->xorigin;
    m[13] = -sequence->yorigin;
    world.Apply(m);
  }
  DrawTracks(walk, sequence, sequence->lastTrack, nodes);
}

}  // namespace

void Layer_DrawSequence(const int area[4], CLayer* layer, CLayerSequenceElement* e) {
  (void)area;
  CSequenceInstance* inst = CSequenceManager::GetInstance(e->m_instanceId);
  // Without evaluation nodes there are no matrices or values to draw with, so the element is left
  // out.
  if (!inst || !inst->firstEvalNode) return;
  CSequence* sequence = CSequenceManager::GetSequence(inst->sequenceIndex);
  if (!sequence) return;
  WorldScope world;
  // An element at the origin, unturned and unscaled, needs no matrix of its own.
  if (e->m_x != 0 || e->m_y != 0 || e->m_angle != 0 || e->m_xscale != 1 || e->m_yscale != 1) {
    float r[16], m[16];
    Matrix_RotationZ(r, e->m_angle);
    Matrix_Identity(m);
    // Each axis of the rotation is scaled by its own factor, so a point is scaled first, then
    // turned, then moved: with xscale 2, angle 0 and x 100, a point at 10 lands at 120.
    m[0] = e->m_xscale * r[0], m[1] = e->m_xscale * r[1];
    m[4] = e->m_yscale * r[4], m[5] = e->m_yscale * r[5];
    m[12] = e->m_x, m[13] = e->m_y;
    world.Apply(m);
  }
  // The root of every path below; it also stops a nested key from entering this same sequence
  // again.
  TrackStackEntry entry(sequence);
  const DrawWalk walk{layer->m_x, layer->m_y, e->m_blend, e->m_alpha, inst, inst->headPosition, inst->lastHeadPosition,
                      inst->headDirection};
  DrawAt(walk, sequence, inst->firstEvalNode, false);
}
