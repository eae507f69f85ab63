// Extension packages made from records as the loader makes them: finding
// functions and argument counts, preparing (binding to the test library),
// and the packages that must never be bound.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "asm/assembler.h"
#include "base/text_conversions.h"
#include "support/sandbox_fixture.h"
#include "support/test_paths.h"
#include "value/value_test_env.h"
#include "vm/code_entry.h"
#include "vm/code_function.h"
#include "vm/dll_calls.h"
#include "vm/extension.h"
#include "vm/extension_package.h"
#include "vm/js_helper_builtins.h"
#include "value/code_variable.h"
#include "value/gc.h"
#include "value/instance.h"
#include "value/ref_string.h"
#include "vm/script.h"
#include "vm/vm_error.h"

namespace {

// One function record for MakePackage. The tests look a function up by name, the library exports
// it as external, and id is the number that Extension_GetDllIndex, Extension_GetArgCount and
// Extension_CallFunction take.
struct FnSpec {
  const char* name;
  const char* external;
  int32_t id;
  std::vector<int32_t> kinds;  // 1 string, 2 real
  // Uses the same codes as kinds: 1 for a text result, 2 for a real one.
  int32_t result;
};

// Builds a package with a single file. That file names ext_init and ext_final whether or not fns
// lists them, which the tests of init and final functions depend on.
CExtensionPackage* MakePackage(const char* name, const char* file, std::vector<FnSpec> fns) {
  auto* pkg = new CExtensionPackage();
  pkg->SetName(name);
  pkg->SetFileCount(1);
  CExtensionFile* f = pkg->m_pFiles[0];
  f->SetFileName(file);
  f->SetInitFunction("ext_init");
  f->SetFinalFunction("ext_final");
  f->SetFunctionCount(int32_t(fns.size()));
  for (size_t i = 0; i < fns.size(); ++i) {
    CExtensionFunction* fn = f->m_pFunctions[i];
    fn->SetName(fns[i].name);
    fn->SetExternalName(fns[i].external);
    fn->m_ID = fns[i].id;
    fn->m_Convention = 12;
    fn->m_ArgCount = int32_t(fns[i].kinds.size());
    // The count above keeps the full length while the kinds stop at index 15, so a function of 20
    // arguments has m_ArgCount 20 and only its first 16 kinds written.
    for (size_t k = 0; k < fns[i].kinds.size() && k < 16; ++k) fn->m_ArgKinds[k] = fns[i].kinds[k];
    fn->m_ResultKind = fns[i].result;
  }
  return pkg;
}

// The value model's per-test environment (global object, collector), which
// the temporary instance of init and final functions needs.
struct ValueEnvironment : ValueTest {
  // SetUp and TearDown are reached through these two so that ExtensionTest, which derives from
  // SandboxTest, can run this environment as a plain member.
  void Up() { SetUp(); }
  void Down() { TearDown(); }
  // Google Test declares TestBody pure virtual, so values_ could not be created without this empty
  // one.
  void TestBody() override {}
};

class ExtensionTest : public SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    values_.Up();
    // The packages name testext.dll while the copy is called testext.so, so binding has to get
    // from the first name to the second.
    std::filesystem::copy_file(TestPaths_TestExtension(), Game("testext.so"));
  }
  // Undoes SetUp in reverse: the extension and library state goes while the value environment
  // still exists, and the sandbox goes last.
  void TearDown() override {
    Extension_Free();
    DLL_FreeAll();
    values_.Down();
    SandboxTest::TearDown();
  }
  ValueEnvironment values_;
};

double Real(RValue* v) { return RValue_ToReal(v); }

// The constant names Extension_Prepare hands over, in order.
std::vector<std::string> g_constants;
// Extension_Prepare takes this as a plain function that can capture nothing, so the names go to
// the global list. A test that checks the list must clear it first.
bool RecordConstant(const char* name) {
  g_constants.emplace_back(name);
  return true;
}

