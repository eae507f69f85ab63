// The global-variable section of game saves and the declared-global flags.
#include <string>

#include "data/buffer.h"
#include "value/builtin_variables.h"
#include "game/global_save.h"
#include "value/declared_globals.h"
#include "value/ref_array.h"
#include "vm/variable_targets.h"
#include "value/value_test_env.h"

namespace {

class GlobalSaveTest : public ValueTest {
 protected:
  void SetUp() override {
    ValueTest::SetUp();
    global_->m_slotCount = 8;  // the game has globals
    Variable_DeclaredGlobals_Reset();
  }
  void TearDown() override {
    Variable_DeclaredGlobals_Free();
    g_VMError.quietErrors = false;
    ValueTest::TearDown();
  }
  static void Set(const char* name, const RValue& v) { Variable_Global_SetValue(Code_Variable_IdOf(name), ARRAY_NO_INDEX, &v); }
  static RValue Get(const char* name) {
    RValue out;
    Variable_Global_GetValue(Code_Variable_IdOf(name), ARRAY_NO_INDEX, &out, false, false);
    return out;
  }
  static std::string Bytes(const IBuffer& b) {
    return std::string(reinterpret_cast<const char*>(b.m_pData), size_t(b.m_UsedSize));
  }
  static std::string Save() {
    Buffer_Standard b(64, buffer_grow, 1);
    Variable_Global_SaveState(&b);
    return Bytes(b);
  }
  static bool Load(const std::string& bytes) {
    Buffer_Standard b(int32_t(bytes.size()), buffer_grow, 1);
    EXPECT_TRUE(b.WriteBlock(bytes.data(), 1, int32_t(bytes.size())));
    b.Seek(buffer_seek_start, 0);
    return Variable_Global_LoadState(&b);
  }
};

TEST_F(GlobalSaveTest, RoundTripRestoresEveryScriptGlobal) {
  Set("gs_score", RValue_Real(120));
  RValue name;
  name.SetString("hero");
  Set("gs_name", name);
  RValue_Free(&name);
  RValue element = RValue_Real(3);
  Variable_Global_SetValue(Code_Variable_IdOf("gs_list"), 2, &element);
  Variable_Global_Declare(Code_Variable_IdOf("gs_score"));
  const std::string saved = Save();

  // The game goes on: values change, a new global appears, a flag is set.
  Set("gs_score", RValue_Real(5));
  Set("gs_name", RValue_Real(0));
  Set("gs_later", RValue_Real(1));
  Variable_Global_Declare(Code_Variable_IdOf("gs_later"));

  ASSERT_TRUE(Load(saved));
  RValue v = Get("gs_score");
  EXPECT_EQ(v.val, 120);
  v = Get("gs_name");
  EXPECT_STREQ(v.GetString(), "hero");
  RValue_Free(&v);
  RValue e;
  Variable_Global_GetValue(Code_Variable_IdOf("gs_list"), 2, &e, false, false);
  EXPECT_EQ(e.val, 3);
  EXPECT_EQ(Get("gs_later").Kind(), KIND_UNSET);
  EXPECT_TRUE(Variable_Global_IsDeclared(Code_Variable_IdOf("gs_score")));
  EXPECT_FALSE(Variable_Global_IsDeclared(Code_Variable_IdOf("gs_later")));
  // Saving again gives the same bytes.
  EXPECT_EQ(Save(), saved);
}

TEST_F(GlobalSaveTest, ObjectsStayOutOfTheSave) {
  KXObjectBase* s = KXObjectBase::Alloc(0, KIND_UNSET, OBJKIND_OBJECT, false);
  RValue ref = RValue_OfKind(KIND_OBJECT);
  ref.pObj = s;
  Set("gs_struct", ref);
  Set("gs_number", RValue_Real(2));
  const std::string saved = Save();
  ASSERT_TRUE(Load(saved));
  RValue v = Get("gs_struct");
  EXPECT_EQ(v.Kind(), KIND_OBJECT);
  EXPECT_EQ(v.pObj, s);
  EXPECT_EQ(saved.find("gs_struct"), std::string::npos);
  EXPECT_NE(saved.find("gs_number"), std::string::npos);
}

TEST_F(GlobalSaveTest, LayoutOfAnEmptySection) {
  // No globals: a count of 0, then the 10000 flags of a fresh start.
  const std::string saved = Save();
  ASSERT_EQ(saved.size(), size_t(4 + 4 + 4 * 10000));
  EXPECT_EQ(saved.substr(0, 4), std::string("\0\0\0\0", 4));
  EXPECT_EQ(saved.substr(4, 4), std::string("\x10\x27\0\0", 4));
}

TEST_F(GlobalSaveTest, DeclaredFlags) {
  const int length = Variable_DeclaredGlobals_Length();
  EXPECT_EQ(length, 10000);
  EXPECT_FALSE(Variable_Global_IsDeclared(99999));
  EXPECT_FALSE(Variable_Global_IsDeclared(100000 + length));
  Variable_Global_Declare(99999);  // below the script ids: ignored
  EXPECT_FALSE(Variable_Global_IsDeclared(99999));
  // An id far past the end grows the table until it fits.
  Variable_Global_Declare(100000 + length + 2500);
  EXPECT_TRUE(Variable_Global_IsDeclared(100000 + length + 2500));
  EXPECT_EQ(Variable_DeclaredGlobals_Length(), length + 3000);

  // A save with no flags frees the table.
  std::string noFlags("\0\0\0\0\0\0\0\0", 8);
  ASSERT_TRUE(Load(noFlags));
  EXPECT_EQ(Variable_DeclaredGlobals_Length(), 0);
  EXPECT_FALSE(Variable_Global_IsDeclared(100000));
}

TEST_F(GlobalSaveTest, DamagedSectionsAreRefused) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"negative count", std::string("\xff\xff\xff\xff", 4)},
      {"count past the end", std::string("\x05\0\0\0", 4)},
      {"flag count past the end", std::string("\0\0\0\0\x00\x00\x01\x00", 8)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ErrorOf([&] { Load(c.bytes); }), "Save game format has changed");
    g_VMError.quietErrors = true;
    EXPECT_FALSE(Load(c.bytes));
    g_VMError.quietErrors = false;
  }
}

