#include "callback_forms.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <list>
#include <memory>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "base/saturate.h"
#include "support/run_program.h"
#include "support/test_paths.h"
#include "sweep/sweep_game.h"
#include "value/arg_block.h"
#include "value/js_call.h"
#include "value/js_function.h"
#include "value/js_object.h"
#include "value/property_iterator.h"
#include "value/script_exception.h"
#include "value/script_ref.h"
#include "value/gc.h"
#include "value/builtin_variables.h"
#include "vm/vm_error.h"

namespace {

namespace fs = std::filesystem;

// Names the finder's code can write: a global read and a member key.
bool Identifier(const char* name) {
  if (!name || !((*name >= 'A' && *name <= 'Z') || (*name >= 'a' && *name <= 'z'))) return false;
  for (const char* c = name; *c; ++c)
    if (!((*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9') || *c == '_')) return false;
  return true;
}

// ---- the file of forms -----------------------------------------------------------

// One line a form ("F builtin owner prototype method self argc position
// scriptId driven views others", each text between tabs; others: each
// position's maker, argument count and argument, between commas, the
// positions between semicolons), then one line a call of its callback ("C
// count", then each text after a tab); one line a built-in that keeps a
// callable the finder could not make it call ("K name"), one line a fault
// a kept callable's replacement showed ("X text"). Texts keep no tab or
// line break.
std::string Clean(std::string s) {
  for (char& c : s)
    if (c == '\t' || c == '\n' || c == '\r' || c == ',' || c == ';') c = ' ';
  return s;
}

std::string OthersText(const std::vector<CallbackArgument>& others) {
  std::string out;
  for (const CallbackArgument& a : others) {
    char arg[32];
    std::snprintf(arg, sizeof arg, "%.17g", a.arg);
    out += Clean(a.maker) + "," + std::to_string(a.argc) + "," + arg + ";";
  }
  return out;
}

std::vector<std::string> Fields(const std::string& line, char separator = '\t') {
  std::vector<std::string> fields;
  size_t at = 0;
  for (;;) {
    const size_t tab = line.find(separator, at);
    fields.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
    if (tab == std::string::npos) break;
    at = tab + 1;
  }
  return fields;
}

// A whole decimal number from lo to hi (else false: the file is damaged).
bool Bounded(const std::string& text, int lo, int hi, int* out) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end || errno || v < lo || v > hi) return false;
  *out = int(v);
  return true;
}

bool OthersOf(const std::string& text, std::vector<CallbackArgument>* others) {
  for (const std::string& one : Fields(text, ';')) {
    const std::vector<std::string> f = Fields(one, ',');
    if (f.size() != 3) continue;
    CallbackArgument a{f[0], 0, std::atof(f[2].c_str())};
    if (!Bounded(f[1], 0, kCallbackArgumentsRead, &a.argc)) return false;
    others->push_back(a);
  }
  return true;
}

struct Found {
  std::vector<CallbackForm> forms;
  std::vector<std::string> keptUncalled;  // built-ins that keep a callable nothing made them call
  std::vector<std::string> faults;        // what a kept callable's replacement showed
};

void Write(const Found& found, const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  for (const CallbackForm& f : found.forms) {
    out << "F\t" << Clean(f.builtin) << "\t" << Clean(f.owner) << "\t" << f.prototype << "\t" << Clean(f.method)
        << "\t" << int(f.self) << "\t" << f.argc << "\t" << f.position << "\t" << f.scriptId << "\t" << int(f.driven)
        << "\t" << f.views << "\t" << OthersText(f.others) << "\n";
    for (const CallbackCall& c : f.calls) {
      out << "C\t" << c.count;
      for (const std::string& t : c.texts) out << "\t" << Clean(t);
      out << "\n";
    }
  }
  for (const std::string& name : found.keptUncalled) out << "K\t" << Clean(name) << "\n";
  for (const std::string& fault : found.faults) out << "X\t" << Clean(fault) << "\n";
  out << "END\n";
}

// False when the file is not whole.
bool Read(const std::string& path, Found* found) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::vector<CallbackForm>& forms = found->forms;
  std::string line;
  while (std::getline(in, line)) {
    if (line == "END") return true;
    const std::vector<std::string> f = Fields(line);
    if (f[0] == "F" && f.size() == 12) {
      CallbackForm form;
      form.builtin = f[1];
      form.owner = f[2];
      form.prototype = f[3] == "1";
      form.method = f[4];
      int self = 0, driven = 0;
      if (!Bounded(f[5], CallbackForm::SELF_OWNER, CallbackForm::SELF_CALLBACK, &self) ||
          !Bounded(f[6], 0, kCallbackArgumentsRead, &form.argc) || !Bounded(f[7], -1, form.argc - 1, &form.position) ||
          !Bounded(f[9], CallbackForm::DURING_CALL, CallbackForm::UNHANDLED_ERROR, &driven) ||
          !OthersOf(f[11], &form.others))
        return false;
      form.self = CallbackForm::Self(self);
      form.scriptId = f[8] == "1";
      form.driven = CallbackForm::Driven(driven);
      form.views = f[10] == "1";
      forms.push_back(form);
    } else if (f[0] == "C" && f.size() >= 2 && !forms.empty()) {
      CallbackCall call;
      if (!Bounded(f[1], 0, INT32_MAX, &call.count)) return false;
      call.texts.assign(f.begin() + 2, f.end());
      forms.back().calls.push_back(call);
    } else if (f[0] == "K" && f.size() == 2) {
      found->keptUncalled.push_back(f[1]);
    } else if (f[0] == "X" && f.size() == 2) {
      found->faults.push_back(f[1]);
    } else {
      return false;
    }
  }
  return false;
}

// ---- finding them (in the child process) ---------------------------------------

// The callback's script: it hands its argument count and arguments to the
// global probe_fn, the recorder below, with its self (a method's bound
// struct, which carries the call's tag), and answers nothing (as the
// finder's functions answer undefined or 0). Its body at start-up does
// nothing.
constexpr char kProbeSource[] = R"(
code callback_probe
  push.v $instance_count$ imm=-1
  conv.v.b
  bf callback_probe_at_start
  push.v $argument7$ imm=-1
  push.v $argument6$ imm=-1
  push.v $argument5$ imm=-1
  push.v $argument4$ imm=-1
  push.v $argument3$ imm=-1
  push.v $argument2$ imm=-1
  push.v $argument1$ imm=-1
  push.v $argument0$ imm=-1
  push.v $argument_count$ imm=-1
  call.i @@This@@ imm=0
  push.v $probe_fn$ imm=-5
  call.v imm=9
  popz.v
callback_probe_at_start:
  exit
end
script callback_probe callback_probe
)";

