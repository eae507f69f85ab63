// The null device of headless runs: no calls kept, texture contents kept
// when asked (what a game loaded reads back), nothing rendered.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "host/gpu_recorder.h"

namespace {

std::vector<uint8_t> Read(GpuDevice& gpu, GpuTexture* t, int w, int h) {
  std::vector<uint8_t> out(size_t(w) * size_t(h) * 4, 0xEE);
  EXPECT_TRUE(gpu.ReadTexture(t, 0, 0, w, h, out.data()));
  return out;
}

TEST(NullDevice, KeepsTextureContentsButNoCallsWhenAsked) {
  const std::vector<uint8_t> pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  GpuTextureDesc desc;
  desc.width = desc.height = 2;
  desc.renderTarget = true;
  for (const bool keepTextures : {true, false}) {
    std::unique_ptr<GpuDevice> gpu(Gpu_CreateNullDevice(keepTextures));
    GpuTexture* t = gpu->CreateTexture(desc);
    ASSERT_NE(t, nullptr);
    gpu->UpdateTexture(t, 0, 0, 0, 2, 2, pixels.data(), 8);
    EXPECT_EQ(Read(*gpu, t, 2, 2), keepTextures ? pixels : std::vector<uint8_t>(16, 0)) << keepTextures;

    GpuTexture* targets[4] = {t, nullptr, nullptr, nullptr};
    gpu->SetRenderTargets(targets, nullptr);
    const float red[4] = {1, 0, 0, 1};
    gpu->Clear(red, true, false);
    const std::vector<uint8_t> cleared = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
    EXPECT_EQ(Read(*gpu, t, 2, 2), keepTextures ? cleared : std::vector<uint8_t>(16, 0)) << keepTextures;

    EXPECT_TRUE(static_cast<GpuRecorder*>(gpu.get())->calls.empty());
    GpuTexture* none[4] = {};
    gpu->SetRenderTargets(none, nullptr);
    gpu->DestroyTexture(t);
  }
}

}  // namespace