TEST_F(GlobalSaveTest, ARefusedLoadLeavesTheGlobalsAsTheyWere) {
  // Tests of other fixtures earlier in the same process may leave objects
  // behind that break the heap's rules on their own (they are not this
  // test's): the refused loads must add no break to what was there.
  const int brokenBefore = GC_VerifyHeap();
  Set("gs_score", RValue_Real(7));
  const std::string saved = Save();  // one global, then the 10000 flags
  RValue name;
  name.SetString("kept");
  Set("gs_score", RValue_Real(120));
  Set("gs_name", name);
  RValue_Free(&name);
  Variable_Global_Declare(Code_Variable_IdOf("gs_name"));
  const int flags = Variable_DeclaredGlobals_Length();

  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      // The entries read well; the flag table is cut short.
      {"flags cut short", saved.substr(0, saved.size() - 4)},
      // The entry's value is an array whose count the bytes cannot hold.
      {"damaged entry", saved.substr(0, 4 + sizeof "gs_score") + std::string("\x02\0\0\0\xff\xff\0\0", 8)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(ErrorOf([&] { Load(c.bytes); }), "<no error>");
    RValue v = Get("gs_score");
    EXPECT_EQ(v.Kind(), KIND_REAL);
    EXPECT_EQ(v.val, 120);
    v = Get("gs_name");
    EXPECT_STREQ(v.GetString(), "kept");
    RValue_Free(&v);
    EXPECT_TRUE(Variable_Global_IsDeclared(Code_Variable_IdOf("gs_name")));
    EXPECT_EQ(Variable_DeclaredGlobals_Length(), flags);
  }
  EXPECT_EQ(brokenBefore, GC_VerifyHeap());
  // The whole save still loads.
  ASSERT_TRUE(Load(saved));
  EXPECT_EQ(Get("gs_score").val, 7);
  EXPECT_EQ(Get("gs_name").Kind(), KIND_UNSET);
}

}  // namespace
