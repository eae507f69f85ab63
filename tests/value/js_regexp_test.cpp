/*
 * Checks regular expression search and replacement against real PCRE patterns. The fixture
 * compiles a pattern into an object, collects match records by searching repeatedly from the end
 * of the previous match, and passes them to JS_BuildReplacement with a replacement text or
 * function. The searches also write the object's lastIndex, which the search tests read back after
 * both success and failure. Replacer functions report their arguments through a global that the
 * test reads afterwards.
 */
#include "value/js_regexp.h"

#include <gtest/gtest.h>
#include <pcre.h>

#include <cstring>
#include <string>
#include <vector>

#include "js_test_support.h"
#include "value/text_buffer.h"

namespace {

class JSRegExp : public JSTest {
 protected:
  // A RegExp-like object: compiled pattern, study data and "lastIndex" (flags 4).
  KXObjectBase* Compile(const char* pattern) {
    KXObjectBase* re = NewObject();
    re->SetClassName("RegExp");
    const char* error = nullptr;
    int offset = 0;
    re->m_regex = pcre_compile(pattern, PCRE_JAVASCRIPT_COMPAT, &error, &offset, nullptr);
    EXPECT_NE(re->m_regex, nullptr) << error;
    // pcre_study may return null when it has nothing useful to add, so unlike the compiled pattern
    // this result is not checked.
    re->m_regexExtra = pcre_study(static_cast<pcre*>(re->m_regex), 0, &error);
    re->AddReal("lastIndex", 0, FLAG_WRITABLE);
    return re;
  }
  static double LastIndex(KXObjectBase* re) { return Own(re, "lastIndex").val; }

  // Every match of the pattern in the subject from start, as match records.
  std::vector<RegExpMatch> FindAll(KXObjectBase* re, const char* subject, int start) {
    std::vector<RegExpMatch> matches;
    // PCRE uses two thirds of the vector for offset pairs, so 60 ints hold 20 pairs. The
    // twelve-group case needs 13; the 30 ints used in the search tests would hold 10.
    int ovector[60];
    int count = 0;
    const int length = static_cast<int>(std::strlen(subject));
    // The bound is inclusive so that an empty match at the very end of the subject can still be
    // found.
    for (int s = start; s <= length;) {
      const int end = JS_RegExpExecAt(re, subject, length, ovector, 60, &count, s);
      if (end < 0) break;
      RegExpMatch m;
      JS_RegExpMatch_Fill(&m, subject, ovector, count);
      matches.push_back(m);
      // An empty match ends where it began, so the next search starts one byte further on;
      // otherwise the loop would never finish.
      s = end > ovector[0] ? end : end + 1;
    }
    return matches;
  }

