// The constants table.
#include <gtest/gtest.h>

#include <cstring>

#include "game/code_constant.h"
#include "base/game_header.h"
#include "value/rvalue.h"

// Checks the global constants table: which built-in rows it holds under each setting of the
// runtime flag, how names are looked up, and which names may be added. The table outlives a test,
// so the fixture empties it before and after each one.
class ConstantTest : public testing::Test {
 protected:
  void SetUp() override { Code_Constant_Free(); }
  void TearDown() override { Code_Constant_Free(); }
  double Value(const char* name) {
    RValue v;
    EXPECT_TRUE(Code_Constant_Find(name, &v)) << name;
    return v.val;
  }
};

TEST_F(ConstantTest, BuiltInSetWithItsConditions) {
  g_GameHeader.newerRuntime = false;
  Code_Constant_Init();
  EXPECT_EQ(Value("local"), -7);
  // The value passed through single precision, so it is about 3.14159274 and would not equal a
  // double-precision pi.
  EXPECT_EQ(Value("pi"), double(3.1415927f));
  // Red sits in the lowest byte, then green 160 and blue 64, giving 4235519.
  EXPECT_EQ(Value("c_orange"), 255 + 256 * 160 + 65536 * 64);
  EXPECT_EQ(Value("vk_left"), 37);
  EXPECT_EQ(Value("cr_size_all"), -22);
  EXPECT_EQ(Value("phy_joint_angle"), 8);
  EXPECT_EQ(Value("os_tvos"), 20);
  EXPECT_EQ(Value("buffer_text"), 13);
  EXPECT_EQ(Value("ev_broadcast_message"), 76);
  EXPECT_EQ(Value("os_psp"), 2);
  RValue v;
  EXPECT_FALSE(Code_Constant_Find("tf_point", &v));
  EXPECT_EQ(v.val, -1);
  EXPECT_FALSE(Code_Constant_Find("ev_pre_create", &v));
  // Without the 35 newer-runtime rows, with the 67 of the platform services
  // that every runtime has.
  EXPECT_EQ(g_Constants.count, 547 - 35 + 67);
  // The flag decides the rows while the table is built, so the older set must go before the second
  // build, or os_psp could still be found.
  Code_Constant_Free();
  g_GameHeader.newerRuntime = true;
  Code_Constant_Init();
  EXPECT_EQ(Value("mip_on"), 1);
  EXPECT_EQ(Value("ev_gesture"), 13);
  EXPECT_FALSE(Code_Constant_Find("os_psp", &v));
  // TearDown frees only the table, so the global flag is put back here.
  g_GameHeader.newerRuntime = false;
}

TEST_F(ConstantTest, LaterRegistrationsShadowAndCaseInsensitiveLookup) {
  Code_Constant_AddReal("twice", 1);
  Code_Constant_AddReal("twice", 2);
  EXPECT_EQ(Value("twice"), 2);
  Code_Constant_AddReal("vk_left", 37);
  RValue* found = Code_Constant_FindNoCase("VK_LEFT");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->val, 37);
  EXPECT_EQ(Code_Constant_FindNoCase("vk_nothing"), nullptr);
}

TEST_F(ConstantTest, NameValidationAndTrimming) {
  EXPECT_TRUE(Code_Constant_IsValidName("_a1"));
  EXPECT_FALSE(Code_Constant_IsValidName("1a"));
  EXPECT_FALSE(Code_Constant_IsValidName(""));
  EXPECT_FALSE(Code_Constant_IsValidName("a-b"));
  EXPECT_FALSE(Code_Constant_IsValidName("caf\xc3\xa9"));
  // Blanks and tabs at the ends are trimmed before the name is stored, and its value starts at 0.
  EXPECT_TRUE(Code_Constant_AddExtension("  spaced \t"));
  EXPECT_EQ(Value("spaced"), 0);
  // Trimming leaves an inner space in place, so the name is refused.
  EXPECT_FALSE(Code_Constant_AddExtension("bad name"));
}
