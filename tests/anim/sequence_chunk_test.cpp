// The SEQN and ACRV readers over chunks laid out by hand from the field
// lists: every field read into the model, and damaged chunks refused with a
// clear message instead of a read past their data.
#include <functional>
#include <map>

#include "anim/sprite_sequences.h"
#include "anim_fixture.h"
#include "assets/sprite.h"
#include "base/game_header.h"
#include "game/game_chunks.h"
#include "support/le_bytes.h"

namespace {

// A game image of texts followed by one chunk body. Texts come first so
// their offsets are known while the body is laid out; the body starts at an
// offset of 4k + 2, so a keyframe block that follows the words before it
// needs two bytes of padding to reach the next multiple of 4 counted from
// the start of the file (and the blocks after it none, until padding shifts
// the words back).
class HandLaidImage {
 public:
  explicit HandLaidImage(std::initializer_list<const char*> texts) {
    image_.b = std::string(8, '\0');  // offset 0 is "no text"
    for (const char* t : texts) {
      offsets_[t] = uint32_t(image_.b.size());
      image_.Str(t);
    }
    while (image_.b.size() % 4 != 2) image_.b += '\0';
    bodyStart_ = uint32_t(image_.b.size());
  }
  uint32_t Text(const char* t) const { return offsets_.at(t); }
  uint32_t BodyStart() const { return bodyStart_; }
  // The file offset the next byte of the body will have.
  uint32_t Here(const LEBytes& body) const { return bodyStart_ + uint32_t(body.b.size()); }
  // The padding before a keyframe block: to the next multiple of 4 counted
  // from the start of the file.
  void Align(LEBytes& body) const {
    while (Here(body) % 4 != 0) body.b += '\0';
  }

  // Installs the image; the body pointer and length for the reader.
  std::pair<const uint8_t*, uint32_t> Install(const LEBytes& body) {
    std::string all = image_.b + body.b;
    auto* bytes = static_cast<uint8_t*>(KX_ALLOC(all.size()));
    std::memcpy(bytes, all.data(), all.size());
    GameData_SetImage(bytes, all.size());
    return {g_GameData.image + bodyStart_, uint32_t(body.b.size())};
  }

