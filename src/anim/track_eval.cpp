/*
 * Turns a sequence's tracks at a given head into the tree of evaluation nodes. EvaluateTracks
 * walks a track list and, for each enabled track that is no parameter track, reads the parameter
 * children into a node, adds the asset's origin, builds the local matrix and merges in the
 * parent's values. It then recurses into child tracks, and through EvaluateSequenceTrack into
 * nested sequences, with the node as parent. The steps depend on this order: origins must be final
 * before the matrix is built, and a parent must be complete before its children read it.
 */
#include "anim/track_eval.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "anim/parameter_track.h"
#include "anim/sequence.h"
#include "anim/sequence_properties.h"
#include "anim/sequence_track.h"
#include "assets/sprite.h"
#include "base/matrix.h"
#include "base/saturate.h"
#include "value/gc.h"

namespace {

// Masking with 31 keeps the shift defined for a sub type outside 0 to 31.
constexpr uint32_t Bit(int32_t id) { return 1u << (id & 31); }

// The rows of the parameter table: which sub types fill which fields.
enum class Row { None, Gain, Pitch, Falloff, Rotation, BlendAdd, BlendMultiply, Position, Scale, Origin, ImageSpeed,
                 ImageIndex, Width, Height };

struct RowInfo {
  Row row;
  // Sub types that write the same field share their bits: rotation and image angle each set both,
  // so either one counts as set when an apply-once track of the other is met.
  uint32_t bits;        // setMask bits the row sets
  uint8_t scriptBits;   // setByScript bits it sets
  bool colourTracks;    // colour tracks evaluate it too
};

RowInfo RowOf(int32_t subType) {
  switch (subType) {
    case PARAM_GAIN: return {Row::Gain, Bit(PARAM_GAIN), 0, false};
    case PARAM_PITCH: return {Row::Pitch, Bit(PARAM_PITCH), 0, false};
    case PARAM_FALLOFF: return {Row::Falloff, Bit(PARAM_FALLOFF), 0, false};
    case PARAM_ROTATION:
    case PARAM_IMAGE_ANGLE: return {Row::Rotation, Bit(PARAM_ROTATION) | Bit(PARAM_IMAGE_ANGLE), 0, true};
    case PARAM_BLEND_ADD: return {Row::BlendAdd, Bit(PARAM_BLEND_ADD), 0, true};
    case PARAM_BLEND_MULTIPLY:
    case PARAM_IMAGE_BLEND:
      return {Row::BlendMultiply, Bit(PARAM_BLEND_MULTIPLY) | Bit(PARAM_IMAGE_BLEND), 0, true};
    case PARAM_POSITION: return {Row::Position, Bit(PARAM_POSITION), 0, true};
    case PARAM_SCALE: return {Row::Scale, Bit(PARAM_SCALE), 0, true};
    case PARAM_ORIGIN: return {Row::Origin, Bit(PARAM_ORIGIN), 0, true};
    case PARAM_IMAGE_SPEED: return {Row::ImageSpeed, Bit(PARAM_IMAGE_SPEED), SETBY_IMAGESPEED, false};
    case PARAM_IMAGE_INDEX: return {Row::ImageIndex, Bit(PARAM_IMAGE_INDEX), SETBY_IMAGEINDEX, false};
    case PARAM_WIDTH: return {Row::Width, Bit(PARAM_WIDTH), SETBY_WIDTH, true};
    case PARAM_HEIGHT: return {Row::Height, Bit(PARAM_HEIGHT), SETBY_HEIGHT, true};
    default: return {Row::None, 0, 0, false};
  }
}

// A parameter channel's value through the link chain: a real track gives its
// value, a colour track its packed colour as a number. False when the chain
// ends at a track that is no parameter track, or the read fails.
bool EvaluateParameterTrack(CSequenceBaseTrack* track, int32_t channel, float head, float length, double* out) {
  CSequenceBaseTrack* last = track->LinkChainEnd(true);
  // The cast below is valid for these two types alone, so the end of the chain is tested, not the
  // track the caller passed.
  if (last->type != TRACK_REAL && last->type != TRACK_COLOUR) return false;
  return static_cast<CSequenceParameterTrack*>(last)->Evaluate(channel, head, length, out);
}

// A real track's value stands for a colour as a whole number.
uint32_t PackedColour(double v) { return uint32_t(Saturate_ToInt<int64_t>(v) & 0xFFFFFFFF); }

// The lowest byte is red and the highest alpha: 0xFF0080FF gives red 1, green about 0.502, blue 0
// and alpha 1.
void Unpack(uint32_t colour, float out[4]) {
  out[0] = float(colour & 0xFF) / 255.0f;
  out[1] = float((colour >> 8) & 0xFF) / 255.0f;
  out[2] = float((colour >> 16) & 0xFF) / 255.0f;
  out[3] = float((colour >> 24) & 0xFF) / 255.0f;
}

// Walks from lastChild along prevSibling, so when two ordinary tracks set the same field, the one
// reached last wins. An apply-once track is skipped while its keepMask bit stands, and it does not
// overwrite a field already set in this pass. Apart from the origin, fields are not reset here,
// which is what lets an applied value live on.
void EvaluateParameters(CSequenceBaseTrack* track, float head, float length, TrackEvalNode* node, uint32_t inherited) {
  // An origin is never kept, because xorigin and yorigin are zeroed on every evaluation and a kept
  // one would be lost.
  const uint32_t mask = inherited & ~Bit(PARAM_ORIGIN);
  node->keepMask &= mask;
  uint32_t keep = node->keepMask;
  node->xorigin = node->yorigin = 0;
  node->setMask = 0;
  node->setByScript = 0;
  for (CSequenceBaseTrack* child = track->lastChild; child; child = child->prevSibling) {
    if (child->type < TRACK_REAL || child->type > TRACK_STRING || !child->IsEnabled()) continue;
    const uint32_t bit = Bit(child->subType);
    if (child->applyOnce) {
      if (keep & bit) continue;
      // When an ordinary track has already set the parameter, the bit stays clear, since the
      // apply-once value will not be used. An ordinary track met later clears it again.
      if (!(node->setMask & bit)) keep |= bit;
    } else {
      keep &= ~bit;
    }
    const RowInfo info = RowOf(child->subType);
    const bool evaluates = child->type == TRACK_REAL || (child->type == TRACK_COLOUR && info.colourTracks);
    if (info.row == Row::None || !evaluates) continue;
    if (child->applyOnce && (node->setMask & info.bits)) continue;
    double v;
    auto read = [&](int32_t channel, float* field) {
      if (EvaluateParameterTrack(child, channel, head, length, &v)) *field = float(v);
    };
    // Unlike the plain fields, which a failed read leaves as they were, a colour falls back to its
    // start value. The callers pass the neutral ones: 0 for adding, all ones for multiplying.
    auto readColour = [&](uint32_t start, float* fields) {
      uint32_t colour = start;
      if (EvaluateParameterTrack(child, 0, head, length, &v)) colour = PackedColour(v);
      Unpack(colour, fields);
    };
    switch (info.row) {
      case Row::Gain: read(0, &node->gain); break;
      case Row::Pitch: read(0, &node->pitch); break;
      case Row::Falloff: read(0, &node->falloff); break;
      case Row::Rotation: read(0, &node->rotation); break;
      case Row::BlendAdd: readColour(0, node->coloradd); break;
      case Row::BlendMultiply: readColour(0xFFFFFFFF, node->colormultiply); break;
      case Row::Position: read(0, &node->posx), read(1, &node->posy); break;
      case Row::Scale: read(0, &node->scalex), read(1, &node->scaley); break;
      case Row::Origin: read(0, &node->xorigin), read(1, &node->yorigin); break;
      case Row::ImageSpeed: read(0, &node->imagespeed); break;
      case Row::ImageIndex: read(0, &node->imageindex); break;
      case Row::Width: read(0, &node->width); break;
      case Row::Height: read(0, &node->height); break;
      case Row::None: break;
    }
    node->setMask |= info.bits;
    node->setByScript |= info.scriptBits;
  }
  node->keepMask = keep & mask;
}

// The node takes what its parent set and it did not, and combines what both
// set.
void InheritFromParent(TrackEvalNode* node, const TrackEvalNode* parent) {
  const uint32_t own = node->setMask, theirs = parent->setMask;
  node->setMask = own | theirs;
  // Copies when the parent set the value and the node did not; otherwise combines, also when just
  // the node set it. Parent gain 0.5 and own gain 0.8 give 0.4, while image indices add, so 2 and
  // 3 give 5. Position, rotation and scale have no group because they reach the children through
  // the matrices.
  auto group = [&](uint32_t bits, auto&& copy, auto&& combine) {
    if (!((own | theirs) & bits)) return;
    if (theirs & bits & ~own)
      copy();
    else
      combine();
  };
  group(
      Bit(PARAM_BLEND_MULTIPLY) | Bit(PARAM_IMAGE_BLEND),
      [&] { std::memcpy(node->colormultiply, parent->colormultiply, sizeof node->colormultiply); },
      [&] {
        for (int i = 0; i < 4; ++i) node->colormultiply[i] *= parent->colormultiply[i];
      });
  group(
      Bit(PARAM_BLEND_ADD), [&] { std::memcpy(node->coloradd, parent->coloradd, sizeof node->coloradd); },
      [&] {
        for (int i = 0; i < 4; ++i) node->coloradd[i] += parent->coloradd[i];
      });
  group(Bit(PARAM_GAIN), [&] { node->gain = parent->gain; }, [&] { node->gain *= parent->gain; });
  group(Bit(PARAM_PITCH), [&] { node->pitch = parent->pitch; }, [&] { node->pitch *= parent->pitch; });
  group(Bit(PARAM_FALLOFF), [&] { node->falloff = parent->falloff; }, [&] { node->falloff *= parent->falloff; });
  group(Bit(PARAM_IMAGE_SPEED), [&] { node->imagespeed = parent->imagespeed; },
        [&] { node->imagespeed *= parent->imagespeed; });
  group(Bit(PARAM_IMAGE_INDEX), [&] { node->imageindex = parent->imageindex; },
        [&] { node->imageindex += parent->imageindex; });
}

}  // namespace