  std::string Replace(const char* pattern, const char* subject, const RValue& replacement, bool function = false,
                      int start = 0) {
    KXObjectBase* re = Compile(pattern);
    std::vector<RegExpMatch> matches = FindAll(re, subject, start);
    CTextBuffer out;
    // Releasing in a destructor covers the early exit too, when an exception unwinds out of
    // JS_BuildReplacement. The captures' texts must already be null by then: the builder releases
    // the ones it makes, while the records remain the caller's to free.
    struct Cleanup {
      std::vector<RegExpMatch>& matches;
      RValue subject;
      ~Cleanup() {
        for (RegExpMatch& m : matches) {
          for (int c = 0; c < m.count; ++c) EXPECT_EQ(m.captures[c].text, nullptr) << "texts released";
          JS_RegExpMatch_Free(&m);
        }
        RValue_Free(&subject);
      }
    } cleanup{matches, Text(subject)};
    EXPECT_EQ(JS_BuildReplacement(&out, nullptr, function, &replacement, &cleanup.subject, start, matches.data(),
                        static_cast<int>(matches.size())), RESULT_DONE);
    return out.Text();
  }
};

TEST_F(JSRegExp, SearchKeepsLastIndex) {
  KXObjectBase* re = Compile("a(b)");
  int ovector[30], count = 0;
  // The return value is the end offset of the match: "ab" covers 1 to 3. The count of 2 is the
  // whole match plus one group.
  EXPECT_EQ(JS_RegExpExecAt(re, "xab", 3, ovector, 30, &count, 0), 3);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(LastIndex(re), 3);
  EXPECT_EQ(JS_RegExpExecAt(re, "xyz", 3, ovector, 30, &count, 0), -1);
  EXPECT_EQ(LastIndex(re), 0);
  // A nonzero value is planted first, so the 0 read below shows that the failed search reset it.
  re->AddReal("lastIndex", 7, FLAG_WRITABLE);
  EXPECT_EQ(JS_RegExpExecAt(re, "xab", 3, ovector, 30, &count, 4), -1) << "a start past the subject";
  EXPECT_EQ(LastIndex(re), 0);
  // Anchored at the start position: the search steps one byte at a time.
  KXObjectBase* anchored = Compile("\\Gb");
  // \G matches just at the offset handed to PCRE, so starts 0 and 1 fail and start 2 succeeds,
  // ending at 3.
  EXPECT_EQ(JS_RegExpExecAt(anchored, "aab", 3, ovector, 30, &count, 0), 3);
  EXPECT_EQ(ovector[0], 2);
}

TEST_F(JSRegExp, ALibraryErrorEndsTheSearch) {
  KXObjectBase* re = Compile("a+b");
  int ovector[30], count = 0;
  // A broken compiled pattern makes PCRE report an error on every start.
  auto* code = static_cast<uint32_t*>(re->m_regex);
  const uint32_t magic = code[0];
  // PCRE checks a magic number at the head of the compiled pattern and returns an error when it
  // differs. The subject does contain a match at offset 6, so the -1 comes from the error.
  code[0] = 0;
  EXPECT_EQ(JS_RegExpExecAt(re, "xxxxxxab", 8, ovector, 30, &count, 0), -1);
  EXPECT_EQ(LastIndex(re), 0);
  code[0] = magic;
}

// A two-digit reference is used when that many groups exist: $12 gives "l" with twelve groups, but
// with three it reads as $1 followed by a literal 2, giving "a2". A missing group ($9) or one that
// took no part in the match inserts nothing, while an unknown or trailing $ stays as written.
TEST_F(JSRegExp, ReplacementPatterns) {
  const struct {
    const char* pattern;
    const char* subject;
    const char* replacement;
    const char* result;
  } cases[] = {
      {"b", "abc", "[$&]", "a[b]c"},
      {"b", "abc", "$$", "a$c"},
      {"b", "abc", "$x", "a$xc"},
      {"(b)", "abc", "$9", "ac"},
      {"(b)", "abc", "<$1>", "a<b>c"},
      {"b", "abc", "$`", "aac"},
      {"b", "abc", "$'", "acc"},
      {"b", "abc", "end$", "aend$c"},
      {"o", "foo boo", "0", "f00 b00"},
      {"(a)(b)(c)", "abc", "$12", "a2"},
      {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)", "abcdefghijkl", "$12", "l"},
      {"(x)?y", "y", "[$1]", "[]"},
  };
  for (const auto& c : cases) {
    RValue replacement = Text(c.replacement);
    EXPECT_EQ(Replace(c.pattern, c.subject, replacement), c.result) << c.pattern << " " << c.replacement;
    RValue_Free(&replacement);
  }
  RValue prefix = Text("$`");
  // Output also begins at the start position: from offset 2 of "abcb" the "c" is copied, then the
  // "b" is replaced by the text between 2 and 3, another "c".
  EXPECT_EQ(Replace("b", "abcb", prefix, false, 2), "cc") << "$` starts at the start position";
  RValue_Free(&prefix);
  RValue number = RValue_Real(1.5);
  EXPECT_EQ(Replace("b", "abc", number), "a1.50c") << "the display text of the replacement";
}

// A replacer that records its arguments and returns 1.5.
std::vector<std::string> g_replacerArgs;
void Replacer(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  g_replacerArgs.clear();
  for (int i = 0; i < argc; ++i) g_replacerArgs.push_back(JSTest::ToText(args[i]));
  *result = RValue_Real(1.5);
}
void ReplacerUndefined(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue*) {
  *result = RValue_OfKind(KIND_UNDEFINED);
}

TEST_F(JSRegExp, ReplacerFunctions) {
  RValue fn = ObjectValue(NewFunction(Replacer, 0));
  EXPECT_EQ(Replace("(b)", "abc", fn, true), "a1.50c") << "display text, not ToString";
  // Arguments arrive as the whole match, the groups, the match offset and then the subject.
  EXPECT_EQ(g_replacerArgs, (std::vector<std::string>{"b", "b", "1", "abc"}));
  RValue notCallable = RValue_Real(3);
  // A value that cannot be called raises no error here; 0 is inserted in place of the match.
  EXPECT_EQ(Replace("b", "abc", notCallable, true), "a0c");
  RValue undefinedResult = ObjectValue(NewFunction(ReplacerUndefined, 0));
  EXPECT_EQ(ErrorOf([&] { Replace("b", "abc", undefinedResult, true); }), "unable to add undefined to a string");
}

}  // namespace
