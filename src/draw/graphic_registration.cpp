// The graphics family's registrar: every module of the family adds its
// built-ins, then the family is put into its one published order (the
// order below, 324 names on 289 handlers).
#include <iterator>

#include "draw/draw_functions.h"
#include "draw/graphic_functions.h"
#include "draw/tile_functions.h"
#include "vm/code_function.h"

namespace {

// clang-format off
constexpr const char* kGraphicFunctionOrder[] = {
    "display_get_width", "display_get_height", "display_get_colordepth", "display_get_frequency",
    "display_get_orientation", "display_set_size", "display_set_colordepth", "display_set_frequency",
    "display_set_all", "display_test_all", "display_reset", "display_mouse_get_x", "display_mouse_get_y",
    "display_mouse_set",
    "draw_enable_drawevent",
    "display_get_windows_vertex_buffer_method", "display_get_windows_alternate_sync",
    "display_set_windows_vertex_buffer_method", "display_set_windows_alternate_sync", "display_set_ui_visibility",
    "display_set_timing_method", "display_get_timing_method", "display_set_sleep_margin", "display_get_sleep_margin",
    "window_set_visible", "window_get_visible", "window_set_fullscreen", "window_get_fullscreen",
    "window_set_showborder", "window_get_showborder", "window_set_showicons", "window_get_showicons",
    "window_set_stayontop", "window_get_stayontop", "window_set_sizeable", "window_get_sizeable",
    "window_set_caption", "window_get_caption", "window_set_cursor", "window_get_cursor", "window_set_color",
    "window_set_colour", "window_get_color", "window_get_colour", "window_set_min_width", "window_set_max_width",
    "window_set_min_height", "window_set_max_height", "window_set_position", "window_set_size",
    "window_set_rectangle", "window_center", "window_default", "window_get_x", "window_get_y", "window_get_width",
    "window_get_height", "window_get_visible_rects", "window_mouse_get_x", "window_mouse_get_y", "window_mouse_set",
    "window_view_mouse_get_x", "window_view_mouse_get_y", "window_view_mouse_set", "window_views_mouse_get_x",
    "window_views_mouse_get_y", "window_views_mouse_set",
    "screen_save", "screen_save_part",
    "draw_getpixel", "draw_getpixel_ext", "draw_set_color", "draw_set_colour", "draw_set_alpha", "draw_get_color",
    "draw_get_colour", "draw_get_alpha",
    "make_color", "make_colour", "make_color_rgb", "make_colour_rgb", "make_color_hsv", "make_colour_hsv",
    "color_get_red", "colour_get_red", "color_get_green", "colour_get_green", "color_get_blue", "colour_get_blue",
    "color_get_hue", "colour_get_hue", "color_get_saturation", "colour_get_saturation", "color_get_value",
    "colour_get_value", "merge_color", "merge_colour",
    "draw_set_blend_mode", "draw_set_blend_mode_ext", "draw_set_color_write_enable", "draw_set_colour_write_enable",
    "draw_set_alpha_test", "draw_set_alpha_test_ref_value", "draw_get_alpha_test", "draw_get_alpha_test_ref_value",
    "draw_clear", "draw_clear_alpha", "draw_point", "draw_line", "draw_line_width", "draw_rectangle",
    "draw_roundrect", "draw_roundrect_ext", "draw_triangle", "draw_circle", "draw_ellipse", "draw_arrow",
    "draw_button", "draw_healthbar", "draw_path", "draw_point_color", "draw_point_colour", "draw_line_color",
    "draw_line_colour", "draw_line_width_color", "draw_line_width_colour", "draw_rectangle_color",
    "draw_rectangle_colour", "draw_roundrect_color", "draw_roundrect_colour", "draw_roundrect_color_ext",
    "draw_roundrect_colour_ext", "draw_triangle_color", "draw_triangle_colour", "draw_circle_color",
    "draw_circle_colour", "draw_ellipse_color", "draw_ellipse_colour", "draw_get_circle_precision",
    "draw_set_circle_precision", "draw_primitive_begin", "draw_primitive_begin_texture", "draw_primitive_end",
    "draw_vertex", "draw_vertex_color", "draw_vertex_colour", "draw_vertex_texture", "draw_vertex_texture_color",
    "draw_vertex_texture_colour",
    "sprite_get_uvs", "background_get_uvs", "font_get_uvs", "sprite_get_texture", "background_get_texture",
    "font_get_texture",
    "texture_exists", "texture_set_interpolation", "texture_set_interpolation_ext", "texture_set_blending",
    "texture_set_repeat", "texture_set_repeat_ext", "texture_get_width", "texture_get_height", "texture_preload",
    "texture_set_priority", "texture_global_scale", "texture_get_uvs",
    "draw_get_font", "draw_set_font", "draw_get_halign", "draw_set_halign", "draw_get_valign", "draw_set_valign",
    "string_width", "string_height", "string_width_ext", "string_height_ext",
    "draw_text", "draw_text_ext", "draw_text_transformed", "draw_text_ext_transformed", "draw_text_color",
    "draw_text_colour", "draw_text_transformed_color", "draw_text_transformed_colour", "draw_text_ext_color",
    "draw_text_ext_colour", "draw_text_ext_transformed_color", "draw_text_ext_transformed_colour",
    "draw_self", "draw_sprite", "draw_shape", "draw_shape_string", "draw_sprite_ext", "draw_sprite_pos",
    "draw_sprite_stretched", "draw_sprite_stretched_ext", "draw_sprite_part", "draw_sprite_part_ext",
    "draw_sprite_general", "draw_sprite_tiled", "draw_sprite_tiled_ext", "draw_background", "draw_background_ext",
    "draw_background_stretched", "draw_background_stretched_ext", "draw_background_part", "draw_background_part_ext",
    "draw_background_general", "draw_background_tiled", "draw_background_tiled_ext",
    "shader_enable_corner_id",
    "tile_get_x", "tile_get_y", "tile_get_left", "tile_get_top", "tile_get_width", "tile_get_height",
    "tile_get_depth", "tile_get_visible", "tile_get_xscale", "tile_get_yscale", "tile_get_blend", "tile_get_alpha",
    "tile_get_background", "tile_set_visible", "tile_set_background", "tile_set_region", "tile_set_position",
    "tile_set_depth", "tile_set_scale", "tile_set_blend", "tile_set_alpha", "tile_get_count", "tile_get_id",
    "tile_get_ids", "tile_get_ids_at_depth", "tile_add", "tile_exists", "tile_delete", "tile_layer_hide",
    "tile_layer_show", "tile_layer_delete", "tile_layer_shift", "tile_layer_find", "tile_layer_delete_at",
    "tile_layer_depth",
    "surface_create", "surface_create_ext", "surface_create_special", "surface_resize", "surface_free",
    "surface_exists", "surface_get_width", "surface_get_height", "surface_get_texture", "surface_get_target",
    "surface_set_target", "surface_get_target_ext", "surface_set_target_ext", "surface_reset_target",
    "surface_depth_disable", "surface_get_depth_disable",
    "draw_surface", "draw_surface_ext", "draw_surface_stretched", "draw_surface_stretched_ext", "draw_surface_part",
    "draw_surface_part_ext", "draw_surface_general", "draw_surface_tiled", "draw_surface_tiled_ext",
    "surface_save", "surface_save_part", "surface_getpixel", "surface_getpixel_ext", "surface_copy",
    "surface_copy_part",
    "skeleton_animation_set", "skeleton_animation_get", "skeleton_animation_mix", "skeleton_animation_set_ext",
    "skeleton_animation_get_ext", "skeleton_animation_get_duration", "skeleton_animation_get_frames",
    "skeleton_animation_clear", "skeleton_skin_set", "skeleton_skin_get", "skeleton_attachment_set",
    "skeleton_attachment_get", "skeleton_attachment_create", "skeleton_attachment_create_colour",
    "skeleton_attachment_create_color", "skeleton_collision_draw_set", "skeleton_bone_data_get",
    "skeleton_bone_data_set", "skeleton_bone_state_get", "skeleton_bone_state_set", "draw_skeleton",
    "draw_skeleton_time", "draw_skeleton_instance", "draw_skeleton_collision", "draw_enable_skeleton_blendmodes",
    "draw_get_enable_skeleton_blendmodes", "skeleton_animation_list", "skeleton_skin_list", "skeleton_bone_list",
    "skeleton_slot_list", "skeleton_slot_data", "skeleton_slot_data_instance", "skeleton_slot_colour_set",
    "skeleton_slot_color_set", "skeleton_slot_colour_get", "skeleton_slot_color_get", "skeleton_slot_alpha_get",
    "skeleton_animation_get_frame", "skeleton_animation_set_frame", "skeleton_get_minmax", "skeleton_get_num_bounds",
    "skeleton_get_bounds", "skeleton_find_slot",
    "draw_enable_swf_aa", "draw_set_swf_aa_level", "draw_get_swf_aa_level",
};
// clang-format on

}  // namespace

