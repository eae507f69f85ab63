// The String constructor and prototype: UTF-16 positions, fromCharCode,
// replace (any number of matches, any length), split, case mapping after
// Unicode 8.0 and trim.
#include "js_fixture.h"
#include "value/js_primitive_wrappers.h"
#include "value/property_iterator.h"

namespace {

using JSStrings = JSLibTest;

// The result of text.method(args) as text ("<Kind: message>" when it threw).
std::string On(const char* text, const char* method, std::vector<RValue> args = {}) {
  // The receiver is created here, so it is also freed here, once the call is done with it.
  RValue self = JSLibTest::Text(text);
  auto o = JSLibTest::Call(self, method, std::move(args));
  RValue_Free(&self);
  // The error is tested first, since a call that threw has no result worth printing.
  if (!o.thrown.empty()) return "<" + o.thrown + ">";
  // Square brackets mark an array, so the array holding "abc" prints differently from the plain
  // text. Null is not of this kind and prints as "null".
  if (o.value.Kind() == KIND_OBJECT) return "[" + JSLibTest::Elements(o.value) + "]";
  return JSLibTest::Str(o.value);
}

RValue Pattern(const char* source, const char* flags = "") {
  auto made = JSLibTest::New("RegExp", {JSLibTest::Text(source), JSLibTest::Text(flags)});
  // An EXPECT, because the ASSERT macros return without a value and cannot be used in a function
  // that returns one.
  EXPECT_EQ(made.thrown, "") << source;
  return made.value;
}

// Replacement callback for replace. It receives the match, then the groups, the match position and
// the whole text, so counting back from argc finds the position however many groups there are. For
// "a1b22" the match "b22" at 2 becomes "B22@2".
void Upper(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  std::string s = JSLibTest::ToText(args[0]);
  // The cast matters: std::toupper is undefined for negative values, which a plain char may hold
  // for bytes above 0x7F.
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  s += "@" + JSLibTest::ToText(args[argc - 2]);
  result->SetString(s.c_str());
}

TEST_F(JSStrings, PositionsCountUtf16Units) {
  // The emoji is four UTF-8 bytes but two UTF-16 units, so the b after it is at position 3, and
  // unit 1 is the high surrogate 0xD83D, or 55357. Cutting out that half alone gives a three-byte
  // sequence. The literals are split before "b" because a hex escape would otherwise swallow it as
  // another digit.
  const struct {
    const char* text;
    const char* method;
    std::vector<RValue> args;
    const char* want;
  } cases[] = {
      {"abcabc", "indexOf", {Text("c"), Number(3)}, "5"},
      {"abcabc", "lastIndexOf", {Text("bc")}, "4"},
      {"abc", "lastIndexOf", {Text("a"), Number(-1)}, "-1"},
      {"abc", "lastIndexOf", {Text("b"), Number(-INFINITY)}, "-1"},
      {"abc", "lastIndexOf", {Text("b"), Number(INFINITY)}, "1"},
      {"abc", "indexOf", {Text("")}, "0"},
      {"abc", "indexOf", {Text("c"), Number(9)}, "-1"},
      {"abc", "slice", {Number(-2)}, "bc"},
      {"abc", "substring", {Number(2), Number(0)}, "ab"},
      {"abc", "slice", {Number(2), Number(1)}, ""},
      {"a\xF0\x9F\x98\x80" "b", "indexOf", {Text("b")}, "3"},
      {"a\xF0\x9F\x98\x80" "b", "charCodeAt", {Number(1)}, "55357"},
      {"a\xF0\x9F\x98\x80" "b", "charCodeAt", {Number(9)}, "0"},
      {"a\xF0\x9F\x98\x80" "b", "slice", {Number(1), Number(3)}, "\xF0\x9F\x98\x80"},
      {"a\xF0\x9F\x98\x80" "b", "charAt", {Number(1)}, "\xED\xA0\xBD"},
      {"abc", "charAt", {Number(5)}, ""},
      {"b", "localeCompare", {Text("a")}, "1"},
      {"a", "localeCompare", {Text("a")}, "0"},
      {"a", "concat", {Number(1), RValue_Bool(true)}, "a1true"},
      {"  hi\xC2\xA0", "trim", {}, "hi"},
      {"\v x", "trim", {}, "\v x"},
      {"\xC3\x9F" "a", "toUpperCase", {}, "\xC3\x9F" "A"},
      {"\xF0\x90\x90\x80", "toLowerCase", {}, "\xF0\x90\x90\xA8"},
      {"\xF0\x9E\xA4\x80", "toLowerCase", {}, "\xF0\x9E\xA4\x80"},
      {"\xE1\x83\x90", "toUpperCase", {}, "\xE1\x83\x90"},
      {"ABC", "toLocaleLowerCase", {}, "<ReferenceError: unimplemented function>"},
  };
  for (const auto& c : cases) EXPECT_EQ(On(c.text, c.method, c.args), c.want) << c.text << " " << c.method;
}

TEST_F(JSStrings, FromCharCode) {
  RValue string = Global("String");
  RValue fromCharCode = Get(string, "fromCharCode");
  // Arguments are reduced to 16 bits: 65536 + 66 becomes 66, "B", and -1 becomes 0xFFFF, written
  // as three bytes. Two surrogates in a row join into one four-byte character.
  const struct {
    std::vector<RValue> units;
    const char* want;
  } cases[] = {
      {{Number(72), Number(105)}, "Hi"},
      {{Number(0xD83D), Number(0xDE00)}, "\xF0\x9F\x98\x80"},
      {{Number(65), Number(0), Number(66)}, "A"},
      {{Number(127)}, "\x7F"},
      {{Number(0xD83D)}, "\xED\xA0\xBD"},
      {{Number(0xD83D), Number(65)}, "A"},
      {{Number(65536 + 66)}, "B"},
      {{Number(-1)}, "\xEF\xBF\xBF"},
  };
  for (const auto& c : cases) EXPECT_EQ(Str(CallFunction(fromCharCode, Undefined(), c.units).value), c.want);
}

TEST_F(JSStrings, StringObjects) {
  auto made = New("String", {Text("a\xC3\xA9")});
  ASSERT_EQ(made.thrown, "");
  KXObjectBase* s = made.value.pObj;
  EXPECT_STREQ(s->m_className, "String");
  // The second character takes two bytes but is one unit, so the length is 2 and index "1" yields
  // both bytes.
  EXPECT_EQ(Get(made.value, "length").val, 2);
  EXPECT_EQ(Str(Get(made.value, "1")), "\xC3\xA9");
  EXPECT_EQ(Get(made.value, "2").Kind(), uint32_t(KIND_UNDEFINED));
  RValue own;
  // "01" has the same numeric value as "1" but is not its canonical spelling, so it must not be
  // found as an own property.
  JS_GetOwnProperty(s, &own, "01");
  EXPECT_EQ(own.Kind(), uint32_t(KIND_UNSET)) << "only canonical index names";
  CPropertyIterator it(s);
  std::string keys;
  RValue name;
  // Next fills name with a value that the loop frees after copying its text. "length" is not
  // visited.
  while (it.Next(&name)) {
    keys += Str(name) + " ";
    RValue_Free(&name);
  }
  EXPECT_EQ(keys, "0 1 ");
  EXPECT_EQ(Str(Call(made.value, "toString").value), "a\xC3\xA9");
  EXPECT_EQ(Str(Call(made.value, "valueOf").value), "a\xC3\xA9");
  EXPECT_EQ(Str(Call(made.value, "toUpperCase").value), "A\xC3\x89");
  // The method checks its receiver: a plain object is refused.
  EXPECT_EQ(CallFunction(Get(made.value, "toString"), ObjectValue(NewObject()), {}).thrown, "TypeError: NoMessage");
  EXPECT_EQ(Str(CallFunction(Global("String"), Undefined(), {Number(12)}).value), "12");
  // A missing argument gives the empty text, not "undefined".
  EXPECT_EQ(Str(CallFunction(Global("String"), Undefined(), {}).value), "");
  // A long text wrapped once costs its UTF-16 copy, not a cell per index.
  std::string longText(100000, 'x');
  auto big = New("String", {Text(longText.c_str())});
  EXPECT_EQ(Get(big.value, "length").val, 100000);
  // A small property count shows that the indexes are not stored as cells, and the read of "99999"
  // below shows that they still resolve.
  EXPECT_LT(big.value.pObj->m_yyvarsMap->Count(), 8);
  EXPECT_EQ(Str(Get(big.value, "99999")), "x");
}

TEST_F(JSStrings, Replace) {
  // A text pattern replaces the first match alone; a RegExp needs "g" to go on. In the replacement
  // $& is the match, $' the text after it and $` the text before it, so "abc" with b replaced by
  // $' gives "acc". For b* on "abc" the matches are empty at 0, "b" at 1, empty at 2 and empty at
  // 3, giving "-a--c-".
  const struct {
    const char* text;
    RValue pattern;
    RValue replacement;
    const char* want;
  } cases[] = {
      {"aaa", Text("a"), Text("[$&]"), "[a]aa"},
      {"abc", Text("b"), Text("$'"), "acc"},
      {"abc", Text("b"), Text("$`"), "aac"},
      {"abc", Text("b"), Text("$$"), "a$c"},
      {"abc", Text("b"), Text("$x$"), "a$x$c"},
      {"abc", Text("z"), Text("y"), "abc"},
      {"abc", Pattern("x"), Text("y"), "abc"},
      {"abc", Pattern("x", "g"), Text("y"), "abc"},
      {"abcb", Pattern("b", "g"), Text("[$&]"), "a[b]c[b]"},
      {"abcb", Pattern("b"), Text("-"), "a-cb"},
      {"john smith", Pattern("(\\w+)\\s(\\w+)"), Text("$2 $1"), "smith john"},
      {"abc", Pattern("b*", "g"), Text("-"), "-a--c-"},
      // An empty match moves the next search one byte past itself, so the
      // empty match at the end is replaced once.
      {"ab", Pattern("$", "g"), Text("!"), "ab!"},
      {"ab", Pattern("b*$", "g"), Text("!"), "a!!"},
      {"a1b22", Pattern("[a-z]\\d+", "g"), ObjectValue(NewFunction(Upper)), "A1@0B22@2"},
  };
  for (const auto& c : cases) EXPECT_EQ(On(c.text, "replace", {c.pattern, c.replacement}), c.want) << c.text;
}

TEST_F(JSStrings, ReplaceHasNoLimitOnMatchesOrLength) {
  // The result is twice as long as the input, so the output must grow while the matches are being
  // replaced.
  std::string text(200000, 'a');
  const std::string out = On(text.c_str(), "replace", {Pattern("a", "g"), Text("bb")});
  EXPECT_EQ(out.size(), 400000u);
  EXPECT_EQ(out.find('a'), std::string::npos) << "all 200000 matches replaced";
  std::string big(40000, 'x');
  // 40000 replacement characters plus the remaining ">" make 40001.
  EXPECT_EQ(On("<>", "replace", {Text("<"), Text(big.c_str())}).size(), 40001u) << "a text result past 32 KB";
}

TEST_F(JSStrings, Split) {
  // Groups of a RegExp separator are put between the pieces, so "a1b2c" split on a captured digit
  // keeps 1 and 2. An empty separator splits between characters, while one that matches just the
  // empty end of "ab" splits nothing. The number argument caps the count of pieces.
  const struct {
    const char* text;
    std::vector<RValue> args;
    const char* want;
  } cases[] = {
      {"a,b,,c", {Text(",")}, "[a,b,,c]"},
      {"abc", {Text("")}, "[a,b,c]"},
      {"a1b2c", {Pattern("(\\d)")}, "[a,1,b,2,c]"},
      {"", {Pattern("x")}, "[]"},
      {"", {Pattern("x*")}, "[]"},
      {"", {Text(",")}, "[]"},
      {"", {Text("")}, "[]"},
      {"abc", {}, "[abc]"},
      {"a,b,c", {Text(","), Number(2)}, "[a,b]"},
      {"a,b,c", {Text(","), Number(0)}, "[]"},
      {"ab", {Pattern("x*$")}, "[ab]"},
      {"abc", {Pattern("")}, "[a,b,c]"},
      {"a1b", {Pattern("(\\d)(x)?")}, "[a,1,b]"},
  };
  for (const auto& c : cases) EXPECT_EQ(On(c.text, "split", c.args), c.want) << c.text;
  EXPECT_EQ(On("", "split", {Pattern("x")}), "[]");
}

TEST_F(JSStrings, MatchAndSearch) {
  EXPECT_EQ(On("abab", "match", {Pattern("a", "g")}), "[a,a]");
  // No match gives null, not an empty array.
  EXPECT_EQ(On("abab", "match", {Pattern("x", "g")}), "null");
  // Without "g" the result has the shape exec gives: the whole match, then the groups.
  EXPECT_EQ(On("xaby", "match", {Pattern("a(b)")}), "[ab,b]");
  // Empty matches at 0, 1, 2 and 3 make four empty elements, which print as three commas.
  EXPECT_EQ(On("abc", "match", {Pattern("", "g")}), "[,,,]") << "empty matches move on";
  // One empty element prints as nothing between the brackets; no match would have printed "null".
  EXPECT_EQ(On("ab", "match", {Pattern("$", "g")}), "[]") << "the empty match at the end, once";
  // First "b" at 1, then the empty match at 2, where the text ends.
  EXPECT_EQ(On("ab", "match", {Pattern("b*$", "g")}), "[b,]");
  EXPECT_EQ(On("xaby", "match", {Text("b")}), "[b]") << "a text is made a pattern";
  EXPECT_EQ(On("xaby", "search", {Pattern("b")}), "2");
  EXPECT_EQ(On("xaby", "search", {Text("z")}), "-1");
  // The text is compiled as a pattern, so a lone parenthesis raises the constructor's syntax
  // error. Only the prefix is compared, leaving the wording after it open.
  EXPECT_EQ(On("x", "search", {Text("(")}).rfind("<SyntaxError: ", 0), 0u);
}

}  // namespace
