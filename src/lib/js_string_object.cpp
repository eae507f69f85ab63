// The String constructor and String prototype of the script object model.
// Positions count UTF-16 code units, except in the regular-expression
// methods, split and the text form of replace, which work on byte offsets of
// the UTF-8 text.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/saturate.h"
#include "base/scope_exit.h"
#include "base/memory_manager.h"
#include "base/utf8_text.h"
#include "lib/js_object_builder.h"
#include "lib/js_regexp_object.h"
#include "lib/js_standard_objects.h"
#include "value/builtin_args.h"
#include "value/gc.h"
#include "value/js_array_object.h"
#include "value/js_call.h"
#include "value/js_conversions.h"
#include "value/js_object.h"
#include "value/js_primitive_wrappers.h"
#include "value/js_regexp.h"
#include "value/script_exception.h"
#include "value/script_ref.h"
#include "value/text_buffer.h"
#include "value/unicode_properties.h"
#include "value/utf16_string.h"

namespace {

// Gives the methods below one shared signature. A method takes this from self, answers through
// result, and returns early without an answer of its own once a conversion has raised.
#define JS_ROUTINE(name) void name(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args)

// Frees what result held before overwriting its fields, so result must already be a valid value
// and text must not point into the string it holds. The length is passed on as given, so no
// terminator is needed.
void SetText(RValue* result, const char* text, size_t length) {
  RValue_Free(result);
  result->pRefString = RefString::Create(text, static_cast<int32_t>(length));
  result->flags = 0;
  result->kind = KIND_STRING;
}

void SetText(RValue* result, const std::string& text) { SetText(result, text.data(), text.size()); }

// A value as text; false when the conversion failed (TypeError "NoMessage"
// raised) or raised.
bool TextOf(const RValue* value, std::string* text) {
  RValue converted;
  const int rc = F_JS_ToString(&converted, value);
  // A null string pointer counts as empty text. The characters are copied out before converted is
  // freed, because GetString points into it. On any other result code *text keeps its old content.
  if (rc == RESULT_DONE) *text = converted.GetString() ? converted.GetString() : "";
  RValue_Free(&converted);
  if (rc == RESULT_FAILED) JS_ThrowTypeError("NoMessage");
  return rc == RESULT_DONE;
}

// The this value of a method as text.
bool ThisText(KXObjectBase* self, std::string* text) {
  const RValue value = JS_ObjectValue(self);
  return TextOf(&value, text);
}

// Stands in for an argument the script left out, so that a method can treat a missing argument and
// an explicit undefined alike: slice(2) and slice(2, undefined) both run to the end. It is shared,
// so callers only get it as const.
const RValue kUndefined = RValue_OfKind(KIND_UNDEFINED);
const RValue* Argument(int argc, RValue* args, int i) { return i < argc ? &args[i] : &kUndefined; }

// ---- code units and code points ------------------------------------------------

// Appends the UTF-16 code units as UTF-8: a high surrogate followed by a low
// one makes one code point, a high one followed by anything else is dropped,
// a lone surrogate at the end (or a lone low one) is written as itself; a
// unit 0 ends the text.
void AppendUnits(std::string* out, const std::vector<uint32_t>& units) {
  for (size_t i = 0; i < units.size(); ++i) {
    uint32_t u = units[i];
    if (u == 0) return;
    // Only a high surrogate with a unit after it enters here; as the last unit it falls through
    // and is encoded like any other value.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size()) {
      const uint32_t low = units[i + 1];
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Each surrogate carries ten bits. For D83D DE00 that is (0x3D << 10) + 0x200 + 0x10000 =
        // 0x1F600. The highest pair gives 0x10FFFF, so four bytes are enough for the encoded form.
        u = ((u - 0xD800) << 10) + (low - 0xDC00) + 0x10000;
        ++i;
      } else {
        // Only the high surrogate is skipped; the unit after it is looked at on its own in the
        // next turn.
        continue;
      }
    }
    char bytes[4];
    out->append(bytes, static_cast<size_t>(UTF8_Encode(u, bytes)));
  }
}

