// Objects read from OBJT: fields by header version, inherited and widened
// events, the per-event object lists and the collision tables.
#include <pthread.h>

#include <functional>

#include "world_fixture.h"
#include "world/instance_world.h"

namespace {

using BuiltObject = gamebuild::Object;
using gamebuild::ObjectEvent;

// Tests describe a game through Add, turn it into runtime objects with Load and then query those
// objects. Tests that replace game with a fresh builder also call ExitCode again before adding
// events, because code_ was obtained for the builder that was just thrown away.
class ObjectTest : public WorldTest {
 protected:
  int32_t code_ = -1;
  void SetUp() override {
    WorldTest::SetUp();
    code_ = ExitCode("event_code");
  }
  // Returns the index the builder gives the object. Indices follow the order of adding, from 0, so
  // a test may name a parent or a collision partner by an index it has not added yet.
  int32_t Add(const std::string& name, int32_t parent, std::vector<std::pair<int32_t, int32_t>> events) {
    BuiltObject o;
    o.name = name;
    o.parent = parent;
    for (auto [type, subtype] : events) o.events.push_back(ObjectEvent{type, subtype, code_});
    return game.AddObject(std::move(o));
  }
  // Gives the index of the object that defines the event found, which is an ancestor's index when
  // the event is inherited. -99 stands for no event and cannot be mistaken for an index. The
  // object itself must exist, as its pointer is used unchecked.
  static int32_t Owner(int32_t object, int32_t type, int32_t subtype) {
    CEvent* e = Object_FindByIndex(object)->FindEvent(type, subtype);
    return e ? e->m_owner : -99;
  }
};

TEST_F(ObjectTest, RecordFieldsEmptySlotsAndTheInternalObject) {
  BuiltObject o;
  o.name = "obj_wall";
  o.sprite = int32_t(0x80000003u);  // bit 31 is the overlay's marker, 3 the sprite
  o.solid = true;
  o.visible = false;
  o.persistent = true;
  o.depth = -20;
  o.mask = 5;
  game.AddObject(o);
  game.objects.emplace_back();  // offset 0: no object at index 1
  BuiltObject unnamed;
  // -1 also has bit 31 set, so the loader must keep it whole: clearing the marker bit as it does
  // for obj_wall would leave 0x7FFFFFFF instead of no sprite.
  unnamed.sprite = -1;
  game.AddObject(unnamed);
  ASSERT_TRUE(Load());

  CObject* wall = Object_FindByIndex(0);
  ASSERT_NE(wall, nullptr);
  EXPECT_STREQ(wall->m_pName, "obj_wall");
  EXPECT_EQ(wall->m_spriteIndex, 3);
  EXPECT_NE(Object_GlobalMarker(), 0u);
  // Masked to the three flags under test, so that other bits the loader sets in m_flags do not
  // matter.
  EXPECT_EQ(wall->m_flags & (OBJECT_SOLID | OBJECT_VISIBLE | OBJECT_PERSISTENT), OBJECT_SOLID | OBJECT_PERSISTENT);
  EXPECT_EQ(wall->m_depth, -20);
  EXPECT_EQ(wall->m_maskIndex, 5);
  EXPECT_FALSE(Object_Exists(1));
  EXPECT_STREQ(Object_GetName(1), "<undefined>");
  EXPECT_EQ(Object_FindByIndex(2)->m_spriteIndex, -1);
  EXPECT_EQ(Object_GetName(2), nullptr) << "an empty name is no name";
  EXPECT_EQ(Object_FindByName(""), -1);
  EXPECT_EQ(Object_FindByName("obj_wall"), 0);
  // The internal object takes the chunk's count as its index.
  EXPECT_EQ(Object_InternalIndex(), 3);
  EXPECT_STREQ(Object_GetName(3), "__KXInternalObject__3");
  // Three table slots, the empty one included, plus the internal object.
  EXPECT_EQ(Object_Count(), 4);
  // Only the fixed start of the message is compared, since the measured time differs from run to
  // run.
  EXPECT_NE(debug.text.find("Collision Event time(microsecs)="), std::string::npos);
}

TEST_F(ObjectTest, PhysicsBlockByHeaderVersion) {
  // The same record is written for each version, with friction 0.75, awake false and three
  // vertices. Only version 15 gives these back; version 8 yields 0.2 and awake, version 5 yields 0
  // and not awake, so those values cannot come from the record.
  struct {
    int version;
    float friction;
    bool awake, physics;
  } cases[] = {{5, 0.0f, false, false}, {8, 0.2f, true, true}, {15, 0.75f, false, true}};
  for (const auto& c : cases) {
    game = gamebuild::GameBuilder();
    game.header.version = uint8_t(c.version);
    code_ = ExitCode("event_code");
    BuiltObject o;
    o.name = "ball";
    o.usesPhysics = true;
    o.shape = 1;
    o.friction = 0.75f;
    o.awake = false;
    o.vertices = {{1, 2}, {3, 4}, {5, 6}};
    o.events.push_back(ObjectEvent{0, 0, code_});
    game.AddObject(o);
    ASSERT_TRUE(Load()) << c.version;
    CObject* ball = Object_FindByIndex(0);
    EXPECT_EQ(ball->m_usesPhysics, c.physics) << c.version;
    EXPECT_FLOAT_EQ(ball->m_friction, c.friction) << c.version;
    EXPECT_EQ(ball->m_awake, c.awake) << c.version;
    EXPECT_EQ(ball->m_vertexCount, c.physics ? 3 : 0) << c.version;
    // The event block is found after the physics block in every version.
    EXPECT_TRUE(ball->HasEvent(0, 0)) << c.version;
    // Each round loads another game into the same global tables, so what this round loaded is
    // released first.
    Object_FreeAll();
    GameData_Free();
    Code_Function_Clear();
  }
}

TEST_F(ObjectTest, NearestAncestorsEventsAreInherited) {
  // Subtype 11 is defined by both grand and parent, and 12 by grand alone. The child therefore has
  // to stop at parent for 11 but look past it for 12.
  int32_t grand = Add("grand", -1, {{7, 12}, {7, 11}});
  int32_t parent = Add("parent", grand, {{7, 10}, {7, 11}});
  int32_t child = Add("child", parent, {{7, 10}});
  ASSERT_TRUE(Load());
  EXPECT_EQ(Owner(child, 7, 10), child) << "own events are never replaced";
  EXPECT_EQ(Owner(child, 7, 11), parent) << "the nearest ancestor wins";
  EXPECT_EQ(Owner(child, 7, 12), grand);
  // FindOwnEvent leaves out inherited events, while FindEvent, used by Owner, returns them.
  EXPECT_EQ(Object_FindByIndex(child)->FindOwnEvent(7, 11), nullptr);
  EXPECT_TRUE(Object_FindByIndex(child)->IsDescendantOf(grand));
  EXPECT_FALSE(Object_FindByIndex(child)->IsDescendantOf(child));
  EXPECT_FALSE(Object_FindByIndex(grand)->IsDescendantOf(child));

  // Dropping the inherited events leaves 10, which the child defines itself; 11 and 12 are then no
  // longer found.
  Object_FindByIndex(child)->RemoveInheritedEvents();
  EXPECT_EQ(Owner(child, 7, 10), child);
  EXPECT_EQ(Owner(child, 7, 11), -99);
  EXPECT_EQ(Owner(child, 7, 12), -99);
}

TEST_F(ObjectTest, CollisionEventsWidenToTheOtherObjectsDescendants) {
  // P <- C <- D; A collides with P (and in the second game also with C).
  for (bool ownWithC : {false, true}) {
    game = gamebuild::GameBuilder();
    code_ = ExitCode("event_code");
    int32_t p = Add("P", -1, {});
    int32_t c = Add("C", p, {});
    int32_t d = Add("D", c, {});
    // The subtype of a collision event (type 4) is the index of the other object.
    std::vector<std::pair<int32_t, int32_t>> events = {{4, p}};
    if (ownWithC) events.push_back({4, c});
    int32_t a = Add("A", -1, events);
    ASSERT_TRUE(Load());
    CObject* obj = Object_FindByIndex(a);
    CEvent* withP = obj->FindEvent(4, p);
    ASSERT_NE(withP, nullptr);
    if (!ownWithC) {
      // Pointers are compared: the widened entries for C and D are the very event A has with P,
      // not copies of it.
      EXPECT_EQ(obj->FindEvent(4, c), withP);
      EXPECT_EQ(obj->FindEvent(4, d), withP);
    } else {
      EXPECT_NE(obj->FindEvent(4, c), withP);
      EXPECT_EQ(obj->FindEvent(4, d), obj->FindEvent(4, c)) << "D runs the event with its nearest ancestor C";
    }
    Object_FreeAll();
    GameData_Free();
    Code_Function_Clear();
  }
}

// A parent cycle (which the tool never writes, and object_set_parent
// refuses) is damage: the file is refused with the cycle named, wherever
// the walk comes into it, rather than loaded with a parent dropped.
TEST_F(ObjectTest, AParentCycleRefusesTheFileNamingTheCycle) {
  struct Case {
    std::vector<std::pair<std::string, int32_t>> objects;  // name, parent
    // Text that must occur somewhere in the error message.
    const char* named;
  };
  // The object named is the one whose parent link leads back to an object already walked. In the
  // second case the walk goes 0, 2, 1, and object 1 points back to 2, so object 1 is reported and
  // the cycle is printed from c, without tail.
  const Case cases[] = {
      {{{"a", 1}, {"b", 0}, {"c", 0}}, "object 1: parent index 0 makes it its own ancestor: its parents form a "
                                       "cycle (a -> b -> a)"},
      // reached from outside: 0 hangs below the cycle of 1 and 2
      {{{"tail", 2}, {"b", 2}, {"c", 1}}, "object 1: parent index 2 makes it its own ancestor: its parents form a "
                                          "cycle (c -> b -> c)"},
      {{{"self", 0}}, "object 0: parent index 0 makes it its own ancestor: its parents form a cycle (self -> self)"},
  };
  for (const Case& c : cases) {
    game = gamebuild::GameBuilder{};
    code_ = ExitCode("event_code");
    for (const auto& [name, parent] : c.objects) Add(name, parent, {{7, 10}});
    // Emptied so that a match cannot come from the previous case's message.
    error.text.clear();
    EXPECT_FALSE(Load());
    EXPECT_TRUE(g_GameData.damaged);
    EXPECT_NE(error.text.find(c.named), std::string::npos) << error.text;
    Object_FreeAll();
    GameData_Free();
  }
}

// Runs work on a thread with a native stack of the given size.
void RunOnStack(size_t bytes, const std::function<void()>& work) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, bytes);
  pthread_t thread;
  // A lambda without captures converts to the plain function pointer pthread_create takes, so work
  // travels through the void pointer instead.
  auto run = [](void* w) -> void* {
    (*static_cast<const std::function<void()>*>(w))();
    return nullptr;
  };
  // A failed assertion returns from this helper only, not from the test. The caller notices
  // because its result variable was never set.
  ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&work)), 0);
  // The thread uses work and the caller's locals by reference, so it must have ended before this
  // function returns.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

