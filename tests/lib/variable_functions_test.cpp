// Variables read, written and tested by name on instances, structs and the
// global object.
#include "lib_fixture.h"
#include "value/builtin_variables.h"
#include "value/code_variable.h"
#include "value/instance.h"
#include "value/js_conversions.h"
#include "world/instance_world.h"

namespace {

// These tests write variables by name and read them back through another route: by target number,
// by instance id, through the struct, or from the C++ field itself. The fixture provides one
// instance, which is also the calling self, and one plain struct, both kept as collector roots
// during the test. Missing targets and unknown names must give quiet results rather than errors,
// while writing a read-only built-in is reported.
class VariableFunctionsTest : public LibTest {
 protected:
  void SetUp() override {
    LibTest::SetUp();
    // Registers the built-in variables, so that names such as "x" reach the instance's fields.
    Variable_BuiltIn_Init();
    inst_ = CInstance_New(10, 20, 100123, -1, false);
    inst_->SetId(100123, true);  // found by its id
    GCRoots_Add(inst_);
    // Target -1 in the calls below means this instance.
    self_ = inst_;
    RValue s;
    JS_ConstructPlainObject(&s, nullptr, nullptr, 0, nullptr);
    struct_ = s.pObj;
    GCRoots_Add(struct_);
  }
  // Undoes SetUp before the base fixture comes down: the id and the roots go first, and self_ is
  // cleared so that it does not outlive the instance.
  void TearDown() override {
    CInstance_ForgetId(inst_);
    GCRoots_Remove(inst_);
    GCRoots_Remove(struct_);
    self_ = nullptr;
    LibTest::TearDown();
  }
  // Each call wraps the same struct_ anew, so what one call writes the next one sees.
  Arg Struct() const {
    RValue v;
    v.pObj = struct_;
    v.flags = 0;
    v.kind = KIND_OBJECT;
    return Arg(v);
  }
  // Turns a result into text and then frees it; undefined is tested by kind before any conversion.
  std::string Shown(const char* name, const std::vector<Arg>& args) {
    RValue v = Call(name, args);
    std::string s = v.Kind() == KIND_UNDEFINED ? "undefined" : TextOf(v);
    RValue_Free(&v);
    return s;
  }

