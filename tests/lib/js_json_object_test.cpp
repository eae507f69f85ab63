// The JSON object: parse into plain objects and "Array" objects, its three
// errors, and stringify through the value-to-JSON mapping.
#include <algorithm>
#include <string>

#include "data/json_codec.h"
#include "js_fixture.h"

namespace {

using JSJsonObject = JSLibTest;

// Sends texts and values through the script-visible JSON object, so lookup, argument conversion
// and error reporting are tested together with the codec. Parse keeps the whole outcome because
// the error tests need the thrown text, while Stringify passes on only the result as text. The
// round-trip tests feed one into the other.
JSLibTest::Outcome Parse(RValue text) {
  return JSLibTest::Call(JSLibTest::Global("JSON"), "parse", {text});
}

std::string Stringify(RValue value) {
  return JSLibTest::Str(JSLibTest::Call(JSLibTest::Global("JSON"), "stringify", {value}).value);
}

TEST_F(JSJsonObject, ParseBuildsObjectsAndArrays) {
  auto parsed = Parse(Text("{\"a\":[1,true,null],\"b\":{\"c\":\"d\"}}"));
  ASSERT_EQ(parsed.thrown, "");
  RValue a = Get(parsed.value, "a");
  EXPECT_TRUE(JS_IsArrayObject(a.pObj));
  // true reads back as 1, and null becomes undefined, shown as "u".
  EXPECT_EQ(Elements(a), "1,1,u");
  EXPECT_EQ(Str(Get(Get(parsed.value, "b"), "c")), "d");
  EXPECT_EQ(Own(parsed.value.pObj, "a").flags, 7u);
  EXPECT_EQ(parsed.value.pObj->m_prototype, g_JSObjectModel.objectPrototype);
  EXPECT_EQ(Parse(Text("null")).value.Kind(), uint32_t(KIND_UNDEFINED));
  EXPECT_EQ(Parse(Number(5)).value.val, 5) << "a number parses as its text";
  EXPECT_EQ(Parse(Text(" [ 1 , 2 ] ")).thrown, "");
}

TEST_F(JSJsonObject, ParseErrors) {
  // The number 12 is complete after two characters, so the position, counted from 0, is that of
  // the "a".
  EXPECT_EQ(Parse(Text("12abc")).thrown, "SyntaxError: JSON.parse - unexpected non-whitespace character at pos 2 of input");
  EXPECT_EQ(Parse(Text("{\"a\":")).thrown, "SyntaxError: JSON.parse - error parsing input data");
  EXPECT_EQ(Parse(Text("")).thrown, "SyntaxError: JSON.parse - error parsing input data");
  EXPECT_EQ(Parse(ObjectValue(NewObject())).thrown,
            "TypeError: Could not convert JSON.parse argument to string before parsing");
  // Deep nesting is read (json-c alone stops at 32 levels).
  std::string deep(200, '[');
  deep += std::string(200, ']');
  EXPECT_EQ(Parse(Text(deep.c_str())).thrown, "");
}

TEST_F(JSJsonObject, RoundTrip) {
  const char* text = "{\"list\":[1,[2,[3]],{\"k\":\"v\"}],\"name\":\"x\"}";
  auto parsed = Parse(Text(text));
  const std::string written = Stringify(parsed.value);
  auto again = Parse(Text(written.c_str()));
  ASSERT_EQ(again.thrown, "") << written;
  // Compared with the first written text and not with the input, because stringify puts in its own
  // spacing, as the next check shows.
  EXPECT_EQ(Stringify(again.value), written);
  EXPECT_NE(written.find("\"k\": \"v\""), std::string::npos) << written;
  EXPECT_EQ(Stringify(Undefined()), "null");
}

TEST_F(JSJsonObject, TheDeepestTextWrittenParsesBack) {
  // Arrays nested as deep as stringify writes them, with a value inside (a
  // value deeper still is written as null).
  const std::string deep =
      std::string(size_t(kJsonMaxDepth), '[') + "1" + std::string(size_t(kJsonMaxDepth), ']');
  auto parsed = Parse(Text(deep.c_str()));
  ASSERT_EQ(parsed.thrown, "");
  const std::string written = Stringify(parsed.value);
  // Every array level survives, but the 1 inside the innermost one lies a level too deep and comes
  // out as null.
  EXPECT_EQ(std::count(written.begin(), written.end(), '['), kJsonMaxDepth);
  EXPECT_NE(written.find("[ null ]"), std::string::npos);
  // The reader has to accept at least the depth that the writer produces.
  EXPECT_EQ(Parse(Text(written.c_str())).thrown, "");
}

}  // namespace
