// Particle drawing and the shape images: each particle is a sprite frame, a
// game's own shape image (EMBI) or one of the fourteen built-in shape
// textures, with its own colour and alpha; additive blending is switched per
// type. Built-in shapes go straight into the batch: consecutive particles of
// one texture and blend mode share one allocation of the batch.
#include <cmath>

#include "anim/particle_system.h"
#include "anim/particle_type.h"
#include "assets/sprite.h"
#include "base/saturate.h"
#include "gfx/colour_packing.h"
#include "gfx/device_texture.h"
#include "gfx/embedded_image.h"
#include "gfx/embedded_images.h"
#include "gfx/graphics_core.h"
#include "gfx/texture_quads.h"
#include "gfx/transform_stack.h"
#include "gfx/vertex_batcher.h"

namespace {

constexpr const char* kShapeNames[kParticleShapeCount] = {
    "pt_shape_pixel", "pt_shape_disk",  "pt_shape_square", "pt_shape_line",      "pt_shape_star",
    "pt_shape_circle", "pt_shape_ring", "pt_shape_sphere", "pt_shape_flare",     "pt_shape_spark",
    "pt_shape_explosion", "pt_shape_cloud", "pt_shape_smoke", "pt_shape_snow"};

struct ParticleShapes {
  DeviceTexture* builtIn[kParticleShapeCount] = {};
  bool builtInTried[kParticleShapeCount] = {};  // made (or found not to be made) since Particle_Init
  TPageEntry* game[kParticleShapeCount] = {};
};
ParticleShapes g_shapes;

DeviceTexture* BuiltInShapeTexture(int shape) {
  if (!g_shapes.builtInTried[shape]) {
    g_shapes.builtInTried[shape] = true;
    g_shapes.builtIn[shape] = EmbeddedImage_Get(shape + 1);
  }
  return g_shapes.builtIn[shape];
}

float Triangle(float q) { return (q > 2 ? 4 - q : q) - 1; }

// The alpha byte as every textured draw makes it (NaN gives 0).
uint32_t VertexColour(int32_t colour, float alpha) {
  return GR_ColourWithAlpha(uint32_t(colour), GR_AlphaToByte(alpha));
}

void FreeTexture(DeviceTexture*& t) {
  if (!t) return;
  Graphics_FlushIfBatchTexture(t);
  (void)Graphics_FreeTexture(t);  // (a particle shape is never a surface target, so it always goes)
  t = nullptr;
}

// Quads of one texture written into one allocation of the batch; the run is
// closed (its unused room given back) before anything else is drawn or a
// render state changes.
class QuadRun {
 public:
  ~QuadRun() { Close(); }
  VertexPosColourTex* Next(DeviceTexture* texture, int remaining) {
    if (texture != m_texture || m_left == 0) {
      Close();
      const int quads = remaining < kMaxQuads ? remaining : kMaxQuads;
      m_at = static_cast<VertexPosColourTex*>(
          Graphics_AllocVerts(kPrimTriangleList, texture, kFormatPosColourTex, quads * 6));
      if (!m_at) return nullptr;
      m_texture = texture;
      m_left = quads;
    }
    VertexPosColourTex* v = m_at;
    m_at += 6;
    --m_left;
    return v;
  }
  void Close() {
    if (m_left) Graphics_UnallocVerts(m_left * 6);
    m_left = 0;
    m_texture = nullptr;
  }

 private:
  static constexpr int kMaxQuads = Graphics_MaxBatchVerts() / 6;
  DeviceTexture* m_texture = nullptr;
  VertexPosColourTex* m_at = nullptr;
  int m_left = 0;
};

void WriteQuad(VertexPosColourTex* v, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
               float z) {
  const float cx = float(Saturate_ToInt32(x)), cy = float(Saturate_ToInt32(y));
  const float dx0 = -32 * xscale, dx1 = 32 * xscale, dy0 = -32 * yscale, dy1 = 32 * yscale;
  float px[4], py[4];  // top-left, top-right, bottom-right, bottom-left
  if (std::fabs(angle) < 0.0001f) {
    px[0] = cx + dx0, py[0] = cy + dy0;
    px[1] = cx + dx1, py[1] = cy + dy0;
    px[2] = cx + dx1, py[2] = cy + dy1;
    px[3] = cx + dx0, py[3] = cy + dy1;
  } else {
    const float r = angle * 0.017453292f, c = std::cos(r), s = std::sin(r);
    const float dx[4] = {dx0, dx1, dx1, dx0}, dy[4] = {dy0, dy0, dy1, dy1};
    for (int i = 0; i < 4; ++i) {
      px[i] = cx + c * dx[i] + s * dy[i];
      py[i] = cy - s * dx[i] + c * dy[i];
    }
  }
  static constexpr int kCorner[6] = {0, 1, 2, 2, 3, 0};
  static constexpr float kU[4] = {0, 1, 1, 0}, kV[4] = {0, 0, 1, 1};
  for (int i = 0; i < 6; ++i) {
    const int k = kCorner[i];
    v[i] = {kU[k], kV[k], colour, px[k], py[k], z};
  }
}

void DrawSystemInOrder(int32_t ps, const CParticleSystem* s) {
  if (s->oldToNew)
    ParticleSystem_DrawParticles(ps, 0, s->particleCount, 1);
  else
    ParticleSystem_DrawParticles(ps, s->particleCount - 1, -1, -1);
}

}  // namespace

