/*
 * Mouse device 10 must read as (0, 0).
 */
#include <gtest/gtest.h>

#include "input/window_coords.h"

namespace {

TEST(WindowCoordsTest, AnUnknownMouseDeviceIsAtTheOrigin) {
  // Nonzero start values expose outputs left unwritten.
  int x = 5, y = 5;
  Window_GetMousePos(10, x, y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
}

}  // namespace
