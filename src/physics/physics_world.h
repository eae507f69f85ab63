// CPhysicsWorld: a room's physics world, the kit's world plus what ties it
// to the room's instances: the contact records of the frame, the 32
// collision categories, the particle system with its group slots, the
// debug drawer, the update speed, iterations, pixel-to-metre scale and the
// paused flag. Owned by its room (world/room).
//
// Units: room pixels x scale = kit metres; an instance's image_angle is the
// body angle x -180/pi, while the body's own rotation (phy_rotation, joint
// limits, group angles) uses +degrees; one frame simulates 1/(room speed)
// seconds in sub-steps of 1/(update speed).
//
// The joints (physics/physics_joint), contacts (physics/physics_contacts),
// particles (physics/physics_particles) and debug drawing
// (physics/physics_debug_render) define their members of this class in
// their own files.
#pragma once
#include <cstdint>
#include <memory>

#include "base/status.h"

class b2Body;
class b2Contact;
class b2Fixture;
class b2Joint;
class b2World;
class CInstance;
class CPhysicsContactStack;
class CPhysicsDebugRender;
class CPhysicsFixture;
class CPhysicsMoveBuffer;
class CPhysicsObject;
class CPhysicsParticleSystem;
class CRunnerContactListener;
class IBuffer;
class PhysicsKitContactFilter;
struct PhysicsContactRecord;
struct PhysicsJoint;

// One collision category: the object that owns it (-1 free), its bit and
// the bits of the categories it collides with.
struct PhysicsCategory {
  int32_t object = -1;
  uint32_t category = 0;
  uint32_t mask = 0;
};

class CPhysicsWorld {
 public:
  static constexpr int32_t kCategoryCount = 32;

  CPhysicsWorld(float pixelToMetre, int32_t updateSpeed);
  // The settings of another world (update speed, iterations, scale,
  // gravity) with nothing in it.
  CPhysicsWorld(const CPhysicsWorld& other);
  CPhysicsWorld& operator=(const CPhysicsWorld&) = delete;
  ~CPhysicsWorld();
  static CPhysicsWorld* Clone(const CPhysicsWorld* other) { return new CPhysicsWorld(*other); }

  // Makes the contact listener and the debug drawer, empties the current
  // contact, the paused flag and the group slots, frees every category.
  void CreateListeners();

  // Wakes every dynamic body unless both are 0.
  void SetGravity(float x, float y);
  float GetScale() const { return m_scale; }
  // A scale that is not a positive finite number is taken as 0.1; one
  // outside kMinScale..kMaxScale as the nearer bound (reported), so that
  // pixels and metres turn into each other as finite numbers.
  void SetScale(float pixelToMetre);
  static constexpr float kMinScale = 1e-6f, kMaxScale = 1e6f;
  int32_t GetUpdateSpeed() const { return m_updateSpeed; }
  void SetUpdateSpeed(int32_t speed) { m_updateSpeed = speed; }
  int32_t GetIterations() const { return m_iterations; }
  // Kept within 1..kMaxIterations: every sub-step costs the count.
  void SetIterations(int32_t iterations);
  static constexpr int32_t kMaxIterations = 256;
  bool IsPaused() const { return m_paused; }
  void SetPaused(bool paused) { m_paused = paused; }
  b2World* Kit() const { return m_world; }

  // ---- the frame's update ----
  // One frame at room speed R: paths, dead bodies, the sub-steps, forces
  // cleared, instances written back, contacts dispatched.
  void Update(int32_t roomSpeed, bool advancePaths);
  void RemoveDeadBodies();
  // A body whose position, angle or velocities left the sane range (a
  // runaway sum of the kit's solver) goes back to where it was at the
  // frame's start (its angle to 0 when that is not finite) and stops, so no
  // infinity reaches its neighbours, the kit's tree or the instance.
  void StopRunawayBodies();
  void UpdateInstances();
  void UpdatePathInstances();

