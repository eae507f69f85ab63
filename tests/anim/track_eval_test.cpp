// Evaluation of a sequence's tracks into nodes, and the manager's frame over
// a room whose sequence elements a stand-in world gives.
#include "anim/sequence_world.h"
#include "audio/audio_fixture.h"
#include "anim/track_eval.h"
#include "anim_fixture.h"
#include "assets/sprite.h"
#include "base/frame_timer.h"
#include "base/matrix.h"
#include "data/ds_map.h"
#include "data/ds_tables.h"
#include "value/ref_string.h"
#include "value/ref_array.h"
#include "value/script_ref.h"
#include "world/instance_world.h"

namespace {

// A world of one room whose sequence elements the test lists; it records
// the broadcast messages delivered to instances.
struct FakeWorld {
  std::vector<int32_t> ids;
  // Game instances made and destroyed for instance tracks; the
  // creation event of the first one made destroys the sequence instance that
  // owns it (as a create event that destroys the element does).
  std::vector<CInstance*> made, destroyed;
  bool firstDestroysOwner = false;
  // A broadcast of this message destroys the element that sent it.
  std::string destroyingMessage;
  std::vector<SequenceElementInfo> elements;
  int32_t asyncLoad = -1;
  std::vector<std::string> broadcast;
};
FakeWorld* g_fake = nullptr;
CRoom* const kRoom = reinterpret_cast<CRoom*>(uintptr_t(0x1000));

std::string MapText(int32_t map, const char* key) {
  RValue k;
  k.SetString(key);
  CDS_Map* m = DS_MapGet(map);
  RValuePair* pair = m ? m->Find(&k) : nullptr;
  RValue_Free(&k);
  if (!pair || pair->value.Kind() != KIND_STRING) return "";
  const char* text = pair->value.pRefString ? pair->value.pRefString->Get() : nullptr;
  return text ? text : "";
}

int32_t MapInt(int32_t map, const char* key) {
  RValue k;
  k.SetString(key);
  CDS_Map* m = DS_MapGet(map);
  RValuePair* pair = m ? m->Find(&k) : nullptr;
  RValue_Free(&k);
  return pair ? RValue_ToInt32(&pair->value) : -1;
}

class TrackEvalTest : public AnimTest {
 protected:
  FakeWorld fake;
  SequenceWorld saved;

  void SetUp() override {
    AnimTest::SetUp();
    saved = SequenceWorld_Get();
    g_fake = &fake;
    SequenceWorld w;
    w.currentRoom = [] { return kRoom; };
    w.elementIds = [](CRoom*, int32_t* count) -> const int32_t* {
      *count = int32_t(g_fake->ids.size());
      return g_fake->ids.data();
    };
    w.findElement = [](CRoom*, int32_t id, SequenceElementInfo* out) -> bool {
      for (const SequenceElementInfo& e : g_fake->elements)
        if (e.id == id) return *out = e, true;
      return false;
    };
    w.setAsyncLoad = [](int32_t map) { g_fake->asyncLoad = map; };
    w.performInstancesEvent = [](int32_t type, int32_t subtype) {
      if (type != 7 || subtype != EVENT_SEQUENCE_BROADCAST) return;
      const std::string message = MapText(g_fake->asyncLoad, "message");
      g_fake->broadcast.push_back(message);
      if (message != g_fake->destroyingMessage) return;
      const int32_t element = MapInt(g_fake->asyncLoad, "element_id");
      std::erase_if(g_fake->elements, [&](const SequenceElementInfo& e) { return e.id == element; });
    };
    w.createInstance = [](int32_t, int32_t, KXObjectBase* owner) -> CInstance* {
      CInstance* inst = CInstance_New(0, 0, 200000, -1, false);
      inst->m_instFlags |= INSTFLAG_SEQUENCE_OWNER | INSTFLAG_SEQUENCE;
      inst->m_pSequenceInstance = owner;
      g_fake->made.push_back(inst);
      if (g_fake->firstDestroysOwner && g_fake->made.size() == 1)
        CSequenceManager::DeleteInstance(static_cast<CSequenceInstance*>(owner));
      return inst;
    };
    w.destroyInstance = [](CInstance* inst) { g_fake->destroyed.push_back(inst); };
    SequenceWorld_Install(w);
    g_FrameTimer.SetFPS(60);
  }
  void TearDown() override {
    SequenceWorld_Install(saved);
    g_FrameTimer.SetFPS(0);
    g_fake = nullptr;
    AnimTest::TearDown();
  }