// ---- nodes -----------------------------------------------------------------------------------

TrackEvalNode::TrackEvalNode() {
  m_objectKind = OBJKIND_TRACK_EVAL_NODE;
  Sequence_InitEvalNodeProperties(this);
  // The matrix member has no initialiser of its own, so it is given a defined value here.
  Matrix_Identity(matrix);
}

// Pushes the objects this node refers to, so that the collector keeps them while the node is
// reachable. A new pointer member to a collected object needs a push here as well as a write
// barrier where it is stored.
bool TrackEvalNode::Mark(uint32_t* bitmap, int bitCount) {
  if (!KXObjectBase::Mark(bitmap, bitCount)) return false;
  if (track) {
    GC_PushMarkList(track, false);
    if (track->type == TRACK_SEQUENCE && assetSequence) GC_PushMarkList(assetSequence, false);
  }
  if (next) GC_PushMarkList(next, false);
  if (parent) GC_PushMarkList(parent, false);
  if (activeTracks) GC_PushMarkList(activeTracks, false);
  return true;
}

bool TrackEvalNode::IsSetByScript(int32_t id) const {
  switch (id) {
    case PARAM_IMAGE_SPEED: return setByScript & SETBY_IMAGESPEED;
    case PARAM_IMAGE_INDEX: return setByScript & SETBY_IMAGEINDEX;
    case PARAM_WIDTH: return setByScript & SETBY_WIDTH;
    case PARAM_HEIGHT: return setByScript & SETBY_HEIGHT;
    // The origin has a single parameter id, 16, but one script bit per axis, so 24 and 25 stand
    // for x and y here.
    case 24: return setByScript & SETBY_XORIGIN;
    case 25: return setByScript & SETBY_YORIGIN;
    default: return false;
  }
}

