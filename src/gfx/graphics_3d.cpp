/*
 * Adds the built-ins of the 3D family to the virtual machine's function list. Three constant
 * tables fix the names, their order and their argument counts, while the handlers come from the
 * entries that three modules offer; the two sides are joined by name. The layer mode is read once
 * at the start and decides which tables are walked, so it has to be settled before Init3DFunctions
 * runs. In the layer mode the draw colour and the matrix stack also get their starting values
 * here.
 */
#include "gfx/graphics_3d.h"

#include <cstring>

#include "gfx/graphics_core.h"
#include "gfx/primitives.h"

namespace {

// The published order of each block, with the registered counts.
struct Published {
  // The key for the lookup: it must match a module's entry exactly, upper and lower case included,
  // as in Orbo_EnableAlphaBlend.
  const char* name;
  // This count goes into the registration; the argc of the matching Builtin3DEntry is not
  // consulted. A -1, as for gpu_set_fog, is passed on unchanged.
  int argc;
};

// Rows are registered from top to bottom, so moving or inserting one shifts the place of the rows
// after it. The color and colour spellings are separate rows, and each needs a module entry under
// that exact name.
constexpr Published kLegacyBlock[] = {
    {"d3d_start", 0}, {"d3d_end", 0}, {"d3d_set_perspective", 1}, {"d3d_set_hidden", 1}, {"d3d_set_depth", 1},
    {"d3d_set_shading", 1}, {"d3d_set_fog", 4}, {"d3d_set_culling", 1}, {"d3d_set_zwriteenable", 1},
    {"d3d_primitive_begin", 1}, {"d3d_primitive_begin_texture", 2}, {"d3d_primitive_end", 0}, {"d3d_vertex", 3},
    {"d3d_vertex_color", 5}, {"d3d_vertex_colour", 5}, {"d3d_vertex_texture", 5}, {"d3d_vertex_texture_color", 7},
    {"d3d_vertex_texture_colour", 7}, {"d3d_vertex_normal", 6}, {"d3d_vertex_normal_color", 8},
    {"d3d_vertex_normal_colour", 8}, {"d3d_vertex_normal_texture", 8}, {"d3d_vertex_normal_texture_color", 10},
    {"d3d_vertex_normal_texture_colour", 10}, {"d3d_draw_block", 9}, {"d3d_draw_cylinder", 11},
    {"d3d_draw_cone", 11}, {"d3d_draw_ellipsoid", 10}, {"d3d_draw_wall", 9}, {"d3d_draw_floor", 9},
    {"d3d_set_projection", 9}, {"d3d_set_projection_ext", 13}, {"d3d_set_projection_ortho", 5},
    {"d3d_set_projection_perspective", 5}, {"d3d_transform_set_identity", 0}, {"d3d_transform_set_translation", 3},
    {"d3d_transform_set_scaling", 3}, {"d3d_transform_set_rotation_x", 1}, {"d3d_transform_set_rotation_y", 1},
    {"d3d_transform_set_rotation_z", 1}, {"d3d_transform_set_rotation_axis", 4}, {"d3d_transform_add_translation", 3},
    {"d3d_transform_add_scaling", 3}, {"d3d_transform_add_rotation_x", 1}, {"d3d_transform_add_rotation_y", 1},
    {"d3d_transform_add_rotation_z", 1}, {"d3d_transform_add_rotation_axis", 4}, {"d3d_transform_stack_clear", 0},
    {"d3d_transform_stack_empty", 0}, {"d3d_transform_stack_push", 0}, {"d3d_transform_stack_pop", 0},
    {"d3d_transform_stack_top", 0}, {"d3d_transform_stack_discard", 0}, {"d3d_transform_vertex", 3},
    {"d3d_model_create", 0}, {"d3d_model_destroy", 1}, {"d3d_model_clear", 1}, {"d3d_model_load", 2},
    {"d3d_model_save", 2}, {"d3d_model_load_buffer", 2}, {"d3d_model_save_buffer", 2}, {"d3d_model_draw", 5},
    {"d3d_model_primitive_begin", 2}, {"d3d_model_primitive_end", 1}, {"d3d_model_vertex", 4},
    {"d3d_model_vertex_color", 6}, {"d3d_model_vertex_colour", 6}, {"d3d_model_vertex_texture", 6},
    {"d3d_model_vertex_texture_color", 8}, {"d3d_model_vertex_texture_colour", 8}, {"d3d_model_vertex_normal", 7},
    {"d3d_model_vertex_normal_color", 9}, {"d3d_model_vertex_normal_colour", 9},
    {"d3d_model_vertex_normal_texture", 9}, {"d3d_model_vertex_normal_texture_color", 11},
    {"d3d_model_vertex_normal_texture_colour", 11}, {"d3d_model_block", 9}, {"d3d_model_cylinder", 11},
    {"d3d_model_cone", 11}, {"d3d_model_ellipsoid", 10}, {"d3d_model_wall", 9}, {"d3d_model_floor", 9},
    {"d3d_light_define_ambient", 1}, {"d3d_light_define_direction", 5}, {"d3d_light_define_point", 6},
    {"d3d_light_enable", 2}, {"d3d_set_lighting", 1}, {"Orbo_EnableAlphaBlend", 1}, {"draw_enable_alphablend", 1},
};

// Both modes use this block. Outside the layer mode it follows the legacy rows; in the layer mode
// it comes first, so the same function is added at a different point of the sequence.
constexpr Published kMatrixBlock[] = {
    {"matrix_get", 1}, {"matrix_set", 2}, {"matrix_build_identity", 0}, {"matrix_build", 9},
    {"matrix_build_lookat", 9}, {"matrix_build_projection_ortho", 4}, {"matrix_build_projection_perspective", 4},
    {"matrix_build_projection_perspective_fov", 4}, {"matrix_multiply", 2}, {"matrix_transform_vertex", 4},
    {"frustum_build", 0}, {"frustum_test_sphere", 4}, {"draw_texture_flush", 0}, {"draw_flush", 0},
};

// Several settings appear under two names, such as gpu_set_texfilter and gpu_set_tex_filter, and
// each name is looked up by itself.
constexpr Published kLayerBlock[] = {
    {"matrix_stack_push", 0}, {"matrix_stack_pop", 0}, {"matrix_stack_set", 1}, {"matrix_stack_clear", 0},
    {"matrix_stack_top", 0}, {"matrix_stack_is_empty", 0}, {"gpu_set_blendenable", 1}, {"gpu_set_ztestenable", 1},
    {"gpu_set_zfunc", 1}, {"gpu_set_zwriteenable", 1}, {"gpu_set_fog", -1}, {"gpu_set_cullmode", 1},
    {"gpu_set_blendmode", 1}, {"gpu_set_blendmode_ext", -1}, {"gpu_set_blendmode_ext_sepalpha", -1},
    {"gpu_set_colorwriteenable", -1}, {"gpu_set_colourwriteenable", -1}, {"gpu_set_alphatestenable", 1},
    {"gpu_set_alphatestref", 1}, {"gpu_set_texfilter", 1}, {"gpu_set_texfilter_ext", 2}, {"gpu_set_texrepeat", 1},
    {"gpu_set_texrepeat_ext", 2}, {"gpu_set_tex_filter", 1}, {"gpu_set_tex_filter_ext", 2},
    {"gpu_set_tex_repeat", 1}, {"gpu_set_tex_repeat_ext", 2}, {"gpu_set_tex_mip_filter", 1},
    {"gpu_set_tex_mip_filter_ext", 2}, {"gpu_set_tex_mip_bias", 1}, {"gpu_set_tex_mip_bias_ext", 2},
    {"gpu_set_tex_min_mip", 1}, {"gpu_set_tex_min_mip_ext", 2}, {"gpu_set_tex_max_mip", 1},
    {"gpu_set_tex_max_mip_ext", 2}, {"gpu_set_tex_max_aniso", 1}, {"gpu_set_tex_max_aniso_ext", 2},
    {"gpu_set_tex_mip_enable", 1}, {"gpu_set_tex_mip_enable_ext", 2}, {"gpu_get_blendenable", 0},
    {"gpu_get_ztestenable", 0}, {"gpu_get_zfunc", 0}, {"gpu_get_zwriteenable", 0}, {"gpu_get_fog", 0},
    {"gpu_get_cullmode", 0}, {"gpu_get_blendmode", 0}, {"gpu_get_blendmode_ext", 0},
    {"gpu_get_blendmode_ext_sepalpha", 0}, {"gpu_get_blendmode_src", 0}, {"gpu_get_blendmode_dest", 0},
    {"gpu_get_blendmode_srcalpha", 0}, {"gpu_get_blendmode_destalpha", 0}, {"gpu_get_colorwriteenable", 0},
    {"gpu_get_colourwriteenable", 0}, {"gpu_get_alphatestenable", 0}, {"gpu_get_alphatestref", 0},
    {"gpu_get_texfilter", 0}, {"gpu_get_texfilter_ext", 1}, {"gpu_get_texrepeat", 0}, {"gpu_get_texrepeat_ext", 1},
    {"gpu_get_tex_filter", 0}, {"gpu_get_tex_filter_ext", 1}, {"gpu_get_tex_repeat", 0},
    {"gpu_get_tex_repeat_ext", 1}, {"gpu_get_tex_mip_filter", 0}, {"gpu_get_tex_mip_filter_ext", 1},
    {"gpu_get_tex_mip_bias", 0}, {"gpu_get_tex_mip_bias_ext", 1}, {"gpu_get_tex_min_mip", 0},
    {"gpu_get_tex_min_mip_ext", 1}, {"gpu_get_tex_max_mip", 0}, {"gpu_get_tex_max_mip_ext", 1},
    {"gpu_get_tex_max_aniso", 1}, {"gpu_get_tex_max_aniso_ext", 2}, {"gpu_get_tex_mip_enable", 0},
    {"gpu_get_tex_mip_enable_ext", 1}, {"gpu_push_state", 0}, {"gpu_pop_state", 0}, {"gpu_get_state", 0},
    {"gpu_set_state", 1}, {"draw_light_define_ambient", 1}, {"draw_light_define_direction", 5},
    {"draw_light_define_point", 6}, {"draw_light_enable", 2}, {"draw_set_lighting", 1},
    {"draw_light_get_ambient", 0}, {"draw_light_get", 1}, {"draw_get_lighting", 0},
};

// Searches the modules' entries one by one: GPU state first, then matrix, then legacy. The first
// equal name wins, so if two modules offered the same name, the earlier module's handler would be
// taken. The pointer refers into the module's own storage, and the caller must not free it.
const Builtin3DEntry* FindEntry(const char* name) {
  for (auto table : {GpuState_Builtins(), Matrix_Builtins(), Legacy3D_Builtins()})
    for (const Builtin3DEntry& e : table)
      if (std::strcmp(e.name, name) == 0) return &e;
  return nullptr;
}

// Walks the block in table order, so the calls to Code_Function_Add keep that order however the
// modules sort their entries. A name without an entry is passed over and the rows after it still
// register. The row for d3d_vertex, when found, is added with its handler and the count 3.
void RegisterBlock(std::span<const Published> block) {
  for (const Published& p : block)
    if (const Builtin3DEntry* e = FindEntry(p.name)) Code_Function_Add(p.name, e->handler, p.argc);
}

}  // namespace

void Init3DFunctions() {
  const bool layerMode = GR_IsLayerMode();
  if (!layerMode) RegisterBlock(kLegacyBlock);
  RegisterBlock(kMatrixBlock);
  if (layerMode) {
    // All four bytes are 255, so drawing starts from white at full alpha.
    GR_Draw_SetColour(0xFFFFFFFF);
    RegisterBlock(kLayerBlock);
    Matrix_StackSetIdentity();
  }
}