// Decoding ends at the first code point 0, so the list never contains one. Callers change or
// select points and write them back with AppendPoint.
std::vector<uint32_t> CodePoints(const std::string& text) {
  std::vector<uint32_t> points;
  UTF8Reader reader;
  UTF8Reader_Init(&reader, text.c_str());
  for (uint32_t c = UTF8_DecodeNext(&reader); c != 0; c = UTF8_DecodeNext(&reader)) points.push_back(c);
  return points;
}

void AppendPoint(std::string* out, uint32_t c) {
  char bytes[4];
  out->append(bytes, static_cast<size_t>(UTF8_Encode(c, bytes)));
}

// ---- constructor side ----------------------------------------------------------------

JS_ROUTINE(F_JS_String_FromCharCode) {
  // The units are collected from all arguments before encoding, because a surrogate pair arrives
  // as two arguments: fromCharCode(0xD83D, 0xDE00) must give one character.
  std::vector<uint32_t> units;
  for (int i = 0; i < argc; ++i) {
    double d = 0;
    if (JS_ToNumberValue(&args[i], &d) == RESULT_THROWING) return;
    // Infinity has to go before the fmod below, which would turn it into NaN, and casting NaN to
    // an integer is undefined.
    if (std::isnan(d) || std::isinf(d)) d = 0;
    // Wraps the number into 0..65535: 65601 becomes 65. fmod keeps the sign of its operand, so -1
    // stays -1 and the next line lifts it to 65535.
    d = std::fmod(std::trunc(d), 65536.0);
    if (d < 0) d += 65536.0;
    units.push_back(static_cast<uint32_t>(d));
  }
  std::string text;
  AppendUnits(&text, units);
  SetText(result, text);
}

// ---- prototype methods ----------------------------------------------------------------

bool IsStringObject(const KXObjectBase* self) {
  // Goes by the class name alone; a null object or one without a class name is not a String
  // object.
  return self && self->m_className && std::strcmp(self->m_className, "String") == 0;
}

// Serves both toString and valueOf. Unlike the methods that go through ThisText, it does not
// convert this: anything but a String object raises a TypeError.
JS_ROUTINE(F_JS_String_ToString) {
  if (!IsStringObject(self)) {
    JS_ThrowTypeError("NoMessage");
    return;
  }
  RValue primitive;
  JS_Object_GetOwnProperty(self, &primitive, "[[PrimitiveValue]]");
  RValue copy;
  // A wrapper whose stored primitive is not a string answers the empty text.
  if (primitive.Kind() == KIND_STRING) {
    RValue_Copy(&copy, &primitive);
  } else {
    copy.InitString("");
  }
  // Whatever flags came along with the property value are cleared, so the answer is a plain value.
  copy.flags = 0;
  Builtin_SetValue(result, copy);
}

// The position argument of charAt and charCodeAt as a unit index (-1 when
// outside any text).
int Position(int argc, RValue* args) {
  // The upper bound keeps the cast to int defined. NaN fails the first comparison and so gives -1
  // too.
  const double d = F_JS_ToInteger(Argument(argc, args, 0));
  return d >= 0 && d < 2147483647.0 ? static_cast<int>(d) : -1;
}

JS_ROUTINE(F_JS_String_CharCodeAt) {
  std::string text;
  if (!ThisText(self, &text)) return;
  Builtin_SetValue(result, RValue_Real(UTF8_CharCodeAtText(text.c_str(), Position(argc, args))));
}

// Takes one UTF-16 unit, found as charCodeAt finds it, and writes that unit as UTF-8. A character
// above U+FFFF therefore takes up two positions.
JS_ROUTINE(F_JS_String_CharAt) {
  std::string text;
  if (!ThisText(self, &text)) return;
  char bytes[4];
  const uint32_t unit = UTF8_CharCodeAtText(text.c_str(), Position(argc, args));
  SetText(result, bytes, static_cast<size_t>(JS_UnitToUTF8(unit, bytes)));
}

// Joins into a local text and sets result only after the last argument is converted, so a
// conversion that throws halfway leaves no partial answer.
JS_ROUTINE(F_JS_String_Concat) {
  std::string text, part;
  if (!ThisText(self, &text)) return;
  for (int i = 0; i < argc; ++i) {
    if (!TextOf(&args[i], &part)) return;
    text += part;
  }
  SetText(result, text);
}

