// 2D primitives and the draw state: draw colour, draw alpha and circle
// precision, the untextured shapes of the drawing built-ins, the script
// primitive builder and the clear. Shapes write straight into the vertex
// batch; they take the draw depth as z and the 1 x 1 white texture.
#pragma once
#include <cstdint>

uint32_t GR_MakeColour(uint32_t r, uint32_t g, uint32_t b);
uint32_t GR_MakeColourAlpha(uint32_t colour, float alpha);
void GR_Draw_Init();
void GR_Draw_SetColour(uint32_t colour);
void GR_Draw_SetAlpha(float alpha);
uint32_t GR_Draw_GetColour();
// The game's default draw colour (its options say it; white until then),
// which resets of the draw state go back to.
void GR_Draw_SetDefaultColour(uint32_t colour);
uint32_t GR_Draw_GetDefaultColour();
float GR_Draw_GetAlpha();
void GR_Draw_SetCirclePrecision(int n);
int GR_Draw_GetCirclePrecision();
// Four corner colours (top-left, top-right, bottom-right, bottom-left) of
// a textured quad, marked with their corner number while the corner-id flag
// is on.
const uint32_t* GR_Draw_QuadColours(uint32_t colour, float alpha);
// The corner-id flag (shader_enable_corner_id).
void GR_Draw_SetCornerId(bool on);
bool GR_Draw_GetCornerId();
void GR_D3D_Clear(uint32_t colour);
void GR_D3D_ClearAlpha(uint32_t colour, float alpha);

void GR_Draw_Point(float x, float y);
void GR_Draw_PointColour(float x, float y, uint32_t colour);
void GR_Draw_Line(float x1, float y1, float x2, float y2);
void GR_Draw_LineColour(float x1, float y1, float x2, float y2, uint32_t colour1, uint32_t colour2);
// The same line in the textured vertex format (the white texture): a game
// shader that reads texture coordinates draws it too.
void GR_Draw_LineTextured(float x1, float y1, float x2, float y2);
void GR_Draw_LineWidth(float x1, float y1, float x2, float y2, float width);
void GR_Draw_LineWidthColour(float x1, float y1, float x2, float y2, float width, uint32_t colour1, uint32_t colour2);
void GR_Draw_Arrow(float x1, float y1, float x2, float y2, float size);
void GR_Draw_Rectangle(float x1, float y1, float x2, float y2, bool outline);
void GR_Draw_RectangleColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                             bool outline);
void GR_Draw_RoundRect(float x1, float y1, float x2, float y2, float xradius, float yradius, bool outline);
void GR_Draw_RoundRectColour(float x1, float y1, float x2, float y2, float xradius, float yradius, uint32_t centre,
                             uint32_t edge, bool outline);
void GR_Draw_RoundRectCore(float left, float top, float right, float bottom, float xradius, float yradius,
                           uint32_t centre, uint32_t edge, bool outline);
void GR_Draw_Triangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline);
void GR_Draw_TriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1, uint32_t c2,
                            uint32_t c3, bool outline);
void GR_Draw_Ellipse(float x1, float y1, float x2, float y2, bool outline);
void GR_Draw_EllipseColour(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, bool outline);
void GR_Draw_EllipseCore(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, bool outline);
void GR_Draw_Circle(float x, float y, float radius, bool outline);
void GR_Draw_CircleColour(float x, float y, float radius, uint32_t centre, uint32_t edge, bool outline);
void GR_Draw_Button(float x1, float y1, float x2, float y2, bool up);
void GR_Draw_Healthbar(float x1, float y1, float x2, float y2, float amount, uint32_t back, uint32_t minimum,
                       uint32_t middle, uint32_t maximum, int direction, bool showBack, bool showBorder);

// The primitive builder (draw_primitive_begin and kin). The texture is a
// script handle: -1, a texture id or a registered page entry.
void GR_Draw_PrimitiveBegin(int kind, intptr_t texture);
void GR_Draw_Vertex(float x, float y);
void GR_Draw_VertexColour(float x, float y, uint32_t colour, float alpha);
void GR_Draw_VertexTexture(float x, float y, float u, float v);
void GR_Draw_VertexTextureColour(float x, float y, float u, float v, uint32_t colour, float alpha);
void GR_Draw_PrimitiveEnd();
