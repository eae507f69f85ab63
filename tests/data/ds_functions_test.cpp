// The ds_* built-ins as scripts call them: registration, index checks and
// their messages, results, and the secure saved maps.
#include "data/ds_functions.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/load_save.h"
#include "data/ds_fixture.h"
#include "data/ds_grid.h"
#include "data/ds_list.h"
#include "data/ds_map.h"
#include "data/ds_nesting.h"
#include "data/ds_secure.h"

namespace {

using DSFunctions = DSTest;

// The one message shared by all six container types, compared as a whole string, so any change of
// wording shows up in many tests here.
const std::string kMissing = "Data structure with index does not exist.";

TEST_F(DSFunctions, All136AreRegisteredInOrderWithTheirArgumentCounts) {
  struct Entry {
    const char* name;
    int args;
  };
  // The list macro expands once per built-in into a name and an argument count; the handler is
  // dropped. A new built-in therefore enters this table by itself, but the count of 136 has to be
  // raised by hand.
  const Entry expected[] = {
#define DS_ENTRY(NAME, HANDLER, ARGC) {NAME, ARGC},
      DS_ALL_FUNCTIONS(DS_ENTRY)
#undef DS_ENTRY
  };
  // An ASSERT rather than an EXPECT, because the loop below indexes the table up to 135 and must
  // not run on a shorter one.
  ASSERT_EQ(sizeof expected / sizeof expected[0], 136u);
  int first = -1;
  // The ids are expected to run on without gaps from ds_list_create, so entry i of the list has
  // the id first + i. An entry registered out of place makes every later comparison up to its
  // proper position fail.
  ASSERT_TRUE(Code_Function_Find("ds_list_create", &first));
  for (int i = 0; i < 136; ++i) {
    const char* name = nullptr;
    int args = 0;
    Code_Function_Get(first + i, &name, nullptr, &args);
    EXPECT_STREQ(name, expected[i].name);
    EXPECT_EQ(args, expected[i].args) << name;
  }
  // These go through the lookup by name, which the loop above uses for the first entry only.
  const char* spot[] = {"ds_list_read", "ds_map_secure_load_buffer", "ds_grid_read", "ds_stack_read",
                        "ds_queue_read", "ds_priority_read", "ds_set_precision"};
  for (const char* name : spot) {
    int id = -1;
    EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
  }
}

TEST_F(DSFunctions, AnIndexThatNamesNothingIsTheScriptError) {
  // Creating and destroying one list leaves an empty slot inside the list table. That is a
  // different case from an index past its end, such as 9 below.
  const double l = Real("ds_list_create");
  Call("ds_list_destroy", l);
  // Each Error call runs while this array is being built, so all the messages are collected before
  // the first one is compared.
  struct Case {
    const char* name;
    std::string error;
  } cases[] = {
      {"ds_list_size", Error("ds_list_size", l)},           {"ds_list_size -1", Error("ds_list_size", -1)},
      {"ds_map_size", Error("ds_map_size", 0)},             {"ds_grid_width", Error("ds_grid_width", 3)},
      {"ds_stack_size", Error("ds_stack_size", 0)},         {"ds_queue_size", Error("ds_queue_size", 0)},
      {"ds_priority_size", Error("ds_priority_size", 0)},   {"ds_grid_destroy", Error("ds_grid_destroy", 0)},
      {"ds_stack_destroy", Error("ds_stack_destroy", 0)},   {"ds_list_destroy past the table", Error("ds_list_destroy", 9)},
      {"ds_map_destroy past the table", Error("ds_map_destroy", 9)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.error, kMissing) << c.name;
  EXPECT_EQ(Error("ds_list_destroy", l), "<no error>") << "a freed slot inside the table is ignored";
  EXPECT_EQ(Real("ds_exists", 5, 5), 0);
  EXPECT_EQ(Real("ds_exists", 0, 7), 0);
  const double g = Real("ds_grid_create", 1, 1);
  // The second argument selects the kind of structure, and 5 finds the grid just made. After the
  // destroy below, the same question answers 0.
  EXPECT_EQ(Real("ds_exists", g, 5), 1);
  Call("ds_grid_destroy", g);
  EXPECT_EQ(Real("ds_exists", g, 5), 0);
  EXPECT_EQ(Error("ds_grid_destroy", g), kMissing) << "grids report an empty slot too";
}

// The steps build on each other: the list keeps its contents from one block to the next, so an
// added or removed element shifts the indices used further down.
TEST_F(DSFunctions, ListBuiltIns) {
  const double l = Real("ds_list_create");
  EXPECT_EQ(Error("ds_list_add", l), kMissing) << "no value to add";
  Call("ds_list_add", l, 1, "a", 3);
  EXPECT_EQ(Real("ds_list_size", l), 3);
  EXPECT_EQ(Shown("ds_list_find_value", l, 1), "a");
  EXPECT_EQ(Shown("ds_list_find_value", l, 99), "undefined");
  EXPECT_EQ(Real("ds_list_find_index", l, "a"), 1);
  // Writing past the end grows the list. With three elements, a write at 5 makes the size 6, and
  // the skipped places 3 and 4 are filled with 0.
  Call("ds_list_set", l, 5, "x");
  EXPECT_EQ(Real("ds_list_size", l), 6);
  EXPECT_EQ(Shown("ds_list_find_value", l, 4), "0");
  // The plain setter reports a negative index as a line on the debug console and goes on, while
  // the _post form below raises a script error for the same index.
  Call("ds_list_set", l, -1, "x");
  EXPECT_EQ(debug.text, "LIST " + std::to_string(int(l)) + " index is negative (-1)\n");
  EXPECT_EQ(Error("ds_list_set_post", l, -1, "x"), "DS_LIST index is negative (-1)\n");
  // The _post form answers with the value held before the write, the _pre form with the new one.
  // Place 0 goes from 1 to "b" to "c".
  EXPECT_EQ(Shown("ds_list_set_post", l, 0, "b"), "1");
  EXPECT_EQ(Shown("ds_list_set_pre", l, 0, "c"), "c");
  const double m = Real("ds_map_create");
  // The list has six elements by now, so the map index lands at place 6, which the marking calls
  // below rely on.
  Call("ds_list_add", l, m);
  EXPECT_EQ(Real("ds_list_mark_as_map", l, 6), m);
  EXPECT_EQ(Shown("ds_list_is_map", l, 6), "1");
  EXPECT_EQ(Shown("ds_list_is_list", l, 6), "0");
  EXPECT_EQ(Shown("ds_list_is_map", l, 60), "undefined");
  EXPECT_EQ(Real("ds_list_mark_as_list", l, 99), -1);
  // This compares the raw kind field and not Kind(), so a nesting flag left in the upper bits
  // would make it fail.
  RValue plain = Call("ds_list_find_value", l, 6);
  EXPECT_EQ(plain.kind, uint32_t(KIND_REAL)) << "scripts never see the flags";
  // The insert and the delete cancel out: "c" moves to place 1 and is removed there, the size
  // stays 7 and the map stays at place 6.
  Call("ds_list_insert", l, 0, "first");
  Call("ds_list_delete", l, 1);
  Call("ds_list_replace", l, 0, "z");
  EXPECT_EQ(Shown("ds_list_find_value", l, 0), "z");
  const double copy = Real("ds_list_create");
  Call("ds_list_copy", copy, l);
  EXPECT_EQ(Real("ds_list_size", copy), 7);
  // Looks into the container itself, since the value handed to scripts no longer carries the flag.
  EXPECT_TRUE(g_DsTables.lists.At(int32_t(copy))->Get(6)->kind & DS_NESTED_MAP) << "the copy owns the map too";
  // Clearing the list destroys the maps and lists marked in it, here m. The copy still holds the
  // same mark, so destroying it afterwards has to cope with a map that is already gone.
  Call("ds_list_clear", l);
  EXPECT_EQ(Real("ds_list_empty", l), 1);
  EXPECT_EQ(Real("ds_exists", m, 1), 0) << "the first owner cleared destroys it";
  Call("ds_list_destroy", copy);  // the second finds its slot empty
  Call("ds_list_add", l, 3, 1, 2);
  // A last argument of 0 sorts in descending order, so 3, 1, 2 becomes 3, 2, 1.
  Call("ds_list_sort", l, 0);
  EXPECT_EQ(Shown("ds_list_find_value", l, 0), "3");
  // The written text is a value owned by the test and is freed at the end. Place 2 of the list
  // read back is 1, so the sorted order survives the round trip.
  RValue text = Call("ds_list_write", l);
  const double other = Real("ds_list_create");
  Call("ds_list_read", other, text);
  EXPECT_EQ(Shown("ds_list_find_value", other, 2), "1");
  RValue_Free(&text);
}

TEST_F(DSFunctions, MapBuiltIns) {
  const double m = Real("ds_map_create");
  EXPECT_EQ(Real("ds_map_empty", m), 1);
  EXPECT_EQ(Real("ds_map_add", m, "a", 1), 1);
  EXPECT_EQ(Real("ds_map_empty", m), 0);
  // Adding under a key that is already there answers 0 and changes nothing: the value stays 1 and
  // not 9.
  EXPECT_EQ(Real("ds_map_add", m, "a", 9), 0);
  EXPECT_EQ(Shown("ds_map_find_value", m, "a"), "1");
  Call("ds_map_set", m, "a", 2);
  // For an existing key the _post form gives the old value, 2. For the new key "b" there is no old
  // value, and it gives the 4 just stored.
  EXPECT_EQ(Shown("ds_map_set_post", m, "a", 3), "2");
  EXPECT_EQ(Shown("ds_map_set_post", m, "b", 4), "4");
  EXPECT_EQ(Shown("ds_map_set_pre", m, "c", 5), "5");
  // With quiet errors the call returns normally and only marks errorSeen, so its result can still
  // be read. The state is reset right after, or the later error checks would run with it.
  g_VMError.quietErrors = true;
  EXPECT_EQ(Shown("ds_map_set_pre", 99, "c", 5), "5") << "the copy comes before the index check";
  EXPECT_TRUE(g_VMError.errorSeen);
  g_VMError = VMErrorState();
  EXPECT_EQ(Shown("ds_map_find_value", m, "missing"), "undefined");
  EXPECT_EQ(Real("ds_map_replace", m, "a", 7), 1);
  // A replace answers 0 when the key was not there, yet it still stores the value, as the next
  // check on "d" shows.
  EXPECT_EQ(Real("ds_map_replace", m, "d", 8), 0);
  EXPECT_EQ(Real("ds_map_exists", m, "d"), 1);
  Call("ds_map_delete", m, "d");
  // Left are "a", "b" and "c": "d" was deleted, and the call on index 99 reached no map.
  EXPECT_EQ(Real("ds_map_size", m), 3);

  const double l = Real("ds_list_create");
  EXPECT_EQ(Real("ds_map_add_list", m, "l", l), 1);
  EXPECT_EQ(Shown("ds_map_is_list", m, "l"), "1");
  EXPECT_EQ(Shown("ds_map_is_map", m, "zz"), "undefined");
  EXPECT_EQ(Error("ds_map_add_list", m, "l2", 99), "Invalid list index for value");
  EXPECT_EQ(Error("ds_map_add_list", m, "l3", RValue_Int32(int32_t(l))), "Invalid list index for value")
      << "only a plain real";
  EXPECT_EQ(Real("ds_map_replace_list", m, "l4", RValue_Int32(int32_t(l))), 0);
  EXPECT_EQ(Error("ds_map_add_map", m, "mm", 50), "Invalid map index for value");

  const double empty = Real("ds_map_create", 64);
  // The optional argument of ds_map_create is the number of buckets to start with, not a number of
  // entries.
  EXPECT_EQ(g_DsTables.maps.At(int32_t(empty))->Buckets(), 64);
  EXPECT_EQ(Shown("ds_map_find_first", empty), "undefined");
  // A map without entries gives undefined here and not an array of length 0.
  EXPECT_EQ(Shown("ds_map_keys_to_array", empty), "undefined");
  // They take any count: called without one, they name no map or queue.
  for (const char* name : {"ds_map_keys_to_array", "ds_map_values_to_array", "ds_queue_enqueue"}) {
    int id = -1;
    ASSERT_TRUE(Code_Function_Find(name, &id));
    BuiltinFunctionHandler handler = nullptr;
    Code_Function_Get(id, nullptr, &handler, nullptr);
    RValue none = RValue_Real(0);
    // Called directly because the Call helper always passes an argument array, even for no
    // arguments. Here the count is 0 and the pointer is null, so a handler must check the count
    // before it reads an argument.
    handler(&none, nullptr, nullptr, 0, nullptr);
    EXPECT_NE(none.Kind(), uint32_t(KIND_ARRAY)) << name;
  }
  Call("ds_map_add", empty, "x", 1);
  Call("ds_map_add", empty, "y", 2);
  Call("ds_map_add", empty, "z", 3);
  RValue two;
  MakeRealArray(&two, 2, 10.0, 20.0);
  // Given an array, the built-in puts the keys after its elements: 2 + 3 makes 5, with 10 still in
  // front.
  RValue keys = Call("ds_map_keys_to_array", empty, two);
  ASSERT_EQ(keys.Kind(), uint32_t(KIND_ARRAY));
  EXPECT_EQ(keys.pArray->Length(), 5);
  EXPECT_EQ(Show(*keys.pArray->Element(0)), "10");
  RValue values = Call("ds_map_values_to_array", empty);
  EXPECT_EQ(values.pArray->Length(), 3);
  EXPECT_EQ(Error("ds_map_values_to_array", empty, 5), "expected array got number\n");
  // The order of the keys is not assumed. The test takes whichever key comes first, steps forward
  // and back again, and then checks that nothing follows the last one.
  const std::string first = Shown("ds_map_find_first", empty);
  const std::string next = Shown("ds_map_find_next", empty, first.c_str());
  EXPECT_EQ(Shown("ds_map_find_previous", empty, next.c_str()), first);
  EXPECT_EQ(Shown("ds_map_find_next", empty, Shown("ds_map_find_last", empty).c_str()), "undefined");
  RValue_Free(&two);
  RValue_Free(&keys);
  RValue_Free(&values);
}

// A text that is no container's leaves the container as it was, a map as a
// list; a good text replaces what it held.
TEST_F(DSFunctions, AReadOfATextThatIsNoContainersLeavesItAsItWas) {
  const double m = Real("ds_map_create");
  Call("ds_map_add", m, "a", 1);
  Call("ds_map_add", m, "b", "two");
  // The text has to be checked before the old contents are dropped; clearing first would leave the
  // map empty after a failed read.
  Call("ds_map_read", m, "not a map text");
  EXPECT_EQ(Real("ds_map_size", m), 2);
  EXPECT_EQ(Shown("ds_map_find_value", m, "b"), "two");
  const double l = Real("ds_list_create");
  Call("ds_list_add", l, 5, 6);
  Call("ds_list_read", l, "not a list text");
  EXPECT_EQ(Real("ds_list_size", l), 2);
  // A good text of another map replaces the contents.
  const double other = Real("ds_map_create");
  Call("ds_map_add", other, "z", 26);
  RValue text = Call("ds_map_write", other);
  // A good text replaces and does not merge: the size falls from 2 to 1, and only "z" is left.
  Call("ds_map_read", m, text);
  RValue_Free(&text);
  EXPECT_EQ(Real("ds_map_size", m), 1);
  EXPECT_EQ(Shown("ds_map_find_value", m, "z"), "26");
}

TEST_F(DSFunctions, GridBuiltIns) {
  const double g = Real("ds_grid_create", 10, 10);
  // The size is 10, so the columns run from 0 to 9 and 10 is the first one outside. The read
  // answers undefined and writes a console line instead of raising an error.
  EXPECT_EQ(Shown("ds_grid_get", g, 10, 0), "undefined");
  EXPECT_EQ(debug.text, "Grid " + std::to_string(int(g)) + ", index out of bounds reading [10,0] - size is [10,10]\n");
  // The captured text keeps growing, so it is emptied before the next exact comparison.
  debug.text.clear();
  Call("ds_grid_set", g, -1, 0, 5);
  EXPECT_EQ(debug.text, "Grid " + std::to_string(int(g)) + ", index out of bounds writing [-1,0] - size is [10,10]\n");
  // The sum is 0 because new cells start at 0 and the refused write at column -1 changed none of
  // them.
  EXPECT_EQ(Real("ds_grid_get_sum", g, 0, 0, 9, 9), 0);
  EXPECT_EQ(Real("ds_grid_set_post", g, 1, 1, 7), 0);
  EXPECT_EQ(Real("ds_grid_get", g, 1, 1), 7);
  EXPECT_EQ(Real("ds_grid_set_pre", g, 1, 1, 8), 8);
  Call("ds_grid_set", g, 0, 0, "a");
  Call("ds_grid_add", g, 0, 0, "b");
  // Adding to a text joins it, while multiplying leaves a text as it is, so the cell still reads
  // "ab".
  Call("ds_grid_multiply", g, 0, 0, 3);
  EXPECT_EQ(Shown("ds_grid_get", g, 0, 0), "ab");
  // Fills row 2 from column 0 to column 9, both ends included. The sort at the end of this test
  // needs these 4s.
  Call("ds_grid_set_region", g, 0, 2, 9, 2, 4);
  EXPECT_EQ(Real("ds_grid_get_mean", g, 0, 2, 9, 2), 4);
  EXPECT_EQ(Real("ds_grid_value_x", g, 0, 0, 9, 9, 8), 1);
  // A disk of radius 0 covers its centre alone, which is the cell (1, 1) holding 8.
  EXPECT_EQ(Real("ds_grid_value_disk_exists", g, 1, 1, 0, 8), 1);
  EXPECT_EQ(Error("ds_grid_create", -1, 5), "Invalid grid size [-1,5]");
  // The product is 10,000,000,000 cells, more than a 32-bit count can hold, so the size is refused
  // although each side is a valid number.
  EXPECT_EQ(Error("ds_grid_create", 100000, 100000), "Invalid grid size [100000,100000]");
  EXPECT_EQ(Error("ds_grid_resize", g, 5, -5), "Invalid grid size [5,-5]");
  // A refused resize leaves the grid at its old size.
  EXPECT_EQ(Real("ds_grid_height", g), 10);
  // Without checks: no lines, and cells outside still answer undefined.
  DS_SetGridChecks(false);
  // Emptied once more, so that the check below proves that none of the following calls wrote a
  // line. TearDown turns the checks on again for the next test.
  debug.text.clear();
  EXPECT_EQ(Real("ds_grid_get", g, 1, 1), 8);
  EXPECT_EQ(Shown("ds_grid_get", g, 50, 0), "undefined");
  // Even an index that names no grid answers undefined in this mode.
  EXPECT_EQ(Shown("ds_grid_get", 77, 0, 0), "undefined");
  Call("ds_grid_set", g, 50, 50, 1);
  EXPECT_EQ(debug.text, "");
  // Column 1 holds 0, 8 and 4 in its first three rows and 0 in the rest. Whole rows move, so 8, 4
  // and 0 come out on top.
  Call("ds_grid_sort", g, 1, false);
  EXPECT_EQ(Real("ds_grid_get", g, 1, 0), 8) << "rows by column 1, descending";
  EXPECT_EQ(Real("ds_grid_get", g, 1, 1), 4);
  EXPECT_EQ(Real("ds_grid_get", g, 1, 2), 0);
}

// The disk, statistic, search and grid-to-grid built-ins each reach their
// own operation: a plus of radius 1 round (2, 2), its centre raised and
// multiplied, found again by value, and copied from one grid into another.
TEST_F(DSFunctions, GridDiskSearchAndRegionBuiltInsReachTheirOperations) {
  const double g = Real("ds_grid_create", 5, 5);
  Call("ds_grid_set_disk", g, 2, 2, 1, 3);
  // The disk covers five cells, the centre and its four direct neighbours, and 5 times 3 is 15.
  EXPECT_EQ(Real("ds_grid_get_disk_sum", g, 2, 2, 1), 15);
  EXPECT_EQ(Real("ds_grid_get_sum", g, 0, 0, 4, 4), 15) << "the corners are outside the disk";
  // Radius 0 reaches the centre alone: (3 + 10) * 2 = 26. The four neighbours keep their 3, so the
  // disk sums to 38 for the mean below.
  Call("ds_grid_add_disk", g, 2, 2, 0, 10);
  Call("ds_grid_multiply_disk", g, 2, 2, 0, 2);
  EXPECT_EQ(Real("ds_grid_get", g, 2, 2), 26);
  EXPECT_EQ(Real("ds_grid_get_disk_max", g, 2, 2, 1), 26);
  EXPECT_EQ(Real("ds_grid_get_disk_min", g, 2, 2, 1), 3);
  EXPECT_EQ(Real("ds_grid_get_disk_mean", g, 2, 2, 1), 38.0 / 5);
  EXPECT_EQ(Real("ds_grid_get_max", g, 0, 0, 4, 4), 26);
  EXPECT_EQ(Real("ds_grid_get_min", g, 0, 0, 4, 4), 0);
  // Searches visit columns in the outer loop: the first 3 is at (1, 2).
  EXPECT_EQ(Real("ds_grid_value_x", g, 0, 0, 4, 4, 3), 1);
  EXPECT_EQ(Real("ds_grid_value_y", g, 0, 0, 4, 4, 3), 2);
  // The area from (0, 0) to (1, 1) stops one row short of the nearest 3 at (1, 2).
  EXPECT_EQ(Real("ds_grid_value_exists", g, 0, 0, 1, 1, 3), 0);
  EXPECT_EQ(Real("ds_grid_value_disk_x", g, 2, 2, 1, 3), 1);
  EXPECT_EQ(Real("ds_grid_value_disk_y", g, 2, 2, 1, 3), 2);
  EXPECT_EQ(Real("ds_grid_value_disk_x", g, 2, 2, 1, 26), 2);
  // A value that is not found gives -1, which cannot be mistaken for a row.
  EXPECT_EQ(Real("ds_grid_value_disk_y", g, 2, 2, 1, 99), -1);

  // Columns 1..3 and rows 1..3 of g land at (0, 0) of a 3 x 3 grid.
  const double h = Real("ds_grid_create", 3, 3);
  // The source area comes first, then the target corner, so each cell moves by (-1, -1): the 26
  // from (2, 2) lands at (1, 1), the 3 from (1, 2) at (0, 1).
  Call("ds_grid_set_grid_region", h, g, 1, 1, 3, 3, 0, 0);
  EXPECT_EQ(Real("ds_grid_get", h, 1, 1), 26);
  EXPECT_EQ(Real("ds_grid_get", h, 0, 1), 3);
  EXPECT_EQ(Real("ds_grid_get", h, 0, 0), 0);
  // An area of one cell: the 26 in the centre of g is added to the 0 at (0, 0) of h. The next call
  // multiplies 26 by 26 at (1, 1) and gives 676.
  Call("ds_grid_add_grid_region", h, g, 2, 2, 2, 2, 0, 0);
  EXPECT_EQ(Real("ds_grid_get", h, 0, 0), 26);
  Call("ds_grid_multiply_grid_region", h, g, 2, 2, 2, 2, 1, 1);
  EXPECT_EQ(Real("ds_grid_get", h, 1, 1), 676);
  // Made smaller than its source on purpose, so the copy has to take over the size as well as the
  // cells.
  const double copy = Real("ds_grid_create", 1, 1);
  Call("ds_grid_copy", copy, h);
  EXPECT_EQ(Real("ds_grid_width", copy), 3);
  EXPECT_EQ(Real("ds_grid_get", copy, 1, 1), 676);
  Call("ds_grid_shuffle", copy);
  // 676 + 26 + 4 * 3 = 714, the same before and after the shuffle. The sum does not depend on
  // where the values end up.
  EXPECT_EQ(Real("ds_grid_get_sum", copy, 0, 0, 2, 2), 714) << "a shuffle keeps every value";
  EXPECT_EQ(Real("ds_grid_value_exists", copy, 0, 0, 2, 2, 676), 1);
  for (double id : {g, h, copy}) Call("ds_grid_destroy", id);
}

TEST_F(DSFunctions, StackQueueAndPriorityBuiltIns) {
  const double s = Real("ds_stack_create");
  // A push without a value is an error, while the queue below accepts an enqueue without one.
  EXPECT_EQ(Error("ds_stack_push", s), kMissing);
  Call("ds_stack_push", s, 1, 2, 3);
  // The last value pushed comes off first, and ds_stack_top then shows the 2 below it without
  // removing it.
  EXPECT_EQ(Real("ds_stack_pop", s), 3);
  EXPECT_EQ(Real("ds_stack_top", s), 2);
  const double q = Real("ds_queue_create");
  EXPECT_EQ(Error("ds_queue_enqueue", q), "<no error>");
  Call("ds_queue_enqueue", q, "a", "b");
  EXPECT_EQ(Shown("ds_queue_head", q), "a");
  EXPECT_EQ(Shown("ds_queue_tail", q), "b");
  Call("ds_queue_clear", q);
  EXPECT_EQ(Shown("ds_queue_dequeue", q), "undefined");
  const double p = Real("ds_priority_create");
  Call("ds_priority_add", p, "x", 5);
  Call("ds_priority_add", p, "y", 5);
  // Both values have priority 5, and the one added first is found.
  EXPECT_EQ(Shown("ds_priority_find_max", p), "x");
  EXPECT_EQ(Shown("ds_priority_find_priority", p, "y"), "5");
  Call("ds_priority_clear", p);
  // On an empty queue the deleting call answers 0, but the finding call answers undefined.
  EXPECT_EQ(Real("ds_priority_delete_min", p), 0);
  EXPECT_EQ(Shown("ds_priority_find_min", p), "undefined");
  // The sign is dropped, so the stored precision is 0.5. SetUp puts 1e-08 back before the next
  // test of this fixture.
  Call("ds_set_precision", -0.5);
  EXPECT_EQ(DS_Precision(), 0.5);
}

// Copies, emptiness and the priority edits reach their containers: a copy
// keeps the order of its source, a changed priority moves its value.
TEST_F(DSFunctions, StackQueueAndPriorityCopiesAndEdits) {
  const double s = Real("ds_stack_create"), s2 = Real("ds_stack_create");
  EXPECT_EQ(Real("ds_stack_empty", s), 1);
  Call("ds_stack_push", s, 1, 2);
  EXPECT_EQ(Real("ds_stack_empty", s), 0);
  Call("ds_stack_copy", s2, s);
  // Popping from the copy must not reach the source, whose size is checked next.
  EXPECT_EQ(Real("ds_stack_pop", s2), 2);
  EXPECT_EQ(Real("ds_stack_size", s), 2) << "the source keeps its values";
  const double q = Real("ds_queue_create"), q2 = Real("ds_queue_create");
  EXPECT_EQ(Real("ds_queue_empty", q), 1);
  Call("ds_queue_enqueue", q, "a", "b");
  Call("ds_queue_copy", q2, q);
  EXPECT_EQ(Real("ds_queue_empty", q2), 0);
  EXPECT_EQ(Shown("ds_queue_dequeue", q2), "a");
  EXPECT_EQ(Shown("ds_queue_tail", q2), "b");
  const double p = Real("ds_priority_create"), p2 = Real("ds_priority_create");
  EXPECT_EQ(Real("ds_priority_empty", p), 1);
  Call("ds_priority_add", p, "x", 1);
  Call("ds_priority_add", p, "y", 2);
  Call("ds_priority_add", p, "z", 3);
  // Raising "x" from 1 to 10 lifts it over "z" with 3, so it becomes the maximum.
  Call("ds_priority_change_priority", p, "x", 10);
  EXPECT_EQ(Shown("ds_priority_find_max", p), "x");
  Call("ds_priority_delete_value", p, "z");
  EXPECT_EQ(Real("ds_priority_size", p), 2);
  EXPECT_EQ(Shown("ds_priority_find_priority", p, "z"), "undefined");
  Call("ds_priority_copy", p2, p);
  EXPECT_EQ(Real("ds_priority_empty", p2), 0);
  // After "z" is gone, "y" with 2 is the lowest and "x" has 10. It is deleted from the copy only,
  // so the source still finds it.
  EXPECT_EQ(Shown("ds_priority_delete_min", p2), "y");
  EXPECT_EQ(Shown("ds_priority_find_min", p), "y") << "the source keeps its values";
  for (double id : {s, s2}) Call("ds_stack_destroy", id);
  for (double id : {q, q2}) Call("ds_queue_destroy", id);
  for (double id : {p, p2}) Call("ds_priority_destroy", id);
}

// A save area of its own for the secure files.
class DSSecureFiles : public DSTest {
 protected:
  // Only the game directory is created here; the save directory is left for the first save to
  // make.
  void SetUp() override {
    DSTest::SetUp();
    char tmpl[] = "/tmp/corvantis_ds_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    std::filesystem::create_directories(root_ + "/game");
    s_game = root_ + "/game/";
    s_save = root_ + "/save/";
    // The lambdas capture nothing and so cannot reach a member of the fixture. They read the
    // static strings, which must be set before a file call asks for a root.
    g_LoadSave.roots = {[] { return s_game.c_str(); }, [] { return s_save.c_str(); }, [] { return ""; }};
  }
  // The roots go back to their defaults here, or later tests would look for files in the directory
  // just removed.
  void TearDown() override {
    std::filesystem::remove_all(root_);
    LoadSave_ResetRoots();
    DSTest::TearDown();
  }
  static inline std::string s_game, s_save;
  std::string root_;
};

TEST_F(DSSecureFiles, ASavedMapLoadsOnThisMachineOnly) {
  const double m = Real("ds_map_create");
  Call("ds_map_add", m, "name", "Ada");
  Call("ds_map_add", m, "level", 3);
  // A save answers 0 on success and -1 on failure, unlike the many built-ins here that answer 1
  // for success.
  EXPECT_EQ(Real("ds_map_secure_save", m, "saves/state.dat"), 0);
  const std::string path = s_save + "saves/state.dat";
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // An ASSERT, because the lines below cut off 80 characters and change the one at position 5.
  ASSERT_GT(bytes.size(), 80u);
  // The file starts with the 80 characters of this header. The header is built anew for the
  // comparison and belongs to the caller.
  char* header = DS_SecureHeaderBuild();
  EXPECT_EQ(bytes.substr(0, 80), header);
  KX_FREE(header);
  const double loaded = Real("ds_map_secure_load", "saves/state.dat");
  ASSERT_GE(loaded, 0);
  EXPECT_EQ(Shown("ds_map_find_value", loaded, "name"), "Ada");
  EXPECT_EQ(Real("ds_map_find_value", loaded, "level"), 3);

  std::string changed = bytes;
  // Picks a letter that differs from the one already there, so the header is certain to change.
  // Position 5 lies inside its 80 characters, and the load must then refuse the file.
  changed[5] = changed[5] == 'a' ? 'b' : 'a';
  std::ofstream(path, std::ios::binary) << changed;
  EXPECT_EQ(Real("ds_map_secure_load", "saves/state.dat"), -1);
  EXPECT_EQ(Real("ds_map_secure_load", "saves/none.dat"), -1);
  // Five bytes are less than the header alone, so the load has to check the length and answer -1,
  // as it does for a file that is not there.
  std::ofstream(path, std::ios::binary) << "short";
  EXPECT_EQ(Real("ds_map_secure_load", "saves/state.dat"), -1);

  EXPECT_EQ(Error("ds_map_secure_save", 42, "other.dat"), kMissing) << "nothing is saved for a stale index";
  // The index is checked before a file is written, so the failed call leaves nothing behind.
  EXPECT_FALSE(std::filesystem::exists(s_save + "other.dat"));
  EXPECT_EQ(Real("ds_map_secure_save", m, "../../outside.dat"), -1) << "a refused name is a failed save";
  EXPECT_EQ(Real("ds_map_secure_load_buffer", 0), -1);
}

}  // namespace
