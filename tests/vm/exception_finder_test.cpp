// A finder for script exceptions: a small model of try, catch and finally
// and of how code ends (a throw, a script error raised by a built-in or by
// an instruction, exit, return, break, continue, a throw from a struct's
// valueOf inside a built-in's conversion of its argument), at every depth of
// script calls (by id, as a method bound to a struct or to another instance,
// through script_execute, as the callback of an Array's forEach and the
// comparator of its sort, and as the callback of every built-in and
// standard-object method the runner's registry and standard objects show to
// call one: callback_forms.h), in with-bodies and in the events that script code
// starts (Create through instance_create_depth, Destroy and Clean Up through
// instance_destroy, user events through event_user), makes random programs,
// works out what each prints, and compiles them into games for the game
// builder; the real runner runs them, and every line it prints must be the
// model's, in order, with the model's end (the report of the exception that
// nothing takes, exit code 1), and nothing on its standard error may be a
// sanitizer's report.
//
// The model is the language's: a catch takes a throw of its try's code; a
// finally runs however its try and catch end, and its own end (a throw,
// break, continue, return or exit) replaces theirs; a loop's break and
// continue, and a return, run every finally between them and their target
// first; an event's exit or return ends the event; a Destroy event that
// throws ends the destroy before its Clean Up; forEach calls its callback
// once for each element, and sort compares two elements once. The compiled
// form is what a compiler for the helper built-ins writes: a hook with the
// targets, an unhook on every way out of the try ("@@try_unhook@@"; at the
// start of the catch or finally code in one form, on the try's normal way
// out alone in the other, as docs/authoring.md gives it),
// "@@finish_catch@@" ending a catch's exception, "@@finish_finally@@" ending
// a finally block, and on a way out of a try, catch or finally block that
// skips its end, the finally code written again (and a finally block left
// that way ended with "@@finish_catch@@"). A try with both a catch and a
// finally is one hook with both targets where its catch code cannot throw,
// else a try with the catch inside a try with the finally. Before code ends
// otherwise than by its end it often stores new texts into its arguments
// (the caller's, in an event) and a local, which the calls and the runs
// that end must release once, and only once; the arguments calls pass are
// texts made as the program runs.
//
// Several programs run in one game, one instance's create event each, so
// that what one leaves behind reaches the next; a program whose exception
// nothing takes ends its game and comes last. Each game has its own seed;
// the test runs kCheckedGames games over its shards, and
// CORVANTIS_EXCEPTION_FINDER_GAMES=N runs N.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "callback_forms.h"
#include "gamebuild/game_builder.h"
#include "gamebuild/game_source.h"
#include "support/run_program.h"
#include "support/test_paths.h"
#include "support/text_lines.h"
#include "try_stack_model.h"

namespace {

namespace fs = std::filesystem;

// ---- the model's programs ----------------------------------------------------------

enum Kind { PRINT, PRINT_ARGUMENT, THROW, ERROR, DIVIDE, CONVERSION, CALL, RETURN, EXIT, BREAK, CONTINUE, LOOP, TRY, EVENT, WITH, END_GAME };
// How a call reaches its function: by id, as a method bound to a struct or
// to another instance, through script_execute, as the callback of an
// Array's forEach (one element) or the comparator of its sort (two), or as
// the callback of a form of callback_forms.h (called as often, and with
// arguments that string() gives as, the form's calls say).
enum Via { DIRECT, METHOD, METHOD_OTHER, SCRIPT_EXECUTE, FOR_EACH, SORT, CALLBACK };

// The forms callbacks are given through (CallbackForms()).
const std::vector<CallbackForm>* g_forms = nullptr;
// Those that run the callback during the call, which a try can be around.
std::vector<int> FormsDuringTheCall() {
  std::vector<int> during;
  for (size_t f = 0; g_forms && f < g_forms->size(); ++f)
    if ((*g_forms)[f].driven == CallbackForm::DURING_CALL) during.push_back(int(f));
  return during;
}
// The arguments a statement that ends its code stores into: every one a
// callback of a form may be given.
int StoredArguments() {
  int most = 2;
  if (g_forms)
    for (const CallbackForm& f : *g_forms)
      for (const CallbackCall& c : f.calls) most = std::max(most, std::min(c.count, kCallbackArgumentsRead));
  return most;
}
// The events script code starts: Create (instance_create_depth), Destroy
// and Clean Up (instance_destroy of an instance just made), a user event
// (event_user inside a with over the instance of its object that the room
// places).
enum EventKind { CREATE, DESTROY, USER };

struct Stmt {
  Kind kind = PRINT;
  int id = 0;                 // names its line, its value, its loop counter
  int callee = -1;            // CALL: the function
  Via via = DIRECT;           // CALL
  int form = -1;              // CALL through CALLBACK: the form
  int converter = 0;          // CONVERSION: which built-in converts (real, sqrt, abs)
  bool hasCatch = false, hasFinally = false;
  bool oneHook = false;       // TRY with both: one hook with both targets
  bool unhookAtEnd = false;   // TRY without a catch: unhooked at the end of its try's code, and at the start of its
                              // finally code only where a throw enters it
  bool stores = false;        // THROW, ERROR, DIVIDE, CONVERSION, RETURN, EXIT: new texts stored into arguments and a local first
  EventKind event = CREATE;   // EVENT
  int user = 0;               // EVENT USER: the user event
  std::vector<Stmt> body;     // LOOP, TRY, WITH; EVENT: the event's code (DESTROY: the Destroy event's)
  std::vector<Stmt> handler;  // TRY: the catch; EVENT DESTROY: the Clean Up event's code
  std::vector<Stmt> finalizer;  // TRY: the finally
};
using Block = std::vector<Stmt>;

struct Program {
  int number = 0;
  std::vector<Block> functions;  // function k calls only functions after it
  std::vector<int> arguments;    // how many each function takes (h first)
  Block main;                    // the create event
  bool converts = false;         // some code throws from a conversion
  std::string unhandled;         // what the program throws where no try takes it (a handler's argument)
};

const char* const kConverters[] = {"real", "sqrt", "abs"};
const char* const kVias[] = {"f", "method f", "method of an instance f", "script_execute f", "forEach f", "sort f"};
const char kDivideMessage[] = "DoDiv :: Divide by zero";

std::string ThrownText(const Program& p, int id) { return "v" + std::to_string(p.number) + "_" + std::to_string(id); }
std::string ErrorText(const Program& p, int id) { return "fail" + std::to_string(p.number) + "_" + std::to_string(id) + "."; }
std::string Tag(const Program& p) { return "[P" + std::to_string(p.number) + "] "; }

// The program as the language writes it, for a report.
void Write(const Block& b, int depth, std::string& out);
void Write(const Stmt& s, int depth, std::string& out) {
  const std::string pad(size_t(depth) * 2, ' ');
  const std::string n = std::to_string(s.id);
  const std::string stored = s.stores ? "store; " : "";
  switch (s.kind) {
    case PRINT: out += pad + "print s" + n + "\n"; break;
    case PRINT_ARGUMENT: out += pad + "print a" + n + " argument1\n"; break;
    case THROW: out += pad + stored + "throw v_" + n + "\n"; break;
    case ERROR: out += pad + stored + "error fail_" + n + "\n"; break;
    case DIVIDE: out += pad + stored + "1 div 0\n"; break;
    case CONVERSION: out += pad + stored + std::string(kConverters[s.converter]) + "(h) throws v_" + n + "\n"; break;
    case CALL:
      if (s.via == CALLBACK) out += pad + "callback of " + (*g_forms)[size_t(s.form)].Name() + " f";
      else out += pad + kVias[s.via];
      out += std::to_string(s.callee) + "()\n";
      break;
    case RETURN: out += pad + stored + "return\n"; break;
    case EXIT: out += pad + stored + "exit\n"; break;
    case BREAK: out += pad + "break\n"; break;
    case CONTINUE: out += pad + "continue\n"; break;
    case END_GAME: out += pad + "game_end()\n"; break;
    case LOOP:
      out += pad + "loop " + n + " (2 rounds) {\n";
      Write(s.body, depth + 1, out);
      out += pad + "}\n";
      break;
    case WITH:
      out += pad + "with (the plain instance) {\n";
      Write(s.body, depth + 1, out);
      out += pad + "}\n";
      break;
    case EVENT:
      if (s.event == CREATE) out += pad + "create event " + n + " {\n";
      if (s.event == DESTROY) out += pad + "destroy event " + n + " {\n";
      if (s.event == USER) out += pad + "user event " + std::to_string(s.user) + " (" + n + ") {\n";
      Write(s.body, depth + 1, out);
      if (s.event == DESTROY) {
        out += pad + "} clean up {\n";
        Write(s.handler, depth + 1, out);
      }
      out += pad + "}\n";
      break;
    case TRY:
      out += pad + "try " + n + (s.oneHook ? " (one hook)" : "") + (s.unhookAtEnd ? " (unhooked at its end)" : "") +
             " {\n";
      Write(s.body, depth + 1, out);
      if (s.hasCatch) {
        out += pad + "} catch (e) { print c" + n + " e\n";
        Write(s.handler, depth + 1, out);
      }
      if (s.hasFinally) {
        out += pad + "} finally {\n";
        Write(s.finalizer, depth + 1, out);
      }
      out += pad + "}\n";
      break;
  }
}
void Write(const Block& b, int depth, std::string& out) {
  for (const Stmt& s : b) Write(s, depth, out);
}
std::string Written(const Program& p) {
  std::string out = "program " + std::to_string(p.number) + "\n";
  for (size_t k = 0; k < p.functions.size(); ++k) {
    out += "function f" + std::to_string(k) + "(" + std::to_string(p.arguments[k]) + " arguments) {\n";
    Write(p.functions[k], 1, out);
    out += "}\n";
  }
  out += "event {\n";
  Write(p.main, 1, out);
  return out + "}\n";
}

// ---- what a program does ---------------------------------------------------------

struct Completion {
  enum Type { NORMAL, BREAK, CONTINUE, RETURN, THROW } type = NORMAL;
  bool error = false;  // a script error (else a thrown text)
  std::string text;    // the thrown text, or the error's message
};

// The texts the code makes: a call's arguments ("a" and the position), the
// elements of a callback's array ("e" and the position), what a statement
// stores into argument 1 ("x" and its id), argument 0 ("y") and every other
// argument a callback may be given ("z", the position and its id), and into
// a local ("w").
std::string Made(const std::string& a, int n) { return a + std::to_string(n); }

class Model {
 public:
  Model(const Program& p, std::vector<std::string>& lines) : p_(p), lines_(lines) {}
  // The create event's code: no arguments.
  Completion RunEvent(const Block& b) {
    args_.clear();
    return Run(b);
  }