TEST_F(ObjectTest, AParentChainDeeperThanTheNativeStackLoads) {
  // 8,000 objects in one chain, each the parent of the one before it (so
  // every object's ancestors come after it in the table); the root has an
  // event to inherit and the last object collides with the root, which
  // widens to every object of the chain. Loading and marking the chain
  // tracked run on a 2 MB stack.
  constexpr int32_t kChain = 8000;
  // Object i has parent i + 1, up to object 7999, which has none. Object 0 is thus 7999 links away
  // from the event it inherits.
  for (int32_t i = 0; i < kChain; ++i) {
    std::vector<std::pair<int32_t, int32_t>> events = {{3, 0}};
    if (i + 1 == kChain) events.push_back({7, 10});
    Add("chain" + std::to_string(i), i + 1 < kChain ? i + 1 : -1, events);
  }
  const int32_t root = kChain - 1;
  const int32_t hitter = Add("hitter", -1, {{4, root}});
  bool loaded = false;
  RunOnStack(2 << 20, [&] {
    loaded = Load();
    if (loaded) Object_FindByIndex(root)->MarkTreeTracked();
  });
  ASSERT_TRUE(loaded);
  EXPECT_EQ(Owner(0, 7, 10), root) << "the deepest object inherits from the root";
  EXPECT_EQ(Owner(0, 3, 0), 0);
  EXPECT_TRUE(Object_FindByIndex(0)->IsDescendantOf(root));
  CEvent* withRoot = Object_FindByIndex(hitter)->FindEvent(4, root);
  ASSERT_NE(withRoot, nullptr);
  // A sample of the chain: its deepest two objects, one in the middle and the one directly below
  // the root.
  for (int32_t i : {0, 1, kChain / 2, root - 1}) {
    EXPECT_EQ(Object_FindByIndex(hitter)->FindEvent(4, i), withRoot) << i;
    EXPECT_TRUE(Object_FindByIndex(i)->m_flags & OBJECT_TREE_TRACKED) << i;
    EXPECT_TRUE(Object_FindByIndex(i)->m_flags & OBJECT_EVENTS_WIDENED) << i;
  }
  EXPECT_FALSE(Object_FindByIndex(hitter)->m_flags & OBJECT_TREE_TRACKED) << "not a descendant";
}

