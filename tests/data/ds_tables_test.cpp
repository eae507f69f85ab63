// The tables, the native builders, the destroy-on-clear rule with its guard
// against cycles, and the collector's view of the containers.
#include "data/ds_tables.h"

#include <cstdarg>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "data/ds_fixture.h"
#include "data/ds_functions.h"
#include "data/ds_gc_proxy.h"
#include "data/ds_grid.h"
#include "data/ds_list.h"
#include "data/ds_map.h"
#include "data/ds_nesting.h"
#include "data/ds_priority.h"
#include "data/ds_queue.h"
#include "data/ds_stack.h"
#include "data/async_requests.h"

namespace {

using DSTables = DSTest;

// A new structure takes the lowest free index, so destroying list 1 makes 1 the next index given
// out, ahead of 3. An index held by a script can therefore come to mean a different structure
// after a destroy.
TEST_F(DSTables, FreedIndicesAreReusedLowestFirstAndTablesGrowBy16) {
  EXPECT_EQ(DS_ListCreate(), 0);
  EXPECT_EQ(DS_ListCreate(), 1);
  EXPECT_EQ(DS_ListCreate(), 2);
  EXPECT_EQ(Error("ds_list_destroy", 1), "<no error>");
  EXPECT_EQ(DS_ListCreate(), 1);
  EXPECT_EQ(DS_MapCreate(), 0) << "each type counts its own indices";
  std::vector<int32_t> capacities;
  // Indices 3 to 32 are created here. The capacity is recorded only when it changes: 16 at first,
  // 32 once index 16 is needed and 48 once index 32 is needed. That leaves 33 live lists.
  for (int i = 3; i < 33; ++i) {
    DS_ListCreate();
    if (capacities.empty() || capacities.back() != g_DsTables.lists.capacity)
      capacities.push_back(g_DsTables.lists.capacity);
  }
  EXPECT_EQ(capacities, (std::vector<int32_t>{16, 32, 48}));
  EXPECT_EQ(DS_CountLiveLists(), 33);
}

TEST_F(DSTables, MapsFromPairsKeepTheFirstKeyAndPreferTexts) {
  // Each entry is a key, a number and a text, and a null text selects the number. The second "a"
  // is dropped, so the value stays 1.
  const int32_t a = DS_MapCreateFromPairs(2, "a", 1.0, nullptr, "a", 2.0, nullptr);
  ASSERT_EQ(DS_MapGet(a)->Size(), 1);
  RValue key = Text("a");
  EXPECT_EQ(Show(DS_MapGet(a)->Find(&key)->value), "1");
  // With both a number and a text given, the text is stored and 5.0 is ignored.
  const int32_t b = DS_MapCreateFromPairs(1, "n", 5.0, "x");
  RValue n = Text("n");
  EXPECT_EQ(Show(DS_MapGet(b)->Find(&n)->value), "x");
  RValue_Free(&key);
  RValue_Free(&n);
}

TEST_F(DSTables, NativeAddsAnswerFalseForMapsThatDoNotExist) {
  const int32_t m = DS_MapCreate();
  EXPECT_TRUE(DS_MapPutReal(m, "r", 1));
  EXPECT_FALSE(DS_MapPutReal(m, "r", 2)) << "the first value wins";
  // A null text is accepted as a value, whereas a null key is refused below.
  EXPECT_TRUE(DS_MapPutString(m, "s", nullptr));
  EXPECT_FALSE(DS_MapPutString(m + 1, "s", "x"));
  EXPECT_FALSE(DS_MapPutReal(-1, "s", 1));
  // DS_MapPutReal reports whether it added the entry, while DS_MapTryAddReal reports whether the
  // key is there afterwards. Neither replaces the 1 stored first.
  EXPECT_TRUE(DS_MapTryAddReal(m, "r", 3)) << "present: true, old value kept";
  EXPECT_FALSE(DS_MapTryAddReal(m, nullptr, 3));
  EXPECT_FALSE(DS_MapTryAddReal(7, "r", 3));
  RValue r = Text("r");
  EXPECT_EQ(Show(DS_MapGet(m)->Find(&r)->value), "1");
  DS_MapDestroyIndex(m);
  DS_MapDestroyIndex(m);   // already gone
  DS_MapDestroyIndex(-4);  // never a map: native callers are not scripts
  EXPECT_FALSE(DS_MapTryAddReal(m, "r", 3));
  EXPECT_EQ(DS_GridCreate(-1, 2), -1);
  // The product is 2^40 cells, too many for a 32-bit count, so the request is refused with -1 like
  // a negative size.
  EXPECT_EQ(DS_GridCreate(1 << 20, 1 << 20), -1);
  const int32_t g = DS_GridCreate(2, 2);
  DS_GridSetString(g, 5, 0, "outside");  // ignored
  DS_GridSetString(g, 1, 1, "in");
  EXPECT_EQ(Show(*g_DsTables.grids.At(g)->Cell(1, 1)), "in");
  RValue_Free(&r);
}

TEST_F(DSTables, NativeQueueAndListBuilders) {
  const int32_t q = DS_QueueCreate();
  // Queue entries have no key: each is a number and a text, with the number used when the text is
  // null. This queues 1.5 and then "text".
  DS_QueueEnqueueValues(q, 2, 1.5, (const char*)nullptr, 0.0, "text");
  DS_QueueEnqueueValues(-1, 1, 1.0, (const char*)nullptr);
  EXPECT_EQ(DS_QueueSize(q), 2);
  EXPECT_EQ(DS_QueueSize(-1), 0);
  RValue out = RValue_Real(0);
  DS_QueueDequeue(q, &out);
  EXPECT_EQ(Show(out), "1.50");
  DS_QueueDequeue(q, &out);
  EXPECT_EQ(Show(out), "text");
  RValue_Free(&out);
  const int32_t l = DS_ListCreate();
  // 2^40 does not fit in 32 bits, and the kind check shows the value is stored as a 64-bit
  // integer, not turned into a real.
  DS_ListAddInt64(l, 1LL << 40);
  EXPECT_EQ(g_DsTables.lists.At(l)->Get(0)->Kind(), uint32_t(KIND_INT64));
  EXPECT_EQ(ErrorOf([] { DS_ListAddInt64(99, 1); }), "Data structure with index does not exist.");
  const int32_t m = DS_MapCreate();
  DS_MapAddString(m, "s", "v");
  DS_MapAddInt64(m, "i", 7);
  // Unlike adding the list's index as a plain number, this makes the map the owner of the list, so
  // clearing the map destroys it.
  DS_MapAddList(m, "l", l);
  EXPECT_EQ(DS_MapGet(m)->Size(), 3);
  DS_MapClear(m);
  EXPECT_EQ(g_DsTables.lists.At(l), nullptr) << "the list belonged to the map";
}

TEST_F(DSTables, ClearingDestroysOwnedStructuresAndWhatTheyOwn) {
  // Four maps are created so that the last has index 3, a number the bystander list can also hold
  // as an ordinary value.
  for (int i = 0; i < 4; ++i) DS_MapCreate();
  const int32_t inner = DS_ListCreate();
  DS_MapAddList(3, "inner", inner);
  const int32_t owner = DS_ListCreate(), bystander = DS_ListCreate();
  // This builds a chain in which the owner list owns map 3 and map 3 owns the inner list. Clearing
  // the owner must therefore destroy both.
  DS_ListAddMap(owner, 3);
  RValue three = RValue_Real(3);
  // Ownership is a mark on the stored value, not a property of the number, so clearing this list
  // must leave map 3 alive.
  g_DsTables.lists.At(bystander)->Add(&three);  // the same number, not owned
  g_DsTables.lists.At(bystander)->Clear();
  EXPECT_NE(DS_MapGet(3), nullptr);
  g_DsTables.lists.At(owner)->Clear();
  EXPECT_EQ(DS_MapGet(3), nullptr);
  EXPECT_EQ(g_DsTables.lists.At(inner), nullptr);
  EXPECT_EQ(DS_CountLiveMaps(), 3);
  EXPECT_EQ(DS_NewMapSlot(), 3) << "the freed slot is the next map's";
}

TEST_F(DSTables, ALongChainOfOwnedListsIsDestroyedWithoutRecursion) {
  const int kDepth = 20000;  // far deeper than a recursive destruction's stack allows
  int32_t previous = DS_ListCreate();
  const int32_t first = previous;
  for (int i = 1; i < kDepth; ++i) {
    const int32_t next = DS_ListCreate();
    // Each list holds one value, the index of the next list, so destroying the first has to follow
    // 19,999 links.
    RValue v = RValue_Real(next);
    g_DsTables.lists.At(previous)->Add(&v);
    // The ownership mark is set directly on the stored value's kind, without going through
    // ds_list_mark_as_list and its nesting check.
    g_DsTables.lists.At(previous)->Get(0)->kind |= DS_NESTED_LIST;
    previous = next;
  }
  EXPECT_EQ(Error("ds_list_destroy", first), "<no error>");
  EXPECT_EQ(DS_CountLiveLists(), 0);
}

TEST_F(DSTables, NestingAStructureInsideItselfIsRefused) {
  const int32_t m = DS_MapCreate(), inner = DS_MapCreate();
  const std::string refused = "Unable to nest a data structure inside itself";
  // The shortest cycle: a map that would own itself.
  EXPECT_EQ(Error("ds_map_add_map", m, "self", m), refused);
  EXPECT_EQ(Real("ds_map_add_map", m, "inner", inner), 1);
  // Map m already owns inner, so adding m to inner would close the loop m, inner, m. The check has
  // to follow ownership through the nested structures, not just compare the two indices.
  EXPECT_EQ(Error("ds_map_add_map", inner, "outer", m), refused) << "a cycle two deep";
  EXPECT_EQ(Error("ds_map_replace_map", m, "k", m), "Unable to use same map for replace");
  EXPECT_EQ(Error("ds_map_replace_map", inner, "k", m), refused);
  // Both refused calls left inner unchanged; no entry was stored before the error was raised.
  EXPECT_EQ(DS_MapGet(inner)->Size(), 0);

  const int32_t a = DS_ListCreate(), b = DS_ListCreate();
  // Plain numbers may refer to each other freely, because they own nothing. List a becomes [b, a]
  // and list b becomes [a], and the nesting check matters only when an entry is marked.
  Call("ds_list_add", a, b);
  Call("ds_list_add", b, a);
  Call("ds_list_add", a, a);
  // Marking returns the stored value. From here a owns b, so marking a inside b must fail, as must
  // marking a inside itself.
  EXPECT_EQ(Real("ds_list_mark_as_list", a, 0), b);
  EXPECT_EQ(Error("ds_list_mark_as_list", b, 0), refused);
  EXPECT_EQ(Error("ds_list_mark_as_list", a, 1), refused);
  // The refused mark must leave the entry a plain number.
  EXPECT_EQ(Shown("ds_list_is_list", b, 0), "0");
  // A copy carries the ownership marks along. Position 0 of a is marked as owning b, so copying a
  // into b would make b own itself.
  EXPECT_EQ(Error("ds_list_copy", b, a), refused) << "the copy would own b";
  // A map holding list a, then list a holding that map.
  const int32_t holder = DS_MapCreate();
  EXPECT_EQ(Real("ds_map_add_list", holder, "a", a), 1);
  // List b is now [a, holder], which puts holder at position 1. Since holder owns a and a owns b,
  // marking that entry would close a loop through both kinds of structure.
  Call("ds_list_add", b, holder);
  EXPECT_EQ(Error("ds_list_mark_as_map", b, 1), refused);
  const int32_t other = DS_MapCreate();
  Call("ds_map_add", other, "x", 1);
  Call("ds_map_add_map", other, "h", holder);
  // Here other owns holder, so copying its entries into holder would make holder own itself.
  EXPECT_EQ(Error("ds_map_copy", holder, other), refused);
  // Destroying the map destroys the list chain once.
  Call("ds_map_destroy", other);
  // Ownership runs from other to holder to a to b. The unmarked numbers pointing back are not
  // followed, so destruction ends at b.
  EXPECT_EQ(g_DsTables.lists.At(a), nullptr);
  EXPECT_EQ(g_DsTables.lists.At(b), nullptr);
}

// An object no script value holds (only a container can keep it), counting
// how many are alive.
class Tracked final : public KXObjectBase {
 public:
  // Raised in the constructor and lowered in both ways of freeing, so the count shows whether a
  // collection kept or released an object.
  static int alive;
  Tracked() : KXObjectBase(0, KIND_UNSET) {
    ++alive;
    RegisterWithCollector();
  }
  // The contents are released first, while the object is still whole. The object then deletes
  // itself, so nothing may touch its members after that.
  void Free(bool keepMap) override {
    ReleaseContents(this, keepMap, nullptr);
    --alive;
    delete this;
  }
  // The same steps as Free, but the deferral record is passed on so that the release of the
  // contents can use it.
  void FreeDeferred(bool keepMap, DeferralRecord* record) override {
    ReleaseContents(this, keepMap, record);
    --alive;
    delete this;
  }
};
int Tracked::alive = 0;

// Builds the object value by hand. Nothing else refers to the object, so it must be stored in a
// container before a collection runs if it is to survive.
RValue LooseObject() {
  RValue v;
  v.pObj = new Tracked();
  v.kind = KIND_OBJECT;
  v.flags = 0;
  return v;
}

// Every place a container can hold a value, keys and priorities included, goes through the same
// steps: store, collect fully, store again, collect only the young, destroy, collect. The live
// count must go 1, 2, 0.
TEST_F(DSTables, ContainersKeepTheirObjectsAliveUntilDestroyed) {
  struct Case {
    const char* what;
    int32_t (*create)();
    void (*store)(int32_t index, RValue* v);
    const char* destroy;
  };
  // Static, so the lambdas below can use it without capturing it. A lambda with a capture would
  // not convert to the plain function pointers in Case.
  static RValue one = RValue_Real(1);
  const Case cases[] = {
      {"list", DS_ListCreate, [](int32_t i, RValue* v) { g_DsTables.lists.At(i)->Add(v); }, "ds_list_destroy"},
      {"map value", DS_MapCreate,
       [](int32_t i, RValue* v) {
         // The live count is 1 at the first store and 2 at the second, which gives two different
         // keys. With one fixed key the second object would not get an entry of its own. The grid
         // case picks its column from the same count, 1 and then 0.
         RValue k = RValue_Real(Tracked::alive);
         DS_MapGet(i)->Add(&k, v);
       },
       "ds_map_destroy"},
      {"map key", DS_MapCreate, [](int32_t i, RValue* v) { DS_MapGet(i)->Add(v, &one); }, "ds_map_destroy"},
      {"grid", [] { return DS_GridCreate(2, 2); },
       [](int32_t i, RValue* v) { g_DsTables.grids.At(i)->Set(Tracked::alive & 1, 1, v); }, "ds_grid_destroy"},
      {"stack", DS_StackCreate, [](int32_t i, RValue* v) { g_DsTables.stacks.At(i)->Push(v); }, "ds_stack_destroy"},
      {"queue", DS_QueueCreate, [](int32_t i, RValue* v) { g_DsTables.queues.At(i)->Enqueue(v); },
       "ds_queue_destroy"},
      {"priority value", [] { return int32_t(Real("ds_priority_create")); },
       [](int32_t i, RValue* v) { g_DsTables.priorities.At(i)->Add(v, &one); }, "ds_priority_destroy"},
      {"priority", [] { return int32_t(Real("ds_priority_create")); },
       [](int32_t i, RValue* v) { g_DsTables.priorities.At(i)->Add(&one, v); }, "ds_priority_destroy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The count is shared by all cases, and some of them use it to choose a key or cell, so each
    // case starts from 0.
    Tracked::alive = 0;
    const int32_t index = c.create();
    RValue first = LooseObject();
    c.store(index, &first);
    GC_CollectAll();
    GC_CollectAll();  // the proxy is now older than what is stored next
    EXPECT_EQ(Tracked::alive, 1);
    RValue second = LooseObject();
    c.store(index, &second);
    GC_Collect(0);  // a young collection reaches it only through the write barrier
    EXPECT_EQ(Tracked::alive, 2);
    Call(c.destroy, index);
    // The destroy ends the container's hold on its objects, and this full collection must then
    // find both of them unreachable.
    GC_CollectAll();
    EXPECT_EQ(Tracked::alive, 0);
  }
}

TEST_F(DSTables, ClearingReleasesTheProxyAndTheNextStoreMakesANewOne) {
  CDS_List l;
  RValue v = LooseObject();
  l.Add(&v);
  // The pointer is kept because clearing resets m_proxy, and the root container still has to be
  // asked about the old proxy afterwards.
  DS_GCProxy* proxy = l.m_proxy;
  ASSERT_NE(proxy, nullptr);
  EXPECT_TRUE(g_GC.rootContainer->Contains(proxy));
  l.Clear();
  EXPECT_EQ(l.m_proxy, nullptr);
  EXPECT_FALSE(g_GC.rootContainer->Contains(proxy));
  RValue n = RValue_Real(1);
  l.Add(&n);
  EXPECT_EQ(l.m_proxy, nullptr) << "numbers need no proxy";
  // The variable is reused for a new object; the first one lost its only holder when the list was
  // cleared.
  v = LooseObject();
  l.Add(&v);
  EXPECT_NE(l.m_proxy, nullptr);
}

TEST_F(DSTables, TheShutdownSweepEmptiesEveryTable) {
  DS_ListCreate();
  DS_MapCreate();
  DS_GridCreate(1, 1);
  DS_StackCreate();
  DS_QueueCreate();
  Call("ds_priority_create");
  // Index 0 is the map just created. Setting it here makes the reset to -1 visible, so no index of
  // a destroyed map is left behind.
  g_AsyncPass.asyncLoad = 0;
  DS_FreeAll();
  EXPECT_EQ(DS_CountLiveLists() + DS_CountLiveMaps() + DS_CountLiveGrids() + DS_CountLiveStacks() +
                DS_CountLiveQueues() + DS_CountLivePriorities(),
            0);
  EXPECT_EQ(g_AsyncPass.asyncLoad, -1);
  // One list was created, so one slot stays counted even though it no longer holds a list. The
  // count is of slots used, not of live lists.
  EXPECT_EQ(g_DsTables.lists.count, 1) << "counts stay";
}

TEST_F(DSTables, MapsAreBuiltOnOtherThreadsWhileScriptsUseTheTable) {
  std::vector<std::thread> producers;
  // Sized before the threads start. Each thread writes its own hundred places, for example 200 to
  // 299 for thread 2, so the vector needs no lock and is read only after the joins.
  std::vector<int32_t> made(400, -1);
  for (int t = 0; t < 4; ++t)
    producers.emplace_back([t, &made] {
      for (int i = 0; i < 100; ++i) {
        const int32_t m = DS_MapCreateFromPairs(2, "id", double(i), nullptr, "url", 0.0, "http://x");
        // The third entry, added after the map is already in the table, which is why each map must
        // end with a size of 3.
        DS_MapPutString(m, "header", "value");
        made[size_t(t * 100 + i)] = m;
      }
    });
  // Creating and destroying maps here keeps freeing slots while the other threads ask for new
  // ones, so both sides compete for the same indices.
  for (int i = 0; i < 200; ++i) {
    const double m = Real("ds_map_create");
    Call("ds_map_add", m, "k", i);
    Call("ds_map_destroy", m);
  }
  for (std::thread& p : producers) p.join();
  // Sorting brings equal indices together, so one pass over neighbours finds a map index given out
  // twice.
  std::vector<int32_t> sorted = made;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "every map has its own index";
  for (int32_t m : made) EXPECT_EQ(DS_MapGet(m)->Size(), 3);
}

// While the script thread holds the lock (without the mutex), another
// thread's builder waits for it, and the script thread's own calls inside
// the hold go on meanwhile.
TEST_F(DSTables, AnotherThreadWaitsWhileTheScriptThreadHoldsTheLock) {
  const int32_t m = DS_MapCreate();
  // Set only after the builder returns, so it stays false for as long as the other thread is kept
  // waiting.
  std::atomic<bool> added{false};
  std::thread other;
  {
    DSLock hold;
    // The thread starts while the lock is held but is declared outside the block. Joining it
    // inside would never finish, because it waits for the lock this scope releases.
    other = std::thread([&] {
      DS_MapPutReal(m, "k", 1);
      added = true;
    });
    // Gives the other thread time to reach the lock. If it is slow to start, the checks below
    // still pass, so the delay affects how much the test proves and not whether it fails.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(Real("ds_map_size", m), 0) << "a call inside the hold";
    EXPECT_FALSE(added.load()) << "the other thread waits for the hold";
  }
  other.join();
  EXPECT_TRUE(added.load());
  EXPECT_EQ(Real("ds_map_find_value", m, "k"), 1);
}

// One map changed at once by the script thread (counter keys set through
// the direct forms, read back and deleted, round after round) and by other
// threads' builders (text keys added meanwhile): the lock keeps each change
// whole, so the map ends with exactly the other threads' entries.
TEST_F(DSTables, OneMapTakesTheScriptThreadsAndOtherThreadsChangesWhole) {
  const double m = Real("ds_map_create");
  std::atomic<bool> done{false};
  std::vector<std::thread> producers;
  // Each thread changes only its own counter, and the counters are read after the joins, so they
  // need no atomics.
  std::vector<int> added(3, 0);
  for (int t = 0; t < 3; ++t)
    producers.emplace_back([t, m, &done, &added] {
      // Each thread adds at least 50 entries even if the script thread finishes first. The counter
      // rises together with i, so it equals the number of keys the thread added, numbered from 0.
      for (int i = 0; !done.load() || i < 50; ++i, ++added[size_t(t)])
        EXPECT_TRUE(DS_MapPutReal(int32_t(m), std::string("t").append(std::to_string(t)).append(".").append(std::to_string(i)).c_str(), i));
    });
  double sum = 0, expected = 0;
  for (int round = 0; round < 60; ++round) {
    for (int i = 0; i < 300; ++i) {
      RValue args[3] = {RValue_Real(m), RValue_Real(i), RValue_Real(round + i)};
      // The result is written over the last argument, so the direct forms must finish reading
      // their arguments before they store it.
      ASSERT_TRUE(D_DsMapSet(&args[2], 3, args));
    }
    for (int i = 0; i < 300; ++i) {
      RValue args[2] = {RValue_Real(m), RValue_Real(i)};
      // The result replaces the key in args[1], which is why the sum reads its value from there.
      ASSERT_TRUE(D_DsMapFindValue(&args[1], 2, args));
      sum += args[1].val;
      expected += round + i;
    }
    // Removes this round's number keys, so the next round inserts them afresh and only the text
    // keys remain at the end.
    for (int i = 0; i < 300; ++i) Real("ds_map_delete", m, i);
  }
  done = true;
  for (std::thread& p : producers) p.join();
  // All values are small whole numbers, and their total of 3,222,000 is exact in a double, so the
  // sums can be compared for equality.
  EXPECT_EQ(sum, expected);
  EXPECT_EQ(Real("ds_map_size", m), added[0] + added[1] + added[2]);
  // Every 37th key of each thread is looked up (0, 37, 74 and so on). The size check has already
  // covered the number of entries; this samples their values.
  for (int t = 0; t < 3; ++t)
    for (int i = 0; i < added[size_t(t)]; i += 37)
      EXPECT_EQ(Real("ds_map_find_value", m, std::string("t").append(std::to_string(t)).append(".").append(std::to_string(i)).c_str()), i);
}

}  // namespace
