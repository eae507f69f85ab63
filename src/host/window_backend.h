// The two forms behind host/window.h. Internal to the host layer.
#pragma once
#include <deque>

#include "host/window.h"

class HostWindowBackend {
 public:
  virtual ~HostWindowBackend() = default;
  virtual bool Create(const HostWindowDesc& desc) = 0;
  virtual void Destroy() = 0;
  virtual bool Exists() = 0;
  virtual SDL_Window* Native() { return nullptr; }
  // Moves waiting platform events into the queue as messages.
  virtual void Pump(std::deque<HostMessage>& queue) = 0;
  virtual void SetTitle(const char* utf8) = 0;
  virtual bool GetClientSize(int& w, int& h) = 0;
  virtual void GetClientPosition(int& x, int& y) = 0;
  virtual void SetClientPosition(int x, int y) = 0;
  virtual void SetClientSize(int w, int h) = 0;
  virtual void SetSizeLimits(int minW, int minH, int maxW, int maxH) = 0;
  virtual void SetFullscreen(bool on) = 0;
  virtual void BringToFront() = 0;
  virtual void TakeFocus() = 0;
  virtual void Minimize() = 0;
  virtual void Restore() = 0;
  virtual void GetFrameMetrics(int& caption, int& frame) = 0;
  virtual void SetCursor(HostCursor shape) = 0;
  virtual void WarpMouse(int x, int y) = 0;
  virtual void CaptureMouse(bool on) = 0;
  virtual void GetCursorScreenPosition(int& x, int& y) = 0;
  virtual bool GetDisplaySize(int& w, int& h) = 0;
  virtual int GetDisplayCount() = 0;
  virtual bool GetDisplayBounds(int index, HostRect& out) = 0;
  virtual bool GetDisplayDpi(float& x, float& y) {
    x = y = 0;
    return false;
  }
};

HostWindowBackend* HostWindow_MakeNullBackend();
// Null when the video system does not start; *whyNot then says why.
HostWindowBackend* HostWindow_MakeSdlBackend(const char** whyNot);
