// Sequences (object kind 7, class "Sequence"), their running instances
// (kind 8, class "SequenceInstance") and the sequence manager's tables: the
// sequences of the game and the instances playing on sequence layer
// elements. Both tables hold their entries as collector roots; an object's
// `index` is its slot.
//
// A sequence instance keeps what it made for its audio and instance tracks
// in two maps keyed by track path (anim/track_stack.h); deleting it stops
// its voices, frees its emitters and releases (or destroys, when it made
// them) its game instances.
#pragma once
#include <cstddef>
#include <cstdint>

#include "anim/keyframe_store.h"
#include "anim/slot_ref.h"
#include "anim/track_stack.h"

class CRoom;
class CSequenceBaseTrack;
class TrackEvalNode;
class CInstance;
struct TrackWalk;

enum : int32_t { SEQUENCE_LOOP_ONCE = 0, SEQUENCE_LOOP = 1, SEQUENCE_PINGPONG = 2 };

class CSequence final : public CSequenceBaseClass {
 public:
  CSequence();
  ~CSequence() override;
  bool Mark(uint32_t* bitmap, int bitCount) override;

  // Appends a top-level track (null is ignored).
  void AddTrack(CSequenceBaseTrack* track);
  // The distinct object indices its instance tracks place, nested sequences
  // included, in the order met; the caller frees the array.
  int32_t* GetInstanceObjects(int32_t* count);

  int32_t index = -1;
  uint64_t generation = 0;  // the table's generation when it took its slot (anim/slot_ref.h)
  char* name = nullptr;  // owned
  int32_t loopmode = SEQUENCE_LOOP_ONCE;
  float playbackSpeed = 30.0f;
  int32_t playbackSpeedType = 0;  // 0 frames per second, 1 frames per game frame
  float length = 0;
  float xorigin = 0, yorigin = 0;
  float volume = 1.0f;
  uint8_t fromGameFile = 0;
  CKeyFrameStore* messageEventKeyframes;
  CKeyFrameStore* momentKeyframes;
  CSequenceBaseTrack* lastTrack = nullptr;
  CSequenceBaseTrack* firstTrack = nullptr;
  int32_t functionIdCount = 0;
  CHashMap<int32_t, int32_t> eventFunctionIds{128};  // event index -> function id
};

// What an audio key's voice is doing: the voice (-1 none), the direction it
// plays in, its emitter.
struct SequenceAudioEntry {
  int32_t voice = -1;
  int32_t direction = 1;
  int32_t emitter = -1;
};
// The game instance of an instance key: the key, the object an override put
// in its place (-1 none), the instance's id (-1 none), and whether the
// sequence made the instance (it then destroys it with itself).
struct SequenceInstanceEntry {
  class CInstanceTrackKey* key = nullptr;
  int32_t overrideObject = -1;
  int32_t instanceId = -1;
  uint8_t owned = 0;
};

class CSequenceInstance final : public CSequenceBaseClass {
 public:
  CSequenceInstance();
  bool Mark(uint32_t* bitmap, int bitCount) override;
  // Stops every voice and frees every emitter.
  void PreFree() override;

  void StopSounds();
  void ReleaseInstances();
  // Mode 0 releases the game instances from the sequence, 1 puts them under
  // this instance, any other marks them in a sequence with no instance.
  void SetInstancesControlled(int32_t mode);
  void Pause();
  void Resume();
  // The start: emitters for every sound key, game instances for every
  // instance key (filter -1, replacement -1), or an override of the object
  // `filter` (-3 every object) by `replacement` (an instance id above 9999,
  // else an object index). The sequence is on the track stack.
  void CreateTrackEmitters(CSequenceBaseTrack* firstTrack);
  void CreateTrackInstances(CSequenceBaseTrack* firstTrack, int32_t filter, int32_t replacement, int32_t layerId);

  int32_t index = -1;
  TrackEvalNode* firstEvalNode = nullptr;
  int32_t sequenceIndex = -1;
  float headPosition = 0;
  float lastHeadPosition = 0;
  float headDirection = 1.0f;
  float speedScale = 1.0f;
  float volume = 1.0f;
  uint8_t paused = 0;
  uint8_t finished = 0;
  uint8_t started = 0;
  uint8_t destroying = 0;  // its destroy event is running
  int32_t cachedElementId = -1;  // the layer element last found playing it
  TrackPathMap<SequenceAudioEntry> audioByTrackPath{8};
  TrackPathMap<SequenceInstanceEntry> instancesByTrackPath{8};
};

