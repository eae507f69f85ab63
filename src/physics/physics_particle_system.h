// CPhysicsParticleSystem: the liquid particles of one physics world, on a
// solver of our own that steps after each of the kit's sub-steps. Particles
// live in parallel arrays addressed by index; a destroyed particle is only
// flagged (zombie) and leaves at the end of the next step, when the later
// ones move down. A group is a run of consecutive particles; a group
// emptied that way ends unless its flags say it can be empty.
//
// Units are the kit's (metres, seconds). Particle flags (the values scripts
// pass): 0 water, 1 << 1 zombie, 1 << 2 wall (never moves), 1 << 3 spring,
// 1 << 4 elastic, 1 << 5 viscous, 1 << 6 powder, 1 << 7 tensile, 1 << 8
// colour mixing, 1 << 10 barrier; the other bits are kept and read back but
// move nothing. Group flags: 1 << 0 solid (pushed out of other groups),
// 1 << 1 rigid (moves as one body), 1 << 2 can be empty.
//
// Bonds are made when a group is made, among its own particles: a pair for
// each two closer than a diameter when either is a spring or barrier
// particle (a barrier pair only when its particles are walls, springs or
// elastic, or the group is rigid), keeping their distance; a triad for each
// triangle of the group's grid (each square cut from its top-right to its
// bottom-left corner) when one of the three is elastic, keeping their
// places about the triangle's middle. Springs pull a pair back to its
// distance, elastic triads back to their shape (turned as the particles
// turned), with a quarter of the difference a step times the group's
// strength (0 to 1); a bond acts by its particles' flags of the moment;
// tensile particles add surface tension; a particle of another group about
// to pass between a barrier pair within 2.5 steps is held at the line for
// the step and then gets its own velocity back.
//
// Each step: particle pairs closer than a diameter (found through cells of
// a diameter, sorted), particles touching fixtures, gravity, a speed limit
// of a diameter per step, viscosity, powder and surface tension, pressure,
// damping, elastic triads and springs (and the speed limit again), solid
// and rigid groups, wall particles, barriers, then a ray from each particle
// along its move against the fixtures (a hit stops it at the surface and
// pushes the body), the moves, colour mixing and the removal of zombies.
#pragma once
#include <box2d/box2d.h>

#include <cstdint>
#include <vector>

enum : uint32_t {
  PARTICLE_WATER = 0,
  PARTICLE_ZOMBIE = 1u << 1,
  PARTICLE_WALL = 1u << 2,
  PARTICLE_SPRING = 1u << 3,
  PARTICLE_ELASTIC = 1u << 4,
  PARTICLE_VISCOUS = 1u << 5,
  PARTICLE_POWDER = 1u << 6,
  PARTICLE_TENSILE = 1u << 7,
  PARTICLE_COLOUR_MIXING = 1u << 8,
  PARTICLE_BARRIER = 1u << 10,
  PARTICLE_GROUP_SOLID = 1u << 0,
  PARTICLE_GROUP_RIGID = 1u << 1,
  PARTICLE_GROUP_CAN_BE_EMPTY = 1u << 2,
};

struct PhysicsParticleColour {
  uint8_t r = 0, g = 0, b = 0, a = 0;
};

// A group: its particles are [first, last).
struct PhysicsParticleGroup {
  int32_t id = 0;
  int32_t first = 0, last = 0;
  uint32_t flags = 0;
  float strength = 1.0f;
  int32_t userData = 0;
  bool destroyAutomatically = true;
  // Where the group was made, moved and turned since for rigid groups.
  b2Vec2 position{0.0f, 0.0f};
  float angle = 0.0f;
};

// What a group is made from: the shape is filled with particles on a grid
// of 0.75 diameters.
struct PhysicsParticleGroupDef {
  uint32_t flags = 0;
  uint32_t groupFlags = 0;
  b2Vec2 position{0.0f, 0.0f};
  float angle = 0.0f;
  b2Vec2 linearVelocity{0.0f, 0.0f};
  float angularVelocity = 0.0f;
  PhysicsParticleColour colour;
  float strength = 1.0f;
  const b2Shape* shape = nullptr;
  bool destroyAutomatically = true;
  int32_t userData = 0;
};

// The group definition a world fills between begin and end (it keeps its
// values from one group to the next; begin overwrites all but the shape):
// a circle, a box, or a polygon of up to 8 points of its own.
struct PhysicsParticleGroupDraft {
  enum Shape { kNone, kCircle, kBox, kPolygon };
  PhysicsParticleGroupDef def;
  Shape shape = kNone;
  b2CircleShape circle;
  b2PolygonShape polygon;  // the box, or the polygon made from the points at the end
  b2Vec2 points[b2_maxPolygonVertices];
  int32_t pointCount = 0;
};

class CPhysicsParticleSystem {
 public:
  // A ceiling on particles when no maximum count is set: a shape too large
  // to fill stops there.
  static constexpr int32_t kParticleCeiling = 1 << 20;

  // Index of the new particle; -1 at the maximum count.
  int32_t CreateParticle(uint32_t flags, b2Vec2 position, b2Vec2 velocity, PhysicsParticleColour colour,
                         int32_t userData, int32_t group = -1);
  // Flags the particle to leave at the end of the next step.
  void DestroyParticle(int32_t index);
  // Flags every particle inside the shape placed by the transform.
  void DestroyParticlesInShape(const b2Shape& shape, const b2Transform& xf);
  // The new group's id, -1 when none was made (no shape).
  int32_t CreateGroup(const PhysicsParticleGroupDef& def);
  // The group of that id, null once it has ended (ids are never reused).
  PhysicsParticleGroup* FindGroup(int32_t id);
  const PhysicsParticleGroup* FindGroup(int32_t id) const;
  // Moves b's particles into a (b ends).
  void JoinGroups(int32_t idA, int32_t idB);
  // Flags the group's particles (the group ends with them unless it may be
  // empty).
  void DestroyGroupParticles(int32_t id);