// The cursor points at a link, either a first-child link or the previous node's next, so storing
// through it attaches a new node without a special case for the first. Nodes are matched by
// position and not by track, which is why EvaluateTracks sets node->track on every pass.
TrackEvalNode* TrackEvalNode_GetOrCreate(KXObjectBase* parentObject, TrackEvalNode**& cursor) {
  TrackEvalNode* node = *cursor;
  if (!node) {
    node = new TrackEvalNode();
    if (parentObject && parentObject->m_objectKind == OBJKIND_TRACK_EVAL_NODE) {
      node->parent = static_cast<TrackEvalNode*>(parentObject);
      GC_WriteBarrier(node, node->parent);
    }
    GC_WriteBarrier(parentObject, node);
    *cursor = node;
  }
  cursor = &node->next;
  return node;
}

// Places the origin point on the position whatever the scale and rotation. With position (100,
// 50), scale 2, no rotation and origin (8, 8), the translation is (84, 34), and the point (8, 8)
// maps to (16 + 84, 16 + 34) = (100, 50).
void Sequence_BuildNodeMatrix(float out[16], float posx, float posy, float scalex, float scaley, float rotation,
                              float xorigin, float yorigin) {
  float r[16];
  Matrix_RotationZ(r, rotation);
  // Scale then rotate: the rows of S x R.
  const float a = scalex * r[0], b = scalex * r[1], c = scaley * r[4], d = scaley * r[5];
  Matrix_Identity(out);
  out[0] = a, out[1] = b, out[4] = c, out[5] = d;
  // The origin is moved to 0 first, the position last.
  out[12] = -xorigin * a - yorigin * c + posx;
  out[13] = -xorigin * b - yorigin * d + posy;
}