void AddConstant(CExtensionPackage* pkg, const char* name) {
  CExtensionFile* f = pkg->m_pFiles[0];
  f->SetConstantCount(f->m_ConstantCount + 1);
  // SetConstantCount has already raised m_ConstantCount, so the new record is the last one: going
  // from 1 to 2 constants fills index 1. The record gets its own copy of the name.
  f->m_pConstants[f->m_ConstantCount - 1]->m_pName = Common_CopyText(name);
}

}  // namespace

TEST_F(ExtensionTest, RecordsDefaultAndResize) {
  CExtensionPackage pkg;
  // rfind with position 0 can match only at the start, so this checks that the default name begins
  // with "temp".
  EXPECT_EQ(std::string(pkg.m_pName).rfind("temp", 0), 0u);
  pkg.SetFileCount(2);
  ASSERT_NE(pkg.m_pFiles[1], nullptr);
  pkg.m_pFiles[1]->SetFunctionCount(1);
  CExtensionFunction* fn = pkg.m_pFiles[1]->m_pFunctions[0];
  EXPECT_EQ(fn->m_ArgCount, -1);
  EXPECT_EQ(fn->m_ArgKinds[15], 2);
  EXPECT_EQ(fn->m_ResultKind, 2);
  pkg.SetFileCount(1);  // the second file and its function are destroyed
  EXPECT_EQ(pkg.m_FileCount, 1);
}

// Follows four slots through lookup, preparation and a native call. Two packages both define
// ext_add, with ids 0 and 5, one slot is null, and "OrboGames" is there to be dropped by
// Extension_Prepare.
TEST_F(ExtensionTest, PackagesFindPrepareAndBind) {
  CExtensionPackage* list[4] = {
      MakePackage("Orbo", "testext.dll",
                  {{"ext_add", "add3", 0, {2, 2, 2}, 2}, {"ext_greet", "greet", 1, {1, 2}, 1},
                   {"ext_any", "no_text", 3, {}, 1}}),
      nullptr,  // a slot the game left empty
      MakePackage("Second", "testext.dll", {{"ext_add", "add3", 5, {2, 2, 2}, 2}, {"ext_wide", "sum16", 4,
                                             std::vector<int32_t>(20, 2), 2}}),
      MakePackage("OrboGames", "testext.dll", {{"orbo_only", "add3", 6, {2, 2, 2}, 2}}),
  };
  // MakePackage derives the count from kinds and would leave 0 here, so -1 has to be set by hand.
  // Index 2 is ext_any, whose id is 3.
  list[0]->m_pFiles[0]->m_pFunctions[2]->m_ArgCount = -1;  // "any count"
  AddConstant(list[0], "ext_first");
  AddConstant(list[0], "ext_second");
  AddConstant(list[2], "ext_third");
  AddConstant(list[3], "orbo_constant");
  Extension_SetPackages(list, 4);

  EXPECT_EQ(Extension_FindFunction("ext_add"), 0);  // the first package answers
  EXPECT_EQ(Extension_FindFunction("nothing"), -1);
  EXPECT_EQ(Extension_FindFunction("orbo_only"), 6);  // found while loaded
  EXPECT_EQ(Extension_GetArgCount(1), 2);
  EXPECT_EQ(Extension_GetArgCount(3), -1);
  EXPECT_EQ(Extension_GetArgCount(4), 20);
  // An unknown id gives -100, which keeps it apart from the valid -1 of a function that takes any
  // count.
  EXPECT_EQ(Extension_GetArgCount(42), -100);

  g_constants.clear();
  ASSERT_TRUE(Extension_Prepare(RecordConstant));
  EXPECT_EQ(g_constants, (std::vector<std::string>{"ext_first", "ext_second", "ext_third"}))
      << "package order; the dropped package's constants are not registered";
  EXPECT_EQ(Extension_GetPackage(3), nullptr);  // "OrboGames" is dropped
  EXPECT_EQ(Extension_FindFunction("orbo_only"), -1);
  EXPECT_EQ(Extension_GetDllIndex(6), -1);
  EXPECT_EQ(Extension_GetDllIndex(2), -1);   // no function with that id
  EXPECT_EQ(Extension_GetDllIndex(4), -1);   // 20 arguments: refused by the define
  EXPECT_EQ(Extension_GetDllIndex(99), -1);

  // The index into the DLL table is separate from the function's id, and -1 means unbound, so both
  // are asserted before DLL_Get and DLL_CallNative use them.
  int32_t add = Extension_GetDllIndex(0);
  int32_t greet = Extension_GetDllIndex(1);
  ASSERT_GE(add, 0);
  ASSERT_GE(greet, 0);
  EXPECT_EQ(DLL_Get(greet)->resultKind, 1);
  EXPECT_EQ(DLL_Get(greet)->argKinds[0], 1);
  // The table codes a real as 0 where the extension record has 2; text is 1 in both. Binding must
  // translate the kinds, not copy them.
  EXPECT_EQ(DLL_Get(greet)->argKinds[1], 0);
  DLLArguments args{};
  args.reals[0] = 1;
  args.reals[1] = 2;
  // With 1, 2 and 4 a dropped argument shows in the sum, since only all three together give 7.
  args.reals[2] = 4;
  DLLResult r{};
  ASSERT_TRUE(DLL_CallNative(add, 3, args, &r));
  EXPECT_EQ(r.real, 7);
}