  // ---- bodies and fixtures (physics_world.cpp) ----
  // The fixture's id within the instance's body, or -1.
  int32_t BindFixture(CPhysicsFixture* fixture, CInstance* instance, float offsetX, float offsetY);
  // Destroys the object's joints and body in this world (the object stays,
  // without a body).
  void DestroyObjectBody(CPhysicsObject* object);
  static void DestroyBody(CPhysicsWorld* world, CPhysicsObject* object);
  // Frees the physics object of every instance whose body is in this world.
  void DestroyInstanceBodies();

  // ---- the kit's calls that change what its broad phase lists ----
  // Every such call goes through these; removals go through the move
  // buffer's scope (physics/physics_move_buffer), so that they stay linear
  // however much was made or moved in the frame.
  // SetTransform: moves the body (metres, radians).
  void MoveBody(b2Body* body, float x, float y, float angle);
  // SetType, to the kit's type (0 static, 1 kinematic, 2 dynamic); nothing
  // when the body has it.
  void SetBodyType(b2Body* body, int32_t kitType);
  // SetEnabled (a disabled body keeps its fixtures without their proxies).
  void SetBodyActive(b2Body* body, bool active);
  // The fixture's filter (PhysicsKit_SetFilter).
  void SetFixtureFilter(b2Fixture* fixture, uint32_t category, uint32_t mask, int16_t group);
  // Forgets the fixtures in the contact records, then destroys them:
  // `count` from `head` along the body's list.
  void DestroyFixtures(b2Body* body, b2Fixture* head, int32_t count);
  // Whether some fixture of a's body, with the body origin at (x, y) turned
  // by angle (metres, radians), overlaps some fixture of b's body.
  bool TestOverlap(CInstance* a, CInstance* b, float x, float y, float angle) const;

  // ---- collision categories ----
  int32_t AssignCategory(int32_t objectIndex);
  int32_t GetCategory(int32_t objectIndex);
  int32_t ChooseCategoryObject(int32_t objectIndex, int32_t partnerCount) const;
  void RefreshFilters();
  const PhysicsCategory& Category(int32_t slot) const { return m_categories[slot]; }

  // ---- contacts (physics_contacts.cpp) ----
  void AddContact(b2Contact* contact);
  void DispatchContacts();
  // Clears the fixture from every contact record (and the current one).
  void ForgetFixture(b2Fixture* fixture);
  // The current contact's points for an instance of its pair; the current
  // room's world answers (0 and false without one).
  static int32_t GetCollisionPointCount(CInstance* instance);
  static bool GetCollisionPoint(CInstance* instance, int32_t k, float* x, float* y);
  static bool GetCollisionNormal(CInstance* instance, int32_t k, float* x, float* y);
  int32_t CollisionPointCount(CInstance* instance) const;
  bool CollisionPoint(CInstance* instance, int32_t k, float* x, float* y, bool normal) const;

  // ---- joints (physics_joint.cpp); positions and lengths in metres ----
  int32_t CreateDistanceJoint(b2Body* a, b2Body* b, float x1, float y1, float x2, float y2, bool collide);
  int32_t CreateFrictionJoint(b2Body* a, b2Body* b, float x, float y, float maxForce, float maxTorque, bool collide);
  int32_t CreateGearJoint(b2Body* a, b2Body* b, PhysicsJoint* joint1, PhysicsJoint* joint2, float ratio);
  int32_t CreatePrismaticJoint(b2Body* a, b2Body* b, float x, float y, float axisX, float axisY, float lower,
                               float upper, bool limit, float maxForce, float speed, bool motor, bool collide);
  int32_t CreatePulleyJoint(b2Body* a, b2Body* b, float groundX1, float groundY1, float groundX2, float groundY2,
                            float localX1, float localY1, float localX2, float localY2, float ratio, bool collide);
  int32_t CreateRevoluteJoint(b2Body* a, b2Body* b, float x, float y, float lower, float upper, bool limit,
                              float maxTorque, float speed, bool motor, bool collide);
  int32_t CreateRopeJoint(b2Body* a, b2Body* b, float x1, float y1, float x2, float y2, float maxLength,
                          bool collide);
  int32_t CreateWeldJoint(b2Body* a, b2Body* b, float x, float y, float referenceAngle, float frequency,
                          float ratio, bool collide);
  int32_t CreateWheelJoint(b2Body* a, b2Body* b, float x, float y, float axisX, float axisY, bool motor,
                           float maxTorque, float speed, float frequency, float ratio, bool collide);
  bool DestroyJoint(int32_t id);

