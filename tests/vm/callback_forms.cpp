#include "callback_forms.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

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
// scriptId", each text between tabs), then one line a call of its callback
// ("C count", then each text after a tab). Texts keep no tab or line break.
std::string Clean(std::string s) {
  for (char& c : s)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return s;
}

void Write(const std::vector<CallbackForm>& forms, const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  for (const CallbackForm& f : forms) {
    out << "F\t" << Clean(f.builtin) << "\t" << Clean(f.owner) << "\t" << f.prototype << "\t" << Clean(f.method)
        << "\t" << int(f.self) << "\t" << f.argc << "\t" << f.position << "\t" << f.scriptId << "\n";
    for (const CallbackCall& c : f.calls) {
      out << "C\t" << c.count;
      for (const std::string& t : c.texts) out << "\t" << Clean(t);
      out << "\n";
    }
  }
  out << "END\n";
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t at = 0;
  for (;;) {
    const size_t tab = line.find('\t', at);
    fields.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
    if (tab == std::string::npos) break;
    at = tab + 1;
  }
  return fields;
}

// False when the file is not whole.
bool Read(const std::string& path, std::vector<CallbackForm>* forms) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (line == "END") return true;
    const std::vector<std::string> f = Fields(line);
    if (f[0] == "F" && f.size() == 9) {
      CallbackForm form;
      form.builtin = f[1];
      form.owner = f[2];
      form.prototype = f[3] == "1";
      form.method = f[4];
      form.self = CallbackForm::Self(std::atoi(f[5].c_str()));
      form.argc = std::atoi(f[6].c_str());
      form.position = std::atoi(f[7].c_str());
      form.scriptId = f[8] == "1";
      forms->push_back(form);
    } else if (f[0] == "C" && f.size() >= 2 && !forms->empty()) {
      CallbackCall call;
      call.count = std::atoi(f[1].c_str());
      call.texts.assign(f.begin() + 2, f.end());
      forms->back().calls.push_back(call);
    } else {
      return false;
    }
  }
  return false;
}

// ---- finding them (in the child process) ---------------------------------------

// The callback's script: it hands its argument count and arguments to the
// global probe_fn, the recorder below, and answers nothing (as the finder's
// functions answer undefined or 0). Its body at start-up does nothing.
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

struct Recorder {
  bool on = false;
  std::vector<CallbackCall> calls;
  std::vector<KXObjectBase*> selves;  // the callback's self at each call
  const BuiltinFunctionEntry* string = nullptr;
};
Recorder g_recorder;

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