TEST_F(ExtensionTest, NoPackagesStillGiveOneTableEntry) {
  Extension_SetPackages(nullptr, 0);
  ASSERT_TRUE(Extension_Prepare(RecordConstant));
  EXPECT_EQ(Extension_GetDllIndex(0), -1);
}

// The package lists init_calls and final_calls beside ext_init and ext_final, so the library's own
// counters can be read back through the same calls. Each id equals the function's place in the
// list.
TEST_F(ExtensionTest, CallsWithScriptValuesAndInitAndFinalFunctions) {
  CExtensionPackage* list[1] = {MakePackage(
      "Pkg", "testext.dll",
      {{"ext_add", "add3", 0, {2, 2, 2}, 2}, {"ext_greet", "greet", 1, {1, 2}, 1}, {"ext_len", "text_length", 2, {1}, 2},
       {"ext_none", "no_text", 3, {}, 1}, {"ext_init", "ext_init", 4, {}, 2}, {"ext_final", "ext_final", 5, {}, 2},
       {"inits", "init_calls", 6, {}, 2}, {"finals", "final_calls", 7, {}, 2}})};
  Extension_SetPackages(list, 1);
  ASSERT_TRUE(Extension_Prepare(RecordConstant));

  RValue args[3];
  RValue result;
  args[0] = RValue_Real(1);
  args[1] = RValue_Int32(2);
  args[2] = RValue_Bool(true);  // a bool passes 1.0
  ASSERT_TRUE(Extension_CallFunction(0, 3, args, &result));
  EXPECT_EQ(Real(&result), 4);

  args[0].SetString("abc");  // a real argument given a string passes 0.0
  ASSERT_TRUE(Extension_CallFunction(0, 3, args, &result));
  // "abc" counts as 0, so the sum is 0 + 2 + 1.
  EXPECT_EQ(Real(&result), 3);

  ASSERT_TRUE(Extension_CallFunction(1, 2, args, &result));
  ASSERT_EQ(result.Kind(), KIND_STRING);
  EXPECT_STREQ(result.GetString(), "hello abc x2");
  RValue kept;
  RValue_Copy(&kept, &result);
  EXPECT_TRUE(Extension_CallFunction(1, 2, args, &result));  // the library reuses its buffer
  EXPECT_STREQ(kept.GetString(), "hello abc x2");  // the copy outlives it
  RValue_Free(&kept);

  RValue number = RValue_Real(5);  // a string argument given a number passes its text, never null
  ASSERT_TRUE(Extension_CallFunction(2, 1, &number, &result));
  // The number 5 arrives as the text "5", of length 1; a null pointer would have made text_length
  // return -1.
  EXPECT_EQ(Real(&result), 1);

  ASSERT_TRUE(Extension_CallFunction(3, 0, nullptr, &result));
  EXPECT_EQ(result.Kind(), KIND_STRING);
  // A null text from the library stays a string value with no text; it does not turn into a real
  // or an undefined value.
  EXPECT_EQ(result.GetString(), nullptr);

  // Two arguments for a function of three still count as a handled call, so this returns true with
  // a real 0, while the unknown ids below return false.
  ASSERT_TRUE(Extension_CallFunction(0, 2, args, &result));  // wrong count: real 0
  EXPECT_EQ(result.Kind(), KIND_REAL);
  EXPECT_EQ(Real(&result), 0);
  EXPECT_FALSE(Extension_CallFunction(-1, 0, nullptr, &result));
  EXPECT_FALSE(Extension_CallFunction(99, 0, nullptr, &result));

  ASSERT_TRUE(Extension_CallFunction(6, 0, nullptr, &result));
  // The counter is static data of the library, so the test takes a starting value and checks for
  // one more instead of assuming it begins at 0.
  double inits = Real(&result);
  EXPECT_TRUE(Extension_CallInitFunctions());
  EXPECT_TRUE(Extension_CallFinalFunctions());
  EXPECT_TRUE(Extension_CallFunction(6, 0, nullptr, &result));
  EXPECT_EQ(Real(&result), inits + 1);
  EXPECT_TRUE(Extension_CallFunction(7, 0, nullptr, &result));
  EXPECT_GE(Real(&result), 1);
  RValue_Free(&result);
  RValue_Free(&args[0]);
}

