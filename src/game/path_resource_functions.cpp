// The path resource built-ins: paths read, added, copied, deleted and
// edited point by point or as a whole. A missing path makes getters answer
// -1 (path_get_closed 0) and setters do nothing; every edit recomputes the
// path's point list (world/path.h).
#include "game/resource_functions.h"
#include "game/resource_support.h"
#include "value/script_error.h"
#include "world/path.h"

namespace {

// The path's index is argument 0 in each built-in that finds its path through here.
CPath* PathArg(RValue* args) { return Path_Find(KXGetInt32Sat(args, 0)); }

// A getter of one path value; -1 for a missing path.
template <typename Get>
void PathGetter(RValue* result, RValue* args, Get get) {
  // get runs only when the path was found, so the lambdas use p without a check. args is handed on
  // so that a getter can read its further arguments, such as a point index in argument 1.
  const CPath* p = PathArg(args);
  Resource_SetReal(result, p ? get(p, args) : -1);
}

// Does not go through PathGetter, because the result is text; what a missing path is called is
// left to Path_GetName.
RESOURCE_HANDLER(F_PathGetName) {
  BuiltinArgs<1> a(args, argc);
  Resource_SetString(result, Path_GetName(KXGetInt32Sat(a, 0)));
}

RESOURCE_HANDLER(F_PathExists) {
  BuiltinArgs<1> a(args, argc);
  Resource_SetReal(result, Path_Exists(KXGetInt32Sat(a, 0)) ? 1 : 0);
}

RESOURCE_HANDLER(F_PathGetLength) {
  BuiltinArgs<1> a(args, argc);
  PathGetter(result, a, [](const CPath* p, RValue*) { return double(p->GetLength()); });
}

RESOURCE_HANDLER(F_PathGetKind) {
  BuiltinArgs<1> a(args, argc);
  PathGetter(result, a, [](const CPath* p, RValue*) { return double(p->GetKind()); });
}

// Tested by hand instead of through PathGetter, whose -1 for a missing path would not read as "not
// closed". The condition groups as (p && closed) ? 1 : 0.
RESOURCE_HANDLER(F_PathGetClosed) {
  BuiltinArgs<1> a(args, argc);
  const CPath* p = PathArg(a);
  Resource_SetReal(result, p && p->GetClosed() ? 1 : 0);
}

RESOURCE_HANDLER(F_PathGetPrecision) {
  BuiltinArgs<1> a(args, argc);
  PathGetter(result, a, [](const CPath* p, RValue*) { return double(p->GetPrecision()); });
}

RESOURCE_HANDLER(F_PathGetNumber) {
  BuiltinArgs<1> a(args, argc);
  PathGetter(result, a, [](const CPath* p, RValue*) { return double(p->GetPointCount()); });
}

// Argument 1 is a whole-number point index, handed to GetPoint unchanged. Any treatment of an
// index outside the path's points is therefore GetPoint's, not this handler's.
RESOURCE_HANDLER(F_PathGetPointX) {
  BuiltinArgs<2> a(args, argc);
  PathGetter(result, a, [](const CPath* p, RValue* v) { return double(p->GetPoint(KXGetInt32Sat(v, 1)).x); });
}

RESOURCE_HANDLER(F_PathGetPointY) {
  BuiltinArgs<2> a(args, argc);
  PathGetter(result, a, [](const CPath* p, RValue* v) { return double(p->GetPoint(KXGetInt32Sat(v, 1)).y); });
}

RESOURCE_HANDLER(F_PathGetPointSpeed) {
  BuiltinArgs<2> a(args, argc);
  PathGetter(result, a, [](const CPath* p, RValue* v) { return double(p->GetPoint(KXGetInt32Sat(v, 1)).speed); });
}

// Unlike path_get_point_x, argument 1 is a fractional position handed to GetX, not the index of a
// point.
RESOURCE_HANDLER(F_PathGetX) {
  BuiltinArgs<2> a(args, argc);
  PathGetter(result, a, [](const CPath* p, RValue* v) { return double(p->GetX(KXGetFloat(v, 1))); });
}

RESOURCE_HANDLER(F_PathGetY) {
  BuiltinArgs<2> a(args, argc);
  PathGetter(result, a, [](const CPath* p, RValue* v) { return double(p->GetY(KXGetFloat(v, 1))); });
}

RESOURCE_HANDLER(F_PathGetSpeed) {
  BuiltinArgs<2> a(args, argc);
  PathGetter(result, a, [](const CPath* p, RValue* v) { return double(p->GetSpeed(KXGetFloat(v, 1))); });
}

// A setter: nothing for a missing path.
template <int N, typename Set>
void PathSetter(RValue* args, int argc, Set set) {
  // Wraps the raw arguments itself, so the handlers below pass args and argc straight on, while
  // getters wrap before calling PathGetter. N counts the path too: a setter of one value uses 2.
  // The wrapper lives in this frame, so set must not keep the pointer it is given.
  BuiltinArgs<N> a(args, argc);
  if (CPath* p = PathArg(a)) set(p, static_cast<RValue*>(a));
}

RESOURCE_HANDLER(F_PathSetKind) {
  PathSetter<2>(args, argc, [](CPath* p, RValue* a) { p->SetKind(KXGetInt32Sat(a, 1)); });
}
RESOURCE_HANDLER(F_PathSetClosed) {
  PathSetter<2>(args, argc, [](CPath* p, RValue* a) { p->SetClosed(KXGetBool(a, 1)); });
}
RESOURCE_HANDLER(F_PathSetPrecision) {
  PathSetter<2>(args, argc, [](CPath* p, RValue* a) { p->SetPrecision(KXGetInt32Sat(a, 1)); });
}
// The path is argument 0, so the values start at 1: path_add_point(p, 10, 20, 100) ends in
// AddPoint(10, 20, 100).
RESOURCE_HANDLER(F_PathAddPoint) {
  PathSetter<4>(args, argc,
                [](CPath* p, RValue* a) { p->AddPoint(KXGetFloat(a, 1), KXGetFloat(a, 2), KXGetFloat(a, 3)); });
}
// The point index comes first here, which moves the three float values to arguments 2 to 4, one
// further than in path_add_point.
RESOURCE_HANDLER(F_PathInsertPoint) {
  PathSetter<5>(args, argc, [](CPath* p, RValue* a) {
    p->InsertPoint(KXGetInt32Sat(a, 1), KXGetFloat(a, 2), KXGetFloat(a, 3), KXGetFloat(a, 4));
  });
}
RESOURCE_HANDLER(F_PathChangePoint) {
  PathSetter<5>(args, argc, [](CPath* p, RValue* a) {
    p->ChangePoint(KXGetInt32Sat(a, 1), KXGetFloat(a, 2), KXGetFloat(a, 3), KXGetFloat(a, 4));
  });
}
RESOURCE_HANDLER(F_PathDeletePoint) {
  PathSetter<2>(args, argc, [](CPath* p, RValue* a) { p->DeletePoint(KXGetInt32Sat(a, 1)); });
}
// These whole-path edits take nothing but the path, so N is 1 and the lambdas ignore the argument
// pointer.
RESOURCE_HANDLER(F_PathClearPoints) { PathSetter<1>(args, argc, [](CPath* p, RValue*) { p->Clear(); }); }
RESOURCE_HANDLER(F_PathReverse) { PathSetter<1>(args, argc, [](CPath* p, RValue*) { p->Reverse(); }); }
RESOURCE_HANDLER(F_PathMirror) { PathSetter<1>(args, argc, [](CPath* p, RValue*) { p->Mirror(); }); }
RESOURCE_HANDLER(F_PathFlip) { PathSetter<1>(args, argc, [](CPath* p, RValue*) { p->Flip(); }); }
RESOURCE_HANDLER(F_PathRotate) {
  PathSetter<2>(args, argc, [](CPath* p, RValue* a) { p->Rotate(KXGetFloat(a, 1)); });
}
RESOURCE_HANDLER(F_PathRescale) {
  PathSetter<3>(args, argc, [](CPath* p, RValue* a) { p->Scale(KXGetFloat(a, 1), KXGetFloat(a, 2)); });
}
RESOURCE_HANDLER(F_PathShift) {
  PathSetter<3>(args, argc, [](CPath* p, RValue* a) { p->Shift(KXGetFloat(a, 1), KXGetFloat(a, 2)); });
}

// Takes no arguments, so nothing is wrapped; the answer is whatever Path_Add returns.
RESOURCE_HANDLER(F_PathAdd) { Resource_SetReal(result, Path_Add()); }

RESOURCE_HANDLER(F_PathDuplicate) {
  BuiltinArgs<1> a(args, argc);
  const int32_t path = KXGetInt32Sat(a, 0);
  // The answer is set before the check, so the error exit leaves 0 in the result and not an unset
  // value.
  Resource_SetReal(result, 0);
  if (!Path_Exists(path)) {
    VM_Error("Trying to duplicate non-existing path.");
    return;
  }
  Resource_SetReal(result, Path_Duplicate(path));
}

RESOURCE_HANDLER(F_PathAssign) {
  BuiltinArgs<2> a(args, argc);
  // Both indexes go to Path_Assign without a lookup here, so a single message covers whatever
  // makes it return false. No result is written on success either.
  if (!Path_Assign(KXGetInt32Sat(a, 0), KXGetInt32Sat(a, 1))) VM_Error("Error assigning a path.");
}

RESOURCE_HANDLER(F_PathAppend) {
  BuiltinArgs<2> a(args, argc);
  // Both paths are looked up before anything is changed, so a missing one leaves the target as it
  // was. The target is checked first, and when both are missing only its message is raised. If the
  // two indexes are equal, Append is given the target itself.
  CPath* target = Path_Find(KXGetInt32Sat(a, 0));
  if (!target) {
    VM_Error("Appending to non-existing path.");
    return;
  }
  const CPath* appended = Path_Find(KXGetInt32Sat(a, 1));
  if (!appended) {
    VM_Error("Appending a non-existing path.");
    return;
  }
  // A false return is reported as the point limit, so Append failing for some other reason would
  // need its own message here.
  if (!target->Append(appended))
    VM_Error("path_append: the path would hold more than %d points", kPathMaxAppendedPoints);
}

RESOURCE_HANDLER(F_PathDelete) {
  BuiltinArgs<1> a(args, argc);
  const int32_t path = KXGetInt32Sat(a, 0);
  Resource_SetReal(result, 0);
  // A missing path raises an error, while a path that exists but that Path_Delete declines gives a
  // plain 0. Only a true return from Path_Delete turns the answer into 1.
  if (!Path_Exists(path)) {
    VM_Error("Trying to delete non-existing path.");
    return;
  }
  Resource_SetReal(result, Path_Delete(path) ? 1 : 0);
}

constexpr auto Always = ResourceVariant::Always;

// Each row holds the script name, the handler, its argument count and the variant it belongs to.
// The count has to agree with the N the handler uses: path_insert_point is listed with 5 and its
// PathSetter<5> reads arguments 0 to 4. Two names may share a handler, as path_name and
// path_get_name do.
const ResourceFunction kPathFunctions[] = {
    {"path_name", F_PathGetName, 1, Always},
    {"path_get_name", F_PathGetName, 1, Always},
    {"path_exists", F_PathExists, 1, Always},
    {"path_get_length", F_PathGetLength, 1, Always},
    {"path_get_kind", F_PathGetKind, 1, Always},
    {"path_get_closed", F_PathGetClosed, 1, Always},
    {"path_get_precision", F_PathGetPrecision, 1, Always},
    {"path_get_number", F_PathGetNumber, 1, Always},
    {"path_get_point_x", F_PathGetPointX, 2, Always},
    {"path_get_point_y", F_PathGetPointY, 2, Always},
    {"path_get_point_speed", F_PathGetPointSpeed, 2, Always},
    {"path_get_x", F_PathGetX, 2, Always},
    {"path_get_y", F_PathGetY, 2, Always},
    {"path_get_speed", F_PathGetSpeed, 2, Always},
    {"path_set_kind", F_PathSetKind, 2, Always},
    {"path_set_closed", F_PathSetClosed, 2, Always},
    {"path_set_precision", F_PathSetPrecision, 2, Always},
    {"path_add", F_PathAdd, 0, Always},
    {"path_duplicate", F_PathDuplicate, 1, Always},
    {"path_assign", F_PathAssign, 2, Always},
    {"path_append", F_PathAppend, 2, Always},
    {"path_delete", F_PathDelete, 1, Always},
    {"path_add_point", F_PathAddPoint, 4, Always},
    {"path_insert_point", F_PathInsertPoint, 5, Always},
    {"path_change_point", F_PathChangePoint, 5, Always},
    {"path_delete_point", F_PathDeletePoint, 2, Always},
    {"path_clear_points", F_PathClearPoints, 1, Always},
    {"path_reverse", F_PathReverse, 1, Always},
    {"path_mirror", F_PathMirror, 1, Always},
    {"path_flip", F_PathFlip, 1, Always},
    {"path_rotate", F_PathRotate, 2, Always},
    {"path_rescale", F_PathRescale, 3, Always},
    {"path_shift", F_PathShift, 3, Always},
};

}  // namespace

// The handlers and the table are local to this file, so this call is the way they become
// reachable. The whole array is passed, so a new row needs no separate count to be updated.
void Resource_RegisterPathFunctions() { Resource_Register(kPathFunctions); }
