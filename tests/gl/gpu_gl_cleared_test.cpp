// What the OpenGL device knows of a target that nothing but a whole clear
// has written: a new colour target holds transparent black, a clear its
// colour, and anything else that writes it makes the colour unknown.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "host/gpu.h"

namespace {

class GpuGLCleared : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    gpu.reset(Gpu_CreateOpenGL(GpuOpenGLOptions{}, &error));
    if (!gpu) GTEST_SKIP() << "no OpenGL 3.3 context can be made here: " << error;
  }
  GpuTexture* Target(int w, int h) {
    GpuTextureDesc d;
    d.width = w;
    d.height = h;
    d.renderTarget = true;
    return gpu->CreateTexture(d);
  }
  void Bind(GpuTexture* t) {
    GpuTexture* colour[4] = {t, nullptr, nullptr, nullptr};
    gpu->SetRenderTargets(colour, nullptr);
    gpu->SetViewport(0, 0, 8, 8);
  }
  // The pixel at (x, y) as bytes red, green, blue, alpha.
  uint32_t Pixel(GpuTexture* t, int x, int y) {
    uint32_t p = 0;
    EXPECT_TRUE(gpu->ReadTexture(t, x, y, 1, 1, &p));
    return p;
  }
  std::unique_ptr<GpuDevice> gpu;
};

TEST_F(GpuGLCleared, ANewTargetHoldsTransparentBlackAndAClearItsColour) {
  GpuTexture* t = Target(8, 8);
  ASSERT_NE(t, nullptr);
  float rgba[4] = {1, 1, 1, 1};
  ASSERT_TRUE(gpu->ClearedColour(t, rgba));
  EXPECT_EQ(rgba[0] + rgba[1] + rgba[2] + rgba[3], 0.0f);
  EXPECT_EQ(Pixel(t, 7, 7), 0u);

  Bind(t);
  const float colour[4] = {0.2f, 0.4f, 0.6f, 1.0f};
  gpu->Clear(colour, true, false);
  ASSERT_TRUE(gpu->ClearedColour(t, rgba));
  EXPECT_EQ(std::memcmp(rgba, colour, sizeof colour), 0);
  EXPECT_EQ(Pixel(t, 3, 3), 0xFF996633u);

  // A depth-only clear leaves the colour known; a plain texture's is not.
  gpu->Clear(colour, false, true);
  EXPECT_TRUE(gpu->ClearedColour(t, rgba));
  GpuTextureDesc plain;
  plain.width = plain.height = 4;
  GpuTexture* p = gpu->CreateTexture(plain);
  EXPECT_FALSE(gpu->ClearedColour(p, rgba));
  gpu->DestroyTexture(p);
  gpu->DestroyTexture(t);
}

TEST_F(GpuGLCleared, AnUploadOrADrawMakesTheColourUnknown) {
  GpuTexture* a = Target(8, 8);
  GpuTexture* b = Target(8, 8);
  ASSERT_TRUE(a && b);
  float rgba[4];
  const uint32_t red = 0xFF0000FFu;
  gpu->UpdateTexture(a, 0, 1, 1, 1, 1, &red, 4);
  EXPECT_FALSE(gpu->ClearedColour(a, rgba));
  EXPECT_TRUE(gpu->ClearedColour(b, rgba)) << "only the texture written";

  // A draw into b, with a as its source.
  const char* vs = "#version 330 core\nlayout(location = 0) in vec2 p;\nvoid main() { gl_Position = vec4(p, 0.0, 1.0); }\n";
  const char* fs = "#version 330 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
  std::string log;
  GpuProgram* program = gpu->CreateProgram(vs, fs, GpuProgramBindings{}, &log);
  ASSERT_NE(program, nullptr) << log;
  const GpuVertexElement element{0, kGpuFloat2, 0};
  GpuLayout* layout = gpu->CreateLayout(&element, 1, 8);
  const float strip[8] = {-1, -1, -1, 1, 1, -1, 1, 1};
  GpuBuffer* buffer = gpu->CreateBuffer(kGpuVertexBuffer, sizeof strip, false);
  gpu->UpdateBuffer(buffer, 0, strip, sizeof strip, true);
  Bind(b);
  gpu->BindTexture(0, a);
  gpu->Draw(kGpuTriangleStrip, program, layout, buffer, 0, 4);
  EXPECT_FALSE(gpu->ClearedColour(b, rgba));
  EXPECT_EQ(Pixel(b, 4, 4), 0xFFFFFFFFu);
  const float grey[4] = {0.5f, 0.5f, 0.5f, 0.5f};
  gpu->Clear(grey, true, false);
  EXPECT_TRUE(gpu->ClearedColour(b, rgba)) << "a whole clear makes it known again";

  // A bound target destroyed is forgotten: a later clear or draw touches
  // only what is bound.
  gpu->DestroyTexture(b);
  gpu->Clear(grey, true, false);
  gpu->Draw(kGpuTriangleStrip, program, layout, buffer, 0, 4);
  EXPECT_FALSE(gpu->ClearedColour(a, rgba));
  gpu->BindTexture(0, nullptr);
  gpu->DestroyBuffer(buffer);
  gpu->DestroyLayout(layout);
  gpu->DestroyProgram(program);
  gpu->DestroyTexture(a);
}

}  // namespace