// The member of a callback's struct that tells which call made it.
constexpr char kTag[] = "probe_tag";
constexpr int64_t kNoTag = -1;

struct Recorded {
  int64_t tag;  // of the callable that ran (kNoTag: a script's id, run on no struct of the finder)
  CallbackCall call;
};

struct Recorder {
  bool on = false;
  std::vector<Recorded> calls;
  std::set<int64_t> disposed;  // the tags of the structs the collector freed
  const BuiltinFunctionEntry* string = nullptr;
};
Recorder g_recorder;

int64_t TagOf(KXObjectBase* self) {
  if (!self || self->m_objectKind != OBJKIND_OBJECT) return kNoTag;
  RValue tag;
  JS_Object_GetProperty(self, &tag, kTag);  // (a view of the cell)
  return tag.Kind() == KIND_REAL ? Saturate_ToInt64(tag.val) : kNoTag;
}

// What string() makes of a value, as a script's call makes it.
std::string TextOf(const RValue& v) {
  if (!g_recorder.string) return "";
  RValue copy;
  RValue_Copy(&copy, &v);
  RValue result = RValue_Real(0);
  std::string text = "<no text>";
  try {
    WriteTargetScope none(nullptr);
    Builtin_Call(g_recorder.string->handler, g_recorder.string->argCount, &result, nullptr, nullptr, 1, &copy);
    if (result.GetString()) text = result.GetString();
  } catch (const KXQVLException&) {
  }
  RValue_Free(&copy);
  RValue_Free(&result);
  return text;
}

// probe_fn(argument_count, argument0, ... argument7), on the callback's self.
void RecordCall(RValue*, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
  if (!g_recorder.on || g_recorder.calls.size() >= 4096) return;
  Recorded r{TagOf(self), {}};
  r.call.count = argc > 0 && args[0].Kind() == KIND_REAL ? Saturate_ToInt32(args[0].val) : 0;
  for (int i = 0; i < r.call.count && i < kCallbackArgumentsRead && i + 1 < argc; ++i)
    r.call.texts.push_back(TextOf(args[i + 1]));
  g_recorder.calls.push_back(std::move(r));
}

// A callback struct's dispose member: the collector frees it.
void RecordDispose(RValue*, KXObjectBase* self, KXObjectBase*, int, RValue*) {
  const int64_t tag = TagOf(self);
  if (tag != kNoTag) g_recorder.disposed.insert(tag);
}

RValue Text(const char* text) {
  RValue v = RValue_Real(0);
  v.InitString(text);
  v.flags = 0;
  return v;
}

RValue ObjectValue(KXObjectBase* o) {
  RValue v;
  v.pObj = o;
  v.kind = KIND_OBJECT;
  v.flags = 0;
  return v;
}

RValue Copy(const RValue& v) {
  RValue c;
  RValue_Copy(&c, &v);
  return c;
}

const BuiltinFunctionEntry* Entry(const std::string& name) {
  int id = -1;
  if (!Code_Function_Find(name.c_str(), &id) || id < 0 || id >= g_BuiltinFunctions.count) return nullptr;
  return &g_BuiltinFunctions.entries[id];
}

