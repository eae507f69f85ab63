#include "value/arg_conversion.h"

#include <cstring>

#include "base/memory_manager.h"
#include "value/js_conversions.h"
#include "value/script_exception.h"
#include "value/script_error.h"

constinit thread_local BuiltinCallFrame* t_BuiltinCallFrame = nullptr;
constinit thread_local NativeRoutineFrame* t_NativeRoutineFrame = nullptr;

namespace {

struct TextRoot {
  BuiltinCallFrame* frame = nullptr;
  int index = -1;
};
thread_local TextRoot t_textRoot;

// A built-in needs at most a few conversions of each argument, and once it
// asks for many in a row the call makes the rest at once; past this many
// restarts it asks for one it never keeps (a fault of the built-in): the
// call ends with a script error rather than loop or convert in place.
int RestartLimit(int argc) { return 4 * (argc > 0 ? argc : 0) + 16; }

bool InBlock(const RValue* v, const RValue* start, int count) {
  return count > 0 && v >= start && v < start + count;
}

bool IsObject(const RValue& v) { return v.Kind() == KIND_OBJECT && v.pObj; }

// Whether converting `v` in `kind` may run script code, so that the call
// makes it: an object, and for the display text an array too (it may hold
// objects).
bool ConvertedByTheCall(const RValue& v, ArgConversionKind kind) {
  return IsObject(v) || (kind == ARGCONV_TEXT && v.Kind() == KIND_ARRAY);
}

// Whether an object argument lies between `from` and `to` (both excluded).
bool ObjectBetween(const RValue* args, int from, int to) {
  for (int i = from + 1; i < to; ++i)
    if (IsObject(args[i])) return true;
  return false;
}

// Keeps `v` alive as long as the call, under the conversion's key.
void Keep(BuiltinCallFrame* f, int index, ArgConversionKind kind, const RValue& arg, int rc, const RValue& value) {
  if (f->entryCount == f->entryCapacity) {
    const int capacity = f->entryCapacity ? f->entryCapacity * 2 : 4;
    auto* grown = static_cast<ArgConversionEntry*>(KX_ALLOC(sizeof(ArgConversionEntry) * size_t(capacity)));
    if (f->entryCount) std::memcpy(static_cast<void*>(grown), f->entries, sizeof(ArgConversionEntry) * size_t(f->entryCount));
    KX_FREE(f->entries);
    f->entries = grown;
    f->entryCapacity = capacity;
  }
  ArgConversionEntry& e = f->entries[f->entryCount++];
  e.index = index;
  e.kind = kind;
  e.valueKind = arg.Kind();
  e.payload = uint64_t(arg.v64);
  e.rc = rc;
  e.value = value;
  if (index > f->highestKept) f->highestKept = index;
}

uint32_t HintOf(ArgConversionKind kind) {
  switch (kind) {
    case ARGCONV_PRIMITIVE_NUMBER: return KIND_REAL;
    case ARGCONV_PRIMITIVE_STRING: return KIND_STRING;
    default: return KIND_UNSET;
  }
}

}  // namespace

void BuiltinCallFrame::ReleaseKept() {
  for (int i = 0; i < entryCount; ++i) RValue_Free(&entries[i].value);
  KX_FREE(entries);
  entries = nullptr;
  entryCount = entryCapacity = 0;
}

bool BuiltinCallFrame::Convert(const ArgConversionRestart& r) {
  if (++restarts > RestartLimit(argc)) {
    VM_Error("internal error: a built-in asked for the conversions of its %d arguments %d times", argc, restarts);
    return false;
  }
  if (FindKept(r.index, r.kind, &args[r.index])) {
    VM_Error("internal error: a built-in asked again for a conversion of its argument %d", r.index + 1);
    return false;
  }
  // The conversions run here, in place: they may run script code, which
  // holds nothing of the built-in's now.
  const ArgConversionInPlace inPlaceScope(this);
  const bool follows = r.kind == lastKind && r.index > lastAsked && !ObjectBetween(args, lastAsked, r.index);
  inARow = follows ? inARow + 1 : 1;
  lastAsked = r.index;
  lastKind = r.kind;
  if (!ConvertOne(r.index, r.kind) || inARow < kArgConversionsInARow) return true;
  // A built-in that has read this many object arguments one after another
  // in one way reads the rest so: they are converted now, in order, up to
  // one that fails or throws (the built-in may stop there).
  for (int i = r.index + 1; i < argc; ++i) {
    if (!ConvertedByTheCall(args[i], r.kind) || (i <= highestKept && FindKept(i, r.kind, &args[i]))) continue;
    lastAsked = i;
    ++inARow;
    if (!ConvertOne(i, r.kind)) break;
  }
  return true;
}