 private:
  Completion Run(const Block& b) {
    for (const Stmt& s : b) {
      Completion c = Run(s);
      if (c.type != Completion::NORMAL) return c;
    }
    return {};
  }

  // What a statement that ends its code stores first.
  void Store(const Stmt& s) {
    if (!s.stores) return;
    if (args_.size() > 1) args_[1] = Made("x", s.id);
    if (!p_.converts && !args_.empty()) args_[0] = Made("y", s.id);
    for (size_t i = 2; i < args_.size() && int(i) < StoredArguments(); ++i)
      args_[i] = Made("z" + std::to_string(i) + "_", s.id);
  }

  // The arguments of each call a call statement makes of its function: h
  // or texts made as the call is made; a callback of forEach gets the
  // element, its index and the array, a comparator the two elements, the
  // callback of a form what its calls say (as many as the function declares
  // at least, those past the form's undefined).
  std::vector<std::vector<std::string>> CallArguments(const Stmt& s) const {
    std::vector<std::string> given;
    if (s.via == FOR_EACH) return {{p_.converts ? "h" : Made("e", 0), "0", "the array"}};
    // (the sort's one comparison: the later element with the first)
    if (s.via == SORT) return {{p_.converts ? "h" : Made("e", 1), Made("e", 0)}};
    if (s.via == CALLBACK) {
      std::vector<std::vector<std::string>> calls;
      for (const CallbackCall& c : (*g_forms)[size_t(s.form)].calls) {
        std::vector<std::string> args = c.texts;
        // (the report of an error no try takes hands its handler what was thrown)
        for (std::string& a : args)
          if (a == kUnhandledThrown) a = p_.unhandled;
        args.resize(size_t(std::max(c.count, p_.arguments[size_t(s.callee)])), "undefined");
        calls.push_back(std::move(args));
      }
      return calls;
    }
    for (int i = 0; i < p_.arguments[size_t(s.callee)]; ++i) given.push_back(i == 0 && p_.converts ? "h" : Made("a", i));
    return {given};
  }

  // An event started by the code: it runs with copies of the code's
  // arguments, and where it ends without an exception its code's stores
  // into them come back to the code.
  Completion RunStarted(const Block& b) {
    const std::vector<std::string> before = args_;
    Completion c = Run(b);
    if (c.type == Completion::THROW) args_ = before;
    return c;
  }

  Completion Run(const Stmt& s) {
    switch (s.kind) {
      case PRINT: lines_.push_back(Tag(p_) + "s" + std::to_string(s.id)); return {};
      case PRINT_ARGUMENT:
        lines_.push_back(Tag(p_) + "a" + std::to_string(s.id) + " " + (args_.size() > 1 ? args_[1] : "undefined"));
        return {};
      case THROW:
      case CONVERSION: Store(s); return {Completion::THROW, false, ThrownText(p_, s.id)};
      case ERROR: Store(s); return {Completion::THROW, true, ErrorText(p_, s.id)};
      case DIVIDE: Store(s); return {Completion::THROW, true, kDivideMessage};
      case CALL:
        for (std::vector<std::string>& caller : CallArguments(s)) {
          caller.swap(args_);
          Completion c = Run(p_.functions[size_t(s.callee)]);
          caller.swap(args_);
          if (c.type == Completion::THROW) return c;
        }
        return {};
      case EVENT: {
        // (an event's exit or return ends the event; its exception goes
        // on, and a Destroy event's ends the destroy before its Clean Up)
        Completion c = RunStarted(s.body);
        if (c.type == Completion::THROW) return c;
        if (s.event == DESTROY) {
          c = RunStarted(s.handler);
          if (c.type == Completion::THROW) return c;
        }
        return {};
      }
      case WITH: return Run(s.body);
      case RETURN:
      case EXIT: Store(s); return {Completion::RETURN, false, ""};
      case BREAK: return {Completion::BREAK, false, ""};
      case CONTINUE: return {Completion::CONTINUE, false, ""};
      case END_GAME: return {};
      case LOOP:
        for (int round = 0; round < 2; ++round) {
          Completion c = Run(s.body);
          if (c.type == Completion::BREAK) break;
          if (c.type != Completion::NORMAL && c.type != Completion::CONTINUE) return c;
        }
        return {};
      case TRY: {
        Completion c = Run(s.body);
        if (c.type == Completion::THROW && s.hasCatch) {
          lines_.push_back(Tag(p_) + "c" + std::to_string(s.id) + " " + c.text);
          c = Run(s.handler);
        }
        if (s.hasFinally) {
          Completion f = Run(s.finalizer);
          if (f.type != Completion::NORMAL) return f;
        }
        return c;
      }
    }
    return {};
  }
  const Program& p_;
  std::vector<std::string>& lines_;
  std::vector<std::string> args_;  // the running code's arguments
};

// ---- random programs -------------------------------------------------------------

class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}

  // A program that converts gives h as the first argument of its calls,
  // which a form gives as it will: its calls through a form go through
  // forEach instead.
  static void NoFormsWhereConverting(Block& b) {
    for (Stmt& s : b) {
      if (s.kind == CALL && s.via == CALLBACK) s.via = FOR_EACH;
      NoFormsWhereConverting(s.body);
      NoFormsWhereConverting(s.handler);
      NoFormsWhereConverting(s.finalizer);
    }
  }

  Program Make(int number) {
    Program p;
    p.number = number;
    next_ = 0;
    const int functions = Below(4);
    p.functions.resize(size_t(functions));
    for (int k = 0; k < functions; ++k) p.arguments.push_back(Below(3));
    for (int k = functions - 1; k >= 0; --k) {
      left_ = 12;
      p.functions[size_t(k)] = List({false, false, k + 1, functions}, 0);
    }
    left_ = 24;
    p.main = List({false, false, 0, functions}, 0);
    p.converts = Converts(p.main);
    for (const Block& f : p.functions) p.converts = p.converts || Converts(f);
    if (p.converts) {
      NoFormsWhereConverting(p.main);
      for (Block& f : p.functions) NoFormsWhereConverting(f);
    }
    return p;
  }

 private:
  // What a list is: code that a throw mostly ends (a try's), a finally's
  // (tries inside it mostly), or any other.
  enum Role { ANY, TRY_CODE, FINALLY_CODE };
  struct Context {
    bool inLoop;
    bool noThrow;    // the catch code of a one-hook try: nothing in it may throw
    int firstCallee, functionCount;  // the functions it may call
    Role role = ANY;
  };
  int Below(int n) { return int(rng_() % uint32_t(n)); }
  bool Chance(int percent) { return Below(100) < percent; }

  // A few statements that end normally, then, often, one that ends the
  // list otherwise (so that little code is left unreached).
  Block List(const Context& c, int depth) {
    Block b;
    const int n = 1 + Below(3);
    for (int i = 0; i < n && left_ > 0; ++i) b.push_back(Plain(c, depth));
    if (Chance(c.role == TRY_CODE ? 75 : 55)) {
      Stmt s;
      if (Tail(c, s)) b.push_back(std::move(s));
    }
    return b;
  }

  Stmt Plain(const Context& c, int depth) {
    --left_;
    Stmt s;
    s.id = next_++;
    const bool canCall = !c.noThrow && c.firstCallee < c.functionCount;
    const bool canNest = depth < 4 && left_ >= 2;
    // (the code of an event or a with-body is no loop's: break and
    // continue stay inside it)
    const Context inside{false, c.noThrow, c.firstCallee, c.functionCount};
    const int r = Below(100);
    if (r < 15 && canCall) {
      s.kind = CALL;
      s.callee = c.firstCallee + Below(c.functionCount - c.firstCallee);
      const int via = Below(10);
      s.via = via < 5 ? DIRECT : Via(via - 4);
      // half of the callbacks go through a form of those found
      // (one whose callback runs during the call)
      const std::vector<int> during = FormsDuringTheCall();
      if ((s.via == FOR_EACH || s.via == SORT) && !during.empty() && Chance(50)) {
        s.via = CALLBACK;
        s.form = during[size_t(Below(int(during.size())))];
      }
    } else if (r < 21 && canNest) {
      s.kind = EVENT;
      s.event = EventKind(Below(3));
      s.user = Below(16);
      s.body = List(inside, depth + 1);
      if (s.event == DESTROY) s.handler = List(inside, depth + 1);
    } else if (r < 25 && canNest) {
      s.kind = WITH;
      s.body = List(inside, depth + 1);
    } else if (r < 32 && canNest) {
      s.kind = LOOP;
      s.body = List({true, c.noThrow, c.firstCallee, c.functionCount}, depth + 1);
    } else if (r < (c.role == FINALLY_CODE ? 85 : 67) && canNest) {
      s.kind = TRY;
      const int form = Below(10);
      s.hasCatch = form < 7;
      s.hasFinally = form >= 4;
      s.unhookAtEnd = !s.hasCatch && Chance(50);
      s.body = List({c.inLoop, c.noThrow, c.firstCallee, c.functionCount, TRY_CODE}, depth + 1);
      if (s.hasCatch) {
        s.oneHook = s.hasFinally && Chance(50);
        s.handler = List({c.inLoop, c.noThrow || s.oneHook, c.firstCallee, c.functionCount}, depth + 1);
      }
      if (s.hasFinally)
        s.finalizer = List({c.inLoop, c.noThrow, c.firstCallee, c.functionCount, FINALLY_CODE}, depth + 1);
    } else {
      s.kind = Chance(20) ? PRINT_ARGUMENT : PRINT;
    }
    return s;
  }

  // A statement that ends the list's code otherwise than by its end; false
  // when none may stand there.
  bool Tail(const Context& c, Stmt& s) {
    for (int tries = 0; tries < 8; ++tries) {
      const int r = c.role == TRY_CODE && Chance(50) ? Below(52) : Below(100);
      if (r < 28) s.kind = THROW;
      else if (r < 33) s.kind = ERROR;
      else if (r < 36) s.kind = DIVIDE;
      else if (r < 52) s.kind = CONVERSION;
      else if (r < 64) s.kind = RETURN;
      else if (r < 74) s.kind = EXIT;
      else if (r < 88) s.kind = BREAK;
      else s.kind = CONTINUE;
      const bool throws = s.kind == THROW || s.kind == ERROR || s.kind == DIVIDE || s.kind == CONVERSION;
      if (c.noThrow && throws) continue;
      if ((s.kind == BREAK || s.kind == CONTINUE) && !c.inLoop) continue;
      s.id = next_++;
      s.converter = Below(3);
      s.stores = s.kind != BREAK && s.kind != CONTINUE && Chance(50);
      return true;
    }
    return false;
  }

  static bool Converts(const Block& b) {
    for (const Stmt& s : b)
      if (s.kind == CONVERSION || Converts(s.body) || Converts(s.handler) || Converts(s.finalizer)) return true;
    return false;
  }

  std::mt19937 rng_;
  int next_ = 0;
  int left_ = 0;
};