// A built-in's result (a script error caught, or answered in `raised`),
// kept from the collector under the global `root`.
RValue Made(const char* name, std::vector<RValue> args, const char* root, bool* raised = nullptr) {
  const BuiltinFunctionEntry* e = Entry(name);
  if (!e) {
    for (RValue& a : args) RValue_Free(&a);
    if (raised) *raised = true;
    return RValue_OfKind(KIND_UNDEFINED);
  }
  std::string message;
  const int64_t errors = sweep::g_game->errors;
  RValue v = sweep::g_game->CallEntry(*e, args, nullptr, &message);
  if (raised) *raised = sweep::g_game->errors != errors;
  if (v.Kind() == KIND_OBJECT || v.Kind() == KIND_ARRAY) sweep::Root(root, &v);
  return v;
}

void Unroot(const char* root) {
  RValue none = RValue_OfKind(KIND_UNDEFINED);
  sweep::Root(root, &none);
}

// The named members of `holder` (names script code can write) whose value
// `keep` takes, each held by the root for as long as the list lives (a
// script the walk runs may drop or replace them).
struct Member {
  std::string name;
  std::unique_ptr<RootedValue> value;
  KXObjectBase* Object() const { return value->Get()->pObj; }
};
template <typename Keep>
std::vector<Member> NamedMembers(KXObjectBase* holder, Keep keep) {
  std::vector<std::string> names;
  {
    CPropertyIterator it(holder, 0);
    RValue name;
    while (it.Next(&name)) {
      if (Identifier(name.GetString())) names.push_back(name.GetString());
      RValue_Free(&name);
    }
  }
  std::vector<Member> members;
  for (const std::string& name : names) {
    RValue v = RValue_OfKind(KIND_UNDEFINED);
    if (JS_Object_Get(holder, &v, name.c_str()) == 0 && v.Kind() == KIND_OBJECT && v.pObj && keep(v.pObj)) {
      members.push_back({name, std::make_unique<RootedValue>()});
      members.back().value->Set(&v);
    }
    RValue_Free(&v);
  }
  return members;
}

// What a made argument is made by: the registry's makers (`*_create`) and
// the literals of an array and a struct; 0 first.
struct Other {
  CallbackArgument how;
  const BuiltinFunctionEntry* destroy = nullptr;  // what lets go of what it made (null: the collector)
};

// One call of a built-in with a callback.
struct Attempt {
  int64_t tag;
  int position;
  int other;  // the made value at every other position
  bool byId;
};

// A built-in whose calls ran no callback while they ran, waiting for the
// collection that tells what it kept; with what its calls were given.
struct Pending {
  const BuiltinFunctionEntry* entry = nullptr;
  int argc = 0;
  std::vector<Attempt> attempts;
  std::vector<RValue> made;        // by Other
  std::vector<std::string> roots;  // the globals that hold them
  std::vector<Attempt> kept;       // the calls whose callable lives
  std::vector<int> own;            // the made values of the built-in's own family
  // the call whose kept callable ran, and how it was driven
  bool ran = false;
  Attempt form{};
  CallbackForm::Driven driven = CallbackForm::DURING_CALL;
  bool views = false;
};

// The built-ins one collection looks at.
constexpr size_t kBatch = 48;

class Finder {
 public:
  Finder() {
    g_recorder.string = Entry("string");
    RValue recorder = ObjectValue(JS_CreateBuiltinFunction(RecordCall, 0, false));
    sweep::Root("probe_fn", &recorder);
    RValue dispose = ObjectValue(JS_CreateBuiltinFunction(RecordDispose, 0, false));
    sweep::Root("probe_dispose", &dispose);
    std::vector<RValue> name = {Text("callback_probe")};
    script_ = sweep::g_game->Call("asset_get_index", name, nullptr);
    selfId_ = sweep::g_game->NewSelfId();
    viewEnabled_ = Variable_BuiltIn_Find("view_enabled");
    for (int i = 0; i < g_BuiltinFunctions.count; ++i) registry_.insert(g_BuiltinFunctions.entries[i].handler);
    FindMakers();
  }

  Found Find() {
    Found found;
    std::vector<Pending> pending;
    for (int i = 0; i < g_BuiltinFunctions.count; ++i) {
      const BuiltinFunctionEntry& e = g_BuiltinFunctions.entries[i];
      if (!e.name[0] || sweep::SkipReason(e.name) || sweep::WaitsByDesign(e.name)) continue;
      FindBuiltin(e, &found, &pending);
      if (pending.size() >= kBatch) FindKept(&pending, &found);
    }
    FindKept(&pending, &found);
    FindMethods(&found.forms);
    return found;
  }

