// The debugger link's pieces in process: the message queue and console
// capture with their limits, the reply encodings and paging laid out by
// hand, the breakpoint table, and the request reader's bounds (counts that
// claim more than the request holds, addresses that name nothing).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "data/buffer.h"
#include "data/ds_list.h"
#include "data/ds_tables.h"
#include "net/debug_messages.h"
#include "net/debug_protocol.h"
#include "net/debug_view.h"
#include "gfx/gfx_test_support.h"
#include "gfx/surface.h"
#include "net/debug_link.h"
#include "support/le_bytes.h"
#include "vm/vm_error.h"
#include "value/ref_string.h"
#include "value/rvalue.h"
#include "value/script_exception.h"
#include "vm/vm_debug.h"
#include "asm/assembler.h"
#include "value/gc.h"
#include "value/object_base.h"
#include "vm/code_function.h"
#include "vm/js_helper_builtins.h"
#include "vm/script.h"
#include "vm/vm_exec.h"
#include "world/instance_world.h"

namespace {

// A reply buffer as the link uses it: grow, alignment 1.
struct Reply {
  Buffer_Standard buffer{64, buffer_grow, 1};
  DebugWriter w{&buffer};
  std::string Bytes() const { return std::string(reinterpret_cast<const char*>(buffer.m_pData), buffer.m_UsedSize); }
};

std::string Text(const std::string& s) { return LEBytes().U32(uint32_t(s.size() + 1)).Str(s).b; }

class DebugMessagesTest : public testing::Test {
 protected:
  void SetUp() override { Debug_FreeTexts(); }
  void TearDown() override { Debug_FreeTexts(); }
};

TEST_F(DebugMessagesTest, QueueHoldsAtMost4096NoticesOf511Characters) {
  for (int i = 0; i < 4097; ++i) Debug_AddMessage(2, "n%d", i);
  EXPECT_EQ(Debug_MessageCount(), 4096);
  Reply r;
  Debug_WriteMessages(r.w);
  EXPECT_EQ(Debug_MessageCount(), 0);
  // After the status request emptied it, notices are queued again.
  Debug_AddMessage(4, "%s", std::string(600, 'x').c_str());
  Reply again;
  Debug_WriteMessages(again.w);
  EXPECT_EQ(again.Bytes(), LEBytes().Raw("\x01\x00\x04\x00", 4).b + Text(std::string(511, 'x')));
}

TEST_F(DebugMessagesTest, CaptureKeepsWhatFitsIn32766Bytes) {
  Reply empty;
  Debug_WriteMessages(empty.w);
  Debug_WriteConsoleText(empty.w);
  EXPECT_EQ(empty.Bytes(), std::string("\x00\x00", 2) + Text(""));

  const std::string big(30000, 'a'), over(5000, 'b'), small(2766, 'c');
  Debug_AppendConsoleText(big.c_str());
  Debug_AppendConsoleText(over.c_str());   // 35000 would pass the limit: dropped
  Debug_AppendConsoleText(small.c_str());  // exactly 32766: kept
  Debug_AppendConsoleText("d");            // one more: dropped
  Reply r;
  Debug_WriteConsoleText(r.w);
  EXPECT_EQ(r.Bytes(), Text(big + small));
  Reply after;
  Debug_WriteConsoleText(after.w);
  EXPECT_EQ(after.Bytes(), Text(""));
}

TEST(DebugViewTest, ValuesAreWrittenAsTheirKindAndPayload) {
  Reply r;
  RValue real = RValue_Real(2.5);
  RValue none;
  none.kind = KIND_STRING;
  none.pRefString = nullptr;
  RValue big;
  big.kind = KIND_INT64;
  big.v64 = int64_t(0x8000000000000001ull);
  RValue ptr;
  ptr.kind = KIND_PTR;
  ptr.ptr = reinterpret_cast<void*>(uintptr_t(0xFFFF800000001234ull));
  RValue undef;
  undef.kind = KIND_UNDEFINED;
  for (RValue* v : {&real, &none, &big, &ptr, &undef}) VM_DebugWriteRValue(v, r.w);
  const std::string expected = LEBytes().U32(0).F64(2.5).U32(1).b + Text("<null>") +
                               LEBytes().U32(10).U64(0x8000000000000001ull).U32(3).U64(0xFFFF800000001234ull).U32(5).b;
  EXPECT_EQ(r.Bytes(), expected);
}

TEST(DebugViewTest, PagingSendsShortContainersWholeAndLongOnesByFifty) {
  struct Case {
    int32_t total, start, n, startAfter;
  } cases[] = {{50, -1, 50, 0}, {51, -1, 0, 0}, {120, 100, 20, 100}, {120, 0, 50, 0}, {10, 12, -2, 12}};
  for (const Case& c : cases) {
    Reply r;
    int32_t start = c.start;
    EXPECT_EQ(VM_DebugWriteRange(r.w, c.total, start), c.n) << c.total << " from " << c.start;
    EXPECT_EQ(start, c.startAfter);
    EXPECT_EQ(r.Bytes(), LEBytes().U32(uint32_t(c.total)).U32(uint32_t(c.n)).b);
  }
}

TEST(DebugViewTest, ListsAreReadAndSetOnlyWhereTheyExist) {
  const int32_t index = g_DsTables.lists.NewSlot();
  auto* list = new CDS_List;
  g_DsTables.lists.slots[index] = list;
  for (int i = 1; i <= 3; ++i) {
    RValue v = RValue_Real(i);
    list->Add(&v);
  }
  Reply r;
  VM_DebugWriteList(r.w, index, 1);
  VM_DebugWriteList(r.w, index + 5, 0);
  EXPECT_EQ(r.Bytes(), LEBytes().U32(3).U32(2).U32(0).F64(2).U32(0).F64(3).U32(0xFFFFFFFFu).b);
  RValue nine = RValue_Real(9);
  EXPECT_TRUE(VM_DebugSetListValue(index, 2, &nine));
  EXPECT_FALSE(VM_DebugSetListValue(index, 3, &nine));
  EXPECT_FALSE(VM_DebugSetListValue(-1, 0, &nine));
  EXPECT_DOUBLE_EQ(list->Get(2)->val, 9.0);
  delete g_DsTables.lists.Take(index);
}

TEST(DebugBreakpointsTest, FirstConditionStaysAndTheTableHolds255) {
  VM_ClearAllBreakpoints();
  static uint32_t code[300];
  for (uint32_t i = 0; i < 300; ++i) code[i] = 0x84020000u | i;
  const uint8_t first[] = {1, 2, 3, 4}, second[] = {9};
  VM_SetBreakpoint(&code[0], 4, first);
  VM_SetBreakpoint(&code[0], 1, second);
  ASSERT_NE(VM_FindBreakpoint(&code[0]), nullptr);
  EXPECT_EQ(VM_FindBreakpoint(&code[0])->conditionSize, 4);
  EXPECT_EQ(VM_FindBreakpoint(&code[0])->condition[3], 4);
  for (int i = 1; i < 260; ++i) VM_SetBreakpoint(&code[i], 0, nullptr);
  EXPECT_NE(VM_FindBreakpoint(&code[254]), nullptr);
  EXPECT_EQ(VM_FindBreakpoint(&code[255]), nullptr);
  VM_InsertBreakpoints();
  EXPECT_EQ(code[10], VM_BREAK_WORD);
  VM_RemoveBreakpoints();
  EXPECT_EQ(code[10], 0x8402000Au);
  VM_ClearBreakpoint(&code[10]);
  EXPECT_EQ(VM_FindBreakpoint(&code[10]), nullptr);
  VM_ClearAllBreakpoints();
  EXPECT_EQ(VM_FindBreakpoint(&code[0]), nullptr);
  // Words of no live code entry are no instruction addresses.
  EXPECT_FALSE(VM_IsInstructionAddress(&code[0]));
  EXPECT_FALSE(VM_IsInstructionAddress(nullptr));
}

TEST(DebugReaderTest, CountsAreBoundedByTheBytesLeft) {
  const std::string req = LEBytes().U32(0xFFFFFFFFu).U64(1).U64(2).U32(7).b;
  DebugReader r(reinterpret_cast<const uint8_t*>(req.data()), int64_t(req.size()));
  EXPECT_EQ(r.Count(8), 2u);  // 20 bytes left hold two 8-byte items
  EXPECT_TRUE(r.Short());
  EXPECT_EQ(r.U64(), 1u);
  EXPECT_EQ(r.U64(), 2u);
  EXPECT_EQ(r.U32(), 7u);
  EXPECT_EQ(r.U32(), 0u);  // past the end
  EXPECT_EQ(r.Text(), "");
  EXPECT_EQ(r.Bytes(1), nullptr);

  const std::string text = LEBytes().U32(0x7FFFFFFF).Str("ab").b;
  DebugReader t(reinterpret_cast<const uint8_t*>(text.data()), int64_t(text.size()));
  EXPECT_EQ(t.Text(), "");
  EXPECT_TRUE(t.Short());
}

TEST(DebugReaderTest, ExpressionFixUpsOutsideTheBytecodeAreRefused) {
  // push.i 5; pop.v.i global.x (operand patched by name), then a fix-up past
  // the bytecode's end.
  const LEBytes blob = LEBytes()
                           .Add(LEBytes().U32(2).Str("w"))
                           .U32(12).U32(0x84020005u).U32(0x4525FFFBu).U32(0xA0000000u)
                           .U32(1).Add(LEBytes().U32(2).Str("x")).U32(2).U32(0).U32(4).U32(0).U32(400)
                           .U32(0).U32(0).U32(0);
  DebugReader r(reinterpret_cast<const uint8_t*>(blob.b.data()), int64_t(blob.b.size()));
  DebugExpression e;
  EXPECT_FALSE(Debug_ReadExpression(r, &e));
  ASSERT_EQ(e.code.size(), 12u);
  uint32_t operand;
  std::memcpy(&operand, e.code.data() + 8, 4);
  EXPECT_EQ(operand & 0xF8000000u, 0xA0000000u);  // the upper five bits stay
}

TEST(DebugReaderTest, AnExpressionKeepsItsOwnStringsAndItsStringPushesNameThem) {
  // push.s 0; conv.s.v; ret.v, with the push turned into a push of the
  // expression's own table (the word before offset 4), and two strings.
  const LEBytes blob = LEBytes()
                           .Add(LEBytes().U32(2).Str("w"))
                           .U32(16).U32(0xC0060000u).U32(0).U32(0x07560000u).U32(0x9C050000u)
                           .U32(0).U32(0)
                           .U32(2).Add(LEBytes().U32(6).Str("hello")).U32(1).Raw("\0", 1)
                           .U32(1).U32(4);
  DebugReader r(reinterpret_cast<const uint8_t*>(blob.b.data()), int64_t(blob.b.size()));
  DebugExpression e;
  ASSERT_TRUE(Debug_ReadExpression(r, &e));
  EXPECT_EQ(e.strings, (std::vector<std::string>{"hello", ""}));
  uint32_t word;
  std::memcpy(&word, e.code.data(), 4);
  EXPECT_EQ(word, 0xC0070000u);
}

TEST(DebugReaderTest, AConditionThatDoesNotReadStopsTheBreakpoint) {
  const std::string cut = LEBytes().U32(2).Str("w").U32(400).b;
  RValue result = RValue_Real(1.0);
  g_VMError.errorSeen = false;
  EXPECT_FALSE(Debug_EvaluateCondition(reinterpret_cast<const uint8_t*>(cut.data()), int64_t(cut.size()), &result));
  EXPECT_FALSE(g_VMError.errorSeen) << "the condition's failure is its answer, no record of the code";
  ASSERT_EQ(result.kind, KIND_STRING);
  EXPECT_STREQ(result.pRefString->Get(), "Unable to evaluate");
  RValue_Free(&result);
}

// An expression is checked as the game's code is: four int32 pushes
// discarded as one value answer "Unable to evaluate" and run nothing, while
// the same pushes discarded as int32 evaluate.
TEST(DebugReaderTest, AForgedExpressionIsNotRun) {
  if (!g_GC.globalObject) GC_CreateGlobals(64);
  for (const bool forged : {true, false}) {
    SCOPED_TRACE(forged ? "discarded as a value" : "discarded as int32");
    LEBytes code = LEBytes();
    for (int i = 0; i < 4; ++i) code.U32(0x84000001u);  // push.i 1
    if (forged) {
      code.U32(0x9E050000u);  // popz.v
    } else {
      for (int i = 0; i < 4; ++i) code.U32(0x9E020000u);  // popz.i
    }
    code.U32(0x84000007u).U32(0x07520000u).U32(0x9C050000u);  // push.i 7; conv.i.v; ret.v
    const std::string blob = LEBytes()
                                 .Add(LEBytes().U32(2).Str("w"))
                                 .U32(uint32_t(code.b.size()))
                                 .Add(code)
                                 .U32(0).U32(0).U32(0).U32(0)
                                 .b;
    RValue result = RValue_Real(1.0);
    const bool evaluated =
        Debug_EvaluateCondition(reinterpret_cast<const uint8_t*>(blob.data()), int64_t(blob.size()), &result);
    EXPECT_EQ(evaluated, !forged);
    if (forged) {
      ASSERT_EQ(result.kind, KIND_STRING);
      EXPECT_STREQ(result.pRefString->Get(), "Unable to evaluate");
    } else {
      EXPECT_EQ(RValue_ToInt32(&result), 7);
    }
    RValue_Free(&result);
  }
}

// The call stack as the debugger reads it: each caller's self and other at
// its call. A script that enters a with-statement and calls another from
// its body called with the self and other the with-statement swapped; its
// own caller with the run's.
std::string g_callStack;
void WriteCallStack(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue*) {
  Reply r;
  VM_DebugWriteCallStack(r.w, g_VM.currentRun, true);
  g_callStack = r.Bytes();
  *result = RValue_Real(0);
}

TEST(DebugViewTest, TheCallStackGivesEachCallerTheSelfAndOtherOfItsCall) {
  if (!g_GC.globalObject) GC_CreateGlobals(64);
  int id;
  if (!Code_Function_Find("test_write_call_stack", &id)) Code_Function_Add("test_write_call_stack", WriteCallStack, 0);
  AsmContext context;
  std::vector<CCode*> codes;
  auto code = [&](const char* name, const std::string& listing, int flags) {
    AsmError error;
    VMBuffer* b = Asm_AssembleBuffer(listing, name, context, &error);
    EXPECT_NE(b, nullptr) << error.line << ": " << error.message;
    codes.push_back(b ? Asm_MakeCode(name, b, 0, 0, flags) : nullptr);
    return codes.back();
  };
  constexpr int kNoLocals = 4;
  const int inner = Script_AddInMemory("cs_inner", code("cs_inner", "call.i test_write_call_stack imm=0\nret.v\n",
                                                        kNoLocals)) + 100000;
  // with (other) { inner() }: self and other swap inside the body.
  const int outer = Script_AddInMemory(
      "cs_outer", code("cs_outer",
                       "push.i -2\npushenv w_end\nw_body:\ncall.i " + std::to_string(inner) +
                           " imm=0\npopz.v\nw_end:\npopenv w_body\npush.d 0\nconv.d.v\nret.v\n",
                       kNoLocals)) + 100000;
  CCode* main = code("cs_main", "call.i " + std::to_string(outer) + " imm=0\nret.v\n", 0);
  CInstance* self = CInstance_New(0, 0, 100501, -1, false);
  CInstance* other = CInstance_New(0, 0, 100503, -1, false);
  KXObjectBase* locals = KXObjectBase::Alloc(0, KIND_UNSET, OBJKIND_OBJECT, false);
  for (KXObjectBase* o : {static_cast<KXObjectBase*>(self), static_cast<KXObjectBase*>(other), locals}) GCRoots_Add(o);
  for (bool checking : {false, true}) {
    SCOPED_TRACE(checking ? "checking loop" : "run loop");
    g_VM.alwaysDebugLoop = checking;
    g_callStack.clear();
    RValue r = RValue_OfKind(KIND_UNDEFINED);
    VM_ExecCode(main, self, other, &r, locals, ArgBlock(), nullptr);
    // No arguments of the running code, two frames; each frame: its caller's
    // code, resume offset, self and other ids, no arguments and no locals.
    ASSERT_EQ(g_callStack.size(), 4u + 4 + 2 * (8 + 4 + 4 + 4 + 4 + 4));
    auto u32 = [&](size_t at) {
      uint32_t v;
      std::memcpy(&v, g_callStack.data() + at, 4);
      return v;
    };
    EXPECT_EQ(u32(4), 2u);
    EXPECT_EQ(u32(8 + 12), 100503u) << "the outer script called inside its with-statement: self is the run's other";
    EXPECT_EQ(u32(8 + 16), 100501u);
    EXPECT_EQ(u32(8 + 28 + 12), 100501u) << "the main code called with the run's self";
    EXPECT_EQ(u32(8 + 28 + 16), 100503u);
  }
  g_VM.alwaysDebugLoop = false;
  for (KXObjectBase* o : {static_cast<KXObjectBase*>(self), static_cast<KXObjectBase*>(other), locals})
    GCRoots_Remove(o);
  Script_ClearInMemory();
  for (CCode* c : codes) delete c;
}

// test_watch_throwing(): evaluates, as the debugger evaluates a watch, an
// expression that throws, from inside the game's code.
std::string g_watchAnswer;
void WatchThrowing(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue*) {
  AsmContext context;
  std::vector<uint8_t> bytes;
  AsmError error;
  EXPECT_TRUE(Asm_Assemble("push.d 5\nconv.d.v\ncall.i @@throw@@ imm=1\npopz.v\npush.d 1\nconv.d.v\nret.v\n",
                           "watch", context, bytes, &error))
      << error.message;
  DebugExpression expression;
  expression.code.assign(bytes.begin(), bytes.end());
  RValue answer = RValue_OfKind(KIND_UNDEFINED);
  EXPECT_FALSE(Debug_RunCode("watch", expression, &answer));
  g_watchAnswer = answer.Kind() == KIND_STRING && answer.GetString() ? answer.GetString() : "";
  RValue_Free(&answer);
  RValue_Free(result);
  *result = RValue_Real(0);
}

// A watch's throw is the watch's own: while the game stands inside a try,
// the expression's throw answers "Unable to evaluate" and never lands in the
// game's catch; the game's code goes on after the call, and the error-seen
// record of a quiet scope the watch ran in comes back as it was.
TEST(DebugViewTest, AWatchThatThrowsLeavesTheGamesTryAlone) {
  if (!g_GC.globalObject) GC_CreateGlobals(64);
  int id;
  if (!Code_Function_Find("@@throw@@", &id)) InitJavascriptFunctions();
  if (!Code_Function_Find("test_watch_throwing", &id)) Code_Function_Add("test_watch_throwing", WatchThrowing, 0);
  AsmContext context;
  context.locals = {"e"};
  AsmError error;
  VMBuffer* b = Asm_AssembleBuffer(
      "push.i -1\nconv.i.v\npush.i &catch\nconv.i.v\ncall.i @@try_hook@@ imm=2\npopz.v\n"
      "call.i test_watch_throwing imm=0\npopz.v\ncall.i @@try_unhook@@ imm=0\npopz.v\npush.d 1\nconv.d.v\nret.v\n"
      "catch:\npop.v.v $e$ imm=-7\ncall.i @@finish_catch@@ imm=0\npopz.v\npush.d 2\nconv.d.v\nret.v\n",
      "game", context, &error);
  ASSERT_NE(b, nullptr) << error.line << ": " << error.message;
  CCode* game = Asm_MakeCode("game", b, 4, 0, 0);
  for (const bool seenBefore : {false, true}) {
    g_VMError.errorSeen = seenBefore;
    g_watchAnswer.clear();
    RValue r = RValue_OfKind(KIND_UNDEFINED);
    VM_ExecCode(game, nullptr, nullptr, &r, nullptr, ArgBlock(), nullptr);
    EXPECT_EQ(g_watchAnswer, "Unable to evaluate");
    EXPECT_EQ(RValue_ToInt32(&r), 1) << "the game's code went on after the call, not in its catch";
    EXPECT_FALSE(g_ScriptException.resuming);
    EXPECT_EQ(g_VMError.errorSeen, seenBefore);
    RValue_Free(&r);
  }
  g_VMError.errorSeen = false;
  RValue_Free(&g_ScriptException.value);
  delete game;
}

TEST(DebugViewTest, AddressesThatNameNoLiveObjectAreRefused) {
  int local = 0;
  EXPECT_EQ(Debug_LiveObject(0), nullptr);
  EXPECT_EQ(Debug_LiveObject(0x4141414141414141ull), nullptr);
  EXPECT_EQ(Debug_LiveObject(uint64_t(reinterpret_cast<uintptr_t>(&local))), nullptr);
}

// Command 18 over the recording device (the headless runner's): a texture
// of known pixels, a surface, and ids that name nothing, the reply laid out
// by hand.
class DebugPixelsTest : public testing::Test {
 protected:
  void SetUp() override {
    Graphics_SetDeviceFactory(RecorderFactory);
    ASSERT_TRUE(GR_D3D_Init(nullptr, 64, 48, 0));
  }
  void TearDown() override {
    GR_Surface_FreeAll();
    GR_Texture_FreeAll();
    GR_D3D_Shutdown();
    Graphics_SetDeviceFactory(nullptr);
  }
  static std::string Ask(const std::string& request) {
    Reply out;
    DebugReader r(reinterpret_cast<const uint8_t*>(request.data()), int64_t(request.size()));
    Debug_ReadCommand(18, out.w, r);
    return out.Bytes();
  }
};

TEST_F(DebugPixelsTest, TexturesAndSurfacesAnswerTheirPixelsAndUnknownIdsNone) {
  const uint8_t pixels[8] = {0x11, 0x22, 0x33, 0xFF, 0x44, 0x55, 0x66, 0x80};
  const int texture = GR_Texture_Create(2, 1, pixels, 8);
  ASSERT_GE(texture, 0);
  const int32_t surface = GR_Surface_Create(3, 2, -1);
  ASSERT_GE(surface, 0);
  const int32_t surfaceTexture = GR_Surface_GetTexture(surface);

  const std::string request = LEBytes()
                                  .U32(4)
                                  .U32(uint32_t(texture)).U32(1)
                                  .U32(uint32_t(surface)).U32(0)
                                  .U32(9999).U32(1)
                                  .U32(uint32_t(surface + 50)).U32(0)
                                  .b;
  const std::string expected = LEBytes()
                                   .U32(4)
                                   .U32(uint32_t(texture)).U32(0xFFFFFFFFu).U32(2).U32(1).U32(8)
                                   .Raw(reinterpret_cast<const char*>(pixels), 8)
                                   .U32(uint32_t(surfaceTexture)).U32(uint32_t(surface)).U32(3).U32(2).U32(24)
                                   .Raw(std::string(24, '\0').data(), 24)
                                   .U32(0xFFFFFFFFu)
                                   .U32(0xFFFFFFFFu)
                                   .b;
  EXPECT_EQ(Ask(request), expected);
  // A count that claims more items than the request holds answers what it holds.
  EXPECT_EQ(Ask(LEBytes().U32(1000).U32(9999).U32(1).b), LEBytes().U32(1).U32(0xFFFFFFFFu).b);
}

}  // namespace