  CInstance* inst_ = nullptr;
  KXObjectBase* struct_ = nullptr;
};

TEST_F(VariableFunctionsTest, InstanceVariablesByTarget) {
  Call("variable_instance_set", {-1, "lib_hp", 7});
  EXPECT_EQ(Shown("variable_instance_get", {-1, "lib_hp"}), "7");
  EXPECT_EQ(Shown("variable_instance_get", {100123, "lib_hp"}), "7") << "by instance id";
  EXPECT_EQ(Shown("variable_instance_get", {-2, "lib_hp"}), "undefined") << "other finds no target";
  EXPECT_EQ(Shown("variable_instance_get", {100999, "lib_hp"}), "undefined") << "no such instance";
  EXPECT_EQ(Shown("variable_instance_get", {-1, "lib_never_named"}), "undefined");
  EXPECT_EQ(Real("variable_instance_exists", {-1, "lib_hp"}), 1);
  EXPECT_EQ(Real("variable_instance_exists", {-1, "lib_never_named"}), 0);
  EXPECT_EQ(Real("variable_instance_exists", {100123, "lib_hp"}), 1);
  // Built-in variables go through their getters and setters.
  EXPECT_EQ(Shown("variable_instance_get", {-1, "x"}), "10");
  Call("variable_instance_set", {-1, "x", 50});
  // The setter reached the field itself; a variable merely named "x" would have left it at 10.
  EXPECT_EQ(inst_->i_x, 50.0f);
  EXPECT_EQ(Real("variable_instance_exists", {-1, "y"}), 1);
  EXPECT_EQ(Error("variable_instance_set", {-1, "id", 3}), "unable to set built in variable id\n");
  // Only lib_hp counts: x was set too, but built-ins are not listed.
  EXPECT_EQ(Real("variable_instance_names_count", {-1}), 1);
  EXPECT_EQ(Shown("variable_instance_get_names", {-1}), "[ \"lib_hp\" ]");
  // Without a target the count is -1, which sets it apart from an instance with no variables,
  // while the list of names is just empty.
  EXPECT_EQ(Real("variable_instance_names_count", {-2}), -1);
  EXPECT_EQ(Shown("variable_instance_get_names", {-2}), "[  ]");
}

TEST_F(VariableFunctionsTest, StructMembers) {
  EXPECT_EQ(Real("variable_struct_exists", {Struct(), "lib_a"}), 0);
  Call("variable_struct_set", {Struct(), "lib_a", "one"});
  Call("variable_struct_set", {Struct(), "lib_b", 2});
  EXPECT_EQ(Real("variable_struct_exists", {Struct(), "lib_a"}), 1);
  EXPECT_EQ(Shown("variable_struct_get", {Struct(), "lib_a"}), "one");
  EXPECT_EQ(Real("variable_struct_names_count", {Struct()}), 2);
  RValue names = Call("variable_struct_get_names", {Struct()});
  ASSERT_EQ(names.Kind(), KIND_ARRAY);
  std::vector<std::string> listed;
  for (int i = 0; i < names.pArray->m_length; ++i) listed.push_back(names.pArray->m_pArray[i].GetString());
  // Sorted first, so the test does not depend on the order in which the names are listed.
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"lib_a", "lib_b"}));
  RValue_Free(&names);
  // A member of the prototype is read, never written through.
  RValue proto;
  JS_ConstructPlainObject(&proto, nullptr, nullptr, 0, nullptr);
  proto.pObj->AddReal("lib_inherited", 5, 7);
  ASSERT_TRUE(struct_->SetPrototype(proto.pObj));
  EXPECT_EQ(Shown("variable_struct_get", {Struct(), "lib_inherited"}), "5");
  EXPECT_EQ(Real("variable_struct_exists", {Struct(), "lib_inherited"}), 1);
  Call("variable_struct_set", {Struct(), "lib_inherited", 6});
  EXPECT_EQ(Shown("variable_struct_get", {Struct(), "lib_inherited"}), "6");
  // The prototype's own cell is read directly, because through the struct the new member 6 hides
  // it.
  RValue* protoCell = proto.pObj->PeekSlot(Code_Variable_Find("lib_inherited"));
  ASSERT_NE(protoCell, nullptr);
  EXPECT_EQ(protoCell->val, 5) << "the struct got its own member";
  EXPECT_TRUE(struct_->SetPrototype(nullptr));
}

TEST_F(VariableFunctionsTest, GlobalVariables) {
  EXPECT_EQ(Real("variable_global_exists", {"lib_score"}), 0);
  Call("variable_global_set", {"lib_score", 3});
  EXPECT_EQ(Real("variable_global_exists", {"lib_score"}), 1);
  EXPECT_EQ(Shown("variable_global_get", {"lib_score"}), "3");
  EXPECT_EQ(Shown("variable_global_get", {"lib_unknown_name"}), "undefined");
  EXPECT_EQ(Shown("variable_global_get", {"x"}), "undefined") << "an instance variable's name";
  Call("variable_global_set", {"x", 4});
  // The value 4 reaches neither the globals nor the calling instance, whose x keeps the 10 from
  // SetUp.
  EXPECT_EQ(inst_->i_x, 10.0f) << "writing an instance variable's name does nothing";
  // The global object as a target reads the same variables.
  EXPECT_EQ(Shown("variable_instance_get", {-5, "lib_score"}), "3");
  Call("variable_instance_set", {-5, "lib_score", 9});
  // Written through target -5 and read by the global function: both use one storage, in either
  // direction.
  EXPECT_EQ(Shown("variable_global_get", {"lib_score"}), "9");
}

}  // namespace
