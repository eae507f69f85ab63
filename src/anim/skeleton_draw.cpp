// Drawing posed skeletons: each slot's attachment as textured triangles in
// the batch, coloured by slot, skeleton, attachment and caller, with the
// slots' blend modes when they are switched on, clipping attachments, and
// the tint-black colour handed to a game shader that asks for it; the
// sprite-level drawing forms and the bounds' outlines.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "anim/skeleton_instance.h"
#include "anim/skeleton_sprite.h"
#include "assets/sprite.h"
#include "base/saturate.h"
#include "gfx/backend_shader.h"
#include "gfx/device_texture.h"
#include "gfx/graphics_core.h"
#include "gfx/primitives.h"
#include "gfx/render_state_manager.h"
#include "gfx/shader_table.h"
#include "gfx/texture_table.h"
#include "gfx/transform_stack.h"
#include "gfx/vertex_batcher.h"
#include "value/instance.h"

// While this is off, the slots' blend values are ignored: all slots are drawn under whatever blend
// states are already set, and the flush before each slot is skipped.
bool Skeleton_BlendModesEnabled = false;

namespace {

// Render states of the colour and alpha blend factors.
constexpr int kSrcBlend = 6, kDestBlend = 7, kSrcBlendAlpha = 34, kDestBlendAlpha = 35;

// Working buffers shared by all skeleton drawings, so their capacity is reused from slot to slot.
// Their contents last for one slot only: the next one overwrites them, so no pointer into them may
// be kept and two drawings must not overlap.
struct DrawScratch {
  std::vector<float> world, clippedVertices, clippedUVs;
  std::vector<int32_t> clippedIndices;
};
DrawScratch g_scratch;

// The tint-black uniform of the game shader in use. The shader's own copy
// of the uniform's value says whether a slot's tint must be sent: nothing
// is remembered across drawings, so a script's own setting, a reloaded
// shader table or remade device objects never leave a stale tint.
struct TintBlack {
  // Null when no game shader is in use. The uniform index is then -1, and a negative index means
  // there is no tint to send.
  BackEndShader* shader = nullptr;
  int uniform = -1;
  explicit TintBlack(const Shader* current) {
    shader = current ? Graphics_GetBackEndShader(current->backEnd) : nullptr;
    uniform = shader ? Graphics_GetUniformIndex(current, "qv_SpineTintBlackColour") : -1;
  }
  // Sends the tint when the shader holds another, drawing what was batched
  // under the old one first.
  void Send(const float tint[4]) const {
    if (uniform < 0) return;
    const ShaderUniform& u = shader->uniforms[size_t(uniform)];
    float held[4] = {};
    // At most 16 bytes are copied, so a larger uniform cannot overrun the buffer and a smaller one
    // leaves zeros in the rest. The comparison is bytewise: 0.0 and -0.0 count as different, which
    // costs only an extra send.
    std::memcpy(held, shader->constants.data() + u.offset, size_t(std::clamp(u.size, 0, int(sizeof held))));
    if (std::memcmp(held, tint, sizeof held) == 0) return;
    Graphics_Flush();
    const double values[4] = {tint[0], tint[1], tint[2], tint[3]};
    (void)Graphics_SetUniformFloats(uniform, 4, values);  // (the uniform was found above and takes four floats)
  }
};

// Only the low eight bits are kept, so a channel cannot spill into its neighbours in the packed
// colour.
uint32_t Channel(float v) { return Saturate_ToWord32(v) & 0xFF; }

// Mode 0 and any value not listed share the default pair. The caller uses the pair for both colour
// and alpha, so mode 1 sets both source states to 5 and both destination states to 2.
void BlendFactors(int32_t mode, int* src, int* dest) {
  switch (mode) {
    case 1: *src = 5, *dest = 2; break;
    case 2: *src = 9, *dest = 6; break;
    case 3: *src = 2, *dest = 4; break;
    default: *src = 5, *dest = 6; break;
  }
}

// Two triangles over the four region corners, sharing the diagonal from corner 0 (bottom-left) to
// corner 2 (top-right).
const int32_t kRegionIndices[6] = {0, 1, 2, 2, 3, 0};

}  // namespace