JS_ROUTINE(F_JS_String_IndexOf) {
  std::string text, search;
  if (!ThisText(self, &text) || !TextOf(Argument(argc, args, 0), &search)) return;
  // Both texts are turned into UTF-16 so that the start and the answer count units rather than
  // bytes: in "éa" the "a" is at 1, although it is byte 2.
  const C_UTF16String haystack(text.c_str()), needle(search.c_str());
  double start = argc >= 2 ? F_JS_ToInteger(&args[1]) : 0;
  // Brings the start into 0..length, which also makes the cast to int below fit: with length 5, -3
  // becomes 0 and 9 becomes 5.
  start = start < 0 ? 0 : (start > haystack.m_length ? haystack.m_length : start);
  Builtin_SetValue(result, RValue_Real(haystack.Search(needle, static_cast<int>(start))));
}

JS_ROUTINE(F_JS_String_LastIndexOf) {
  std::string text, search;
  if (!ThisText(self, &text) || !TextOf(Argument(argc, args, 0), &search)) return;
  const C_UTF16String haystack(text.c_str()), needle(search.c_str());
  double p = argc >= 2 ? F_JS_ToInteger(&args[1]) : haystack.m_length;
  // The last position where the needle still fits. Capping p here keeps the memcmp below inside
  // the haystack. A needle longer than the haystack makes it negative, so the loop does not run
  // and the answer is -1.
  const double latest = haystack.m_length - needle.m_length;
  if (p > latest) p = latest;
  int found = -1;
  // Walks backwards, so the first hit is the last occurrence: for "an" in "banana" it starts at 6
  // - 2 = 4, finds "na" there, and stops at 3.
  for (int64_t i = Saturate_ToInt64(p); i >= 0; --i) {
    if (std::memcmp(haystack.m_units + i, needle.m_units, sizeof(uint16_t) * static_cast<size_t>(needle.m_length)) ==
        0) {
      found = static_cast<int>(i);
      break;
    }
  }
  Builtin_SetValue(result, RValue_Real(found));
}

JS_ROUTINE(F_JS_String_LocaleCompare) {
  std::string text, that;
  if (!ThisText(self, &text) || !TextOf(Argument(argc, args, 0), &that)) return;
  // No locale is involved: UTF-8 byte order equals code point order, so "Z" sorts before "a". The
  // size of strcmp's answer is unspecified, hence the reduction to -1, 0 or 1 below.
  const int c = std::strcmp(text.c_str(), that.c_str());  // unsigned bytes
  Builtin_SetValue(result, RValue_Real(c < 0 ? -1 : (c > 0 ? 1 : 0)));
}

JS_ROUTINE(F_JS_String_Slice) {
  std::string text;
  if (!ThisText(self, &text)) return;
  const C_UTF16String units(text.c_str());
  const double n = units.m_length;
  // A negative position counts from the end, then both ends are clamped: with length 5, -2 becomes
  // 3, -9 becomes 0 and 9 becomes 5.
  auto relative = [n](double d) { return d < 0 ? (n + d < 0 ? 0 : n + d) : (d > n ? n : d); };
  const double start = relative(F_JS_ToInteger(Argument(argc, args, 0)));
  // args[1] is read only when Argument did not answer undefined, which implies argc is at least 2.
  const double end = Argument(argc, args, 1)->Kind() == KIND_UNDEFINED ? n : relative(F_JS_ToInteger(&args[1]));
  // An end at or before the start gives an empty text; unlike substring, slice does not swap the
  // two.
  units.Substring(result, static_cast<int>(start), end > start ? static_cast<int>(end - start) : 0);
}

JS_ROUTINE(F_JS_String_Substring) {
  std::string text;
  if (!ThisText(self, &text)) return;
  const C_UTF16String units(text.c_str());
  const double n = units.m_length;
  // Here a negative position means 0 and does not count from the end, as it does in slice.
  auto clamp = [n](double d) { return d < 0 ? 0 : (d > n ? n : d); };
  const double a = clamp(F_JS_ToInteger(Argument(argc, args, 0)));
  const double b = Argument(argc, args, 1)->Kind() == KIND_UNDEFINED ? n : clamp(F_JS_ToInteger(&args[1]));
  // The smaller position comes first, so "hello".substring(4, 1) equals substring(1, 4), "ell",
  // and the length below is never negative.
  const double from = a < b ? a : b, to = a < b ? b : a;
  units.Substring(result, static_cast<int>(from), static_cast<int>(to - from));
}

