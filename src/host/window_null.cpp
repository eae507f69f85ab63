// The null window: no display. It keeps the size it was given and a cursor
// position, so the core's queries answer consistently; the desktop is taken to
// be one 1024 x 768 display.
#include "host/window_backend.h"

#include <cstdint>

namespace {

constexpr int kNullDisplayWidth = 1024;
constexpr int kNullDisplayHeight = 768;

class NullWindow final : public HostWindowBackend {
 public:
  bool Create(const HostWindowDesc& d) override {
    exists_ = true;
    w_ = d.clientWidth;
    h_ = d.clientHeight;
    // Sizes come from the game file and may be any 32-bit value: the centring
    // is done in 64 bits (half the difference always fits in 32).
    x_ = d.centred ? int((int64_t(kNullDisplayWidth) - w_) / 2) : d.clientX;
    y_ = d.centred ? int((int64_t(kNullDisplayHeight) - h_) / 2) : d.clientY;
    return true;
  }
  void Destroy() override { exists_ = false; }
  bool Exists() override { return exists_; }
  void Pump(std::deque<HostMessage>&) override {}
  void SetTitle(const char*) override {}
  bool GetClientSize(int& w, int& h) override {
    w = exists_ ? w_ : 0;
    h = exists_ ? h_ : 0;
    return exists_;
  }
  void GetClientPosition(int& x, int& y) override {
    x = x_;
    y = y_;
  }
  void SetClientPosition(int x, int y) override {
    x_ = x;
    y_ = y;
  }
  void SetClientSize(int w, int h) override {
    if (w > 0 && h > 0) w_ = w, h_ = h;
  }
  void SetSizeLimits(int, int, int, int) override {}
  void SetFullscreen(bool) override {}
  void BringToFront() override {}
  void TakeFocus() override {}
  void Minimize() override {}
  void Restore() override {}
  void GetFrameMetrics(int& caption, int& frame) override { caption = frame = 0; }
  void SetCursor(HostCursor) override {}
  void WarpMouse(int, int) override {}
  void CaptureMouse(bool) override {}
  void GetCursorScreenPosition(int& x, int& y) override { x = y = 0; }
  bool GetDisplaySize(int& w, int& h) override {
    w = kNullDisplayWidth;
    h = kNullDisplayHeight;
    return true;
  }
  int GetDisplayCount() override { return 1; }
  bool GetDisplayBounds(int index, HostRect& out) override {
    if (index != 0) return false;
    out = HostRect{0, 0, kNullDisplayWidth, kNullDisplayHeight};
    return true;
  }

 private:
  bool exists_ = false;
  int x_ = 0, y_ = 0, w_ = 0, h_ = 0;
};

}  // namespace

HostWindowBackend* HostWindow_MakeNullBackend() {
  static NullWindow window;
  return &window;
}