// Expects a skeleton that is already posed, as nothing here moves bones. The caller's colour holds
// red in its lowest byte, then green and blue; its top byte is ignored because opacity comes from
// alpha.
void Skeleton_Draw(CSkeletonSprite* holder, const SkSkeleton& sk, uint32_t colour, float alpha) {
  int saved[4] = {};
  // The switch is read once, so the states saved here and those restored at the end stay paired.
  const bool blendModes = Skeleton_BlendModesEnabled;
  if (blendModes) {
    saved[0] = g_RenderStateManager.GetRenderState(kSrcBlend);
    saved[1] = g_RenderStateManager.GetRenderState(kDestBlend);
    saved[2] = g_RenderStateManager.GetRenderState(kSrcBlendAlpha);
    saved[3] = g_RenderStateManager.GetRenderState(kDestBlendAlpha);
  }
  const float r = float(colour & 0xFF) / 255, g = float((colour >> 8) & 0xFF) / 255,
              b = float((colour >> 16) & 0xFF) / 255;
  DrawScratch& s = g_scratch;
  const TintBlack tintBlack(Shader_GetCurrent());
  const float z = GR_3D_GetDepth();
  SkClipper& clipper = holder->Clipper();
  for (const int32_t slotIndex : sk.drawOrder) {
    const SkSlot& slot = sk.slots[size_t(slotIndex)];
    const SkAttachment* a = slot.attachment;
    if (!a) {
      // The clipper is told of slots that draw nothing too, since the last slot a clipping
      // attachment covers may be empty.
      clipper.EndSlot(slotIndex);
      continue;
    }
    if (blendModes) {
      int src, dest;
      BlendFactors(slot.data->blend, &src, &dest);
      // Triangles already batched belong to the earlier blend states and must be drawn before
      // these change. This costs one flush for every slot that has an attachment.
      Graphics_Flush();
      g_RenderStateManager.SetRenderState(kSrcBlend, src);
      g_RenderStateManager.SetRenderState(kSrcBlendAlpha, src);
      g_RenderStateManager.SetRenderState(kDestBlend, dest);
      g_RenderStateManager.SetRenderState(kDestBlendAlpha, dest);
    }
    const SkColour& ac = a->colour;
    // Packed with alpha in the top byte, then blue, green and red. A red product of 0.2 gives 0.2
    // * 255 = 51, stored as 0x33 in the lowest byte.
    const uint32_t vertexColour = Channel(slot.colour.a * sk.colour.a * ac.a * alpha * 255) << 24 |
                                  Channel(slot.colour.b * sk.colour.b * ac.b * b * 255) << 16 |
                                  Channel(slot.colour.g * sk.colour.g * ac.g * g * 255) << 8 |
                                  Channel(slot.colour.r * sk.colour.r * ac.r * r * 255);
    if (tintBlack.uniform >= 0) {
      const SkColour dark = slot.data->hasDark ? slot.dark : SkColour{0, 0, 0, 1};
      // The fourth value is the caller's alpha, not the dark colour's own. With dark red 0.5 and a
      // caller red of 0.2 the first value is 0.1; a slot without a dark colour sends zeros and the
      // alpha. It is sent before this slot's vertices are allocated, so the flush inside draws
      // only earlier slots.
      const float tint[4] = {dark.r * r, dark.g * g, dark.b * b, alpha};
      tintBlack.Send(tint);
    }
    const float* vertices = nullptr;
    const float* uvs = nullptr;
    const int32_t* indices = nullptr;
    size_t indexCount = 0;
    int32_t texture = -1;
    if (a->type == SkAttachmentType::Region) {
      s.world.resize(8);
      SkRegion_ComputeWorldVertices(a, sk.bones[size_t(slot.bone)], s.world.data());
      vertices = s.world.data(), uvs = a->regionUVs, indices = kRegionIndices, indexCount = 6;
    } else if (a->type == SkAttachmentType::Mesh) {
      s.world.resize(size_t(a->worldVerticesLength));
      SkVertices_ComputeWorldVertices(a, sk, slot, s.world.data());
      vertices = s.world.data(), uvs = a->uvs.data(), indices = a->triangles.data(), indexCount = a->triangles.size();
    } else if (a->type == SkAttachmentType::Clipping) {
      // A clipping attachment draws nothing itself. It skips EndSlot and leaves the clip open for
      // the slots that follow in draw order.
      clipper.Start(sk, slot, a);
      continue;
    } else {
      clipper.EndSlot(slotIndex);
      continue;
    }
    // A texture set on the attachment itself wins over its atlas page.
    texture = a->texture >= 0 ? a->texture : holder->GetAtlasPageTextureOf(a->page);
    // From here the pointers refer to the clipped copies. If nothing is left inside the clip, the
    // index count is 0 and no vertices are allocated.
    if (clipper.IsClipping() && indexCount) {
      clipper.ClipTriangles(vertices, uvs, indices, indexCount, &s.clippedVertices, &s.clippedUVs, &s.clippedIndices);
      vertices = s.clippedVertices.data(), uvs = s.clippedUVs.data();
      indices = s.clippedIndices.data(), indexCount = s.clippedIndices.size();
    }
    // A missing texture skips only the drawing; the slot must still reach EndSlot below.
    DeviceTexture* device = texture >= 0 && GR_Texture_Exists(texture) ? GR_Texture_GetDeviceTexture(texture) : nullptr;
    if (indexCount && device) {
      auto* v = static_cast<VertexPosColourTex*>(
          Graphics_AllocVerts(kPrimTriangleList, device, kFormatPosColourTex, int(indexCount)));
      if (v) {
        // The batch takes plain triangles without indices, so each index becomes a whole vertex: a
        // region's 4 corners are written as 6 vertices.
        for (size_t i = 0; i < indexCount; ++i, ++v) {
          const size_t k = size_t(indices[i]);
          v->u = uvs[2 * k], v->v = uvs[2 * k + 1];
          v->colour = vertexColour;
          v->x = vertices[2 * k], v->y = vertices[2 * k + 1], v->z = z;
        }
      }
    }
    clipper.EndSlot(slotIndex);
  }
  // Ends a clip whose last slot never came up in the draw order, as the clipper belongs to the
  // holder and outlives this call.
  clipper.End();
  if (blendModes) {
    // The last slots must be drawn under their own blend states before the caller's return.
    Graphics_Flush();
    g_RenderStateManager.SetRenderState(kSrcBlend, saved[0]);
    g_RenderStateManager.SetRenderState(kDestBlend, saved[1]);
    g_RenderStateManager.SetRenderState(kSrcBlendAlpha, saved[2]);
    g_RenderStateManager.SetRenderState(kDestBlendAlpha, saved[3]);
  }
}