// probe_fn(argument_count, argument0, ... argument7).
void RecordCall(RValue*, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
  if (!g_recorder.on || g_recorder.calls.size() >= 64) return;
  g_recorder.selves.push_back(self);
  CallbackCall call;
  call.count = argc > 0 && args[0].Kind() == KIND_REAL ? int(args[0].val) : 0;
  for (int i = 0; i < call.count && i < kCallbackArgumentsRead && i + 1 < argc; ++i)
    call.texts.push_back(TextOf(args[i + 1]));
  g_recorder.calls.push_back(call);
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

// A built-in's result (a script error caught), kept from the collector.
RValue Made(const char* name, std::vector<RValue> args, const char* root) {
  int id = -1;
  if (!Code_Function_Find(name, &id)) return RValue_OfKind(KIND_UNDEFINED);
  RValue v = sweep::g_game->CallEntry(g_BuiltinFunctions.entries[id], args, nullptr);
  if (v.Kind() == KIND_OBJECT) sweep::Root(root, &v);
  return v;
}

class Finder {
 public:
  Finder() {
    int id = -1;
    if (Code_Function_Find("string", &id)) g_recorder.string = &g_BuiltinFunctions.entries[id];
    RValue recorder = ObjectValue(JS_CreateBuiltinFunction(RecordCall, 0, false));
    sweep::Root("probe_fn", &recorder);
    std::vector<RValue> name = {Text("callback_probe")};
    const double script = sweep::g_game->Call("asset_get_index", name, nullptr);
    scriptId_ = RValue_Real(script);
    method_ = Made("method", {RValue_OfKind(KIND_UNDEFINED), RValue_Real(script)}, "__probe_method");
    selfId_ = sweep::g_game->NewSelfId();
    for (int i = 0; i < g_BuiltinFunctions.count; ++i) registry_.insert(g_BuiltinFunctions.entries[i].handler);
  }

  std::vector<CallbackForm> Find() {
    std::vector<CallbackForm> forms;
    FindBuiltins(&forms);
    FindMethods(&forms);
    return forms;
  }

 private:
  // The calls the callback got during `call`.
  template <typename Call>
  std::vector<CallbackCall> Recorded(Call call) {
    g_recorder.calls.clear();
    g_recorder.selves.clear();
    g_recorder.on = true;
    call();
    g_recorder.on = false;
    RValue_Free(&g_ScriptException.value);
    g_ScriptException = ScriptExceptionState();
    Code_ResetScratch();
    if (++made_ % 16 == 0) sweep::g_game->Settle();
    return std::move(g_recorder.calls);
  }

  void FindBuiltins(std::vector<CallbackForm>* forms) {
    for (int i = 0; i < g_BuiltinFunctions.count; ++i) {
      const BuiltinFunctionEntry e = g_BuiltinFunctions.entries[i];
      if (!e.name[0] || sweep::SkipReason(e.name) || sweep::WaitsByDesign(e.name)) continue;
      const int argc = e.argCount > 0 ? std::min(e.argCount, 8) : e.argCount < 0 ? 3 : 1;
      bool found = false;
      for (int p = 0; p < argc && !found; ++p) {
        for (const bool byId : {false, true}) {
          std::vector<CallbackCall> calls = Recorded([&] {
            std::vector<RValue> args;
            for (int k = 0; k < argc; ++k) args.push_back(k != p ? RValue_Real(0) : Copy(byId ? scriptId_ : method_));
            RValue r = sweep::g_game->CallEntry(e, args, sweep::g_game->Self(&selfId_));
            RValue_Free(&r);
          });
          if (calls.empty()) continue;
          CallbackForm f;
          f.builtin = e.name;
          f.argc = argc;
          f.position = p;
          f.scriptId = byId;
          f.calls = std::move(calls);
          forms->push_back(std::move(f));
          found = true;
          break;
        }
      }
    }
  }

  // What a method is called on.
  RValue SelfValue(CallbackForm::Self self, KXObjectBase* owner) {
    switch (self) {
      case CallbackForm::SELF_ARRAY: return Made("@@NewArray@@", {Text("e0"), Text("e1")}, "__probe_self");
      case CallbackForm::SELF_STRING: {
        RValue string;
        JS_Object_GetProperty(g_GC.globalObject, &string, "String");
        return Made("@@new@@", {Copy(string), Text("e0e1")}, "__probe_self");
      }
      case CallbackForm::SELF_STRUCT: return Made("@@NewObject@@", {}, "__probe_self");
      case CallbackForm::SELF_CALLBACK: return Copy(method_);
      default: return ObjectValue(owner);
    }
  }

  // Each function member of `holder` (reached as `owner`, through its
  // prototype when `prototype`), on each kind of this, at each position.
  void FindMembers(KXObjectBase* holder, KXObjectBase* ownerObject, const std::string& owner, bool prototype,
                   std::vector<CallbackForm>* forms) {
    std::vector<std::pair<std::string, KXObjectBase*>> members;
    {
      CPropertyIterator it(holder, 0);
      RValue name;
      while (it.Next(&name)) {
        const char* text = name.GetString();
        RValue member;
        if (text) JS_Object_GetProperty(holder, &member, text);
        if (Identifier(text) && member.Kind() == KIND_OBJECT && JS_IsFunctionObject(member.pObj))
          members.push_back({text, member.pObj});
        RValue_Free(&name);
      }
    }
    using Self = CallbackForm::Self;
    const std::vector<Self> selves = prototype ? std::vector<Self>{CallbackForm::SELF_ARRAY, CallbackForm::SELF_STRING,
                                                                   CallbackForm::SELF_STRUCT, CallbackForm::SELF_CALLBACK}
                                               : std::vector<Self>{CallbackForm::SELF_OWNER};
    for (const auto& [name, fn] : members) {
      if (!seen_.insert(fn).second) continue;
      auto* function = static_cast<CScriptRef*>(fn);
      // (the game's scripts, the recorder, and the registry's built-ins seen
      // as function objects, which FindBuiltins calls, are no standard
      // object's methods)
      if (function->m_callScript || function->m_callBuiltin == RecordCall || registry_.count(function->m_callBuiltin))
        continue;
      const int argc = std::min(std::max(JS_FunctionLength(function), 1) + 1, 4);
      bool found = false;
      for (const Self self : selves) {
        for (int p = self == CallbackForm::SELF_CALLBACK ? -1 : 0; p < argc && !found; ++p) {
          bool reached = false;
          std::vector<CallbackCall> calls = Recorded([&] {
            RValue selfValue = SelfValue(self, ownerObject);
            // (script code reaches the method as a member of what it is
            // called on)
            RValue member = RValue_OfKind(KIND_UNDEFINED);
            if (selfValue.Kind() == KIND_OBJECT && JS_Object_Get(selfValue.pObj, &member, name.c_str()) == 0)
              reached = member.Kind() == KIND_OBJECT && member.pObj == fn;
            RValue_Free(&member);
            if (!reached) return;
            std::vector<RValue> args;
            for (int k = 0; k < argc; ++k) args.push_back(k != p ? Text("e0") : Copy(method_));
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
          });
          if (!reached || calls.empty()) continue;
          CallbackForm f;
          f.owner = owner;
          f.prototype = prototype;
          f.method = name;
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
    KXObjectBase* global = g_GC.globalObject;
    std::vector<std::pair<std::string, KXObjectBase*>> owners;
    {
      CPropertyIterator it(global, 0);
      RValue name;
      while (it.Next(&name)) {
        const char* text = name.GetString();
        RValue member;
        if (text) JS_Object_GetProperty(global, &member, text);
        if (Identifier(text) && member.Kind() == KIND_OBJECT && member.pObj) owners.push_back({text, member.pObj});
        RValue_Free(&name);
      }
    }
    for (const auto& [name, object] : owners) {
      FindMembers(object, object, name, false, forms);
      // (a constructor's prototype is its cell 0)
      const RValue* prototype = JS_IsFunctionObject(object) ? object->PeekSlot(0) : nullptr;
      if (prototype && prototype->Kind() == KIND_OBJECT && prototype->pObj)
        FindMembers(prototype->pObj, object, name, true, forms);
    }
  }

  RValue scriptId_, method_;
  double selfId_ = 0;
  int64_t made_ = 0;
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

// The forms are found in a child process of this program, started by
// CallbackForms(), which runs this test with CORVANTIS_CALLBACK_FORMS_OUT
// naming the file to write: the sweep's game starts in it. Run otherwise,
// the test asks for the forms (and so finds them once per build) and looks
// that both kinds were found.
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
  const std::vector<CallbackForm>& forms = CallbackForms();
  std::string names;
  bool builtin = false, method = false;
  for (const CallbackForm& f : forms) {
    names += " " + f.Name();
    (f.builtin.empty() ? method : builtin) = true;
    EXPECT_FALSE(f.calls.empty()) << f.Name();
  }
  EXPECT_TRUE(builtin) << "no built-in of the registry calls a callback it is given:" << names;
  EXPECT_TRUE(method) << "no method of the standard objects calls a callback it is given:" << names;
  std::printf("callback forms (%zu):%s\n", forms.size(), names.c_str());
  // (the registry's built-ins that are not called, and why)
  for (const sweep::Skipped& s : sweep::kSkipped) std::printf("not called: %s (%s)\n", s.name, s.reason);
  std::printf("not called: action_sleep (waits for the time it is given by design)\n");
}

const std::vector<CallbackForm>& CallbackForms() {
  static std::vector<CallbackForm> forms;
  static bool read = false;
  if (read) return forms;
  read = true;
  const fs::path file = FormsFile();
  // One process finds them; the others wait for its file.
  const std::string lockPath = file.string() + ".lock";
  const int lock = ::open(lockPath.c_str(), O_CREAT | O_RDWR, 0644);
  if (lock >= 0) (void)::flock(lock, LOCK_EX);
  if (!Read(file.string(), &forms)) {
    forms.clear();
    const std::string part = file.string() + ".part";
    std::error_code ec;
    const std::string self = fs::read_symlink("/proc/self/exe", ec).string();
    setenv("CORVANTIS_CALLBACK_FORMS_OUT", part.c_str(), 1);
    const ProgramResult r = RunProgram(
        {self, "--gtest_filter=CallbackForms.AreFoundInTheRegistryAndTheStandardObjects"}, "", 600);
    unsetenv("CORVANTIS_CALLBACK_FORMS_OUT");
    if (r.exitCode == 0 && Read(part, &forms))
      fs::rename(part, file, ec);
    else
      ADD_FAILURE() << "the callback forms were not found (exit " << r.exitCode << "):\n" << r.out << r.err;
  }
  if (lock >= 0) {
    (void)::flock(lock, LOCK_UN);
    (void)::close(lock);
  }
  return forms;
}