// The sequence manager: its tables and its per-frame work.
class CSequenceManager {
 public:
  static CSequence* GetSequence(int32_t index);
  // The sequence a reference names: null once that sequence was destroyed,
  // whatever its slot holds now.
  static CSequence* GetSequence(SlotRef ref);
  static CSequenceInstance* GetInstance(int32_t index);
  // A new object in the first free slot (the array doubles from 1 when
  // full), made a collector root.
  static CSequence* CreateSequence();
  static CSequenceInstance* CreateInstance();
  // Empties the slot (a live count drops only for an object the table
  // holds) and hands the object to the collector; an instance first
  // releases its game instances and stops its voices. A sequence's
  // generation advances, its instances are told, and its top-level tracks
  // leave its list (free to join another).
  static void DeleteSequence(CSequence* sequence);
  static void DeleteInstance(CSequenceInstance* instance);
  static CSequence* FindSequenceByName(const char* name);
  static bool ContainsSequence(const KXObjectBase* object);
  // Removes both tables' entries from the roots and empties the tables.
  static void Clear();

  // One frame of every sequence element of the room.
  static void UpdateRoom(CRoom* room);
  // Calls one event member of the instance's sequence (create 0, destroy
  // 1, step 3 with subtype 0 to 2, clean-up 12).
  static void PerformInstanceEvent(CSequenceInstance* instance, int32_t type, int32_t subtype);
  // The step (3, 0 to 2) and async (7, 75 and 76) events of the sequences of
  // the room's playing sequence elements.
  static void PerformRoomEvent(CRoom* room, int32_t type, int32_t subtype);
  // A "Sequence" layer at depth 0 with an element for each listed sequence
  // (an s32 count, then the indices) that exists.
  static void AddRoomSequences(CRoom* room, const uint8_t* list);

  // Evaluation (anim/track_eval.cpp, the audio and instance tracks in
  // anim/sequence_manager.cpp). A walk evaluates a track list from
  // `firstTrack` back through the previous siblings into the node list at
  // `cursor`, under `parentObject` (the sequence instance, or a node), with
  // the parent transform (changed while the walk runs, restored after) and
  // the parent track (null at the top).
  static void EvaluateTracks(const TrackWalk& walk, TrackEvalNode** cursor, KXObjectBase* parentObject,
                             float transform[16], CSequenceBaseTrack* parentTrack, CSequenceBaseTrack* firstTrack,
                             bool forced);
  // The sprite of the key under the head; its origin joins the node's when
  // the node was recomputed.
  static void EvaluateGraphicTrack(const TrackWalk& walk, TrackEvalNode* node, CSequenceBaseTrack* track,
                                   bool recomputed);
  // Phase 0 (before the matrix) adds the origin of the nested sequences
  // under the head; phase 1 evaluates them under the node.
  static void EvaluateSequenceTrack(const TrackWalk& walk, TrackEvalNode* node, float transform[16],
                                    CSequenceBaseTrack* track, int32_t phase, bool recomputed);
  static void EvaluateAudioTrack(const TrackWalk& walk, TrackEvalNode* node, const float transform[16],
                                 CSequenceBaseTrack* track);
  static void EvaluateInstanceTrack(const TrackWalk& walk, TrackEvalNode* node, const float transform[16],
                                    CSequenceBaseTrack* track);

  CSequence** sequences = nullptr;
  int32_t sequenceCount = 0;
  int32_t sequenceLength = 0;
  uint64_t sequenceGeneration = 0;  // advances whenever a sequence leaves the table
  CSequenceInstance** instances = nullptr;
  int32_t instanceCount = 0;
  int32_t instanceLength = 0;
};
extern CSequenceManager g_SequenceManager;

// A game instance leaves its sequence instance's control; `destroy` (the
// sequence made it) destroys it too.
void Sequence_ReleaseGameInstance(CInstance* inst, bool destroy);

// Applies the loop mode to a head: once clamps and reports `finished` at an
// end in the direction of travel, loop wraps, ping-pong reflects and turns
// the direction. `wrapped` is set when the head wrapped, turned or stopped;
// otherwise it is left as given.
void Sequence_WrapHead(CSequence* sequence, float* head, float* direction, bool* finished, bool* wrapped);

// SEQN reader and the prepare step (anim/sequence_chunk.cpp).
void Sequence_Load(const uint8_t* body, uint32_t length, uint8_t* base);
bool Sequence_Prepare();
// Empties both sequence tables and the curve table and starts the track ids
// again (a new game is read, and shutdown).
void Sequence_FreeTables();
inline void Sequence_Shutdown() { Sequence_FreeTables(); }

bool Sequence_Exists(int32_t index);
// The sequence an object value holds while it is in the table; null for
// another kind and for a destroyed sequence (whose slot may hold another).
CSequence* Sequence_FromObject(const KXObjectBase* object);
// The index of the first sequence, in slot order, with exactly that name; -1.
int32_t Sequence_FindByName(const char* name);
inline int32_t Sequence_Find(const char* name) { return Sequence_FindByName(name); }
// The name of a sequence, null when the index names none.
const char* Sequence_GetName(int32_t index);