void Skeleton_DrawLine(float x1, float y1, float x2, float y2) {
  // A game shader in use may read texture coordinates, which the plain
  // line format lacks: the line then goes through the textured format.
  if (Shader_GetCurrent())
    GR_Draw_LineTextured(x1, y1, x2, y2);
  else
    GR_Draw_Line(x1, y1, x2, y2);
}

void Skeleton_DrawBounds(const SkBounds& bounds) {
  if (bounds.boxes.empty()) return;
  Skeleton_DrawLine(bounds.minX, bounds.minY, bounds.minX, bounds.maxY);
  Skeleton_DrawLine(bounds.minX, bounds.maxY, bounds.maxX, bounds.maxY);
  Skeleton_DrawLine(bounds.maxX, bounds.maxY, bounds.maxX, bounds.minY);
  Skeleton_DrawLine(bounds.maxX, bounds.minY, bounds.minX, bounds.minY);
  // Each polygon is a flat list of x, y pairs, and the modulo closes it: 8 floats make 4 corners,
  // and the edge from corner 3 runs back to corner 0.
  for (const std::vector<float>& p : bounds.polygons) {
    const size_t n = p.size() / 2;
    for (size_t i = 0; i < n; ++i) {
      const size_t j = (i + 1) % n;
      Skeleton_DrawLine(p[2 * i], p[2 * i + 1], p[2 * j], p[2 * j + 1]);
    }
  }
}

// ---- the sprite's drawing forms ----

namespace {

// The instance's state, or a temporary one for this drawing.
struct StateFor {
  // Set only when the instance has no state for this sprite. DrawAnimation tests it to tell a
  // fresh state from the instance's own, and it must live as long as state is used.
  std::unique_ptr<CSkeletonInstance> temporary;
  CSkeletonInstance* state = nullptr;
  StateFor(CSkeletonSprite* sprite, CInstance* inst) {
    CSkeletonInstance* own = inst ? inst->GetSkeletonAnimation() : nullptr;
    if (own && own->Sprite() == sprite) {
      state = own;
    } else {
      temporary = std::make_unique<CSkeletonInstance>(sprite);
      state = temporary.get();
    }
  }
};

}  // namespace