 private:
  // The makers that make something from zeros, ones or fours.
  void FindMakers() {
    others_.push_back({});
    for (int i = 0; i < g_BuiltinFunctions.count; ++i) {
      const std::string name = g_BuiltinFunctions.entries[i].name;
      const size_t at = name.size() > 7 ? name.size() - 7 : 0;
      if (name.compare(at, std::string::npos, "_create") != 0 || sweep::SkipReason(name.c_str())) continue;
      Other other;
      for (const char* end : {"_destroy", "_delete", "_free"})
        if (!other.destroy) other.destroy = Entry(name.substr(0, at) + end);
      const int argc = std::max(g_BuiltinFunctions.entries[i].argCount, 0);
      for (const double arg : {0.0, 1.0, 4.0}) {
        other.how = {name, argc, arg};
        RValue made = Make(other.how, "__probe_made");
        const bool made_something = made.Kind() == KIND_OBJECT || made.Kind() == KIND_ARRAY ||
                                    (made.Kind() == KIND_REAL && std::isfinite(made.val) && made.val >= 0);
        Unmake(other, &made, "__probe_made");
        if (!made_something) continue;
        others_.push_back(other);
        break;
      }
    }
    others_.push_back({{"@@NewArray@@", 2, 0}, nullptr});
    others_.push_back({{"@@NewObject@@", 0, 0}, nullptr});
  }

  // What `how` makes (undefined where it raised).
  RValue Make(const CallbackArgument& how, const char* root) {
    if (how.maker.empty()) return RValue_Real(0);
    bool raised = false;
    RValue v = Made(how.maker.c_str(), std::vector<RValue>(size_t(how.argc), RValue_Real(how.arg)), root, &raised);
    if (raised) RValue_Free(&v);
    return raised ? RValue_OfKind(KIND_UNDEFINED) : v;
  }
  void Unmake(const Other& other, RValue* made, const char* root) {
    if (other.destroy && made->Kind() == KIND_REAL) {
      std::vector<RValue> args = {*made};
      RValue r = sweep::g_game->CallEntry(*other.destroy, args, nullptr);
      RValue_Free(&r);
      *made = RValue_Real(0);
    }
    RValue_Free(made);
    Unroot(root);
  }

  // A callable of its own: a method of the probe's script bound to a new
  // struct with the tag and the dispose member.
  RValue NewCallable(int64_t tag) {
    RValue self = Made("@@NewObject@@", {}, "__probe_callable");
    if (self.Kind() != KIND_OBJECT) return self;
    self.pObj->AddReal(kTag, double(tag), 0);
    RValue dispose = RValue_OfKind(KIND_UNDEFINED);
    if (JS_Object_Get(g_GC.globalObject, &dispose, "probe_dispose") == 0) self.pObj->Add("dispose", &dispose, 0);
    RValue_Free(&dispose);
    return Made("method", {self, RValue_Real(script_)}, "__probe_callable");
  }

  // The calls recorded since `Begin`, of `tag` (and of no tag where `anyScript`).
  void Begin() {
    g_recorder.calls.clear();
    g_recorder.on = true;
  }
  std::vector<CallbackCall> Of(int64_t tag, bool anyScript) {
    std::vector<CallbackCall> calls;
    for (const Recorded& r : g_recorder.calls)
      if ((r.tag == tag || (anyScript && r.tag == kNoTag)) && calls.size() < 64) calls.push_back(r.call);
    return calls;
  }
  void End() {
    g_recorder.on = false;
    RValue_Free(&g_ScriptException.value);
    g_ScriptException = ScriptExceptionState();
    Code_ResetScratch();
    if (++made_ % 16 == 0) sweep::g_game->Settle();
  }

  CallbackForm BuiltinForm(const BuiltinFunctionEntry& e, int argc, const Attempt& a, CallbackForm::Driven driven,
                           bool views, std::vector<CallbackCall> calls) {
    CallbackForm f;
    f.builtin = e.name;
    f.argc = argc;
    f.position = a.position;
    f.scriptId = a.byId;
    f.driven = driven;
    f.views = views;
    for (int k = 0; k < argc; ++k) f.others.push_back(k == a.position ? CallbackArgument{} : others_[size_t(a.other)].how);
    f.calls = std::move(calls);
    return f;
  }