bool BuiltinCallFrame::ConvertOne(int index, ArgConversionKind kind) {
  const RValue arg = args[index];
  RValue out;
  int rc = RESULT_DONE;
  if (kind == ARGCONV_TEXT) {
    char* block = RValue_ToText(&args[index]);
    out.InitString(block);
    out.flags = 0;
    KX_FREE(block);
  } else {
    rc = F_JS_ToPrimitive(&out, &args[index], HintOf(kind));
    if (rc != RESULT_DONE) {
      RValue_Free(&out);
      out = RValue();
    }
  }
  Keep(this, index, kind, arg, rc, out);
  return rc == RESULT_DONE && !g_ScriptException.resuming;
}

const ArgConversionEntry* BuiltinCallFrame::FindKept(int index, ArgConversionKind kind, const RValue* v) {
  if (entryCount == 0) return nullptr;
  // From the entry after the last one found, round: reads in argument
  // order find theirs at once, so a call of many struct arguments stays
  // linear in its restarts.
  const int start = nextEntry < entryCount ? nextEntry : 0;
  for (int n = 0, i = start; n < entryCount; ++n, i = i + 1 < entryCount ? i + 1 : 0) {
    const ArgConversionEntry& e = entries[i];
    if (e.index == index && e.kind == kind && e.valueKind == v->Kind() && e.payload == uint64_t(v->v64)) {
      nextEntry = i + 1;
      return &e;
    }
  }
  return nullptr;
}

void BuiltinCallFrame::ResetResult(RValue* result) const {
  RValue_Free(result);
  const uint32_t k = initialResult.Kind();
  *result = k == KIND_STRING || k == KIND_ARRAY || k == KIND_PTR ? RValue_OfKind(KIND_UNDEFINED) : initialResult;
}

BuiltinCallFrame* BuiltinCallFrame_Current() { return t_BuiltinCallFrame; }

ArgConversionInPlace::ArgConversionInPlace(BuiltinCallFrame* frame) : m_frame(frame) {
  if (!m_frame) return;
  m_saved = m_frame->inPlace;
  m_frame->inPlace = true;
}
ArgConversionInPlace::~ArgConversionInPlace() {
  if (m_frame) m_frame->inPlace = m_saved;
}

BuiltinCallFrameBarrier::BuiltinCallFrameBarrier() : m_saved(t_BuiltinCallFrame), m_savedNative(t_NativeRoutineFrame) {
  t_BuiltinCallFrame = nullptr;
  t_NativeRoutineFrame = nullptr;
}
BuiltinCallFrameBarrier::~BuiltinCallFrameBarrier() {
  t_BuiltinCallFrame = m_saved;
  t_NativeRoutineFrame = m_savedNative;
}

const NativeRoutineFrame* NativeRoutineFrame_Current() {
  const NativeRoutineFrame* n = t_NativeRoutineFrame;
  return n && n->builtin == t_BuiltinCallFrame ? n : nullptr;
}

ArgBlockAliasScope::ArgBlockAliasScope(const RValue* copy, const RValue* source, int count) {
  BuiltinCallFrame* f = t_BuiltinCallFrame;
  if (!f || count <= 0 || copy == source) return;
  // The source must be the call's block or a copy already registered.
  bool known = InBlock(source, f->args, f->argc);
  for (const ArgBlockAlias* a = f->aliases; a && !known; a = a->outer) known = InBlock(source, a->start, a->count);
  if (!known) return;
  m_alias = {copy, source, count, f->aliases};
  f->aliases = &m_alias;
  m_frame = f;
}

ArgBlockAliasScope::~ArgBlockAliasScope() {
  if (m_frame) m_frame->aliases = m_alias.outer;
}

bool ArgConversion_IsCallArgument(const RValue* v, int* index) {
  const BuiltinCallFrame* f = t_BuiltinCallFrame;
  if (!f || f->inPlace) return false;
  // From the newest copy back to the block.
  for (const ArgBlockAlias* a = f->aliases; a; a = a->outer)
    if (InBlock(v, a->start, a->count)) v = a->source + (v - a->start);
  if (!InBlock(v, f->args, f->argc)) return false;
  *index = int(v - f->args);
  return true;
}

const ArgConversionEntry* ArgConversion_Kept(int index, ArgConversionKind kind, const RValue* v) {
  BuiltinCallFrame* f = t_BuiltinCallFrame;
  return f ? f->FindKept(index, kind, v) : nullptr;
}

void ArgConversion_Restart(int index, ArgConversionKind kind) { throw ArgConversionRestart{index, kind}; }

void ArgConversion_StopAtThrow() {
  if (g_ScriptException.resuming && (t_BuiltinCallFrame || t_NativeRoutineFrame)) throw ConversionThrew{};
}

ArgConversionTextRoot::ArgConversionTextRoot(int index)
    : m_savedFrame(t_textRoot.frame), m_savedIndex(t_textRoot.index) {
  t_textRoot = {t_BuiltinCallFrame, index};
}

ArgConversionTextRoot::~ArgConversionTextRoot() { t_textRoot = {m_savedFrame, m_savedIndex}; }

void ArgConversion_BeforeTextScript() {
  const TextRoot root = t_textRoot;
  if (root.frame && root.frame == t_BuiltinCallFrame && !root.frame->inPlace)
    ArgConversion_Restart(root.index, ARGCONV_TEXT);
}
