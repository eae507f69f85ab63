// A game world with the resource built-ins registered (GEN8 header,
// newer-runtime mode), and calls of them by name with their result read as a
// real, a text or the error they raised.
#pragma once
#include <string>
#include <vector>

#include "base/game_data.h"
#include "game/resource_functions.h"
#include "game/tag_manager.h"
#include "support/builtin_call.h"
#include "world/world_fixture.h"

class ResourceFunctionsTest : public WorldTest, protected BuiltinCalls {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    g_GameHeader.newerRuntime = true;
    g_GameData.formatGeneration = 800;
    Code_Function_Clear();
    InitResourceFunctions();
  }
  void TearDown() override {
    TagManager_Free();
    WorldTest::TearDown();
  }

  // The result as a real (NaN when it is not a real).
  double Real(const char* name, const std::vector<Arg>& args = {}) {
    RValue r = Call(name, args);
    const double d = r.Kind() == KIND_REAL ? r.val : __builtin_nan("");
    RValue_Free(&r);
    return d;
  }
};