  // An element of the room playing a new instance of the sequence.
  CSequenceInstance* Play(CSequence* s, float head = 0) {
    CSequenceInstance* instance = CSequenceManager::CreateInstance();
    instance->sequenceIndex = s->index;
    instance->headPosition = head;
    SequenceElementInfo e;
    e.id = int32_t(fake.ids.size()) + 10;
    e.instanceSlot = instance->index;
    fake.ids.push_back(e.id);
    fake.elements.push_back(e);
    return instance;
  }

  // Evaluates the sequence's tracks at the head as the update does.
  static void Evaluate(CSequence* s, CSequenceInstance* instance, float head, float lastHead) {
    SequenceElementInfo element;
    float transform[16];
    Matrix_Identity(transform);
    const TrackStackEntry onSequence(s);
    const TrackWalk walk{&element, instance, s, head, lastHead, 1};
    CSequenceManager::EvaluateTracks(walk, &instance->firstEvalNode, instance, transform, nullptr, s->lastTrack,
                                     false);
  }

  // A parameter track under the parent with one keyframe over the sequence.
  static void Parameter(CSequence* s, CSequenceBaseTrack* parent, const char* name,
                        std::initializer_list<CTrackKeyBase*> keys, bool colour = false, bool applyOnce = false) {
    CSequenceBaseTrack* t = MakeTrack(colour ? TRACK_COLOUR : TRACK_REAL, name, s, parent);
    t->applyOnce = applyOnce;
    EXPECT_TRUE(static_cast<CSequenceParameterTrack*>(t)->keyframes->AddKeyframe(0, s->length + 1, false, false, Channels(keys)));
  }
  // A position track whose value runs from (0, 0) at frame 0 to (x, y) at 10.
  static void Moving(CSequence* s, CSequenceBaseTrack* parent, float x, float y) {
    auto* t = static_cast<CSequenceParameterTrack*>(MakeTrack(TRACK_REAL, "position", s, parent));
    t->interpolation = 1;
    EXPECT_TRUE(t->keyframes->AddKeyframe(0, 1, false, false, Channels({RealKey(0, 0), RealKey(0, 1)})));
    EXPECT_TRUE(t->keyframes->AddKeyframe(10, 1, false, false, Channels({RealKey(x, 0), RealKey(y, 1)})));
  }
};

TEST_F(TrackEvalTest, ChildrenCombineColoursWithTheirParentsAndTakeWhatTheyLack) {
  CSequence* s = MakeSequence(10);
  CSequenceBaseTrack* group = MakeTrack(TRACK_GROUP, "group", s);
  Parameter(s, group, "blend_multiply", {ColourKey(0xFF0000FF)}, true);
  Parameter(s, group, "gain", {RealKey(0.5f)});
  CSequenceBaseTrack* child = MakeTrack(TRACK_GRAPHIC, "child", s, group);
  Parameter(s, child, "blend_multiply", {ColourKey(0xFF808080)}, true);
  Parameter(s, child, "gain", {RealKey(0.5f)});
  CSequenceInstance* instance = Play(s);
  Evaluate(s, instance, 1, 0);

  TrackEvalNode* parent = instance->firstEvalNode;
  ASSERT_NE(parent, nullptr);
  EXPECT_EQ(parent->track, group);
  EXPECT_EQ(parent->colormultiply[1], 0.0f);
  TrackEvalNode* node = parent->activeTracks;
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->parent, parent);
  EXPECT_FLOAT_EQ(node->colormultiply[0], 128.0f / 255.0f);
  EXPECT_FLOAT_EQ(node->colormultiply[1], 0.0f);
  EXPECT_FLOAT_EQ(node->colormultiply[3], 1.0f);
  EXPECT_FLOAT_EQ(node->gain, 0.25f);
  EXPECT_TRUE(node->setMask & (1u << PARAM_BLEND_MULTIPLY));
  EXPECT_TRUE(node->setMask & (1u << PARAM_IMAGE_BLEND));
}