 private:
  LEBytes image_;
  std::map<std::string, uint32_t> offsets_;
  uint32_t bodyStart_ = 0;
};

// The keyframe header: key, length, stretch, disabled, channel count.
void Header(LEBytes& b, float key, float length, int32_t stretch, int32_t disabled, int32_t channels) {
  b.F32(key).F32(length).S32(stretch).S32(disabled).S32(channels);
}

class SequenceChunkTest : public AnimTest {
 protected:
  std::string Damage(HandLaidImage& image, const LEBytes& body) {
    auto [data, length] = image.Install(body);
    try {
      Sequence_Load(data, length, g_GameData.image);
    } catch (const GameDataError& e) {
      return e.what();
    }
    return "";
  }
};

TEST_F(SequenceChunkTest, ReadsEveryFieldOfAHandLaidChunk) {
  HandLaidImage image({"seq_walk", "hello", "GMGraphicTrack", "sprite", "QVAnimCurve", "x", "GMRealTrack",
                       "position", "seq_create", "unused", "on_moment", "GMStringTrack", "label", "text"});
  LEBytes b;
  b.U32(0xABCD);  // skipped word
  b.S32(2);       // two sequences
  const size_t table = b.b.size();
  b.U32(0).U32(0);  // offsets, patched below; the second stays 0 (an empty sequence)
  const uint32_t record = image.Here(b);
  std::memcpy(&b.b[table], &record, 4);
  b.U32(image.Text("seq_walk")).S32(1).F32(30.0f).S32(0).F32(60.0f).S32(16).S32(-8).F32(0.75f);
  // Message keyframes: one, stored with length 12 (read as 0), two messages
  // on channel 0, the second a zero offset.
  b.S32(1);
  Header(b, 10.0f, 12.0f, 0, 0, 1);
  b.S32(0).S32(2).U32(image.Text("hello")).U32(0);
  // Tracks: a graphic track with an invisible tag and a link to a track that
  // does not exist, one owned curve, one real child.
  b.S32(2);
  b.U32(image.Text("GMGraphicTrack")).U32(image.Text("sprite")).S32(0).S32(1).S32(1);
  b.S32(3).S32(1).S32(1);  // tags, owned resources, children
  b.U32(1).U32(0).S32(99).U32(7);  // invisible; link to track 99; an unknown tag kind
  b.U32(image.Text("QVAnimCurve")).U32(0).S32(1);  // owned curve: skipped word, one channel
  b.U32(image.Text("x")).S32(0).S32(16).S32(2).F32(0).F32(0).U32(7).F32(1).F32(10).U32(0);
  //   the child: a real track, position
  b.U32(image.Text("GMRealTrack")).U32(image.Text("position")).S32(14).S32(0).S32(0);
  b.S32(0).S32(0).S32(0);
  image.Align(b);
  b.S32(1);  // interpolation
  b.S32(1);
  Header(b, 0.0f, 60.0f, 0, 1, 2);
  b.S32(0).F32(5.0f).S32(0).S32(-1);
  b.S32(1).F32(7.0f).S32(1).S32(-1);  // an embedded curve follows
  b.U32(0).S32(1).U32(0).S32(1).S32(8).S32(0);  // one unnamed spline channel, no points
  //   the graphic track's keyframes
  image.Align(b);
  b.S32(1);
  Header(b, 0.0f, 4.0f, 1, 0, 1);
  b.S32(0).S32(3);
  // A string track: a key with a text and one with none.
  b.U32(image.Text("GMStringTrack")).U32(image.Text("label")).S32(0).S32(0).S32(0);
  b.S32(0).S32(0).S32(0);
  image.Align(b);
  b.S32(2);
  Header(b, 0.0f, 1.0f, 0, 0, 1);
  b.S32(0).U32(image.Text("text"));
  Header(b, 1.0f, 1.0f, 0, 0, 1);
  b.S32(0).U32(0);
  // Event functions: a named one (counted though the game has no such
  // function), one with index -1 (counted), one with an empty name (not).
  b.S32(3).S32(0).U32(image.Text("seq_create")).S32(-1).U32(image.Text("unused")).S32(1).U32(0);
  // Moment keyframes: one, length 5 read as 0.
  b.S32(1);
  Header(b, 20.0f, 5.0f, 0, 0, 1);
  b.S32(0).U32(0xDEAD).U32(image.Text("on_moment"));

  auto [data, length] = image.Install(b);
  Sequence_Load(data, length, g_GameData.image);

  ASSERT_EQ(g_SequenceManager.sequenceCount, 2);
  CSequence* s = CSequenceManager::GetSequence(0);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->name, "seq_walk");
  EXPECT_EQ(s->loopmode, 1);
  EXPECT_EQ(s->playbackSpeed, 30.0f);
  EXPECT_EQ(s->playbackSpeedType, 0);
  EXPECT_EQ(s->length, 60.0f);
  EXPECT_EQ(s->xorigin, 16.0f);
  EXPECT_EQ(s->yorigin, -8.0f);
  EXPECT_EQ(s->volume, 0.75f);
  EXPECT_EQ(s->index, 0);
  EXPECT_EQ(s->fromGameFile, 1);

  ASSERT_EQ(s->messageEventKeyframes->count, 1);
  Keyframe* message = s->messageEventKeyframes->keyframes[0];
  EXPECT_EQ(message->key, 10.0f);
  EXPECT_EQ(message->length, 0.0f);
  auto* messages = static_cast<CMessageEventKey*>(message->GetFirstChannel());
  ASSERT_EQ(messages->messageCount, 2);
  EXPECT_STREQ(messages->messages[0], "hello");
  EXPECT_EQ(messages->messages[1], nullptr);

