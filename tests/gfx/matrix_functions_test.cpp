// The matrix, matrix-stack, frustum and light built-ins by name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/matrix.h"
#include "gfx/graphics_3d.h"
#include "gfx/graphics_core.h"
#include "gfx/graphics_states.h"
#include "gfx/light_table.h"
#include "gfx_test_support.h"
#include "layer_mode_calls.h"
#include "support/builtin_invoke.h"

namespace {

RValue Reals(const std::vector<double>& values) {
  RValue v = RValue_Real(0);
  RValue_SetNewArray(&v);
  EXPECT_TRUE(v.pArray->Resize(int64_t(values.size())));
  for (size_t i = 0; i < values.size(); ++i) v.pArray->m_pArray[i] = RValue_Real(values[i]);
  return v;
}
const std::vector<double> kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

class MatrixBuiltins : public RecordedGraphics {
 protected:
  void SetUp() override {
    RecordedGraphics::SetUp();
    Light_Reset();
    Call("matrix_stack_clear");
    errors.Take();
  }
  RaisedErrors errors;
};

// The orthographic and look-at builders by name: the projection of a
// 320 x 240 view with near 1 and far 11, the identity when a size is 0 or
// near equals far, and the view from (0, 0, -10) towards the origin with y
// up, which moves the origin 10 ahead.
TEST_F(MatrixBuiltins, OrthographicAndLookAtBuilders) {
  const std::vector<double> ortho = Array("matrix_build_projection_ortho", {R(320), R(240), R(1), R(11)});
  const std::vector<double> wantOrtho = {2.0 / 320, 0, 0, 0, 0, 2.0 / 240, 0, 0, 0, 0, 0.1, 0, 0, 0, -0.1, 1};
  ASSERT_EQ(ortho.size(), 16u);
  for (size_t i = 0; i < 16; ++i) EXPECT_NEAR(ortho[i], wantOrtho[i], 1e-7) << i;  // single precision
  for (const std::vector<double>& degenerate : {std::vector<double>{0, 240, 1, 11}, std::vector<double>{320, 240, 5, 5}})
    EXPECT_EQ(Array("matrix_build_projection_ortho",
                    {R(degenerate[0]), R(degenerate[1]), R(degenerate[2]), R(degenerate[3])}),
              kIdentity);
  const std::vector<double> view =
      Array("matrix_build_lookat", {R(0), R(0), R(-10), R(0), R(0), R(0), R(0), R(1), R(0)});
  ASSERT_EQ(view.size(), 16u);
  const std::vector<double> want = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 10, 1};
  for (size_t i = 0; i < 16; ++i) EXPECT_NEAR(view[i], want[i], 1e-6) << i;
  EXPECT_TRUE(errors.Take().empty());
}

TEST_F(MatrixBuiltins, BuildersAndProducts) {
  EXPECT_EQ(Array("matrix_build", {R(3), R(4), R(5), R(0), R(0), R(0), R(1), R(1), R(1)}),
            (std::vector<double>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 4, 5, 1}));
  // The turn goes by the negated angle: z by 90 puts -1 at row 0 column 1.
  const std::vector<double> z90 = Array("matrix_build", {R(0), R(0), R(0), R(0), R(0), R(90), R(2), R(1), R(1)});
  EXPECT_NEAR(z90[1], -1, 1e-6);
  EXPECT_NEAR(z90[4], 2, 1e-6);  // column 0 scaled by the x scale
  EXPECT_EQ(Array("matrix_build_identity"), kIdentity);
  const std::vector<double> a = Array("matrix_build", {R(1), R(2), R(3), R(0), R(0), R(0), R(2), R(2), R(2)});
  const std::vector<double> product = Array("matrix_multiply", {Reals(a), Reals(kIdentity)});
  EXPECT_EQ(product, a);
  // a acts first: the origin is scaled (nothing), then moved.
  EXPECT_EQ(Array("matrix_transform_vertex", {Reals(a), R(1), R(0), R(0)}), (std::vector<double>{3, 2, 3}));
  std::vector<double> fifteen(15, 0.0);
  Array("matrix_multiply", {Reals(fifteen), Reals(fifteen)});
  Array("matrix_multiply", {Reals(a), Reals(a), Reals(a)});
  Array("matrix_multiply", {R(1), Reals(a)});
  Array("matrix_build", {R(1)});
  Array("matrix_get", {R(3)});
  Array("matrix_build_projection_perspective", {R(0), R(1), R(1), R(10)});
  Array("matrix_build_projection_perspective_fov", {R(60), R(0), R(1), R(10)});
  EXPECT_EQ(errors.Take(),
            (std::vector<std::string>{"Illegal matrix expected array with 16 elements",
                                      "Illegal argument count expected 2 got 3", "Illegal argument type expected array",
                                      "Illegal argument count or type", "Illegal matrix type",
                                      "matrix_build_projection_perspective() - can't have width or height of zero",
                                      "matrix_build_projection_perspective_fov() - can't have fov or aspect of zero"}));
  // The device matrices through matrix_set and matrix_get.
  InvokeReal("matrix_set", {R(2), Reals(a)}, Init3DFunctions);
  EXPECT_EQ(Array("matrix_get", {R(2)}), a);
  InvokeReal("matrix_set", {R(3), Reals(a)}, Init3DFunctions);
  InvokeReal("matrix_set", {R(1), Reals(fifteen)}, Init3DFunctions);
  EXPECT_EQ(errors.Take(), (std::vector<std::string>{"Illegal matrix type", "Illegal matrix"}));
}

