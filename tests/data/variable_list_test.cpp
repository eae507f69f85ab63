// Variable lists (buckets, copies, the node free list, reads and writes,
// save and load by name) and the text dump of values.
#include <cstring>
#include <string>

#include "../support/captured_console.h"
#include "data/buffer.h"
#include "data/value_serialise.h"
#include "value/ref_array.h"
#include "data/variable_list.h"
#include "value/value_test_env.h"

namespace {

class VariableListTest : public ValueTest {
 protected:
  // The lists are locals of the test bodies and are gone by now, so no list still uses a node when
  // the nodes are freed. The two switches are global and would otherwise carry over into the next
  // test.
  void TearDown() override {
    VariableList_SetStrictReads(false);
    Code_Variable_SetLegacy(false);
    CVariableNode_FreeAll();
    ValueTest::TearDown();
  }
};

// Takes the used bytes from the start, whatever the current position. The explicit length keeps
// zero bytes in the comparison.
std::string Bytes(const IBuffer& b) { return std::string(reinterpret_cast<const char*>(b.m_pData), size_t(b.m_UsedSize)); }

TEST_F(VariableListTest, BucketsCopiesAndTheFreeList) {
  CVariableList list;
  for (int id : {1, 5, 9}) list.FindOrAdd(id)->m_value = RValue_Real(id * 10);
  EXPECT_EQ(list.Count(), 3);
  // All three share bucket 1 (id AND 3), the newest at its head.
  ASSERT_NE(list.m_buckets[1], nullptr);
  EXPECT_EQ(list.m_buckets[1]->m_key.v32, 9);
  EXPECT_EQ(list.Find(5), list.m_buckets[1]->m_pNext);
  EXPECT_EQ(list.Find(5)->m_value.val, 50);
  // 13 AND 3 is 1 too, so the search runs through the whole chain of 9, 5 and 1 before it fails.
  EXPECT_FALSE(list.HasId(13));

  CVariableList other;
  other.FindOrAdd(4)->m_value = RValue_Real(4);
  other.FindOrAdd(6)->m_value.SetString("six");
  // The copy replaces what the list held: 1, 5 and 9 go, 4 and 6 remain. The nodes are new ones,
  // so the removal below leaves the other list alone.
  list.CopyFrom(&other);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_FALSE(list.HasId(1));
  EXPECT_EQ(list.Find(4)->m_value.val, 4);
  EXPECT_STREQ(list.Find(6)->m_value.GetString(), "six");
  EXPECT_NE(list.Find(6), other.Find(6));

  // A removed node is reused by the next node made; the added chain skips it.
  CVariableNode* removed = list.Find(4);
  list.Remove(removed);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_FALSE(list.HasId(4));
  EXPECT_EQ(list.FindOrAdd(8), removed);
  int chained = 0;
  // This chain runs through the nodes by order of adding, across buckets. It must hold 6 and 8, so
  // the node that was 4 has to be unlinked here before it serves as 8.
  for (CVariableNode* n = list.m_pLast; n; n = n->m_pPrevAdded) ++chained;
  EXPECT_EQ(chained, 2);
}

TEST_F(VariableListTest, KeysByNameAndByValue) {
  CVariableList list;
  CVariableNode* named = CVariableNode_NewName("speed");
  named->m_value = RValue_Real(3);
  list.Add(named);
  RValue key = RValue_Real(2.5);
  list.Add(CVariableNode_NewValue(&key));
  EXPECT_EQ(list.Find("speed"), named);
  // A prefix of a stored name must not match.
  EXPECT_EQ(list.Find("spee"), nullptr);
  EXPECT_NE(list.Find(&key), nullptr);
  // 2.5 and 2.75 share their whole part, so a search that cut the key to an integer would wrongly
  // find the node.
  RValue other = RValue_Real(2.75);
  EXPECT_EQ(list.Find(&other), nullptr);
  // A name key's payload is never taken for an id.
  EXPECT_FALSE(list.HasId(static_cast<int32_t>(named->m_key.v32)));
}

TEST_F(VariableListTest, ReadsAndWrites) {
  CVariableList list;
  RValue out;
  // A variable that was never set reads as 0 and counts as a success. With strict reads on, the
  // same call returns false and leaves 12345678.9 in the result.
  EXPECT_TRUE(list.GetVar(100, ARRAY_NO_INDEX, &out));
  EXPECT_EQ(out.Kind(), KIND_REAL);
  EXPECT_EQ(out.val, 0);
  VariableList_SetStrictReads(true);
  EXPECT_FALSE(list.GetVar(100, ARRAY_NO_INDEX, &out));
  EXPECT_EQ(out.val, 12345678.9);

  RValue v = RValue_Real(7);
  // Writing index 2 of an absent variable creates an array just long enough, with length 3. The
  // later write without an index replaces that whole array by the plain value.
  list.SetVar(100, 2, &v);
  EXPECT_TRUE(list.GetVar(100, 2, &out));
  EXPECT_EQ(out.val, 7);
  RValue_Free(&out);
  ASSERT_EQ(list.Find(100)->m_value.Kind(), KIND_ARRAY);
  EXPECT_EQ(list.Find(100)->m_value.pArray->Length(), 3);
  list.SetVar(100, ARRAY_NO_INDEX, &v);
  EXPECT_EQ(list.Find(100)->m_value.Kind(), KIND_REAL);
}

TEST_F(VariableListTest, SavesAndLoadsByName) {
  Code_Variable_SetLegacy(true);
  const int a = Code_Variable_Global_FindOrAdd("vl_alpha");
  const int b = Code_Variable_Global_FindOrAdd("vl_beta");
  CVariableList list;
  list.FindOrAdd(a)->m_value = RValue_Real(1.5);
  list.FindOrAdd(b)->m_value.SetString("text");

  Buffer_Standard saved(16, buffer_grow, 1);
  ASSERT_TRUE(list.SaveToBuffer(&saved));
  // Saving leaves the position behind the last byte, so it goes back to the start before the load.
  saved.Seek(buffer_seek_start, 0);
  CVariableList loaded;
  loaded.FindOrAdd(a)->m_value = RValue_Real(99);  // replaced by the load
  loaded.LoadFromBuffer(&saved);
  EXPECT_EQ(loaded.Count(), 2);
  EXPECT_EQ(loaded.Find(a)->m_value.val, 1.5);
  EXPECT_STREQ(loaded.Find(b)->m_value.GetString(), "text");

  Buffer_Standard again(16, buffer_grow, 1);
  ASSERT_TRUE(loaded.SaveToBuffer(&again));
  // Equal bytes mean that the order of the two variables survives the load as well as their names
  // and values.
  EXPECT_EQ(Bytes(saved), Bytes(again));

  // A name the game does not have is reported and skipped.
  Buffer_Standard foreign(16, buffer_grow, 1);
  RValue one = RValue_Real(1);
  // Built by hand in the layout the loader reads: a 32-bit count, then a name and a serialised
  // value for each variable.
  ASSERT_TRUE(foreign.Write(eBuffer_S32, &one));
  ASSERT_TRUE(foreign.WriteString("vl_nowhere"));
  ASSERT_TRUE(RValue_Serialise(&one, &foreign));
  foreign.Seek(buffer_seek_start, 0);
  CapturedConsole console;
  tagIConsole* saveConsole = ErrorConsole;
  ErrorConsole = &console;
  // The list still holds two variables here. Its count of 0 below shows that a load empties the
  // list even when no entry can be placed.
  loaded.LoadFromBuffer(&foreign);
  // A count larger than the buffer holds stops at its end.
  Buffer_Standard shortBuffer(16, buffer_grow, 1);
  // The count promises 1000 variables but no bytes follow it, so the loader cannot rely on the
  // count alone.
  RValue many = RValue_Real(1000);
  ASSERT_TRUE(shortBuffer.Write(eBuffer_S32, &many));
  shortBuffer.Seek(buffer_seek_start, 0);
  CVariableList truncated;
  truncated.LoadFromBuffer(&shortBuffer);
  ErrorConsole = saveConsole;
  EXPECT_EQ(loaded.Count(), 0);
  EXPECT_EQ(truncated.Count(), 0);
  EXPECT_NE(console.text.find("WARNING: Load game failed to find variable \"vl_nowhere\"\n"), std::string::npos);
  EXPECT_NE(console.text.find("WARNING: Load game found 0 of 1000 variables\n"), std::string::npos);
}

TEST_F(VariableListTest, DumpsValuesAndLists) {
  auto dump = [](const RValue& v) {
    CapturedConsole c;
    RValue_Dump(&c, &v);
    return c.text;
  };
  RValue str;
  str.SetString("hi");
  RValue unknown = RValue_Real(1);
  // The extra bit makes this a kind the dump does not know, although the payload is still a valid
  // real. It must not be printed as 1.
  unknown.kind = KIND_REAL | 0x10000000;
  const struct {
    RValue value;
    const char* text;
  } cases[] = {
      {RValue_Real(3.0), "3"},
      {RValue_Real(3.5), "3.500000"},
      {RValue_Real(-2), "-2"},
      {str, "\"hi\""},
      {RValue_OfKind(KIND_UNDEFINED), "undefined"},
      {RValue_Int64(int64_t(1) << 40), "1099511627776"},
      {RValue_Bool(true), "true"},
      {RValue_Bool(false), "false"},
      {RValue(), "unset"},
      {RValue_OfKind(KIND_ITERATOR), "iterator"},
      {unknown, "UNKNOWN TYPE!!!"},
  };
  for (const auto& c : cases) EXPECT_EQ(dump(c.value), c.text);
  RValue_Free(&str);

  // Arrays show at most 30 elements.
  for (int n : {2, 30, 31}) {
    RValue arr;
    RValue_SetNewArray(&arr);
    ASSERT_TRUE(arr.pArray->Resize(n));
    for (int i = 0; i < n; ++i) *arr.pArray->Element(i) = RValue_Real(i);
    std::string want = "{ ";
    for (int i = 0; i < n && i < 30; ++i) want.append(i ? " ," : "").append(std::to_string(i));
    // With 30 elements the text ends right after 29. With 31 it also stops after 29, and the dots
    // stand for the element left out.
    want += n > 30 ? " ...  }" : " }";
    EXPECT_EQ(dump(arr), want) << n;
    RValue_Free(&arr);
  }

  // An array inside itself is cut where it re-enters; a chain nested past
  // the bound is cut there.
  RValue self;
  RValue_SetNewArray(&self);
  ASSERT_TRUE(self.pArray->Resize(2));
  *self.pArray->Element(0) = RValue_Real(1);
  RValue_Copy(self.pArray->Element(1), &self);
  EXPECT_EQ(dump(self), "{ 1 ,\"Warning: recursive array found\" }");
  // The element that points back is freed first, which breaks the cycle before the outer value is
  // released.
  RValue_Free(self.pArray->Element(1));
  RValue_Free(&self);
  RValue deep = RValue_Real(0);
  const bool stress = g_GC.stressMode;
  g_GC.stressMode = false;  // the chain is kept by native values while it is built
  for (int i = 0; i < 60000; ++i) {
    RValue outer;
    RValue_SetNewArray(&outer);
    EXPECT_TRUE(outer.pArray->Resize(1));
    *outer.pArray->Element(0) = deep;
    // Each round puts the previous chain into a new array of one element, so the value ends up
    // 60000 arrays deep.
    deep = outer;
  }
  g_GC.stressMode = stress;
  const std::string text = dump(deep);
  // Each level shown opens with "{ " and closes with " }", two characters each, and the cut mark
  // has seven. With a bound of 3 the mark would start at 6 and the text would be 4 * 3 + 7 = 19
  // long.
  EXPECT_EQ(text.find("{ ... }"), size_t(2 * kMaxValueNesting));
  EXPECT_EQ(text.size(), size_t(4 * kMaxValueNesting + 7));
  RValue_Free(&deep);

  Code_Variable_SetLegacy(true);
  const int id = Code_Variable_Global_FindOrAdd("vl_dumped");
  CVariableList list;
  list.FindOrAdd(id)->m_value = RValue_Real(4);
  // The node's value is never set, so it is listed as undefined. A name key is shown without a
  // number, while an id is shown as its name with the id in brackets.
  list.Add(CVariableNode_NewName("named"));
  CapturedConsole c;
  list.Dump(&c);
  EXPECT_NE(c.text.find("vl_dumped(" + std::to_string(id) + ") = 4\n"), std::string::npos);
  EXPECT_NE(c.text.find("named = undefined\n"), std::string::npos);
}

}  // namespace