  // Tracks are appended in file order: the string track is the last.
  CSequenceBaseTrack* graphic = s->firstTrack;
  ASSERT_NE(graphic, nullptr);
  EXPECT_EQ(graphic->type, TRACK_GRAPHIC);
  EXPECT_EQ(graphic->id, 0);
  EXPECT_STREQ(graphic->name, "sprite");
  EXPECT_EQ(graphic->traits, 1);
  EXPECT_EQ(graphic->applyOnce, 1);
  EXPECT_FALSE(graphic->IsVisible());
  EXPECT_TRUE(graphic->IsEnabled());
  EXPECT_TRUE(graphic->HasTag(TAG_LINK));
  EXPECT_EQ(graphic->GetLinkedTrack(), nullptr);
  ASSERT_EQ(graphic->ownedResourceCount, 1);
  CAnimCurve* owned = graphic->ownedResources[0];
  EXPECT_EQ(owned, CAnimCurveManager::GetCurve(owned->index));
  ASSERT_EQ(owned->channelCount, 1);
  EXPECT_STREQ(owned->channels[0]->name, "x");
  EXPECT_EQ(owned->channels[0]->iterations, 16);
  ASSERT_EQ(owned->channels[0]->pointCount, 2);
  EXPECT_EQ(owned->channels[0]->points[0]->third, 7u);
  EXPECT_EQ(owned->channels[0]->points[1]->value, 10.0f);
  ASSERT_EQ(graphic->GetKeyframeCount(), 1);
  Keyframe* frame = graphic->GetKeyframeStore()->keyframes[0];
  EXPECT_EQ(frame->length, 4.0f);
  EXPECT_EQ(frame->stretch, 1);
  EXPECT_EQ(static_cast<CGraphicTrackKey*>(frame->GetFirstChannel())->spriteIndex, 3);

  CSequenceBaseTrack* position = graphic->firstChild;
  ASSERT_NE(position, nullptr);
  EXPECT_EQ(position->id, 1);
  EXPECT_EQ(position->parent, graphic);
  EXPECT_EQ(position->subType, 14);
  auto* real = static_cast<CSequenceRealTrack*>(position);
  EXPECT_EQ(real->interpolation, 1);
  Keyframe* realFrame = real->keyframes->keyframes[0];
  EXPECT_EQ(realFrame->disabled, 0);  // the file's flag does not reach the keyframe
  auto* x = static_cast<CRealTrackKey*>(realFrame->GetChannel(0));
  auto* y = static_cast<CRealTrackKey*>(realFrame->GetChannel(1));
  EXPECT_EQ(x->value, 5.0f);
  EXPECT_EQ(x->embeddedCurve, nullptr);
  EXPECT_EQ(y->value, 7.0f);
  ASSERT_NE(y->embeddedCurve, nullptr);
  EXPECT_EQ(y->embeddedCurve->index, -1);
  EXPECT_EQ(y->embeddedCurve->channels[0]->type, 1);
  EXPECT_EQ(y->embeddedCurve->channels[0]->pointCount, 0);

  CSequenceBaseTrack* strings = s->lastTrack;
  ASSERT_EQ(strings->type, TRACK_STRING);
  EXPECT_EQ(strings->id, 2);
  EXPECT_EQ(strings->prevSibling, graphic);
  CKeyFrameStore* texts = strings->GetKeyframeStore();
  ASSERT_EQ(texts->count, 2);
  EXPECT_STREQ(static_cast<CStringTrackKey*>(texts->keyframes[0]->GetFirstChannel())->value, "text");
  EXPECT_EQ(static_cast<CStringTrackKey*>(texts->keyframes[1]->GetFirstChannel())->value, nullptr);

  EXPECT_EQ(s->functionIdCount, 2);
  EXPECT_EQ(s->eventFunctionIds.Count(), 0);

  ASSERT_EQ(s->momentKeyframes->count, 1);
  EXPECT_EQ(s->momentKeyframes->keyframes[0]->key, 20.0f);
  EXPECT_EQ(s->momentKeyframes->keyframes[0]->length, 0.0f);
  EXPECT_STREQ(static_cast<CMomentEventKey*>(s->momentKeyframes->keyframes[0]->GetFirstChannel())->eventName,
               "on_moment");

  CSequence* empty = CSequenceManager::GetSequence(1);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->name, nullptr);
  EXPECT_EQ(empty->playbackSpeed, 30.0f);
  EXPECT_EQ(empty->volume, 1.0f);
  EXPECT_EQ(empty->lastTrack, nullptr);
  EXPECT_EQ(Sequence_FindByName("seq_walk"), 0);
  EXPECT_EQ(Sequence_FindByName("SEQ_WALK"), -1);
}