TEST_F(TrackEvalTest, NodesAreRecomputedOnlyWhenTheHeadMoves) {
  CSequence* s = MakeSequence(20);
  CSequenceBaseTrack* track = MakeTrack(TRACK_GRAPHIC, "moving", s);
  Moving(s, track, 100, 50);
  CSequenceInstance* instance = Play(s);
  Evaluate(s, instance, 5, 4);
  TrackEvalNode* node = instance->firstEvalNode;
  EXPECT_FLOAT_EQ(node->posx, 50);
  EXPECT_FLOAT_EQ(node->matrix[12], 50);
  EXPECT_FLOAT_EQ(node->matrix[13], 25);
  node->posx = 99;  // a standing head leaves the node as it is
  Evaluate(s, instance, 5, 5);
  EXPECT_EQ(node->posx, 99);
  Evaluate(s, instance, 10, 5);
  EXPECT_FLOAT_EQ(node->posx, 100);
  EXPECT_FLOAT_EQ(node->matrix[12], 100);
}

TEST_F(TrackEvalTest, ASpritesOriginDoesNotDriftWhileTheHeadStands) {
  auto* sprite = new CSprite();
  sprite->m_numFrames = 1;
  sprite->m_xOrigin = 16;
  sprite->m_yOrigin = 8;
  const int index = Sprite_AddInMemory(sprite);
  CSequence* s = MakeSequence(20);
  CSequenceBaseTrack* graphic = MakeTrack(TRACK_GRAPHIC, "sprite", s);
  auto* key = static_cast<CGraphicTrackKey*>(Key(KEY_GRAPHIC));
  key->spriteIndex = index;
  EXPECT_TRUE(graphic->GetKeyframeStore()->AddKeyframe(0, 20, false, false, Channels({key})));
  CSequenceInstance* instance = Play(s);
  for (int i = 0; i < 3; ++i) Evaluate(s, instance, 2, i == 0 ? 1 : 2);
  TrackEvalNode* node = instance->firstEvalNode;
  EXPECT_EQ(node->assetIndex, index);
  EXPECT_EQ(node->xorigin, 16);
  EXPECT_EQ(node->yorigin, 8);
  // The matrix moves the origin to 0.
  EXPECT_EQ(node->matrix[12], -16);
  Sprite_ClearInMemory();
  delete sprite;
}

TEST_F(TrackEvalTest, ChildrenMoveByTheirParentsOriginUnlessItsTraitsSayNot) {
  for (int32_t traits : {0, 1}) {
    CSequence* s = MakeSequence(10);
    CSequenceBaseTrack* parent = MakeTrack(TRACK_GROUP, "parent", s);
    parent->traits = traits;
    Parameter(s, parent, "origin", {RealKey(4, 0), RealKey(6, 1)});
    MakeTrack(TRACK_GROUP, "child", s, parent);
    CSequenceInstance* instance = Play(s);
    Evaluate(s, instance, 1, 0);
    const TrackEvalNode* child = instance->firstEvalNode->activeTracks;
    EXPECT_EQ(child->matrix[12], traits ? 0 : 4) << traits;
    EXPECT_EQ(child->matrix[13], traits ? 0 : 6) << traits;
  }
}

TEST_F(TrackEvalTest, ATrackDisabledLaterLeavesItsNodeBehind) {
  CSequence* s = MakeSequence(20);
  CSequenceBaseTrack* parent = MakeTrack(TRACK_GROUP, "parent", s);
  CSequenceBaseTrack* second = MakeTrack(TRACK_GRAPHIC, "second", s, parent);
  Moving(s, second, 10, 0);
  CSequenceBaseTrack* first = MakeTrack(TRACK_GRAPHIC, "first", s, parent);
  Moving(s, first, 20, 0);
  CSequenceInstance* instance = Play(s);
  Evaluate(s, instance, 5, 4);
  TrackEvalNode* a = instance->firstEvalNode->activeTracks;
  TrackEvalNode* b = a->next;
  EXPECT_EQ(a->track, first);  // the last track added comes first
  EXPECT_EQ(b->track, second);
  EXPECT_FLOAT_EQ(b->posx, 5);
  first->SetEnabled(false);
  Evaluate(s, instance, 10, 5);
  EXPECT_EQ(a->track, second);  // the first node now serves the remaining track
  EXPECT_FLOAT_EQ(a->posx, 10);
  EXPECT_FLOAT_EQ(b->posx, 5);  // the second keeps its last values
  EXPECT_EQ(b->next, nullptr);
}