// ---- the compiled form ---------------------------------------------------------------

class Compiler {
 public:
  explicit Compiler(const Program& p) : p_(p) {}

  // The code blocks, scripts and objects of the program: the events' first,
  // the scripts', then the program's own.
  std::string Source() {
    std::string out;
    const std::string n = std::to_string(p_.number);
    for (size_t k = 0; k < p_.functions.size(); ++k) {
      const std::string name = "f" + n + "_" + std::to_string(k);
      // (each script's body runs once as the game starts, with no instance)
      out += CodeBlock(name + "_code", p_.arguments[k], p_.functions[k],
                       "  push.v $instance_count$ imm=-1\n  conv.v.b\n  bf end_of_code\n", "end_of_code:\n  exit\n");
      out += "script " + name + " " + name + "_code\n\n";
    }
    std::string prologue;
    if (p_.converts) {
      // h = {valueOf: method({}, converter_value_of)}
      prologue = "  push.v $converter_value_of$\n  call.i @@NewObject@@ imm=0\n  call.i method imm=2\n"
                 "  push.s \"valueOf\"\n  conv.s.v\n  call.i @@NewObject@@ imm=2\n  pop.v.v $h$ imm=-5\n";
    }
    out += CodeBlock("main" + n, 0, p_.main, prologue, "");
    out += "\nobject obj" + n + "\n  event create main" + n + "\nend\n\n";
    return events_ + out;
  }
  // The objects of the program's user events, whose instances the room
  // places before the programs' own.
  const std::vector<std::string>& Placed() const { return placed_; }

 private:
  // What encloses the code being written, innermost last.
  enum Level { IN_TRY, IN_CATCH, IN_FINALLY, IN_LOOP, IN_WITH };
  struct Enclosing {
    Level level;
    const Stmt* s;
    std::string next, end;  // IN_LOOP: the labels of continue and break
  };
  using Context = std::vector<Enclosing>;

  // The code block `name` of `b` that declares `arguments` (what is being
  // written meanwhile is kept aside).
  std::string CodeBlock(const std::string& name, int arguments, const Block& b, const std::string& prologue,
                        const std::string& epilogue) {
    std::string code;
    std::vector<std::string> locals;
    code.swap(code_);
    locals.swap(locals_);
    const int savedArguments = arguments_;
    arguments_ = arguments;
    Emit(b, {});
    code.swap(code_);
    locals.swap(locals_);
    arguments_ = savedArguments;
    std::string block = "code " + name + (arguments > 0 ? " args " + std::to_string(arguments) : "") + " locals e v w a o";
    for (const std::string& local : locals) block += " " + local;
    return block + "\n" + prologue + code + epilogue + "end\n";
  }
  void Line(const std::string& l) { code_ += "  " + l + "\n"; }
  std::string Label() { return "l" + std::to_string(labels_++); }
  void Place(const std::string& label) { code_ += label + ":\n"; }
  void Call(const std::string& f, int argc) { Line("call.i " + f + " imm=" + std::to_string(argc)); }
  void Drop() { Line("popz.v"); }
  void Helper(const std::string& f) {
    Call(f, 0);
    Drop();
  }
  // An int32 constant (or a label's place) pushed as a value.
  void Value(const std::string& k) {
    Line("push.i " + k);
    Line("conv.i.v");
  }
  // The text a + b made as the code runs (a string of its own, counted).
  void NewText(const std::string& a, const std::string& b) {
    Line("push.s \"" + a + "\"");
    Line("conv.s.v");
    Line("push.s \"" + b + "\"");
    Line("conv.s.v");
    Line("add.v.v");
  }
  // A call of `f` with one text; its result dropped.
  void WithText(const std::string& f, const std::string& text) {
    Line("push.s \"" + text + "\"");
    Line("conv.s.v");
    Call(f, 1);
    Drop();
  }
  void Show(const std::string& text) { WithText("show_debug_message", text); }
  // A new instance of the event's `object`, its id pushed.
  void NewInstance(const std::string& object) {
    Line("push.v $" + object + "$");
    Value("0");
    Value("0");
    Value("0");
    Call("instance_create_depth", 4);
  }
  void Emit(const std::vector<Stmt>& b, const Context& c) {
    for (const Stmt& s : b) One(s, c);
  }

  // Every way out of the enclosing statements up to `depth` (exclusive) of
  // `c`: each try left runs its finally code, each finally left ends, each
  // with-statement left ends.
  void Leave(const Context& c, size_t depth) {
    for (size_t i = c.size(); i-- > depth;) {
      const Enclosing& e = c[i];
      if (e.level == IN_LOOP) continue;
      if (e.level == IN_WITH) {
        Line("popenv types=0xf0");
        continue;
      }
      const Context outside(c.begin(), c.begin() + std::ptrdiff_t(i));
      if (e.level == IN_FINALLY) {
        Helper("@@finish_catch@@");
        continue;
      }
      if (e.level == IN_TRY) Helper("@@try_unhook@@");
      // (the catch of a one-hook try: its exception has ended; a catch
      // inside a try with the finally: the finally is that try's)
      if (e.s->hasFinally && (e.level == IN_TRY || e.s->oneHook)) FinallyAgain(*e.s, outside);
    }
  }
  void FinallyAgain(const Stmt& s, Context outside) {
    outside.push_back({IN_FINALLY, &s, "", ""});
    Emit(s.finalizer, outside);
    Helper("@@finish_finally@@");
  }