TEST_F(SequenceChunkTest, LinkedTracksPutTheirKeyframesIntoTheStoreTheyLinkTo) {
  HandLaidImage image({"GMGraphicTrack", "GMAudioTrack", "a", "b", "c"});
  LEBytes b;
  b.U32(0).S32(1);
  const size_t table = b.b.size();
  b.U32(0);
  const uint32_t record = image.Here(b);
  std::memcpy(&b.b[table], &record, 4);
  b.U32(0).S32(0).F32(1).S32(1).F32(10).S32(0).S32(0).F32(1);
  b.S32(0);  // no message keyframes
  b.S32(3);
  // Track 0: graphic, one keyframe at 0.
  b.U32(image.Text("GMGraphicTrack")).U32(image.Text("a")).S32(0).S32(0).S32(0).S32(0).S32(0).S32(0);
  image.Align(b);
  b.S32(1);
  Header(b, 0, 1, 0, 0, 1);
  b.S32(0).S32(5);
  // Track 1: graphic, linked to track 0: its keyframe at 2 goes into track 0's store.
  b.U32(image.Text("GMGraphicTrack")).U32(image.Text("b")).S32(0).S32(0).S32(0).S32(1).S32(0).S32(0);
  b.U32(0).S32(0);
  image.Align(b);
  b.S32(1);
  Header(b, 2, 1, 0, 0, 1);
  b.S32(0).S32(6);
  // Track 2: audio, linked to track 0 (another kind): its keyframe is refused.
  b.U32(image.Text("GMAudioTrack")).U32(image.Text("c")).S32(0).S32(0).S32(0).S32(1).S32(0).S32(0);
  b.U32(0).S32(0);
  image.Align(b);
  b.S32(1);
  Header(b, 4, 1, 0, 0, 1);
  b.S32(0).S32(1).S32(-1).S32(0);
  b.S32(0).S32(0);  // no event functions, no moments

  auto [data, length] = image.Install(b);
  Sequence_Load(data, length, g_GameData.image);
  CSequence* s = CSequenceManager::GetSequence(0);
  CSequenceBaseTrack* first = s->firstTrack;
  CSequenceBaseTrack* linked = first->nextSibling;
  CSequenceBaseTrack* audio = s->lastTrack;
  EXPECT_EQ(first->GetKeyframeStore()->count, 2);
  EXPECT_EQ(linked->GetKeyframeStore()->count, 0);
  EXPECT_EQ(linked->GetLinkedTrack(), first);
  EXPECT_EQ(linked->GetKeyframeCount(), 2);
  EXPECT_EQ(audio->GetKeyframeCount(), 2);  // the linked store's count, of the other kind
  EXPECT_EQ(audio->GetKeyframeStore()->count, 0);
}