// Applies Map to one code point at a time, so a character always maps to exactly one other and
// never to a sequence. The byte length may still change, which makes the reserve only an estimate.
template <uint32_t (*Map)(uint32_t)>
JS_ROUTINE(MapCase) {
  std::string text;
  if (!ThisText(self, &text)) return;
  std::string out;
  out.reserve(text.size());
  for (uint32_t c : CodePoints(text)) AppendPoint(&out, Map(c));
  SetText(result, out);
}

bool IsTrimmed(uint32_t c) {
  return c == 9 || c == 10 || c == 12 || c == 13 || c == 32 || c == 160 || c == 0x2028 || c == 0x2029;
}

JS_ROUTINE(F_JS_String_Trim) {
  std::string text;
  if (!ThisText(self, &text)) return;
  // Trimming works on decoded points because some of the trimmed characters take several bytes in
  // UTF-8; 160, for instance, is C2 A0.
  const std::vector<uint32_t> points = CodePoints(text);
  // The kept part is first up to but not including last. The second loop stops at first, so a text
  // of nothing but trimmed characters gives an empty answer.
  size_t first = 0, last = points.size();
  while (first < last && IsTrimmed(points[first])) ++first;
  while (last > first && IsTrimmed(points[last - 1])) --last;
  std::string out;
  for (size_t i = first; i < last; ++i) AppendPoint(&out, points[i]);
  SetText(result, out);
}

// ---- the regular-expression methods ------------------------------------------------------

// A match's offset vector sized for the pattern.
std::vector<int> VectorFor(KXObjectBase* regexp) {
  return std::vector<int>(static_cast<size_t>(JS_RegExpVectorSize(regexp)));
}

// Without the global flag this is exec, and its answer goes back unchanged. With it, exec runs
// repeatedly, driven by the "lastIndex" property, and the whole match of each round is gathered
// into a new array, leaving the groups out.
JS_ROUTINE(F_JS_String_Match) {
  std::string text;
  if (!ThisText(self, &text)) return;
  // The holder owns a RegExp made from a non-RegExp argument. The destructor of release frees it
  // on each of the many returns below.
  RValue holder;
  KXObjectBase* regexp = JS_RegExp_FromValue(Argument(argc, args, 0), &holder);
  struct Release {
    RValue* v;
    ~Release() { RValue_Free(v); }
  } release{&holder};
  if (!regexp) return;
  WriteTargetScope hold(regexp);
  RValue textValue;
  textValue.InitString(text.c_str());
  struct ReleaseText {
    RValue* v;
    ~ReleaseText() { RValue_Free(v); }
  } releaseText{&textValue};
  RValue global;
  const int globalRead = JS_Object_Get(regexp, &global, "global");
  const bool isGlobal = JS_ToBoolean(&global);
  RValue_Free(&global);
  if (globalRead != RESULT_DONE) return;  // its getter threw
  if (!isGlobal) {
    F_JS_RegExp_Exec(result, regexp, regexp, 1, &textValue);
    return;
  }
  const RValue zero = RValue_Real(0);
  // Starts the matching at the beginning of the text, whatever position an earlier exec left in
  // the object.
  if (JS_Object_Put(regexp, &zero, "lastIndex", false) != RESULT_DONE) return;  // its setter threw
  RValue made;
  JS_NewArrayObject(&made, nullptr, nullptr, 0, nullptr);
  WriteTargetScope holdArray(made.pObj);
  KXObjectBase* store = JS_ArrayElementStore(made.pObj);
  uint32_t n = 0;
  for (;;) {
    // Starts as a number, so that anything but an object written by exec ends the loop.
    RValue found = RValue_Real(0);
    F_JS_RegExp_Exec(&found, regexp, regexp, 1, &textValue);
    // exec returns nothing, so a pending exception can be seen only here. The test comes before
    // the one on found, which would otherwise take the exception for the end of the matches.
    if (g_ScriptException.resuming) {
      RValue_Free(&found);
      RValue_Free(&made);
      return;
    }
    if (found.Kind() != KIND_OBJECT) {
      RValue_Free(&found);
      break;
    }
    RValue lastIndex, n32;
    // The position is read back through the property, whose getter or conversion can run script
    // code and throw; found and made are then released by hand.
    int rc = JS_Object_Get(regexp, &lastIndex, "lastIndex");
    if (rc == RESULT_DONE) rc = F_JS_ToInt32(&n32, &lastIndex);
    RValue_Free(&lastIndex);
    if (!JS_ConversionDone(rc)) {
      RValue_Free(&n32);
      RValue_Free(&found);
      RValue_Free(&made);
      return;
    }
    const RValue* first = JS_ElementCell(JS_ArrayElementStore(found.pObj), 0);
    if (first && first->Kind() == KIND_STRING && (!first->GetString() || !*first->GetString())) {
      // An empty match: the next search starts one byte past it. The test is
      // on the match being empty rather than on lastIndex standing where the
      // previous match left it, so an empty match found after a skip is
      // listed once, not twice (as current script engines do).
      const double at = n32.Kind() == KIND_REAL ? n32.val : 0;
      const RValue next = RValue_Real(at + 1);
      if (JS_Object_Put(regexp, &next, "lastIndex", false) != RESULT_DONE) {
        RValue_Free(&found);
        RValue_Free(&made);
        return;
      }
    }
    // first points into the elements of found, so found may be freed only after the slot is
    // written.
    RValue matched = first ? *first : RValue_OfKind(KIND_UNDEFINED);
    JS_PutIndexedSlot(store, n, &matched);
    // The flags are set directly in the slot array, hence the check that n lies inside it.
    if (n < static_cast<uint32_t>(store->m_slotCount))
      store->m_slots[n].flags = FLAG_ENUMERABLE | FLAG_CONFIGURABLE | FLAG_WRITABLE;
    ++n;
    RValue_Free(&found);
  }
  // No match at all answers null, not an empty array.
  if (n == 0) {
    RValue_Free(&made);
    Builtin_SetValue(result, RValue_OfKind(KIND_NULL));
    return;
  }
  Builtin_SetValue(result, made);
}

