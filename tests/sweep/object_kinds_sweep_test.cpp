// The object-protocol sweep over every kind of object script code can hold:
// its list of kinds is the runner's own registry (value/object_kinds.h), so
// a kind added there without a maker here is a finding, and so is any
// object of the sweep's game that the registry does not know. One of each
// kind is made as a script makes it (struct, instance, global object,
// "Array" object, function, method, bound function, prototype, error,
// exception, Date, RegExp, wrapper, standard object, "Arguments" object,
// and each native object of the sequence model), and the protocol applied
// to it by the interpreter's own instructions and the built-ins:
//   - its text (string), the text of an array holding it and the JSON of
//     both: none raises, each is a text (an undefined member, stored or
//     given by its getter, is written as such);
//   - every member it lists, and x, y and length, read by o.name, o[$ name]
//     and variable_struct_get: never an object of a kind script code
//     cannot hold (a Property object, an accessor pair, an element store);
//   - a member stored by o.name = v and read back by every form, listed by
//     Object.keys and written by JSON.stringify;
//   - a child made by Object.create takes its own member, the object keeps
//     its own; Object.defineProperty defines the member anew;
//   - frozen: Object.isFrozen answers true, and no store form changes the
//     member or adds one (a built-in variable of an instance refuses with
//     "Unable to set property"; a plain member stays, silently).
// A script error the operation should not raise, a sanitizer report, a
// crash or a hang (the watchdog names the operation) is a finding too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/test_paths.h"
#include "sweep/native_members.h"
#include "sweep/sequence_objects.h"
#include "sweep/sweep_game.h"
#include "sweep/sweep_watchdog.h"
#include "value/js_call.h"
#include "value/js_function.h"
#include "value/js_object.h"
#include "value/object_kinds.h"
#include "value/script_ref.h"

