// The external-call built-ins' own checks (tests/vm/dll_calls_test.cpp calls
// a real library).
#include "lib/external_functions.h"
#include "lib/lib_fixture.h"

namespace {

class ExternalTest : public LibTest {
 protected:
  void SetUp() override {
    LibTest::SetUp();
    InitExternalFunctions();
  }
};

TEST_F(ExternalTest, ADefineWhoseCountNoCallCouldHaveIsRefused) {
  for (double count : {2147483647.0, -2147483648.0, -1.0, 1.0})
    EXPECT_EQ(Error("external_define", {"lib.dll", "f", 0, 0, count}), "Wrong number of arguments to external_define()")
        << count;
}

}  // namespace
