// The particle-system table, the systems' places on room layers across room
// changes, and the emitters with their regions, shapes and distributions.
#include "anim/particle_system.h"

#include <cmath>

#include "anim/particle_table.h"
#include "base/console.h"
#include "base/game_header.h"
#include "base/random.h"
#include "base/saturate.h"
#include "base/text_conversions.h"

namespace {

struct ParticleSystemsState {
  ParticleSlotTable<CParticleSystem> systems;
  // Counts the emitters with exists set over all systems. Code that sets or clears that flag, or
  // frees an emitter that has it, must adjust this total as well.
  int32_t emitterTotal = 0;
  // Systems whose depth changed, each once, applied between the passes.
  int32_t* depthQueue = nullptr;
  int32_t depthQueueCount = 0;
  int32_t depthQueueCapacity = 0;
  // Parallel to the table between a room's end and the next room's start:
  // the name of the layer each surviving system was on (owned), or null.
  char** rememberedNames = nullptr;
  int32_t rememberedCount = 0;
  ParticleRoomHooks hooks{};
};
ParticleSystemsState g_ps;

bool LayerMode() { return g_GameHeader.newerRuntime; }

void DeleteElement(CParticleSystem* s) {
  if (s->elementId != -1 && g_ps.hooks.deleteElement) g_ps.hooks.deleteElement(s->elementId);
  s->elementId = -1;
}

int32_t AddAtDepth(int32_t ps, float depth) {
  return g_ps.hooks.addAtDepth ? g_ps.hooks.addAtDepth(ps, Saturate_ToInt32(depth)) : -1;
}

void FreeParticles(CParticleSystem* s) {
  KX_FREE(s->particles);
  s->particles = nullptr;
  s->particleCount = s->particleCapacity = 0;
}

void FreeEmitters(CParticleSystem* s) {
  for (int32_t i = 0; i < s->emitterCount; ++i) {
    // A destroyed emitter was already taken off the total by ParticleEmitter_Destroy. With three
    // made and one destroyed the total stands at 2, and this loop takes off the remaining 2.
    if (s->emitters[i] && s->emitters[i]->exists) --g_ps.emitterTotal;
    KX_FREE(s->emitters[i]);
  }
  KX_FREE(s->emitters);
  s->emitters = nullptr;
  s->emitterCount = s->emitterCapacity = 0;
}

// Shared by create, clear and destroy. It leaves walkers and destroyed alone, as a walk may be
// under way, and needs elementId to be a real element or -1. In layer mode the system loses its
// room element, and gets one again from a layer change, an applied depth change or the next room
// start.
void ClearSystem(CParticleSystem* s) {
  FreeParticles(s);
  FreeEmitters(s);
  s->oldToNew = 1;
  s->depth = 0;
  s->x = s->y = 0;
  s->autoUpdate = 1;
  s->autoDraw = 1;
  s->capReported = 0;
  if (LayerMode()) {
    DeleteElement(s);
    s->destroyAtRoomEnd = 0;
  }
}

void ForgetRememberedNames() {
  for (int32_t i = 0; i < g_ps.rememberedCount; ++i) KX_FREE(g_ps.rememberedNames[i]);
  KX_FREE(g_ps.rememberedNames);
  g_ps.rememberedNames = nullptr;
  g_ps.rememberedCount = 0;
}

void GrowRememberedNames(int32_t count) {
  if (g_ps.rememberedCount >= count) return;
  g_ps.rememberedNames = static_cast<char**>(KX_REALLOC(g_ps.rememberedNames, sizeof(char*) * size_t(count)));
  // New entries must be null, or leftover memory would be read as names and freed.
  for (int32_t i = g_ps.rememberedCount; i < count; ++i) g_ps.rememberedNames[i] = nullptr;
  g_ps.rememberedCount = count;
}

// The emitter of a system, checked as every emitter operation checks it.
CParticleEmitter* Emitter(int32_t ps, int32_t em, bool mustExist) {
  CParticleSystem* s = g_ps.systems.At(ps);
  if (!s || em < 0 || em >= s->emitterCount) return nullptr;
  CParticleEmitter* e = s->emitters[em];
  return !mustExist || e->exists ? e : nullptr;
}

void ClearEmitter(CParticleEmitter* e) {
  e->streamCount = e->streamType = 0;
  e->xmin = e->xmax = e->ymin = e->ymax = 0;
  e->distribution = e->shape = 0;
}

}  // namespace

