// The resource built-ins over the recording graphics device (a 64 x 48
// back buffer that keeps its textures' pixels), with files in a sandbox;
// every sprite, background and texture made is freed after each test.
#pragma once
#include <string>

#include "assets/background.h"
#include "assets/sprite.h"
#include "game/resource_fixture.h"
#include "gfx/graphics_core.h"
#include "gfx/graphics_display.h"
#include "gfx/texture_table.h"
#include "host/gpu_recorder.h"
#include "support/sandbox_fixture.h"

class RecordedResourceTest : public ResourceFunctionsTest, protected SandboxFolders {
 protected:
  void SetUp() override {
    ResourceFunctionsTest::SetUp();
    MakeSandbox();
    Graphics_SetDeviceFactory(Recorder);
    ASSERT_TRUE(GR_D3D_Init(nullptr, 64, 48, 0));
  }
  void TearDown() override {
    Sprite_FreeAll();
    Background_FreeAll();
    GR_Texture_FreeAll();
    GR_D3D_Shutdown();
    Graphics_SetDeviceFactory(nullptr);
    RemoveSandbox();
    ResourceFunctionsTest::TearDown();
  }

 private:
  static GpuDevice* Recorder(void*, bool, std::string*) { return Gpu_CreateRecorder(true); }
};
