// The frame timer: target and measured frame rate.
#pragma once

class CFrameTimer {
 public:
  // The target frame rate when one is set, else 1000000 / the last frame's
  // length in microseconds, else 30.
  static double GetFPS();
};