// The readers of the kinds the other chunks leave out: bool (only the low
// byte of the value counts; a keyframe at a key the store holds is
// refused), colour (no curve body when the flag is clear: the next record
// follows at once), instance, sequence, and a real track without keyframes
// that still keeps its interpolation.
TEST_F(SequenceChunkTest, EachKindReadsItsChannelRecords) {
  HandLaidImage image({"GMBoolTrack", "GMColourTrack", "GMInstanceTrack", "GMSequenceTrack", "GMRealTrack", "t"});
  LEBytes b;
  b.U32(0).S32(1);
  const size_t table = b.b.size();
  b.U32(0);
  const uint32_t record = image.Here(b);
  std::memcpy(&b.b[table], &record, 4);
  b.U32(0).S32(0).F32(1).S32(1).F32(10).S32(0).S32(0).F32(1);
  b.S32(0);  // no message keyframes
  b.S32(5);
  auto track = [&](const char* type) {
    b.U32(image.Text(type)).U32(image.Text("t")).S32(0).S32(0).S32(0).S32(0).S32(0).S32(0);
    image.Align(b);
  };
  track("GMBoolTrack");
  b.S32(3);
  Header(b, 0, 1, 0, 0, 1);
  b.S32(0).S32(0x100);
  Header(b, 1, 1, 0, 0, 1);
  b.S32(0).S32(0x101);
  Header(b, 1, 1, 0, 0, 1);  // the same key again
  b.S32(0).S32(0);
  track("GMColourTrack");
  b.S32(0);  // interpolation
  b.S32(1);
  Header(b, 0, 2, 0, 0, 2);
  b.S32(0).U32(0x80FF0000u).S32(0).S32(-1);
  b.S32(1).U32(0x12345678u).S32(0).S32(3);
  track("GMInstanceTrack");
  b.S32(1);
  Header(b, 0, 5, 0, 0, 1);
  b.S32(0).S32(4);
  track("GMSequenceTrack");
  b.S32(1);
  Header(b, 2, 5, 1, 0, 1);
  b.S32(0).S32(0);
  track("GMRealTrack");
  b.S32(1);  // interpolation
  b.S32(0);  // no keyframes
  b.S32(0).S32(0);  // no event functions, no moments

  auto [data, length] = image.Install(b);
  Sequence_Load(data, length, g_GameData.image);
  CSequence* s = CSequenceManager::GetSequence(0);
  std::vector<CSequenceBaseTrack*> tracks;
  for (CSequenceBaseTrack* t = s->firstTrack; t; t = t->nextSibling) tracks.push_back(t);
  ASSERT_EQ(tracks.size(), 5u);

  CKeyFrameStore* bools = tracks[0]->GetKeyframeStore();
  ASSERT_EQ(bools->count, 2);
  EXPECT_EQ(static_cast<CBoolTrackKey*>(bools->keyframes[0]->GetFirstChannel())->value, 0);
  EXPECT_EQ(static_cast<CBoolTrackKey*>(bools->keyframes[1]->GetFirstChannel())->value, 1);

  CKeyFrameStore* colours = tracks[1]->GetKeyframeStore();
  ASSERT_EQ(tracks[1]->type, TRACK_COLOUR);
  ASSERT_EQ(colours->count, 1);
  auto* c0 = static_cast<CColorTrackKey*>(colours->keyframes[0]->GetChannel(0));
  auto* c1 = static_cast<CColorTrackKey*>(colours->keyframes[0]->GetChannel(1));
  ASSERT_TRUE(c0 && c1);
  EXPECT_EQ(uint32_t(c0->colour), 0x80FF0000u);
  EXPECT_EQ(c0->curve.index, -1);
  EXPECT_EQ(uint32_t(c1->colour), 0x12345678u);
  EXPECT_EQ(c1->curve.index, 3);
  EXPECT_EQ(c1->embeddedCurve, nullptr);

  CKeyFrameStore* instances = tracks[2]->GetKeyframeStore();
  ASSERT_EQ(instances->count, 1);
  EXPECT_EQ(static_cast<CInstanceTrackKey*>(instances->keyframes[0]->GetFirstChannel())->objectIndex, 4);

  CKeyFrameStore* nested = tracks[3]->GetKeyframeStore();
  ASSERT_EQ(nested->count, 1);
  EXPECT_EQ(nested->keyframes[0]->key, 2.0f);
  EXPECT_EQ(nested->keyframes[0]->stretch, 1);
  EXPECT_EQ(static_cast<CSequenceTrackKey*>(nested->keyframes[0]->GetFirstChannel())->GetSequence(), s);

  ASSERT_EQ(tracks[4]->type, TRACK_REAL);
  EXPECT_EQ(static_cast<CSequenceRealTrack*>(tracks[4])->interpolation, 1);
  EXPECT_EQ(tracks[4]->GetKeyframeStore()->count, 0);
}

TEST_F(SequenceChunkTest, DamagedChunksAreRefusedWithAMessage) {
  struct Case {
    const char* what;
    std::function<void(HandLaidImage&, LEBytes&)> lay;
    const char* expected;
  };
  auto record = [](HandLaidImage& image, LEBytes& b) {
    b.U32(0).S32(1);
    const uint32_t at = image.Here(b) + 4;
    b.U32(at);
    b.U32(0).S32(0).F32(1).S32(1).F32(10).S32(0).S32(0).F32(1);
  };
  const Case cases[] = {
      {"a sequence count past the chunk", [](HandLaidImage&, LEBytes& b) { b.U32(0).S32(1000).U32(0); },
       "sequences do not fit"},
      {"a record offset outside the chunk", [](HandLaidImage&, LEBytes& b) { b.U32(0).S32(1).U32(4); },
       "sequence record at offset 4 lies outside"},
      {"a record cut short",
       [](HandLaidImage& image, LEBytes& b) {
         b.U32(0).S32(1);
         b.U32(image.Here(b) + 4);
         b.U32(0).S32(0);
       },
       "past the end"},
      {"a message count past the chunk",
       [&](HandLaidImage& image, LEBytes& b) {
         record(image, b);
         b.S32(1);
         Header(b, 0, 0, 0, 0, 1);
         b.S32(0).S32(0x40000000);
       },
       "messages do not fit"},
      {"a track of no known type",
       [&](HandLaidImage& image, LEBytes& b) {
         record(image, b);
         b.S32(0).S32(1);
         b.U32(image.Text("GMNoTrack")).U32(0).S32(0).S32(0).S32(0).S32(0).S32(0).S32(0);
       },
       "unknown type \"GMNoTrack\""},
      {"a negative child count",
       [&](HandLaidImage& image, LEBytes& b) {
         record(image, b);
         b.S32(0).S32(1);
         b.U32(image.Text("GMGroupTrack")).U32(0).S32(0).S32(0).S32(0).S32(0).S32(0).S32(-1);
       },
       "track counts"},
  };
  for (const Case& c : cases) {
    HandLaidImage image({"GMNoTrack", "GMGroupTrack"});
    LEBytes b;
    c.lay(image, b);
    const std::string message = Damage(image, b);
    EXPECT_NE(message.find(c.expected), std::string::npos) << c.what << ": " << message;
    Sequence_FreeTables();
  }
}

