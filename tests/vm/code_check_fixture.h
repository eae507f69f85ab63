// Shared fixture of the code check's tests: the interpreter fixture with the
// script helpers registered and four named locals, assembling listings into
// plain code blocks for the check to judge.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asm/assembler.h"
#include "vm/code_function.h"
#include "vm/js_helper_builtins.h"
#include "vm_fixture.h"

class CodeCheckTest : public VmTest {
protected:
  // `codeName` names the blocks this fixture assembles.
  explicit CodeCheckTest(const char *codeName) : codeName_(codeName) {}

  void SetUp() override {
    VmTest::SetUp();
    int id;
    if (!Code_Function_Find("@@throw@@", &id))
      InitJavascriptFunctions();
    context.locals = {"a", "b", "e", "d"};
  }
  std::vector<uint8_t> Assemble(const std::string &listing) {
    std::vector<uint8_t> code;
    AsmError error;
    EXPECT_TRUE(Asm_Assemble(listing, codeName_, context, code, &error))
        << "line " << error.line << ": " << error.message << "\n"
        << listing;
    return code;
  }

private:
  const char *codeName_;
};