  // A built-in with the callback at each position and each made value at
  // the others, until one call runs it; else it waits in `pending`, with
  // what it was given, for the collection that tells what it kept.
  void FindBuiltin(const BuiltinFunctionEntry& e, Found* found, std::vector<Pending>* pending) {
    Pending b;
    b.entry = &e;
    b.argc = e.argCount > 0 ? std::min(e.argCount, 8) : e.argCount < 0 ? 3 : 1;
    const int argc = b.argc;
    // (the made values, anew for each built-in: its calls may destroy them)
    const int others = argc > 1 ? int(others_.size()) : 1;
    // (0 first, then the makers of the built-in's own family, named as it
    // is up to its first '_', as a game would pass: handles of two families
    // may be the same numbers)
    std::vector<int> order;
    const std::string name = e.name, family = name.substr(0, name.find('_') + 1);
    for (const bool own : {true, false})
      for (int o = 0; o < others; ++o)
        if (o == 0 ? own : (others_[size_t(o)].how.maker.rfind(family, 0) == 0) == own) order.push_back(o);
    for (int o = 1; o < others; ++o)
      if (others_[size_t(o)].how.maker.rfind(family, 0) == 0) b.own.push_back(o);
    for (int o = 0; o < others; ++o) {
      b.roots.push_back("__probe_other_" + std::to_string(pending->size()) + "_" + std::to_string(o));
      b.made.push_back(Make(others_[size_t(o)].how, b.roots.back().c_str()));
    }
    bool during = false;
    for (int p = 0; p < argc && !during; ++p) {
      for (const int o : order) {
        if (during) break;
        if (b.made[size_t(o)].Kind() == KIND_UNDEFINED) continue;
        // (the method last: a built-in that keeps one callable keeps it)
        for (const bool byId : {true, false}) {
          if (byId && o != 0) continue;
          const Attempt a{nextTag_++, p, o, byId};
          b.attempts.push_back(a);
          Begin();
          std::vector<RValue> args;
          for (int k = 0; k < argc; ++k)
            args.push_back(k != p ? Copy(b.made[size_t(o)]) : byId ? RValue_Real(script_) : NewCallable(a.tag));
          // (the callable stays a root through the call: only the
          // vector holds it, which the collector does not see)
          RValue r = sweep::g_game->CallEntry(e, args, sweep::g_game->Self(&selfId_));
          Unroot("__probe_callable");
          RValue_Free(&r);
          std::vector<CallbackCall> calls = Of(a.tag, byId);
          End();
          if (calls.empty()) continue;
          found->forms.push_back(BuiltinForm(e, argc, a, CallbackForm::DURING_CALL, false, std::move(calls)));
          during = true;
          break;
        }
      }
    }
    if (during) {
      Unmake(&b);
      return;
    }
    pending->push_back(std::move(b));
  }

  void Unmake(Pending* b) {
    for (size_t o = 0; o < b->made.size(); ++o) Unmake(others_[o], &b->made[o], b->roots[o].c_str());
    b->made.clear();
  }

  // The callables the pending built-ins kept (their struct lives once the
  // finder lets go), driven: a frame, an error no try takes, a frame with
  // views showing a call's other arguments as cameras. Then what they were
  // given goes.
  void FindKept(std::vector<Pending>* pending, Found* found) {
    Code_ResetScratch();
    // (a young collection frees most; what it leaves, a whole one looks at)
    bool any = false;
    for (const bool whole : {false, true}) {
      Collect(whole);
      any = false;
      for (Pending& b : *pending) {
        b.kept.clear();
        for (const Attempt& a : b.attempts)
          if (!a.byId && !g_recorder.disposed.count(a.tag)) b.kept.push_back(a);
        any = any || !b.kept.empty();
      }
      if (!any) break;
    }
    const auto driven = [&](Pending& b, const std::vector<Attempt>& among, CallbackForm::Driven how, bool views) {
      for (const Attempt& a : among) {
        std::vector<CallbackCall> calls = Of(a.tag, false);
        if (calls.empty()) continue;
        found->forms.push_back(BuiltinForm(*b.entry, b.argc, a, how, views, std::move(calls)));
        b.kept.clear();
        b.ran = true;
        b.form = a;
        b.driven = how;
        b.views = views;
        return true;
      }
      return false;
    };
    if (any) {
      Begin();
      sweep::g_game->Frame();
      for (Pending& b : *pending) driven(b, b.kept, CallbackForm::LATER_FRAME, false);
      End();
      Begin();
      ReportUnhandled();
      for (Pending& b : *pending) driven(b, b.kept, CallbackForm::UNHANDLED_ERROR, false);
      End();
      for (Pending& b : *pending) {
        const std::vector<Attempt> kept = b.kept;
        for (size_t k = 0; k < kept.size() && k < 8; ++k) {
          Views(kept[k], b.argc, b.made, true);
          Begin();
          sweep::g_game->Frame();
          const bool ran = driven(b, {kept[k]}, CallbackForm::LATER_FRAME, true);
          End();
          Views(kept[k], b.argc, b.made, false);
          if (ran) break;
        }
        if (!b.kept.empty()) found->keptUncalled.push_back(b.entry->name);
      }
    }
    for (Pending& b : *pending)
      if (b.ran) Replace(b, found);
    // What the collector freed is not run: a frame whose views show the
    // values of each built-in's own family that it was given (a callable a
    // record kept without holding it runs there freed, which the sanitizer
    // reports).
    for (Pending& b : *pending) {
      std::vector<const RValue*> cameras;
      for (const int o : b.own)
        if (cameras.size() < 8 && b.made[size_t(o)].Kind() != KIND_UNDEFINED) cameras.push_back(&b.made[size_t(o)]);
      if (cameras.empty()) continue;
      ShowViews(cameras);
      Begin();
      sweep::g_game->Frame();
      End();
      ShowViews({});
    }
    for (Pending& b : *pending) Unmake(&b);
    pending->clear();
    g_recorder.disposed.clear();
  }