TEST_F(ObjectTest, EventListsHoldObjectsInRisingOrderWithinTheirRanges) {
  // Zero defines events of types 11 and 12 and subtype 13 of type 2, so the empty lists expected
  // below come from the list ranges and not from missing events.
  Add("zero", -1, {{3, 0}, {2, 13}, {11, 0}, {12, 0}, {8, 64}});
  Add("one", -1, {{3, 0}, {4, 0}, {2, 12}});
  Add("two", 0, {});  // inherits zero's step event
  ASSERT_TRUE(Load());
  Object_BuildEventLists();
  // Copies the list into a vector so that length, contents and order are compared at once.
  auto list = [](int32_t t, int32_t s) {
    const ObjectEventList& l = Object_EventList(t, s);
    return std::vector<int32_t>(l.indices, l.indices + l.count);
  };
  EXPECT_EQ(list(3, 0), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(list(2, 12), (std::vector<int32_t>{1}));
  EXPECT_TRUE(list(2, 13).empty()) << "alarm lists end at subtype 12";
  EXPECT_TRUE(list(4, 0).empty()) << "collisions have no lists";
  EXPECT_TRUE(list(11, 0).empty());
  EXPECT_TRUE(list(12, 0).empty());
  EXPECT_EQ(list(8, 64), (std::vector<int32_t>{0, 2}));
}

TEST_F(ObjectTest, CollisionTables) {
  // Version 11 makes the pair with no option bit set; version 15 makes it only when bit 57 of the
  // option mask is set.
  struct {
    int version;
    int64_t optionMask;
    int32_t pairs;
  } cases[] = {{11, 0, 1}, {15, 0, 0}, {15, int64_t(1) << 57, 1}};
  for (const auto& c : cases) {
    game = gamebuild::GameBuilder();
    game.header.version = uint8_t(c.version);
    game.header.optionMask = c.optionMask;
    code_ = ExitCode("event_code");
    // Index 1 is b, which is added next; b in turn names a as 0. The two events describe one
    // meeting, so they must fold into a single pair.
    int32_t a = Add("a", -1, {{4, 1}});
    int32_t b = Add("b", -1, {{4, 0}});
    int32_t quiet = Add("quiet", -1, {});
    ASSERT_TRUE(Load());
    Object_BuildEventLists();
    EXPECT_EQ(Object_CollisionPairCount(), c.pairs) << "two objects colliding with each other make one pair";
    if (c.pairs) {
      EXPECT_EQ(Object_CollisionPairs()[0].a, a);
      EXPECT_EQ(Object_CollisionPairs()[0].b, b);
    }
    // The interest flag does not depend on the pair table: it is expected even in the case that
    // builds no pairs.
    EXPECT_TRUE(Object_FindByIndex(a)->m_flags & OBJECT_COLLISION_INTEREST);
    EXPECT_TRUE(Object_FindByIndex(b)->m_flags & OBJECT_COLLISION_INTEREST);
    EXPECT_FALSE(Object_FindByIndex(quiet)->m_flags & OBJECT_COLLISION_INTEREST);
    Object_FreeEventLists();
    Object_FreeAll();
    GameData_Free();
    Code_Function_Clear();
  }
}

TEST_F(ObjectTest, InstanceListsFollowTheParents) {
  int32_t parent = Add("parent", -1, {});
  int32_t child = Add("child", parent, {});
  ASSERT_TRUE(Load());
  // The child's instance is made first, so it must come first in the parent's combined list
  // although the parent has an instance of its own.
  CInstance* a = CInstance_New(0, 0, 100001, child, true);
  CInstance* b = CInstance_New(0, 0, 100002, parent, true);
  CObject* p = Object_FindByIndex(parent);
  CObject* c = Object_FindByIndex(child);
  EXPECT_EQ(c->m_instances.Count(), 1);
  EXPECT_EQ(p->m_instances.Count(), 1);
  EXPECT_EQ(p->m_instancesWithDescendants.Count(), 2);
  EXPECT_EQ(p->m_instancesWithDescendants.First()->item, a) << "in the order the instances joined";
  // Removing the instance from its object also takes it out of the ancestor's combined list, which
  // goes from 2 to 1 and keeps b.
  CObject::RemoveInstance(c, a);
  EXPECT_EQ(p->m_instancesWithDescendants.Count(), 1);
  EXPECT_EQ(c->m_instancesWithDescendants.Count(), 0);
  delete a;
  delete b;
}

}  // namespace
