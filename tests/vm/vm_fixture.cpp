#include "vm_fixture.h"

#include <cstdio>

#include "value/code_variable.h"
#include "value/gc.h"
#include "value/ref_array.h"
#include "value/variable_access.h"
#include "value/object_base.h"
#include "vm/code_verifier.h"
#include "vm/variable_targets.h"
#include "vm/script.h"
#include "vm/vm_buffer.h"
#include "vm/vm_error.h"
#include "vm/vm_exec.h"

void VmTest::SetUp() {
  if (!g_GC.globalObject) GC_CreateGlobals(64);
  context.locals = {"a", "b", "c", "d"};
  g_VMError.dialogsEnabled = false;
}

void VmTest::TearDown() {
  // Every run, whatever it raised or threw, leaves no object named as the
  // container of an access (it may be collected after).
  EXPECT_EQ(Variable_CurrentContainer(), nullptr) << "a read left the object whose cell it indexed named";
  Script_ClearInMemory();
  for (CCode* c : codes) delete c;
  codes.clear();
  g_VMError.quietErrors = false;
  g_VMError.errorSeen = false;
  g_VM.alwaysDebugLoop = false;  // a test that failed inside its checking-loop pass leaves it on
}

CCode* VmTest::Code(const std::string& listing, int locals, int args, int flags, const char* name) {
  AsmError error;
  VMBuffer* b = Asm_AssembleBuffer(listing, name, context, &error);
  EXPECT_NE(b, nullptr) << "line " << error.line << ": " << error.message;
  if (!b) return nullptr;
  CCode* c = Asm_MakeCode(name, b, locals, args, flags);
  codes.push_back(c);
  // Code the check accepts runs with what the check found, as a game's
  // does; the tests of code it refuses run it unchecked.
  std::string why;
  (void)CodeVerifier_Check(b->m_pBuffer, b->m_size, 0, &why, &b->m_facts);
  return c;
}

int VmTest::Script(const char* name, const std::string& listing, int locals, int args, int flags) {
  CCode* c = Code(listing, locals, args, flags, name);
  return Script_AddInMemory(name, c) + 100000;
}

RValue VmTest::Run(const std::string& listing, int locals) {
  RValue result = RValue_OfKind(KIND_UNDEFINED);
  // Eight declared arguments, none given: arguments 0-7 read undefined.
  CCode* c = Code(listing, locals, 8);
  if (!c) return result;
  try {
    VM_ExecCode(c, nullptr, nullptr, &result, nullptr, ArgBlock(), nullptr);
  } catch (const KXQVLException& e) {
    ADD_FAILURE() << "script error: " << ErrorMessage(e.m_value) << "\n" << listing;
  }
  return result;
}

std::string VmTest::RunError(const std::string& listing, int locals) {
  RValue result = RValue_OfKind(KIND_UNDEFINED);
  CCode* c = Code(listing, locals, 8);
  if (!c) return "";
  try {
    VM_ExecCode(c, nullptr, nullptr, &result, nullptr, ArgBlock(), nullptr);
    RValue_Free(&result);
  } catch (const KXQVLException& e) {
    return ErrorMessage(e.m_value);
  }
  ADD_FAILURE() << "no error raised";
  return "";
}

std::string ErrorMessage(const RValue& thrown) {
  KXQVLException e(thrown);
  const char* m = KXQVLException_Message(e);
  return m ? m : "";
}

RefString* HoldGlobalText(const char* name, const char* text) {
  const int id = Code_Variable_IdOf(name);
  RValue v;
  v.SetString(text);
  Variable_Global_SetValue(id, ARRAY_NO_INDEX, &v);
  RValue_Free(&v);
  return g_GC.globalObject->PeekSlot(id)->pRefString;
}

std::string ValueText(const RValue& v) {
  char buf[64];
  switch (v.Kind()) {
    case KIND_STRING: return std::string("s:") + (v.GetString() ? v.GetString() : "");
    case KIND_REAL: std::snprintf(buf, sizeof buf, "r:%.17g", v.val); return buf;
    default: std::snprintf(buf, sizeof buf, "k%u:%lld", v.Kind(), static_cast<long long>(v.v64)); return buf;
  }
}
