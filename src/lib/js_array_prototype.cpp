// The Array constructor and the Array prototype of the script object model.
//
// Methods read and write their this object in one of two ways. The generic
// way works on any object with a "length": elements are the properties named
// by their index ("%u"), read, written and deleted through the property
// protocol. The direct way reads an "Array" object's element store. Every
// method that the direct way serves falls back to the generic way when this
// is not an "Array", so no method ever reads a store that is not there; and
// a direct loop re-reads the store's count at every step, so a callback that
// shortens the array makes the later indexes absent, never out of bounds.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/memory_manager.h"
#include "base/scope_exit.h"
#include "lib/js_object_builder.h"
#include "lib/js_standard_objects.h"
#include "value/builtin_args.h"
#include "value/gc.h"
#include "value/js_array.h"
#include "value/js_array_object.h"
#include "value/js_call.h"
#include "value/js_conversions.h"
#include "value/js_object.h"
#include "value/js_sort.h"
#include "value/script_exception.h"
#include "value/script_ref.h"
#include "value/text_buffer.h"

namespace {

#define JS_ROUTINE(name) void name(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args)

bool Raised() { return g_ScriptException.resuming; }

// The element store of this when it is an "Array", else null.
KXObjectBase* StoreOf(KXObjectBase* self) { return JS_IsArrayObject(self) ? JS_ArrayElementStore(self) : nullptr; }

struct IndexName {
  char text[16];
  explicit IndexName(uint32_t i) { std::snprintf(text, sizeof text, "%u", i); }
};

// ---- generic element access --------------------------------------------------------

// ToUint32 of this's "length" into *len; false when a getter raised.
bool GenericLength(KXObjectBase* obj, uint32_t* len) {
  *len = 0;
  if (!obj) return true;
  RValue length, n;
  if (JS_Object_Get(obj, &length, "length") == RESULT_THROWING) {
    RValue_Free(&length);
    return false;
  }
  const int rc = F_JS_ToUint32(&n, &length);
  RValue_Free(&length);
  if (rc == RESULT_THROWING) return false;
  if (rc == RESULT_DONE && n.Kind() == KIND_REAL) *len = static_cast<uint32_t>(n.val);
  return true;
}

bool GenericPresent(KXObjectBase* obj, uint32_t i) {
  RValue found;
  JS_Object_GetProperty(obj, &found, IndexName(i).text);
  return found.Kind() != KIND_UNSET;
}

// Element i (counted) into out; false when a getter raised.
bool GenericGet(KXObjectBase* obj, uint32_t i, RValue* out) {
  return JS_Object_Get(obj, out, IndexName(i).text) != RESULT_THROWING;
}

bool GenericPut(KXObjectBase* obj, uint32_t i, const RValue* value) {
  return JS_Object_Put(obj, value, IndexName(i).text, false) != RESULT_THROWING && !Raised();
}

bool GenericDelete(KXObjectBase* obj, uint32_t i) {
  RValue out;
  JS_DeleteProperty(obj, &out, IndexName(i).text, true);
  return !Raised();
}

bool PutLength(KXObjectBase* obj, double length) {
  const RValue v = RValue_Real(length);
  return JS_Object_Put(obj, &v, "length", false) != RESULT_THROWING && !Raised();
}

// The elements of this as a direct loop sees them: an "Array" through its
// store (count re-read at every step), anything else generically.
struct Elements {
  KXObjectBase* obj;
  KXObjectBase* store;
  uint32_t length = 0;

