#include "value/js_regexp.h"

#include <pcre.h>

#include <cstring>

#include "base/console.h"
#include "base/memory_manager.h"
#include "base/scope_exit.h"
#include "value/gc.h"
#include "value/js_call.h"
#include "value/script_ref.h"
#include "value/js_conversions.h"
#include "value/js_object.h"
#include "value/object_base.h"
#include "value/text_buffer.h"

namespace {

// RESULT_THROWING when a setter of "lastIndex" threw.
[[nodiscard]] int SetLastIndex(KXObjectBase* regexp, double value, bool throwFlag) {
  RValue v = RValue_Real(value);
  return JS_Object_Put(regexp, &v, "lastIndex", throwFlag);
}

void ReportError(int rc, const char* unknownError) {
  switch (rc) {
    case PCRE_ERROR_NOMEMORY: ErrorConsole->Output("PCRE_ERROR_NOMEMORY error\n"); break;
    case PCRE_ERROR_UNKNOWN_NODE: ErrorConsole->Output("PCRE_ERROR_UNKNOWN_NODE error\n"); break;
    case PCRE_ERROR_BADMAGIC: ErrorConsole->Output("PCRE_ERROR_BADMAGIC error\n"); break;
    case PCRE_ERROR_BADOPTION: ErrorConsole->Output("PCRE_ERROR_BADOPTION error\n"); break;
    case PCRE_ERROR_NULL: ErrorConsole->Output("PCRE_ERROR_NULL error\n"); break;
    default: ErrorConsole->Output("%s", unknownError); break;
  }
}

// An unanchored search from s already tries every later start, so when it
// finds nothing no later start can; only anchored patterns (those that begin
// with \G, say) must be tried again one byte on.
bool IsAnchored(const pcre* code, const pcre_extra* extra) {
  unsigned long options = 0;
  if (pcre_fullinfo(code, extra, PCRE_INFO_OPTIONS, &options) != 0) return true;
  return (options & PCRE_ANCHORED) != 0;
}

const char* TextOf(const RValue* v) {
  const char* s = v->Kind() == KIND_STRING ? v->GetString() : nullptr;
  return s ? s : "";
}

}  // namespace

// Room for the whole match and every group of the pattern, for exec, test,
// search, replace and split alike: a fixed room (30 or 100 offsets) would
// drop the groups of a pattern that has more of them.
int JS_RegExpVectorSize(KXObjectBase* regexp) {
  int groups = 0;
  if (regexp->m_regex &&
      pcre_fullinfo(static_cast<const pcre*>(regexp->m_regex), static_cast<const pcre_extra*>(regexp->m_regexExtra),
                    PCRE_INFO_CAPTURECOUNT, &groups) != 0)
    groups = 0;
  return 3 * (groups + 1);
}

int JS_RegExpSearch(KXObjectBase* regexp, const char* text, int length, int* ovector, int ovectorSize,
                    int* outCount, int start, const char* unknownError) {
  auto* code = static_cast<const pcre*>(regexp->m_regex);
  auto* extra = static_cast<const pcre_extra*>(regexp->m_regexExtra);
  if (!code) return -1;
  const bool anchored = IsAnchored(code, extra);
  for (int s = start; s >= 0 && s <= length; ++s) {
    const int rc = pcre_exec(code, extra, text, length, s, 0, ovector, ovectorSize);
    if (rc >= 0) {
      *outCount = rc > 0 ? rc : ovectorSize / 3;
      return ovector[1];
    }
    if (rc != PCRE_ERROR_NOMATCH) {
      ReportError(rc, unknownError);
      return -1;  // the same start would fail the same way again
    }
    if (!anchored) return -1;
  }
  return -1;
}

int JS_RegExpExecAt(KXObjectBase* regexp, const char* text, int length, int* ovector, int ovectorSize,
                    int* outCount, int start) {
  const int end = JS_RegExpSearch(regexp, text, length, ovector, ovectorSize, outCount, start);
  if (SetLastIndex(regexp, end >= 0 ? end : 0, end >= 0) != RESULT_DONE) return -1;
  return end;
}

void JS_RegExpMatch_Fill(RegExpMatch* match, const char* subject, const int* ovector, int count) {
  match->count = count > 0 ? count : 0;
  match->captures = static_cast<RegExpCapture*>(KX_ALLOC(sizeof(RegExpCapture) * static_cast<size_t>(count > 0 ? count : 1)));
  for (int i = 0; i < match->count; ++i) {
    RegExpCapture& c = match->captures[i];
    c.start = ovector[2 * i];
    c.end = ovector[2 * i + 1];
    c.text = nullptr;
    if (c.start >= 0) pcre_get_substring(subject, const_cast<int*>(ovector), count, i, &c.text);
  }
}