TEST_F(SequenceChunkTest, TracksNestedPastTheBoundAreDamage) {
  HandLaidImage image({"GMGroupTrack"});
  LEBytes b;
  b.U32(0).S32(1);
  b.U32(image.Here(b) + 4);
  b.U32(0).S32(0).F32(1).S32(1).F32(10).S32(0).S32(0).F32(1);
  b.S32(0).S32(1);
  for (int i = 0; i < 70; ++i) b.U32(image.Text("GMGroupTrack")).U32(0).S32(0).S32(0).S32(0).S32(0).S32(0).S32(1);
  EXPECT_NE(Damage(image, b).find("nested more than 64 deep"), std::string::npos);
}

TEST_F(SequenceChunkTest, ReadsAHandLaidCurveChunk) {
  HandLaidImage image({"curve_a", "alpha", "curve_b"});
  LEBytes b;
  b.U32(0).S32(3);
  const size_t table = b.b.size();
  b.U32(0).U32(0).U32(0);
  uint32_t offsets[3];
  offsets[0] = image.Here(b);
  b.U32(image.Text("curve_a")).U32(0x1234).S32(1);
  b.U32(image.Text("alpha")).S32(0).S32(16).S32(2).F32(0).F32(0).U32(1).F32(1).F32(10).U32(2);
  offsets[1] = image.Here(b);
  b.U32(image.Text("curve_a")).U32(0).S32(1);  // the same name again
  b.U32(0).S32(1).S32(4).S32(0);               // a channel with no points
  offsets[2] = 0;                              // no record: an empty curve keeps its slot
  std::memcpy(&b.b[table], offsets, sizeof offsets);

  auto [data, length] = image.Install(b);
  AnimCurve_Load(data, length, g_GameData.image);
  ASSERT_EQ(g_AnimCurveManager.count, 3);
  CAnimCurve* a = CAnimCurveManager::GetCurve(0);
  EXPECT_STREQ(a->name, "curve_a");
  EXPECT_EQ(a->fromGameFile, 1);
  ASSERT_EQ(a->channelCount, 1);
  CAnimCurveChannel* alpha = a->channels[0];
  EXPECT_STREQ(alpha->name, "alpha");
  EXPECT_EQ(alpha->type, 0);
  EXPECT_EQ(alpha->iterations, 16);
  ASSERT_EQ(alpha->pointCount, 2);
  EXPECT_EQ(alpha->points[1]->x, 1.0f);
  EXPECT_EQ(alpha->points[1]->value, 10.0f);
  EXPECT_EQ(alpha->points[1]->third, 2u);
  EXPECT_FLOAT_EQ(alpha->Evaluate(0.25f), 2.5f);
  EXPECT_EQ(CAnimCurveManager::GetCurve(1)->channels[0]->pointCount, 0);
  EXPECT_EQ(CAnimCurveManager::GetCurve(2)->name, nullptr);
  EXPECT_EQ(AnimCurve_FindByName("curve_a"), 0);
  EXPECT_EQ(AnimCurve_FindByName("Curve_A"), -1);
  EXPECT_STREQ(AnimCurve_GetName(1), "curve_a");
  EXPECT_EQ(AnimCurve_GetName(3), nullptr);

  // Stamps rise in the order of reading: curve, channel, points.
  EXPECT_LT(a->changeStamp, alpha->changeStamp);
  EXPECT_LT(alpha->points[0]->changeStamp, alpha->points[1]->changeStamp);
}