// The lookup must stay inside the package that names the function: a search over all packages
// would find B's ext_init and raise nothing.
TEST_F(ExtensionTest, AMissingInitFunctionStopsTheStart) {
  CExtensionPackage* list[2] = {MakePackage("A", "testext.dll", {{"other", "add3", 0, {2, 2, 2}, 2}}),
                                MakePackage("B", "testext.dll", {{"ext_init", "ext_init", 1, {}, 2}})};
  Extension_SetPackages(list, 2);
  ASSERT_TRUE(Extension_Prepare(RecordConstant));
  // Package A names "ext_init" but only package B has it: not found.
  std::string error = ErrorOf([] { (void)Extension_CallInitFunctions(); });
  EXPECT_NE(error.find("Could not locate initialization function ext_init"), std::string::npos) << error;
}

// An init or final script that fails raises its own error where it fails
// (not a stand-in), reported from the extension's function and naming the
// script, and stops the remaining files.
TEST_F(ExtensionTest, AFailingInitOrFinalScriptReportsItsOwnError) {
  AsmContext context;
  AsmError asmError;
  std::vector<CCode*> codes;
  for (const char* name : {"qvl_Script_ext_init", "qvl_Script_ext_final"}) {
    // No script has the number 100077, so running this one-line body raises "call to non-existent
    // script".
    VMBuffer* b = Asm_AssembleBuffer("call.i 100077 imm=0\n", name, context, &asmError);
    ASSERT_NE(b, nullptr) << asmError.message;
    codes.push_back(Asm_MakeCode(name, b, 4, 0, 0));
    Script_AddInMemory(name, codes.back());
  }
  // Neither ext_init nor ext_final is listed, so the calls below run the scripts registered under
  // "qvl_Script_" plus the function's name.
  CExtensionPackage* list[1] = {MakePackage("Pkg", "testext.dll", {{"inits", "init_calls", 0, {}, 2}})};
  Extension_SetPackages(list, 1);
  ASSERT_TRUE(Extension_Prepare(RecordConstant));
  // Joins the error's message and its full report with a bar, so one comparison covers both. The
  // fallback texts keep a null pointer out of std::string.
  auto report = [](bool init) -> std::string {
    try {
      (void)(init ? Extension_CallInitFunctions() : Extension_CallFinalFunctions());
    } catch (const KXQVLException& e) {
      const char* message = KXQVLException_Message(e);
      const char* whole = KXQVLException_Report(e.m_value);
      return std::string(message ? message : "<no message>") + "|" + (whole ? whole : "<no report>");
    }
    return "<no error>";
  };
  EXPECT_EQ(report(true),
            "call to non-existent script\n|ERROR in\nthe init function ext_init of extension Pkg:\n\n\n"
            "call to non-existent script\n\nat qvl_Script_ext_init\n");
  EXPECT_EQ(report(false),
            "call to non-existent script\n|ERROR in\nthe final function ext_final of extension Pkg:\n\n\n"
            "call to non-existent script\n\nat qvl_Script_ext_final\n");
  // The registry is emptied before the code objects are deleted, so it never points at freed code.
  // The test keeps ownership of them through codes.
  Script_ClearInMemory();
  for (CCode* c : codes) delete c;
  // The error's text is reference counted and stays in the global state, so the test releases it
  // and clears the pointer for the tests that follow.
  RefString::Release(g_VMError.lastError);
  g_VMError.lastError = nullptr;
}

