// The script members of the sequence objects, read and written through the
// Property protocol the interpreter uses (value/ref_array).
#include <cmath>
#include <cstdio>
#include <functional>

#include "anim/sequence_properties.h"
#include "anim/track_eval.h"
#include "anim/track_stack.h"
#include "anim_fixture.h"
#include "value/js_conversions.h"
#include "value/js_object.h"
#include "value/ref_array.h"

namespace {

// The helpers go through the member's slot and the indexed get and set calls, so a test meets the
// same conversions, clamps and refusals as a script. Direct field access such as s->loopmode is
// used beside them to check what a setter left in the object.
class SequencePropertiesTest : public AnimTest {
 protected:
  // EXPECT is used and not ASSERT because a gtest ASSERT can't stand in a function that returns a
  // value.
  static RValue* Cell(KXObjectBase* o, const char* name) {
    RValue* cell = o->FindSlotByName(name);
    EXPECT_NE(cell, nullptr) << name;
    return cell;
  }
  // The result belongs to the caller, who frees it: Real, ObjectsOf and RealsOf do so for the
  // values passed through them. Without an index the member is read whole; with one, a single
  // element is read.
  static RValue Get(KXObjectBase* o, const char* name, int32_t index = ARRAY_NO_INDEX) {
    RValue out;
    RValue_GetIndexed(&out, Cell(o, name), index);
    return out;
  }
  static double Real(KXObjectBase* o, const char* name, int32_t index = ARRAY_NO_INDEX) {
    RValue v = Get(o, name, index);
    // The number is taken out before the value is freed, since the conversion may need text or an
    // array the value still holds.
    const double d = RValue_ToReal(&v);
    RValue_Free(&v);
    return d;
  }
  // Takes over the value and frees it after the store, so a caller passes a fresh value or one it
  // won't free itself. The caller's own RValue struct keeps its kind and pointer, which lets a
  // test reuse a plain object value.
  static void Set(KXObjectBase* o, const char* name, RValue value, int32_t index = ARRAY_NO_INDEX) {
    RValue_SetIndexed(Cell(o, name), &value, index);
    RValue_Free(&value);
  }
  // The message of the script error the call raises ("" when none).
  static std::string Raised(const std::function<void()>& call) {
    // The exception ends the call at the statement that raised, so each lambda holds one access.
    // Success and an empty message both give "", which is why a test that expects no refusal
    // compares with "".
    try {
      call();
    } catch (const KXQVLException& e) {
      return KXQVLException_Message(e);
    }
    return "";
  }
  static RValue Objects(std::initializer_list<KXObjectBase*> items) {
    RValue v;
    Sequence_MakeObjectArray(&v, std::data(items), int32_t(items.size()));
    return v;
  }
  // Builds a new array of reals in the given order, meant to be passed straight to Set, which
  // frees it.
  static RValue Reals(std::initializer_list<double> items) {
    RValue v;
    RValue_SetNewArray(&v);
    // The array gets its full length first, because Element is then used to write into places that
    // must already exist.
    EXPECT_TRUE(v.pArray->Resize(int32_t(items.size())));
    int i = 0;
    for (double d : items) *v.pArray->Element(i++) = RValue_Real(d);
    return v;
  }
  // The objects of an array value, in order.
  static std::vector<KXObjectBase*> ObjectsOf(RValue v) {
    // Frees the array it is given and returns bare pointers, so the objects have to be kept alive
    // by something else. A value that isn't an array gives an empty vector, the same result as an
    // array with no elements.
    std::vector<KXObjectBase*> out;
    if (v.Kind() == KIND_ARRAY)
      for (int32_t i = 0; i < v.pArray->m_length; ++i) out.push_back(v.pArray->Element(i)->pObj);
    RValue_Free(&v);
    return out;
  }
  static std::vector<double> RealsOf(RValue v) {
    std::vector<double> out;
    if (v.Kind() == KIND_ARRAY)
      for (int32_t i = 0; i < v.pArray->m_length; ++i) out.push_back(RValue_ToReal(v.pArray->Element(i)));
    RValue_Free(&v);
    return out;
  }
};

// The same message is expected for an indexed read and an indexed write of a member that holds a
// single value.
constexpr const char* kNotArray = "trying to index a property which is not an array";

TEST_F(SequencePropertiesTest, EveryClassHasItsNameMembersAndTheSharedPrototype) {
  CSequence* s = CSequenceManager::CreateSequence();
  CSequenceBaseTrack* clip = SequenceTrack_New(TRACK_CLIPMASK);
  CSequenceBaseTrack* real = SequenceTrack_New(TRACK_REAL);
  auto* node = new TrackEvalNode();
  auto* point = new CCurvePoint();
  EXPECT_STREQ(s->m_className, "Sequence");
  EXPECT_STREQ(clip->m_className, "SequenceTrack");
  EXPECT_STREQ(node->m_className, "SequenceEvalNode");
  EXPECT_STREQ(point->m_className, "CurvePoint");
  // Pointers are compared, so a sequence and an evaluation node must hold the very same prototype
  // object, not two alike.
  EXPECT_EQ(s->m_prototype, node->m_prototype);
  EXPECT_STREQ(s->m_prototype->m_className, "[[Object]]");
  EXPECT_TRUE(clip->HasOwnProperty("mask") && clip->HasOwnProperty("subject"));
  EXPECT_FALSE(clip->HasOwnProperty("interpolation"));
  EXPECT_TRUE(real->HasOwnProperty("interpolation"));
  EXPECT_TRUE(s->FindSlotByName("event_create"));  // a plain member
  // Two objects never share members.
  CSequence* other = CSequenceManager::CreateSequence();
  // A write to one sequence has to leave the other at 0, which would fail if the slots were bound
  // to the class and not to the object.
  Set(s, "xorigin", RValue_Real(5));
  EXPECT_EQ(Real(other, "xorigin"), 0);
  EXPECT_EQ(Real(s, "xorigin"), 5);
  // The string form lists the current values.
  RValue text;
  F_StructToString(&text, s, s, 0, nullptr);
  const std::string shown = text.GetString();
  RValue_Free(&text);
  // A reverse search limited to position 0 can match at the start alone, so this checks that the
  // text begins with "{ ".
  EXPECT_EQ(shown.rfind("{ ", 0), 0u) << shown;
  EXPECT_NE(shown.find("xorigin : 5"), std::string::npos) << shown;
  EXPECT_NE(shown.find("loopmode : 0"), std::string::npos) << shown;
}

// Two ways of handling a bad number are covered: length and volume pull negatives up to 0, while
// loopmode keeps its old value and reports an error without raising.
TEST_F(SequencePropertiesTest, SequenceScalarsConvertClampAndRefuseOutOfRangeEnumerations) {
  CSequence* s = CSequenceManager::CreateSequence();
  Set(s, "length", RValue_Real(-5));
  EXPECT_EQ(Real(s, "length"), 0);
  Set(s, "volume", RValue_Real(-1));
  EXPECT_EQ(Real(s, "volume"), 0);
  // 2 is accepted and has to survive the two refused writes after it, 3 just above the range and
  // -1 just below.
  Set(s, "loopmode", RValue_Real(2));
  Set(s, "loopmode", RValue_Real(3));
  Set(s, "loopmode", RValue_Real(-1));
  EXPECT_EQ(s->loopmode, 2);
  // Both messages are looked for after both writes, so the error text has to collect reports and
  // not keep the last one alone.
  EXPECT_NE(error.text.find("Trying to set loopmode property of sequence to out-of-bounds value 3.000000"),
            std::string::npos)
      << error.text;
  EXPECT_NE(error.text.find("out-of-bounds value -1.000000"), std::string::npos);
  // A number written to a text member is converted, and a whole one gets no decimals: 12 becomes
  // "12".
  Set(s, "name", RValue_Real(12));
  EXPECT_STREQ(s->name, "12");
  EXPECT_EQ(Raised([&] { Get(s, "name", 0); }), kNotArray);
  // The index is refused before the value is stored: length is still the 0 that the clamped -5
  // left.
  EXPECT_EQ(Raised([&] { Set(s, "length", RValue_Real(3), 0); }), kNotArray);
  EXPECT_EQ(s->length, 0);
  EXPECT_EQ(Raised([&] { Get(s, "messageEventKeyframes", 0); }), kNotArray);
}

TEST_F(SequencePropertiesTest, TrackListsAreReplacedWholeAndReadBackInListOrder) {
  CSequence* s = CSequenceManager::CreateSequence();
  CSequenceBaseTrack* a = SequenceTrack_New(TRACK_GRAPHIC);
  CSequenceBaseTrack* b = SequenceTrack_New(TRACK_GROUP);
  CSequenceBaseTrack* c = SequenceTrack_New(TRACK_REAL);
  Set(s, "tracks", Objects({a, b, c}));
  // A sequence's list reads back in reverse, so {a, b, c} gives {c, b, a}. A track's own list,
  // further down, keeps the order given: {a, c} stays {a, c}.
  EXPECT_EQ(ObjectsOf(Get(s, "tracks")), (std::vector<KXObjectBase*>{c, b, a}));
  // A track joins another list once it has left its own.
  Set(s, "tracks", Objects({b}));
  Set(b, "tracks", Objects({a, c}));
  EXPECT_EQ(ObjectsOf(Get(b, "tracks")), (std::vector<KXObjectBase*>{a, c}));
  EXPECT_EQ(a->parent, b);
  EXPECT_EQ(Get(b, "tracks", 1).pObj, c);
  EXPECT_EQ(Raised([&] { Get(b, "tracks", 2); }), "trying to access index 2 from an array with 2 elements");
  // A negative index gets the same message as one past the end; it doesn't count from the back.
  EXPECT_EQ(Raised([&] { Get(b, "tracks", -1); }), "trying to access index -1 from an array with 2 elements");
  // A number changes nothing; one wrong entry refuses the whole array.
  Set(b, "tracks", RValue_Real(4));
  // Entry 0 is a proper track and entry 1 is a sequence. The entries must be checked before the
  // list is touched, since b still has to hold {a, c} afterwards.
  EXPECT_EQ(Raised([&] { Set(b, "tracks", Objects({c, s})); }),
            "Entry 1 in array passed to tracks property is not a track");
  EXPECT_EQ(Raised([&] { Set(b, "tracks", Objects({c}), 0); }),
            "Can't currently set an individual element of the tracks property");
  EXPECT_EQ(ObjectsOf(Get(b, "tracks")), (std::vector<KXObjectBase*>{a, c}));
  // An empty array is a valid value and clears the list, unlike the number above, which leaves it
  // alone.
  Set(b, "tracks", Objects({}));
  EXPECT_TRUE(ObjectsOf(Get(b, "tracks")).empty());
}

// Wraps an object as a script value by hand. The kind has to be set with the pointer, as the
// setters tell an object from an array or a number by it.
static RValue ObjectValue(KXObjectBase* o) {
  RValue v;
  v.pObj = o, v.flags = 0, v.kind = KIND_OBJECT;
  return v;
}

// Lists made circular from script would make every walk over them endless
// (a track its own sibling) or recurse until the stack ends (a track in a
// list under itself): such writes are refused and change nothing.
TEST_F(SequencePropertiesTest, ATrackSitsInOneListAtMostAndNeverUnderItself) {
  constexpr const char* kTaken = "Entry %d in array passed to tracks property is already in a track list";
  // Puts the entry's position into the message, so a test checks which entry was refused and not
  // just that one was.
  auto taken = [&](int i) {
    char text[128];
    std::snprintf(text, sizeof text, kTaken, i);
    return std::string(text);
  };
  // The messages about a track under itself are matched by this fragment, so the text around it
  // may vary.
  const std::string kUnder = "holds the track it is added to";
  CSequence* s = CSequenceManager::CreateSequence();
  CSequenceBaseTrack* t = SequenceTrack_New(TRACK_GROUP);
  CSequenceBaseTrack* u = SequenceTrack_New(TRACK_GROUP);
  CSequenceBaseTrack* v = SequenceTrack_New(TRACK_GROUP);
  // The second t is the duplicate, hence entry 1. The sequence's list stays empty, so the first t
  // must not have been linked before the second was refused.
  EXPECT_EQ(Raised([&] { Set(s, "tracks", Objects({t, t})); }), taken(1));
  EXPECT_TRUE(ObjectsOf(Get(s, "tracks")).empty());
  EXPECT_NE(Raised([&] { Set(t, "tracks", Objects({t})); }).find(kUnder), std::string::npos);
  EXPECT_EQ(t->firstChild, nullptr);

  Set(s, "tracks", Objects({t}));
  Set(s, "tracks", Objects({u, t}));  // its own list again: taken anew
  EXPECT_EQ(ObjectsOf(Get(s, "tracks")), (std::vector<KXObjectBase*>{t, u}));
  // t sits in the sequence's list, so v can't take it. Being in the list that is replaced, as two
  // writes above, is no obstacle.
  EXPECT_EQ(Raised([&] { Set(v, "tracks", Objects({t})); }), taken(0));
  // v goes under t while t is still in the sequence, which sets up the loop tried below: t into
  // v's list.
  Set(t, "tracks", Objects({v}));
  // t has to be free before the loop is tried. Otherwise the write would be refused for t being in
  // a list already, and the check for a track under itself would not be reached.
  Set(s, "tracks", Objects({u}));  // t leaves the sequence's list
  EXPECT_EQ(t->listOwner, nullptr);
  // The sibling link has to go with the owner: a stale one would tie t to the neighbours of a list
  // it has left.
  EXPECT_EQ(t->prevSibling, nullptr);
  EXPECT_NE(Raised([&] { Set(v, "tracks", Objects({t})); }).find(kUnder), std::string::npos);
  EXPECT_EQ(v->firstChild, nullptr);
  // A track that left its list may join another.
  CSequenceBaseTrack* x = SequenceTrack_New(TRACK_GROUP);
  Set(x, "tracks", Objects({t}));
  EXPECT_EQ(t->parent, x);

  // A mask that holds its clip mask is refused as well.
  CSequenceBaseTrack* clip = SequenceTrack_New(TRACK_CLIPMASK);
  CSequenceBaseTrack* mask = SequenceTrack_New(TRACK_CLIPMASK_MASK);
  // The mask now holds the clip mask, so making it that clip mask's own mask would close a loop.
  // The list check can't see this one, because a mask hangs on its own pointer and not in a list.
  Set(mask, "tracks", Objects({clip}));
  EXPECT_EQ(Raised([&] { Set(clip, "mask", ObjectValue(mask)); }), "Attempting to set mask track to an invalid value");
  EXPECT_EQ(static_cast<CSequenceClipMaskTrack*>(clip)->maskTrack, nullptr);

  // Two clip masks whose masks hold each other: the walks of an instance's
  // start and of the object list end.
  CSequence* w = CSequenceManager::CreateSequence();
  auto* c1 = static_cast<CSequenceClipMaskTrack*>(SequenceTrack_New(TRACK_CLIPMASK));
  auto* c2 = static_cast<CSequenceClipMaskTrack*>(SequenceTrack_New(TRACK_CLIPMASK));
  CSequenceBaseTrack* m1 = SequenceTrack_New(TRACK_CLIPMASK_MASK);
  CSequenceBaseTrack* m2 = SequenceTrack_New(TRACK_CLIPMASK_MASK);
  // The loop built here runs w, m1, c1, then by mask to m2, c2, and by mask back to m1. No single
  // write puts a track directly under itself, so the setters accept each of them and the walks
  // have to end by themselves.
  Set(w, "tracks", Objects({m1}));
  Set(m1, "tracks", Objects({c1}));
  Set(m2, "tracks", Objects({c2}));
  Set(c1, "mask", ObjectValue(m2));
  Set(c2, "mask", ObjectValue(m1));
  // Starts at -1 so that the 0 expected below must have been written by the call.
  int32_t count = -1;
  KX_FREE(w->GetInstanceObjects(&count));
  EXPECT_EQ(count, 0);
  CSequenceInstance* inst = CSequenceManager::CreateInstance();
  // The depth is compared before and after the walk, so what the walk pushes on the track stack it
  // must also pop, even when it meets a loop.
  const int32_t depth = TrackStack_Depth();
  inst->CreateTrackEmitters(w->lastTrack);
  EXPECT_EQ(TrackStack_Depth(), depth);
}

TEST_F(SequencePropertiesTest, ADestroyedSequenceIsNoLongerTakenForTheOneInItsSlot) {
  CSequence* old = CSequenceManager::CreateSequence();
  CSequenceInstance* inst = CSequenceManager::CreateInstance();
  inst->sequenceIndex = old->index;
  // The slot is noted before the deletion, to prove later that the new sequence really took the
  // same place.
  const int32_t slot = old->index;
  CSequenceManager::DeleteSequence(old);
  EXPECT_EQ(inst->sequenceIndex, -1);  // told: it plays nothing now
  CSequence* reused = CSequenceManager::CreateSequence();
  ASSERT_EQ(reused->index, slot);
  // The old object is still at hand and may carry the same index as the new one, so an index match
  // isn't enough to accept it.
  EXPECT_EQ(Sequence_FromObject(old), nullptr);
  EXPECT_EQ(Sequence_FromObject(reused), reused);
  auto* key = static_cast<CSequenceTrackKey*>(TrackKey_New(KEY_SEQUENCE));
  // A key raises for a destroyed sequence, while an instance given the same object below reports
  // an error and carries on. Both keep what they had, here -1.
  EXPECT_EQ(Raised([&] { Set(key, "sequence", ObjectValue(old)); }),
            "Invalid sequence passed to sequence property of keyframe channel");
  EXPECT_EQ(key->sequence.index, -1);
  // A key given a sequence that is destroyed later names none, not the
  // sequence that takes the slot next.
  CSequence* later = CSequenceManager::CreateSequence();
  Set(key, "sequence", ObjectValue(later));
  EXPECT_EQ(key->GetSequence(), later);
  CSequenceManager::DeleteSequence(later);
  CSequence* taker = CSequenceManager::CreateSequence();
  // The key still holds the old slot number, now in use by the taker. It resolves to nothing all
  // the same, so the lookup must compare more than the index.
  EXPECT_EQ(taker->index, key->sequence.index);
  EXPECT_EQ(key->GetSequence(), nullptr);
  EXPECT_EQ(Real(key, "sequence"), -1);
  Set(inst, "sequence", ObjectValue(old));
  EXPECT_EQ(inst->sequenceIndex, -1);
  EXPECT_NE(error.text.find("sequence property - specified sequence does not exist"), std::string::npos);
  Set(inst, "sequence", ObjectValue(reused));
  EXPECT_EQ(inst->sequenceIndex, slot);

  // The same for a curve: a key given the destroyed curve keeps that curve
  // itself, never the one that took its slot.
  CAnimCurve* gone = CAnimCurveManager::CreateCurve();
  // Deleting first and creating after frees the slot for the next curve, so a reference by index
  // alone would pick up the wrong one.
  CAnimCurveManager::DeleteCurve(gone);
  CAnimCurve* next = CAnimCurveManager::CreateCurve();
  auto* real = static_cast<CRealTrackKey*>(TrackKey_New(KEY_REAL));
  Set(real, "curve", ObjectValue(gone));
  EXPECT_NE(real->curve.index, next->index);
  EXPECT_EQ(real->embeddedCurve, gone);
}

// References to a sequence or curve, whether the game file made them
// (generation 0, as the reader leaves its entries) or a script did, name
// nothing once what they named is destroyed and another entry takes its slot.
TEST_F(SequencePropertiesTest, ReferencesNameNothingOnceTheirEntryIsDestroyedAndItsSlotReused) {
  CSequence* fileSequence = CSequenceManager::CreateSequence();
  CAnimCurve* fileCurve = CAnimCurveManager::CreateCurve();
  CAnimCurve* givenCurve = CAnimCurveManager::CreateCurve();
  // A loaded reference is built from an index alone, so the test depends on this entry being the
  // first to use its slot.
  ASSERT_EQ(fileSequence->generation, 0u);
  auto* sequenceKey = static_cast<CSequenceTrackKey*>(TrackKey_New(KEY_SEQUENCE));
  sequenceKey->sequence = SlotRef::Loaded(fileSequence->index);
  auto* fileReal = static_cast<CRealTrackKey*>(TrackKey_New(KEY_REAL));
  fileReal->curve = SlotRef::Loaded(fileCurve->index);
  auto* givenReal = static_cast<CRealTrackKey*>(TrackKey_New(KEY_REAL));
  Set(givenReal, "curve", ObjectValue(givenCurve));
  // The references must resolve before the deletion, or finding nothing afterwards would prove
  // nothing.
  ASSERT_EQ(sequenceKey->GetSequence(), fileSequence);
  ASSERT_EQ(fileReal->GetCurve(), fileCurve);
  ASSERT_EQ(givenReal->GetCurve(), givenCurve);

  CSequenceManager::DeleteSequence(fileSequence);
  // The order matters: the file's curve is deleted first and its slot is expected to go to the
  // first taker, the given curve's slot to the second. The asserts below stop the test if slots
  // are handed out otherwise.
  CAnimCurveManager::DeleteCurve(fileCurve);
  CAnimCurveManager::DeleteCurve(givenCurve);
  CSequence* sequenceTaker = CSequenceManager::CreateSequence();
  CAnimCurve* firstTaker = CAnimCurveManager::CreateCurve();
  CAnimCurve* secondTaker = CAnimCurveManager::CreateCurve();
  ASSERT_EQ(sequenceTaker->index, sequenceKey->sequence.index);
  ASSERT_EQ(firstTaker->index, fileReal->curve.index);
  ASSERT_EQ(secondTaker->index, givenReal->curve.index);
  EXPECT_EQ(sequenceKey->GetSequence(), nullptr);
  // A script sees -1 for such a reference, the same number as for a key that never named a
  // sequence.
  EXPECT_EQ(Real(sequenceKey, "sequence"), -1);
  EXPECT_EQ(fileReal->GetCurve(), nullptr);
  EXPECT_EQ(Real(fileReal, "curve"), -1);
  EXPECT_EQ(givenReal->GetCurve(), nullptr);
  EXPECT_EQ(Real(givenReal, "curve"), -1);
  // A key given the entry that took the slot names that one.
  sequenceKey->SetSequence(sequenceTaker);
  EXPECT_EQ(sequenceKey->GetSequence(), sequenceTaker);
}

// A destroyed sequence's tracks belong to no list any more: a script that
// holds them may put them into another sequence, their children with them.
TEST_F(SequencePropertiesTest, TracksOfADestroyedSequenceMayJoinAnotherSequence) {
  CSequence* gone = CSequenceManager::CreateSequence();
  CSequenceBaseTrack* t = SequenceTrack_New(TRACK_GROUP);
  CSequenceBaseTrack* u = SequenceTrack_New(TRACK_GROUP);
  CSequenceBaseTrack* child = SequenceTrack_New(TRACK_GROUP);
  Set(gone, "tracks", Objects({t, u}));
  Set(t, "tracks", Objects({child}));
  CSequenceManager::DeleteSequence(gone);
  // The destroyed sequence object can still be read from script and must show no tracks, so it no
  // longer reaches tracks that others may own.
  EXPECT_TRUE(ObjectsOf(Get(gone, "tracks")).empty());

  CSequence* other = CSequenceManager::CreateSequence();
  // The order is swapped to {u, t}, which reads back as {t, u}. Old sibling links left from the
  // first sequence would show up here.
  EXPECT_EQ(Raised([&] { Set(other, "tracks", Objects({u, t})); }), "");
  EXPECT_EQ(ObjectsOf(Get(other, "tracks")), (std::vector<KXObjectBase*>{t, u}));
  EXPECT_EQ(t->listOwner, other);
  EXPECT_EQ(u->listOwner, other);
  // Deleting the sequence frees the tracks at its top from their list but doesn't take t's own
  // children away.
  EXPECT_EQ(child->parent, t);
  EXPECT_EQ(child->listOwner, t);
  // One that joined a track's list of another sequence instead.
  CSequence* third = CSequenceManager::CreateSequence();
  CSequenceBaseTrack* holder = SequenceTrack_New(TRACK_GROUP);
  Set(third, "tracks", Objects({holder}));
  CSequenceManager::DeleteSequence(other);
  // u was in the sequence just deleted. This time it goes into a track's list, which has its own
  // owner link and parent to set.
  EXPECT_EQ(Raised([&] { Set(holder, "tracks", Objects({u})); }), "");
  EXPECT_EQ(u->parent, holder);
}

// The readers take a keyframe's keys for its store's kind and a key for its
// keyframe's kind: keys of another kind would be read as the wrong class.
TEST_F(SequencePropertiesTest, KeyframesAndChannelsOfAnotherKindAreRefused) {
  CSequenceBaseTrack* position = SequenceTrack_New(TRACK_REAL);
  auto* graphic = new Keyframe(KEY_GRAPHIC);
  auto* real = new Keyframe(KEY_REAL);
  // The matching keyframe comes first, so a setter that stored entries as it checked them would
  // leave a count of 1 and not 0.
  EXPECT_EQ(Raised([&] { Set(position, "keyframes", Objects({real, graphic})); }),
            "Entry 1 in array passed to keyframes property is a keyframe of another kind than the track's");
  EXPECT_EQ(position->GetKeyframeCount(), 0);
  Set(position, "keyframes", Objects({real}));
  EXPECT_EQ(position->GetKeyframeCount(), 1);
  CTrackKeyBase* flag = TrackKey_New(KEY_BOOL);
  CTrackKeyBase* value = TrackKey_New(KEY_REAL);
  // The same order as for the keyframes: the good channel first, the wrong one second, and the
  // keyframe must end with no channel.
  EXPECT_EQ(Raised([&] { Set(real, "channels", Objects({value, flag})); }),
            "Entry 1 in array passed to channels property is a channel of another kind than the keyframe's");
  EXPECT_EQ(real->GetFirstChannel(), nullptr);
  Set(real, "channels", Objects({value}));
  EXPECT_EQ(real->GetFirstChannel(), value);
}

// Keys at 0, 10 and 20 with the middle one moved to 30: the key at 20 is
// still found at 25, and the list reads in key order.
TEST_F(SequencePropertiesTest, WritingAKeyframesFrameKeepsItsStoresInKeyOrder) {
  CSequenceBaseTrack* t = SequenceTrack_New(TRACK_GRAPHIC);
  CKeyFrameStore* store = t->GetKeyframeStore();
  for (float key : {0.0f, 10.0f, 20.0f}) ASSERT_TRUE(Add(store, key, 10));
  // The keyframes are kept by pointer because their positions in the store change when the middle
  // one moves.
  Keyframe* a = store->keyframes[0];
  Keyframe* b = store->keyframes[1];
  Keyframe* c = store->keyframes[2];
  // The same keyframe in a second store is kept in order there too.
  CSequenceBaseTrack* other = SequenceTrack_New(TRACK_GRAPHIC);
  Set(other, "keyframes", Objects({a, b, c}));
  // One write has to reorder both stores that hold b. The keys go from 0, 10, 20 to 0, 20, 30, so
  // the order becomes a, c, b.
  Set(b, "frame", RValue_Real(30));
  // At 25 the nearest key at or before is c's 20, and at 35 it is b's 30. Left in the order 0, 30,
  // 20, a bisecting search could step past c.
  EXPECT_EQ(store->GetKeyframeAt(25, 40), c);
  EXPECT_EQ(store->GetKeyframeAt(35, 40), b);
  EXPECT_EQ(ObjectsOf(Get(t, "keyframes")), (std::vector<KXObjectBase*>{a, c, b}));
  EXPECT_EQ(other->GetKeyframeStore()->GetKeyframeAt(25, 40), c);
  EXPECT_EQ(ObjectsOf(Get(other, "keyframes")), (std::vector<KXObjectBase*>{a, c, b}));
}

TEST_F(SequencePropertiesTest, TrackMembersReadTheirFieldsAndReadOnlyOnesRefuseWrites) {
  CSequenceBaseTrack* t = SequenceTrack_New(TRACK_REAL);
  // The name is written twice, so the second write has to replace a name that is already there.
  Set(t, "name", RValue_Real(0));
  RValue name = RValue_Real(0);
  name.SetString("Position");
  Set(t, "name", name);
  EXPECT_EQ(Real(t, "subType"), 14);
  EXPECT_EQ(Raised([&] { Set(t, "type", RValue_Real(1)); }), "Unable to set property");
  EXPECT_EQ(Real(t, "type"), TRACK_REAL);
  RValue traits = Get(t, "traits");
  EXPECT_EQ(traits.Kind(), uint32_t(KIND_INT32));
  Set(t, "enabled", RValue_Real(0));
  // Writing 0 again must change nothing; a setter that toggled the state would switch the track
  // back on.
  Set(t, "enabled", RValue_Real(0));
  EXPECT_EQ(Real(t, "enabled"), 0);
  EXPECT_FALSE(t->IsEnabled());
  EXPECT_EQ(Real(t, "linkedTrack"), -1);
  Set(t, "interpolation", RValue_Real(2));
  EXPECT_NE(error.text.find("Trying to set interpolation property of track to out-of-bounds value 2.000000"),
            std::string::npos);
  CSequenceBaseTrack* clip = SequenceTrack_New(TRACK_CLIPMASK);
  CSequenceBaseTrack* mask = SequenceTrack_New(TRACK_CLIPMASK_MASK);
  // An array is refused even when its one element would be a valid mask: this member takes a
  // single object.
  EXPECT_EQ(Raised([&] { Set(clip, "mask", Objects({mask})); }), "Attempting to set mask track to an invalid value");
  RValue m;
  m.pObj = mask, m.flags = 0, m.kind = KIND_OBJECT;
  Set(clip, "mask", m);
  EXPECT_EQ(Get(clip, "mask").pObj, mask);
  // The track just accepted as mask is refused as subject, so the two members check for different
  // kinds of track.
  EXPECT_EQ(Raised([&] { Set(clip, "subject", m); }), "Attempting to set subject track to an invalid value");
}

// With the object model on, a member store is the protocol's assignment
// (JS_Object_Put): it reaches the member's setter as the store without the
// model does, a member without a setter raises, and a read by name gives
// the member's value.
TEST_F(SequencePropertiesTest, MemberStoresWithTheObjectModelReachTheSetters) {
  // The object model state is global, so it is saved here and put back at the end to keep it from
  // leaking into later tests.
  const JSObjectModelState saved = g_JSObjectModel;
  g_JSObjectModel.enabled = true;
  CTrackKeyBase* k = TrackKey_New(KEY_REAL);
  CSequenceBaseTrack* t = SequenceTrack_New(TRACK_REAL);
  RValue three = RValue_Real(3);
  EXPECT_EQ(JS_Object_Put(k, &three, "channel", false), RESULT_DONE);
  EXPECT_EQ(k->channel, 3);
  RValue name = RValue_Real(0);
  name.SetString("abc");
  EXPECT_EQ(JS_Object_Put(t, &name, "name", false), RESULT_DONE);
  // JS_Object_Put leaves the value with the caller, unlike Set above. It is freed before the name
  // is compared, so the track must hold the text in its own right.
  RValue_Free(&name);
  ASSERT_NE(t->name, nullptr);
  EXPECT_STREQ(t->name, "abc");
  EXPECT_EQ(Raised([&] { (void)JS_Object_Put(t, &three, "type", false); }), "Unable to set property");
  EXPECT_EQ(t->type, TRACK_REAL);
  RValue read;
  EXPECT_EQ(JS_Object_Get(k, &read, "channel"), RESULT_DONE);
  EXPECT_EQ(read.Kind(), uint32_t(KIND_REAL));
  EXPECT_EQ(read.val, 3);
  g_JSObjectModel = saved;
}

TEST_F(SequencePropertiesTest, KeyframesAreStoredInKeyOrderAndChannelsReadSortedByChannel) {
  CSequenceBaseTrack* t = SequenceTrack_New(TRACK_GRAPHIC);
  auto* k1 = new Keyframe(KEY_GRAPHIC);
  auto* k2 = new Keyframe(KEY_GRAPHIC);
  Set(k1, "frame", RValue_Real(10));
  Set(k2, "frame", RValue_Real(2));
  // NaN compares false with any number, so a NaN key could not be placed in key order; the write
  // is ignored and 10 stays.
  Set(k1, "frame", RValue_Real(NAN));  // a key stays a number
  EXPECT_EQ(k1->key, 10);
  // The searches bisect: the store keeps ascending keys whatever the order.
  Set(t, "keyframes", Objects({k1, k2}));
  EXPECT_EQ(ObjectsOf(Get(t, "keyframes")), (std::vector<KXObjectBase*>{k2, k1}));
  // Entry 1 is a track, not a keyframe. The refusal leaves the two stored keyframes in place.
  EXPECT_EQ(Raised([&] { Set(t, "keyframes", Objects({k1, t})); }),
            "Invalid value found in keyframe array passed to keyframes property");
  EXPECT_EQ(t->GetKeyframeCount(), 2);
  CSequenceBaseTrack* group = SequenceTrack_New(TRACK_GROUP);
  // A group has no keyframes of its own: a read gives -1 and not an empty array, and a write
  // raises.
  EXPECT_EQ(Real(group, "keyframes"), -1);
  EXPECT_EQ(Raised([&] { Set(group, "keyframes", Objects({k1})); }), "Track data is corrupted");

  CTrackKeyBase* c3 = TrackKey_New(KEY_GRAPHIC);
  CTrackKeyBase* c1 = TrackKey_New(KEY_GRAPHIC);
  // Shares channel 1 with c1 to show what happens to duplicates: the later entry of an array
  // replaces the earlier, so {c1, again} leaves one channel.
  CTrackKeyBase* again = TrackKey_New(KEY_GRAPHIC);
  Set(c3, "channel", RValue_Real(3));
  Set(c1, "channel", RValue_Real(1));
  Set(again, "channel", RValue_Real(1));
  Set(k1, "channels", Objects({c3, c1}));
  EXPECT_EQ(ObjectsOf(Get(k1, "channels")), (std::vector<KXObjectBase*>{c1, c3}));
  Set(k1, "channels", Objects({c1, again}));
  EXPECT_EQ(ObjectsOf(Get(k1, "channels")), (std::vector<KXObjectBase*>{again}));
  EXPECT_EQ(Raised([&] { Set(k1, "channels", Objects({k2})); }),
            "Entry 0 in array passed to channels property is not an keyframe channel");
}

TEST_F(SequencePropertiesTest, ColourAndCurveKeysReadAndWriteTheirPackedColourAndCurve) {
  auto* key = static_cast<CColorTrackKey*>(TrackKey_New(KEY_COLOUR));
  // A colour is packed with alpha in the top byte, then blue, green and red, but read as alpha,
  // red, green, blue. So 0x80FF0000 reads as 128/255, 0, 0, 1.
  key->colour = int32_t(0x80FF0000u);  // alpha 128, blue 255
  const std::vector<double> read = RealsOf(Get(key, "colour"));
  ASSERT_EQ(read.size(), 4u);
  EXPECT_FLOAT_EQ(float(read[0]), 128.0f / 255.0f);
  EXPECT_EQ(read[1], 0);
  EXPECT_EQ(read[3], 1);
  // "color" and "colour" name the same value, and index 0 is alpha as in the whole array.
  EXPECT_FLOAT_EQ(float(Real(key, "color", 0)), 128.0f / 255.0f);
  EXPECT_EQ(Raised([&] { Get(key, "color", 4); }), "trying to access index 4 from an array with 4 elements");
  // Gives the key a curve first, so that the -1 below shows that writing a colour drops it.
  key->curve = SlotRef::Loaded(3);
  Set(key, "colour", Reals({1, 0.5, 0, 0}));
  // The fraction is cut off: 0.5 x 255 is 127.5 and becomes 127, or 0x7F, in the red byte. Alpha 1
  // gives 0xFF at the top.
  EXPECT_EQ(uint32_t(key->colour), 0xFF00007Fu);
  EXPECT_EQ(Real(key, "curve"), -1);
  EXPECT_EQ(Raised([&] { Set(key, "color", Reals({1, 1, 1})); }), "Invalid array passed to color property");
  EXPECT_EQ(uint32_t(key->colour), 0xFF00007Fu);
  // Reals a script may hand: NaN reads as 0, a huge one stops at the
  // integers' end before its byte is taken.
  Set(key, "colour", Reals({NAN, 1e300, 0, -1e300}));
  // Alpha from NaN is 0. Red stops at the largest integer, 0x7FFFFFFF, whose low byte is 0xFF;
  // blue stops at the smallest, 0x80000000, whose low byte is 0.
  EXPECT_EQ(uint32_t(key->colour), 0x000000FFu);

  auto* real = static_cast<CRealTrackKey*>(TrackKey_New(KEY_REAL));
  CAnimCurve* table = CAnimCurveManager::CreateCurve();
  // Made without the manager, so it has no slot to refer to; the key has to keep the object itself
  // as an embedded curve.
  auto* loose = new CAnimCurve();
  RValue v;
  v.pObj = loose, v.flags = 0, v.kind = KIND_OBJECT;
  Set(real, "curve", v);
  EXPECT_EQ(real->embeddedCurve, loose);
  EXPECT_EQ(real->hasEmbeddedCurve, 1);
  // A number is taken as a slot index. The key must let go of the embedded curve, as it may name
  // one curve at most.
  Set(real, "curve", RValue_Real(table->index));
  EXPECT_EQ(real->curve.index, table->index);
  EXPECT_EQ(real->embeddedCurve, nullptr);
  EXPECT_EQ(Raised([&] { Set(real, "curve", RValue_Real(9)); }),
            "Invalid curve passed to curve property of keyframe channel");
  // A fixed value and a curve exclude each other, so writing the value clears the curve reference.
  Set(real, "value", RValue_Real(2.5));
  EXPECT_EQ(real->curve.index, -1);
  EXPECT_EQ(real->value, 2.5f);

  auto* seqKey = static_cast<CSequenceTrackKey*>(TrackKey_New(KEY_SEQUENCE));
  CSequence* s = CSequenceManager::CreateSequence();
  EXPECT_EQ(Raised([&] { Set(seqKey, "sequence", RValue_Real(s->index + 1)); }),
            "Invalid sequence passed to sequence property of keyframe channel");
  // Set worked on a copy, so v still has its object kind and just needs the new pointer.
  v.pObj = s;
  Set(seqKey, "sequence", v);
  EXPECT_EQ(seqKey->sequence.index, s->index);
}

TEST_F(SequencePropertiesTest, InstanceMembersClampTheHeadAndKeepTheDirectionOnZero) {
  CSequence* s = CSequenceManager::CreateSequence();
  // The length is the upper end for the head: -3 becomes 0 and 500 becomes 120.
  s->length = 120;
  CSequenceInstance* inst = CSequenceManager::CreateInstance();
  inst->sequenceIndex = s->index;
  Set(inst, "headPosition", RValue_Real(-3));
  EXPECT_EQ(inst->headPosition, 0);
  Set(inst, "headPosition", RValue_Real(500));
  EXPECT_EQ(inst->headPosition, 120);
  // The last position moves along with the head, so the jump doesn't look like time that was
  // played through.
  EXPECT_EQ(inst->lastHeadPosition, 120);
  Set(inst, "headDirection", RValue_Real(0));
  EXPECT_EQ(inst->headDirection, 1);
  // The sign decides, not the size: -0.2 gives -1, where cutting it to an integer first would give
  // 0 and leave the direction alone.
  Set(inst, "headDirection", RValue_Real(-0.2));
  EXPECT_EQ(inst->headDirection, -1);
  EXPECT_EQ(Get(inst, "sequence").pObj, s);
  EXPECT_EQ(Raised([&] { Set(inst, "paused", RValue_Real(1)); }), "Unable to set property");
  EXPECT_EQ(Real(inst, "elementID"), -1);  // no room
  Set(inst, "sequence", RValue_Real(s->index + 7));
  EXPECT_NE(error.text.find("sequence property - specified sequence does not exist"), std::string::npos);
  EXPECT_EQ(inst->sequenceIndex, s->index);
  // The other refusals and the line a change prints; none raises.
  CSequence* other = CSequenceManager::CreateSequence();
  // An object value with a null pointer is a case of its own, with a message different from that
  // for an object of another class.
  RValue none = RValue_OfKind(KIND_OBJECT);
  none.pObj = nullptr;
  error.text.clear();
  Set(inst, "sequence", none);
  EXPECT_NE(error.text.find("sequence property - invalid sequence specified\n"), std::string::npos) << error.text;
  RValue notSequence = RValue_OfKind(KIND_OBJECT);
  notSequence.pObj = inst;
  Set(inst, "sequence", notSequence);
  EXPECT_NE(error.text.find("sequence property - specified object is not a sequence\n"), std::string::npos)
      << error.text;
  EXPECT_EQ(inst->sequenceIndex, s->index);
  // Cleared so that the text can be compared whole below, which also proves that the accepted
  // write reports nothing else.
  error.text.clear();
  RValue byObject = RValue_OfKind(KIND_OBJECT);
  byObject.pObj = other;
  Set(inst, "sequence", byObject);
  EXPECT_EQ(inst->sequenceIndex, other->index);
  char line[64];
  std::snprintf(line, sizeof line, "setting sequence ID %d!!!\n", other->index);
  EXPECT_EQ(error.text, line);
  EXPECT_EQ(inst->headPosition, 120);  // the head stays
}

TEST_F(SequencePropertiesTest, NodeMembersSetScriptBitsAndTheMatrixAndColoursTakeTheirForms) {
  auto* node = new TrackEvalNode();
  Set(node, "posx", RValue_Real(7));
  EXPECT_EQ(node->matrix[12], 7);
  Set(node, "xorigin", RValue_Real(2));
  EXPECT_TRUE(node->setByScript & SETBY_XORIGIN);
  // The origin is taken off the position: 7 - 2 = 5 in the matrix cell that posx wrote.
  EXPECT_EQ(node->matrix[12], 5);
  Set(node, "imageindex", RValue_Real(3));
  EXPECT_TRUE(node->setByScript & SETBY_IMAGEINDEX);
  // For this single-element write index 0 is red, while the whole array starts with alpha, so 0.5
  // shows up at place 1. The write also leaves setMask at 0, unlike the write of a whole colour
  // below.
  Set(node, "colormultiply", RValue_Real(0.5), 0);
  EXPECT_EQ(RealsOf(Get(node, "colourmultiply")), (std::vector<double>{1, 0.5, 1, 1}));
  EXPECT_EQ(node->setMask, 0u);
  Set(node, "coloradd", RValue_Real(-1.0));  // every byte 255
  EXPECT_EQ(RealsOf(Get(node, "colouradd")), (std::vector<double>{1, 1, 1, 1}));
  EXPECT_EQ(node->setMask, 0x200u);
  // Neither this short array nor the index past the end may touch the matrix or its mask bits.
  EXPECT_EQ(Raised([&] { Set(node, "matrix", Reals({1, 2, 3})); }), "Invalid array passed to matrix property");
  EXPECT_EQ(Raised([&] { Set(node, "matrix", RValue_Real(1), 16); }),
            "Trying to access index 16 from an array with 16 elements");
  Set(node, "matrix", RValue_Real(9), 13);
  EXPECT_EQ(node->matrix[13], 9);
  // Writing one matrix cell does mark the matrix as set, adding its bits to the 0x200 left by the
  // colour.
  EXPECT_EQ(node->setMask, 0x200u | 0x8C100u);
  EXPECT_EQ(Real(node, "instanceID"), -4);  // no track
  EXPECT_EQ(Real(node, "spriteIndex"), -1);
}

TEST_F(SequencePropertiesTest, CurveMembersTakeNewStampsSoCachesAreRebuilt) {
  auto* channel = new CAnimCurveChannel();
  // Left at its initial position and value, both 0, so the line to p1 at (1, 10) gives 5 halfway.
  auto* p0 = new CCurvePoint();
  auto* p1 = new CCurvePoint();
  Set(p1, "posx", RValue_Real(1));
  Set(p1, "value", RValue_Real(10));
  Set(channel, "points", Objects({p0, p1}));
  EXPECT_FLOAT_EQ(channel->Evaluate(0.5f), 5.0f);
  Set(p1, "value", RValue_Real(20));
  // The write went to the point and not to the channel, yet the channel must notice that its cache
  // is stale. The next evaluation then gives half of 20.
  EXPECT_TRUE(channel->CacheOutOfDate());
  EXPECT_FLOAT_EQ(channel->Evaluate(0.5f), 10.0f);
  Set(channel, "iterations", RValue_Real(-3));  // taken; building still ends
  Set(channel, "type", RValue_Real(1));
  // A new curve type empties the cache at once, so the old samples can't be used for the new
  // shape.
  EXPECT_EQ(channel->cache.count, 0);
  // The result isn't checked: the call has to return although the iteration count is -3.
  channel->Evaluate(0.5f);
  EXPECT_EQ(Raised([&] { Set(channel, "points", Objects({p0, channel})); }),
            "Entry 1 in array passed to points property is not a point");
  EXPECT_EQ(channel->pointCount, 2);
  CAnimCurve* curve = CAnimCurveManager::CreateCurve();
  Set(curve, "channels", Objects({channel}));
  EXPECT_EQ(Raised([&] { Get(curve, "channels", 2); }), "Trying to access entry 2 in an array with 1 elements");
  // An empty array is accepted and removes the points, while the refused array above left both in
  // place.
  Set(channel, "points", Objects({}));
  EXPECT_EQ(channel->pointCount, 0);
}

}  // namespace