// Searches from offset 0 directly rather than through exec, and neither resets nor reads
// "lastIndex" here. The answer is the byte offset where the match starts, so the "1" in "é1" is
// found at 2.
JS_ROUTINE(F_JS_String_Search) {
  std::string text;
  if (!ThisText(self, &text)) return;
  RValue holder;
  KXObjectBase* regexp = JS_RegExp_FromValue(Argument(argc, args, 0), &holder);
  if (regexp) {
    std::vector<int> ovector = VectorFor(regexp);
    int count = 0;
    const int end = JS_RegExpSearch(regexp, text.c_str(), static_cast<int>(text.size()), ovector.data(),
                                    static_cast<int>(ovector.size()), &count, 0, "unknown error\n");
    Builtin_SetValue(result, RValue_Real(end >= 0 ? ovector[0] : -1));
  }
  RValue_Free(&holder);
}

// replace with a RegExp pattern: every match (all of them with the global
// flag), however many there are, and a result of any length. Matches past
// the hundredth are replaced too: dropping them would leave part of the text
// silently unreplaced.
void ReplaceRegExp(RValue* result, const std::string& text, KXObjectBase* regexp, const RValue* replacement) {
  // Works in two phases: first all matches are collected, then JS_BuildReplacement makes the whole
  // text from them. No replacement function runs while the search is still going on.
  RValue global;
  const int globalRead = JS_Object_Get(regexp, &global, "global");
  const bool isGlobal = JS_ToBoolean(&global);
  RValue_Free(&global);
  if (globalRead != RESULT_DONE) return;  // its getter threw
  std::vector<RegExpMatch> matches;
  // Declared after matches, so it runs before the vector is destroyed and frees the entries on
  // every way out.
  ScopeExit release([&] {
    for (RegExpMatch& x : matches) JS_RegExpMatch_Free(&x);
  });
  std::vector<int> ovector = VectorFor(regexp);
  const int length = static_cast<int>(text.size());
  if (isGlobal) {
    const RValue zero = RValue_Real(0);
    if (JS_Object_Put(regexp, &zero, "lastIndex", false) != RESULT_DONE) return;  // its setter threw
  }
  for (int start = 0;;) {
    int count = 0;
    const int end = JS_RegExp_FindMatch(regexp, text.c_str(), length, ovector.data(), static_cast<int>(ovector.size()),
                                        &count, start);
    if (end < 0) break;
    // The entry joins the vector before it is filled, so release covers it from the start.
    matches.emplace_back();
    JS_RegExpMatch_Fill(&matches.back(), text.c_str(), ovector.data(), count);
    if (!isGlobal) break;
    // An empty match: the next search starts one byte past it, so it is
    // not found again.
    start = end == ovector[0] ? end + 1 : end;
  }
  // The loop also ends when a setter threw. Without this test, an exception before the first match
  // would look like "nothing found" and the text would be answered.
  if (g_ScriptException.resuming) return;  // a "lastIndex" setter threw
  if (matches.empty()) {
    SetText(result, text);
    return;
  }
  RValue subject;
  subject.InitString(text.c_str());
  CTextBuffer out;
  out.Reserve(1);
  const bool isFunction = JS_IsCallable(replacement);
  const int rc = JS_BuildReplacement(&out, nullptr, isFunction, replacement, &subject, 0, matches.data(),
                                     static_cast<int>(matches.size()));
  RValue_Free(&subject);
  if (rc == RESULT_DONE) SetText(result, out.Text(), static_cast<size_t>(out.m_length));
}

