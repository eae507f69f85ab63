// SHDR chunk bodies laid out by hand, field by field: the entry count, the
// entry offsets, then each entry (name, kind word, six text offsets, the two
// compiled-shader offsets, the attribute count and names) followed by its
// texts. Offsets count from the start of the image.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "assets/draw_test_support.h"

// A GLSL ES vertex text that hands the texture coordinate and colour on to
// the fragment text as v_uv and v_colour.
inline constexpr char kPassThroughVertexES[] =
    "attribute vec3 in_Position;\n"
    "attribute vec4 in_Colour;\n"
    "attribute vec2 in_TextureCoord;\n"
    "varying vec2 v_uv;\n"
    "varying vec4 v_colour;\n"
    "uniform mat4 qv_Matrices[5];\n"
    "void main() {\n"
    "  gl_Position = qv_Matrices[4] * vec4(in_Position, 1.0);\n"
    "  v_uv = in_TextureCoord;\n"
    "  v_colour = in_Colour;\n"
    "}\n";

struct HandShader {
  std::string name;
  std::string vertexES, fragmentES;          // texts 1 and 2
  std::string vertexGLSL, fragmentGLSL;      // texts 3 and 4 (empty: absent)
  std::vector<std::string> attributes;
};

// Lays the chunk body at `at` and returns its length.
inline uint32_t LayShaderChunk(HandImage& m, uint32_t at, const std::vector<HandShader>& shaders) {
  uint32_t pos = at + 4 + 4 * uint32_t(shaders.size());
  m.U32(at, uint32_t(shaders.size()));
  auto text = [&](const std::string& s) -> uint32_t {
    if (s.empty()) return 0;
    const uint32_t where = pos;
    m.Text(where, s);
    pos += uint32_t(s.size()) + 1;
    return where;
  };
  for (size_t i = 0; i < shaders.size(); ++i) {
    const HandShader& s = shaders[i];
    const uint32_t entry = pos;
    m.U32(at + 4 + 4 * uint32_t(i), entry);
    pos += 44 + 4 * uint32_t(s.attributes.size());
    m.U32(entry, text(s.name));
    m.U32(entry + 4, 1);
    const std::string* texts[6] = {&s.vertexES, &s.fragmentES, &s.vertexGLSL, &s.fragmentGLSL, nullptr, nullptr};
    for (int k = 0; k < 6; ++k) m.U32(entry + 8 + 4 * uint32_t(k), texts[k] ? text(*texts[k]) : 0);
    m.U32(entry + 32, 0);
    m.U32(entry + 36, 0);
    m.U32(entry + 40, uint32_t(s.attributes.size()));
    for (size_t j = 0; j < s.attributes.size(); ++j) m.U32(entry + 44 + 4 * uint32_t(j), text(s.attributes[j]));
  }
  return pos - at;
}
