/*
 * Exercises instances through their setters, then through the services around them: the id table,
 * the depth-ordered list, the text dump, the save record and the value serialiser. Instances come
 * from the fixture's New, which adds each one to the collector's roots, so a raw pointer stays
 * good across a collection until that root is removed. Many checks write a field or flag word
 * directly, call a setter and read the raw fields back, so they depend on which setters recompute
 * derived state.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>

#include "base/console.h"
#include "data/buffer.h"
#include "data/value_serialise.h"
#include "value_test_env.h"

namespace {

class InstanceTest : public ValueTest {
 protected:
  // The id is stored in the instance but not entered in the id table; Find sees it only after
  // SetId(id, true). Calls that omit the id share 100001, so tests that need several distinct ids
  // pass their own.
  CInstance* New(float x = 10, float y = 20, int id = 100001) {
    CInstance* inst = CInstance_New(x, y, id, -1, false);
    GCRoots_Add(inst);
    return inst;
  }
};

TEST_F(InstanceTest, Defaults) {
  CInstance* inst = New();
  for (int n = 0; n < 12; ++n) EXPECT_EQ(-1, inst->GetAlarm(n));
  EXPECT_EQ(270.0f, inst->i_gravitydir);
  EXPECT_EQ(1.0f, inst->i_imagespeed);
  EXPECT_EQ(1.0f, inst->i_imagescalex);
  EXPECT_EQ(1.0f, inst->i_imagescaley);
  EXPECT_EQ(1.0f, inst->i_imagealpha);
  EXPECT_EQ(0xFFFFFFu, inst->i_imageblend);
  EXPECT_EQ(10.0f, inst->i_xstart);
  EXPECT_EQ(20.0f, inst->i_yprevious);
  EXPECT_EQ(0, inst->i_objindex);  // object index -1 is stored as 0
  EXPECT_EQ(-1, inst->m_layerId);
  EXPECT_EQ(2, inst->m_mouseOver);
  // Scale and alpha are already 1 here, yet the flag is clear: the setters work it out, creation
  // does not.
  EXPECT_EQ(0u, inst->m_instFlags & INSTFLAG_PLAIN_DRAW);
  EXPECT_EQ(OBJKIND_INSTANCE, inst->m_objectKind);
  ASSERT_NE(nullptr, inst->m_prototype);
  EXPECT_STREQ("[[Instance]]", inst->m_prototype->m_className);
  EXPECT_EQ(inst->m_prototype, New(0, 0, 100002)->m_prototype);  // shared
}

TEST_F(InstanceTest, PlainDrawFlagFollowsScalesAndAngle) {
  CInstance* inst = New();
  // Starts from no flags, so that a bit seen below was set by one of the setters.
  inst->m_instFlags = 0;
  inst->SetImageScaleX(1.0f);  // unchanged: flags untouched
  EXPECT_EQ(0u, inst->m_instFlags);
  inst->SetImageScaleX(2.0f);
  EXPECT_EQ(0u, inst->m_instFlags & INSTFLAG_PLAIN_DRAW);
  EXPECT_NE(0u, inst->m_instFlags & INSTFLAG_BBOX_STALE);
  // A real change, from 2 back to 1, so the flag is worked out again; the 1 to 1 call above left
  // it alone.
  inst->SetImageScaleX(1.0f);
  EXPECT_NE(0u, inst->m_instFlags & INSTFLAG_PLAIN_DRAW);
  inst->SetImageAngle(45.0f);
  EXPECT_EQ(0u, inst->m_instFlags & INSTFLAG_PLAIN_DRAW);
  inst->SetImageAngle(0.0f);
  // Written straight to the field, so no setter has reacted to it yet. The trip of the y scale
  // from 1 to 3 and back forces the recomputation that notices the alpha.
  inst->i_imagealpha = 0.5f;
  inst->SetImageScaleY(3.0f);
  inst->SetImageScaleY(1.0f);
  EXPECT_EQ(0u, inst->m_instFlags & INSTFLAG_PLAIN_DRAW);  // alpha is not plain
}

TEST_F(InstanceTest, MotionSettersKeepBothDescriptionsInStep) {
  CInstance* inst = New();
  // Degrees run counter-clockwise while y grows downwards: hspeed is speed * cos(direction) and
  // vspeed is -speed * sin(direction). Direction 90 at speed 4 gives (0, -4); 45 at speed 2 gives
  // (1.414, -1.414).
  struct Case {
    float direction, speed, hspeed, vspeed;
  } cases[] = {{0, 4, 4, 0}, {90, 4, 0, -4}, {180, 2, -2, 0}, {270, 3, 0, 3}, {45, 2, 1.41421354f, -1.41421354f}};
  for (const Case& c : cases) {
    // Stops the motion of the previous case. The direction set next must then survive a speed of
    // 0, because SetSpeed builds both components from it.
    inst->SetSpeed(0);
    inst->SetDirection(c.direction);
    inst->SetSpeed(c.speed);
    EXPECT_FLOAT_EQ(c.hspeed, inst->i_hspeed) << c.direction;
    EXPECT_FLOAT_EQ(c.vspeed, inst->i_vspeed) << c.direction;
  }
  // Setting the components recomputes direction and speed (snapped).
  inst->SetHSpeed(0);
  inst->SetVSpeed(5);
  EXPECT_EQ(270.0f, inst->i_direction);
  EXPECT_EQ(5.0f, inst->i_speed);
  // The vector is (-3, 5) after this call and (-3, 0) only after the next, so direction and speed
  // are checked once both components are in.
  inst->SetHSpeed(-3);
  inst->SetVSpeed(0);
  EXPECT_EQ(180.0f, inst->i_direction);
  EXPECT_EQ(3.0f, inst->i_speed);

  // Directions wrap into 0 up to but not including 360: -90 + 360 is 270, and 450 - 360 is 90.
  // 359.5 shows that fractions are kept.
  struct Wrap {
    float in, out;
  } wraps[] = {{-90, 270}, {720, 0}, {450, 90}, {359.5f, 359.5f}};
  for (const Wrap& w : wraps) {
    inst->SetDirection(w.in);
    EXPECT_EQ(w.out, inst->i_direction) << w.in;
  }
}

TEST_F(InstanceTest, AlarmsPositionsAndSprite) {
  CInstance* inst = New();
  inst->SetAlarm(3, 30);
  EXPECT_EQ(30, inst->GetAlarm(3));
  // Indices 12 and -1 lie just outside the twelve alarms. The 5 must not come back; reading there
  // gives -1, the same as an alarm that was never set.
  inst->SetAlarm(12, 5);
  inst->SetAlarm(-1, 5);
  EXPECT_EQ(-1, inst->GetAlarm(12));
  EXPECT_EQ(-1, inst->GetAlarm(-1));

  inst->m_instFlags = 0;
  inst->SetPosition(10, 20);  // unchanged
  EXPECT_EQ(0u, inst->m_instFlags);
  inst->SetPosition(11, 20);
  EXPECT_EQ(11.0f, inst->i_x);
  EXPECT_NE(0u, inst->m_instFlags & INSTFLAG_BBOX_STALE);

  // Without a sprite (no frames) the image index goes back to 0.
  inst->SetImageIndex(6);
  // A non-zero index first, so that the 0 after the sprite change is a reset and not the starting
  // value.
  EXPECT_EQ(6.0f, inst->GetImageIndex());
  inst->SetSpriteIndex(4);
  EXPECT_EQ(0.0f, inst->i_imageindex);
  EXPECT_EQ(0, inst->GetImageNumber());
}

TEST_F(InstanceTest, PathRecordIsMadeOnFirstUseAndClamps) {
  CInstance* inst = New();
  EXPECT_EQ(nullptr, inst->m_pPathAndTimeline);
  // Positions are held to 0..1, so 1.5 is stored as 1 and -0.5 below as 0.
  inst->SetPathPosition(1.5f);
  ASSERT_NE(nullptr, inst->m_pPathAndTimeline);
  EXPECT_EQ(1.0f, inst->m_pPathAndTimeline->pathPosition);
  inst->SetPathPositionPrevious(-0.5f);
  EXPECT_EQ(0.0f, inst->m_pPathAndTimeline->pathPositionPrevious);
  // Neither setter touched these two fields; they show what a new record starts with.
  EXPECT_EQ(-1, inst->m_pPathAndTimeline->pathIndex);
  EXPECT_EQ(1.0f, inst->m_pPathAndTimeline->timelineSpeed);
}

TEST_F(InstanceTest, IdTableAndDeactivation) {
  CInstance* inst = New(0, 0, 100007);
  EXPECT_EQ(nullptr, CInstance::Find(100007));  // entered by the room code
  inst->SetId(100007, true);
  EXPECT_EQ(inst, CInstance::Find(100007));
  // Changing the id must drop the old entry as well as add the new one, or the instance would be
  // found under both.
  inst->SetId(100009, true);
  EXPECT_EQ(nullptr, CInstance::Find(100007));
  EXPECT_EQ(inst, CInstance::Find(100009));
  EXPECT_EQ(nullptr, CInstance::Find(-1));

  inst->SetDeactivated(true);
  EXPECT_NE(0u, inst->m_instFlags & INSTFLAG_DEACTIVATED);
  inst->SetDeactivated(false);
  EXPECT_EQ(0u, inst->m_instFlags & INSTFLAG_DEACTIVATED);

  // A collected instance leaves the id table.
  GCRoots_Remove(inst);
  // Works only because the root added by New was removed first; the id table alone does not keep
  // an instance alive. From here inst must not be dereferenced, so the check goes by id.
  GC_CollectAll();
  EXPECT_EQ(nullptr, CInstance::Find(100009));
}

TEST_F(InstanceTest, DepthListKeepsAscendingOrderAfterEquals) {
  CInstanceList list;
  CInstance* a = New(0, 0, 1);
  CInstance* b = New(0, 0, 2);
  CInstance* c = New(0, 0, 3);
  CInstance* d = New(0, 0, 4);
  // Depths are set before insertion, since the list places an instance by the depth it has at that
  // moment.
  a->i_depth = 10;
  b->i_depth = -5;
  c->i_depth = 10;
  d->i_depth = 0;
  // The list grows as 1, then 2 1, then 2 1 3, then 2 4 1 3. Single-digit ids keep the joined
  // string unambiguous.
  for (CInstance* i : {a, b, c, d}) CInstanceList::InsertByDepth(&list, i);
  std::string order;
  for (CInstance* i = list.head; i; i = i->m_pNextDepth) order += std::to_string(i->i_id);
  EXPECT_EQ("2413", order);  // equal depths keep insertion order
  EXPECT_EQ(4, list.count);
  CInstanceList::Remove(&list, a);
  // The second removal must leave the count alone: 4 goes to 3, not 2.
  CInstanceList::Remove(&list, a);  // not a member any more
  EXPECT_EQ(3, list.count);
  EXPECT_EQ(c, list.tail);
}

// Gathers everything printed into one string, so a test can search it whatever calls produced it.
// One call keeps at most 511 characters; vsnprintf cuts off the rest.
struct CaptureConsole : tagIConsole {
  void OutputV(const char* fmt, va_list args) override {
    char buf[512];
    vsnprintf(buf, sizeof buf, fmt, args);
    text += buf;
  }
  std::string text;
};

TEST_F(InstanceTest, DumpAndSaveRecord) {
  CInstance* inst = New(3, 4, 100005);
  inst->AddReal("score", 12, 7);
  CaptureConsole console;
  inst->Dump(&console);
  EXPECT_NE(std::string::npos, console.text.find("i_id                   = 100005\n"));
  EXPECT_NE(std::string::npos, console.text.find("i_x                    = 3.000000\n"));
  EXPECT_NE(std::string::npos, console.text.find("i_timer[11]           = -1\n"));
  EXPECT_NE(std::string::npos, console.text.find("score = 12\n"));

  Buffer_Standard buf(0, buffer_grow, 1);
  inst->SaveState(&buf);
  // Writing left the position at the end of the record.
  buf.Seek(buffer_seek_start, 0);
  // Reads one field and moves past it. The calls below must follow the order and widths of
  // SaveState exactly, since one field too many or too few shifts all that follow; fields without
  // an expectation are still read for that reason.
  auto read = [&](int type) {
    RValue v;
    EXPECT_TRUE(buf.Read(type, &v));
    return RValue_ToReal(&v);  // integer types read back as int32 or int64 values
  };
  EXPECT_EQ(100005, read(eBuffer_S32));
  read(eBuffer_U32);  // flags
  EXPECT_EQ(0, read(eBuffer_S32));    // object index
  EXPECT_EQ(-1, read(eBuffer_S32));   // sprite index
  for (int i = 0; i < 6; ++i) read(eBuffer_F32);
  EXPECT_EQ(0xFFFFFF, read(eBuffer_U32));
  EXPECT_EQ(-1, read(eBuffer_S32));   // mask
  read(eBuffer_F32);                  // depth
  EXPECT_EQ(3.0, read(eBuffer_F32));  // x
  for (int i = 0; i < 12; ++i) read(eBuffer_F32);
  for (int i = 0; i < 4; ++i) read(eBuffer_S32);
  EXPECT_EQ(0, read(eBuffer_S32));    // persistent
  for (int i = 0; i < 12; ++i) EXPECT_EQ(-1, read(eBuffer_S32));
  // No path setter was called on this instance, so it has no record to save.
  EXPECT_EQ(0, read(eBuffer_S32));    // no path record
  EXPECT_EQ(-1, read(eBuffer_S32));   // layer
  EXPECT_EQ(1, read(eBuffer_S32));    // one variable, by name
  // The string belongs to the caller, who releases it with KX_FREE.
  char* name = buf.ReadString();
  EXPECT_STREQ("score", name);
  KX_FREE(name);
  RValue value;
  RValue_Deserialise(&value, &buf);
  EXPECT_EQ(12.0, value.val);
  // The record ends exactly here: nothing is left unread after the one variable.
  EXPECT_EQ(buf.m_UsedSize, buf.m_Position);
}

// An instance in a saved value is written by its id: the kind word 0x106
// and the id, laid here by hand. Read back while a saved game is read, it
// is a placeholder until the reader puts the instance of that id in its
// place (inside arrays too), or noone for an id no instance has; read
// anywhere else it is damaged data.
TEST_F(InstanceTest, AnInstanceIsSavedByItsIdAndReadBackAsTheInstanceOfThatId) {
  CInstance* inst = New(1, 2, 100007);
  RValue ref = RValue_OfKind(KIND_OBJECT);
  ref.pObj = inst;
  RValue* holder = global_->GetOrAddByName("holder");
  RValue_AssignIndexed(holder, &ref, 0);
  RValue_AssignIndexed(holder, &ref, 1);
  std::string where = "stale";
  EXPECT_TRUE(RValue_Serialisable(holder, &where));

  Buffer_Standard out(0, buffer_grow, 1);
  ASSERT_TRUE(RValue_Serialise(&ref, &out));
  Buffer_Standard laid(0, buffer_grow, 1);
  for (int32_t word : {0x106, 100007}) {
    RValue w = RValue_Real(word);
    ASSERT_TRUE(laid.Write(eBuffer_S32, &w));
  }
  // Equal sizes are asserted first, so the comparison below cannot run past the shorter buffer.
  ASSERT_EQ(out.m_UsedSize, laid.m_UsedSize);
  EXPECT_EQ(0, std::memcmp(out.m_pData, laid.m_pData, size_t(laid.m_UsedSize)));

  // Outside a saved game: damaged.
  laid.Seek(buffer_seek_start, 0);
  RValue* back = global_->GetOrAddByName("back");
  EXPECT_EQ("unable to read a serialised instance outside a saved game: damaged data",
            ErrorOf([&] { RValue_Deserialise(back, &laid); }));
  // The failed read leaves the target undefined, not half built.
  EXPECT_EQ(back->Kind(), KIND_UNDEFINED);

  // Inside: an array of two references and one to an instance gone.
  Buffer_Standard saved(0, buffer_grow, 1);
  ASSERT_TRUE(RValue_Serialise(holder, &saved));
  // Appends a bare reference right after the array, so two reads in a row take first the array and
  // then the reference to 100099, an id the lookup below does not know.
  for (int32_t word : {0x106, 100099}) {
    RValue w = RValue_Real(word);
    ASSERT_TRUE(saved.Write(eBuffer_S32, &w));
  }
  saved.Seek(buffer_seek_start, 0);
  RValue* gone = global_->GetOrAddByName("gone");
  {
    // References are accepted only while this object lives. Its scope closes before the
    // placeholders are resolved.
    const SavedInstanceReading reading;
    WriteTargetScope target(global_);  // (the read array is the global object's)
    RValue_Deserialise(back, &saved);
    RValue_Deserialise(gone, &saved);
  }
  // Takes the place of the id lookup: context carries the instance, and an id other than 100007
  // finds nothing.
  auto find = [](int32_t id, void* context) -> KXObjectBase* {
    return id == 100007 ? static_cast<CInstance*>(context) : nullptr;
  };
  // The result counts the placeholders replaced: two inside the array, and one for the missing id,
  // which counts although it becomes noone.
  EXPECT_EQ(RValue_ResolveSavedInstances(back, global_, find, inst), 2);
  EXPECT_EQ(RValue_ResolveSavedInstances(gone, global_, find, inst), 1);
  ASSERT_EQ(back->Kind(), KIND_ARRAY);
  ASSERT_EQ(back->pArray->m_length, 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(back->pArray->m_pArray[i].Kind(), KIND_OBJECT);
    EXPECT_EQ(back->pArray->m_pArray[i].pObj, inst);
  }
  EXPECT_EQ(gone->Kind(), KIND_REAL);
  // The number that stands for noone.
  EXPECT_EQ(gone->val, -4.0);
  EXPECT_EQ(RValue_ResolveSavedInstances(back, global_, find, inst), 0) << "nothing is left to replace";
  EXPECT_EQ(0, GC_VerifyHeap());
}

}  // namespace