void ParticleSystem_InstallRoomHooks(const ParticleRoomHooks& hooks) { g_ps.hooks = hooks; }
const ParticleRoomHooks& ParticleSystem_RoomHooks() { return g_ps.hooks; }

CParticleSystem* ParticleSystem_Get(int32_t ps) { return g_ps.systems.At(ps); }
bool ParticleSystem_Exists(int32_t ps) { return g_ps.systems.At(ps) != nullptr; }
int32_t ParticleSystem_Count() { return g_ps.systems.Used(); }
int32_t ParticleSystem_TableSize() { return g_ps.systems.count; }

// Finds the place in the room first and allocates afterwards, so a failure returns -1 with no slot
// taken. The hooks need the system's index beforehand, which is why NextFree names it early and
// Put fills the slot only at the end.
int32_t ParticleSystem_Create(int32_t layerId, bool persistent) {
  const int32_t index = g_ps.systems.NextFree();
  int32_t elementId = -1, layerDepth = 0;
  const bool layerMode = LayerMode();
  if (layerMode) {
    if (layerId == -1) {
      elementId = AddAtDepth(index, 0);
    } else {
      if (!g_ps.hooks.findTargetLayer) return -1;
      const int32_t found = g_ps.hooks.findTargetLayer(layerId, &layerDepth);
      if (found == kParticleNoRoom || found == kParticleNoLayer) return -1;
      if (found == kParticleCurrentRoom) {
        elementId = g_ps.hooks.addToLayer ? g_ps.hooks.addToLayer(index, layerId) : -1;
        if (elementId == -1) return -1;
      } else {
        // The layer was found, but not in the current room: the system goes into the current one
        // at depth 0 and does not take over that layer's depth.
        elementId = AddAtDepth(index, 0);
        layerDepth = 0;
      }
    }
  }
  auto* s = static_cast<CParticleSystem*>(KX_ALLOC(sizeof(CParticleSystem)));
  // Has to come before ClearSystem, which in layer mode deletes the element a system holds. The id
  // of the element just added is stored only after that call, or it would be deleted again.
  s->elementId = -1;
  s->walkers = 0;
  s->destroyed = 0;
  ClearSystem(s);
  const int32_t slot = g_ps.systems.Put(s);  // (the slot NextFree named: nothing ran between)
  if (layerMode) {
    s->elementId = elementId;
    s->destroyAtRoomEnd = !persistent;
    if (layerId != -1) s->depth = float(layerDepth);
  }
  return slot;
}

// The contents go at once and the slot is emptied, so the id stops working immediately. The struct
// itself is kept while a ParticleSystemWalk still points at it.
void ParticleSystem_Destroy(int32_t ps) {
  CParticleSystem* s = g_ps.systems.At(ps);
  if (!s) return;
  ClearSystem(s);
  g_ps.systems.slots[ps] = nullptr;
  if (s->walkers > 0)
    s->destroyed = 1;  // the last walk frees it
  else
    KX_FREE(s);
}

ParticleSystemWalk::ParticleSystemWalk(CParticleSystem* system) : m_system(system) { ++m_system->walkers; }

ParticleSystemWalk::~ParticleSystemWalk() {
  // Walks may nest: with two open, the first to end brings walkers to 1 and frees nothing, and the
  // second brings it to 0 and frees a system destroyed in the meantime.
  if (--m_system->walkers == 0 && m_system->destroyed) KX_FREE(m_system);
}

void ParticleSystem_DestroyAll() {
  for (int32_t i = 0; i < g_ps.systems.count; ++i) ParticleSystem_Destroy(i);
  g_ps.systems.Release();
  ForgetRememberedNames();
  g_ps.depthQueueCount = 0;
}

