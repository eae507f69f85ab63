// Shared pieces of the graphics tests: console capture and a graphics core
// set up over the recording device or, when one can be made, OpenGL.
#pragma once
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "base/console.h"
#include "gfx/graphics_core.h"
#include "gfx/graphics_display.h"
#include "gfx/render_state_manager.h"
#include "gfx/texture_table.h"
#include "gfx/transform_stack.h"
#include "host/gpu.h"
#include "host/gpu_recorder.h"

class CaptureConsole final : public tagIConsole {
 public:
  std::string text;
  void OutputV(const char* fmt, va_list args) override {
    char line[2048];
    std::vsnprintf(line, sizeof line, fmt, args);
    text += line;
  }
};

// Swaps the main and debug consoles for capturing ones while it lives.
class ConsoleCapture {
 public:
  ConsoleCapture() : error_(ErrorConsole), debug_(DebugConsole) {
    ErrorConsole = &errors;
    DebugConsole = &debug;
  }
  ~ConsoleCapture() {
    ErrorConsole = error_;
    DebugConsole = debug_;
  }
  CaptureConsole errors, debug;

 private:
  tagIConsole* error_;
  tagIConsole* debug_;
};

inline GpuDevice* RecorderFactory(void*, bool, std::string*) { return Gpu_CreateRecorder(true); }

inline GpuDevice* HeadlessGLFactory(void*, bool software, std::string* error) {
  GpuOpenGLOptions o;
  o.software = software;
  return Gpu_CreateOpenGL(o, error);
}

// Starts the graphics core over OpenGL with no display, the frame begun;
// false with the reason when no context can be made here (tests skip).
inline bool StartHeadlessGL(int width, int height, std::string* why) {
  GpuDevice* probe = HeadlessGLFactory(nullptr, false, why);
  if (!probe) return false;
  delete probe;
  Graphics_SetDeviceFactory(HeadlessGLFactory);
  if (!GR_D3D_Init(nullptr, width, height, 0) || !Start_Frame()) {
    *why = "the graphics core did not start over OpenGL";
    return false;
  }
  return true;
}

// The vertices of the recorded draws of one vertex size, in order.
template <typename Vertex>
std::vector<Vertex> RecordedVertices(const GpuRecorder* recorder) {
  std::vector<Vertex> out;
  for (const GpuCall& call : recorder->calls)
    if (call.kind == kGpuCallDraw && call.stride == int(sizeof(Vertex))) {
      const auto* v = reinterpret_cast<const Vertex*>(call.vertices.data());
      out.insert(out.end(), v, v + call.vertices.size() / sizeof(Vertex));
    }
  return out;
}

// The graphics core over the recording device: a 64 x 48 back buffer, the
// frame begun, the call list empty.
class RecordedGraphics : public ::testing::Test {
 protected:
  void SetUp() override {
    Graphics_SetDeviceFactory(RecorderFactory);
    ASSERT_TRUE(GR_D3D_Init(nullptr, 64, 48, 0));
    GR_3D_TransformStackClear();
    ASSERT_TRUE(Start_Frame());
    g_RenderStateManager.Flush();
    recorder = static_cast<GpuRecorder*>(Graphics_Device());
    recorder->calls.clear();
  }
  void TearDown() override {
    GR_Texture_FreeAll();
    GR_D3D_Shutdown();
    Graphics_SetDeviceFactory(nullptr);
  }
  GpuRecorder* recorder = nullptr;
};

#include <cstring>

#include "gfx/graphics_error.h"
#include "gfx/vertex_batcher.h"

// The vertices a recorded draw sent, read as type T.
template <class T>
std::vector<T> DrawnVertices(const GpuCall* draw) {
  std::vector<T> out(draw->vertices.size() / sizeof(T));
  if (!out.empty()) std::memcpy(out.data(), draw->vertices.data(), out.size() * sizeof(T));
  return out;
}

// Collects script errors raised by the graphics code while it lives.
class ScriptErrorCapture {
 public:
  ScriptErrorCapture() {
    Texts().clear();
    GR_SetScriptErrorHook([](const char* text) { Texts().push_back(text); });
  }
  ~ScriptErrorCapture() { GR_SetScriptErrorHook(nullptr); }
  const std::vector<std::string>& errors() const { return Texts(); }

 private:
  static std::vector<std::string>& Texts() {
    static std::vector<std::string> texts;
    return texts;
  }
};