  // New texts in a local and in the arguments (the running code's, or, in
  // an event, its caller's; a store past the count is dropped). Argument 0
  // holds h where some code converts it.
  void Stores(const Stmt& s) {
    if (!s.stores) return;
    const std::string id = std::to_string(s.id);
    NewText("w", id);
    Line("pop.v.v $w$ imm=-7");
    NewText("x", id);
    Line("pop.v.v $argument1$ imm=-1");
    if (!p_.converts) {
      NewText("y", id);
      Line("pop.v.v $argument0$ imm=-1");
    }
    for (int i = 2; i < StoredArguments(); ++i) {
      NewText("z" + std::to_string(i) + "_", id);
      Line("pop.v.v $argument" + std::to_string(i) + "$ imm=-1");
    }
  }

  // The arguments of a call of function `callee`, the last pushed first: h
  // (where there is one), then texts made as the call is made.
  void Arguments(int n) {
    for (int i = n - 1; i >= 0; --i) {
      if (i == 0 && p_.converts) Line("push.v $h$ imm=-5");
      else NewText("a", std::to_string(i));
    }
  }

  void CallStatement(const Stmt& s) {
    const std::string f = "f" + std::to_string(p_.number) + "_" + std::to_string(s.callee);
    const int n = p_.arguments[size_t(s.callee)];
    switch (s.via) {
      case DIRECT:
        Arguments(n);
        Call(f, n);
        break;
      case METHOD:
      case METHOD_OTHER:
        Arguments(n);
        Call("@@Global@@", 0);  // the self value
        Line("push.v $" + f + "$");
        if (s.via == METHOD) Call("@@NewObject@@", 0);
        else Line("push.v $plain$ imm=-5");
        Call("method", 2);
        Line("call.v imm=" + std::to_string(n));
        break;
      case SCRIPT_EXECUTE:
        Arguments(n);
        Line("push.v $" + f + "$");
        Call("script_execute", n + 1);
        break;
      case FOR_EACH:
      case SORT: {
        // a = new Array(elements); a.forEach(method({}, f)) or a.sort(...):
        // the elements are the callback's first arguments
        const int elements = s.via == FOR_EACH ? 1 : 2;
        // (the elements, the last pushed first; the callback's first
        // argument is h where some code converts it: forEach's element,
        // the sort's later element, which it compares with the first)
        for (int i = elements - 1; i >= 0; --i) {
          if (i == elements - 1 && p_.converts) Line("push.v $h$ imm=-5");
          else NewText("e", std::to_string(i));
        }
        Call("@@NewArray@@", elements);
        Line("pop.v.v $a$ imm=-7");
        Line("push.v $" + f + "$");
        Call("@@NewObject@@", 0);
        Call("method", 2);
        Line("push.v $a$ imm=-7");  // the self value
        Line("push.v $a$ imm=-7");
        Line(std::string("push.v $") + (s.via == FOR_EACH ? "forEach" : "sort") + "$ imm=-9");
        Line("call.v imm=1");
        break;
      }
      case CALLBACK: FormCall((*g_forms)[size_t(s.form)], f); break;
    }
    Drop();
  }

  // The call of a form with f as its callback (a method bound to a new
  // struct, or f's id), its other arguments texts "e0" (a method's) or 0 (a
  // built-in's); a method is called as a member of what the form calls it
  // on, made as the form says (in local a).
  void FormCall(const CallbackForm& form, const std::string& f) {
    const auto callback = [&] {
      Line("push.v $" + f + "$");
      if (form.scriptId) return;
      Call("@@NewObject@@", 0);
      Call("method", 2);
    };
    const bool method = form.builtin.empty();
    if (method) {
      switch (form.self) {
        case CallbackForm::SELF_ARRAY:
          NewText("e", "1");
          NewText("e", "0");
          Call("@@NewArray@@", 2);
          break;
        case CallbackForm::SELF_STRING:
          NewText("e0", "e1");
          Line("push.v $" + form.owner + "$ imm=-11");
          Call("@@new@@", 2);
          break;
        case CallbackForm::SELF_STRUCT: Call("@@NewObject@@", 0); break;
        case CallbackForm::SELF_CALLBACK: callback(); break;
        case CallbackForm::SELF_OWNER: Line("push.v $" + form.owner + "$ imm=-11"); break;
      }
      Line("pop.v.v $a$ imm=-7");
    }
    // (a built-in's other arguments: one value the form's maker makes, in local o)
    const CallbackArgument* made = nullptr;
    for (int k = 0; k < int(form.others.size()); ++k)
      if (k != form.position && !form.others[size_t(k)].maker.empty()) made = &form.others[size_t(k)];
    if (made) {
      for (int k = 0; k < made->argc; ++k) Value(std::to_string(int(made->arg)));
      Call(made->maker, made->argc);
      Line("pop.v.v $o$ imm=-7");
    }
    for (int k = form.argc - 1; k >= 0; --k) {
      if (k == form.position) callback();
      else if (method) NewText("e", "0");
      else if (made) Line("push.l.v $o$ imm=-7");
      else Value("0");
    }
    if (!method) {
      Call(form.builtin, form.argc);
      if (form.views) {
        // views on, view k visible and showing other argument k as its camera
        Value("1");
        Line("pop.v.v $view_enabled$ imm=-1");
        for (int k = 0; k < form.argc && k < 8; ++k) {
          if (k == form.position) continue;
          Value("1");
          Value(std::to_string(k));
          Call("view_set_visible", 2);
          Drop();
          if (made) Line("push.l.v $o$ imm=-7");
          else Value("0");
          Value(std::to_string(k));
          Call("view_set_camera", 2);
          Drop();
        }
      }
      return;
    }
    Line("push.v $a$ imm=-7");  // the self value
    Line("push.v $a$ imm=-7");
    Line("push.v $" + form.method + "$ imm=-9");
    Line("call.v imm=" + std::to_string(form.argc));
  }

  // An event's code block, its object, and the statement that starts it.
  void EventStatement(const Stmt& s) {
    // (a statement whose code is written again, in a finally on a way out,
    // gets objects of its own there)
    const std::string name = "e" + std::to_string(p_.number) + "_" + std::to_string(s.id) + "_" + std::to_string(events_written_++);
    std::string object = "object obj_" + name + "\n";
    // (an event's code declares no arguments: it reads its caller's)
    const auto block = [&](const std::string& code, const Block& b) { events_ += CodeBlock(code, 0, b, "", ""); };
    if (s.event == CREATE) {
      block(name + "_create", s.body);
      object += "  event create " + name + "_create\n";
    } else if (s.event == DESTROY) {
      block(name + "_destroy", s.body);
      block(name + "_clean_up", s.handler);
      object += "  event 1 " + name + "_destroy\n  event 12 " + name + "_clean_up\n";
    } else {
      block(name + "_user", s.body);
      object += "  event 7 " + std::to_string(10 + s.user) + " " + name + "_user\n";
    }
    events_ += object + "end\n\n";
    if (s.event == CREATE) {
      NewInstance("obj_" + name);
      Drop();
    } else if (s.event == DESTROY) {
      NewInstance("obj_" + name);
      Call("instance_destroy", 1);
      Drop();
    } else {
      // with (obj_e...) event_user(k): the room places its instance
      const std::string body = Label(), end = Label();
      placed_.push_back("obj_" + name);
      Line("push.v $obj_" + name + "$");
      Line("conv.v.i");
      Line("pushenv " + end);
      Place(body);
      Value(std::to_string(s.user));
      Call("event_user", 1);
      Drop();
      Place(end);
      Line("popenv " + body);
    }
  }

