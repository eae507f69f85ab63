// Shared fixture of the interpreter tests: assembles listings into code
// entries and runs them.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asm/assembler.h"
#include "vm/code_entry.h"
#include "value/rvalue.h"

class VmTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A code entry over the assembled listing (owned by the fixture).
  CCode* Code(const std::string& listing, int locals = 4, int args = 0, int flags = 0,
              const char* name = "test_code");
  // Adds a script whose code is the listing; returns its callable id.
  int Script(const char* name, const std::string& listing, int locals = 4, int args = 0, int flags = 0);
  // Runs a listing and returns its result value (the caller frees it).
  RValue Run(const std::string& listing, int locals = 4);
  // Runs a listing that must raise a script error; returns the message.
  std::string RunError(const std::string& listing, int locals = 4);

  AsmContext context;
  std::vector<CCode*> codes;
};

// Sets the global `name` to a new text and answers its string, held by the
// global alone (a test of counted copies reads its count afterwards).
RefString* HoldGlobalText(const char* name, const char* text);

// The message of a script error value (exception object or text).
std::string ErrorMessage(const RValue& thrown);

// A value as text that tells its kind: "s:TEXT", "r:REAL" (every digit), or
// "kKIND:PAYLOAD" for the other kinds.
std::string ValueText(const RValue& v);