  // Group statistics over its particles (0 for an empty group).
  float GroupMass(const PhysicsParticleGroup& g) const;
  float GroupInertia(const PhysicsParticleGroup& g) const;
  b2Vec2 GroupCentre(const PhysicsParticleGroup& g) const;
  b2Vec2 GroupLinearVelocity(const PhysicsParticleGroup& g) const;
  float GroupAngularVelocity(const PhysicsParticleGroup& g) const;

  // One step of dt seconds against the world's fixtures and gravity.
  void Step(b2World* world, float dt);

  int32_t Count() const { return int32_t(m_positions.size()); }
  int32_t MaxCount() const { return m_maxCount; }
  // 0: no maximum (the ceiling above holds).
  void SetMaxCount(int32_t count) { m_maxCount = count < 0 ? 0 : count; }
  float Radius() const { return m_radius; }
  // Values the solver cannot run with are refused: not finite, a radius
  // below kMinRadius, or a particle mass (or its inverse) beyond 1e18.
  void SetRadius(float radius);
  static constexpr float kMinRadius = 1e-9f;
  float Density() const { return m_density; }
  void SetDensity(float density);
  // The damping as set (read back as it was set); a step takes it within
  // 0 to 1.
  float Damping() const { return m_damping; }
  void SetDamping(float damping);
  float GravityScale() const { return m_gravityScale; }
  void SetGravityScale(float scale);
  float ParticleMass() const;

  PhysicsParticleGroupDraft m_draft;

  // The per-particle arrays, Count() long.
  std::vector<b2Vec2> m_positions;
  std::vector<b2Vec2> m_velocities;
  std::vector<uint32_t> m_flags;
  std::vector<PhysicsParticleColour> m_colours;
  std::vector<int32_t> m_userData;
  std::vector<int32_t> m_groupIds;  // -1 for none

 private:
  struct Contact {
    int32_t a, b;
    float weight;
    b2Vec2 normal;  // from a to b
  };
  struct BodyContact {
    int32_t index;
    b2Body* body;
    float weight;
    float mass;
    b2Vec2 normal;  // from the particle into the body
  };
  struct Proxy {
    uint64_t tag;
    int32_t index;
  };
  // Bonds of a group's particles (indices follow the particles as they move
  // down or turn). What a bond does follows its particles' flags as they
  // are at each step: a flag set or cleared later takes effect.
  struct Pair {
    int32_t a, b;
    float strength;
    float distance;
  };
  struct Triad {
    int32_t a, b, c;
    float strength;
    b2Vec2 pa, pb, pc;  // about the triangle's middle when made
  };
  // A particle's own velocity, given back after the moves.
  struct Restore {
    int32_t index;
    b2Vec2 velocity;
  };

  float Diameter() const { return 2.0f * m_radius; }
  int32_t GroupIndex(int32_t id) const;
  uint64_t CellTag(b2Vec2 p) const;
  // Calls visit(index) for every particle whose cell lies in the cells the
  // box covers.
  template <typename Visit>
  void ForEachProxyNear(const b2AABB& box, Visit&& visit) const;
  void FindContacts();
  void FindBodyContacts(b2World* world);
  void SolveRigid(PhysicsParticleGroup& g, float dt);
  // The speed limit: no particle moves more than sqrt(critical2) a second.
  void LimitVelocities(float critical2);
  void SolveTensile(float critical);
  void SolveElastic(float dt);
  void SolveSpring(float dt);
  void SolveBarrier(float dt);
  // The bonds among the particles [first, end) of a new group; grid holds
  // the index of the particle at each column and row (-1 none).
  void MakeBonds(int32_t first, int32_t end, const std::vector<int32_t>& grid, int64_t columns, int64_t rows,
                 const PhysicsParticleGroup& group);
  void SolveCollision(b2World* world, float dt);
  void RemoveZombies();
  // Rotates [start, end) of every array so that mid comes first, moving the
  // group ranges with it (groups never straddle the three points).
  void RotateParticles(int32_t start, int32_t mid, int32_t end);
  void AppendParticle(uint32_t flags, b2Vec2 position, b2Vec2 velocity, PhysicsParticleColour colour,
                      int32_t userData, int32_t group);

  std::vector<PhysicsParticleGroup> m_groups;  // in order of their runs
  int32_t m_nextGroupId = 0;
  int32_t m_maxCount = 0;
  float m_radius = 1.0f;
  float m_density = 1.0f;
  float m_damping = 1.0f;
  float m_gravityScale = 1.0f;

  // Scratch of each step, kept between steps.
  std::vector<Proxy> m_proxies;
  std::vector<Contact> m_contacts;
  std::vector<BodyContact> m_bodyContacts;
  std::vector<float> m_weights;
  std::vector<float> m_pressures;
  std::vector<int32_t> m_before;
  std::vector<b2Vec2> m_accumulation;
  std::vector<Restore> m_restores;

  std::vector<Pair> m_pairs;
  std::vector<Triad> m_triads;
};