  void One(const Stmt& s, const Context& c) {
    const std::string id = std::to_string(s.id);
    switch (s.kind) {
      case PRINT: Show(Tag(p_) + "s" + id); break;
      case PRINT_ARGUMENT:
        // show(tag + string(argument1))
        Line("push.s \"" + Tag(p_) + "a" + id + " \"");
        Line("conv.s.v");
        Line("push.v $argument1$ imm=-1");
        Call("string", 1);
        Line("add.v.v");
        Call("show_debug_message", 1);
        Drop();
        break;
      case THROW:
        Stores(s);
        WithText("@@throw@@", ThrownText(p_, s.id));
        break;
      case ERROR:
        Stores(s);
        WithText("testFailed", ErrorText(p_, s.id));
        break;
      case DIVIDE:
        Stores(s);
        Line("push.i 1");
        Line("push.i 0");
        Line("div.i.i");
        Line("popz.i");
        break;
      case CONVERSION:
        Stores(s);
        Line("push.s \"" + ThrownText(p_, s.id) + "\"");
        Line("conv.s.v");
        Line("pop.v.v $thrown$ imm=-5");
        // (a function's first argument is h)
        Line(arguments_ > 0 ? "push.v $argument0$ imm=-15" : "push.v $h$ imm=-5");
        Call(kConverters[s.converter], 1);
        Drop();
        break;
      case CALL: CallStatement(s); break;
      case EVENT: EventStatement(s); break;
      case END_GAME: Helper("game_end"); break;
      case WITH: {
        // with (the plain instance) { body }
        const std::string body = Label(), end = Label();
        Line("push.v $plain$ imm=-5");
        Line("conv.v.i");
        Line("pushenv " + end);
        Place(body);
        Context inside = c;
        inside.push_back({IN_WITH, &s, "", ""});
        Emit(s.body, inside);
        Place(end);
        Line("popenv " + body);
        break;
      }
      case RETURN:
      case EXIT:
        Stores(s);
        Leave(c, 0);
        if (s.kind == EXIT) {
          Line("exit");
        } else {
          Value("0");
          Line("ret.v");
        }
        break;
      case BREAK:
      case CONTINUE: {
        size_t loop = c.size();
        while (loop-- > 0 && c[loop].level != IN_LOOP) {
        }
        Leave(c, loop + 1);
        Line("b " + (s.kind == BREAK ? c[loop].end : c[loop].next));
        break;
      }
      case LOOP: {
        const std::string counter = "i" + id, head = Label(), next = Label(), end = Label();
        locals_.push_back(counter);
        Value("0");
        Line("pop.v.v $" + counter + "$ imm=-7");
        Place(head);
        Line("push.l.v $" + counter + "$ imm=-7");
        Line("push.i 2");
        Line("set.i.v mode=1");
        Line("bf " + end);
        Context inside = c;
        inside.push_back({IN_LOOP, &s, next, end});
        Emit(s.body, inside);
        Place(next);
        Line("push.l.v $" + counter + "$ imm=-7");
        Line("push.i 1");
        Line("add.i.v");
        Line("pop.v.v $" + counter + "$ imm=-7");
        Line("b " + head);
        Place(end);
        break;
      }
      case TRY:
        if (s.hasCatch && s.hasFinally && !s.oneHook) {
          // try { try { body } catch (e) { ... } } finally { ... }
          Stmt inner = s;
          inner.hasFinally = false;
          inner.finalizer.clear();
          Stmt outer = s;
          outer.hasCatch = false;
          outer.handler.clear();
          outer.body = {inner};
          Try(outer, c);
        } else {
          Try(s, c);
        }
        break;
    }
  }

  void Try(const Stmt& s, const Context& c) {
    const std::string catchAt = Label(), finallyAt = Label(), end = Label();
    Value(s.hasFinally ? "&" + finallyAt : std::string("-1"));
    Value(s.hasCatch ? "&" + catchAt : std::string("-1"));
    Call("@@try_hook@@", 2);
    Drop();
    Context inside = c;
    inside.push_back({IN_TRY, &s, "", ""});
    Emit(s.body, inside);
    const std::string finallyCode = Label();
    if (!s.hasCatch) {
      // the try's normal way runs on into the finally code with a value,
      // unhooked there or here (then past the throw's unhook)
      if (s.unhookAtEnd) Helper("@@try_unhook@@");
      Value("0");
      if (s.unhookAtEnd) Line("b " + finallyCode);
    } else {
      Helper("@@try_unhook@@");
      if (s.hasFinally) {
        Value("0");
        Line("b " + finallyAt);
      } else {
        Line("b " + end);
      }
      Place(catchAt);
      Line("pop.v.v $e$ imm=-7");
      Helper("@@try_unhook@@");
      Helper("@@finish_catch@@");
      // print the thrown text, or a script error's message
      const std::string text = Label(), shown = Label();
      Line("push.s \"" + Tag(p_) + "c" + std::to_string(s.id) + " \"");
      Line("conv.s.v");
      Line("push.l.v $e$ imm=-7");
      Call("is_struct", 1);
      Line("conv.v.b");
      Line("bf " + text);
      Line("push.l.v $e$ imm=-7");
      Line("push.v $message$ imm=-9");
      Line("b " + shown);
      Place(text);
      Line("push.l.v $e$ imm=-7");
      Place(shown);
      Line("add.v.v");
      Call("show_debug_message", 1);
      Drop();
      Context inCatch = c;
      inCatch.push_back({IN_CATCH, &s, "", ""});
      Emit(s.handler, inCatch);
      if (s.hasFinally) {
        Value("0");
      }
    }
    if (s.hasFinally) {
      Place(finallyAt);
      if (!s.hasCatch) Helper("@@try_unhook@@");
      Place(finallyCode);
      Line("pop.v.v $v$ imm=-7");
      Context inFinally = c;
      inFinally.push_back({IN_FINALLY, &s, "", ""});
      Emit(s.finalizer, inFinally);
      Helper("@@finish_finally@@");
    }
    Place(end);
  }

  const Program& p_;
  std::string code_;
  std::string events_;  // the events' code blocks and objects
  std::vector<std::string> placed_;  // the objects whose instance the room places
  std::vector<std::string> locals_;
  int arguments_ = 0;  // of the code being written
  int labels_ = 0;
  int events_written_ = 0;
};

// The script whose code is h's valueOf: it throws global `thrown`. The
// plain instance that with-statements visit and methods are bound to (the
// room places it first; global `plain` is its id).
const char kCommon[] = R"(code converter_value_of_code
  push.v $instance_count$ imm=-1
  conv.v.b
  bf converter_at_start
  push.v $thrown$ imm=-5
  call.i @@throw@@ imm=1
  popz.v
converter_at_start:
  exit
end
script converter_value_of converter_value_of_code

code plain_create
  push.v $id$ imm=-1
  pop.v.v $plain$ imm=-5
end

object obj_plain
  event create plain_create
end

)";

// ---- games ------------------------------------------------------------------------

struct Planned {
  Program program;
  std::vector<std::string> lines;
  Completion end;
};

// What a sanitizer writes when it finds something (AddressSanitizer,
// LeakSanitizer, UndefinedBehaviorSanitizer).
bool SanitizerReport(const std::string& err) {
  return err.find("Sanitizer") != std::string::npos || err.find("runtime error:") != std::string::npos;
}

// How a game ended, as a model says it must.
struct Ending {
  bool uncaught = false;  // ended by an exception nothing took (exit code 1), whose report names `report`
  std::string report;
};