// The built-in shapes' textures are made at their first draw: most games
// draw few of them, or none.
void Particle_Init() {
  for (int s = 0; s < kParticleShapeCount; ++s) {
    FreeTexture(g_shapes.builtIn[s]);
    g_shapes.builtInTried[s] = false;
  }
}

void Particle_InitShapes() {
  for (int s = 0; s < kParticleShapeCount; ++s) {
    const EmbeddedImage* e = EmbeddedImage_Find(kShapeNames[s], true);
    g_shapes.game[s] = e ? e->image : nullptr;
  }
}

void Particle_ResetTables() {
  ParticleType_DestroyAll();
  ParticleSystem_DestroyAll();
}

void Particle_FreeAll() {
  ParticleType_DestroyAll();
  ParticleSystem_DestroyAll();
  for (DeviceTexture*& t : g_shapes.builtIn) FreeTexture(t);
  for (TPageEntry*& e : g_shapes.game) e = nullptr;
}

void ParticleSystem_DrawParticles(int32_t ps, int32_t first, int32_t end, int32_t step) {
  CParticleSystem* s = ParticleSystem_Get(ps);
  // A system is not drawn again from inside its own drawing (a script of a
  // particle's sprite drawing it would recurse without end).
  if (!s || s->walkers > 0) return;
  // A skeletal sprite's drawing runs Animation Update, whose script may
  // destroy or clear this system or make particles (moving the array): the
  // record stays alive, and the index is checked against the count after it.
  ParticleSystemWalk walk(s);
  bool additive = false;
  const float z = GR_3D_GetDepth();
  QuadRun run;
  for (int32_t i = first; i != end && !s->destroyed && i >= 0 && i < s->particleCount; i += step) {
    const CParticle& p = s->particles[i];
    const CParticleType* t = ParticleType_Get(p.type);
    if (p.life < 1 || !t) continue;
    CSprite* sprite = Sprite_Exists(t->sprite) ? Sprite_Data(t->sprite) : nullptr;
    TPageEntry* gameImage = nullptr;
    DeviceTexture* texture = nullptr;
    if (sprite) {
      if (sprite->m_numFrames <= 0) continue;
    } else {
      if (t->shape < 0 || t->shape >= kParticleShapeCount) continue;
      gameImage = g_shapes.game[t->shape];
      if (!gameImage) {
        if (!g_shapes.builtInTried[t->shape]) run.Close();  // the texture is made before the batch is written
        texture = BuiltInShapeTexture(t->shape);
      }
      if (!gameImage && !texture) continue;
    }
    const int64_t age = p.age < 0 ? 0 : p.age, seed = p.seed < 0 ? 0 : p.seed;
    const float w = p.size + t->sizeWiggle * Triangle(float((seed + age) % 16) * 0.25f);
    const float angle = p.orientation + (t->orientationRelative ? p.direction : 0) +
                        t->orientationWiggle * Triangle(float((age + 2 * seed) % 16) * 0.25f);
    if (bool(t->additive) != additive) {
      run.Close();
      additive = !additive;
      GR_D3D_SetBlendMode(additive ? 1 : 0);
    }
    const float x = p.x + s->x, y = p.y + s->y, xs = t->xscale * w, ys = t->yscale * w;
    if (sprite) {
      run.Close();
      const int64_t n = sprite->m_numFrames;
      int64_t frame = p.frameOffset;
      if (t->animate) frame += t->stretch ? age * n / p.life : age;
      SpriteDraw(sprite, float(frame), x, y, xs, ys, angle, uint32_t(p.colour), p.alpha);
    } else if (gameImage) {
      run.Close();
      GR_Texture_DrawExtTPE(gameImage, 32, 32, x, y, xs, ys, angle * 0.017453292f, uint32_t(p.colour), p.alpha);
    } else if (VertexPosColourTex* v = run.Next(texture, (end - i) * step)) {
      WriteQuad(v, x, y, xs, ys, angle, VertexColour(p.colour, p.alpha), z);
    }
  }
  run.Close();
  GR_D3D_SetBlendMode(0);
}

void ParticleSystem_Draw(int32_t ps) {
  if (const CParticleSystem* s = ParticleSystem_Get(ps)) DrawSystemInOrder(ps, s);
}

void ParticleSystem_DrawAuto(int32_t ps) {
  const CParticleSystem* s = ParticleSystem_Get(ps);
  if (s && s->autoDraw) DrawSystemInOrder(ps, s);
}

void ParticleSystem_DrawAtDepth(float depth) {
  for (int32_t ps = 0; ps < ParticleSystem_TableSize(); ++ps) {
    const CParticleSystem* s = ParticleSystem_Get(ps);
    if (s && s->autoDraw && std::fabs(s->depth - depth) < 0.01f) DrawSystemInOrder(ps, s);
  }
}

float ParticleSystem_GetMaxDepth() {
  float best = kParticleNoDepth;
  for (int32_t ps = 0; ps < ParticleSystem_TableSize(); ++ps) {
    const CParticleSystem* s = ParticleSystem_Get(ps);
    if (s && s->autoDraw && s->depth > best) best = s->depth;
  }
  return best;
}

float ParticleSystem_GetNextDepthBelow(float depth) {
  float best = kParticleNoDepth;
  for (int32_t ps = 0; ps < ParticleSystem_TableSize(); ++ps) {
    const CParticleSystem* s = ParticleSystem_Get(ps);
    if (s && s->autoDraw && s->depth < depth && s->depth > best) best = s->depth;
  }
  return best;
}