  // ---- particles (physics_particles.cpp); room pixels in and out ----
  CPhysicsParticleSystem* Particles() const { return m_particles.get(); }
  int32_t CreateParticle(uint32_t flags, float x, float y, float vx, float vy, int32_t colour, float alpha,
                         int32_t category);
  void DeleteParticle(int32_t index);
  void DeleteParticlesInCircle(float x, float y, float radius);
  void DeleteParticlesInBox(float x, float y, float halfWidth, float halfHeight);
  void DeleteParticlesInPolygon(const float* points, int32_t count);
  void BeginParticleGroup(uint32_t flags, uint32_t groupFlags, float x, float y, float angle, float vx, float vy,
                          float angularVelocity, int32_t colour, float alpha, float strength, int32_t category);
  void SetGroupCircle(float radius);
  void SetGroupBox(float halfWidth, float halfHeight);
  void SetGroupPolygon();
  void AddGroupPoint(float x, float y);
  int32_t EndParticleGroup();
  int32_t AllocGroupSlot();
  void DeleteParticleGroup(int32_t slot);
  void JoinParticleGroups(int32_t a, int32_t b);
  // Group reads: 0 for an empty or out-of-range slot.
  enum GroupRead { kGroupCount, kGroupFlags, kGroupMass, kGroupInertia, kGroupCentreX, kGroupCentreY,
                    kGroupVelocityX, kGroupVelocityY, kGroupAngularVelocity, kGroupX, kGroupY, kGroupAngle };
  double GroupValue(int32_t slot, GroupRead value) const;
  void SetGroupFlags(int32_t slot, uint32_t flags);
  void SetParticleFlags(int32_t index, uint32_t flags);
  void SetCategoryFlags(int32_t category, uint32_t flags);
  Status WriteParticleData(IBuffer* buffer, uint32_t fields, int32_t first, int32_t end) const;
  Status WriteGroupData(IBuffer* buffer, uint32_t fields, int32_t slot) const;
  void DrawParticles(uint32_t typeMask, int32_t category, int32_t sprite, int32_t frame) const;
  void DrawParticlesExt(uint32_t typeMask, int32_t category, int32_t sprite, int32_t frame, float xscale,
                        float yscale, float angle, int32_t colour, float alpha) const;
  int32_t GroupSlotCount() const { return m_groupSlotCount; }

  // ---- debug drawing (physics_debug_render.cpp) ----
  void DrawDebug(uint32_t flags);

 private:
  void Build(float gravityX, float gravityY);
  // The particle system's group in the slot, null for an empty slot (or one
  // whose group has ended: the system dropped it once it had no particles).
  struct PhysicsParticleGroup* SlotGroup(int32_t slot) const;

  // Fields, in order.
  std::unique_ptr<CPhysicsContactStack> m_contacts;
  PhysicsContactRecord* m_currentContact = nullptr;
  b2World* m_world = nullptr;  // owned
  std::unique_ptr<CPhysicsParticleSystem> m_particles;
  // Group slots: group ids of the particle system (never reused), -1 when
  // empty.
  int32_t* m_groupSlots = nullptr;
  int32_t m_groupSlotCount = 0;
  std::unique_ptr<CPhysicsDebugRender> m_debugRender;
  std::unique_ptr<CRunnerContactListener> m_listener;
  std::unique_ptr<PhysicsKitContactFilter> m_filter;
  int32_t m_updateSpeed;
  int32_t m_iterations = 10;
  float m_scale = 0.1f;
  bool m_paused = false;
  PhysicsCategory m_categories[kCategoryCount];
  std::unique_ptr<CPhysicsMoveBuffer> m_kitMoveBuffer;
};

// The frame's update of the room's world (a null world does nothing).
void PhysicsWorldUpdate(CPhysicsWorld* world, int32_t roomSpeed, bool advancePaths);