namespace {

using namespace sweep;

// The names read and written by the interpreter's member forms (code -9).
const char* const kMemberNames[] = {"x", "y", "length", "sweep_member", "sweep_new"};

// Game source of the scripts the operations and the makers run in.
std::string KindScripts() {
  std::string s;
  auto script = [&](const std::string& name, int args, const std::string& body) {
    s += "code " + name + " args " + std::to_string(args) + "\n" + body + "end\nscript " + name + " " + name + "\n";
  };
  auto arg = [](int n) { return "  push.v $argument" + std::to_string(n) + "$ imm=-15\n"; };
  auto global = [](const char* name) { return std::string("  push.v $") + name + "$ imm=-11\n"; };
  // Object[$ m](a...), JSON.stringify(a), o[$ m](a) with o as self
  for (int n = 1; n <= 3; ++n) {
    std::string body;
    for (int i = n; i >= 1; --i) body += arg(i);
    body += global("Object") + arg(0) + global("Object") + "  push.v $member$ imm=-10\n  call.v imm=" +
            std::to_string(n) + "\n  ret.v\n";
    script("kind_static" + std::to_string(n), n + 1, body);
  }
  script("kind_json", 1,
         arg(0) + global("JSON") + "  push.s \"stringify\"\n  conv.s.v\n" + global("JSON") +
             "  push.v $member$ imm=-10\n  call.v imm=1\n  ret.v\n");
  script("kind_call1", 3, arg(2) + arg(0) + arg(1) + arg(0) + "  push.v $member$ imm=-10\n  call.v imm=1\n  ret.v\n");
  script("kind_get_key", 2, arg(1) + arg(0) + "  push.v $member$ imm=-10\n  ret.v\n");
  script("kind_put_key", 3, arg(2) + arg(1) + arg(0) + "  pop.v.v $member$ imm=-10\n");
  for (const char* n : kMemberNames) {
    script(std::string("kind_get_") + n, 1, arg(0) + "  push.v $" + n + "$ imm=-9\n  ret.v\n");
    script(std::string("kind_put_") + n, 2, arg(1) + arg(0) + "  pop.v.v $" + n + "$ imm=-9\n");
  }
  // the makers of the kinds a script makes by construction
  auto make = [&](const char* name, const std::string& body) { script(name, 0, body + "  ret.v\n"); };
  make("mk_array_object", "  push.s \"[1,2]\"\n  conv.s.v\n" + global("JSON") + "  push.s \"parse\"\n  conv.s.v\n" +
                              global("JSON") + "  push.v $member$ imm=-10\n  call.v imm=1\n");
  make("mk_error", "  push.s \"made\"\n  conv.s.v\n" + global("TypeError") + "  call.i @@new@@ imm=2\n");
  make("mk_date", global("Date") + "  call.i @@new@@ imm=1\n");
  make("mk_regexp", "  push.s \"a\"\n  conv.s.v\n" + global("RegExp") + "  call.i @@new@@ imm=2\n");
  make("mk_wrapper", "  push.d 5\n  conv.d.v\n" + global("Number") + "  call.i @@new@@ imm=2\n");
  make("mk_standard", global("JSON"));
  // the exception a runtime error raises, as a catch takes it
  script("mk_exception", 0,
         "  push.i &mk_exception_caught\n  conv.i.v\n  push.i -1\n  conv.i.v\n  call.i @@try_hook@@ imm=2\n"
         "  popz.v\n  push.s \"a\"\n  conv.s.v\n  call.i sqrt imm=1\n  popz.v\n  call.i @@try_unhook@@ imm=0\n"
         "  popz.v\n  push.d 0\n  conv.d.v\n  ret.v\nmk_exception_caught:\n  call.i @@try_unhook@@ imm=0\n"
         "  popz.v\n  call.i @@finish_catch@@ imm=0\n  popz.v\n  ret.v\n");
  return s;
}

// A routine for the function objects the sweep makes.
void Answer7(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue*) { Builtin_SetReal(result, 7); }

std::map<std::string, double> g_scripts;

class ObjectKindsSweep : public testing::TestWithParam<int> {
 protected:
  static void SetUpTestSuite() {
    const std::string failure = SweepGame_StartSuite(TestPaths_Source(), KindScripts());
    if (!failure.empty()) {
      ADD_FAILURE() << failure;
      return;
    }
    std::vector<std::string> names = {"kind_static1", "kind_static2", "kind_static3", "kind_json",   "kind_call1",
                                      "kind_get_key", "kind_put_key", "mk_array_object", "mk_error", "mk_date",
                                      "mk_regexp",    "mk_wrapper",   "mk_standard",  "mk_exception"};
    for (const char* n : kMemberNames) {
      names.push_back(std::string("kind_get_") + n);
      names.push_back(std::string("kind_put_") + n);
    }
    g_scripts = ScriptIds(names);
  }
  static void TearDownTestSuite() {
    SweepGame_StopSuite();
    g_scripts.clear();
  }
};

RValue Text(const std::string& s) {
  RValue v;
  v.InitString(s.c_str());
  v.flags = 0;
  return v;
}

struct KindSweep {
  Watchdog* watchdog = nullptr;
  std::string kind;
  std::vector<std::string> found;
  int64_t operations = 0;