  // A kept callable replaced: the built-in called again with a new one,
  // twice (a record given what it holds already), its other arguments as
  // they were. Once collected, the callable it replaced is gone and the new
  // one, driven as the old one was, runs.
  void Replace(const Pending& b, Found* found) {
    const Attempt a{nextTag_++, b.form.position, b.form.other, false};
    RValue callable = NewCallable(a.tag);
    for (int twice = 0; twice < 2; ++twice) {
      std::vector<RValue> args;
      for (int k = 0; k < b.argc; ++k) args.push_back(Copy(k == a.position ? callable : b.made[size_t(a.other)]));
      Begin();
      RValue r = sweep::g_game->CallEntry(*b.entry, args, sweep::g_game->Self(&selfId_));
      RValue_Free(&r);
      End();
    }
    RValue_Free(&callable);
    Unroot("__probe_callable");
    Code_ResetScratch();
    Collect(false);
    Collect(true);
    const std::string name = b.entry->name;
    if (!g_recorder.disposed.count(b.form.tag)) found->faults.push_back(name + " keeps the callable it replaced");
    if (g_recorder.disposed.count(a.tag)) found->faults.push_back(name + " lets the collector free the callable it keeps");
    if (b.views) Views(a, b.argc, b.made, true);
    Begin();
    if (b.driven == CallbackForm::UNHANDLED_ERROR) ReportUnhandled();
    else sweep::g_game->Frame();
    if (Of(a.tag, false).empty()) found->faults.push_back(name + " does not run the callable that replaced the one it kept");
    End();
    if (b.views) Views(a, b.argc, b.made, false);
  }

  // A collection of the youngest generation, or of all of them.
  static void Collect(bool whole) {
    if (whole) {
      GC_CollectAll();
      return;
    }
    const bool enabled = g_GC.enabled;
    g_GC.enabled = true;
    (void)GC_Collect(0);
    if (g_GC.multithreadInForce) {
      GC_WaitForPass();
      GC_ProcessDecRefList();
    }
    g_GC.enabled = enabled;
  }

  // An error no try takes, reported as the runner reports one: the handler
  // a game set runs; without one the report would end the game, which the
  // finder's does not (the report is shown as the game ends).
  void ReportUnhandled() {
    RValue thrown = Text(kUnhandledThrown);
    const bool quiet = g_VMError.quietErrors;
    g_VMError.gameEnding = true;
    try {
      (void)VM_ReportUnhandledException(&thrown);  // (its calls are looked at)
    } catch (const KXQVLException&) {
    }
    g_VMError.quietErrors = quiet;
    RValue_Free(&thrown);
    sweep::g_game->Settle();
  }

  // Views on, view k showing the call's other argument k as its camera; or off.
  void Views(const Attempt& a, int argc, const std::vector<RValue>& made, bool on) {
    std::vector<const RValue*> cameras(8, nullptr);
    for (int k = 0; on && k < argc && k < 8; ++k)
      if (k != a.position) cameras[size_t(k)] = &made[size_t(a.other)];
    ShowViews(cameras);
  }
  // View k visible and showing cameras[k] as its camera where given (views
  // on where any is), else hidden and showing none.
  void ShowViews(const std::vector<const RValue*>& cameras) {
    bool on = false;
    for (const RValue* c : cameras) on = on || c;
    if (viewEnabled_ >= 0) sweep::g_game->SetVariable(viewEnabled_, 0, RValue_Bool(on), nullptr);
    for (size_t k = 0; k < 8; ++k) {
      const RValue* shown = k < cameras.size() ? cameras[k] : nullptr;
      std::vector<RValue> visible = {RValue_Real(double(k)), RValue_Bool(shown != nullptr)};
      sweep::g_game->Call("view_set_visible", visible, nullptr);
      std::vector<RValue> camera = {RValue_Real(double(k)), shown ? Copy(*shown) : RValue_Real(-1)};
      sweep::g_game->Call("view_set_camera", camera, nullptr);
    }
  }

  // What a method is called on (a counted value).
  RValue SelfValue(CallbackForm::Self self, const RValue& owner) {
    switch (self) {
      case CallbackForm::SELF_ARRAY: return Made("@@NewArray@@", {Text("e0"), Text("e1")}, "__probe_self");
      case CallbackForm::SELF_STRING: {
        RValue string = RValue_OfKind(KIND_UNDEFINED);
        if (JS_Object_Get(g_GC.globalObject, &string, "String") != 0) return string;
        return Made("@@new@@", {string, Text("e0e1")}, "__probe_self");
      }
      case CallbackForm::SELF_STRUCT: return Made("@@NewObject@@", {}, "__probe_self");
      case CallbackForm::SELF_CALLBACK: return NewCallable(kNoTag);
      default: return Copy(owner);
    }
  }