TEST_F(TrackEvalTest, ApplyOnceParametersApplyInTheFirstRecomputationOnly) {
  CSequence* s = MakeSequence(20);
  CSequenceBaseTrack* group = MakeTrack(TRACK_GROUP, "group", s);
  Parameter(s, group, "rotation", {RealKey(45)}, false, true);
  CSequenceInstance* instance = Play(s);
  Evaluate(s, instance, 1, 0);
  TrackEvalNode* node = instance->firstEvalNode;
  EXPECT_FLOAT_EQ(node->rotation, 45);
  EXPECT_TRUE(node->setMask & (1u << PARAM_ROTATION));
  Evaluate(s, instance, 2, 1);
  EXPECT_FALSE(node->setMask & (1u << PARAM_ROTATION));
}

// A creation event of an instance track's instance that destroys the
// element (and so the sequence instance) as the sequence starts: the
// instance just made leaves the sequence and goes, no instance of the other
// tracks is made, and none is left under the destroyed sequence instance.
TEST_F(TrackEvalTest, InstancesOfADestroyedSequenceInstanceAreNeitherMadeNorKept) {
  CSequence* s = MakeSequence(10);
  for (const char* name : {"first", "second"}) {
    CSequenceBaseTrack* t = MakeTrack(TRACK_INSTANCE, name, s);
    auto* key = static_cast<CInstanceTrackKey*>(Key(KEY_INSTANCE));
    key->objectIndex = 0;
    EXPECT_TRUE(t->GetKeyframeStore()->AddKeyframe(0, 10, false, false, Channels({key})));
  }
  fake.firstDestroysOwner = true;
  CSequenceInstance* instance = Play(s);
  CSequenceManager::UpdateRoom(kRoom);
  EXPECT_EQ(CSequenceManager::GetInstance(instance->index), nullptr);
  ASSERT_EQ(fake.made.size(), 1u);
  EXPECT_EQ(fake.destroyed, fake.made);
  CInstance* made = fake.made[0];
  EXPECT_FALSE(made->m_instFlags & INSTFLAG_SEQUENCE);
  EXPECT_EQ(made->m_pSequenceInstance, nullptr);
  int32_t cursor = 0;
  EXPECT_EQ(instance->instancesByTrackPath.Next(cursor), nullptr);
}

TEST_F(TrackEvalTest, ASequenceThatNestsItselfEnds) {
  CSequence* s = MakeSequence(10, SEQUENCE_LOOP);
  CSequenceBaseTrack* nest = MakeTrack(TRACK_SEQUENCE, "self", s);
  auto* key = static_cast<CSequenceTrackKey*>(Key(KEY_SEQUENCE));
  key->SetSequence(s);
  EXPECT_TRUE(nest->GetKeyframeStore()->AddKeyframe(0, 10, false, false, Channels({key})));
  CSequenceInstance* instance = Play(s);
  Evaluate(s, instance, 1, 0);
  EXPECT_EQ(TrackStack_Depth(), 0);
  instance->CreateTrackEmitters(s->lastTrack);
  int32_t count = 0;
  KX_FREE(s->GetInstanceObjects(&count));
  EXPECT_EQ(count, 0);
  EXPECT_EQ(TrackStack_Depth(), 0);
}

