// RegExp objects: construction and flags, exec with groups and lastIndex,
// test leaving lastIndex alone, toString, and patterns PCRE refuses.
#include "js_fixture.h"
#include "lib/js_regexp_object.h"

namespace {

using JSRegExps = JSLibTest;

// Runs the RegExp constructor and returns its value whether or not it threw. Without the out
// pointer an error goes unreported here, so tests that expect a refusal pass one. It is
// overwritten on each call, which lets one string serve several constructions in a row.
RValue Make(std::vector<RValue> args, std::string* thrown = nullptr) {
  auto made = JSLibTest::New("RegExp", std::move(args));
  if (thrown) *thrown = made.thrown;
  return made.value;
}

TEST_F(JSRegExps, ExecGivesGroupsIndexAndInput) {
  RValue re = Make({Text("a(b)?c"), Text("gi")});
  auto found = Call(re, "exec", {Text("xAC")});
  ASSERT_EQ(found.thrown, "");
  // Elements prints an undefined element as "u": the optional group took no part and no later
  // group matched.
  EXPECT_EQ(Elements(found.value), "AC,u");
  EXPECT_EQ(Get(found.value, "index").val, 1);
  EXPECT_EQ(Str(Get(found.value, "input")), "xAC");
  EXPECT_EQ(Get(found.value, "length").val, 2);
  // The match starts at 1 and is two units long, so the next search starts at 3.
  EXPECT_EQ(Get(re, "lastIndex").val, 3);

  // A group that did not take part reads empty when a later one did.
  EXPECT_EQ(Elements(Call(Make({Text("(x)?(y)")}), "exec", {Text("y")}).value), "y,,y");

  // Repeated exec calls share lastIndex on the object: it goes from 0 to 2 to 4, and the failed
  // third search returns null and sets it back to 0.
  RValue global = Make({Text("(a)b"), Text("g")});
  auto first = Call(global, "exec", {Text("abab")});
  EXPECT_EQ(Get(first.value, "index").val, 0);
  EXPECT_EQ(Get(global, "lastIndex").val, 2);
  auto second = Call(global, "exec", {Text("abab")});
  EXPECT_EQ(Get(second.value, "index").val, 2);
  EXPECT_EQ(Get(global, "lastIndex").val, 4);
  EXPECT_EQ(Call(global, "exec", {Text("abab")}).value.Kind(), uint32_t(KIND_NULL));
  EXPECT_EQ(Get(global, "lastIndex").val, 0);

  // A start past the end of the four-letter text fails without matching and also resets lastIndex.
  const RValue beyond = Number(99);
  EXPECT_EQ(JS_Object_Put(global.pObj, &beyond, "lastIndex", false), RESULT_DONE);
  EXPECT_EQ(Call(global, "exec", {Text("abab")}).value.Kind(), uint32_t(KIND_NULL));
  EXPECT_EQ(Get(global, "lastIndex").val, 0);
}

TEST_F(JSRegExps, ManyGroups) {
  // More groups than the 32 a fixed offset vector holds.
  std::string pattern, text;
  for (int i = 0; i < 40; ++i) {
    pattern += "(.)";
    text += char('a' + i % 26);
  }
  auto found = Call(Make({Text(pattern.c_str())}), "exec", {Text(text.c_str())});
  // Forty groups plus the whole match at element 0.
  EXPECT_EQ(Get(found.value, "length").val, 41);
  // Group 40 was added at i = 39, and 39 % 26 is 13, the letter n.
  EXPECT_EQ(Str(Get(found.value, "40")), "n");
}

TEST_F(JSRegExps, TestAndToString) {
  RValue re = Make({Text("b"), Text("g")});
  EXPECT_EQ(Call(re, "test", {Text("abc")}).value.val, 1);
  EXPECT_EQ(Get(re, "lastIndex").val, 0) << "test leaves lastIndex";
  EXPECT_EQ(Call(re, "test", {Text("xyz")}).value.val, 0);
  // The flags are written in a fixed order, not as given: "mi" comes back as "im".
  EXPECT_EQ(Str(Call(Make({Text("ab"), Text("mi")}), "toString").value), "/ab/im");
  // Matching is by bytes: a dot is one byte of a two-byte character.
  EXPECT_EQ(Call(Make({Text("^.$")}), "test", {Text("\xC3\xA9")}).value.val, 0);
  EXPECT_EQ(Call(Make({Text("^..$")}), "test", {Text("\xC3\xA9")}).value.val, 1);
  // Has the methods by inheritance but is no RegExp object, so both calls must refuse it.
  RValue plain = ObjectValue(NewObject(g_JSObjectModel.regexpPrototype));
  EXPECT_EQ(Call(plain, "exec", {Text("a")}).thrown, "TypeError: NoMessage");
  EXPECT_EQ(Call(plain, "toString").thrown, "TypeError: NoMessage");
}

TEST_F(JSRegExps, Construction) {
  std::string thrown;
  Make({Text("a"), Text("gg")}, &thrown);
  EXPECT_EQ(thrown, "SyntaxError: malformed flags in RegExp");
  Make({Text("a"), Text("x")}, &thrown);
  EXPECT_EQ(thrown, "SyntaxError: malformed flags in RegExp");
  Make({Text("(a")}, &thrown);
  // rfind with position 0 is a prefix test; the rest of the message comes from PCRE, so just a
  // fragment is checked below.
  EXPECT_EQ(thrown.rfind("SyntaxError: ", 0), 0u);
  EXPECT_NE(thrown.find("missing )"), std::string::npos) << thrown;
  RValue source = Make({Text("q+"), Text("mg")});
  Make({source, Text("i")}, &thrown);
  EXPECT_EQ(thrown, "TypeError: flags is not undefined at RegExp construction");
  // Copying without flags takes over both the source and the flags of the original.
  RValue copy = Make({source});
  EXPECT_EQ(Str(Call(copy, "toString").value), "/q+/gm");
  EXPECT_EQ(Get(copy, "global").Kind(), uint32_t(KIND_BOOL));
  RValue empty = Make({});
  EXPECT_EQ(Str(Get(empty, "source")), "");
  EXPECT_EQ(Call(empty, "test", {Text("x")}).value.val, 1);
  // Called as a function it makes a new object too.
  auto called = CallFunction(Global("RegExp"), Undefined(), {Text("z")});
  EXPECT_TRUE(JS_IsRegExpObject(called.value.pObj));
  RValue lastIndex;
  // Read as an own property because the flags are wanted: writable, but neither enumerable nor
  // configurable.
  JS_GetOwnProperty(copy.pObj, &lastIndex, "lastIndex");
  EXPECT_EQ(lastIndex.flags, uint32_t(FLAG_WRITABLE));
}

}  // namespace