  // Each function member of `holder` (reached as `owner`, through its
  // prototype when `prototype`), on each kind of this, at each position.
  void FindMembers(const RValue& holder, const RValue& ownerObject, const std::string& owner, bool prototype,
                   std::vector<CallbackForm>* forms) {
    held_.push_back(NamedMembers(holder.pObj, [](KXObjectBase* o) { return JS_IsFunctionObject(o); }));
    using Self = CallbackForm::Self;
    const std::vector<Self> selves = prototype ? std::vector<Self>{CallbackForm::SELF_ARRAY, CallbackForm::SELF_STRING,
                                                                   CallbackForm::SELF_STRUCT, CallbackForm::SELF_CALLBACK}
                                               : std::vector<Self>{CallbackForm::SELF_OWNER};
    for (const Member& m : held_.back()) {
      KXObjectBase* fn = m.Object();
      if (!seen_.insert(fn).second) continue;
      auto* function = static_cast<CScriptRef*>(fn);
      // (the game's scripts, the recorders, and the registry's built-ins
      // seen as function objects, which FindBuiltins calls, are no standard
      // object's methods)
      if (function->m_callScript || function->m_callBuiltin == RecordCall || function->m_callBuiltin == RecordDispose ||
          registry_.count(function->m_callBuiltin))
        continue;
      const int argc = std::min(std::max(JS_FunctionLength(function), 1) + 1, 4);
      bool found = false;
      for (const Self self : selves) {
        for (int p = self == CallbackForm::SELF_CALLBACK ? -1 : 0; p < argc && !found; ++p) {
          bool reached = false;
          const int64_t tag = nextTag_++;
          Begin();
          {
            RValue selfValue = SelfValue(self, ownerObject);
            // (script code reaches the method as a member of what it is
            // called on)
            RValue member = RValue_OfKind(KIND_UNDEFINED);
            if (selfValue.Kind() == KIND_OBJECT && JS_Object_Get(selfValue.pObj, &member, m.name.c_str()) == 0)
              reached = member.Kind() == KIND_OBJECT && member.pObj == fn;
            RValue_Free(&member);
            if (reached) {
              std::vector<RValue> args;
              for (int k = 0; k < argc; ++k) args.push_back(k != p ? Text("e0") : NewCallable(tag));
              ArgBlock block(args.data(), argc);
              for (RValue& a : args) RValue_Free(&a);
              KXObjectBase* thisObject = selfValue.Kind() == KIND_OBJECT ? selfValue.pObj : nullptr;
              RValue result = RValue_OfKind(KIND_UNDEFINED);
              try {
                WriteTargetScope none(nullptr);
                (void)JS_CallScriptRef(thisObject, thisObject, &result, function, block);  // (its calls are looked at)
              } catch (const KXQVLException&) {
              }
              RValue_Free(&result);
            }
            RValue_Free(&selfValue);
            Unroot("__probe_self");
            Unroot("__probe_callable");
          }
          // (a callback that is this runs on no tag of its own)
          std::vector<CallbackCall> calls = Of(tag, p == -1);
          End();
          if (!reached || calls.empty()) continue;
          CallbackForm f;
          f.owner = owner;
          f.prototype = prototype;
          f.method = m.name;
          f.self = self;
          f.argc = argc;
          f.position = p;
          f.calls = std::move(calls);
          forms->push_back(std::move(f));
          found = true;
        }
        if (found) break;
      }
    }
  }

  void FindMethods(std::vector<CallbackForm>* forms) {
    held_.push_back(NamedMembers(g_GC.globalObject, [](KXObjectBase*) { return true; }));
    const std::vector<Member>& owners = held_.back();
    for (const Member& owner : owners) {
      const RValue* object = owner.value->Get();
      FindMembers(*object, *object, owner.name, false, forms);
      // (a constructor's prototype is its cell 0)
      const RValue* cell = JS_IsFunctionObject(object->pObj) ? object->pObj->PeekSlot(0) : nullptr;
      if (!cell || cell->Kind() != KIND_OBJECT || !cell->pObj) continue;
      RootedValue prototype;
      prototype.Set(cell);
      FindMembers(*prototype.Get(), *object, owner.name, true, forms);
    }
  }

  double script_ = -1;
  double selfId_ = 0;
  int viewEnabled_ = -1;
  int64_t made_ = 0;
  int64_t nextTag_ = 0;
  std::vector<Other> others_;
  // the members walked, held until the walk ends (seen_ names them)
  std::list<std::vector<Member>> held_;
  std::set<KXObjectBase*> seen_;
  std::set<BuiltinFunctionHandler> registry_;
};

// The file of forms of this build of the program.
fs::path FormsFile() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  struct stat st {};
  ::stat(self.c_str(), &st);
  const std::string stamp = std::to_string(uint64_t(st.st_mtime)) + "_" + std::to_string(uint64_t(st.st_size)) + "_" +
                            std::to_string(sweep::SweepHash(self.string()));
  return fs::temp_directory_path() / ("corvantis_callback_forms_" + stamp + ".txt");
}

}  // namespace

std::string CallbackForm::Name() const {
  if (!builtin.empty()) return builtin;
  return owner + (prototype ? ".prototype." : ".") + method;
}

