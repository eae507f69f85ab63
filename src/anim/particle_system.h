// Particle systems: each holds live particles and the emitters that make
// them. Scripts address systems by a small index and a system's emitters by
// a second index counted within it. In the layer mode (the newer runtime) a
// system is drawn where its particle element stands on a room layer; in the
// older mode at its depth in the room's depth-ordered drawing.
//
// Modules: particle_system.cpp (the table, layer placement, emitters),
// particle_update.cpp (particle records, creation and stepping),
// particle_draw.cpp (drawing and the shape images), particle_effect.cpp
// (the effect built-ins' systems), particle_functions.cpp (the built-ins).
// Everything runs on the main thread, and every random draw comes from the
// program's one generator (base/random) in a fixed order, so a seeded game
// replays the same particles.
#pragma once
#include <cstddef>
#include <cstdint>

struct RValue;

// One particle. Its type is read every step: a type slot that is empty
// leaves the particle ageing and dying but not spawning, moving, changing
// or drawn.
struct CParticle {
  uint8_t alive;
  int32_t type;
  int32_t age;  // steps lived
  int32_t life;
  float x, y;  // room coordinates; the system's offset is added when drawn
  float xprevious, yprevious;
  float speed;      // pixels per step, never below 0
  float direction;  // degrees, counter-clockwise, screen y downwards
  float orientation;
  int32_t colour;  // 0x00BBGGRR
  float alpha;
  float size;
  int32_t frameOffset;  // first sprite frame
  int32_t seed;         // phase of the wiggles, 0 to 99999
};
static_assert(sizeof(CParticle) == 64);

struct CParticleEmitter {
  uint8_t exists;       // a destroyed emitter keeps its slot with 0
  int32_t streamCount;  // per step; -k: one with chance 1/k
  float xmin, xmax, ymin, ymax;
  int32_t distribution;  // 0 linear, 1 gaussian, 2 inverse gaussian
  int32_t shape;         // 0 rectangle, 1 ellipse, 2 diamond, 3 line; others a rectangle
  int32_t streamType;
};

// The particles live in slots 0 to particleCount - 1 in the order of their
// making, one record after another; the dead are squeezed out in place
// (order kept) at the end of each ageing pass.
struct CParticleSystem {
  int32_t particleCapacity;
  CParticle* particles;
  int32_t particleCount;
  int32_t emitterCapacity;  // always emitterCount
  CParticleEmitter** emitters;
  int32_t emitterCount;  // existing or destroyed
  uint8_t oldToNew;      // draw the oldest first
  float depth;
  float x, y;           // drawing offset
  uint8_t autoUpdate;   // updated by ParticleSystem_UpdateAll when exactly 1
  uint8_t autoDraw;     // drawn by the room's drawing when set
  int32_t elementId;    // layer mode: its particle element in the current room, -1 none
  uint8_t destroyAtRoomEnd;
  uint8_t capReported;  // the particle cap has been reported for this system
  // Walks (a draw, an update) in progress over this record; a system
  // destroyed meanwhile leaves the table at once and is freed when the last
  // walk ends, so a walker that ran script code finds `destroyed` set.
  int32_t walkers;
  uint8_t destroyed;
};

// Keeps a system's record alive across calls that can run script code (a
// skeletal sprite's Animation Update while a particle is drawn, an error
// handler while one is aged). After every such call the walker checks
// `destroyed` and the particle count again: the script may have destroyed
// or cleared the system, or added particles that moved the array.
class ParticleSystemWalk {
 public:
  explicit ParticleSystemWalk(CParticleSystem* system);
  ~ParticleSystemWalk();
  ParticleSystemWalk(const ParticleSystemWalk&) = delete;
  ParticleSystemWalk& operator=(const ParticleSystemWalk&) = delete;

 private:
  CParticleSystem* m_system;
};

// The most particles one system holds: making more is refused (reported
// once per system on the error console), so a script asking for millions a
// step cannot take the process's memory.
constexpr int32_t kParticleSystemCap = 200000;

// What particle systems need of the rooms and layers standing above them;
// the game fills it at start-up (AnimWorld_InstallHooks). Until it does
// there is no room. Layer operations act in the layer mode only.
struct ParticleRoomHooks {
  // The current room's size in pixels and speed; false without a room.
  bool (*room)(int32_t* width, int32_t* height, int32_t* speed);
  // The frames per second measured over the last clock second.
  int32_t (*measuredFps)();
  // A new particle element of `system` in the current room on the layer at
  // that depth, made (without a name) when the room has none there: its
  // element id, or -1 without a room.
  int32_t (*addAtDepth)(int32_t system, int32_t depth);
  // The layer with that id in the layer built-ins' target room:
  // kParticleNoRoom, kParticleNoLayer, kParticleOtherRoom (found, but the
  // target is not the current room) or kParticleCurrentRoom (found in the
  // current room; *depth is the layer's depth).
  int32_t (*findTargetLayer)(int32_t layerId, int32_t* depth);
  // A new particle element of `system` on the current room's layer with
  // that id: its element id, or -1 (nothing is left behind).
  int32_t (*addToLayer)(int32_t system, int32_t layerId);
  // A new particle element of `system` on the current room's layer of that
  // name (compared without case), made at the depth when the room has none:
  // its element id, or -1.
  int32_t (*addToNamedLayer)(int32_t system, const char* name, int32_t depth);
  // Takes the element out of the current room (a layer made only to hold
  // elements goes when it is left empty).
  void (*deleteElement)(int32_t elementId);
  // The id of the layer holding the element in the current room, -1 none.
  int32_t (*elementLayer)(int32_t elementId);
  // The name of the layer holding the element, when it has one and was not
  // made at run time without one; null otherwise. Valid until the layers
  // change.
  const char* (*elementLayerName)(int32_t elementId);
  // The layer that a built-in's argument names in the target room: by name
  // when it is a string, else by id; its id, -1 when there is none.
  int32_t (*resolveLayer)(const RValue* arg);
};
enum : int32_t { kParticleNoRoom, kParticleNoLayer, kParticleOtherRoom, kParticleCurrentRoom };
void ParticleSystem_InstallRoomHooks(const ParticleRoomHooks& hooks);
const ParticleRoomHooks& ParticleSystem_RoomHooks();