// Expands the "$" patterns of a text replacement for one match.
void ExpandText(std::string* out, const std::string& replacement, const std::string& before,
                const std::string& matched, const std::string& after) {
  // Example: replacing "b" in "abc" with "[$`|$&|$']" expands to "[a|b|c]".
  for (size_t i = 0; i < replacement.size(); ++i) {
    const char c = replacement[i];
    // A "$" at the very end has nothing after it and is copied as it is.
    if (c != '$' || i + 1 == replacement.size()) {
      *out += c;
      continue;
    }
    // Both characters are consumed here, so "$$&" gives the literal "$&" and not the matched text.
    // An unknown pair such as "$1" is copied unchanged, since a text pattern has no groups.
    const char next = replacement[++i];
    if (next == '$')
      *out += '$';
    else if (next == '&')
      *out += matched;
    else if (next == '`')
      *out += before;
    else if (next == '\'')
      *out += after;
    else
      (*out += '$') += next;
  }
}

JS_ROUTINE(F_JS_String_Replace) {
  std::string text;
  if (!ThisText(self, &text)) return;
  const RValue* pattern = Argument(argc, args, 0);
  const RValue* replacement = Argument(argc, args, 1);
  const bool isFunction = JS_IsCallable(replacement);
  RValue replacementText;
  struct Release {
    RValue* v;
    ~Release() { RValue_Free(v); }
  } release{&replacementText};
  // A text replacement is converted once, before the kind of the pattern is looked at, so both
  // forms of replace share it.
  if (!isFunction) {
    std::string converted;
    if (!TextOf(replacement, &converted)) return;
    replacementText.InitString(converted.c_str());
  }
  if (pattern->Kind() == KIND_OBJECT && JS_IsRegExpObject(pattern->pObj)) {
    ReplaceRegExp(result, text, pattern->pObj, isFunction ? replacement : &replacementText);
    return;
  }
  std::string search;
  if (!TextOf(pattern, &search)) return;
  // Only the first occurrence is replaced when the pattern is text.
  const char* at = UTF8_Find(text.c_str(), search.c_str());
  if (!at) {
    SetText(result, text);
    return;
  }
  const size_t p = static_cast<size_t>(at - text.c_str());
  // The end of the match is found by stepping over as many characters as the search text has. p
  // and q are byte offsets, and before, matched and after together make up the whole text: "a-b-c"
  // with "-" gives p = 1 and q = 2.
  const size_t q = static_cast<size_t>(UTF8_Skip(at, UTF8_Length(search.c_str())) - text.c_str());
  const std::string before = text.substr(0, p), matched = text.substr(p, q - p), after = text.substr(q);
  std::string out = before;
  if (isFunction) {
    // (the block and the answer are released also when an error unwinds)
    ArgBlock call(3);
    RValue piece;
    piece.InitString(search.c_str());
    call.Take(0, &piece);
    piece = RValue_Real(static_cast<double>(p));
    call.Take(1, &piece);
    piece = RValue();
    piece.InitString(text.c_str());
    call.Take(2, &piece);
    OwnedValue answer;
    answer.v = RValue_OfKind(KIND_UNDEFINED);
    KXObjectBase* global = g_GC.globalObject;
    const int rc = JS_CallScriptRef(global, global, &answer.v, static_cast<CScriptRef*>(replacement->pObj), call);
    std::string produced;
    if (rc != RESULT_DONE || !TextOf(&answer.v, &produced)) return;
    // The function's answer goes in literally; "$" patterns are expanded only in a text
    // replacement.
    out += produced;
  } else {
    ExpandText(&out, replacementText.GetString() ? replacementText.GetString() : "", before, matched, after);
  }
  out += after;
  SetText(result, out);
}

