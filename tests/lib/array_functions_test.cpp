// The array built-ins: made, read, written, compared, copied and resized.
#include <cmath>

#include "lib_fixture.h"

namespace {

// The current array owner and the index error record live outside the test object, so this fixture
// pins the owner to 1 for a test and puts both back afterwards. A test may therefore change the
// owner freely.
class ArrayFunctionsTest : public LibTest {
 protected:
  void SetUp() override {
    LibTest::SetUp();
    saved_ = ArrayOwner_Current();
    ArrayOwner_Current() = 1;
  }
  // Undoes SetUp in reverse: the owner and the index error record are reset before the base class
  // tears down, so an index error raised by one test is not carried into the next.
  void TearDown() override {
    ArrayOwner_Current() = saved_;
    ArrayIndexError() = ArrayIndexErrorRecord();
    LibTest::TearDown();
  }
  ArrayOwner saved_ = 0;
};

// The display text of a call's result.
std::string Shown(RValue v) {
  // The text has to be taken before the free, because v may hold the last reference to the string
  // or array being shown.
  std::string s = TextOf(v);
  RValue_Free(&v);
  return s;
}

// A value of the test that stays alive across calls (a second reference is
// handed to each call).
struct Held {
  // The one reference this object owns. The constructor takes it over without copying and the
  // destructor gives it up, so the caller must not free the value as well.
  RValue v;
  explicit Held(RValue value) : v(value) {}
  ~Held() { RValue_Free(&v); }
  // A call uses up the references it is given, so a fresh one is made here and the held one
  // survives. That is why the same Held can be passed to many calls, or twice to one call.
  Arg arg() const {
    RValue copy;
    RValue_Copy(&copy, &v);
    return Arg(copy);
  }
  // No reference is taken: the result only points at v, so it must not outlive this object. The
  // const_cast lets a const Held hand out a pointer through which the value can be written.
  RValue ref() const {  // a reference to the held value, as the writing access makes
    RValue r;
    r.ptr = const_cast<RValue*>(&v);
    r.flags = 0;
    r.kind = KIND_PTR;
    return r;
  }
};

TEST_F(ArrayFunctionsTest, Create) {
  // Without a second argument the elements are real 0. Counts of 0 and below both give an empty
  // array rather than an error.
  EXPECT_EQ(Shown(Call("array_create", {3})), "[ 0,0,0 ]");
  EXPECT_EQ(Shown(Call("array_create", {2, "x"})), "[ \"x\",\"x\" ]");
  EXPECT_EQ(Shown(Call("array_create", {0})), "[  ]");
  EXPECT_EQ(Shown(Call("array_create", {-1})), "[  ]");
  Held inner(ArrayOf({1}));
  RValue shared = Call("array_create", {2, inner.arg()});
  EXPECT_EQ(shared.pArray->m_pArray[0].pArray, inner.v.pArray) << "an array value is shared";
  // Three references: the one inner holds and one for each of the two elements. The one passed as
  // the argument has already been released by the call.
  EXPECT_EQ(inner.v.pArray->m_refCount, 3);
  RValue_Free(&shared);
  // The bound is 16777216, which is 2^24; the message repeats the requested count in full.
  EXPECT_EQ(Error("array_create", {2000000000}),
            "array_create :: an array of 2000000000 elements is too long (at most 16777216)");
}

TEST_F(ArrayFunctionsTest, Copy) {
  Held dest(ArrayOf({}));
  // Writing three elements from index 2 makes the empty destination 5 long, and the two places
  // before the first written one are filled with 0.
  Call("array_copy", {dest.arg(), 2, ArrayOf({1, 2, 3}), 0, 3});
  EXPECT_EQ(TextOf(dest.v), "[ 0,0,1,2,3 ]");
  Held only(ArrayOf({}));
  // Starting at source index 2 of 3 leaves one element, so a length of 3 is cut to 1 and the
  // destination grows to 1, not to 3.
  Call("array_copy", {only.arg(), 0, ArrayOf({1, 2, 3}), 2, 3});
  EXPECT_EQ(TextOf(only.v), "[ 3 ]") << "only the source elements that exist are copied";
  // Within one array, either way, as memmove copies: every element is read
  // before it is overwritten (both arguments hold the one array, as two
  // variables holding it do).
  struct Within {
    RValue start;
    int destIndex, srcIndex, length;
    const char* shown;
  };
  // The rows cover a copy upwards, a copy downwards, a length cut at the source's end, growth, and
  // a negative destination. In the third, source index 3 of 5 leaves two elements, so 4,5 land at
  // 1 and 2. In the last, 2 would go to index -1 and is dropped, while 3 and 4 go to 0 and 1.
  for (const Within& w : {Within{ArrayOf({1, 2, 3, 4}), 1, 0, 3, "[ 1,1,2,3 ]"},
                          Within{ArrayOf({1, 2, 3, 4, 5}), 0, 1, 4, "[ 2,3,4,5,5 ]"},
                          Within{ArrayOf({1, 2, 3, 4, 5}), 1, 3, 4, "[ 1,4,5,4,5 ]"},
                          Within{ArrayOf({1, 2, 3}), 2, 0, 3, "[ 1,2,1,2,3 ]"},
                          Within{ArrayOf({1, 2, 3, 4}), -1, 1, 3, "[ 3,4,3,4 ]"}}) {
    // The row's only reference passes to same, which frees it at the end of the pass, so w.start
    // must not be used after that.
    Held same(w.start);
    Call("array_copy", {same.arg(), w.destIndex, same.arg(), w.srcIndex, w.length});
    EXPECT_EQ(TextOf(same.v), w.shown) << w.destIndex << " from " << w.srcIndex << ", " << w.length;
  }
  Held negative(ArrayOf({9, 9}));
  // The element meant for index -1, the 5, is skipped and not shifted: 6 still goes to index 0 and
  // the 9 at index 1 stays.
  Call("array_copy", {negative.arg(), -1, ArrayOf({5, 6}), 0, 2});
  EXPECT_EQ(TextOf(negative.v), "[ 6,9 ]") << "a negative destination index writes nothing";
  // Argument 2 is no array here either, yet the error is about the count: the number of arguments
  // is checked before their kinds.
  EXPECT_EQ(Error("array_copy", {ArrayOf({}), 0, 5, 0}), "array_copy :: takes 5 arguments");
  EXPECT_EQ(Error("array_copy", {ArrayOf({}), 0, 5, 0, 1}), "array_copy :: argument 2 is not an array");
  EXPECT_EQ(Error("array_copy", {5, 0, ArrayOf({}), 0, 1}), "array_copy :: argument 0 is not an array");
  // The length needed is the destination index plus the elements really copied, 2000000000 + 1,
  // and that sum is what the bound is applied to.
  EXPECT_EQ(Error("array_copy", {ArrayOf({}), 2000000000, ArrayOf({1}), 0, 1}),
            "array_copy :: an array of 2000000001 elements is too long (at most 16777216)");
  Held big(ArrayOf({}));
  // The length is cut to the one existing source element before the bound is applied, so
  // 2000000000 raises no error here.
  Call("array_copy", {big.arg(), 0, ArrayOf({7}), 0, 2000000000});
  EXPECT_EQ(TextOf(big.v), "[ 7 ]") << "a huge length over a short source copies what exists";
}

TEST_F(ArrayFunctionsTest, Equals) {
  // The inner arrays are separate objects with the same contents, so equality has to descend into
  // them and not merely compare pointers.
  EXPECT_EQ(Real("array_equals", {ArrayOf({1, ArrayOf({2, 3})}), ArrayOf({1, ArrayOf({2, 3})})}), 1);
  EXPECT_EQ(Real("array_equals", {ArrayOf({1}), ArrayOf({1, 1})}), 0);
  EXPECT_EQ(Real("array_equals", {ArrayOf({0.1}), ArrayOf({0.100001})}), 1) << "within the maths epsilon";
  EXPECT_EQ(Real("array_equals", {ArrayOf({"a", 2}), ArrayOf({"a", 2})}), 1);
  EXPECT_EQ(Real("array_equals", {ArrayOf({"a"}), ArrayOf({"b"})}), 0);
  EXPECT_EQ(Real("array_equals", {ArrayOf({}), ArrayOf({})}), 1);
  // Real gives only a number, so the kind of the result, a bool, has to be checked on the raw
  // value.
  RValue r = Call("array_equals", {ArrayOf({}), ArrayOf({})});
  EXPECT_EQ(r.Kind(), KIND_BOOL);
  EXPECT_EQ(Error("array_equals", {ArrayOf({})}), "array_equals :: takes 2 arguments");
  EXPECT_EQ(Error("array_equals", {ArrayOf({}), 1}), "array_equals :: argument 1 is not an array");
  EXPECT_EQ(Error("array_equals", {1, ArrayOf({})}), "array_equals :: argument 0 is not an array");
  // Arrays that hold themselves: one against itself is equal at once; two
  // such arrays end with an error instead of exhausting the stack.
  Held a(ArrayOf({0})), b(ArrayOf({0}));
  // Each array becomes its own element 0. Comparing a with b then goes from element 0 to element 0
  // without end, and only the depth limit of 1000 stops it; comparing a with itself needs no
  // descent.
  RValue_ArraySet(&a.v, &a.v, 0);
  RValue_ArraySet(&b.v, &b.v, 0);
  EXPECT_EQ(Real("array_equals", {a.arg(), a.arg()}), 1);
  EXPECT_EQ(Error("array_equals", {a.arg(), b.arg()}), "array_equals :: arrays nested more than 1000 deep");
  // Overwriting element 0 drops the reference the array holds on itself; otherwise the count could
  // not reach zero when the Held objects free theirs.
  RValue zero = RValue_Real(0);
  RValue_ArraySet(&a.v, &zero, 0);  // break the cycles so they can be freed
  RValue_ArraySet(&b.v, &zero, 0);
}

TEST_F(ArrayFunctionsTest, GetAndSet) {
  Held a(ArrayOf({5, 6}));
  EXPECT_EQ(Real("array_get", {a.arg(), 1}), 6);
  EXPECT_EQ(Error("array_get", {a.arg(), 2}), "array_get :: Index [2] out of range [2]");
  // INT32_MIN is written as a subtraction because 2147483648 does not fit an int, so its negation
  // would not be an int either.
  EXPECT_EQ(Error("array_get", {a.arg(), -2147483647 - 1}), "array_get :: Index [-2147483648] out of range [2]");
  EXPECT_EQ(Error("array_get", {7, 0}), "array_get :: argument 0 is not an array 0(00000000)");
  EXPECT_EQ(Error("array_get", {a.arg()}), "array_get :: takes 2 arguments");
  EXPECT_EQ(Real("array_get", {a.ref(), 0}), 5) << "a reference stands for its value";

  Held s(ArrayOf({1}));
  // Index 3 in an array of length 1 grows it to 4 and fills the gap with 0. A negative index never
  // grows anything, and the message below quotes this new length of 4.
  Call("array_set", {s.arg(), 3, "v"});
  EXPECT_EQ(TextOf(s.v), "[ 1,0,0,\"v\" ]");
  EXPECT_EQ(Error("array_set", {s.arg(), -1, 0}), "array_set :: variable Index [-1] out of range [4]");
  EXPECT_EQ(Error("array_set", {s.arg(), 1}), "array_set :: takes 3 arguments");
  EXPECT_EQ(Error("array_set", {1, 1, 1}), "array_set :: argument 0 is not an array");
  EXPECT_EQ(Error("array_set", {s.arg(), 100000000, 1}),
            "array_set :: an array of 100000001 elements is too long (at most 16777216)");
  // The pre form answers the value just written, 9, whereas the post form further down answers the
  // one it replaced.
  EXPECT_EQ(Real("array_set_pre", {s.arg(), 0, 9}), 9);
  EXPECT_EQ(Error("array_set_pre", {s.ref(), 0}), "array_set_pre :: takes 3 arguments");
  EXPECT_EQ(Error("array_set_pre", {2, 0, 1}), "array_set_pre :: argument 0 is not an array");

  Held p(ArrayOf({1}));
  EXPECT_EQ(Real("array_set_post", {p.arg(), 0, 7}), 1);
  EXPECT_EQ(TextOf(p.v), "[ 7 ]");
  // The post form must have an old value to answer, so unlike array_set it refuses an index equal
  // to the length instead of growing the array.
  EXPECT_EQ(Error("array_set_post", {p.arg(), 1, 8}), "array_set_post :: variable Index [1] out of range [1]");
  EXPECT_EQ(TextOf(p.v), "[ 7 ]") << "an element past the end cannot be post-set";
  EXPECT_EQ(Error("array_set_post", {3, 0, 1}), "trying to index a variable which is not an array");
}

TEST_F(ArrayFunctionsTest, TheWritingFormOfGetHandsOutAReference) {
  Held a(ArrayOf({1, 2}));
  // The third argument asks for the writing form. Element 1 holds the real 2, which cannot be
  // indexed, so it is replaced by an empty array and the result refers to that element.
  RValue ref = Call("array_get", {a.arg(), 1, 1});
  ASSERT_EQ(ref.Kind(), KIND_PTR);
  EXPECT_EQ(TextOf(a.v), "[ 1,[  ] ]") << "the element became an array";
  // The write goes through the reference into the inner array, so the outer one shows the change
  // without being named in this call.
  Call("array_set", {ref, 0, "x"});
  EXPECT_EQ(TextOf(a.v), "[ 1,[ \"x\" ] ]");
}

TEST_F(ArrayFunctionsTest, TwoDimensions) {
  Held a(ArrayOf({}));
  // Both levels grow in one call: the outer array to 2 elements, with 0 in the unused first one,
  // and the array made at index 1 to 3.
  Call("array_set_2D", {a.arg(), 1, 2, "v"});
  EXPECT_EQ(TextOf(a.v), "[ 0,[ 0,0,\"v\" ] ]");
  EXPECT_EQ(Shown(Call("array_get_2D", {a.arg(), 1, 2})), "v");
  EXPECT_EQ(Real("array_set_2D_pre", {a.arg(), 1, 0, 4}), 4);
  // The old value 4, left by the pre form a line earlier, is the answer, and 5 is stored.
  EXPECT_EQ(Real("array_set_2D_post", {a.arg(), 1, 0, 5}), 4);
  EXPECT_EQ(TextOf(a.v), "[ 0,[ 5,0,\"v\" ] ]");
  // The rows rely on the state reached above, an outer length of 2 and an inner length of 3, which
  // the messages quote. The texts are compared exactly, including whether the name is spelled with
  // 2D or 2d.
  const struct {
    const char* name;
    std::vector<Arg> args;
    const char* error;
  } errors[] = {
      {"array_get_2D", {a.arg(), 0, 0}, "array_get_2D :: first referenced entry is not an array"},
      {"array_get_2D", {a.arg(), 5, 0}, "array_get_2d :: variable Index [5] out of range [2]"},
      {"array_get_2D", {a.arg(), 1, 3}, "array_get_2d :: variable Index [3] out of range [3]"},
      {"array_get_2D", {a.arg(), 1}, "array_get_2D :: takes 3 arguments"},
      {"array_get_2D", {4, 1}, "array_get_2D :: argument 0 is not an array"},
      {"array_set_2D", {a.arg(), -1, 0, 1}, "array_set_2d :: variable Index [-1] out of range [2]"},
      {"array_set_2D", {a.arg(), 1, -1, 1}, "array_set_2d :: variable Index [-1] out of range [3]"},
      {"array_set_2D", {a.arg(), 1, 1}, "array_set_2d :: takes 4 arguments"},
      {"array_set_2D", {7, 1, 1, 1}, "array_set_2d :: argument 0 is not an array"},
      {"array_set_2D_pre", {a.arg(), 1, 1}, "array_set_2d_pre :: takes 4 arguments"},
      {"array_set_2D_post", {a.arg(), 1, 9, 1}, "array_set_2d_post :: variable Index [9] out of range [3]"},
      {"array_set_2D_post", {"s", 1, 9, 1}, "array_set_2d_post :: argument 0 is not an array"},
  };
  for (const auto& e : errors) EXPECT_EQ(Error(e.name, e.args), e.error) << e.name;
  // Element 0 was real 0: the setters make it an array.
  Call("array_set_2D", {a.arg(), 0, 0, 1});
  // Element 1 still reads 5,0,"v", so the refused writes in the table, one of them past its end,
  // neither changed nor grew it.
  EXPECT_EQ(TextOf(a.v), "[ [ 1 ],[ 5,0,\"v\" ] ]");
}

TEST_F(ArrayFunctionsTest, LengthsAndResize) {
  EXPECT_EQ(Real("array_length", {ArrayOf({1, 2, 3})}), 3);
  EXPECT_EQ(Real("array_length_1d", {ArrayOf({1})}), 1);
  // The length queries answer 0 instead of raising an error when the argument is missing or is not
  // an array.
  EXPECT_EQ(Real("array_length", {"abc"}), 0);
  EXPECT_EQ(Real("array_length"), 0);
  EXPECT_EQ(Real("array_height_2d", {ArrayOf({1, 2})}), 2);
  EXPECT_EQ(Real("array_height_2d", {ArrayOf({1, 2}), 0}), 0) << "only with exactly one argument";
  Held two(ArrayOf({ArrayOf({1, 2, 3}), 4}));
  // The second argument picks the row: row 0 has 3 elements. Row 1 is the number 4, rows 5 and -1
  // do not exist and a missing row cannot be looked up, so those all give 0.
  EXPECT_EQ(Real("array_length_2d", {two.arg(), 0}), 3);
  EXPECT_EQ(Real("array_length_2d", {two.arg(), 1}), 0);
  EXPECT_EQ(Real("array_length_2d", {two.arg(), 5}), 0);
  EXPECT_EQ(Real("array_length_2d", {two.arg(), -1}), 0);
  EXPECT_EQ(Real("array_length_2d", {two.arg()}), 0);

  Held r(ArrayOf({1, 2, 3}));
  Call("array_resize", {r.arg(), 1});
  EXPECT_EQ(TextOf(r.v), "[ 1 ]");
  // Growing again brings back only the length: the 2 and 3 cut off before are gone and the new
  // places hold 0.
  Call("array_resize", {r.arg(), 3});
  EXPECT_EQ(TextOf(r.v), "[ 1,0,0 ]");
  Call("array_resize", {r.arg(), -4});
  EXPECT_EQ(TextOf(r.v), "[  ]") << "a length never goes below 0";
  EXPECT_EQ(Error("array_resize", {5, 1}), "array_resize :: argument 0 is not an array");
  EXPECT_EQ(Error("array_resize", {r.arg(), 1 << 30}),
            "array_resize :: an array of 1073741824 elements is too long (at most 16777216)");
  // The flag is set directly on the array. It is checked for resizing and for element writes, and
  // the two errors carry their own text without the built-in's name.
  r.v.pArray->m_arrayFlags |= ARRAYFLAG_IMMUTABLE;
  EXPECT_EQ(Error("array_resize", {r.arg(), 2}), "Unable to resize an immutable array");
  EXPECT_EQ(Error("array_set", {r.arg(), 0, 1}), "Unable to write to immutable array");
}

// A count goes through the one saturating conversion: past int32's ends it
// stays past them and the length bound refuses it (where a wrapping read
// took 2^31 for a negative count, emptying the array, and 2^32 for 0); the
// array is left as it was. Counts of every numeric kind.
TEST_F(ArrayFunctionsTest, CountsPastTheIntegersAreRefusedNeverWrapped) {
  // Besides the counts that would wrap to a negative number, to 0 or to 1 (4294967297), the rows
  // hold the largest int32 and 16777217, the first count over the bound. 1e300 exceeds int64 too,
  // so the message shows int64's maximum.
  const struct {
    RValue count;
    const char* shown;
  } cases[] = {
      {RValue_Real(2147483648.0), "2147483648"},   {RValue_Real(4294967296.0), "4294967296"},
      {RValue_Real(4294967297.0), "4294967297"},   {RValue_Real(1e300), "9223372036854775807"},
      {RValue_Int64(int64_t(1) << 31), "2147483648"}, {RValue_Int64(int64_t(1) << 32), "4294967296"},
      {RValue_Real(2147483647.0), "2147483647"},   {RValue_Real(16777217.0), "16777217"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    Held r(ArrayOf({1, 2, 3, 4, 5}));
    EXPECT_EQ(Error("array_resize", {r.arg(), c.count}),
              std::string("array_resize :: an array of ") + c.shown + " elements is too long (at most 16777216)");
    // Five elements are there beforehand so that a count read as 0, 1 or a negative number would
    // visibly shorten the array.
    EXPECT_EQ(TextOf(r.v), "[ 1,2,3,4,5 ]");
    EXPECT_EQ(Error("array_create", {c.count}),
              std::string("array_create :: an array of ") + c.shown + " elements is too long (at most 16777216)");
  }
  Held r(ArrayOf({1, 2, 3}));
  Call("array_resize", {r.arg(), RValue_Real(-4294967296.0)});
  EXPECT_EQ(TextOf(r.v), "[  ]") << "far below 0 is below 0: empty";
  Call("array_resize", {r.arg(), RValue_Int64(2)});
  EXPECT_EQ(TextOf(r.v), "[ 0,0 ]");
  // One below INT32_MIN would wrap to 2147483647 and be refused as too long; saturated, it stays
  // negative and gives an empty array.
  EXPECT_EQ(Shown(Call("array_create", {RValue_Real(-2147483649.0)})), "[  ]");
  // A fractional count is cut, not rounded: 2.9 makes two elements.
  EXPECT_EQ(Shown(Call("array_create", {RValue_Real(2.9)})), "[ 0,0 ]");
}

TEST_F(ArrayFunctionsTest, SetOwnerStampsTheCurrentOwner) {
  // The number needs 33 bits, so an owner squeezed into 32 would not compare equal. TearDown puts
  // the earlier owner back.
  Call("@@array_set_owner@@", {RValue_Int64(0x123456789LL)});
  EXPECT_EQ(ArrayOwner_Current(), 0x123456789LL);
}

}  // namespace