TEST_F(SequenceChunkTest, ACurveCountPastTheChunkIsDamage) {
  HandLaidImage image({});
  LEBytes b;
  b.U32(0).S32(2).U32(0);
  auto [data, length] = image.Install(b);
  EXPECT_THROW(AnimCurve_Load(data, length, g_GameData.image), GameDataError);
}

TEST_F(SequenceChunkTest, ASpritesFramesComeFromTheSequenceItsRecordPointsAt) {
  HandLaidImage image({"spr_walk", "GMSpriteFramesTrack", "frames"});
  LEBytes b;
  b.S32(1);
  b.U32(image.Here(b) + 4);
  // The sprite record: 10 x 3, origin (4, 1); extended layout, version 2,
  // a bitmap sprite in layer mode with the sequence word; no frames or masks.
  b.U32(image.Text("spr_walk")).S32(10).S32(3).S32(1).S32(8).S32(2).S32(0);
  b.U32(1).U32(0).U32(0).S32(0).S32(0).S32(4).S32(1).S32(-1);
  b.S32(2).S32(0).F32(1.5f).S32(1);
  const size_t sequenceWord = b.b.size();
  b.U32(0).U32(0).U32(0);  // sequence offset (patched), frames, masks
  // The sequence: a skipped word at the offset, then the record; looping,
  // 1.5 per frame, length 3, origin (16, -8); one sprite-frames track whose
  // keyframes at 0, 1, 2 show images 2, 0, 1.
  const uint32_t sequenceAt = image.Here(b);
  std::memcpy(&b.b[sequenceWord], &sequenceAt, 4);
  b.U32(0xFFFF);
  b.U32(0).S32(1).F32(1.5f).S32(1).F32(3.0f).S32(16).S32(-8).F32(1.0f);
  b.S32(0);  // message keyframes
  b.S32(1);
  b.U32(image.Text("GMSpriteFramesTrack")).U32(image.Text("frames")).S32(0).S32(0).S32(0);
  b.S32(0).S32(0).S32(0);
  image.Align(b);
  b.S32(3);
  const int32_t images[] = {2, 0, 1};
  for (int32_t i = 0; i < 3; ++i) {
    Header(b, float(i), 1.0f, 0, 0, 1);
    b.S32(0).S32(images[i]);
  }
  b.S32(0).S32(0);  // event functions, moment keyframes

  const bool layerMode = g_GameHeader.newerRuntime;
  g_GameHeader.newerRuntime = true;
  auto [data, length] = image.Install(b);
  const bool loaded = Sprite_Load(data, length, g_GameData.image);
  g_GameHeader.newerRuntime = layerMode;
  ASSERT_TRUE(loaded);
  CSprite* sprite = Sprite_Data(0);
  ASSERT_NE(sprite, nullptr);
  EXPECT_TRUE(sprite->m_hasSequence);
  EXPECT_EQ(sprite->m_xOrigin, 16);  // the sequence's origin replaces the record's
  EXPECT_EQ(sprite->m_yOrigin, -8);
  auto* sequence = static_cast<CSequence*>(sprite->m_pSequence);
  ASSERT_NE(sequence, nullptr);
  EXPECT_EQ(sequence->loopmode, 1);
  EXPECT_EQ(sequence->playbackSpeed, 1.5f);
  EXPECT_EQ(sequence->length, 3.0f);
  ASSERT_EQ(Sprite_FramesKeyframeCount(sprite), 3);
  float start = 0, span = 0;
  ASSERT_TRUE(Sprite_FramesKeyframe(sprite, 2, &start, &span));
  EXPECT_EQ(start, 2.0f);
  EXPECT_EQ(span, 1.0f);
  EXPECT_FALSE(Sprite_FramesKeyframe(sprite, 3, &start, &span));
  CSequenceSpriteFramesTrack* frames = Sequence_FramesTrack(sequence);
  ASSERT_NE(frames, nullptr);
  EXPECT_EQ(frames->GetImageIndexAt(0.5f), 1.0f);  // 2 on the way to 0
  EXPECT_EQ(frames->GetImageIndexAt(2.5f), 1.5f);  // the last keyframe runs on over its length
  Sprite_Reset();
}

}  // namespace
