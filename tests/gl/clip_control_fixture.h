// Shared fixture of the pixel tests run with and without clip control: the
// parameter, true, makes the OpenGL device do without it, so that every
// vertex shader is wrapped to keep the conventions. It opens a graphics
// core of the given size over OpenGL with no display, or skips where no
// context can be made.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "gfx/graphics_core.h"
#include "gfx/graphics_display.h"
#include "gfx/primitives.h"
#include "gfx/texture_table.h"
#include "gfx/vertex_batcher.h"
#include "host/gpu.h"

class ClipControlPixels : public ::testing::TestWithParam<bool> {
 protected:
  ClipControlPixels(int width, int height) : width_(width), height_(height) {}

  void SetUp() override {
    noClipControl_ = GetParam();
    std::string error;
    if (!CanOpenGL(&error)) GTEST_SKIP() << "no OpenGL 3.3 context can be made here: " << error;
    Graphics_SetDeviceFactory(Factory);
    ASSERT_TRUE(GR_D3D_Init(nullptr, width_, height_, 0));
    ASSERT_TRUE(Start_Frame());
    GR_D3D_SetInterpolation(false);
    GR_Draw_SetAlpha(1);
    GR_D3D_SetBlendMode(0);
    GR_D3D_Clear(0xFF000000);
  }
  void TearDown() override {
    if (!Graphics_Device()) return;
    GR_Texture_FreeAll();
    GR_D3D_Shutdown();
    Graphics_SetDeviceFactory(nullptr);
  }
  // The back buffer's pixel as 0xAABBGGRR.
  static uint32_t Pixel(int x, int y) {
    Graphics_Flush();
    return GR_D3D_GetPixel(x, y);
  }

 private:
  // Whether a device can be made here (false with the reason).
  static bool CanOpenGL(std::string* why) {
    GpuDevice* probe = Factory(nullptr, false, why);
    if (!probe) return false;
    delete probe;
    return true;
  }
  static GpuDevice* Factory(void*, bool software, std::string* error) {
    GpuOpenGLOptions o;
    o.software = software;
    o.noClipControl = noClipControl_;
    return Gpu_CreateOpenGL(o, error);
  }
  static inline bool noClipControl_ = false;
  int width_, height_;
};