void ParticleSystem_Clear(int32_t ps) {
  if (CParticleSystem* s = g_ps.systems.At(ps)) ClearSystem(s);
}

void ParticleSystem_SetDrawOrder(int32_t ps, bool oldToNew) {
  if (CParticleSystem* s = g_ps.systems.At(ps)) s->oldToNew = oldToNew;
}

void ParticleSystem_SetAutoUpdate(int32_t ps, bool on) {
  if (CParticleSystem* s = g_ps.systems.At(ps)) s->autoUpdate = on;
}

void ParticleSystem_SetAutoDraw(int32_t ps, bool on) {
  if (CParticleSystem* s = g_ps.systems.At(ps)) s->autoDraw = on;
}

void ParticleSystem_SetPosition(int32_t ps, float x, float y) {
  if (CParticleSystem* s = g_ps.systems.At(ps)) {
    s->x = x;
    s->y = y;
  }
}

int32_t ParticleSystem_SetDepth(int32_t ps, float depth) {
  CParticleSystem* s = g_ps.systems.At(ps);
  if (!s) return 0;
  s->depth = depth;
  // One entry per system is enough, since the flush reads the depth from the system: setting 5 and
  // then 9 applies 9 once. The result is the position in the queue, but also 0 for a missing
  // system.
  for (int32_t i = 0; i < g_ps.depthQueueCount; ++i)
    if (g_ps.depthQueue[i] == ps) return i;
  if (g_ps.depthQueueCount == g_ps.depthQueueCapacity) {
    g_ps.depthQueueCapacity = g_ps.depthQueueCapacity ? g_ps.depthQueueCapacity * 2 : 32;
    g_ps.depthQueue =
        static_cast<int32_t*>(KX_REALLOC(g_ps.depthQueue, sizeof(int32_t) * size_t(g_ps.depthQueueCapacity)));
  }
  g_ps.depthQueue[g_ps.depthQueueCount] = ps;
  return g_ps.depthQueueCount++;
}

void ParticleSystem_ApplyDepth(int32_t ps) {
  CParticleSystem* s = g_ps.systems.At(ps);
  if (!s || !LayerMode()) return;
  DeleteElement(s);
  s->elementId = AddAtDepth(ps, s->depth);
}

void ParticleSystem_FlushDepthChanges() {
  // Applying a change runs no script, so the queue cannot grow meanwhile.
  for (int32_t i = 0; i < g_ps.depthQueueCount; ++i) ParticleSystem_ApplyDepth(g_ps.depthQueue[i]);
  g_ps.depthQueueCount = 0;
}

void ParticleSystem_SetLayer(int32_t ps, int32_t layerId) {
  CParticleSystem* s = g_ps.systems.At(ps);
  if (!s || !LayerMode()) return;
  // The old element goes before the lookup, so when there is no room the system is left without
  // one until ParticleSystem_RoomStart places it.
  DeleteElement(s);
  int32_t depth = 0;
  const int32_t found = g_ps.hooks.findTargetLayer ? g_ps.hooks.findTargetLayer(layerId, &depth) : kParticleNoRoom;
  if (found == kParticleNoRoom) return;
  if (found == kParticleCurrentRoom) {
    s->elementId = g_ps.hooks.addToLayer ? g_ps.hooks.addToLayer(ps, layerId) : -1;
    if (s->elementId != -1) s->depth = float(depth);
    return;
  }
  // Reached when the layer does not exist or is not in the current room: the system goes back into
  // the room at its own depth.
  s->elementId = AddAtDepth(ps, s->depth);
}

int32_t ParticleSystem_GetLayer(int32_t ps) {
  CParticleSystem* s = g_ps.systems.At(ps);
  if (!s || s->elementId == -1 || !g_ps.hooks.elementLayer) return -1;
  return g_ps.hooks.elementLayer(s->elementId);
}