TEST_F(TrackEvalTest, TheUpdateMovesTheHeadWrapsItAndDeliversMessagesAfterEveryElement) {
  // Two elements of a looping sequence of length 60; message keyframes at
  // 59.5 and 0.5.
  CSequence* s = MakeSequence(60, SEQUENCE_LOOP);
  auto message = [&](float at, const char* text) {
    auto* key = static_cast<CMessageEventKey*>(Key(KEY_MESSAGE));
    key->messages = static_cast<char**>(KX_ALLOC(sizeof(char*)));
    key->messages[0] = static_cast<char*>(KX_ALLOC(std::strlen(text) + 1));
    std::strcpy(key->messages[0], text);
    key->messageCount = 1;
    EXPECT_TRUE(s->messageEventKeyframes->AddKeyframe(at, 0, false, false, Channels({key})));
  };
  message(59.5f, "end");
  message(0.5f, "start");
  MakeTrack(TRACK_GROUP, "group", s);
  CSequenceInstance* a = Play(s, 59);
  CSequenceInstance* b = Play(s, 0);
  CSequenceManager::UpdateRoom(kRoom);
  EXPECT_EQ(a->headPosition, 0);  // 59 + 1 wraps to 0
  EXPECT_EQ(b->headPosition, 1);
  EXPECT_EQ(fake.broadcast, (std::vector<std::string>{"end", "start"}));
  EXPECT_EQ(fake.asyncLoad, -1);
  EXPECT_EQ(SequenceEvents_PendingMessageCount(), 2);

  // Paused before it started: started, evaluated, not moved, no events.
  CSequenceInstance* c = Play(s, 0.25f);
  c->paused = 1;
  fake.broadcast.clear();
  CSequenceManager::UpdateRoom(kRoom);
  EXPECT_EQ(c->started, 1);
  EXPECT_EQ(c->headPosition, 0.25f);
  EXPECT_NE(c->firstEvalNode, nullptr);
  EXPECT_EQ(fake.broadcast, (std::vector<std::string>{"start"}));  // b from 1 to 2 crosses nothing; a crosses 0.5
}

// A listener that destroys the element whose message it got: the element's
// other messages of the frame are not broadcast, another element's are.
TEST_F(TrackEvalTest, ADestroyedElementSendsNoMoreMessages) {
  CSequence* s = MakeSequence(10, SEQUENCE_LOOP, 2);
  auto* key = static_cast<CMessageEventKey*>(Key(KEY_MESSAGE));
  key->messages = static_cast<char**>(KX_ALLOC(2 * sizeof(char*)));
  for (int i = 0; i < 2; ++i) {
    const char* text = i ? "two" : "one";
    key->messages[i] = static_cast<char*>(KX_ALLOC(std::strlen(text) + 1));
    std::strcpy(key->messages[i], text);
  }
  key->messageCount = 2;
  EXPECT_TRUE(s->messageEventKeyframes->AddKeyframe(0.5f, 0, false, false, Channels({key})));
  auto* later = static_cast<CMessageEventKey*>(Key(KEY_MESSAGE));
  later->messages = static_cast<char**>(KX_ALLOC(sizeof(char*)));
  later->messages[0] = static_cast<char*>(KX_ALLOC(6));
  std::strcpy(later->messages[0], "three");
  later->messageCount = 1;
  EXPECT_TRUE(s->messageEventKeyframes->AddKeyframe(1.5f, 0, false, false, Channels({later})));
  Play(s);
  Play(s);
  fake.destroyingMessage = "one";
  CSequenceManager::UpdateRoom(kRoom);
  // The first element sends "one" and is destroyed; the second sends "one"
  // too (and is destroyed by it).
  EXPECT_EQ(fake.broadcast, (std::vector<std::string>{"one", "one"}));
  fake.destroyingMessage = "two";
  fake.broadcast.clear();
  Play(s);
  CSequenceManager::UpdateRoom(kRoom);
  EXPECT_EQ(fake.broadcast, (std::vector<std::string>{"one", "two"}));
}

TEST_F(TrackEvalTest, APlayOnceSequenceFinishesAtItsEndAndStopsUpdating) {
  CSequence* s = MakeSequence(3, SEQUENCE_LOOP_ONCE, 30, 0);  // 30 frames a second at 60: half a frame a step
  CSequenceInstance* instance = Play(s, 2);
  for (int i = 0; i < 2; ++i) CSequenceManager::UpdateRoom(kRoom);
  EXPECT_EQ(instance->headPosition, 3);
  EXPECT_EQ(instance->finished, 1);
  instance->headPosition = 1;
  CSequenceManager::UpdateRoom(kRoom);
  EXPECT_EQ(instance->headPosition, 1);  // finished: not updated at all
  EXPECT_EQ(instance->lastHeadPosition, 2.5f);
}

// An element whose sequence was deleted is started (its start sets the
// flag whether or not the sequence is there) and otherwise left alone.
TEST_F(TrackEvalTest, AnElementWhoseSequenceIsDeletedIsOnlyMarkedStarted) {
  CSequence* s = MakeSequence(10, SEQUENCE_LOOP);
  MakeTrack(TRACK_GROUP, "group", s);
  CSequenceInstance* instance = Play(s, 2);
  CSequenceManager::DeleteSequence(s);
  CSequenceManager::UpdateRoom(kRoom);
  EXPECT_EQ(instance->started, 1);
  EXPECT_EQ(instance->headPosition, 2);
  EXPECT_EQ(instance->lastHeadPosition, 0);
  EXPECT_EQ(instance->firstEvalNode, nullptr);
  EXPECT_EQ(instance->finished, 0);
}