// ---- walks -------------------------------------------------------------------------------------

void CSequenceManager::EvaluateTracks(const TrackWalk& walk, TrackEvalNode** cursor, KXObjectBase* parentObject,
                                      float transform[16], CSequenceBaseTrack* parentTrack,
                                      CSequenceBaseTrack* firstTrack, bool forced) {
  const float length = walk.sequence->length;
  for (CSequenceBaseTrack* track = firstTrack; track; track = track->prevSibling) {
    if ((track->type >= TRACK_REAL && track->type <= TRACK_STRING) || !track->IsEnabled()) continue;
    const TrackStackEntry onTrack(track);
    TrackEvalNode* node = TrackEvalNode_GetOrCreate(parentObject, cursor);
    node->track = track;
    GC_WriteBarrier(node, track);
    const bool changed = forced || node->lastHead != walk.head;
    if (changed) {
      // A child may keep an applied value where its parent keeps the same parameter or did not set
      // it. If the parent set gain afresh, the child's gain must be read again, because
      // InheritFromParent multiplies into that field and would otherwise compound it. A node
      // without a parent has no such limit.
      const uint32_t inherited = node->parent ? node->parent->keepMask | ~node->parent->setMask : ~0u;
      EvaluateParameters(track, walk.head, length, node, inherited);
      node->lastHead = walk.head;
    }
    if (track->type == TRACK_GRAPHIC) EvaluateGraphicTrack(walk, node, track, changed);
    // Phase 0 adds the nested sequence's origin and so has to come before the matrix; phase 1
    // walks the nested tracks and needs the finished transform.
    if (track->type == TRACK_SEQUENCE) EvaluateSequenceTrack(walk, node, transform, track, 0, changed);
    if (changed) {
      Sequence_BuildNodeMatrix(node->matrix, node->posx, node->posy, node->scalex, node->scaley, node->rotation,
                               node->xorigin, node->yorigin);
      if (node->parent) {
        // The parent's matrix subtracts its origin, so adding it back here makes the child's
        // position count from that origin. Bit 0 of the parent track's traits turns this off. The
        // additions cannot pile up, since the matrix was just rebuilt.
        if (!(parentTrack && (parentTrack->traits & 1))) {
          node->matrix[12] += node->parent->xorigin;
          node->matrix[13] += node->parent->yorigin;
        }
        InheritFromParent(node, node->parent);
      }
    }
    // One transform array is shared by the whole recursion, so it is restored after each track to
    // give the next sibling the same start. The product is made even for an unchanged node,
    // because the transform handed in may differ.
    float saved[16];
    std::memcpy(saved, transform, sizeof saved);
    Matrix_Multiply(transform, node->matrix, saved);
    if (track->type == TRACK_AUDIO) EvaluateAudioTrack(walk, node, transform, track);
    if (track->type == TRACK_SEQUENCE) EvaluateSequenceTrack(walk, node, transform, track, 1, changed);
    if (track->type == TRACK_INSTANCE) EvaluateInstanceTrack(walk, node, transform, track);
    if (track->lastChild)
      EvaluateTracks(walk, &node->activeTracks, node, transform, track, track->lastChild, changed);
    std::memcpy(transform, saved, sizeof saved);
  }
}

void CSequenceManager::EvaluateGraphicTrack(const TrackWalk& walk, TrackEvalNode* node, CSequenceBaseTrack* track,
                                            bool recomputed) {
  // Cleared first, so that each early return below leaves the node pointing at no sprite.
  node->assetIndex = -1;
  CKeyFrameStore* store = track->ResolveKeyframeStore();
  if (!store) return;
  const int32_t i = store->FindKeyframeAt(walk.head, walk.sequence->length);
  if (i < 0) return;
  CTrackKeyBase* key = store->keyframes[i]->GetFirstChannel();
  if (!key || key->keyKind != KEY_GRAPHIC) return;
  const int32_t sprite = static_cast<CGraphicTrackKey*>(key)->spriteIndex;
  if (!Sprite_Exists(sprite)) return;
  node->assetIndex = sprite;
  // The origin was set back to 0 by the recomputation; adding it in any
  // other pass would add it again.
  if (!recomputed) return;
  const CSprite* s = Sprite_Data(sprite);
  if (!(node->setByScript & SETBY_XORIGIN)) node->xorigin += float(s->m_xOrigin);
  if (!(node->setByScript & SETBY_YORIGIN)) node->yorigin += float(s->m_yOrigin);
}

