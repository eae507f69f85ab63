// with-statements over a room's instances: the order of the visits, break,
// and a return from inside a with-statement of a called script, which ends
// that statement (its list of instances with it) and leaves the caller's
// going on.
#include <algorithm>
#include <random>
#include <vector>

#include "vm/vm_exec.h"
#include "vm/vm_gather.h"
#include "world/world_fixture.h"

namespace {

using namespace listing;

class WithTest : public WorldTest {};

// with (OBJECT) { BODY } as the compiler emits it; `name` makes the labels.
std::string With(int32_t object, const std::string& name, const std::string& body) {
  return "push.i " + std::to_string(object) + "\npushenv " + name + "_end\n" + name + "_body:\n" + body + name +
         "_end:\npopenv " + name + "_body\n";
}

TEST_F(WithTest, VisitsBreaksAndReturnsFromInside) {
  game.header.roomOrder = {0};
  const int32_t thing = 0, pair = 1;
  GameObject("thing", {});
  GameObject("pair", {});
  // first_below_three(): with (thing) if (x < 3) return x * 10; return -1
  const std::string test = Var("x") + "push.d 3\nset.d.v mode=1\nbf s_next\n" + Var("x") +
                           "push.d 10\nmul.d.v\nret.v\ns_next:\n";
  game.AddScript(gamebuild::Script{
      "first_below_three", GameCode("first_below_three", With(thing, "s", test) + Num(-1) + "ret.v\n")});
  const std::string driver =
      // three instances: the last placed first, then back to the first
      With(thing, "a", Print(Var("x"))) + Print(Var("x")) +
      // two instances: in the order they were placed
      With(pair, "b", Print(Var("x"))) +
      // break out after the first visit
      "push.i 0\npushenv c_end\nc_body:\n" + Print(Var("x")) + "popenv types=0xf0\nb c_after\n"
      "c_end:\npopenv c_body\nc_after:\n" + Print(Var("x")) +
      // a script returning from inside its with over three, called inside a
      // with over two
      With(pair, "d", Print(Call("first_below_three")) + Print(Var("x"))) + Print(Var("x"));
  GameObject("driver", {{0, 0, driver}});
  gamebuild::Room room;
  room.name = "rm_with";
  for (int32_t x : {1, 2, 3}) room.instances.push_back(gamebuild::RoomInstance{x, 0, thing});
  for (int32_t x : {10, 20}) room.instances.push_back(gamebuild::RoomInstance{x, 0, pair});
  room.instances.push_back(gamebuild::RoomInstance{100, 0, 2});
  game.AddRoom(std::move(room));
  ASSERT_TRUE(Start());
  EXPECT_EQ(Printed(), (std::vector<std::string>{"3", "2", "1", "100",  // three
                                                 "10", "20",            // two
                                                 "3", "100",            // break
                                                 "20", "10", "20", "20", "100"}));
}

}  // namespace

// The with-gathering list: an instance gathered again moves to the end and
// is listed once; three or more drain into a block whose entry 0 is null,
// the last instance becoming self.
TEST(WithGatherTest, AnInstanceGatheredAgainIsListedOnceAtTheEnd) {
  CInstance* a = reinterpret_cast<CInstance*>(uintptr_t(0x100));  // (never read)
  CInstance* b = reinterpret_cast<CInstance*>(uintptr_t(0x200));
  CInstance* c = reinterpret_cast<CInstance*>(uintptr_t(0x300));
  VMGatherList list;
  VM_GatherAppend(list, a);
  VM_GatherAppend(list, b);
  EXPECT_FALSE(VM_GatherAdd(list, c));
  EXPECT_TRUE(VM_GatherAdd(list, a));
  EXPECT_TRUE(VM_GatherAdd(list, a)) << "the last already";
  ASSERT_EQ(VM_GatherSettle(list), 3);
  EXPECT_EQ(list.items[0], b);
  EXPECT_EQ(list.items[1], c);
  EXPECT_EQ(list.items[2], a);
  CInstance* block[3];
  VMExecState state{};
  EXPECT_EQ(VM_GatherDrain(list, block, &state), block + 3);
  EXPECT_EQ(block[0], nullptr);
  EXPECT_EQ(block[1], b);
  EXPECT_EQ(block[2], c);
  EXPECT_EQ(state.pSelf, static_cast<KXObjectBase*>(a));
  EXPECT_EQ(list.count, 0);
}

// Many instances gathered again, in any order and more than once (an
// object's list, then the pending lists naming most of them twice): the
// list ends as one that searches and moves would give, and drains so.
TEST(WithGatherTest, ManyGatheredAgainEndInTheOrderOfTheirLastAdd) {
  std::vector<CInstance*> all;
  for (uintptr_t i = 1; i <= 5000; ++i) all.push_back(reinterpret_cast<CInstance*>(i * 0x40));  // (never read)
  std::mt19937 rng(5);
  std::vector<CInstance*> pending;
  for (int i = 0; i < 12000; ++i) pending.push_back(all[rng() % all.size()]);
  for (int i = 0; i < 300; ++i) pending.push_back(reinterpret_cast<CInstance*>(uintptr_t(900000 + i) * 0x40));
  std::shuffle(pending.begin(), pending.end(), rng);
  // The model: a plain list, searched and moved.
  std::vector<CInstance*> model(all.begin(), all.begin() + 4000);
  VMGatherList list;
  for (CInstance* inst : model) VM_GatherAppend(list, inst);
  for (CInstance* inst : pending) {
    const auto at = std::find(model.begin(), model.end(), inst);
    const bool was = at != model.end();
    if (was) model.erase(at);
    model.push_back(inst);
    ASSERT_EQ(VM_GatherAdd(list, inst), was);
  }
  ASSERT_EQ(VM_GatherSettle(list), int(model.size()));
  EXPECT_TRUE(std::equal(model.begin(), model.end(), list.items));
  std::vector<CInstance*> block(model.size());
  VMExecState state{};
  EXPECT_EQ(VM_GatherDrain(list, block.data(), &state), block.data() + block.size());
  EXPECT_EQ(block[0], nullptr);
  EXPECT_TRUE(std::equal(model.begin(), model.end() - 1, block.begin() + 1));
  EXPECT_EQ(state.pSelf, static_cast<KXObjectBase*>(model.back()));
  EXPECT_EQ(list.count, 0);
}