// ---- systems ----------------------------------------------------------------------
// The new index, or -1 when a layer was asked for and cannot be used.
int32_t ParticleSystem_Create(int32_t layerId, bool persistent);
void ParticleSystem_Destroy(int32_t ps);
void ParticleSystem_DestroyAll();
bool ParticleSystem_Exists(int32_t ps);
// The record, null when the index names no system.
CParticleSystem* ParticleSystem_Get(int32_t ps);
int32_t ParticleSystem_Count();
// The number of slots of the table, used or free.
int32_t ParticleSystem_TableSize();
// Frees the particles and emitters and restores the settings; in the layer
// mode the system also leaves its layer.
void ParticleSystem_Clear(int32_t ps);
void ParticleSystem_SetDrawOrder(int32_t ps, bool oldToNew);
void ParticleSystem_SetAutoUpdate(int32_t ps, bool on);
void ParticleSystem_SetAutoDraw(int32_t ps, bool on);
void ParticleSystem_SetPosition(int32_t ps, float x, float y);
// Stores the depth and queues the system for ParticleSystem_ApplyDepth
// (once however often it is asked); the queue position, 0 for no system.
int32_t ParticleSystem_SetDepth(int32_t ps, float depth);
// Layer mode: the system's element is replaced by one at its depth.
void ParticleSystem_ApplyDepth(int32_t ps);
// Applies the queued depth changes in order and empties the queue (between
// the passes of a step, UpdateActiveLists).
void ParticleSystem_FlushDepthChanges();
void ParticleSystem_SetLayer(int32_t ps, int32_t layerId);
// The id of the layer the system is on, -1 for none.
int32_t ParticleSystem_GetLayer(int32_t ps);
// Room exit and entry (layer mode): systems leave their layers, those made
// for one room die with it, and the others land on the layer of the same
// name in the next room, or at their depth.
void ParticleSystem_RoomEnd();
void ParticleSystem_RoomStart();
void ParticleSystem_ClearParticles(int32_t ps);
int32_t ParticleSystem_ParticleCount(int32_t ps);

// ---- emitters ---------------------------------------------------------------------
int32_t ParticleEmitter_Create(int32_t ps);
void ParticleEmitter_Destroy(int32_t ps, int32_t em);
void ParticleEmitter_DestroyAll(int32_t ps);
bool ParticleEmitter_Exists(int32_t ps, int32_t em);
void ParticleEmitter_Clear(int32_t ps, int32_t em);
void ParticleEmitter_Region(int32_t ps, int32_t em, float xmin, float xmax, float ymin, float ymax, int32_t shape,
                            int32_t distribution);
void ParticleEmitter_Burst(int32_t ps, int32_t em, int32_t type, int32_t number);
void ParticleEmitter_Stream(int32_t ps, int32_t em, int32_t type, int32_t number);
// Existing emitters over all systems.
int32_t ParticleEmitter_Total();
// A float in [low, high) of the distribution (0 linear, 1 gaussian, 2
// inverse gaussian); low itself for an empty range.
float Particle_RandomInRange(float low, float high, int32_t distribution);

// ---- particles (particle_update.cpp) ---------------------------------------------
// Makes `number` particles of the type at (x, y); the colour form then gives
// each the colour.
void ParticleSystem_CreateParticles(int32_t ps, float x, float y, int32_t type, int32_t number);
void ParticleSystem_CreateParticlesColour(int32_t ps, float x, float y, int32_t type, int32_t colour,
                                          int32_t number);
void Particle_InitFromType(float x, float y, int32_t type, CParticle* p);
void Particle_ComputeColour(CParticle* p);
// One step of the system, whatever its automatic-update flag.
void ParticleSystem_Update(int32_t ps);
// One step of every system whose automatic update is on, in table order.
void ParticleSystem_UpdateAll();
void Particle_VectorToDirection(float vx, float vy, float* direction, float* speed);

// ---- drawing and shapes (particle_draw.cpp) ----------------------------------------
// Start-up: drops the built-in shape textures; each is made again at its
// first draw.
void Particle_Init();
// After the EMBI chunk: the game's own shape images, which win over the
// built-in ones.
void Particle_InitShapes();
// Start-up, before any game: empties the type and system tables.
void Particle_ResetTables();
// Shutdown: every system, type and shape texture.
void Particle_FreeAll();
// Draws particles first, first + step, ... up to but not including end.
void ParticleSystem_DrawParticles(int32_t ps, int32_t first, int32_t end, int32_t step);
// Draws all particles now, in the system's draw order.
void ParticleSystem_Draw(int32_t ps);
// ParticleSystem_Draw when the system draws itself (a layer's particle
// element).
void ParticleSystem_DrawAuto(int32_t ps);
// Older mode: the systems that draw themselves within 0.01 of the depth.
void ParticleSystem_DrawAtDepth(float depth);
// The largest depth among the systems that draw themselves, and the largest
// strictly below a depth; kParticleNoDepth when there is none.
constexpr float kParticleNoDepth = -1000000000.0f;
float ParticleSystem_GetMaxDepth();
float ParticleSystem_GetNextDepthBelow(float depth);

// Registers the particle built-ins (particle_functions.cpp).
void InitParticleFunctions();