// The pieces split makes, as a new "Array" in the result.
class Pieces {
 public:
  // The array goes into result at once and is filled in place, so result must stay untouched while
  // this object is in use. Anything that can still fail or read the old result has to come before
  // it.
  Pieces(RValue* result, double limit) : m_limit(limit) {
    RValue made;
    JS_NewArrayObject(&made, nullptr, nullptr, 0, nullptr);
    Builtin_SetValue(result, made);
    m_store = JS_ArrayElementStore(made.pObj);
    m_hold = made.pObj;
  }
  // Count and limit are doubles because "no limit" is 4294967296, one more than a uint32_t can
  // hold.
  bool Full() const { return m_count >= m_limit; }
  void Add(const char* bytes, size_t length) {
    // Pieces past the limit are dropped here. The callers' own Full() tests only save needless
    // searching.
    if (Full()) return;
    RValue piece;
    SetText(&piece, bytes, length);
    JS_PutIndexedSlot(m_store, static_cast<uint32_t>(m_count++), &piece);
    RValue_Free(&piece);
  }
  KXObjectBase* m_hold;

 private:
  double m_limit;
  double m_count = 0;
  KXObjectBase* m_store;
};

void SplitRegExp(Pieces* pieces, const std::string& text, KXObjectBase* regexp) {
  std::vector<int> ovector = VectorFor(regexp);
  const int length = static_cast<int>(text.size());
  int count = 0;
  // An empty text gives no pieces when the pattern matches it, and one empty piece when it does
  // not.
  if (length == 0) {
    if (JS_RegExpSearch(regexp, "", 0, ovector.data(), static_cast<int>(ovector.size()), &count, 0) < 0)
      pieces->Add("", 0);
    return;
  }
  // p is where the current piece begins, q where the next search begins; they differ only after a
  // match that split nothing.
  int p = 0;
  for (int q = 0; q < length && !pieces->Full();) {
    const int end =
        JS_RegExpSearch(regexp, text.c_str(), length, ovector.data(), static_cast<int>(ovector.size()), &count, q);
    if (end < 0) break;  // no later start can match either
    const int b = ovector[0];
    // A match that starts at the very end of the text splits nothing off:
    // "ab".split(/$/) is ["ab"], not ["ab", ""], as in current script engines.
    if (end == p || b >= length) {
      q = (b > q ? b : q) + 1;
      continue;
    }
    pieces->Add(text.data() + p, static_cast<size_t>(b - p));
    // The groups of the separator go into the array between the pieces: "a-b".split(/(-)/) gives
    // ["a", "-", "b"].
    for (int g = 1; g < count && !pieces->Full(); ++g) {
      const int gs = ovector[2 * g], ge = ovector[2 * g + 1];
      pieces->Add(gs >= 0 ? text.data() + gs : "", gs >= 0 ? static_cast<size_t>(ge - gs) : 0);
    }
    p = q = end;
  }
  pieces->Add(text.data() + p, text.size() - static_cast<size_t>(p));
}

