/*
 * Sorts a script object into one row of a fixed table giving its display name, whether scripts can
 * hold it and whether the property protocol takes it. ObjectKinds_Of asks KindOf, which switches
 * on the object kind number and, for plain structs, leaves the choice to StructKind, which
 * compares class names. The Kind value that comes back is used directly as the row index, and -1
 * stands for no kind.
 */
#include "value/object_kinds.h"

#include <cstring>
#include <iterator>

#include "value/gc.h"
#include "value/instance.h"
#include "value/js_call.h"
#include "value/object_base.h"
#include "value/script_ref.h"

namespace {

// The order here is the row order of kKinds, so a new kind goes at the same position in both.
enum Kind : size_t {
  kStruct,
  kInstance,
  kGlobalObject,
  kScriptArray,
  kArrayObject,
  kArguments,
  kFunction,
  kMethod,
  kBoundFunction,
  kPrototype,
  kError,
  kException,
  kDate,
  kRegExp,
  kWrapper,
  kStandardObject,
  kSequence,
  kSequenceInstance,
  kTrack,
  kAnimationCurve,
  kCurveChannel,
  kCurvePoint,
  kKeyframeStore,
  kKeyframe,
  kTrackKey,
  kEvaluationNode,
  kPropertyObject,
  kAccessorPair,
  kElementStore,
  kLocals,
  kContainer,
  kKindCount,
};

constexpr ObjectKindRecord kKinds[] = {
    {"struct", true, true},
    {"instance", true, true},
    {"global object", true, true},
    {"array", true, false},
    {"Array object", true, true},
    {"Arguments object", true, true},
    {"function", true, true},
    {"method", true, true},
    {"bound function", true, true},
    {"prototype", true, true},
    {"error", true, true},
    {"exception", true, true},
    {"Date object", true, true},
    {"RegExp object", true, true},
    {"wrapper", true, true},
    {"standard object", true, true},
    {"sequence", true, true},
    {"sequence instance", true, true},
    {"track", true, true},
    {"animation curve", true, true},
    {"curve channel", true, true},
    {"curve point", true, true},
    {"keyframe store", true, true},
    {"keyframe", true, true},
    {"track key", true, true},
    {"evaluation node", true, true},
    {"Property object", false, true},
    {"accessor pair", false, true},
    {"element store", false, true},
    {"locals", false, true},
    {"container", false, true},
};
// Catches a missing or extra row, but not two rows in the wrong order.
static_assert(std::size(kKinds) == kKindCount);

// The native objects of the sequence model by object kind, from 7 (kind 16
// is none).
constexpr int kNativeKinds[] = {kSequence,     kSequenceInstance, kTrack,    kAnimationCurve, kCurveChannel, kCurvePoint,
                                kKeyframeStore, kKeyframe,         kTrackKey, -1,              kEvaluationNode};
static_assert(std::size(kNativeKinds) == OBJKIND_NATIVE_LAST - OBJKIND_NATIVE_FIRST + 1);

bool Is(const char* className, const char* name) { return className && std::strcmp(className, name) == 0; }

// An object of the script-struct kind, by its class.
int StructKind(const KXObjectBase* obj) {
  // Told by address before the class name is read, so the global object's class name has no
  // effect.
  if (obj == g_GC.globalObject) return kGlobalObject;
  const char* c = obj->m_className;
  if (!c) return kStruct;
  // The second character is read only when the first is '[', so an empty class name is not read
  // past its end.
  if (c[0] == '[' && c[1] == '[') return kPrototype;  // "[[Object]]", "[[Method]]", "[[Instance]]"...
  if (Is(c, "Array")) return kArrayObject;
  if (Is(c, "Arguments")) return kArguments;
  if (Is(c, "Error")) return kError;
  if (Is(c, "KXQVLException")) return kException;
  if (Is(c, "Date")) return kDate;
  if (Is(c, "RegExp")) return kRegExp;
  if (Is(c, "Boolean") || Is(c, "Number") || Is(c, "String")) return kWrapper;
  if (Is(c, "JSON") || Is(c, "Math")) return kStandardObject;
  if (Is(c, "Locals")) return kLocals;
  return kStruct;  // "Object", a constructor's name
}

// Returns a Kind, or -1 for an unlisted number such as 18. Native kinds index kNativeKinds from 7:
// object kind 9 reads entry 2, kTrack, while 16 reads -1.
int KindOf(const KXObjectBase* obj) {
  switch (obj->m_objectKind) {
    case OBJKIND_OBJECT: return StructKind(obj);
    // Instances and element stores share this object kind; a null from CInstance_From marks the
    // store.
    case OBJKIND_INSTANCE: return CInstance_From(const_cast<KXObjectBase*>(obj)) ? kInstance : kElementStore;
    case OBJKIND_ACCESSOR: return kAccessorPair;
    case OBJKIND_SCRIPTREF: {
      const auto* fn = static_cast<const CScriptRef*>(obj);
      // Tested before the bound checks, so a method that also has a bound self is still reported
      // as a method.
      if (Is(obj->m_className, "method")) return kMethod;
      if (JS_BoundSelf(fn) || JS_HasBoundArgsCell(fn)) return kBoundFunction;
      return kFunction;
    }
    case OBJKIND_PROPERTY: return kPropertyObject;
    case OBJKIND_ARRAY: return kScriptArray;
    case OBJKIND_CONTAINER: return kContainer;
    default:
      if (Object_IsNative(obj)) return kNativeKinds[obj->m_objectKind - OBJKIND_NATIVE_FIRST];
      return -1;
  }
}

}  // namespace

const ObjectKindRecord* ObjectKinds_All(size_t* count) {
  *count = std::size(kKinds);
  return kKinds;
}

const ObjectKindRecord* ObjectKinds_Of(const KXObjectBase* obj) {
  const int kind = obj ? KindOf(obj) : -1;
  // Row 0 is the valid kind kStruct, hence the test for >= 0.
  return kind >= 0 ? &kKinds[kind] : nullptr;
}