  // Runs a script by name (or a built-in when `builtin`) with the arguments;
  // the error it raised into *raised. Every object the result holds, itself
  // or as an element, must be one script code can hold.
  RValue Run(const std::string& what, const std::string& name, std::vector<RValue> args, std::string* raised,
             bool builtin = false) {
    raised->clear();
    ++operations;
    watchdog->Enter(kind + " " + what);
    std::string callee = name;
    if (!builtin) {
      const auto id = g_scripts.find(name);
      if (id == g_scripts.end()) {
        found.push_back(what + ": no script " + name);
        for (RValue& v : args) RValue_Free(&v);
        return RValue_OfKind(KIND_UNDEFINED);
      }
      args.insert(args.begin(), RValue_Real(id->second));
      callee = "script_execute";
    }
    int index = -1;
    if (!Code_Function_Find(callee.c_str(), &index) || index < 0) {
      found.push_back(what + ": no built-in " + callee);
      for (RValue& v : args) RValue_Free(&v);
      return RValue_OfKind(KIND_UNDEFINED);
    }
    RValue result = g_game->CallEntry(g_BuiltinFunctions.entries[index], args, nullptr, raised);
    Reachable(what, result, 0);
    return result;
  }
  // The result of an operation that must raise nothing.
  RValue Op(const std::string& what, const std::string& name, std::vector<RValue> args, bool builtin = false) {
    std::string raised;
    RValue r = Run(what, name, std::move(args), &raised, builtin);
    if (!raised.empty()) found.push_back(what + ": raised \"" + raised + "\"");
    return r;
  }
  void Drop(const std::string& what, const std::string& name, std::vector<RValue> args, bool builtin = false) {
    RValue r = Op(what, name, std::move(args), builtin);
    RValue_Free(&r);
  }
  void Reachable(const std::string& what, const RValue& v, int depth) {
    if (v.Kind() == KIND_OBJECT && v.pObj) {
      const ObjectKindRecord* k = ObjectKinds_Of(v.pObj);
      if (!k)
        found.push_back(what + ": gave an object of no kind the runner knows (class " +
                        (v.pObj->m_className ? v.pObj->m_className : "none") + ")");
      else if (!k->reachable)
        found.push_back(what + ": gave a " + k->name + ", which script code never holds");
    } else if (v.Kind() == KIND_ARRAY && v.pArray && depth < 2) {
      for (int32_t i = 0; i < v.pArray->Length(); ++i) Reachable(what, v.pArray->m_pArray[i], depth + 1);
    }
  }
};

std::string TextOf(const RValue& v) { return v.Kind() == KIND_STRING && v.GetString() ? v.GetString() : ""; }
double NumberOf(const RValue& v) {
  const uint32_t k = v.Kind();
  return k == KIND_REAL || k == KIND_BOOL ? v.val : k == KIND_INT32 ? v.v32 : k == KIND_INT64 ? double(v.v64) : -1;
}

// The names an "Array" object of names holds (its reads run no script).
std::vector<std::string> NamesOf(const RValue& arrayValue) {
  std::vector<std::string> names;
  KXObjectBase* array = ObjectOf(arrayValue);
  if (!array) return names;
  RValue length;
  (void)JS_Object_Get(array, &length, "length");
  const int n = int(NumberOf(length));
  RValue_Free(&length);
  for (int i = 0; i < n; ++i) {
    RValue e;
    (void)JS_Object_Get(array, &e, std::to_string(i).c_str());
    names.push_back(TextOf(e));
    RValue_Free(&e);
  }
  return names;
}

// The makers, by the registry's kind name; each gives a new object (a
// counted value), or undefined.
using Maker = std::function<RValue(KindSweep&, SequenceObjects&)>;
RValue Script(KindSweep& sw, const char* name) { return sw.Op("make", name, {}); }
RValue Function() { return ObjectValue(JS_CreateBuiltinFunction(Answer7, 0, false)); }
RValue Native(SequenceObjects& objects, const char* kind) {
  for (const SequenceObjects::Named& n : objects.objects)
    if (std::strcmp(n.kind, kind) == 0) return ObjectValue(n.obj);
  return RValue_OfKind(KIND_UNDEFINED);
}

const std::map<std::string, Maker>& Makers() {
  static const std::map<std::string, Maker> makers = {
      {"struct", [](KindSweep& sw, SequenceObjects&) { return sw.Op("make", "@@NewObject@@", {}, true); }},
      {"instance",
       [](KindSweep&, SequenceObjects&) {
         CInstance* inst = CInstance::Find(int32_t(g_game->NewSelfId()));
         return inst ? ObjectValue(inst) : RValue_OfKind(KIND_UNDEFINED);
       }},
      {"global object", [](KindSweep&, SequenceObjects&) { return ObjectValue(g_GC.globalObject); }},
      {"array",
       [](KindSweep&, SequenceObjects&) {
         RValue a;
         RValue_SetNewArray(&a);
         const RValue one = RValue_Real(1);
         RValue_ArraySet(&a, &one, 0);
         return a;
       }},
      {"Array object", [](KindSweep& sw, SequenceObjects&) { return Script(sw, "mk_array_object"); }},
      {"Arguments object",
       [](KindSweep&, SequenceObjects&) {
         RValue fn = Function();
         RValue args[2] = {RValue_Real(1), RValue_Real(2)};
         RValue made;
         JS_CreateArgumentsObject(&made, static_cast<CScriptRef*>(fn.pObj), 2, args, false);
         return made;
       }},
      {"function", [](KindSweep&, SequenceObjects&) { return Function(); }},
      {"method",
       [](KindSweep& sw, SequenceObjects&) {
         return sw.Op("make", "method", {sw.Op("make", "@@NewObject@@", {}, true), RValue_Real(g_scripts["kind_json"])},
                      true);
       }},
      {"bound function",
       [](KindSweep& sw, SequenceObjects&) {
         return sw.Op("make", "kind_call1", {Function(), Text("bind"), sw.Op("make", "@@NewObject@@", {}, true)});
       }},
      {"prototype",
       [](KindSweep& sw, SequenceObjects&) {
         return sw.Op("make", "kind_static1", {Text("getPrototypeOf"), sw.Op("make", "@@NewObject@@", {}, true)});
       }},
      {"error", [](KindSweep& sw, SequenceObjects&) { return Script(sw, "mk_error"); }},
      {"exception", [](KindSweep& sw, SequenceObjects&) { return Script(sw, "mk_exception"); }},
      {"Date object", [](KindSweep& sw, SequenceObjects&) { return Script(sw, "mk_date"); }},
      {"RegExp object", [](KindSweep& sw, SequenceObjects&) { return Script(sw, "mk_regexp"); }},
      {"wrapper", [](KindSweep& sw, SequenceObjects&) { return Script(sw, "mk_wrapper"); }},
      {"standard object", [](KindSweep& sw, SequenceObjects&) { return Script(sw, "mk_standard"); }},
      {"sequence", [](KindSweep&, SequenceObjects& o) { return Native(o, "sequence"); }},
      {"sequence instance", [](KindSweep&, SequenceObjects& o) { return Native(o, "sequence instance"); }},
      {"track", [](KindSweep&, SequenceObjects& o) { return Native(o, "track"); }},
      {"animation curve", [](KindSweep&, SequenceObjects& o) { return Native(o, "curve"); }},
      {"curve channel", [](KindSweep&, SequenceObjects& o) { return Native(o, "channel"); }},
      {"curve point", [](KindSweep&, SequenceObjects& o) { return Native(o, "point"); }},
      {"keyframe store", [](KindSweep&, SequenceObjects& o) { return Native(o, "keyframe store"); }},
      {"keyframe", [](KindSweep&, SequenceObjects& o) { return Native(o, "keyframe"); }},
      {"track key", [](KindSweep&, SequenceObjects& o) { return Native(o, "key"); }},
      {"evaluation node", [](KindSweep&, SequenceObjects& o) { return Native(o, "evaluation node"); }},
  };
  return makers;
}

const ObjectKindRecord& KindAt(int i) {
  size_t count = 0;
  return ObjectKinds_All(&count)[i];
}
// The kinds script code can hold (the others are what every kind's reads
// look for).
std::vector<int> ReachableKinds() {
  size_t count = 0;
  const ObjectKindRecord* kinds = ObjectKinds_All(&count);
  std::vector<int> reachable;
  for (size_t i = 0; i < count; ++i)
    if (kinds[i].reachable) reachable.push_back(int(i));
  return reachable;
}

// The text of the object, of an array holding it and its JSON, as a game
// prints them: each member read once through its getter, an undefined one
// written as such. None raises, and each is a text.
// A Date object's toString is one of its unimplemented methods: its text
// raises ReferenceError "unimplemented function" (and nothing else), its
// JSON (its members) does not.
void SweepText(KindSweep& sw, const RValue& object) {
  const bool toStringUnimplemented = sw.kind == "Date object";
  const auto text = [&](const std::string& what, const std::string& name, std::vector<RValue> args, bool builtin,
                        bool display) {
    std::string raised;
    RValue r = sw.Run(what, name, std::move(args), &raised, builtin);
    if (display && toStringUnimplemented) {
      if (raised.find("ReferenceError: unimplemented function") == std::string::npos)
        sw.found.push_back(what + ": raised \"" + raised + "\", not its toString's \"unimplemented function\"");
    } else if (!raised.empty()) {
      sw.found.push_back(what + ": raised \"" + raised + "\"");
    } else if (name != "show_debug_message" && r.Kind() != KIND_STRING) {
      sw.found.push_back(what + " gave no text (kind " + std::to_string(r.Kind()) + ")");
    }
    RValue_Free(&r);
  };
  text("string(o)", "string", {CopyOf(object)}, true, true);
  text("show_debug_message(o)", "show_debug_message", {CopyOf(object)}, true, true);
  RValue holder;
  RValue_SetNewArray(&holder);
  const RValue one = RValue_Real(1);
  RValue_ArraySet(&holder, &one, 0);
  RValue_ArraySet(&holder, &object, 1);
  text("string([1, o])", "string", {CopyOf(holder)}, true, true);
  text("JSON.stringify([1, o])", "kind_json", {CopyOf(holder)}, false, false);
  RValue_Free(&holder);
  text("JSON.stringify(o)", "kind_json", {CopyOf(object)}, false, false);
}

// The operations on one object of the kind.
void SweepObject(KindSweep& sw, const RValue& object) {
  auto o = [&] { return CopyOf(object); };
  const bool instance = sw.kind == "instance";
  // ---- every member it lists (getOwnPropertyNames, then the member forms'
  // names), read by every form
  RValue namesValue = sw.Op("Object.getOwnPropertyNames", "kind_static1", {Text("getOwnPropertyNames"), o()});
  std::vector<std::string> names = NamesOf(namesValue);
  RValue_Free(&namesValue);
  for (const char* n : kMemberNames) names.push_back(n);
  for (const std::string& n : names) {
    std::string raised;
    RValue r = sw.Run("o[$ " + n + "]", "kind_get_key", {o(), Text(n)}, &raised);
    RValue_Free(&r);
    r = sw.Run("variable_struct_get(o, " + n + ")", "variable_struct_get", {o(), Text(n)}, &raised, true);
    RValue_Free(&r);
  }
  for (const char* n : kMemberNames) {
    std::string raised;  // (a member that is not there is an error of the read)
    RValue r = sw.Run(std::string("o.") + n, std::string("kind_get_") + n, {o()}, &raised);
    RValue_Free(&r);
  }
  // ---- a member stored and read back by every form, listed, written
  sw.Drop("o.sweep_member = 1", "kind_put_sweep_member", {o(), RValue_Real(1)});
  const auto reads = [&](const std::string& when, double expected) {
    RValue a = sw.Op("o.sweep_member " + when, "kind_get_sweep_member", {o()});
    RValue b = sw.Op("o[$ sweep_member] " + when, "kind_get_key", {o(), Text("sweep_member")});
    RValue c = sw.Op("variable_struct_get(o, sweep_member) " + when, "variable_struct_get", {o(), Text("sweep_member")},
                     true);
    for (const RValue* v : {&a, &b, &c})
      if (NumberOf(*v) != expected)
        sw.found.push_back("o.sweep_member " + when + " reads " + std::to_string(NumberOf(*v)) + ", not " +
                           std::to_string(expected));
    for (RValue* v : {&a, &b, &c}) RValue_Free(v);
  };
  reads("after o.sweep_member = 1", 1);
  RValue keys = sw.Op("Object.keys", "kind_static1", {Text("keys"), o()});
  const std::vector<std::string> listed = NamesOf(keys);
  RValue_Free(&keys);
  if (std::find(listed.begin(), listed.end(), "sweep_member") == listed.end())
    sw.found.push_back("Object.keys does not list the stored member");
  // (an "Array" object is written as its elements)
  if (sw.kind != "Array object") {
    RValue json = sw.Op("JSON.stringify", "kind_json", {o()});
    if (TextOf(json).find("\"sweep_member\": 1") == std::string::npos)
      sw.found.push_back("JSON.stringify does not write the stored member: " + TextOf(json).substr(0, 200));
    RValue_Free(&json);
  }
  // ---- a child takes its own member; a definition replaces the member
  RValue child = sw.Op("Object.create", "kind_static1", {Text("create"), o()});
  sw.Drop("child.sweep_member = 2", "kind_put_sweep_member", {CopyOf(child), RValue_Real(2)});
  RValue childValue = sw.Op("child.sweep_member", "kind_get_sweep_member", {CopyOf(child)});
  if (NumberOf(childValue) != 2) sw.found.push_back("the child's store did not give it its own member");
  RValue_Free(&childValue);
  RValue_Free(&child);
  reads("after the child's store", 1);
  RValue desc = sw.Op("descriptor", "@@NewObject@@",
                      {Text("value"), RValue_Real(3), Text("writable"), RValue_Bool(true), Text("enumerable"),
                       RValue_Bool(true), Text("configurable"), RValue_Bool(true)},
                      true);
  sw.Drop("Object.defineProperty", "kind_static3", {Text("defineProperty"), o(), Text("sweep_member"), desc});
  reads("after Object.defineProperty", 3);
  // ---- frozen: no store form changes it or adds a member
  sw.Drop("Object.freeze", "kind_static1", {Text("freeze"), o()});
  RValue frozen = sw.Op("Object.isFrozen", "kind_static1", {Text("isFrozen"), o()});
  if (!JS_ToBoolean(&frozen)) sw.found.push_back("Object.isFrozen answers false after Object.freeze");
  RValue_Free(&frozen);
  sw.Drop("frozen o.sweep_member = 4", "kind_put_sweep_member", {o(), RValue_Real(4)});
  sw.Drop("frozen o[$ sweep_member] = 4", "kind_put_key", {o(), Text("sweep_member"), RValue_Real(4)});
  sw.Drop("frozen variable_struct_set", "variable_struct_set", {o(), Text("sweep_member"), RValue_Real(4)}, true);
  reads("after the stores into the frozen object", 3);
  sw.Drop("frozen o.sweep_new = 5", "kind_put_sweep_new", {o(), RValue_Real(5)});
  sw.Drop("frozen o[$ sweep_new] = 5", "kind_put_key", {o(), Text("sweep_new"), RValue_Real(5)});
  RValue added = sw.Op("variable_struct_exists(o, sweep_new)", "variable_struct_exists", {o(), Text("sweep_new")}, true);
  if (JS_ToBoolean(&added)) sw.found.push_back("a store into the frozen object added a member");
  RValue_Free(&added);
  if (instance) {
    // its built-in variables refuse the store with their error
    std::string raised;
    RValue r = sw.Run("frozen instance o.x = 99", "kind_put_x", {o(), RValue_Real(99)}, &raised);
    RValue_Free(&r);
    if (raised != "Unable to set property")
      sw.found.push_back("a store into a frozen instance's x was not refused (" + raised + ")");
    RValue x = sw.Op("o.x after", "kind_get_x", {o()});
    if (NumberOf(x) == 99) sw.found.push_back("a frozen instance's x was written");
    RValue_Free(&x);
  }
}

TEST_P(ObjectKindsSweep, EveryKindKeepsTheProtocolAndHandsOutNoInternalObject) {
  ASSERT_NE(g_game, nullptr);
  ASSERT_FALSE(g_scripts.empty());
  const ObjectKindRecord& kind = KindAt(GetParam());
  KindSweep sw;
  sw.kind = kind.name;
  Watchdog watchdog;
  watchdog.Start();
  sw.watchdog = &watchdog;
  const auto maker = Makers().find(kind.name);
  ASSERT_NE(maker, Makers().end()) << "the registry's kind " << kind.name << " has no maker in this sweep";
  SequenceObjects objects;
  objects.root = "__object_kinds_objects";
  objects.Build(kind.name == std::string("evaluation node"));
  RValue object = maker->second(sw, objects);
  Root("__object_kinds_made", &object);
  const ObjectKindRecord* made = object.Kind() == KIND_OBJECT || object.Kind() == KIND_ARRAY
                                     ? ObjectKinds_Of(object.Kind() == KIND_OBJECT ? object.pObj : object.pArray)
                                     : nullptr;
  ASSERT_EQ(made, &kind) << "the maker of " << kind.name << " made " << (made ? made->name : "no object");
  SweepText(sw, object);
  if (kind.protocol) {
    // The object as it was, for after the sweep: one that other objects
    // share (the global object, a prototype, JSON) serves the rest of the
    // game again unfrozen and without the sweep's members.
    KXObjectBase* obj = object.pObj;
    const uint32_t flags = obj->m_flags;
    std::vector<std::pair<int32_t, uint32_t>> cells;
    for (const int32_t id : Object_PropertyIds(obj))
      if (const RValue* cell = Object_PropertyCell(obj, id)) cells.push_back({id, cell->flags});
    SweepObject(sw, object);
    obj->m_flags = flags;
    for (const auto& [id, cellFlags] : cells)
      if (RValue* cell = obj->PeekSlot(id)) cell->flags = cellFlags;
    for (const char* name : {"sweep_member", "sweep_new"})
      if (RValue* cell = obj->PeekSlot(Code_Variable_Find(name)); cell && cell->Kind() != KIND_UNSET) {
        RValue_Free(cell);
        *cell = RValue();
      }
  }
  // Every object of the game is of a kind the registry knows.
  int64_t objectsSeen = 0;
  for (int32_t i = 0; i < g_GC.table.used; ++i) {
    const KXObjectBase* obj = g_GC.table.objects[i];
    if (!obj) continue;
    ++objectsSeen;
    if (!ObjectKinds_Of(obj))
      sw.found.push_back("an object of no kind the runner knows: object kind " + std::to_string(obj->m_objectKind) +
                         ", class " + (obj->m_className ? obj->m_className : "none"));
  }
  std::printf("object kinds sweep of %s: %lld operations, %lld objects classified, %zu found\n", kind.name,
              static_cast<long long>(sw.operations), static_cast<long long>(objectsSeen), sw.found.size());
  for (const std::string& f : sw.found) ADD_FAILURE() << kind.name << ": " << f;
  RValue none = RValue_Real(0);
  Root("__object_kinds_made", &none);
  RValue_Free(&object);
  objects.TearDown();
}

INSTANTIATE_TEST_SUITE_P(Kind, ObjectKindsSweep, testing::ValuesIn(ReachableKinds()),
                         [](const testing::TestParamInfo<int>& info) {
                           std::string name = KindAt(info.param).name;
                           std::replace(name.begin(), name.end(), ' ', '_');
                           return name;
                         });

}  // namespace
