// The RegExp constructor and prototype of the script object model. Patterns
// are compiled by PCRE (8-bit, no UTF-8 mode: positions are byte offsets)
// and kept in the object with their study data.
#include "lib/js_regexp_object.h"

#include <pcre.h>

#include <cstring>
#include <string>
#include <vector>

#include "lib/js_object_builder.h"
#include "lib/js_standard_objects.h"
#include "value/builtin_args.h"
#include "value/gc.h"
#include "value/js_array_object.h"
#include "value/js_conversions.h"
#include "value/js_object.h"
#include "value/js_regexp.h"
#include "value/script_exception.h"

namespace {

#define JS_ROUTINE(name) void name(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args)

// An explicit undefined counts as not given, so the constructor leaves the pattern or the flags
// empty for it.
bool Given(int argc, RValue* args, int i) { return argc > i && args[i].Kind() != KIND_UNDEFINED; }

// The text of a value; false when the conversion failed (the caller raises)
// or raised.
bool TextOf(const RValue* value, std::string* text, int* rc) {
  RValue converted;
  *rc = F_JS_ToString(&converted, value);
  if (*rc == RESULT_DONE) *text = converted.GetString() ? converted.GetString() : "";
  // Released on failure as well; on success the characters are already copied into *text.
  RValue_Free(&converted);
  return *rc == RESULT_DONE;
}

// A property read as a Boolean into *truth; false when its getter threw
// (the caller stops).
bool PropertyTruth(KXObjectBase* obj, const char* name, bool* truth) {
  RValue v;
  const int rc = JS_Object_Get(obj, &v, name);
  *truth = rc == RESULT_DONE && JS_ToBoolean(&v);
  RValue_Free(&v);
  return rc == RESULT_DONE;
}

// The flag letters (g, i, m) a RegExp's properties give, appended; false
// when a getter threw.
bool AppendFlagLetters(KXObjectBase* obj, std::string* letters) {
  // The table order fixes the output order: a global, multiline pattern gives "gm" however its
  // flags were first written. The constructor parses these letters again, and toString puts them
  // after the closing slash.
  static const struct {
    const char* name;
    char letter;
  } kFlags[] = {{"global", 'g'}, {"ignoreCase", 'i'}, {"multiline", 'm'}};
  for (const auto& f : kFlags) {
    bool on = false;
    if (!PropertyTruth(obj, f.name, &on)) return false;
    if (on) *letters += f.letter;
  }
  return true;
}

struct Flags {
  bool global = false, ignoreCase = false, multiline = false;
};

// The flag letters g, i and m, each at most once; false for anything else.
bool ParseFlags(const std::string& letters, Flags* flags) {
  for (char c : letters) {
    // With "gig", g sets global, i sets ignoreCase, and the second g finds its flag already set,
    // so the answer is false. An unknown letter maps to null and is refused the same way.
    bool* flag = c == 'g' ? &flags->global : c == 'i' ? &flags->ignoreCase : c == 'm' ? &flags->multiline : nullptr;
    if (!flag || *flag) return false;
    *flag = true;
  }
  return true;
}

JS_ROUTINE(F_JS_RegExp_Construct) {
  RValue made;
  JS_ConstructPlainObject(&made, nullptr, nullptr, 0, nullptr);
  KXObjectBase* obj = made.pObj;
  obj->SetClassName("RegExp");
  obj->SetRunnerPrototype(g_JSObjectModel.regexpPrototype);
  // The result is set before any argument is read, so after an error it still holds an object of
  // class RegExp, but one whose m_regex was not set here. JS_RegExp_FromValue tests m_regex for
  // that reason.
  Builtin_SetValue(result, made);
  // Keeps obj a root while the conversions and getters below run, since they can allocate.
  WriteTargetScope hold(obj);

  std::string pattern, letters;
  int rc;
  if (argc > 0 && args[0].Kind() == KIND_OBJECT && JS_IsRegExpObject(args[0].pObj)) {
    // A RegExp argument supplies its own flags, so a second argument is accepted only when it is
    // undefined.
    if (Given(argc, args, 1)) {
      JS_ThrowTypeError("flags is not undefined at RegExp construction");
      return;
    }
    KXObjectBase* source = args[0].pObj;
    RValue text;
    const bool ok = JS_Object_Get(source, &text, "source") == RESULT_DONE && TextOf(&text, &pattern, &rc);
    RValue_Free(&text);
    if (!ok || !AppendFlagLetters(source, &letters)) return;
  } else {
    if (Given(argc, args, 0) && !TextOf(&args[0], &pattern, &rc)) {
      // RESULT_FAILED means that nothing has been raised yet. For any other failure an exception
      // is already under way, and raising here would put a second one on top of it.
      if (rc == RESULT_FAILED) JS_ThrowTypeError("Could not convert pattern argument to a string in new RegExp");
      return;
    }
    if (Given(argc, args, 1) && !TextOf(&args[1], &letters, &rc)) {
      if (rc == RESULT_FAILED) JS_ThrowTypeError("Could not convert flags argument to a string in new RegExp");
      return;
    }
  }
  Flags flags;
  if (!ParseFlags(letters, &flags)) {
    JS_ThrowSyntaxError("malformed flags in RegExp");
    return;
  }
  // The global flag has no compile option: it is kept only as a property, which StartOf reads
  // before each search.
  const int options = PCRE_JAVASCRIPT_COMPAT | (flags.ignoreCase ? PCRE_CASELESS : 0) |
                      (flags.multiline ? PCRE_MULTILINE : 0);
  const char* error = nullptr;
  int errorOffset = 0;
  pcre* code = pcre_compile(pattern.c_str(), options, &error, &errorOffset, nullptr);
  if (!code) {
    JS_ThrowSyntaxError("%s", error ? error : "");
    return;
  }
  obj->m_regex = code;
  // pcre_study may return null when it finds nothing useful to record. That is no error, and PCRE
  // matches without study data.
  obj->m_regexExtra = pcre_study(code, 0, &error);
  obj->AddString("source", pattern.c_str(), kJSFlagsHidden);
  obj->AddBool("global", flags.global, kJSFlagsHidden);
  obj->AddBool("ignoreCase", flags.ignoreCase, kJSFlagsHidden);
  obj->AddBool("multiline", flags.multiline, kJSFlagsHidden);
  // The only property here that scripts may assign to, so that they can choose where a global
  // search starts; the four above have no attribute bits at all.
  obj->AddReal("lastIndex", 0, FLAG_WRITABLE);
}

// The this of exec and test, and their text argument; false when this is
// no RegExp (TypeError "NoMessage") or the text could not be made.
bool ExecArguments(KXObjectBase* self, int argc, RValue* args, std::string* text) {
  if (!JS_IsRegExpObject(self)) {
    JS_ThrowTypeError("NoMessage");
    return false;
  }
  const RValue missing = RValue_OfKind(KIND_UNDEFINED);
  int rc;
  // A missing argument is converted as undefined and not taken as empty text.
  if (!TextOf(argc > 0 ? &args[0] : &missing, text, &rc)) {
    if (rc == RESULT_FAILED) JS_ThrowTypeError("Could not convert pattern argument to a string in new RegExp");
    return false;
  }
  return true;
}

// Where a search starts: "lastIndex" (as an int32) for a global pattern, 0
// otherwise; false when a getter or the conversion threw or failed (its
// TypeError raised).
bool StartOf(KXObjectBase* self, int* start) {
  *start = 0;
  bool global = false;
  if (!PropertyTruth(self, "global", &global)) return false;
  if (!global) return true;
  RValue lastIndex, n;
  int rc = JS_Object_Get(self, &lastIndex, "lastIndex");
  // Runs only when the read succeeded, so rc carries the outcome of whichever step came last into
  // the final test.
  if (rc == RESULT_DONE) rc = F_JS_ToInt32(&n, &lastIndex);
  RValue_Free(&lastIndex);
  // *start keeps its 0 unless the conversion gave a number.
  if (rc == RESULT_DONE && n.Kind() == KIND_REAL) *start = static_cast<int>(n.val);
  RValue_Free(&n);
  return JS_ConversionDone(rc);
}

JS_ROUTINE(F_JS_RegExp_Test) {
  std::string text;
  if (!ExecArguments(self, argc, args, &text)) return;
  int start = 0;
  if (!StartOf(self, &start)) return;
  std::vector<int> ovector(static_cast<size_t>(JS_RegExpVectorSize(self)));
  int count = 0;
  // A match can end at offset 0, when an empty match is found at the start, so only a negative end
  // means no match.
  const int end = JS_RegExpSearch(self, text.c_str(), static_cast<int>(text.size()), ovector.data(),
                                  static_cast<int>(ovector.size()), &count, start);
  Builtin_SetValue(result, RValue_Bool(end >= 0));
}

JS_ROUTINE(F_JS_RegExp_ToString) {
  if (!JS_IsRegExpObject(self)) {
    JS_ThrowTypeError("NoMessage");
    return;
  }
  RValue source;
  std::string text;
  int rc = JS_Object_Get(self, &source, "source");
  const bool ok = rc == RESULT_DONE && TextOf(&source, &text, &rc);
  RValue_Free(&source);
  if (!ok) return;
  std::string out = "/" + text + "/";
  // Appends to out itself, so source "ab" with global and ignoreCase set gives "/ab/gi".
  if (!AppendFlagLetters(self, &out)) return;
  result->SetString(out.c_str());
}

#undef JS_ROUTINE

}  // namespace