namespace {

// Gives back the capture texts of a match; its captures stay.
void FreeCaptureTexts(RegExpMatch* match) {
  if (!match->captures) return;
  for (int i = 0; i < match->count; ++i) {
    if (match->captures[i].text) pcre_free_substring(match->captures[i].text);
    match->captures[i].text = nullptr;
  }
}

}  // namespace

void JS_RegExpMatch_Free(RegExpMatch* match) {
  if (!match->captures) return;
  FreeCaptureTexts(match);
  KX_FREE(match->captures);
  match->captures = nullptr;
  match->count = 0;
}

namespace {

void AppendRange(CTextBuffer* out, const char* subject, int length, int from, int to) {
  if (from < 0) from = 0;
  if (to > length) to = length;
  if (to > from) out->Append(subject + from, static_cast<size_t>(to - from));
}

void AppendCapture(CTextBuffer* out, const RegExpMatch& m, int n) {
  if (n >= 0 && n < m.count && m.captures[n].text) out->Append(m.captures[n].text);
}

// Expands the "$" patterns of one replacement for match m.
void ExpandReplacement(CTextBuffer* out, const char* replacement, const RegExpMatch& m, const char* subject,
                       int length, int start) {
  const int p = m.captures[0].start;
  const int q = m.captures[0].end;
  for (const char* r = replacement; *r; ++r) {
    if (*r != '$') {
      out->AppendChar(*r);
      continue;
    }
    const char c = r[1];
    if (c == '\0') {
      out->AppendChar('$');
      break;
    }
    ++r;
    if (c == '$') {
      out->AppendChar('$');
    } else if (c == '&') {
      AppendCapture(out, m, 0);
    } else if (c == '`') {
      AppendRange(out, subject, length, start, p);
    } else if (c == '\'') {
      AppendRange(out, subject, length, q, length);
    } else if (c >= '0' && c <= '9') {
      int n = c - '0';
      if (m.count >= 10 && r[1] >= '0' && r[1] <= '9') {
        n = n * 10 + (r[1] - '0');
        ++r;
      }
      AppendCapture(out, m, n);
    } else {
      out->AppendChar('$');
      out->AppendChar(c);
    }
  }
}

}  // namespace

int JS_BuildReplacement(CTextBuffer* out, void*, bool isFunction, const RValue* replacement, const RValue* subject,
                        int start, RegExpMatch* matches, int matchCount) {
  // Every capture text is released on the way out, also when a script error
  // raised while appending unwinds through here.
  ScopeExit release([&] {
    for (int i = 0; i < matchCount; ++i) FreeCaptureTexts(&matches[i]);
  });
  const char* text = TextOf(subject);
  const int length = static_cast<int>(std::strlen(text));
  int rc = 0;
  CTextBuffer pattern;
  if (!isFunction) pattern.AppendValue(replacement);
  for (int i = 0; i < matchCount && rc == 0; ++i) {
    const RegExpMatch& m = matches[i];
    if (m.count <= 0) continue;
    const int p = m.captures[0].start;
    const int q = m.captures[0].end;
    const int b = i + 1 < matchCount && matches[i + 1].count > 0 ? matches[i + 1].captures[0].start : length;
    if (i == 0) AppendRange(out, text, length, start, p);
    if (!isFunction) {
      ExpandReplacement(out, pattern.Text(), m, text, length, start);
    } else {
      // (both released also when an error unwinds through the call)
      OwnedValue result;
      result.v = RValue_Real(0);
      if (replacement->Kind() == KIND_OBJECT && JS_IsFunctionObject(replacement->pObj)) {
        ArgBlock args(m.count + 2);
        for (int c = 0; c < m.count; ++c) {
          RValue text;
          text.InitString(m.captures[c].text);
          args.Take(c, &text);
        }
        RValue position = RValue_Real(p);
        args.Take(m.count, &position);
        args.Copy(m.count + 1, *subject);
        KXObjectBase* global = g_GC.globalObject;
        rc = JS_CallScriptRef(global, global, &result.v, static_cast<CScriptRef*>(replacement->pObj), args);
      }
      if (rc == 0) out->AppendValue(&result.v);
    }
    if (rc == 0) AppendRange(out, text, length, q, b);
  }
  return rc;
}