// Builds the game of `source` and runs it; what the runner did otherwise
// than `expected` lines (those it prints that start with "[") and the
// `ending` say, or "" when nothing. A game that prints more than a few
// megabytes, or runs longer than `seconds`, has failed. `written` tells the
// programs around a line refused or a line where the lines part.
std::string RunGame(const std::string& source, const std::vector<std::string>& expected, const Ending& ending,
                    int game, int seconds, const std::function<std::string(const std::string& line)>& written,
                    bool frames = false) {
  const fs::path dir =
      fs::temp_directory_path() / ("exception_finder_" + std::to_string(game) + "_" + std::to_string(TestPaths_ProcessId()));
  fs::create_directories(dir);
  gamebuild::GameBuilder builder;
  gamebuild::SourceError error;
  gamebuild::SourceChecks checks;
  checks.calls = true;
  std::string problem;
  if (!gamebuild::ParseGameSource(source, dir.string(), builder, &error, checks)) {
    problem = "the builder refused line " + std::to_string(error.line) + ": " + error.message;
  } else if (!gamebuild::WriteFile((dir / "data.win").string(), builder.Build())) {
    problem = "cannot write the game";
  }
  ProgramResult r;
  if (problem.empty()) {
    const char* home = std::getenv("XDG_DATA_HOME");
    const std::string savedHome = home ? home : "";
    setenv("XDG_DATA_HOME", dir.c_str(), 1);
    // (a headless run ends once the room has started; a game whose code
    // runs in frames runs windowed, its errors reported without a dialog)
    r = RunProgram({TestPaths_Runner(), "-game", (dir / "data.win").string(), frames ? "-noerrors" : "-headless"},
                   dir.string(), seconds, nullptr, 4 << 20);
    if (home) setenv("XDG_DATA_HOME", savedHome.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
  }
  fs::remove_all(dir);
  if (!problem.empty()) {
    // the code block around the line refused
    const std::vector<std::string> lines = TextLines(source);
    const size_t at = size_t(error.line > 0 ? error.line - 1 : 0);
    size_t from = at < lines.size() ? at : lines.size();
    while (from > 0 && lines[from - 1].rfind("code ", 0) != 0) --from;
    if (from > 0) --from;
    for (size_t i = from; i < lines.size() && i <= at + 3; ++i) problem += "\n" + lines[i];
    return problem + "\n" + written(error.message);
  }

  std::vector<std::string> printed;
  for (const std::string& l : TextLines(r.out))
    if (!l.empty() && l[0] == '[') printed.push_back(l);
  std::string why;
  if (SanitizerReport(r.err)) why = "a sanitizer reported";
  else if (r.timedOut) why = "the game did not end";
  else if (r.outputCut) why = "the game printed without end";
  else if (r.exitCode != (ending.uncaught ? 1 : 0)) why = "exit code " + std::to_string(r.exitCode);
  else if (printed != expected) why = "the printed lines differ";
  else if (ending.uncaught && (r.out + r.err).find(ending.report) == std::string::npos) why = "no report of " + ending.report;
  else if (!ending.uncaught && (r.out + r.err).find("ERROR!!!") != std::string::npos) why = "an error was reported";
  if (why.empty()) return "";
  // Where the lines part, the runner's last lines, and the programs that
  // ran up to there.
  size_t at = 0;
  while (at < expected.size() && at < printed.size() && expected[at] == printed[at]) ++at;
  std::string out = why + "; the lines part at line " + std::to_string(at) + ":\n";
  for (size_t i = at > 3 ? at - 3 : 0; i < at + 6 && (i < expected.size() || i < printed.size()); ++i)
    out += "  expected " + (i < expected.size() ? expected[i] : "-") + " | printed " +
           (i < printed.size() ? printed[i] : "-") + "\n";
  if (ending.uncaught) out += "  (then the report of " + ending.report + ", exit 1)\n";
  const std::vector<std::string> all = TextLines(r.out + r.err);
  const size_t shown = SanitizerReport(r.err) ? 60 : 14;
  out += "the runner's last lines:\n";
  for (size_t i = all.size() > shown ? all.size() - shown : 0; i < all.size(); ++i) out += "  " + all[i].substr(0, 300) + "\n";
  return out + written(at < expected.size() ? expected[at] : at < printed.size() ? printed[at] : "");
}

// Runs the game of the programs (all ending normally but perhaps the last)
// and compares; empty when the runner did what the model says. A game
// whose code runs in `frames` runs until its code ends it.
std::string RunGame(const std::vector<Planned>& programs, int game, bool frames = false) {
  std::string source = "header\n  name \"ExceptionFinder\"\n  room_order 0\n  flags script_objects\nend\n\n";
  source += kCommon;
  std::string room = "room rm_main\n  instance obj_plain 0 0\n", instances;
  std::vector<std::string> expected;
  for (const Planned& p : programs) {
    Compiler compiler(p.program);
    source += compiler.Source();
    for (const std::string& object : compiler.Placed()) room += "  instance " + object + " 0 0\n";
    instances += "  instance obj" + std::to_string(p.program.number) + " 0 0\n";
    expected.insert(expected.end(), p.lines.begin(), p.lines.end());
  }
  source += room + instances + "end\n";
  const Completion& last = programs.back().end;
  Ending ending;
  ending.uncaught = last.type == Completion::THROW;
  ending.report = last.error ? last.text : "Unable to find a handler for exception " + last.text;
  // The programs a refusal names, or the one whose line is where the lines
  // part and the one before it (which may leave something to it).
  return RunGame(source, expected, ending, game, 120, [&programs](const std::string& line) {
    std::string out;
    size_t upTo = programs.size() - 1;
    bool refused = false;
    for (size_t k = 0; k < programs.size(); ++k) {
      const std::string n = std::to_string(programs[k].program.number);
      if (line.find("f" + n + "_") != std::string::npos || line.find("main" + n + ":") != std::string::npos) {
        out += Written(programs[k].program);
        refused = true;
      }
      if (!line.empty() && line.rfind(Tag(programs[k].program), 0) == 0) upTo = k;
    }
    if (refused) return out;
    for (size_t k = upTo > 0 ? upTo - 1 : 0; k <= upTo; ++k) out += Written(programs[k].program);
    return out;
  }, frames);
}

// The games CI runs: 40 (a share of them in each of the shards, which
// ctest runs side by side); CORVANTIS_EXCEPTION_FINDER_GAMES=N runs N.
constexpr int kCheckedGames = 40;
constexpr int kShards = 8;

class ExceptionFinder : public testing::TestWithParam<int> {};

TEST_P(ExceptionFinder, TheRunnerPrintsWhatTheModelSays) {
  int games = kCheckedGames;
  if (const char* n = std::getenv("CORVANTIS_EXCEPTION_FINDER_GAMES"); n && std::atoi(n) > 0) games = std::atoi(n);
  constexpr int kProgramsPerGame = 30;
  g_forms = &CallbackForms();
  for (int game = GetParam(); game < games; game += kShards) {
    // programs that end normally, then (in even games) one whose exception
    // nothing takes; an odd game ends as its last program ends, so that
    // what the game leaks is reported as it ends
    Generator generator(20240615u + uint32_t(game));
    const bool endsNormally = game % 2 == 1;
    std::vector<Planned> programs;
    for (int number = 0;; ++number) {
      Planned p;
      p.program = generator.Make(number);
      p.end = Model(p.program, p.lines).RunEvent(p.program.main);
      const bool uncaught = p.end.type == Completion::THROW;
      if (uncaught && (endsNormally || int(programs.size()) < kProgramsPerGame / 2)) continue;
      programs.push_back(std::move(p));
      if (uncaught || int(programs.size()) == kProgramsPerGame) break;
    }
    const std::string failure = RunGame(programs, game);
    EXPECT_EQ(failure, "") << "game " << game;
    if (!failure.empty()) break;
  }
}

INSTANTIATE_TEST_SUITE_P(Shard, ExceptionFinder, testing::Range(0, kShards));

// Every callback form, each way its callback may end: a program of each
// form whose functions print the argument 1 they get, store new texts into
// every argument they may be given, and return, throw, raise an error or
// exit; its code calls each through the form inside a try.
TEST(ExceptionFinderForms, EachFormsCallbackStoresIntoItsParametersAndEndsEachWay) {
  g_forms = &CallbackForms();
  ASSERT_FALSE(g_forms->empty());
  std::vector<Planned> programs;
  for (const int form : FormsDuringTheCall()) {
    Planned p;
    Program& program = p.program;
    program.number = form;
    int id = 0;
    for (const Kind end : {RETURN, THROW, ERROR, EXIT}) {
      Stmt print, tail;
      print.kind = PRINT_ARGUMENT;
      print.id = id++;
      tail.kind = end;
      tail.id = id++;
      tail.stores = true;
      program.functions.push_back({print, tail});
      program.arguments.push_back(StoredArguments());
    }
    for (int k = 0; k < int(program.functions.size()); ++k) {
      Stmt call, guarded;
      call.kind = CALL;
      call.via = CALLBACK;
      call.form = form;
      call.callee = k;
      call.id = id++;
      guarded.kind = TRY;
      guarded.hasCatch = true;
      guarded.id = id++;
      guarded.body = {call};
      program.main.push_back(guarded);
    }
    p.end = Model(program, p.lines).RunEvent(program.main);
    programs.push_back(std::move(p));
  }
  EXPECT_EQ(RunGame(programs, 900), "");
}

// Every form whose callback runs after its call (in a later frame, or in
// the report of an error no try takes), each way the callback may end: a
// game each. Its code makes the call (its other arguments made as the form
// says, views on where it says), and the callback prints argument 1,
// stores new texts into every argument it may be given, and returns or
// exits (ending the game first where a frame runs it: the frame's other
// runs print as well), throws or raises an error, which nothing takes: the
// game ends through the runner's report of it. A form the report runs gets
// it from a throw after the call: the game ends as the callback does.
TEST(ExceptionFinderForms, EachKeptCallbackStoresIntoItsParametersAndEndsEachWay) {
  g_forms = &CallbackForms();
  int kept = 0, game = 910;
  for (size_t form = 0; form < g_forms->size(); ++form) {
    const CallbackForm& f = (*g_forms)[form];
    if (f.driven == CallbackForm::DURING_CALL) continue;
    ++kept;
    for (const Kind end : {RETURN, EXIT, THROW, ERROR}) {
      Planned p;
      Program& program = p.program;
      program.number = int(form);
      int id = 0;
      Stmt print, tail, stop, call, thrown;
      print.kind = PRINT_ARGUMENT;
      print.id = id++;
      tail.kind = end;
      tail.id = id++;
      tail.stores = true;
      stop.kind = END_GAME;
      stop.id = id++;
      const bool frame = f.driven == CallbackForm::LATER_FRAME;
      if (frame && (end == RETURN || end == EXIT)) program.functions.push_back({print, stop, tail});
      else program.functions.push_back({print, tail});
      program.arguments.push_back(StoredArguments());
      call.kind = CALL;
      call.via = CALLBACK;
      call.form = int(form);
      call.callee = 0;
      call.id = id++;
      thrown.kind = THROW;
      thrown.id = id++;
      program.unhandled = ThrownText(program, thrown.id);
      // (what the model says the call does is what its callback's runs do after it)
      program.main = {call};
      p.end = Model(program, p.lines).RunEvent(program.main);
      if (!frame) program.main.push_back(thrown);
      EXPECT_EQ(RunGame({p}, game++, frame), "") << f.Name() << ", its callback ending as " << Written(program);
    }
  }
  EXPECT_GT(kept, 0) << "no form's callback runs after its call";
}

// What an event that code starts stores into its code's arguments comes
// back to the code, as new texts over texts: a function called each way a
// call reaches it (its arguments texts) starts each kind of event, alone or
// inside another, whose code prints argument 1, stores and returns, exits or
// throws (then nothing comes back); then the function prints argument 1.
TEST(ExceptionFinderForms, WhatAnEventStoresComesBackToItsCode) {
  g_forms = &CallbackForms();
  std::vector<Planned> programs;
  for (const EventKind kind : {CREATE, DESTROY, USER}) {
    for (const bool nested : {false, true}) {
      Planned p;
      Program& program = p.program;
      program.number = int(programs.size());
      int id = 0;
      const auto print = [&] {
        Stmt s;
        s.kind = PRINT_ARGUMENT;
        s.id = id++;
        return s;
      };
      const auto event = [&](Block body) {
        Stmt s;
        s.kind = EVENT;
        s.event = kind;
        s.user = program.number % 16;
        s.id = id++;
        s.body = std::move(body);
        if (kind == DESTROY) s.handler = {print()};
        return s;
      };
      for (const Kind end : {RETURN, EXIT, THROW}) {
        Stmt tail;
        tail.kind = end;
        tail.id = id++;
        tail.stores = true;
        Block body = {print(), tail};
        if (nested) body = {event(body), print()};
        // (an event that throws hands nothing back: the try around it takes the throw)
        Stmt guarded;
        guarded.kind = TRY;
        guarded.hasCatch = true;
        guarded.id = id++;
        guarded.body = {event(body)};
        program.functions.push_back({guarded, print()});
        program.arguments.push_back(2);
      }
      for (int k = 0; k < int(program.functions.size()); ++k) {
        for (const Via via : {DIRECT, METHOD, METHOD_OTHER, SCRIPT_EXECUTE}) {
          Stmt call;
          call.kind = CALL;
          call.via = via;
          call.callee = k;
          call.id = id++;
          program.main.push_back(call);
        }
      }
      p.end = Model(program, p.lines).RunEvent(program.main);
      programs.push_back(std::move(p));
    }
  }
  EXPECT_EQ(RunGame(programs, 901), "");
}

// ---- placements: the handler stack whatever the code does with its hooks ----------

// Programs whose tries unhook as a compiler writes it, or, a third of them,
// not at all, once or twice at each place of their try, catch and finally
// code and after them, and on each way out (break, continue, return, exit)
// of each of their blocks; with loops, with-statements (left by those ways
// too, and by a break or continue out of a try begun inside, which stays
// hooked), tries never unhooked, and calls. What they
// print and how they end comes from the model of the handler stack
// (try_stack_model.h), which runs the same steps the listing is written
// from. Programs the model finds running for ever are left out.
class PlacementWriter {
 public:
  explicit PlacementWriter(uint32_t seed) : rng_(seed) {}

  try_model::Program Make(int number) {
    number_ = number;
    next_ = 0;
    labels_ = 0;
    try_model::Program p;
    const int functions = Below(3);
    p.functions.resize(size_t(functions) + 1);
    counters_.assign(size_t(functions) + 1, 0);
    for (int k = functions; k >= 0; --k) {
      function_ = k;
      code_ = &p.functions[size_t(k)];
      left_ = k == 0 ? 22 : 10;
      List({}, 0, k + 1, functions + 1, false);
    }
    return p;
  }
  // The counters (loops) function k uses.
  int Counters(int k) const { return counters_[size_t(k)]; }

 private:
  enum Level { IN_TRY, IN_CATCH, IN_FINALLY, IN_LOOP, IN_WITH };
  struct Enclosing {
    Level level;
    bool hasFinally = false;
    int next = -1, end = -1;  // IN_LOOP: the labels of continue and break
  };
  using Context = std::vector<Enclosing>;

  int Below(int n) { return int(rng_() % uint32_t(n)); }
  bool Chance(int percent) { return Below(100) < percent; }
  int Label() { return labels_++; }
  void Add(try_model::Kind k, const std::string& text = "", int a = -1, int b = -1) {
    code_->push_back(try_model::Op{k, text, a, b});
  }
  std::string Tag() const { return "[Q" + std::to_string(number_) + "] "; }
  std::string Id() { return std::to_string(next_++); }
  // Unhooks where a compiler writes `compiled` of them, or (in a placed
  // statement) none, one or two.
  void Unhooks(int compiled, bool placed) {
    int n = compiled;
    if (placed) n = Chance(50) ? 0 : Chance(70) ? 1 : 2;
    for (int i = 0; i < n; ++i) Add(try_model::UNHOOK);
  }

  void List(const Context& c, int depth, int firstCallee, int functionCount, bool inLoop) {
    const int n = 1 + Below(3);
    for (int i = 0; i < n && left_ > 0; ++i) Statement(c, depth, firstCallee, functionCount, inLoop);
    if (Chance(55)) Tail(c, inLoop);
  }

  void Statement(const Context& c, int depth, int firstCallee, int functionCount, bool inLoop) {
    --left_;
    const bool canNest = depth < 4 && left_ >= 2;
    const int r = Below(100);
    if (r < 12 && firstCallee < functionCount) {
      Add(try_model::CALL, "", firstCallee + Below(functionCount - firstCallee));
    } else if (r < 22 && canNest) {
      // loop of two rounds
      const int counter = counters_[size_t(function_)]++, head = Label(), next = Label(), end = Label();
      Add(try_model::COUNT_INIT, "", counter);
      Add(try_model::LABEL, "", head);
      Add(try_model::COUNT_TEST, "", counter, end);
      Context inside = c;
      inside.push_back({IN_LOOP, false, next, end});
      List(inside, depth + 1, firstCallee, functionCount, true);
      Add(try_model::LABEL, "", next);
      Add(try_model::COUNT_STEP, "", counter);
      Add(try_model::JUMP, "", head);
      Add(try_model::LABEL, "", end);
    } else if (r < 30 && canNest && inLoop) {
      WithTryLeft(c);
    } else if (r < 34 && canNest) {
      const int body = Label(), end = Label();
      Add(try_model::WITH_ENTER, "", body, end);
      Context inside = c;
      inside.push_back({IN_WITH});
      List(inside, depth + 1, firstCallee, functionCount, inLoop);
      Add(try_model::WITH_END, "", body, end);
    } else if (r < 74 && canNest) {
      Try(c, depth, firstCallee, functionCount, inLoop);
    } else if (r < 80) {
      // try { show } catch (e) { show }, never unhooked: it takes a later
      // throw of its frame, wherever that comes from
      const std::string id = Id();
      const int catchAt = Label(), end = Label();
      Add(try_model::HOOK, "", catchAt, -1);
      Add(try_model::SHOW, Tag() + "o" + id);
      Add(try_model::JUMP, "", end);
      Add(try_model::LABEL, "", catchAt);
      Add(try_model::CATCH_VALUE);
      Add(try_model::FINISH_CATCH);
      Add(try_model::SHOW_CAUGHT, Tag() + "c" + id);
      Add(try_model::LABEL, "", end);
    } else {
      Add(try_model::SHOW, Tag() + "s" + Id());
    }
  }

  void Try(const Context& c, int depth, int firstCallee, int functionCount, bool inLoop) {
    const int form = Below(3);
    const bool hasCatch = form != 1, hasFinally = form != 0;
    const bool placed = Chance(35);
    const std::string id = Id();
    const int catchAt = Label(), finallyAt = Label(), end = Label();
    Add(try_model::HOOK, "", hasCatch ? catchAt : -1, hasFinally ? finallyAt : -1);
    Context inside = c;
    inside.push_back({IN_TRY, hasFinally});
    List(inside, depth + 1, firstCallee, functionCount, inLoop);
    Unhooks(hasCatch ? 1 : 0, placed);
    if (hasCatch) {
      if (hasFinally) {
        Add(try_model::PUSH);
        Add(try_model::JUMP, "", finallyAt);
      } else {
        Add(try_model::JUMP, "", end);
      }
      Add(try_model::LABEL, "", catchAt);
      Add(try_model::CATCH_VALUE);
      Unhooks(1, placed);
      Add(try_model::FINISH_CATCH);
      Add(try_model::SHOW_CAUGHT, Tag() + "c" + id);
      inside.back().level = IN_CATCH;
      List(inside, depth + 1, firstCallee, functionCount, inLoop);
      Unhooks(0, placed);
      if (hasFinally) Add(try_model::PUSH);
    } else {
      Add(try_model::PUSH);
    }
    if (hasFinally) {
      Add(try_model::LABEL, "", finallyAt);
      Add(try_model::CATCH_VALUE);
      Unhooks(hasCatch ? 0 : 1, placed);
      Add(try_model::SHOW_CAUGHT, Tag() + "f" + id);
      inside.back().level = IN_FINALLY;
      List(inside, depth + 1, firstCallee, functionCount, inLoop);
      Unhooks(0, placed);
      Add(try_model::FINISH_FINALLY);
    }
    Add(try_model::LABEL, "", end);
    Unhooks(0, placed);
  }

  // with (self) { try { show; break or continue } catch (e) { show } }
  // with no unhook on the way out: the try stays on the stack, over values
  // its frame no longer holds, so it cannot take a later throw.
  void WithTryLeft(const Context& c) {
    const std::string id = Id();
    const int body = Label(), end = Label(), catchAt = Label();
    Add(try_model::WITH_ENTER, "", body, end);
    Add(try_model::HOOK, "", catchAt, -1);
    Add(try_model::SHOW, Tag() + "w" + id);
    Add(try_model::WITH_BREAK);
    size_t loop = c.size();
    while (loop-- > 0 && c[loop].level != IN_LOOP) {
    }
    Leave(c, loop + 1);
    Add(try_model::JUMP, "", Chance(50) ? c[loop].end : c[loop].next);
    Add(try_model::LABEL, "", catchAt);
    Add(try_model::CATCH_VALUE);
    Add(try_model::UNHOOK);
    Add(try_model::FINISH_CATCH);
    Add(try_model::SHOW_CAUGHT, Tag() + "c" + id);
    Add(try_model::WITH_END, "", body, end);
  }

  // A statement that ends the list's code otherwise than by its end.
  void Tail(const Context& c, bool inLoop) {
    const int r = Below(100);
    if (r < 40) {
      Add(try_model::THROW, "v" + std::to_string(number_) + "_" + Id());
    } else if (r < 50) {
      Add(try_model::ERROR, "fail" + std::to_string(number_) + "_" + Id() + ".");
    } else if (r < 80 && inLoop) {
      const bool isBreak = Chance(50);
      size_t loop = c.size();
      while (loop-- > 0 && c[loop].level != IN_LOOP) {
      }
      Leave(c, loop + 1);
      Add(try_model::JUMP, "", isBreak ? c[loop].end : c[loop].next);
    } else {
      Leave(c, 0);
      Add(Chance(50) ? try_model::RETURN : try_model::EXIT);
    }
  }

  // Every way out of the enclosing statements up to `depth` (exclusive):
  // each try left is unhooked (as a compiler writes it, or not, once or
  // twice) and runs its finally code again, a finally left ends without
  // handing anything on, each with-statement left ends.
  void Leave(const Context& c, size_t depth) {
    for (size_t i = c.size(); i-- > depth;) {
      const Enclosing& e = c[i];
      if (e.level == IN_LOOP) continue;
      if (e.level == IN_WITH) {
        Add(try_model::WITH_BREAK);
        continue;
      }
      Unhooks(e.level == IN_TRY ? 1 : 0, Chance(35));
      if (e.level == IN_FINALLY) {
        Add(try_model::FINISH_CATCH);
      } else if (e.hasFinally) {
        Add(try_model::SHOW, Tag() + "again" + Id());
        Add(try_model::FINISH_FINALLY);
      }
    }
  }

  std::mt19937 rng_;
  int number_ = 0, next_ = 0, labels_ = 0, left_ = 0, function_ = 0;
  try_model::Code* code_ = nullptr;
  std::vector<int> counters_;
};

struct PlannedPlacement {
  try_model::Program program;
  std::vector<int> counters;
  try_model::Outcome outcome;
};

// How the listing of program n names its functions.
try_model::Names NamesOf(size_t n, const try_model::Program& p) {
  try_model::Names names;
  for (size_t k = 0; k < p.functions.size(); ++k) names.functions.push_back("q" + std::to_string(n) + "_" + std::to_string(k));
  return names;
}

// The game of the programs: the functions of program n are scripts
// qn_k (each returns at once when its body runs as the game starts), its
// base code is the create event of an instance of its own.
std::string PlacementSource(const std::vector<PlannedPlacement>& programs) {
  std::string source = "header\n  name \"PlacementFinder\"\n  room_order 0\n  flags script_objects\nend\n\n";
  std::string instances;
  for (size_t n = 0; n < programs.size(); ++n) {
    const PlannedPlacement& p = programs[n];
    const try_model::Names names = NamesOf(n, p.program);
    const std::string prefix = "q" + std::to_string(n) + "_";
    for (size_t k = 0; k < p.program.functions.size(); ++k) {
      std::string locals;
      for (const std::string& l : try_model::Locals(p.counters[k])) locals += " " + l;
      const std::string listing = try_model::Listing(p.program.functions[k], names);
      if (k == 0) {
        source += "code " + prefix + "event locals" + locals + "\n" + listing + "end\n\n";
        continue;
      }
      source += "code " + names.functions[k] + "_code locals" + locals +
                "\n  push.v $instance_count$ imm=-1\n  conv.v.b\n  bf at_start\n" + listing +
                "at_start:\n  exit\nend\nscript " + names.functions[k] + " " + names.functions[k] + "_code\n\n";
    }
    source += "object obj_q" + std::to_string(n) + "\n  event create " + prefix + "event\nend\n\n";
    instances += "  instance obj_q" + std::to_string(n) + " 0 0\n";
  }
  return source + "room rm_main\n" + instances + "end\n";
}

// The placement games CI runs: 16, over kPlacementShards shards;
// CORVANTIS_PLACEMENT_FINDER_GAMES=N runs N.
constexpr int kPlacementGames = 16;
constexpr int kPlacementShards = 4;

class PlacementFinder : public testing::TestWithParam<int> {};

TEST_P(PlacementFinder, TheRunnerKeepsTheHandlerStackWhereverTheCodeUnhooks) {
  int games = kPlacementGames;
  if (const char* n = std::getenv("CORVANTIS_PLACEMENT_FINDER_GAMES"); n && std::atoi(n) > 0) games = std::atoi(n);
  constexpr int kProgramsPerGame = 30;
  for (int game = GetParam(); game < games; game += kPlacementShards) {
    PlacementWriter writer(20240907u + uint32_t(game));
    std::vector<PlannedPlacement> programs;
    for (int attempt = 0; attempt < 400; ++attempt) {
      PlannedPlacement p;
      p.program = writer.Make(int(programs.size()));
      for (size_t k = 0; k < p.program.functions.size(); ++k) p.counters.push_back(writer.Counters(int(k)));
      p.outcome = try_model::Run(p.program);
      if (p.outcome.end == try_model::Outcome::FOR_EVER) continue;
      const bool uncaught = p.outcome.end == try_model::Outcome::UNHANDLED;
      if (uncaught && int(programs.size()) < kProgramsPerGame / 2) continue;
      programs.push_back(std::move(p));
      if (uncaught || int(programs.size()) == kProgramsPerGame) break;
    }
    std::vector<std::string> expected;
    for (const PlannedPlacement& p : programs) expected.insert(expected.end(), p.outcome.lines.begin(), p.outcome.lines.end());
    const try_model::Outcome& last = programs.back().outcome;
    Ending ending;
    ending.uncaught = last.end == try_model::Outcome::UNHANDLED;
    ending.report = last.error ? last.text : "Unable to find a handler for exception " + last.text;
    const std::string source = PlacementSource(programs);
    const std::string failure = RunGame(source, expected, ending, 1000 + game, 60, [&](const std::string& line) {
      // the program of the line (its listing)
      for (size_t n = 0; n < programs.size(); ++n) {
        const std::string tag = "[Q" + std::to_string(n) + "] ", prefix = "q" + std::to_string(n) + "_";
        if (line.rfind(tag, 0) != 0 && line.find(prefix) == std::string::npos) continue;
        std::string out = "program " + std::to_string(n) + ":\n";
        const try_model::Names names = NamesOf(n, programs[n].program);
        for (size_t k = 0; k < programs[n].program.functions.size(); ++k)
          out += names.functions[k] + ":\n" + try_model::Listing(programs[n].program.functions[k], names);
        return out;
      }
      return std::string();
    });
    EXPECT_EQ(failure, "") << "placement game " << game;
    if (!failure.empty()) break;
  }
}

INSTANTIATE_TEST_SUITE_P(Shard, PlacementFinder, testing::Range(0, kPlacementShards));

}  // namespace