// The selves a sequence's event methods were called with.
std::vector<KXObjectBase*> g_calledWith;

// A method held by the sequence's member: bound to some other object, it
// runs with each playing instance as self and stays unbound; paused and
// finished instances get no room events.
TEST_F(TrackEvalTest, RoomEventsCallTheSequencesMethodUnboundWithEachPlayingInstance) {
  CSequence* s = MakeSequence(10, SEQUENCE_LOOP);
  auto* method = new CScriptRef(0, KIND_UNSET);
  GCRoots_Add(method);
  method->m_callBuiltin = [](RValue*, KXObjectBase* self, KXObjectBase*, int, RValue*) {
    g_calledWith.push_back(self);
  };
  RValue other;
  other.SetNewObject();
  GCRoots_Add(other.pObj);
  method->m_boundSelf = other;
  s->AddObject("event_step_end", method, 0);
  CSequenceInstance* playing = Play(s, 1);
  CSequenceInstance* paused = Play(s, 1);
  paused->paused = 1;
  CSequenceInstance* finished = Play(s, 1);
  finished->finished = 1;
  g_calledWith.clear();
  CSequenceManager::PerformRoomEvent(kRoom, 3, 2);
  EXPECT_EQ(g_calledWith, (std::vector<KXObjectBase*>{playing}));
  EXPECT_EQ(method->m_boundSelf.Kind(), KIND_REAL);
  // A combination that names no member calls nothing; nor does the create
  // event, which only the element's own creation performs.
  CSequenceManager::PerformRoomEvent(kRoom, 3, 3);
  CSequenceManager::PerformRoomEvent(kRoom, 0, 0);
  EXPECT_EQ(g_calledWith.size(), 1u);
  // The instance entry point calls it for a paused instance too.
  CSequenceManager::PerformInstanceEvent(paused, 3, 2);
  EXPECT_EQ(g_calledWith.back(), paused);
  g_calledWith.clear();
}

// With speed scale 0 the head stands still and every frame searches from
// the head to itself: a message keyframe whose span holds the head strictly
// inside is sent again each frame, one starting exactly at the head is not.
TEST_F(TrackEvalTest, AStandingHeadResendsTheMessagesOfTheKeyframeItStandsInside) {
  CSequence* s = MakeSequence(10);
  auto message = [&](float at, float length, const char* text) {
    auto* key = static_cast<CMessageEventKey*>(Key(KEY_MESSAGE));
    key->messages = static_cast<char**>(KX_ALLOC(sizeof(char*)));
    key->messages[0] = static_cast<char*>(KX_ALLOC(std::strlen(text) + 1));
    std::strcpy(key->messages[0], text);
    key->messageCount = 1;
    EXPECT_TRUE(s->messageEventKeyframes->AddKeyframe(at, 0, false, false, Channels({key})));
    s->messageEventKeyframes->keyframes[s->messageEventKeyframes->count - 1]->length = length;
  };
  message(2, 2, "inside");
  message(5, 1, "starts");
  CSequenceInstance* a = Play(s, 3);
  CSequenceInstance* b = Play(s, 5);
  a->speedScale = b->speedScale = 0;
  for (int frame = 0; frame < 2; ++frame) CSequenceManager::UpdateRoom(kRoom);
  EXPECT_EQ(a->headPosition, 3);
  EXPECT_EQ(fake.broadcast, (std::vector<std::string>{"inside", "inside"}));
  // Backwards across three keyframes: from the highest down.
  message(7, 0, "seven");
  message(8, 0, "eight");
  fake.broadcast.clear();
  b->speedScale = 1;
  b->headDirection = -1;
  b->headPosition = 8.5f;
  a->paused = 1;
  s->playbackSpeed = 4;
  CSequenceManager::UpdateRoom(kRoom);
  EXPECT_EQ(b->headPosition, 4.5f);
  EXPECT_EQ(fake.broadcast, (std::vector<std::string>{"eight", "seven", "starts"}));
}