// Taken from the array itself, so adding or removing a name needs no second edit. Both spellings
// of a name count, so draw_set_color and draw_set_colour are two entries. It measures the table,
// not what the registrars have actually added.
int32_t GraphicFunctions_OrderCount() { return int32_t(std::size(kGraphicFunctionOrder)); }
// The caller keeps i from 0 to GraphicFunctions_OrderCount() - 1, as it indexes the array
// directly. For example, 0 gives display_get_width and 14 gives draw_enable_drawevent. The result
// points to a string literal, which lasts for the whole run and must not be freed.
const char* GraphicFunctions_OrderName(int32_t i) { return kGraphicFunctionOrder[i]; }

// Each registrar may add its names in whatever order suits its own module, because the table alone
// decides the final order. The GUI layer's names, such as display_get_gui_width, are neither in
// the table nor registered here; calling Display_RegisterGuiFunctions inside this sequence would
// put names in the range that the table does not hold.
void InitGraphicFunctions() {
  // Read before any registrar runs, so it marks where the family starts. If 500 built-ins are
  // already present, the family begins at 500. Read after the window registrar instead, it would
  // leave the window entries in front of the range handed to the reorder.
  const int32_t first = g_BuiltinFunctions.count;
  GraphicFunctions_RegisterWindow();
  GraphicFunctions_RegisterDrawing();
  // Adds 28 names on 22 handlers, which the table spreads widely: the colour and alpha names
  // follow draw_getpixel_ext, the font names follow texture_get_uvs, and shader_enable_corner_id
  // comes just before the tile names.
  GraphicFunctions_RegisterText();
  // The string measuring names stand in the table between draw_set_valign and draw_text, which
  // both come from the text registrar. No order of whole registrars could produce that, which is
  // why a separate reorder is needed.
  GraphicFunctions_RegisterTextureInfo();
  // The table splits the surface names too: the draw_surface group sits between
  // surface_get_depth_disable and surface_save, though the image-drawing registrar adds that
  // group.
  GraphicFunctions_RegisterSurfaces();
  // Adds 31 names: 13 for sprites, shapes and draw_self, 9 for backgrounds and 9 for surfaces. The
  // first 22 stay together in the table, while the surface ones come after the tile names.
  GraphicFunctions_RegisterImageDrawing();
  // The skeleton names are nearly the end of the table; only the three swf names, added earlier by
  // the text registrar, follow them.
  GraphicFunctions_RegisterSkeletons();
  // Whatever this adds must be in place before the reorder below, so a new registrar for the
  // family also belongs above that call.
  InitTileFunctions();
  // Runs last, when the whole family is present. The table and its length come from the same
  // array, so they cannot disagree. As an example of the change, draw_get_swf_aa_level is added by
  // the third registrar but is the table's last name. Names are the only link between the table
  // and the registrars, so renaming, adding or removing a built-in means changing its string in
  // both places, including both spellings where it has two.
  Code_Function_Reorder(first, kGraphicFunctionOrder, GraphicFunctions_OrderCount());
}