void ParticleSystem_RoomEnd() {
  if (!LayerMode()) return;
  GrowRememberedNames(g_ps.systems.count);
  for (int32_t i = 0; i < g_ps.systems.count; ++i) {
    CParticleSystem* s = g_ps.systems.slots[i];
    if (!s) continue;
    char* name = nullptr;
    if (s->elementId != -1) {
      // The name is asked for while the element still exists, and copied so that it outlasts the
      // layer. A system about to be destroyed gets none.
      const char* layerName = g_ps.hooks.elementLayerName ? g_ps.hooks.elementLayerName(s->elementId) : nullptr;
      if (layerName && !s->destroyAtRoomEnd) name = Common_CopyText(layerName);
      DeleteElement(s);
    }
    // This may free s, so s must not be used after it.
    if (s->destroyAtRoomEnd) ParticleSystem_Destroy(i);
    KX_FREE(g_ps.rememberedNames[i]);
    g_ps.rememberedNames[i] = name;
  }
}

void ParticleSystem_RoomStart() {
  if (!LayerMode()) return;
  // Systems made since the room ended may have lengthened the table. Their new entries are null,
  // so those without an element are placed by depth.
  GrowRememberedNames(g_ps.systems.count);
  for (int32_t i = 0; i < g_ps.systems.count; ++i) {
    CParticleSystem* s = g_ps.systems.slots[i];
    if (!s || s->elementId != -1) continue;
    if (const char* name = g_ps.rememberedNames[i]; name && g_ps.hooks.addToNamedLayer)
      s->elementId = g_ps.hooks.addToNamedLayer(i, name, Saturate_ToInt32(s->depth));
    // Also the fallback when the remembered layer could not take the system.
    if (s->elementId == -1) s->elementId = AddAtDepth(i, s->depth);
  }
  ForgetRememberedNames();
}

void ParticleSystem_ClearParticles(int32_t ps) {
  if (CParticleSystem* s = g_ps.systems.At(ps)) FreeParticles(s);
}

int32_t ParticleSystem_ParticleCount(int32_t ps) {
  CParticleSystem* s = g_ps.systems.At(ps);
  return s ? s->particleCount : 0;
}

// ---- emitters -----------------------------------------------------------------------

int32_t ParticleEmitter_Create(int32_t ps) {
  CParticleSystem* s = g_ps.systems.At(ps);
  if (!s) return -1;
  // Takes the first destroyed slot or appends a new one: with emitters 0, 1 and 2 made and 1
  // destroyed, the new emitter is 1 and the others keep their indices.
  int32_t em = 0;
  while (em < s->emitterCount && s->emitters[em]->exists) ++em;
  if (em == s->emitterCount) {
    s->emitters =
        static_cast<CParticleEmitter**>(KX_REALLOC(s->emitters, sizeof(CParticleEmitter*) * size_t(em + 1)));
    s->emitters[em] = nullptr;
    s->emitterCount = s->emitterCapacity = em + 1;
  }
  KX_FREE(s->emitters[em]);
  auto* e = static_cast<CParticleEmitter*>(KX_ALLOC(sizeof(CParticleEmitter)));
  e->exists = 1;
  ClearEmitter(e);
  s->emitters[em] = e;
  ++g_ps.emitterTotal;
  return em;
}

void ParticleEmitter_Destroy(int32_t ps, int32_t em) {
  if (CParticleEmitter* e = Emitter(ps, em, true)) {
    e->exists = 0;
    --g_ps.emitterTotal;
  }
}

void ParticleEmitter_DestroyAll(int32_t ps) {
  if (CParticleSystem* s = g_ps.systems.At(ps)) FreeEmitters(s);
}

bool ParticleEmitter_Exists(int32_t ps, int32_t em) { return Emitter(ps, em, true) != nullptr; }

void ParticleEmitter_Clear(int32_t ps, int32_t em) {
  if (CParticleEmitter* e = Emitter(ps, em, true)) ClearEmitter(e);
}

void ParticleEmitter_Region(int32_t ps, int32_t em, float xmin, float xmax, float ymin, float ymax, int32_t shape,
                            int32_t distribution) {
  if (CParticleEmitter* e = Emitter(ps, em, true)) {
    e->xmin = xmin;
    e->xmax = xmax;
    e->ymin = ymin;
    e->ymax = ymax;
    e->shape = shape;
    e->distribution = distribution;
  }
}