namespace {

// The forms and the built-ins that keep a callable nothing made them call
// (found once per build of this program; nothing, with a failure added,
// when they cannot be found).
const Found& Finding() {
  static Found found;
  static bool read = false;
  if (read) return found;
  read = true;
  const fs::path file = FormsFile();
  // One process finds them; the others wait for its file.
  const std::string lockPath = file.string() + ".lock";
  const int lock = ::open(lockPath.c_str(), O_CREAT | O_RDWR, 0644);
  if (lock >= 0) (void)::flock(lock, LOCK_EX);
  if (!Read(file.string(), &found)) {
    found = Found();
    const std::string part = file.string() + ".part";
    std::error_code ec;
    const std::string self = fs::read_symlink("/proc/self/exe", ec).string();
    setenv("CORVANTIS_CALLBACK_FORMS_OUT", part.c_str(), 1);
    const ProgramResult r = RunProgram(
        {self, "--gtest_filter=CallbackForms.AreFoundInTheRegistryAndTheStandardObjects"}, "", 600);
    unsetenv("CORVANTIS_CALLBACK_FORMS_OUT");
    if (r.exitCode == 0 && Read(part, &found)) {
      fs::rename(part, file, ec);
    } else {
      found = Found();
      ADD_FAILURE() << "the callback forms were not found (exit " << r.exitCode << "):\n" << r.out << r.err;
    }
  }
  if (lock >= 0) {
    (void)::flock(lock, LOCK_UN);
    (void)::close(lock);
  }
  return found;
}

// Built-ins that keep what they are given as data, which no path of the
// game runs: what each is for says so.
struct KeptAsData {
  const char* prefix;  // the built-ins whose name starts so
  const char* why;
};
constexpr KeptAsData kKeptAsData[] = {
    {"ds_", "a data structure stores the values it is given"},
    {"variable_", "a variable holds the value it is set to"},
    {"array_", "an array holds its elements"},
    {"struct_", "a struct holds its members"},
    {"@@ForInIterator@@", "a for-in walk holds the struct it walks"},
};

const char* KeptAsDataWhy(const std::string& name) {
  for (const KeptAsData& k : kKeptAsData)
    if (name.rfind(k.prefix, 0) == 0) return k.why;
  return nullptr;
}

const char* const kDriven[] = {"during the call", "in a later frame", "in the report of an error no try takes"};

}  // namespace

// The forms are found in a child process of this program, started by
// Finding(), which runs this test with CORVANTIS_CALLBACK_FORMS_OUT
// naming the file to write: the sweep's game starts in it. Run otherwise,
// the test asks for the forms (and so finds them once per build), looks
// that both kinds were found, and that every built-in that keeps a
// callable it could not be made to call keeps it as data.
TEST(CallbackForms, AreFoundInTheRegistryAndTheStandardObjects) {
  if (const char* out = std::getenv("CORVANTIS_CALLBACK_FORMS_OUT"); out && *out) {
    const std::string failure = sweep::SweepGame_StartSuite(TestPaths_Source(), kProbeSource);
    ASSERT_EQ(failure, "");
    {
      Finder finder;
      Write(finder.Find(), out);
    }
    sweep::SweepGame_StopSuite();
    return;
  }
  const Found& found = Finding();
  bool builtin = false, method = false;
  std::printf("callback forms (%zu):\n", found.forms.size());
  for (const CallbackForm& f : found.forms) {
    (f.builtin.empty() ? method : builtin) = true;
    EXPECT_FALSE(f.calls.empty()) << f.Name();
    std::string others;
    for (const CallbackArgument& a : f.others)
      if (&a - f.others.data() != f.position) others += " " + (a.maker.empty() ? std::string("0") : a.maker + "()");
    std::printf("  %s: the callback %s at %d, run %s%s (%zu runs)%s%s\n", f.Name().c_str(),
                f.scriptId ? "as a script's id" : "as a method", f.position, kDriven[f.driven],
                f.views ? " with views showing the other arguments" : "", f.calls.size(),
                others.empty() ? "" : "; other arguments:", others.c_str());
  }
  EXPECT_TRUE(builtin) << "no built-in of the registry calls a callback it is given";
  EXPECT_TRUE(method) << "no method of the standard objects calls a callback it is given";
  for (const std::string& name : found.keptUncalled) {
    const char* why = KeptAsDataWhy(name);
    EXPECT_NE(why, nullptr) << name << " keeps the callable it is given, and nothing the finder drives runs it";
    if (why) std::printf("kept as data: %s (%s)\n", name.c_str(), why);
  }
  for (const std::string& fault : found.faults) ADD_FAILURE() << fault;
  // (the registry's built-ins that are not called, and why)
  for (const sweep::Skipped& s : sweep::kSkipped) std::printf("not called: %s (%s)\n", s.name, s.reason);
  std::printf("not called: action_sleep (waits for the time it is given by design)\n");
}

const std::vector<CallbackForm>& CallbackForms() { return Finding().forms; }
