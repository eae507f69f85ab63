#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "value/builtin_variables.h"
#include "value/code_variable.h"
#include "value_test_env.h"

namespace {

class CodeVariableTest : public ValueTest {};

TEST_F(CodeVariableTest, RunTimeNamesFillGapsThenExtendTheList) {
  Code_Variable_Init(40, 10, 0);
  for (int i = 0; i < 50; ++i) {
    if (i == 7) continue;  // a gap
    EXPECT_EQ(100000 + i, Code_Variable_Register(std::string("v").append(std::to_string(i)).c_str(), i < 40 ? -5 : -1, i));
  }
  EXPECT_EQ(100007, Code_Variable_IdOf("first"));
  EXPECT_EQ(100050, Code_Variable_IdOf("second"));
  EXPECT_EQ(100050, Code_Variable_IdOf("second"));
  EXPECT_EQ(100012, Code_Variable_Find("v12"));
  EXPECT_EQ(-1, Code_Variable_Find("nobody"));

  // The same name has the same id on every object.
  RValue a, b;
  a.SetNewObject();
  global_->AddObject("a", a.pObj, 0);
  b.SetNewObject();
  global_->AddObject("b", b.pObj, 0);
  a.pObj->AddReal("score", 1, 7);
  b.pObj->AddReal("score", 2, 7);
  int id = Code_Variable_Find("score");
  EXPECT_EQ(1.0, a.pObj->PeekSlot(id)->val);
  EXPECT_EQ(2.0, b.pObj->PeekSlot(id)->val);
}

TEST_F(CodeVariableTest, RegistrationByInstanceType) {
  EXPECT_EQ(100003, Code_Variable_Register("local", -7, 3));
  EXPECT_EQ(-1, Code_Variable_Find("local"));  // nothing recorded
  EXPECT_EQ(1000004, Code_Variable_Register("other", -6, 4));
  EXPECT_EQ(1000004, Code_Variable_Register("other", -6, 9));  // known: the same id
  EXPECT_EQ(100002, Code_Variable_Register("self", -1, 2));
  EXPECT_EQ(100005, Code_Variable_Register("statics", -16, 5));

  EXPECT_STREQ("self", Code_Variable_Name(nullptr, -1, 100002));
  EXPECT_STREQ("<unknown built-in variable>", Code_Variable_Name(nullptr, -1, 99999));
  EXPECT_STREQ("<unknown variable>", Code_Variable_Name(nullptr, -1, 100099));
  EXPECT_STREQ("<unknown variable>", Code_Variable_Name(nullptr, -3, 100002));

  // The script-object model's "arguments" lies far past the file's ids; it is
  // found both ways without a dense list of that length.
  EXPECT_EQ(10100000, Code_Variable_Register("arguments", -1, 10000000));
  EXPECT_EQ(10100000, Code_Variable_Find("arguments"));
  EXPECT_STREQ("arguments", Code_Variable_Name(nullptr, -1, 10100000));
  EXPECT_LT(Code_Variable_IdOf("fresh"), 100010);  // run-time names still fill the low gaps
}

// The compiler enters every built-in variable with the index -6: it resolves
// by name whatever the index; a negative index names nothing else.
TEST_F(CodeVariableTest, BuiltInsEnteredWithIndexMinusSixResolveByName) {
  Code_Variable_Init(1, 1, 0);
  for (const char* name : {"x", "argument0"})
    if (Variable_BuiltIn_Find(name) < 0) Variable_BuiltIn_Add(name, nullptr, nullptr);
  const int x = Variable_BuiltIn_Find("x");
  ASSERT_GE(x, 0);
  EXPECT_EQ(x, Code_Variable_Register("x", -6, -6));
  EXPECT_EQ(Variable_BuiltIn_Find("argument0"), Code_Variable_Register("argument0", -6, -6));
  EXPECT_EQ(-1, Code_Variable_Register("not_a_builtin", -6, -6));
  EXPECT_EQ(-1, Code_Variable_Find("not_a_builtin"));
  EXPECT_EQ(-1, Code_Variable_Register("self_var", -1, -6));
  EXPECT_EQ(-1, Code_Variable_Register("other_var", -2, -6));
  // A name known before keeps its id.
  EXPECT_EQ(100000, Code_Variable_Register("hp", -1, 0));
  EXPECT_EQ(100000, Code_Variable_Register("hp", -6, -6));
}

// A locals section: count, then per function {n, name offset} and n
// {index, name offset}; offsets count from the image start.
struct Image {
  std::vector<uint8_t> bytes;
  uint32_t Text(const char* s) {
    uint32_t at = static_cast<uint32_t>(bytes.size());
    bytes.insert(bytes.end(), s, s + std::strlen(s) + 1);
    return at;
  }
  void Word(uint32_t w) {
    uint8_t b[4];
    std::memcpy(b, &w, 4);
    bytes.insert(bytes.end(), b, b + 4);
  }
};

TEST_F(CodeVariableTest, LocalNamesComeFromTheLocalsSection) {
  Image img;
  uint32_t fn = img.Text("qvl_Object_step"), i = img.Text("i"), total = img.Text("total");
  size_t section = img.bytes.size();
  for (uint32_t w : {1u, 2u, fn, 0u, i, 1u, total}) img.Word(w);
  ASSERT_TRUE(Code_Variable_LoadLocals(img.bytes.data() + section, img.bytes.size() - section, img.bytes.data(),
                                       img.bytes.size()));
  EXPECT_STREQ("total", Code_Variable_Name("qvl_Object_step", -7, 100001));
  EXPECT_STREQ("i", Code_Variable_Name("qvl_Object_step", -12, 100000));
  EXPECT_STREQ("<unknown variable>", Code_Variable_Name("qvl_Object_step", -7, 100002));
  EXPECT_STREQ("<unknown variable>", Code_Variable_Name("other", -7, 100000));

  // A name offset outside the image, or a count larger than the section.
  std::vector<uint8_t> damaged(img.bytes.begin() + section, img.bytes.end());
  std::memset(damaged.data() + 8, 0xFF, 4);
  EXPECT_FALSE(Code_Variable_LoadLocals(damaged.data(), damaged.size(), img.bytes.data(), img.bytes.size()));
  EXPECT_FALSE(Code_Variable_LoadLocals(damaged.data(), 6, img.bytes.data(), img.bytes.size()));
}

TEST_F(CodeVariableTest, LegacyNames) {
  EXPECT_EQ(100000, Code_Variable_Global_FindOrAdd("alpha"));
  EXPECT_EQ(100001, Code_Variable_Global_FindOrAdd("beta"));
  EXPECT_EQ(100000, Code_Variable_Global_FindOrAdd("alpha"));
  EXPECT_EQ(100001, Code_Variable_FindGlobal("beta"));
  EXPECT_EQ(-1, Code_Variable_FindGlobal("gamma"));
  EXPECT_STREQ("beta", Code_Variable_Legacy_Name(100001));
  Code_Variable_SetLegacy(true);
  EXPECT_STREQ("alpha", Code_Variable_Name(nullptr, -1, 100000));
  Code_Variable_SetLegacy(false);
}

}  // namespace