void SplitText(Pieces* pieces, const std::string& text, const std::string& separator) {
  // "" split by a separator gives [""], but split by "" it gives an empty array.
  if (text.empty()) {
    if (!separator.empty()) pieces->Add("", 0);
    return;
  }
  if (separator.empty()) {
    for (size_t i = 0; i < text.size() && !pieces->Full(); ++i) pieces->Add(text.data() + i, 1);
    return;
  }
  size_t p = 0;
  // The separator is not empty here, so p moves on every round. Neighbouring separators give empty
  // pieces: "a,,b" gives "a", "" and "b".
  for (size_t q; !pieces->Full() && (q = text.find(separator, p)) != std::string::npos;) {
    pieces->Add(text.data() + p, q - p);
    p = q + separator.size();
  }
  // The rest is added even when it is empty, so "a," ends with an empty piece.
  pieces->Add(text.data() + p, text.size() - p);
}

JS_ROUTINE(F_JS_String_Split) {
  std::string text;
  if (!ThisText(self, &text)) return;
  double limit = 4294967296.0;  // no limit: more than any array holds
  if (argc >= 2 && args[1].Kind() != KIND_UNDEFINED) {
    RValue n;
    // The limit is converted before the separator, an order a script can observe through its
    // conversion functions.
    if (F_JS_ToUint32(&n, &args[1]) == RESULT_THROWING) return;
    limit = n.Kind() == KIND_REAL ? n.val : 0;
  }
  const RValue* separator = Argument(argc, args, 0);
  const bool isRegExp = separator->Kind() == KIND_OBJECT && JS_IsRegExpObject(separator->pObj);
  std::string separatorText;
  // An undefined separator is not turned into text; the whole text then becomes the only piece.
  if (!isRegExp && separator->Kind() != KIND_UNDEFINED && !TextOf(separator, &separatorText)) return;
  Pieces pieces(result, limit);
  WriteTargetScope hold(pieces.m_hold);
  if (separator->Kind() == KIND_UNDEFINED) {
    pieces.Add(text.data(), text.size());
  } else if (isRegExp) {
    if (limit > 0) SplitRegExp(&pieces, text, separator->pObj);
  } else if (limit > 0) {
    SplitText(&pieces, text, separatorText);
  }
}

#undef JS_ROUTINE

}  // namespace

// Needs g_JSObjectModel.objectPrototype to be set already, as the new prototype inherits from it.
// Prototype and constructor are then linked to each other, and the constructor becomes the global
// "String".
void JS_String_Init() {
  KXObjectBase* prototype = JSBuild_Prototype("[[String]]", g_JSObjectModel.objectPrototype);
  // toString and valueOf share one routine, and the two case methods are instances of MapCase. The
  // locale forms are present as properties but raise an error when called.
  const JSMethodSpec methods[] = {
      {"toString", F_JS_String_ToString, 0},
      {"valueOf", F_JS_String_ToString, 0},
      {"charAt", F_JS_String_CharAt, 1},
      {"charCodeAt", F_JS_String_CharCodeAt, 1},
      {"concat", F_JS_String_Concat, 1},
      {"indexOf", F_JS_String_IndexOf, 1},
      {"lastIndexOf", F_JS_String_LastIndexOf, 1},
      {"localeCompare", F_JS_String_LocaleCompare, 1},
      {"match", F_JS_String_Match, 1},
      {"replace", F_JS_String_Replace, 2},
      {"search", F_JS_String_Search, 1},
      {"slice", F_JS_String_Slice, 2},
      {"split", F_JS_String_Split, 2},
      {"substring", F_JS_String_Substring, 2},
      {"toLowerCase", MapCase<JS_ToLowerCase8>, 0},
      {"toLocaleLowerCase", F_JS_Unimplemented, 0},
      {"toUpperCase", MapCase<JS_ToUpperCase8>, 0},
      {"toLocaleUpperCase", F_JS_Unimplemented, 0},
      {"trim", F_JS_String_Trim, 0},
  };
  JSBuild_Methods(prototype, methods, kJSFlagsMethod);
  prototype->AddReal("length", 0, kJSFlagsHidden);
  KXObjectBase* constructor =
      JSBuild_Constructor(F_JS_String_Call, F_JS_String_Construct, 1, prototype, kJSFlagsHidden);
  prototype->AddObject("constructor", constructor, kJSFlagsHidden);
  JSBuild_Method(constructor, "fromCharCode", F_JS_String_FromCharCode, 1, kJSFlagsHidden);
  g_JSObjectModel.stringPrototype = prototype;
  JSBuild_AddGlobal("String", constructor, kJSFlagsHidden);
}