  explicit Elements(KXObjectBase* self) : obj(self), store(StoreOf(self)) {}
  // Reads the length; false when a getter raised.
  bool Start() {
    if (store) {
      length = static_cast<uint32_t>(store->m_slotCount);
      return true;
    }
    return GenericLength(obj, &length);
  }
  // Element i as a counted copy; *present false for a hole (nothing read).
  // False when a getter raised.
  bool Get(uint32_t i, RValue* out, bool* present) {
    *out = RValue();
    if (store) {
      const RValue* cell = JS_ElementCell(store, i);
      *present = cell && cell->Kind() != KIND_UNSET;
      if (*present) RValue_Copy(out, cell);
      return true;
    }
    *present = obj && GenericPresent(obj, i);
    return !*present || GenericGet(obj, i, out);
  }
};

// Stores value at index n of an element store with flags 7 (the writer
// itself gives 6; a store that refused to grow is left as it is).
void PutVisible(KXObjectBase* store, uint32_t n, const RValue* value) {
  JS_PutIndexedSlot(store, n, value);
  if (n < static_cast<uint32_t>(store->m_slotCount) && store->m_slots)
    store->m_slots[n].flags = FLAG_ENUMERABLE | FLAG_CONFIGURABLE | FLAG_WRITABLE;
}

// ---- callback methods --------------------------------------------------------------

enum class Pass { kEvery, kSome, kForEach, kMap, kFilter };

const char* PassName(Pass p) {
  switch (p) {
    case Pass::kEvery: return "every";
    case Pass::kSome: return "some";
    case Pass::kForEach: return "forEach";
    case Pass::kMap: return "map";
    default: return "filter";
  }
}

// every, some, forEach, map and filter: one loop over the elements present.
void CallbackPass(Pass pass, RValue* result, KXObjectBase* self, int argc, RValue* args) {
  const char* name = PassName(pass);
  if (argc < 1 || !JS_IsCallable(&args[0])) {
    JS_ThrowTypeError("Could not call comparison function from Array.prototype.%s", name);
    return;
  }
  const RValue callback = args[0];
  KXObjectBase* thisArg = argc >= 2 && args[1].Kind() == KIND_OBJECT ? args[1].pObj : nullptr;
  RValue made = RValue_OfKind(KIND_UNDEFINED);
  KXObjectBase* out = nullptr;
  if (pass == Pass::kMap || pass == Pass::kFilter) {
    JS_NewArrayObject(&made, nullptr, nullptr, 0, nullptr);
    out = made.pObj;
  }
  WriteTargetScope hold(out);  // the new array has no other holder while callbacks run
  KXObjectBase* outStore = out ? JS_ArrayElementStore(out) : nullptr;
  Elements elements(self);
  if (!elements.Start()) return;
  bool answer = pass == Pass::kEvery;
  for (uint32_t i = 0; i < elements.length; ++i) {
    RValue element;
    bool present;
    if (!elements.Get(i, &element, &present)) return;
    if (!present) {
      if (pass == Pass::kMap) JS_PutIndexedSlot(outStore, i, &element);
      continue;
    }
    if (callback.Kind() != KIND_OBJECT || !JS_IsFunctionObject(callback.pObj)) {
      RValue_Free(&element);
      JS_ThrowTypeError("Type error occurred in function called by Array.prototype.%s", name);
      return;
    }
    // The element, its index and the array, each the block's own; what the
    // callback stores into them comes back into the block, which releases
    // it (also when an error unwinds through the call).
    ArgBlock call(3);
    call.Take(0, &element);
    RValue at = RValue_Real(i);
    call.Take(1, &at);
    call.Copy(2, JS_ObjectValue(self));
    OwnedValue answerValue;
    answerValue.v = RValue_OfKind(KIND_UNDEFINED);
    const int rc = JS_CallScriptRef(thisArg, thisArg, &answerValue.v, static_cast<CScriptRef*>(callback.pObj), call);
    if (rc == RESULT_THROWING) return;
    const bool truth = pass != Pass::kForEach && pass != Pass::kMap && JS_ToBoolean(&answerValue.v);
    if (pass == Pass::kMap)
      PutVisible(outStore, i, &answerValue.v);
    else if (pass == Pass::kFilter && truth)
      PutVisible(outStore, static_cast<uint32_t>(outStore->m_slotCount), &call[0]);  // as the callback saw it
    if (pass == Pass::kEvery && !truth) {
      answer = false;
      break;
    }
    if (pass == Pass::kSome && truth) {
      answer = true;
      break;
    }
  }
  switch (pass) {
    case Pass::kEvery:
    case Pass::kSome: Builtin_SetValue(result, RValue_Bool(answer)); break;
    case Pass::kForEach: Builtin_SetValue(result, RValue_OfKind(KIND_UNDEFINED)); break;
    default: Builtin_SetValue(result, made); break;
  }
}

JS_ROUTINE(F_JS_Array_Every) { CallbackPass(Pass::kEvery, result, self, argc, args); }
JS_ROUTINE(F_JS_Array_Some) { CallbackPass(Pass::kSome, result, self, argc, args); }
JS_ROUTINE(F_JS_Array_ForEach) { CallbackPass(Pass::kForEach, result, self, argc, args); }
JS_ROUTINE(F_JS_Array_Map) { CallbackPass(Pass::kMap, result, self, argc, args); }
JS_ROUTINE(F_JS_Array_Filter) { CallbackPass(Pass::kFilter, result, self, argc, args); }

// reduce (forward) and reduceRight.
void Reduce(bool right, RValue* result, KXObjectBase* self, int argc, RValue* args) {
  const char* name = right ? "reduceRight" : "reduce";
  if (argc < 1 || !JS_IsCallable(&args[0])) {
    JS_ThrowTypeError("Could not call comparison function from Array.prototype.%s", name);
    return;
  }
  auto* callback = static_cast<CScriptRef*>(args[0].pObj);
  Elements elements(self);
  if (!elements.Start()) return;
  const uint32_t len = elements.length;
  RValue accumulator = RValue_OfKind(KIND_UNDEFINED);
  ScopeExit release([&] { RValue_Free(&accumulator); });
  int64_t i;
  if (argc >= 2) {
    RValue_Copy(&accumulator, &args[1]);
    i = right ? static_cast<int64_t>(len) - 1 : 0;
  } else {
    // Without a start value the first element (present or not) starts the
    // accumulator; an empty array calls nothing and gives undefined.
    if (len == 0) {
      Builtin_SetValue(result, RValue_OfKind(KIND_UNDEFINED));
      return;
    }
    const uint32_t first = right ? len - 1 : 0;
    bool present;
    if (!elements.Get(first, &accumulator, &present)) return;
    if (!present) accumulator = RValue_OfKind(KIND_UNDEFINED);
    i = right ? static_cast<int64_t>(first) - 1 : 1;
  }
  for (; right ? i >= 0 : i < static_cast<int64_t>(len); i += right ? -1 : 1) {
    RValue element;
    bool present;
    if (!elements.Get(static_cast<uint32_t>(i), &element, &present)) return;
    if (!present) continue;
    // The accumulator (a counted copy: the call's result replaces it), the
    // element, its index and the array, each the block's own.
    ArgBlock call(4);
    call.Copy(0, accumulator);
    call.Take(1, &element);
    RValue at = RValue_Real(static_cast<double>(i));
    call.Take(2, &at);
    call.Copy(3, JS_ObjectValue(self));
    OwnedValue next;
    next.v = RValue_OfKind(KIND_UNDEFINED);
    const int rc = JS_CallScriptRef(nullptr, nullptr, &next.v, callback, call);
    if (rc == RESULT_THROWING) return;
    RValue_Free(&accumulator);
    accumulator = next.v;
    next.v = RValue_OfKind(KIND_UNDEFINED);
  }
  Builtin_SetValue(result, accumulator);
  accumulator = RValue();
}

JS_ROUTINE(F_JS_Array_Reduce) { Reduce(false, result, self, argc, args); }
JS_ROUTINE(F_JS_Array_ReduceRight) { Reduce(true, result, self, argc, args); }

// ---- search methods -----------------------------------------------------------------

// A relative position as slice and splice read it: negative counts from len
// (not below 0), anything else is capped at len.
uint32_t Relative(const RValue* v, uint32_t len) {
  const double d = F_JS_ToInteger(v);
  if (d < 0) return d + len < 0 ? 0 : static_cast<uint32_t>(d + len);
  return d > len ? len : static_cast<uint32_t>(d);
}

void Search(bool last, RValue* result, KXObjectBase* self, int argc, RValue* args) {
  Builtin_SetValue(result, RValue_Real(-1));
  Elements elements(self);
  if (!elements.Start() || elements.length == 0) return;
  const RValue wanted = argc > 0 ? args[0] : RValue_OfKind(KIND_UNDEFINED);
  const double len = elements.length;
  double start = last ? len - 1 : 0;
  if (argc > 1) {
    start = F_JS_ToInteger(&args[1]);
    if (last && start > len - 1) start = len - 1;
  }
  if (start < 0 || start >= len) return;
  for (double i = start; last ? i >= 0 : i < len; i += last ? -1 : 1) {
    RValue element;
    bool present;
    if (!elements.Get(static_cast<uint32_t>(i), &element, &present)) return;
    const bool same = present && JS_StrictEquals(&wanted, &element);
    RValue_Free(&element);
    if (same) {
      Builtin_SetValue(result, RValue_Real(i));
      return;
    }
  }
}

JS_ROUTINE(F_JS_Array_IndexOf) { Search(false, result, self, argc, args); }
JS_ROUTINE(F_JS_Array_LastIndexOf) { Search(true, result, self, argc, args); }

// ---- text methods -------------------------------------------------------------------

// The walk of join and toLocaleString over this's elements 0 .. len - 1: a
// separator before each element but the first, left out after a missing
// one; undefined, null and missing elements add nothing, every other
// element its text (appendText; false when it raised, which stops the walk).
template <typename F>
bool JoinElements(KXObjectBase* self, const std::string& separator, CTextBuffer* out, F&& appendText) {
  uint32_t len;
  if (!GenericLength(self, &len)) return false;
  out->Reserve(1);
  bool previousMissing = false;
  for (uint32_t i = 0; i < len; ++i) {
    if (i > 0 && !previousMissing) out->Append(separator.c_str(), separator.size());
    RValue element;
    if (!GenericGet(self, i, &element)) {
      RValue_Free(&element);
      return false;
    }
    const uint32_t k = element.Kind();
    previousMissing = k == KIND_UNSET;
    const bool ok = k == KIND_UNDEFINED || k == KIND_NULL || k == KIND_UNSET || appendText(&element, out);
    RValue_Free(&element);
    if (!ok) return false;
  }
  return true;
}

JS_ROUTINE(F_JS_Array_Join) {
  std::string separator = ",";
  if (argc > 0) {
    RValue text;
    const int rc = F_JS_ToString(&text, &args[0]);
    if (rc == RESULT_DONE) separator = text.GetString() ? text.GetString() : "";
    RValue_Free(&text);
    if (rc == RESULT_FAILED) JS_ThrowTypeError("Array.join : toString on seperator caused exception");
    if (rc != RESULT_DONE) return;
  }
  CTextBuffer out;
  const bool done = JoinElements(self, separator, &out, [](const RValue* element, CTextBuffer* text) {
    RValue converted;
    const int rc = F_JS_ToString(&converted, element);
    if (rc == RESULT_DONE && converted.GetString()) text->Append(converted.GetString());
    RValue_Free(&converted);
    if (rc == RESULT_FAILED) JS_ThrowTypeError("Array.join : toString on element caused exception");
    return rc == RESULT_DONE;
  });
  if (done) result->SetString(out.Text());
}

JS_ROUTINE(F_JS_Array_ToLocaleString) {
  CTextBuffer out;
  const bool done = JoinElements(self, ",", &out, [](const RValue* element, CTextBuffer* text) {
    RValue wrapped;
    if (F_JS_ToObject(&wrapped, element) != RESULT_DONE) {
      RValue_Free(&wrapped);
      JS_ThrowTypeError("Array.toLocaleString : toString on element caused exception");
      return false;
    }
    WriteTargetScope hold(wrapped.pObj);
    // (released also when an error unwinds through the call)
    OwnedValue f, produced, converted;
    produced.v = RValue_OfKind(KIND_UNDEFINED);
    int rc = JS_Object_Get(wrapped.pObj, &f.v, "toLocaleString");
    // A member that is no function adds nothing for the element.
    if (rc == RESULT_DONE && JS_IsCallable(&f.v)) {
      ArgBlock none;
      rc = JS_CallScriptRef(wrapped.pObj, wrapped.pObj, &produced.v, static_cast<CScriptRef*>(f.v.pObj), none);
      if (rc == RESULT_DONE) rc = F_JS_ToString(&converted.v, &produced.v);
      if (rc == RESULT_DONE && converted.v.GetString()) text->Append(converted.v.GetString());
    }
    RValue_Free(&wrapped);
    return rc == RESULT_DONE;
  });
  if (done) result->SetString(out.Text());
}

JS_ROUTINE(F_JS_Array_ToString) {
  RValue join;
  if (!self) {
    F_JS_Object_ToString(result, self, other, argc, args);
    return;
  }
  if (JS_Object_Get(self, &join, "join") == RESULT_THROWING) {
    RValue_Free(&join);
    return;
  }
  if (JS_IsCallable(&join)) {
    ArgBlock none;
    (void)JS_CallScriptRef(self, self, result, static_cast<CScriptRef*>(join.pObj), none);  // (its last work)
  } else
    F_JS_Object_ToString(result, self, other, argc, args);
  RValue_Free(&join);
}

// ---- changing methods ----------------------------------------------------------------

JS_ROUTINE(F_JS_Array_Push) {
  KXObjectBase* store = StoreOf(self);
  if (store && argc == 1) {
    JS_PutIndexedSlot(store, static_cast<uint32_t>(store->m_slotCount), &args[0]);
    Builtin_SetValue(result, RValue_Real(store->m_slotCount));
    return;
  }
  uint32_t len;
  if (!self || !GenericLength(self, &len)) return;
  double n = len;
  for (int i = 0; i < argc; ++i, ++n) {
    if (n >= 4294967295.0) break;  // no index beyond the largest element
    if (!GenericPut(self, static_cast<uint32_t>(n), &args[i])) return;
  }
  if (!PutLength(self, n)) return;
  Builtin_SetValue(result, RValue_Real(n));
}

JS_ROUTINE(F_JS_Array_Pop) {
  uint32_t len;
  if (!self || !GenericLength(self, &len)) return;
  if (len == 0) {
    Builtin_SetValue(result, RValue_OfKind(KIND_UNDEFINED));
    return;
  }
  RValue element;
  if (!GenericGet(self, len - 1, &element)) {
    RValue_Free(&element);
    return;
  }
  Builtin_SetValue(result, element.Kind() == KIND_UNSET ? RValue_OfKind(KIND_UNDEFINED) : element);
  if (!GenericDelete(self, len - 1)) return;
  PutLength(self, len - 1);
}

JS_ROUTINE(F_JS_Array_Shift) {
  uint32_t len;
  if (!self || !GenericLength(self, &len)) return;
  if (len == 0) {
    PutLength(self, 0);
    Builtin_SetValue(result, RValue_OfKind(KIND_UNDEFINED));
    return;
  }
  RValue first;
  if (!GenericGet(self, 0, &first)) {
    RValue_Free(&first);
    return;
  }
  Builtin_SetValue(result, first.Kind() == KIND_UNSET ? RValue_OfKind(KIND_UNDEFINED) : first);
  for (uint32_t k = 1; k < len; ++k) {
    if (GenericPresent(self, k)) {
      RValue v;
      const bool ok = GenericGet(self, k, &v) && GenericPut(self, k - 1, &v);
      RValue_Free(&v);
      if (!ok) return;
    } else if (!GenericDelete(self, k - 1)) {
      return;
    }
  }
  if (!GenericDelete(self, len - 1)) return;
  PutLength(self, len - 1);
}

// Moves the elements [from, len) of a generic object by delta places (up when
// positive, walking from the top), deleting the target of a missing source.
bool GenericMove(KXObjectBase* obj, uint32_t from, uint32_t len, int64_t delta) {
  auto moveOne = [&](uint32_t k) {
    const auto to = static_cast<uint32_t>(k + delta);
    if (!GenericPresent(obj, k)) return GenericDelete(obj, to);
    RValue v;
    const bool ok = GenericGet(obj, k, &v) && GenericPut(obj, to, &v);
    RValue_Free(&v);
    return ok;
  };
  if (delta > 0) {
    for (uint32_t k = len; k-- > from;)
      if (!moveOne(k)) return false;
  } else {
    for (uint32_t k = from; k < len; ++k)
      if (!moveOne(k)) return false;
  }
  return true;
}

JS_ROUTINE(F_JS_Array_Unshift) {
  KXObjectBase* store = StoreOf(self);
  if (!store) {
    // Any other object: the elements move up through the protocol.
    uint32_t len;
    if (!self || !GenericLength(self, &len)) return;
    const double total = static_cast<double>(len) + argc;
    if (argc > 0) {
      if (total > 4294967295.0) {
        JS_ThrowRangeError("NoMessage");
        return;
      }
      if (!GenericMove(self, 0, len, argc)) return;
      for (int i = 0; i < argc; ++i)
        if (!GenericPut(self, static_cast<uint32_t>(i), &args[i])) return;
    }
    if (!PutLength(self, total)) return;
    Builtin_SetValue(result, RValue_Real(total));
    return;
  }
  const int len = store->m_slotCount;
  Builtin_SetValue(result, RValue_Real(static_cast<double>(len) + argc));
  if (argc <= 0) return;
  // Grow through the store's own writer (which bounds the size), then move
  // the cells up and copy the arguments into the freed front.
  RValue undefined = RValue_OfKind(KIND_UNDEFINED);
  const uint32_t top = static_cast<uint32_t>(len) + static_cast<uint32_t>(argc) - 1;
  JS_PutIndexedSlot(store, top, &undefined);
  if (static_cast<uint32_t>(store->m_slotCount) <= top) return;  // refused: too large
  RValue* cells = store->m_slots;
  std::memmove(static_cast<void*>(cells + argc), cells, sizeof(RValue) * static_cast<size_t>(len));
  WriteTargetScope target(store);
  for (int i = 0; i < argc; ++i) {
    cells[i] = RValue();
    RValue_Copy(&cells[i], &args[i]);
    cells[i].flags = FLAG_CONFIGURABLE | FLAG_WRITABLE;
  }
}

JS_ROUTINE(F_JS_Array_Reverse) {
  uint32_t len;
  if (!self || !GenericLength(self, &len)) return;
  for (uint32_t lower = 0; lower != len / 2; ++lower) {
    const uint32_t upper = len - lower - 1;
    const bool lowerPresent = GenericPresent(self, lower);
    const bool upperPresent = GenericPresent(self, upper);
    RValue lowerValue, upperValue;
    bool ok = (!lowerPresent || GenericGet(self, lower, &lowerValue)) &&
              (!upperPresent || GenericGet(self, upper, &upperValue));
    if (ok) {
      if (lowerPresent && upperPresent)
        ok = GenericPut(self, lower, &upperValue) && GenericPut(self, upper, &lowerValue);
      else if (lowerPresent)
        ok = GenericPut(self, upper, &lowerValue) && GenericDelete(self, lower);
      else if (upperPresent)
        ok = GenericPut(self, lower, &upperValue) && GenericDelete(self, upper);
    }
    RValue_Free(&lowerValue);
    RValue_Free(&upperValue);
    if (!ok) return;
  }
  Builtin_SetValue(result, JS_ObjectValue(self));
}

// Defines value at index n of a new result array (flags 7).
void DefineElement(KXObjectBase* array, uint32_t n, const RValue* value) {
  PutVisible(JS_ArrayElementStore(array), n, value);
}

JS_ROUTINE(F_JS_Array_Slice) {
  uint32_t len;
  if (!GenericLength(self, &len)) return;
  const RValue undefined = RValue_OfKind(KIND_UNDEFINED);
  const uint32_t start = Relative(argc > 0 ? &args[0] : &undefined, len);
  const uint32_t end = argc > 1 && args[1].Kind() != KIND_UNDEFINED ? Relative(&args[1], len) : len;
  RValue made;
  JS_NewArrayObject(&made, nullptr, nullptr, 0, nullptr);
  Builtin_SetValue(result, made);
  WriteTargetScope hold(made.pObj);
  uint32_t n = 0;
  for (uint32_t k = start; k < end; ++k, ++n) {
    if (!GenericPresent(self, k)) continue;
    RValue v;
    const bool ok = GenericGet(self, k, &v);
    if (ok) DefineElement(made.pObj, n, &v);
    RValue_Free(&v);
    if (!ok) return;
  }
}

JS_ROUTINE(F_JS_Array_Splice) {
  uint32_t len;
  if (!self || !GenericLength(self, &len)) return;
  const RValue undefined = RValue_OfKind(KIND_UNDEFINED);
  const uint32_t start = Relative(argc > 0 ? &args[0] : &undefined, len);
  double wantedDelete = argc > 1 ? F_JS_ToInteger(&args[1]) : 0;
  if (!(wantedDelete >= 1)) wantedDelete = 0;
  const uint32_t deleteCount =
      wantedDelete > static_cast<double>(len - start) ? len - start : static_cast<uint32_t>(wantedDelete);
  const uint32_t itemCount = argc > 2 ? static_cast<uint32_t>(argc - 2) : 0;
  if (static_cast<double>(len) - deleteCount + itemCount > 4294967295.0) {
    JS_ThrowRangeError("NoMessage");
    return;
  }
  RValue made;
  JS_NewArrayObject(&made, nullptr, nullptr, 0, nullptr);
  Builtin_SetValue(result, made);
  WriteTargetScope hold(made.pObj);
  for (uint32_t k = 0; k < deleteCount; ++k) {
    if (!GenericPresent(self, start + k)) continue;
    RValue v;
    const bool ok = GenericGet(self, start + k, &v);
    if (ok) DefineElement(made.pObj, k, &v);
    RValue_Free(&v);
    if (!ok) return;
  }
  if (itemCount < deleteCount) {
    if (!GenericMove(self, start + deleteCount, len, -static_cast<int64_t>(deleteCount - itemCount))) return;
    for (uint32_t k = len; k > len - deleteCount + itemCount; --k)
      if (!GenericDelete(self, k - 1)) return;
  } else if (itemCount > deleteCount) {
    if (!GenericMove(self, start + deleteCount, len, static_cast<int64_t>(itemCount - deleteCount))) return;
  }
  for (uint32_t i = 0; i < itemCount; ++i)
    if (!GenericPut(self, start + i, &args[2 + i])) return;
  PutLength(self, static_cast<double>(len) - deleteCount + itemCount);
}

JS_ROUTINE(F_JS_Array_Concat) {
  RValue made;
  JS_NewArrayObject(&made, nullptr, nullptr, 0, nullptr);
  Builtin_SetValue(result, made);
  WriteTargetScope hold(made.pObj);
  KXObjectBase* out = JS_ArrayElementStore(made.pObj);
  uint32_t n = 0;
  for (int item = -1; item < argc; ++item) {
    const RValue value = item < 0 ? JS_ObjectValue(self) : args[item];
    KXObjectBase* store = value.Kind() == KIND_OBJECT ? StoreOf(value.pObj) : nullptr;
    if (store) {
      for (int i = 0; i < store->m_slotCount; ++i) {
        const RValue* cell = JS_ElementCell(store, static_cast<uint64_t>(i));
        if (!cell || cell->Kind() == KIND_UNSET) continue;
        JS_PutIndexedSlot(out, n++, cell);
      }
      continue;
    }
    RValue text;
    const int rc = F_JS_ToString(&text, &value);
    if (rc == RESULT_DONE) JS_PutIndexedSlot(out, n++, &text);
    RValue_Free(&text);
    if (rc == RESULT_FAILED) JS_ThrowTypeError("Array.concat : toString on element caused exception");
    if (rc != RESULT_DONE) return;
  }
}

JS_ROUTINE(F_JS_Array_Sort) {
  // An undefined comparison is no comparison: sort(undefined) sorts as sort()
  // does rather than raising, as script engines do.
  const bool user = argc > 0 && args[0].Kind() != KIND_UNDEFINED;
  if (user && !JS_IsCallable(&args[0])) {
    JS_ThrowTypeError("Could not call comparison function from Array.prototype.sort");
    return;
  }
  RValue comparator = user ? args[0] : RValue_OfKind(KIND_UNDEFINED);
  const JSSortCompare compare = user ? JS_SortCompareFunction : JS_SortCompareDefault;
  // The elements are sorted in a private block (the comparator may change
  // the array meanwhile), then written back: an "Array" gets them in its
  // first cells again, any other object through the protocol, holes after
  // the present elements.
  Elements elements(self);
  if (!self || !elements.Start()) return;
  const uint32_t len = elements.length;
  std::vector<RValue> values;
  ScopeExit release([&] {
    for (RValue& x : values) RValue_Free(&x);
  });
  for (uint32_t i = 0; i < len; ++i) {
    RValue v;
    bool present;
    if (!elements.Get(i, &v, &present)) return;
    if (present) values.push_back(v);
  }
  // The values are referenced from the block alone while comparators run.
  WriteTargetScope keep(nullptr);
  for (const RValue& v : values)
    if (v.Kind() == KIND_OBJECT && v.pObj) keep.Add(v.pObj);
  const int rc = values.empty() ? 0 : JS_QuickSort(values.data(), 0, static_cast<int>(values.size()) - 1, &comparator, compare);
  if (rc == SORT_THROWING) return;
  if (rc == SORT_FAILED) {
    JS_ThrowTypeError("Could not convert array entry to string in call to Array.prototype.sort.");
    return;
  }
  if (KXObjectBase* store = StoreOf(self)) {
    WriteTargetScope target(store);
    const uint32_t count = static_cast<uint32_t>(store->m_slotCount);
    for (uint32_t i = 0; i < len && i < count; ++i) {
      RValue* cell = &store->m_slots[i];
      const uint32_t flags = cell->Kind() == KIND_UNSET ? FLAG_CONFIGURABLE | FLAG_WRITABLE : cell->flags;
      RValue_Free(cell);
      if (i < values.size()) {
        RValue_Copy(cell, &values[i]);
        cell->flags = flags;
      } else {
        *cell = RValue();
      }
    }
  } else {
    for (uint32_t i = 0; i < len; ++i) {
      const bool ok = i < values.size() ? GenericPut(self, i, &values[i]) : GenericDelete(self, i);
      if (!ok) return;
    }
  }
  Builtin_SetValue(result, JS_ObjectValue(self));
}

JS_ROUTINE(F_JS_Array_IsArray) {
  const bool isArray = argc > 0 && args[0].Kind() == KIND_OBJECT && JS_IsArrayObject(args[0].pObj);
  Builtin_SetValue(result, RValue_Bool(isArray));
}

#undef JS_ROUTINE

}  // namespace

