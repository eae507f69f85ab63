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

// A kept texture is made only when a part of it is written or read: until
// then it is one colour, the clear colour once cleared, which a partial
// upload, a resolve and the recorded pixels all keep.
TEST(NullDevice, ClearedTextureKeepsItsColourAroundALaterPartialUpload) {
  GpuTextureDesc desc;
  desc.width = desc.height = 2;
  desc.renderTarget = true;
  std::unique_ptr<GpuDevice> gpu(Gpu_CreateNullDevice(true));
  auto* recorder = static_cast<GpuRecorder*>(gpu.get());
  GpuTexture* t = gpu->CreateTexture(desc);
  GpuTexture* copy = gpu->CreateTexture(desc);
  EXPECT_EQ(Read(*gpu, t, 2, 2), std::vector<uint8_t>(16, 0));
  GpuTexture* targets[4] = {t, nullptr, nullptr, nullptr};
  gpu->SetRenderTargets(targets, nullptr);
  const float blue[4] = {0, 0, 1, 1};
  gpu->Clear(blue, true, false);
  gpu->ResolveTexture(t, copy);
  const uint8_t pixel[4] = {9, 8, 7, 6};
  gpu->UpdateTexture(t, 0, 1, 0, 1, 1, pixel, 4);
  const std::vector<uint8_t> expected = {0, 0, 255, 255, 9, 8, 7, 6, 0, 0, 255, 255, 0, 0, 255, 255};
  EXPECT_EQ(Read(*gpu, t, 2, 2), expected);
  EXPECT_EQ(*recorder->Pixels(t), expected);
  const std::vector<uint8_t> allBlue = {0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255};
  EXPECT_EQ(Read(*gpu, copy, 2, 2), allBlue);
  EXPECT_EQ(*recorder->Pixels(copy), allBlue);
  GpuTexture* none[4] = {};
  gpu->SetRenderTargets(none, nullptr);
  gpu->DestroyTexture(t);
  gpu->DestroyTexture(copy);
}

}  // namespace