void CSkeletonSprite::Draw(CSprite* sprite, float frame, float x, float y, float xscale, float yscale, float angle,
                           uint32_t colour, float alpha) {
  CInstance* inst = Sprite_GetDrawingInstance();
  CSkeletonInstance* own = inst ? inst->GetSkeletonAnimation() : nullptr;
  // The instance's own state is posed in place, so this drawing updates it. Otherwise the call
  // falls through to DrawAnimation with no instance, which works on a temporary state.
  if (own && own->Sprite() == this && own->HasSkeleton()) {
    SkeletonCurrentScope scope(inst);
    own->Pose(WrapFloat(frame, float(own->GetAnimationFrames(sprite, 0))), x, y, xscale, yscale, angle, inst,
              sprite);
    Skeleton_Draw(this, *own->Skeleton(), colour, alpha);
    // Drawn after the skeleton so that the outlines lie over it, using the bounds of the pose just
    // made.
    if (own->drawCollision) Skeleton_DrawBounds(own->Bounds());
    return;
  }
  DrawAnimation(nullptr, nullptr, frame, x, y, xscale, yscale, angle, colour, alpha, nullptr);
}

// When the instance's own state is used, the animation, skin and pose set here stay on it
// afterwards. Null names leave that state's current choices alone.
void CSkeletonSprite::DrawAnimation(const char* animation, const char* skin, float frame, float x, float y,
                                    float xscale, float yscale, float angle, uint32_t colour, float alpha,
                                    CInstance* inst) {
  StateFor f(this, inst);
  CSkeletonInstance* st = f.state;
  if (!st->HasSkeleton()) return;
  if (animation) {
    // Compared by content, so naming the animation already playing does not set it again.
    if (std::string(st->GetAnimationName(0)) != animation) st->SetAnimation(animation);
  } else if (f.temporary) {
    st->SetAnimation(nullptr);
  }
  if (skin) {
    if (std::string(st->GetSkinName()) != skin) st->SetSkin(skin);
  } else if (f.temporary) {
    st->SetSkin(nullptr);
  }
  st->Pose(frame, x, y, xscale, yscale, angle, nullptr, nullptr);
  Skeleton_Draw(this, *st->Skeleton(), colour, alpha);
}

// Takes seconds instead of a frame, and always works on a state of its own that is dropped on
// return, so no instance is changed.
void CSkeletonSprite::DrawTime(const char* animation, const char* skin, float seconds, float x, float y, float xscale,
                               float yscale, float angle, uint32_t colour, float alpha) {
  CSkeletonInstance st(this);
  if (!st.HasSkeleton()) return;
  st.SetAnimation(animation);
  st.SetSkin(skin);
  st.PoseAtTime(seconds, x, y, xscale, yscale, angle);
  Skeleton_Draw(this, *st.Skeleton(), colour, alpha);
}

void CSkeletonSprite::DrawInstance(const CSkeletonInstance& source, const char* animation, const char* skin,
                                   float frame, float x, float y, float xscale, float yscale, float angle,
                                   uint32_t colour, float alpha) {
  // Everything below changes only this copy; the source keeps its animation, skin and pose.
  std::unique_ptr<CSkeletonInstance> copy(CSkeletonInstance::CopyFrom(source));
  if (!copy->HasSkeleton()) return;
  copy->SetAnimation(animation);
  copy->SetSkin(skin);
  copy->Pose(frame, x, y, xscale, yscale, angle, nullptr, nullptr);
  // What the source's slots show from sprites is shown again.
  const SkSkeleton* from = source.Skeleton();
  // Runs after the skin and pose are set, so the source's attachments have the last word. Both
  // slot counts bound the loop, a source without a skeleton skips it, and slots empty in the
  // source keep what the pose gave them.
  for (size_t i = 0; from && i < from->slots.size() && i < copy->Skeleton()->slots.size(); ++i)
    if (from->slots[i].attachment)
      copy->SetAttachment(from->slots[i].data->name.c_str(), from->slots[i].attachment->name.c_str(), true);
  Skeleton_Draw(this, *copy->Skeleton(), colour, alpha);
}

// Draws outlines only, from a temporary state, so no skin or colour is needed.
void CSkeletonSprite::DrawCollision(const char* animation, float frame, float x, float y, float xscale, float yscale,
                                    float angle, CSprite* sprite) {
  CSkeletonInstance st(this);
  if (!st.HasSkeleton()) return;
  st.SetAnimation(animation);
  st.Pose(frame, x, y, xscale, yscale, angle, nullptr, sprite);
  Skeleton_DrawBounds(st.Bounds());
}