void JS_Array_Init() {
  KXObjectBase* prototype = JSBuild_Prototype("[[Array]]", g_JSObjectModel.objectPrototype);
  const JSMethodSpec methods[] = {
      {"toString", F_JS_Array_ToString, 0},   {"toLocaleString", F_JS_Array_ToLocaleString, 0},
      {"concat", F_JS_Array_Concat, 1},       {"join", F_JS_Array_Join, 0},
      {"pop", F_JS_Array_Pop, 0},             {"push", F_JS_Array_Push, 1},
      {"reverse", F_JS_Array_Reverse, 0},     {"shift", F_JS_Array_Shift, 0},
      {"slice", F_JS_Array_Slice, 2},         {"sort", F_JS_Array_Sort, 1},
      {"splice", F_JS_Array_Splice, 2},       {"unshift", F_JS_Array_Unshift, 1},
      {"indexOf", F_JS_Array_IndexOf, 1},     {"lastIndexOf", F_JS_Array_LastIndexOf, 1},
      {"every", F_JS_Array_Every, 1},         {"some", F_JS_Array_Some, 1},
      {"forEach", F_JS_Array_ForEach, 1},     {"map", F_JS_Array_Map, 1},
      {"filter", F_JS_Array_Filter, 1},       {"reduce", F_JS_Array_Reduce, 1},
      {"reduceRight", F_JS_Array_ReduceRight, 1},
  };
  JSBuild_Methods(prototype, methods, kJSFlagsMethod);
  KXObjectBase* constructor =
      JSBuild_Constructor(F_JS_Array_Construct, F_JS_Array_Construct, 0, prototype, kJSFlagsHidden);
  prototype->AddObject("constructor", constructor, kJSFlagsHidden);
  JSBuild_Method(constructor, "isArray", F_JS_Array_IsArray, 0, kJSFlagsHidden);
  g_JSObjectModel.arrayPrototype = prototype;
  JSBuild_AddGlobal("Array", constructor, kJSFlagsHidden);
}