void CSequenceManager::EvaluateSequenceTrack(const TrackWalk& walk, TrackEvalNode* node, float transform[16],
                                             CSequenceBaseTrack* track, int32_t phase, bool recomputed) {
  // Both phases clear the result and phase 1 alone fills it in, so a head outside the visited
  // frames' spans leaves no nested sequence on the node.
  node->assetIndex2 = -1;
  node->assetSequence = nullptr;
  CKeyFrameStore* store = track->ResolveKeyframeStore();
  if (!store) return;
  int32_t first[2], last[2];
  track->GetKeyframesInRange(walk.head, walk.lastHead, walk.direction, 1.0f, walk.sequence, first, last);
  CSequence* outer = walk.sequence;
  for (int k = 0; k < 2; ++k) {
    if (first[k] == -1) continue;
    const int32_t step = first[k] <= last[k] ? 1 : -1;
    // The range includes last[k] and may run downwards, so the exit test sits at the end of the
    // body. A continue in this loop would skip that test and run past the range.
    for (int32_t i = first[k];; i += step) {
      Keyframe* frame = store->keyframes[i];
      CTrackKeyBase* key = frame->GetFirstChannel();
      CSequence* nested = key && key->keyKind == KEY_SEQUENCE
                              ? static_cast<CSequenceTrackKey*>(key)->GetSequence()
                              : nullptr;
      // A sequence already being walked (one that nests itself) is not
      // entered again, nor is a chain nested past the stack's bound.
      if (nested && !TrackStack_Contains(nested) && TrackStack_Depth() < kTrackStackLimit) {
        const TrackStackEntry onFrame(frame), onKey(key), onNested(nested);
        float span = frame->length;
        // A stretched frame lasts until the next key, or to the end of the outer sequence if it is
        // the last: keys at 10 and 40 give the first a span of 30.
        if (frame->stretch) span = (i + 1 < store->count ? store->keyframes[i + 1]->key : outer->length) - frame->key;
        const float at = std::trunc(walk.head);
        if (frame->key <= at && at < frame->key + span) {
          if (phase == 0) {
            if (recomputed) {
              if (!node->IsSetByScript(24)) node->xorigin += nested->xorigin;
              if (!node->IsSetByScript(25)) node->yorigin += nested->yorigin;
            }
          } else {
            node->assetIndex2 = nested->index;
            node->assetSequence = nested;
            GC_WriteBarrier(node, nested);
            // Both heads are clamped to the frame and made relative to its key. With key 10 and
            // span 30 the end is 39, so a head of 39.7 gives 29, and a last head of 9 gives 0.
            const float end = frame->key + span - 1.0f;
            const float h = std::min(end, std::max(walk.head, frame->key)) - frame->key;
            const float l = std::min(end, std::max(walk.lastHead, frame->key)) - frame->key;
            // Converts outer frames to nested ones. With playbackSpeedType 0, nested speed 30 and
            // outer speed 60 the rate is 0.5, so 20 frames into the key becomes nested head 10. An
            // outer speed of 0 keeps the rate at 1 and avoids the division.
            float rate = 1.0f;
            if (outer->playbackSpeed != 0) {
              rate = nested->playbackSpeed;
              if (outer->playbackSpeedType == 0) rate /= outer->playbackSpeed;
            }
            TrackWalk inner{walk.element, walk.instance, nested, rate * h, rate * l,
                            walk.head < walk.lastHead ? -1.0f : 1.0f};
            bool finished = false, wrapped = false;
            // Wrapping may change the inner head and direction, so it has to come before the
            // nested walk. The two flags are required by the call but not used here.
            Sequence_WrapHead(nested, &inner.head, &inner.direction, &finished, &wrapped);
            EvaluateTracks(inner, &node->activeTracks, node, transform, track, nested->lastTrack, recomputed);
          }
        }
      }
      if (i == last[k]) break;
    }
  }
}