// An init script that keeps self (the temporary instance) in a variable of
// a script object: the instance lives on for the code that reads it later,
// through collections, and is the collector's once nothing holds it.
KXObjectBase* g_keeper = nullptr;
// Built-in that the init script calls to get g_keeper as the object it stores into.
void Keeper(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue*) {
  result->pObj = g_keeper;
  result->flags = 0;
  result->kind = KIND_OBJECT;
}

TEST_F(ExtensionTest, AnInitScriptMayKeepItsSelf) {
  int id;
  // Both built-ins are registered only when the lookup fails, so an earlier registration is not
  // repeated.
  if (!Code_Function_Find("@@This@@", &id)) InitJavascriptFunctions();
  if (!Code_Function_Find("vm_test_keeper", &id)) Code_Function_Add("vm_test_keeper", Keeper, 0);
  g_keeper = KXObjectBase::Alloc(0, KIND_UNSET, OBJKIND_OBJECT, false);
  // Only a C++ pointer refers to the keeper, and the collector does not see that, so it must be a
  // root to survive GC_CollectAll.
  GCRoots_Add(g_keeper);
  AsmContext context;
  AsmError asmError;
  // The value goes on the stack before its target: self first, then the keeper, and the pop stores
  // self in the keeper's ext_kept.
  VMBuffer* b = Asm_AssembleBuffer("call.i @@This@@ imm=0\ncall.i vm_test_keeper imm=0\npop.v.v $ext_kept$ imm=-9\n",
                                   "qvl_Script_ext_init", context, &asmError);
  ASSERT_NE(b, nullptr) << asmError.message;
  CCode* code = Asm_MakeCode("qvl_Script_ext_init", b, 4, 0, 0);
  Script_AddInMemory("qvl_Script_ext_init", code);
  CExtensionPackage* list[1] = {MakePackage("Pkg", "testext.dll", {})};
  Extension_SetPackages(list, 1);
  ASSERT_TRUE(Extension_Prepare(RecordConstant));
  EXPECT_TRUE(Extension_CallInitFunctions());
  // The init call is over, so the keeper's variable is what still holds the instance. The reads
  // below would fail if this collection took it.
  GC_CollectAll();
  const RValue* kept = g_keeper->PeekSlot(Code_Variable_IdOf("ext_kept"));
  ASSERT_NE(kept, nullptr);
  ASSERT_EQ(kept->Kind(), KIND_OBJECT);
  const CInstance* self = CInstance_From(kept->pObj);
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(self->i_id, 0);
  EXPECT_EQ(self->i_x, 0);
  GCRoots_Remove(g_keeper);
  Script_ClearInMemory();
  delete code;
}
