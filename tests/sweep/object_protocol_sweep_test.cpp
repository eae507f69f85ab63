// The object-protocol sweep: every operation of the object protocol a
// script reaches is applied to every member of every script-visible native
// object kind (sequences, tracks of each kind, keyframe stores, keyframes
// and keys of each kind, sequence instances, evaluation nodes, animation
// curves, channels and points): the Object statics and the Object
// prototype's methods called on the object, JSON.stringify, the `in`
// operator, delete, for-in, the variable_struct_ built-ins, and member reads
// and stores by the interpreter's own instructions (`o.name` and
// `o[$ "name"]`, code -9 and -10, in scripts added to the sweep's game),
// also through a child made by Object.create and after Object.freeze. What
// the operations give (descriptors, structs defined from them, children,
// name lists) is kept; then every native object is destroyed and dropped, a
// whole collection runs, and everything kept is used again.
//
// The members are this file's own table (the classes' member lists, with
// the read-only ones): an object listing a name the table lacks, or lacking
// one it has, is a finding. So is a script error the operation should not
// raise (the allowed ones: "Unable to set property" for a store into a
// read-only or frozen member, TypeError "NoMessage" for a refused
// definition), an operation's value that is a native member's Property
// object (only its own object's cell may hold one), a sanitizer report, a
// crash or a hang (the watchdog names the operation). With
// CORVANTIS_GC_CHECK=1 every collection is checked as well
// (support/gc_reference_check.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/gc_reference_check.h"
#include "support/test_paths.h"
#include "sweep/native_members.h"
#include "sweep/sequence_objects.h"
#include "sweep/sweep_game.h"
#include "sweep/sweep_watchdog.h"
#include "value/js_object.h"

namespace {

using namespace sweep;

// ---- the scripts the operations run in ------------------------------------------------

// Game source of the scripts: each operation is the interpreter's own code.
std::string OperationScripts() {
  std::string s;
  auto script = [&](const std::string& name, int args, const std::string& body) {
    s += "code " + name + " args " + std::to_string(args) + "\n" + body + "end\nscript " + name + " " + name + "\n";
  };
  auto arg = [](int n) { return "  push.v $argument" + std::to_string(n) + "$ imm=-15\n"; };
  const std::string objectMember = "  push.v $Object$ imm=-11\n  push.v $member$ imm=-10\n";
  // Object[$ m](a...), the statics; the Object prototype's method m (found
  // through a new struct) called on a: a native object's prototype is not
  // Object's
  for (int n = 1; n <= 3; ++n) {
    std::string body;
    for (int i = n; i >= 1; --i) body += arg(i);
    body += "  push.v $Object$ imm=-11\n" + arg(0) + objectMember + "  call.v imm=" + std::to_string(n) + "\n  ret.v\n";
    script("op_static" + std::to_string(n), n + 1, body);
  }
  for (int n = 0; n <= 1; ++n) {
    std::string body;
    for (int i = n + 1; i >= 2; --i) body += arg(i);
    body += arg(1) + arg(0) + "  call.i @@NewObject@@ imm=0\n  push.v $member$ imm=-10\n  call.v imm=" +
            std::to_string(n) + "\n  ret.v\n";
    script("op_proto" + std::to_string(n), n + 2, body);
  }
  script("op_json", 1,
         arg(0) + "  push.v $JSON$ imm=-11\n  push.s \"stringify\"\n  conv.s.v\n  push.v $JSON$ imm=-11\n"
                  "  push.v $member$ imm=-10\n  call.v imm=1\n  ret.v\n");
  script("op_get_key", 2, arg(1) + arg(0) + "  push.v $member$ imm=-10\n  ret.v\n");
  script("op_put_key", 3, arg(2) + arg(1) + arg(0) + "  pop.v.v $member$ imm=-10\n");
  script("op_delete_key", 2, arg(1) + arg(0) + "  pop.v.~ $member$ imm=-10\n  ret.v\n");
  script("op_in", 2, arg(0) + arg(1) + "  set.v.v mode=11\n  conv.b.v\n  ret.v\n");
  return s + MemberScripts();
}

// ---- running an operation -----------------------------------------------------------------

// What the sweep keeps from one operation to the end: rooted in the global
// object, so only the sweep's own hold keeps it alive.
struct Kept {
  explicit Kept(const char* rootName) : root(rootName) {}
  const char* root;
  RValue array;
  int32_t count = 0;
  void Start() {
    RValue_SetNewArray(&array);
    Root(root, &array);
  }
  void Add(const RValue& v) { RValue_ArraySet(&array, &v, count++); }
  void Stop() {
    RValue_Free(&array);
    RValue none = RValue_Real(0);
    Root(root, &none);
    count = 0;
  }
};

struct Sweep {
  Watchdog* watchdog = nullptr;
  std::map<std::string, double> scripts;  // script name -> callable id
  std::vector<std::string> found;
  std::map<std::string, int64_t> errors;  // allowed script errors by message
  int64_t operations = 0;
  Kept kept{"__object_protocol_kept"};
  // What holds the native object by design (the children made by
  // Object.create, the object itself as a result): dropped with the objects.
  Kept children{"__object_protocol_children"};