// Goes by the class name alone: it accepts null, answering false, and says nothing about whether
// m_regex is set.
bool JS_IsRegExpObject(const KXObjectBase* obj) {
  return obj && obj->m_className && std::strcmp(obj->m_className, "RegExp") == 0;
}

// A RegExp value is returned as it is and holder stays untouched. Anything else is compiled as a
// pattern without flags into holder, which then refers to the new object, so the caller must keep
// holder for as long as it uses the pointer.
KXObjectBase* JS_RegExp_FromValue(const RValue* value, RValue* holder) {
  if (value->Kind() == KIND_OBJECT && JS_IsRegExpObject(value->pObj)) return value->pObj;
  RValue argument;
  RValue_Copy(&argument, value);
  *holder = RValue_Real(0);
  F_JS_RegExp_Construct(holder, nullptr, nullptr, 1, &argument);
  RValue_Free(&argument);
  // The constructor returns nothing, so failure is read from its traces: a pending exception, no
  // object in holder, or an object without a compiled pattern.
  if (g_ScriptException.resuming || holder->Kind() != KIND_OBJECT || !holder->pObj->m_regex) return nullptr;
  return holder->pObj;
}

void F_JS_RegExp_Exec(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
  std::string text;
  if (!ExecArguments(self, argc, args, &text)) return;
  int start = 0;
  if (!StartOf(self, &start)) return;
  std::vector<int> ovector(static_cast<size_t>(JS_RegExpVectorSize(self)));
  // PCRE wants three ints for the whole match and for each group: two offsets and one of
  // workspace. A pattern with two groups has a vector of 9, and 9 / 3 - 1 gives 2.
  const int groups = static_cast<int>(ovector.size()) / 3 - 1;
  int count = 0;
  const int length = static_cast<int>(text.size());
  const int end = JS_RegExpExecAt(self, text.c_str(), length, ovector.data(), static_cast<int>(ovector.size()),
                                  &count, start);
  if (end < 0) {
    Builtin_SetValue(result, RValue_OfKind(KIND_NULL));
    return;
  }
  RValue made;
  // One element for the whole match plus one for each group, whether or not the group matched.
  JS_NewArrayObject(&made, nullptr, nullptr, groups + 1, nullptr);
  Builtin_SetValue(result, made);
  KXObjectBase* array = made.pObj;
  // The array stays a root while the strings for its properties and elements are allocated.
  WriteTargetScope hold(array);
  array->AddReal("index", ovector[0], FLAG_ENUMERABLE | FLAG_CONFIGURABLE | FLAG_WRITABLE);
  array->AddString("input", text.c_str(), FLAG_ENUMERABLE | FLAG_CONFIGURABLE | FLAG_WRITABLE);
  KXObjectBase* store = JS_ArrayElementStore(array);
  for (int g = 0; g <= groups; ++g) {
    RValue element = RValue_OfKind(KIND_UNDEFINED);
    // Groups from count upwards stay undefined. Below count, offsets 2 and 5 give the three bytes
    // starting at 2, while a group that took no part has negative offsets and becomes an empty
    // string.
    if (g < count) {
      const int a = ovector[2 * g], b = ovector[2 * g + 1];
      element = RValue();
      element.InitString(a >= 0 && b >= a ? std::string(text, static_cast<size_t>(a), static_cast<size_t>(b - a)).c_str()
                                          : "");
    }
    JS_PutIndexedSlot(store, static_cast<uint32_t>(g), &element);
    // The attributes are set on the slot after the value is stored, and only if the store really
    // has that slot.
    if (g < store->m_slotCount) store->m_slots[g].flags = FLAG_ENUMERABLE | FLAG_CONFIGURABLE | FLAG_WRITABLE;
    RValue_Free(&element);
  }
}

void JS_RegExp_Init() {
  // JS_Object_Init must have run before this, because it sets the objectPrototype that is read
  // here.
  KXObjectBase* prototype = JSBuild_Prototype("RegExp", g_JSObjectModel.objectPrototype);
  JSBuild_Method(prototype, "toString", F_JS_RegExp_ToString, 0, kJSFlagsMethod);
  JSBuild_Method(prototype, "exec", F_JS_RegExp_Exec, 1, kJSFlagsMethod);
  JSBuild_Method(prototype, "test", F_JS_RegExp_Test, 1, kJSFlagsMethod);
  // The same routine serves call and construct, so RegExp("a") builds a new object just as new
  // RegExp("a") does.
  KXObjectBase* constructor =
      JSBuild_Constructor(F_JS_RegExp_Construct, F_JS_RegExp_Construct, 2, prototype, kJSFlagsMethod);
  prototype->AddObject("constructor", constructor, kJSFlagsHidden);
  // The constructor reads this on each call, so a RegExp built before this line would not get the
  // prototype made here.
  g_JSObjectModel.regexpPrototype = prototype;
  JSBuild_AddGlobal("RegExp", constructor, kJSFlagsHidden);
}