// An instance's "elementID": the element of the current room playing it,
// kept until that element goes; -1 then, and later reads look again.
TEST_F(TrackEvalTest, AnInstancesElementIdFollowsTheElementPlayingIt) {
  CSequence* s = MakeSequence(10);
  Play(s);
  CSequenceInstance* instance = Play(s);
  auto elementId = [&] {
    RValue out;
    RValue_GetIndexed(&out, instance->FindSlotByName("elementID"), ARRAY_NO_INDEX);
    const double d = RValue_ToReal(&out);
    RValue_Free(&out);
    return d;
  };
  EXPECT_EQ(elementId(), 11);
  const SequenceElementInfo kept = fake.elements[1];
  fake.elements.erase(fake.elements.begin() + 1);
  EXPECT_EQ(elementId(), -1);
  SequenceElementInfo moved = kept;
  moved.id = 12;
  fake.ids.push_back(12);
  fake.elements.push_back(moved);
  EXPECT_EQ(elementId(), 12);
}

// Audio tracks over the engine: a sound keyframe from 10 to 20 of a
// sequence playing two frames a game frame.
class TrackEvalAudioTest : public TrackEvalTest {
 protected:
  struct Engine : Nested<AudioEngineTest> {
    using AudioEngineTest::AddWavAsset;
  } engine;
  void SetUp() override {
    TrackEvalTest::SetUp();
    engine.Begin();
  }
  void TearDown() override {
    engine.End();
    TrackEvalTest::TearDown();
  }
};

// The voice starts at the head's place in the key, in seconds of the
// sequence's speed; a head that stands or turns starts it again where it
// is (backwards: from the key's end); an invisible track stops it.
TEST_F(TrackEvalAudioTest, AVoiceStartsAtTheHeadsPlaceAndAgainWhenTheHeadStandsOrTurns) {
  const int32_t sound = engine.AddWavAsset("tone", MakeWav(8000, 1, 16, std::vector<int32_t>(8000 * 6, 1000)));
  CSequence* s = MakeSequence(30, SEQUENCE_LOOP_ONCE, 2);
  CSequenceBaseTrack* track = MakeTrack(TRACK_AUDIO, "tone", s);
  auto* key = static_cast<CAudioTrackKey*>(Key(KEY_AUDIO));
  key->soundIndex = sound;
  EXPECT_TRUE(track->GetKeyframeStore()->AddKeyframe(10, 10, false, false, Channels({key})));
  CSequenceInstance* instance = Play(s, 11);
  auto voice = [&] { return instance->firstEvalNode ? instance->firstEvalNode->assetIndex2 : -1; };

  CSequenceManager::UpdateRoom(kRoom);  // 11 to 13
  const int32_t first = voice();
  ASSERT_GE(first, 0);
  EXPECT_TRUE(Audio_IsPlaying(first));
  EXPECT_NEAR(Audio_GetTrackPos(first), (13.0 - 10.0) / 2, 0.01);

  CSequenceManager::UpdateRoom(kRoom);  // 13 to 15: the same voice goes on
  EXPECT_EQ(voice(), first);

  instance->speedScale = 0;
  CSequenceManager::UpdateRoom(kRoom);  // stands at 15: a new voice there
  const int32_t standing = voice();
  ASSERT_GE(standing, 0);
  EXPECT_NE(standing, first);
  EXPECT_FALSE(Audio_IsPlaying(first));
  // Speed 2 times the scale 0 is not above 0: the offset stays in frames.
  EXPECT_NEAR(Audio_GetTrackPos(standing), 15.0 - 10.0, 0.01);

  instance->speedScale = 1;
  instance->headDirection = -1;
  CSequenceManager::UpdateRoom(kRoom);  // back to 13: from the key's end
  const int32_t back = voice();
  ASSERT_GE(back, 0);
  EXPECT_NE(back, standing);
  EXPECT_NEAR(Audio_GetTrackPos(back), (10.0 + 10.0 - 1.0 - 13.0) / 2, 0.01);

  track->SetVisible(false);
  CSequenceManager::UpdateRoom(kRoom);
  EXPECT_EQ(voice(), -1);
  EXPECT_FALSE(Audio_IsPlaying(back));
  CSequenceManager::DeleteInstance(instance);
}

}  // namespace
