// The string built-ins, called through the registry by name.
#include <cmath>
#include <cstring>
#include <string>

#include "base/utf8_text.h"
#include "lib/builtin_support.h"
#include "lib_fixture.h"

namespace {

// Each test calls a script string function by name with literal arguments and compares the text,
// number or error message that comes back. Most tests run a table of cases; one checks the
// searches and replacements against slow reference versions over repeatable pseudo-random texts.
// Positions count from 1 and in characters, except in the byte functions. Out-of-range positions
// matter as much as ordinary ones, because the functions differ there: some clamp, some return an
// empty result and one reports an error.
class StringFunctionsTest : public LibTest {};

// e-acute, the euro sign and an emoji: two, three and four bytes.
#define EA "\xC3\xA9"
// These stay separate literals because a hex escape takes in every hex digit that follows:
// "\xC3\xA9b" would read the b as part of the escape, while EA "b" ends the escape before the
// pieces are joined.
#define EURO "\xE2\x82\xAC"
#define SMILE "\xF0\x9F\x98\x80"

// Whole numbers print without decimals and fractions with two, so 0.1 gives "0.10"; 1e20, beyond
// the 64-bit integers, is whole but still prints ".00".
TEST_F(StringFunctionsTest, TextOfValues) {
  const struct {
    Arg value;
    const char* text;
  } cases[] = {{5, "5"},           {0.1, "0.10"},   {-2.5, "-2.50"}, {1e20, "100000000000000000000.00"},
               {NAN, "NaN"},       {RValue_Bool(true), "1"},        {"abc", "abc"},
               {Undefined(), "undefined"}, {RValue_Int64(-7), "-7"}, {INFINITY, "inf"}};
  for (const auto& c : cases) EXPECT_EQ(Text("string", {c.value}), c.text) << c.text;
  EXPECT_EQ(Text("string"), "undefined") << "a missing argument reads as undefined";
}

TEST_F(StringFunctionsTest, FormatPadsToTheWidth) {
  // The width covers only the part before the decimal point: four spaces and "3" make 5, then
  // ".14" is added, eight characters in all.
  EXPECT_EQ(Text("string_format", {3.14159, 5, 2}), "    3.14");
  EXPECT_EQ(Text("string_format", {3.14159, 5, 0}), "    3");
  EXPECT_EQ(Text("string_format", {-3.14159, 1, 3}), "-3.142") << "a longer number is never cut";
  EXPECT_EQ(Text("string_format", {"keep", 9, 9}), "keep");
  // With no decimals 2.5 is a tie and comes out as 2, so a change to rounding halves up would show
  // here.
  EXPECT_EQ(Text("string_format", {2.5, -4, -1}), "2") << "negative widths count as 0";
  // A huge field is cut to the widest one printed, never gigabytes.
  EXPECT_EQ(Text("string_format", {1, 2000000000, 0}).size(), 65535u);
}

TEST_F(StringFunctionsTest, CharactersAndCodePoints) {
  EXPECT_EQ(Text("chr", {0x20AC}), EURO);
  EXPECT_EQ(Text("chr", {0x1F600}), SMILE);
  // Character 0 is the terminator, so the text is empty rather than one character long.
  EXPECT_EQ(Text("chr", {0}), "");
  EXPECT_EQ(Text("chr", {-1}), "\x7F");
  EXPECT_EQ(Text("chr", {65}), "A");
  // One raw byte, not UTF-8: chr would write this character as the two bytes C3 A9.
  EXPECT_EQ(Text("ansi_char", {0xE9}), "\xE9");
  // 0x100 does not fit in a byte; its low byte is 0, and the result is empty as it is for a zero
  // byte.
  EXPECT_EQ(Text("ansi_char", {0x100}), "");
  EXPECT_EQ(Real("ord", {EURO "x"}), 0x20AC);
  EXPECT_EQ(Real("ord", {""}), 0);
}

TEST_F(StringFunctionsTest, LengthsCountCharactersOrBytes) {
  EXPECT_EQ(Real("string_length", {"a" EA EURO SMILE}), 4);
  // The same four characters take 1 + 2 + 3 + 4 = 10 bytes.
  EXPECT_EQ(Real("string_byte_length", {"a" EA EURO SMILE}), 10);
  // 12.5 displays as "12.50", hence 5.
  EXPECT_EQ(Real("string_length", {12.5}), 5) << "a number counts its display text";
  EXPECT_EQ(Real("string_length", {""}), 0);
}

TEST_F(StringFunctionsTest, ByteAccess) {
  // The text is the three bytes C3 A9 62. Reads clamp to them: -5 gives the first byte and 99 the
  // last; only an empty text has nothing to clamp to and gives 0.
  EXPECT_EQ(Real("string_byte_at", {EA "b", 1}), 0xC3);
  EXPECT_EQ(Real("string_byte_at", {EA "b", -5}), 0xC3);
  EXPECT_EQ(Real("string_byte_at", {EA "b", 99}), 'b');
  EXPECT_EQ(Real("string_byte_at", {"", 1}), 0);
  EXPECT_EQ(Text("string_set_byte_at", {"abc", 2, 'X'}), "aXc");
  EXPECT_EQ(Text("string_set_byte_at", {"abc", 2, 0}), "a") << "a zero byte ends the text";
  // Writes do not clamp as reads do: position 4 is one past the last byte and 0 is before the
  // first, and both are refused with the same message.
  EXPECT_EQ(Error("string_set_byte_at", {"abc", 4, 'X'}), "string_set_byte_at : index beyond end of string");
  EXPECT_EQ(Error("string_set_byte_at", {"abc", 0, 'X'}), "string_set_byte_at : index beyond end of string");
}

// Positions below 1 read the first character, but positions past the end give "" and -1 instead of
// the last character. Both functions run over one table, so their position rules cannot drift
// apart.
TEST_F(StringFunctionsTest, CharacterPositions) {
  const struct {
    const char* text;
    int position;
    const char* character;
    double code;
  } cases[] = {{"abc", 0, "a", 'a'},        {"abc", 1, "a", 'a'},       {"abc", 3, "c", 'c'},
               {"abc", 4, "", -1},          {"abc", -9, "a", 'a'},      {"", 1, "", -1},
               {"a" EA EURO, 2, EA, 0xE9}, {"a" EA EURO, 3, EURO, 0x20AC}, {"a" SMILE, 2, SMILE, 0x1F600}};
  for (const auto& c : cases) {
    EXPECT_EQ(Text("string_char_at", {c.text, c.position}), c.character) << c.text << " " << c.position;
    EXPECT_EQ(Real("string_ord_at", {c.text, c.position}), c.code) << c.text << " " << c.position;
  }
}

TEST_F(StringFunctionsTest, CopyDeleteInsert) {
  const struct {
    const char* name;
    // In call order: for string_copy and string_delete the text, the start and the count; for
    // string_insert the inserted text, the text it goes into and the position.
    Arg a, b, c;
    const char* expected;
  } cases[] = {
      {"string_copy", "abcdef", 2, 3, "bcd"},       {"string_copy", "abcdef", 0, 2, "ab"},
      {"string_copy", "abcdef", 10, 2, ""},         {"string_copy", "abcdef", 5, 99, "ef"},
      {"string_copy", "abcdef", 2, -1, ""},         {"string_copy", EA EURO "x" SMILE, 2, 2, EURO "x"},
      {"string_delete", "abcdef", 2, 3, "aef"},     {"string_delete", "abcdef", 0, 3, "abcdef"},
      {"string_delete", "abcdef", 5, 99, "abcd"},   {"string_delete", "abcdef", 7, 1, "abcdef"},
      {"string_delete", "abc", 1, 0, "abc"},        {"string_delete", "a" EA EURO "b", 2, 2, "ab"},
      {"string_insert", "XY", "abc", 2, "aXYbc"},   {"string_insert", "XY", "abc", 0, "XYabc"},
      {"string_insert", "XY", "abc", 9, "abcXY"},   {"string_insert", EA, EURO EURO, 2, EURO EA EURO},
  };
  // A start of 0 separates the functions: string_copy and string_insert treat it as the front,
  // string_delete changes nothing. Counts that run past the end stop there, so copying 99
  // characters from 5 in "abcdef" gives "ef".
  for (const auto& c : cases)
    EXPECT_EQ(Text(c.name, {c.a, c.b, c.c}), c.expected) << c.name << " -> " << c.expected;
}

// string_pos_ext looks only after its start: from 2 in "abcb" it skips the b at 2 and finds the
// one at 4. string_last_pos_ext scans backwards from a 0-based offset: start 3 gives min(3, 4 - 1)
// = 3, the b at position 4, while start 2 begins on the c and finds position 2. An empty searched
// text gives 0 from string_pos but the length from string_last_pos and string_count.
TEST_F(StringFunctionsTest, Searches) {
  const struct {
    const char* name;
    std::vector<Arg> args;
    double expected;
  } cases[] = {
      {"string_pos", {"b", "abcb"}, 2},
      {"string_pos", {"", "abc"}, 0},
      {"string_pos", {"a", ""}, 0},
      {"string_pos", {"cd", "abc"}, 0},
      {"string_pos", {"b", EA EURO "ab"}, 4},
      {"string_pos", {EURO, "a" EA EURO}, 3},
      {"string_last_pos", {"b", "abcb"}, 4},
      {"string_last_pos", {"", "abc"}, 3},
      {"string_last_pos", {"a", ""}, 0},
      {"string_last_pos", {EA, EA "x" EA "y"}, 3},
      {"string_last_pos", {"abcd", "abc"}, 0},
      {"string_pos_ext", {"b", "abcb", 2}, 4},
      {"string_pos_ext", {"b", "abcb", 0}, 2},
      {"string_pos_ext", {"b", "abcb", 4}, 0},
      {"string_pos_ext", {"b", "abcb", -1}, 0},
      {"string_pos_ext", {"", "abcb", 1}, 2},
      {"string_pos_ext", {EA, EA "a" EA, 1}, 3},
      {"string_last_pos_ext", {"b", "abcb", 2}, 2},
      {"string_last_pos_ext", {"b", "abcb", 3}, 4},
      {"string_last_pos_ext", {"b", "abcb", 99}, 4},
      {"string_last_pos_ext", {"b", "abcb", -1}, 0},
      {"string_last_pos_ext", {"abcde", "abcb", 3}, 0},
      // The scan starts at n = min(start, length - searched length): for an
      // empty searched text that is the end of the text.
      {"string_last_pos_ext", {"", "abc", 99}, 4},
      {"string_last_pos_ext", {"", "abc", 9}, 4},
      {"string_last_pos_ext", {"", "abc", 1}, 2},
      {"string_count", {"aa", "aaaa"}, 3},
      {"string_count", {EA, EA EA}, 2},
      {"string_count", {"x", "abc"}, 0},
      {"string_count", {"", "abc"}, 3},
      {"string_count", {"a", ""}, 0},
  };
  for (const auto& c : cases) {
    // The row's index is printed, since the names repeat and the argument lists vary in length.
    EXPECT_EQ(Real(c.name, c.args), c.expected) << c.name << " case " << (&c - cases);
  }
}

TEST_F(StringFunctionsTest, Replacements) {
  // Replaced matches do not overlap, so "aaaa" holds two here, while string_count finds three.
  EXPECT_EQ(Text("string_replace_all", {"aaaa", "aa", "b"}), "bb");
  EXPECT_EQ(Text("string_replace", {"aaaa", "aa", "b"}), "baa");
  EXPECT_EQ(Text("string_replace_all", {"abc", "", "x"}), "abc");
  EXPECT_EQ(Text("string_replace_all", {"a.b.c", ".", "::"}), "a::b::c");
  EXPECT_EQ(Text("string_replace_all", {"aXa", "a", "aa"}), "aaXaa") << "replacements are not scanned again";
  EXPECT_EQ(Text("string_replace_all", {EA "x" EA, EA, EURO}), EURO "x" EURO);
  EXPECT_EQ(Text("string_replace", {"abc", "zz", "y"}), "abc");
  // The search starts at character starts only: the continuation byte of
  // e-acute is never matched on its own.
  EXPECT_EQ(Text("string_replace_all", {EA, "\xA9", "!"}), EA);
}

// The searches and replacements against their definitions, over texts of
// every kind of character: long ASCII runs, longer characters, stray
// continuation bytes, cut characters and overlong forms (which decode to the
// ASCII character they spell).
TEST_F(StringFunctionsTest, SearchesAndReplacementsFollowTheirDefinitions) {
  // string_pos: the 1-based index of the first character at which sub's
  // code points follow, over sub's length; string_count: how many
  // characters start one.
  auto occurrences = [](const std::string& sub, const std::string& text, bool first) {
    if (sub.empty() || text.empty()) return 0.0;
    // Counted in characters, because UTF8_CompareN takes a number of code points, not bytes.
    const int64_t length = UTF8_Length(sub.c_str());
    double count = 0;
    int64_t index = 0;
    for (const char* p = text.c_str(); *p; ++index) {
      // Decoded characters are compared, so the overlong C1 A1, which decodes to (1 << 6) + 0x21 =
      // 0x61, counts as an "a".
      if (UTF8_CompareN(p, sub.c_str(), length) == 0) {
        if (first) return double(index + 1);
        ++count;
      }
      // One character on even after a match, so overlapping occurrences count.
      UTF8_NextChar(&p);
    }
    return first ? 0.0 : count;
  };
  // string_replace(_all): at each character start the bytes of sub are
  // replaced; every other character is written re-encoded (a stray
  // continuation byte cut by the terminator reads as character 0, which
  // ends the result as a text).
  auto replaced = [](const std::string& text, const std::string& sub, const std::string& with, bool all) {
    if (sub.empty()) return text;
    std::string out;
    const char* p = text.c_str();
    while (*p) {
      // Bytes are compared here, unlike in the searches: "a" does not match C1 A1, although
      // string_pos finds it.
      if (std::strncmp(p, sub.c_str(), sub.size()) == 0) {
        out += with;
        p += sub.size();
        // After a single replacement the rest is copied byte for byte, not re-encoded. Going
        // through c_str() cuts the result at a zero character already written.
        if (!all) return std::string((out + p).c_str());
        continue;
      }
      char bytes[4];
      char* w = bytes;
      // Decoding and encoding again can change text that did not match: C1 A1 comes out as the
      // single byte 61. UTF8_AddChar moves w, so w - bytes is the length written.
      UTF8_AddChar(&w, UTF8_NextChar(&p));
      out.append(bytes, size_t(w - bytes));
    }
    return std::string(out.c_str());
  };
  // Pieces are joined without regard to character borders, so a lone lead byte such as C3 can
  // stand before any other piece.
  const char* const pieces[] = {"a", "b", "c", "ab", "abc", "needle", "aaaaaaaaaaaaaaaaaaaaaaa",
                                "bcbcbcbcbcbcbcbcbcbcbcbcbcbcbc", "xyz0123456789xyz0123456789", EA, EURO, SMILE,
                                "\xC1\xA1", "\x80", "\xE9", "\xC3"};
  // None is empty, as the empty text has results of its own. "ba" and EURO "a" occur in no single
  // piece, only where two meet.
  const char* const subs[] = {"a", "ab", "abc", "ba", "aa", "cb", "needle", EA, EURO "a", "\xC1\xA1", "z0"};
  // A fixed seed gives the same texts on each run, so a failing round can be repeated.
  uint32_t seed = 12345;
  auto pick = [&seed](size_t n) {
    seed = seed * 1103515245u + 12345u;
    // The low bits of such a generator repeat after short cycles, so they are shifted out. The
    // first pick(12) yields 6, which makes the first text seven pieces long.
    return size_t((seed >> 8) % n);
  };
  for (int round = 0; round < 300; ++round) {
    std::string text;
    for (size_t n = 1 + pick(12); n > 0; --n) text += pieces[pick(std::size(pieces))];
    // (a cut character only at the end, where the walk stops on it)
    if (round % 3 != 0) text += "z";
    const std::string sub = subs[pick(std::size(subs))];
    EXPECT_EQ(Real("string_pos", {sub.c_str(), text.c_str()}), occurrences(sub, text, true)) << text << " / " << sub;
    EXPECT_EQ(Real("string_count", {sub.c_str(), text.c_str()}), occurrences(sub, text, false)) << text;
    for (bool all : {true, false}) {
      EXPECT_EQ(Text(all ? "string_replace_all" : "string_replace", {text.c_str(), sub.c_str(), "<" EURO ">"}),
                replaced(text, sub, "<" EURO ">", all))
          << text << " / " << sub;
    }
  }
  EXPECT_EQ(Text("string_repeat", {"xyz", 37}).size(), 111u);
  EXPECT_EQ(Text("string_repeat", {EA "q", 5}), EA "q" EA "q" EA "q" EA "q" EA "q");
}

TEST_F(StringFunctionsTest, CaseMappingAndFilters) {
  EXPECT_EQ(Text("string_upper", {"abc" EA "z1"}), "ABC\xC3\x89Z1");
  EXPECT_EQ(Text("string_lower", {"ABC\xC3\x89\xCE\xA3"}), "abc" EA "\xCF\x83");
  EXPECT_EQ(Text("string_upper", {SMILE "a"}), SMILE "A") << "characters beyond the basic plane stay";
  EXPECT_EQ(Text("string_upper", {"\xF0\x90\x90\xA8"}), "\xF0\x90\x90\xA8") << "Deseret small letter stays";
  // The filters keep ASCII only: e-acute is dropped here although string_upper maps it.
  EXPECT_EQ(Text("string_letters", {"a1-B" EA "2z"}), "aBz");
  EXPECT_EQ(Text("string_digits", {"a1-B" EA "2z"}), "12");
  EXPECT_EQ(Text("string_lettersdigits", {"a1-B" EA "2z"}), "a1B2z");
}

TEST_F(StringFunctionsTest, RepeatIsBounded) {
  EXPECT_EQ(Text("string_repeat", {"ab", 3}), "ababab");
  EXPECT_EQ(Text("string_repeat", {"ab", 0}), "");
  EXPECT_EQ(Text("string_repeat", {"ab", -2}), "");
  // 4 bytes times 2000000000 exceeds 32 bits, so the size must be worked out in a wider type
  // before it is compared with the limit; the message shows the full product.
  EXPECT_EQ(Error("string_repeat", {"abcd", 2000000000}),
            "string_repeat :: a text of 8000000000 bytes is too long (at most 268435456)");
}

TEST_F(StringFunctionsTest, HashToNewline) {
  EXPECT_EQ(Text("string_hash_to_newline", {"a#b"}), "a\r\nb");
  // A backslash protects the hash, and it stays in the result.
  EXPECT_EQ(Text("string_hash_to_newline", {"a\\#b"}), "a\\#b");
  EXPECT_EQ(Text("string_hash_to_newline", {"#"}), "\r\n");
  EXPECT_EQ(Text("string_hash_to_newline", {""}), "");
  EXPECT_EQ(Text("string_hash_to_newline", {12}), "12");
}

TEST_F(StringFunctionsTest, ArgumentsOfTheWrongKindAreReported) {
  EXPECT_EQ(Error("string_length", {ArrayOf({1})}),
            "string_length argument 1 incorrect type (array) expecting a String (KXGS)");
  EXPECT_EQ(Error("string_copy", {"abc", 1}),
            "string_copy argument 3 incorrect type (undefined) expecting a Number (KXGI32)")
      << "a missing argument reads as undefined";
}

}  // namespace
