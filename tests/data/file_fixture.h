// Fixture of the buffer and file built-in tests: the data-structure fixture
// (built-ins called by name, consoles captured) plus the buffer and file
// built-ins, a throw-away sandbox ("game/" the bundle, "save/" the save
// area, "cwd/" the current directory) and, after every test, every buffer,
// open file and async request gone.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/load_save.h"
#include "base/memory_manager.h"
#include "data/async_requests.h"
#include "data/buffer.h"
#include "data/buffer_async.h"
#include "data/buffer_manager.h"
#include "data/buffer_table.h"
#include "data/file_functions.h"
#include "data/file_registrar.h"
#include "data/ds_fixture.h"
#include "data/ds_map.h"
#include "support/sandbox_fixture.h"
#include "lib/buffer_functions.h"

class FileTest : public DSTest, public SandboxFolders {
 protected:
  void SetUp() override {
    DSTest::SetUp();
    int id = -1;
    if (!Code_Function_Find("buffer_create", &id)) InitBufferFunctions();
    if (!Code_Function_Find("file_exists", &id)) InitFileFunctions();
    MakeSandbox();
  }

  void TearDown() override {
    File_CloseAll();
    Buffer_FreeAll();
    KX_FREE(g_BufferTable.entries);
    g_BufferTable.entries = nullptr;
    g_BufferTable.capacity = 0;
    RemoveSandbox();
    DSTest::TearDown();
  }

  static void WriteFile(const std::string& path, const std::string& bytes) { WriteText(path, bytes); }
  static std::string ReadFile(const std::string& path) { return ReadText(path); }
  static bool Exists(const std::string& path) { return std::filesystem::exists(path); }

  // The events the async pass raises: (subtype, the map's JSON-free view of
  // "id", "status" and "error").
  struct Event {
    int32_t subtype;
    double id, status, error;
  };
  static std::vector<Event> RunAsyncPass() {
    static std::vector<Event>* sink = nullptr;
    std::vector<Event> events;
    sink = &events;
    LoadSave_HandleAsyncRequests([](int32_t subtype, int32_t map) {
      auto field = [map](const char* key) {
        RValue k;
        k.InitString(key);
        const RValuePair* e = DS_MapGet(map) ? DS_MapGet(map)->Find(&k) : nullptr;
        RValue_Free(&k);
        return e ? e->value.val : -99.0;
      };
      sink->push_back({subtype, field("id"), field("status"), field("error")});
    });
    sink = nullptr;
    return events;
  }
};