void ParticleEmitter_Stream(int32_t ps, int32_t em, int32_t type, int32_t number) {
  if (!g_ps.systems.At(ps)) {
    ErrorConsole->Output("part_emitter_stream :: particle system does not exist!\n");
    return;
  }
  CParticleEmitter* e = Emitter(ps, em, false);
  if (!e) {
    ErrorConsole->Output("part_emitter_stream :: specified emitter does not exist\n");
    return;
  }
  e->streamCount = number;
  e->streamType = type;
}

int32_t ParticleEmitter_Total() { return g_ps.emitterTotal; }

float Particle_RandomInRange(float low, float high, int32_t distribution) {
  const double range = double(high) - double(low);
  // Equal or reversed bounds give low, without drawing a random number.
  if (range <= 0) return low;
  if (distribution == 1 || distribution == 2) {
    double g;
    do {
      // A candidate from -3 to 3, kept with probability exp(-g * g / 2): at 0 it is as good as
      // certain to stay, at 2 the chance is about 13.5 percent. The kept values form a bell curve
      // cut off at three standard deviations.
      g = (Random_Real(1) - 0.5) * 6;
    } while (!(std::exp(-0.5 * g * g) > Random_Real(1)));
    // Moves -3 to 3 onto the range: between 10 and 20, a g of 0 gives 15.
    if (distribution == 1) return float(double(low) + (g + 3) * 0.16666667 * range);
    // Swaps the two halves of the curve, so that values gather at the ends: between 10 and 20, a g
    // of 1 gives about 11.7, and -1 becomes 5 and gives about 18.3.
    if (g < 0) g += 6;
    return float(double(low) + g * 0.16666667 * range);
  }
  return float(double(low) + Random_Real(1) * range);
}

void ParticleEmitter_Burst(int32_t ps, int32_t em, int32_t type, int32_t number) {
  CParticleEmitter* e = Emitter(ps, em, true);
  if (!e) return;
  if (number < 0) {
    // -k: one with chance 1/k; the most negative number has no negation.
    if (Random_Int(number == INT32_MIN ? INT32_MAX : -number) != 0) return;
    number = 1;
  }
  if (number == 0) return;
  CParticleSystem* s = g_ps.systems.slots[ps];
  // The particles past the cap would be refused one by one: they are not
  // drawn for (the refusal is reported by the first one made past it).
  const int32_t room = kParticleSystemCap - s->particleCount;
  // With room for 5, a request for 100 becomes 6, and with no room left it becomes 1, so one
  // particle past the cap remains to trigger the report.
  if (number > room) number = room > 0 ? room + 1 : 1;
  for (int32_t made = 0; made < number;) {
    float u = Particle_RandomInRange(0, 1, e->distribution);
    float v = Particle_RandomInRange(0, 1, e->distribution);
    // Two such values together would cluster in the four corners, so one of them is made uniform
    // again. Shape 3 is left out because it uses u alone.
    if (e->distribution == 2 && e->shape != 3) {
      // Inverse-gaussian points gather along the edges, not in the corners.
      if (Random_Real(1) < 0.5)
        u = float(Random_Real(1));
      else
        v = float(Random_Real(1));
    }
    const float du = u - 0.5f, dv = v - 0.5f;
    switch (e->shape) {
      case 1:
        // Keeps points within a circle of radius 0.5 in the unit square, which the mapping below
        // stretches into an ellipse. A rejected point skips ++made and is drawn afresh, so the
        // number made does not suffer.
        if (du * du + dv * dv > 0.25f) continue;
        break;
      case 2:
        // Keeps a diamond: the point (0.9, 0.9) is 0.4 off centre both ways, and the sum of 0.8
        // rejects it.
        if (std::fabs(du) + std::fabs(dv) > 0.5f) continue;
        break;
      // Tying v to u puts the points on the line from (xmin, ymin) to (xmax, ymax).
      case 3: v = u; break;
      default: break;
    }
    ParticleSystem_CreateParticles(ps, e->xmin + (e->xmax - e->xmin) * u, e->ymin + (e->ymax - e->ymin) * v, type,
                                   1);
    ++made;
  }
}