  // Runs a script of the operations with the arguments (released); the
  // error it raised into `raised` ("" when none). The result is counted.
  [[nodiscard]] RValue Run(const std::string& what, const std::string& name, std::vector<RValue> args, std::string* raised) {
    raised->clear();
    const auto id = scripts.find(name);
    if (id == scripts.end()) {
      found.push_back(what + ": no script " + name);
      for (RValue& v : args) RValue_Free(&v);
      return RValue_OfKind(KIND_UNDEFINED);
    }
    args.insert(args.begin(), RValue_Real(id->second));
    return Builtin(what, "script_execute", std::move(args), raised);
  }
  [[nodiscard]] RValue Builtin(const std::string& what, const char* name, std::vector<RValue> args, std::string* raised) {
    raised->clear();
    ++operations;
    watchdog->Enter(what);
    int index = -1;
    if (!Code_Function_Find(name, &index) || index < 0 || index >= g_BuiltinFunctions.count) {
      found.push_back(what + ": no built-in " + name);
      for (RValue& v : args) RValue_Free(&v);
      return RValue_OfKind(KIND_UNDEFINED);
    }
    RValue result = g_game->CallEntry(g_BuiltinFunctions.entries[index], args, nullptr, raised);
    if (Object_IsProperty(&result)) found.push_back(what + ": gave a native member's Property object");
    return result;
  }
  // The operation's result when it raised no error, or one of `allowed`
  // (its count kept); any other error is a finding.
  [[nodiscard]] RValue Expect(const std::string& what, RValue result, const std::string& raised,
                              std::initializer_list<const char*> allowed = {}) {
    if (!raised.empty()) {
      // (a thrown TypeError reaches the sweep as the report of an exception
      // no handler took)
      const bool named = std::any_of(allowed.begin(), allowed.end(), [&](const char* a) {
        return a && (raised == a || raised.rfind(std::string("Unable to find a handler for exception ") + a, 0) == 0);
      });
      if (named)
        ++errors[raised];
      else
        found.push_back(what + ": raised \"" + raised + "\"");
    }
    return result;
  }
  [[nodiscard]] RValue Op(const std::string& what, const std::string& script, std::vector<RValue> args,
                          std::initializer_list<const char*> allowed = {}) {
    std::string raised;
    RValue r = Run(what, script, std::move(args), &raised);
    return Expect(what, r, raised, allowed);
  }
  [[nodiscard]] RValue BuiltinOp(const std::string& what, const char* name, std::vector<RValue> args,
                                 std::initializer_list<const char*> allowed = {}) {
    std::string raised;
    RValue r = Builtin(what, name, std::move(args), &raised);
    return Expect(what, r, raised, allowed);
  }
  // Keeps a result to the end and releases this copy.
  void Keep(RValue v) {
    kept.Add(v);
    RValue_Free(&v);
  }
  void KeepChild(RValue v) {
    children.Add(v);
    RValue_Free(&v);
  }
  // Releases a result that is not kept.
  static void Drop(RValue v) { RValue_Free(&v); }
};

RValue Text(const std::string& s) {
  RValue v;
  v.InitString(s.c_str());
  return v;
}

std::string TextOf(const RValue& v) { return v.Kind() == KIND_STRING && v.GetString() ? v.GetString() : ""; }

// The names an "Array" object holds (its elements read as a script's
// reading of them would give them).
std::vector<std::string> NamesOf(KXObjectBase* array) {
  std::vector<std::string> names;
  if (!array) return names;
  RValue length;
  (void)JS_Object_Get(array, &length, "length");  // (an array of names: its reads run no script)
  const uint32_t k = length.Kind();
  const int n = k == KIND_REAL || k == KIND_INT32 || k == KIND_INT64 ? int(RValue_ToReal(&length)) : 0;
  RValue_Free(&length);
  for (int i = 0; i < n; ++i) {
    RValue e;
    (void)JS_Object_Get(array, &e, std::to_string(i).c_str());  // (as above)
    names.push_back(TextOf(e));
    RValue_Free(&e);
  }
  return names;
}

const char* const kUnableToSet = "Unable to set property";
const char* const kRefused = "TypeError: NoMessage";

// The operations on one object of the kind.
void SweepObject(Sweep& sw, const KindTable& table, KXObjectBase* obj, const std::string& label) {
  auto o = [&] { return ObjectValue(obj); };
  // ---- the names it lists, against the table
  RValue namesValue = sw.Op(label + " Object.getOwnPropertyNames", "op_static1", {Text("getOwnPropertyNames"), o()});
  const std::vector<std::string> names = NamesOf(ObjectOf(namesValue));
  sw.Keep(namesValue);
  // The members swept: the table's, and those of the object's class it lists.
  std::vector<std::string> members(table.members.begin(), table.members.end());
  for (const char* m : table.members)
    if (std::find(names.begin(), names.end(), m) == names.end())
      sw.found.push_back(label + ": getOwnPropertyNames lacks the member " + m);
  for (const std::string& n : names) {
    if (!Listed(table.members, n) && !Listed(table.extras, n) && !Listed(table.plain, n))
      sw.found.push_back(label + ": getOwnPropertyNames lists " + n + ", which no table of the kind names");
    else if (!Listed(table.members, n))
      members.push_back(n);
  }
  // ---- the whole object
  for (const char* s : {"keys", "getPrototypeOf", "isExtensible", "isSealed", "isFrozen"})
    sw.Keep(sw.Op(label + " Object." + s, "op_static1", {Text(s), o()}));
  for (const char* s : {"toString", "toLocaleString"})
    sw.Keep(sw.Op(label + " Object.prototype." + s, "op_proto0", {Text(s), o()}));
  sw.KeepChild(sw.Op(label + " Object.prototype.valueOf", "op_proto0", {Text("valueOf"), o()}));
  sw.Keep(sw.Op(label + " JSON.stringify", "op_json", {o()}));
  sw.Keep(sw.BuiltinOp(label + " variable_struct_get_names", "variable_struct_get_names", {o()}));
  sw.Keep(sw.BuiltinOp(label + " variable_struct_names_count", "variable_struct_names_count", {o()}));
  {
    std::string raised;
    RValue it = sw.Builtin(label + " for-in", "@@ForInIterator@@", {o()}, &raised);
    Sweep::Drop(sw.Expect(label + " for-in", RValue(), raised));
    for (int i = 0; i < 256 && it.Kind() == KIND_ITERATOR; ++i) {
      RValue copy = it;
      RValue next = sw.BuiltinOp(label + " for-in next", "@@ForInIteratorGetNext@@", {copy});
      const bool more = next.Kind() == KIND_STRING;
      sw.Keep(next);
      if (!more) break;
    }
    if (it.Kind() == KIND_ITERATOR) Sweep::Drop(sw.BuiltinOp(label + " for-in end", "@@ForInIteratorDelete@@", {it}));
  }
  RValue child = sw.Op(label + " Object.create", "op_static1", {Text("create"), o()});
  sw.KeepChild(child);
  KXObjectBase* childObj = ObjectOf(child);

  // ---- each member
  for (const std::string& m : members) {
    const std::string at = label + "." + m;
    const bool native = !Listed(table.plain, m);
    const bool readOnly = Listed(table.readOnly, m);
    RValue value = sw.Op(at + " read by o.name", "op_get_" + m, {o()});
    const auto storeErrors = readOnly ? std::initializer_list<const char*>{kUnableToSet}
                                      : std::initializer_list<const char*>{NoneRefusal(table.kind, m, value)};
    sw.Keep(CopyOf(value));
    sw.Keep(sw.Op(at + " read by o[$ name]", "op_get_key", {o(), Text(m)}));
    sw.Keep(sw.BuiltinOp(at + " variable_struct_get", "variable_struct_get", {o(), Text(m)}));
    sw.Keep(sw.BuiltinOp(at + " variable_struct_exists", "variable_struct_exists", {o(), Text(m)}));
    sw.Keep(sw.Op(at + " in", "op_in", {Text(m), o()}));
    for (const char* s : {"hasOwnProperty", "propertyIsEnumerable"})
      sw.Keep(sw.Op(at + " Object.prototype." + s, "op_proto1", {Text(s), o(), Text(m)}));
    // the descriptor: read, written, defined on a plain struct and on the
    // object itself, kept
    RValue desc = sw.Op(at + " Object.getOwnPropertyDescriptor", "op_static2",
                        {Text("getOwnPropertyDescriptor"), o(), Text(m)});
    if (KXObjectBase* d = ObjectOf(desc)) {
      if (const RValue* cell = Object_PropertyCell(d, Code_Variable_Find("value")); cell && Object_IsProperty(cell))
        sw.found.push_back(at + ": its descriptor's value is the member's Property object");
      for (const char* f : {"value", "writable", "enumerable", "configurable"})
        sw.Keep(sw.Op(at + " descriptor." + f, std::string("op_get_") + f, {CopyOf(desc)}));
      RValue writable = sw.Op(at + " descriptor.writable", "op_get_writable", {CopyOf(desc)});
      if (native && JS_ToBoolean(&writable) == readOnly)
        sw.found.push_back(at + ": its descriptor says writable " + (readOnly ? "1" : "0"));
      RValue_Free(&writable);
      sw.KeepChild(sw.Op(at + " Object.defineProperty(itself)", "op_static3",
                    {Text("defineProperty"), o(), Text(m), CopyOf(desc)}, {kRefused}));
      RValue plainStruct = sw.BuiltinOp(at + " struct", "@@NewObject@@", {});
      sw.Keep(sw.Op(at + " Object.defineProperty(struct)", "op_static3",
                    {Text("defineProperty"), CopyOf(plainStruct), Text("nm"), CopyOf(desc)}));
      sw.Keep(sw.Op(at + " struct.nm", "op_get_nm", {CopyOf(plainStruct)}));
      sw.Keep(plainStruct);
      Sweep::Drop(sw.Op(at + " descriptor.value = ", "op_put_value", {CopyOf(desc), Text("written")}));
    }
    sw.Keep(desc);
    // stores of the value it holds: through the object, then through a child
    Sweep::Drop(sw.Op(at + " o.name = ", "op_put_" + m, {o(), CopyOf(value)}, storeErrors));
    Sweep::Drop(sw.Op(at + " o[$ name] = ", "op_put_key", {o(), Text(m), CopyOf(value)}, storeErrors));
    Sweep::Drop(sw.BuiltinOp(at + " variable_struct_set", "variable_struct_set", {o(), Text(m), CopyOf(value)}, storeErrors));
    if (childObj) {
      sw.Keep(sw.Op(at + " child[$ name]", "op_get_key", {CopyOf(child), Text(m)}));
      Sweep::Drop(sw.Op(at + " child[$ name] = ", "op_put_key", {CopyOf(child), Text(m), CopyOf(value)}, storeErrors));
      Sweep::Drop(sw.Op(at + " child.name = ", "op_put_" + m, {CopyOf(child), CopyOf(value)}, storeErrors));
      Sweep::Drop(sw.BuiltinOp(at + " variable_struct_set(child)", "variable_struct_set",
                               {CopyOf(child), Text(m), CopyOf(value)}, storeErrors));
      sw.Keep(sw.BuiltinOp(at + " variable_struct_get(child)", "variable_struct_get", {CopyOf(child), Text(m)}));
      sw.Keep(sw.Op(at + " child.name", "op_get_" + m, {CopyOf(child)}));
    }
    sw.Keep(sw.Op(at + " delete", "op_delete_key", {o(), Text(m)}));
    RValue_Free(&value);
  }

  // ---- frozen: every native member refuses a store, through the object and
  // through a new child; a plain member stays as it was, silently
  sw.KeepChild(sw.Op(label + " Object.seal", "op_static1", {Text("seal"), o()}));
  sw.KeepChild(sw.Op(label + " Object.freeze", "op_static1", {Text("freeze"), o()}));
  RValue frozen = sw.Op(label + " Object.isFrozen", "op_static1", {Text("isFrozen"), o()});
  if (!JS_ToBoolean(&frozen)) sw.found.push_back(label + ": Object.isFrozen answers false after Object.freeze");
  RValue_Free(&frozen);
  RValue frozenChild = sw.Op(label + " Object.create(frozen)", "op_static1", {Text("create"), o()});
  for (const std::string& m : members) {
    const std::string at = label + "." + m + " (frozen)";
    const bool native = !Listed(table.plain, m);
    RValue before = sw.Op(at + " read", "op_get_" + m, {o()});
    for (const bool throughChild : {false, true})
      for (int form = 0; form < 3; ++form) {
        // (variable_struct_set writes a plain member's own cell whatever its
        // attributes, as it does a struct's)
        if (!native && form == 2) continue;
        static const char* const kForms[] = {"o.name = ", "o[$ name] = ", "variable_struct_set "};
        const std::string how = std::string(throughChild ? "child " : "") + kForms[form];
        std::string raised;
        RValue target = throughChild ? CopyOf(frozenChild) : ObjectValue(obj);
        RValue r = form == 0   ? sw.Run(at + " " + how, "op_put_" + m, {target, Text("x")}, &raised)
                   : form == 1 ? sw.Run(at + " " + how, "op_put_key", {target, Text(m), Text("x")}, &raised)
                               : sw.Builtin(at + " " + how, "variable_struct_set", {target, Text(m), Text("x")}, &raised);
        RValue_Free(&r);
        if (native && raised != kUnableToSet)
          sw.found.push_back(at + ": " + how + "was not refused (" + (raised.empty() ? "nothing raised" : raised) + ")");
        else if (!native && !raised.empty() && !throughChild)
          sw.found.push_back(at + ": " + how + "into a frozen plain member raised \"" + raised + "\"");
        else if (native)
          ++sw.errors[raised];
      }
    RValue after = sw.Op(at + " read again", "op_get_" + m, {o()});
    if (!JS_SameValue(&before, &after) && before.Kind() != KIND_ARRAY && before.Kind() != KIND_OBJECT)
      sw.found.push_back(at + ": changed by a refused store");
    RValue_Free(&before);
    RValue_Free(&after);
  }
  sw.KeepChild(frozenChild);
}

// CORVANTIS_GC_CHECK=1: every collection of the suite's game is checked.
std::unique_ptr<GCReferenceCheck> g_referenceCheck;
std::map<std::string, double> g_scripts;

class ObjectProtocolSweep : public testing::TestWithParam<int> {
 protected:
  static void SetUpTestSuite() {
    if (TestPaths_GCCheck()) g_referenceCheck = std::make_unique<GCReferenceCheck>();
    const std::string failure = SweepGame_StartSuite(TestPaths_Source(), OperationScripts());
    if (!failure.empty()) {
      ADD_FAILURE() << failure;
      return;
    }
    std::vector<std::string> names = MemberScriptNames();
    for (const char* n : {"op_static1", "op_static2", "op_static3", "op_proto0", "op_proto1", "op_json", "op_get_key",
                          "op_put_key", "op_delete_key", "op_in"})
      names.push_back(n);
    g_scripts = ScriptIds(names);
  }
  static void TearDownTestSuite() {
    SweepGame_StopSuite();
    g_referenceCheck.reset();
    g_scripts.clear();
  }
};

TEST_P(ObjectProtocolSweep, EveryOperationOnEveryMemberActsOrRaisesItsError) {
  ASSERT_NE(g_game, nullptr);
  const KindTable& table = kTables[GetParam()];
  ASSERT_FALSE(g_scripts.empty());
  Sweep sw;
  sw.scripts = g_scripts;
  Watchdog watchdog;
  watchdog.Start();
  sw.watchdog = &watchdog;
  const auto began = std::chrono::steady_clock::now();
  sw.kept.Start();
  sw.children.Start();

  SequenceObjects world;
  world.Build(std::strcmp(table.kind, "evaluation node") == 0);
  int swept = 0;
  for (size_t i = 0; i < world.objects.size(); ++i) {
    if (std::strcmp(world.objects[i].kind, table.kind) != 0) continue;
    SweepObject(sw, table, world.objects[i].obj, std::string(table.kind) + " " + std::to_string(i));
    ++swept;
    SweepEndOnSignal("object-protocol sweep", GetParam(), sw.operations);
  }
  EXPECT_GT(swept, 0) << table.kind;

  // Every native object destroyed and dropped, a whole collection, and
  // everything kept used again: read, shown as text, its members read.
  world.TearDown();
  sw.children.Stop();
  GC_CollectAll();
  g_game->Frame();
  GC_CollectAll();
  const int32_t keptCount = sw.kept.count;
  for (int32_t i = 0; i < keptCount; ++i) {
    const RValue v = sw.kept.array.pArray->m_pArray[i];
    const std::string what = "kept result " + std::to_string(i) + " after the collection";
    Sweep::Drop(sw.BuiltinOp(what + " string()", "string", {CopyOf(v)}));
    if (KXObjectBase* obj = ObjectOf(v)) {
      Sweep::Drop(sw.Op(what + " JSON.stringify", "op_json", {CopyOf(v)}));
      for (const char* f : {"value", "writable", "nm", "name", "length"})
        Sweep::Drop(sw.Op(what + "." + f, "op_get_key", {CopyOf(v), Text(f)}));
      RValue names = sw.Op(what + " Object.getOwnPropertyNames", "op_static1", {Text("getOwnPropertyNames"), CopyOf(v)});
      for (const std::string& n : NamesOf(ObjectOf(names)))
        Sweep::Drop(sw.Op(what + "." + n, "op_get_key", {CopyOf(v), Text(n)}));
      RValue_Free(&names);
      (void)obj;
    }
  }
  sw.kept.Stop();
  GC_CollectAll();

  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  std::printf("object-protocol sweep of %s: %d objects, %lld operations, %zu found, %.1f s\n", table.kind, swept,
              static_cast<long long>(sw.operations), sw.found.size(), seconds);
  for (const auto& [message, count] : sw.errors)
    std::printf("  %lld x \"%s\"\n", static_cast<long long>(count), message.empty() ? "(none)" : message.c_str());
  std::fflush(stdout);
  for (const std::string& f : sw.found) ADD_FAILURE() << f;
  if (g_referenceCheck) {
    std::printf("reference check: %lld collections\n", g_referenceCheck->Collections());
    for (const std::string& f : g_referenceCheck->Findings()) ADD_FAILURE() << f;
  }
}

INSTANTIATE_TEST_SUITE_P(Kind, ObjectProtocolSweep, testing::Range(0, int(std::size(kTables))),
                         [](const testing::TestParamInfo<int>& info) {
                           std::string name = kTables[info.param].kind;
                           std::replace(name.begin(), name.end(), ' ', '_');
                           return name;
                         });

}  // namespace
