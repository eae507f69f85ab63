// Track evaluation: every frame a playing sequence instance evaluates its
// sequence's tracks at its head into a tree of evaluation nodes
// (TrackEvalNode, object kind 17, class "SequenceEvalNode"), one node per
// enabled track that is not a parameter track, in the shape of the track
// tree. A node holds what its track's parameter children evaluated to, a
// local matrix built from them, what the track points at this frame, and
// its links. Nodes are made on first use and reused by position; a node is
// recomputed only when the head moved since its last evaluation or its
// parent was recomputed. Drawing and scripts read the nodes.
#pragma once
#include <cstdint>

#include "anim/sequence_object.h"

class CSequence;
class CSequenceBaseTrack;
class CSequenceInstance;
struct SequenceElementInfo;

// Parameter ids are the tracks' sub types; setMask and keepMask hold bit
// 1 << id.
enum : int32_t {
  PARAM_GAIN = 5,
  PARAM_PITCH = 6,
  PARAM_FALLOFF = 7,
  PARAM_ROTATION = 8,
  PARAM_BLEND_ADD = 9,
  PARAM_BLEND_MULTIPLY = 10,
  PARAM_POSITION = 14,
  PARAM_SCALE = 15,
  PARAM_ORIGIN = 16,
  PARAM_IMAGE_SPEED = 17,
  PARAM_IMAGE_INDEX = 18,
  PARAM_IMAGE_ANGLE = 19,
  PARAM_IMAGE_BLEND = 20,
  PARAM_WIDTH = 22,
  PARAM_HEIGHT = 23,
};

// setByScript bits: values evaluation leaves to the script (origin) or that
// a parameter track set (image speed and index, width, height).
enum : uint8_t {
  SETBY_XORIGIN = 0x01,
  SETBY_YORIGIN = 0x02,
  SETBY_IMAGESPEED = 0x04,
  SETBY_IMAGEINDEX = 0x08,
  SETBY_WIDTH = 0x10,
  SETBY_HEIGHT = 0x20,
};

class TrackEvalNode final : public CSequenceBaseClass {
 public:
  TrackEvalNode();
  bool Mark(uint32_t* bitmap, int bitCount) override;
  // Answers for ids 17, 18, 22, 23, 24 (x origin) and 25 (y origin).
  bool IsSetByScript(int32_t id) const;

  CSequenceBaseTrack* track = nullptr;
  float matrix[16];
  float lastHead = -1.0f;
  uint8_t setByScript = 0;
  uint32_t keepMask = 0;
  uint32_t setMask = 0;
  float posx = 0, posy = 0;
  float rotation = 0;
  float scalex = 1, scaley = 1;
  float colormultiply[4] = {1, 1, 1, 1};  // red, green, blue, alpha
  float coloradd[4] = {0, 0, 0, 0};
  float xorigin = 0, yorigin = 0;
  float gain = 1, pitch = 1, falloff = 0;
  float width = 0, height = 0;
  float imageindex = 0, imagespeed = 1;
  // What the track points at: a sprite (graphic), an emitter (audio), an
  // instance id (instance), a nested sequence's slot (sequence track).
  int32_t assetIndex = -1;
  // The voice of the current audio key, or the nested sequence's slot.
  int32_t assetIndex2 = -1;
  // The nested sequence of a sequence track.
  CSequence* assetSequence = nullptr;
  TrackEvalNode* next = nullptr;
  TrackEvalNode* parent = nullptr;
  TrackEvalNode* activeTracks = nullptr;  // first child
};

// The node at the cursor, made when the cursor's link is empty; the cursor
// moves to the node's `next`. A new node's parent is the parent object when
// that is a node.
TrackEvalNode* TrackEvalNode_GetOrCreate(KXObjectBase* parentObject, TrackEvalNode**& cursor);

// The local matrix: minus the origin, scaled, rotated (degrees), moved to
// the position (row vectors).
void Sequence_BuildNodeMatrix(float out[16], float posx, float posy, float scalex, float scaley, float rotation,
                              float xorigin, float yorigin);

// What one walk of a track list is about: the element and sequence
// instance being played, the sequence whose tracks these are, the heads.
struct TrackWalk {
  const SequenceElementInfo* element;
  CSequenceInstance* instance;
  CSequence* sequence;
  float head, lastHead, direction;
};