TEST_F(MatrixBuiltins, TheStackHoldsFiftyPushesAndARefusedPushChangesNothing) {
  for (int i = 0; i < 50; ++i) Call("matrix_stack_push");
  EXPECT_TRUE(errors.Take().empty());
  Call("matrix_stack_push");
  EXPECT_EQ(errors.Take(), std::vector<std::string>{"matrix_stack_push() - stack is full"});
  Call("matrix_stack_clear");
  const std::vector<double> t = Array("matrix_build", {R(1), R(2), R(3), R(0), R(0), R(0), R(1), R(1), R(1)});
  Call("matrix_stack_push", {Reals(t)});
  Call("matrix_stack_push", {Reals(t)});
  EXPECT_EQ(Array("matrix_stack_top")[12], 2);  // t x t
  // Refusals come before the depth rises: the top is still t x t.
  Call("matrix_stack_push", {R(5)});
  Call("matrix_stack_push", {Reals({1, 2})});
  EXPECT_EQ(errors.Take(), (std::vector<std::string>{"matrix_stack_push() - argument must be matrix",
                                                     "matrix_stack_multiply() - matrix not valid"}));
  EXPECT_EQ(Array("matrix_stack_top")[12], 2);
  Call("matrix_stack_pop");
  Call("matrix_stack_pop");
  EXPECT_EQ(Call("matrix_stack_is_empty"), 1);
  Call("matrix_stack_set", {Reals(t)});
  Call("matrix_stack_pop");  // below the bottom: the identity
  EXPECT_EQ(Array("matrix_stack_top"), kIdentity);
  Call("matrix_stack_set", {R(1)});
  Call("matrix_stack_set", {Reals({1})});
  EXPECT_EQ(errors.Take(),
            (std::vector<std::string>{"matrix_stack_set() - expects matrix", "matrix_stack_set() - Illegal matrix"}));
}

TEST_F(MatrixBuiltins, FrustumPlanesMeasureDistances) {
  Graphics_SetMatrix(kMatrixView, std::vector<float>(kIdentity.begin(), kIdentity.end()).data());
  float projection[16];
  Matrix_PerspectiveFov(projection, 1.5707963f, 1, 1, 100);
  Graphics_SetMatrix(kMatrixProjection, projection);
  EXPECT_EQ(Call("frustum_build"), 0);
  EXPECT_EQ(Call("frustum_test_sphere", {R(0), R(0), R(50), R(1)}), 1);
  EXPECT_EQ(Call("frustum_test_sphere", {R(0), R(0), R(-5), R(1)}), 0);  // behind the camera
  // Half a unit short of the near plane at z = 1, with a radius just over
  // that: it reaches in. The plane's d term is scaled with its normal.
  EXPECT_EQ(Call("frustum_test_sphere", {R(0), R(0), R(0.5), R(0.505)}), 1);
  EXPECT_EQ(Call("frustum_test_sphere", {R(0), R(0), R(0.5), R(0.495)}), 0);
  EXPECT_EQ(Call("frustum_test_sphere", {R(200), R(0), R(50), R(10)}), 0);
}

TEST_F(MatrixBuiltins, LightsAreDefinedAndReadBack) {
  EXPECT_EQ(Call("draw_light_get_ambient"), 4294967295.0);
  Call("draw_light_define_direction", {R(2), R(0), R(0), R(2), R(0x0000FF)});
  Call("draw_light_enable", {R(2), R(1)});
  EXPECT_EQ(Array("draw_light_get", {R(2)}), (std::vector<double>{1, 0, 0, 0, -1, 1, double(0xFF0000FFu)}));
  Call("draw_light_define_point", {R(7), R(1), R(2), R(3), R(40), R(0x00FF00)});
  EXPECT_EQ(Array("draw_light_get", {R(7)}), (std::vector<double>{0, 1, 1, 2, 3, 40, double(0xFF00FF00u)}));
  Call("draw_light_define_ambient", {R(0x102030)});
  EXPECT_EQ(Call("draw_light_get_ambient"), double(0x102030));
  Call("draw_set_lighting", {R(1)});
  EXPECT_EQ(Call("draw_get_lighting"), 1);
  Call("draw_set_lighting", {R(0)});
  Call("draw_light_define_direction", {R(8), R(0), R(0), R(1), R(0)});
  Call("draw_light_enable", {R(-1), R(1)});
  Call("draw_light_get", {R(9)});
  Call("draw_light_get");
  EXPECT_EQ(errors.Take(), (std::vector<std::string>{
                               "Light index out of range - must be between 0 and 7 (inclusive)",
                               "Light index out of range - must be between 0 and 7 (inclusive)",
                               "draw_light_get() - light index out of range",
                               "draw_light_get() - wrong number of arguments - should take light index"}));
  // The back end got the normalised direction without the sign change.
  const DeviceLight& l = Graphics_GetStateBlock().lights[2];
  EXPECT_EQ(l.z, 1);
  EXPECT_TRUE(l.enabled);
}

}  // namespace
