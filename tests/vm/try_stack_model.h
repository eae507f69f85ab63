// A model of try statements as the handler stack keeps them, and the
// programs it runs: code blocks of a few kinds of step (show a text, throw,
// hook, unhook, the ends of catch and finally blocks, branches, calls,
// loops, with-statements), each written as the listing the runner runs and
// run by the model, for tests that compare the two.
//
// The model is the handler stack's, from its rules alone, not from the
// runner's code:
//  - each frame keeps a stack of handlers: "@@try_hook@@" pushes one (its
//    catch and finally targets, -1 for none), "@@try_unhook@@" pops the
//    newest; only the end of its frame takes one off otherwise;
//  - a throw pops the frames that hold no handler (the run's own base frame
//    excepted) and resumes at the newest handler's catch target, else its
//    finally target, with the thrown value pushed where the hook found the
//    stack; a handler without either ends the search (the run holds no
//    handler for it). Nothing takes the throw: it is reported;
//  - "@@finish_catch@@" ends the exception a catch was entered with;
//    "@@finish_finally@@" throws on the exception its finally code was
//    entered with, unless a catch ended it.
// Where those rules alone would run a handler's code again for ever or lose
// an exception, the model keeps what the runner keeps instead:
//  - a handler takes one throw: a throw that would land at a handler that
//    already took one (its catch or finally code raising before its unhook,
//    or a handler its code never unhooked) goes to the next handler that
//    has taken none, and the handlers newer than that one are left with the
//    code the throw leaves (the rules alone: the same code again);
//  - the exception a catch or finally block was entered with is its
//    statement's own, not the machine's: the end of a catch ends only its
//    own block's, the end of a finally hands on only its own block's, and
//    the blocks of a frame end with it (the rules alone keep one flag for
//    the whole machine, which a try inside a finally clears, and which a
//    finally entered by the try's normal way hands on). The block a
//    finish ends is its frame's newest running block, counted in the order
//    of the hooks; a finally entered by the try's normal way runs from the
//    unhook that leaves the try's code;
//  - a handler whose frame no longer holds the values its hook found under
//    it (they were taken off: a with-statement left by break, a value
//    discarded) cannot take the throw: it is dropped with the handlers newer
//    than it, and the search goes on outward (the rules alone would resume
//    on values that are gone).
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace try_model {

enum Kind {
  SHOW,            // show `text`
  SHOW_CAUGHT,     // show `text` and, after a blank, local e (an error's message)
  THROW,           // throw the text `text`
  ERROR,           // raise a script error whose message is `text`
  HOOK,            // @@try_hook@@ with catch label `a`, finally label `b` (-1: none)
  UNHOOK,          // @@try_unhook@@
  FINISH_CATCH,    // @@finish_catch@@
  FINISH_FINALLY,  // @@finish_finally@@
  CATCH_VALUE,     // store the value on top into local e
  PUSH,            // push the text "normal" (what the normal way brings a finally)
  DROP,            // discard the value on top
  LABEL,           // label `a`
  JUMP,            // branch to label `a`
  CALL,            // call function `a` (no arguments), its result discarded
  RETURN,          // return from the function (from the base code: end the run)
  EXIT,            // exit the function (the same)
  COUNT_INIT,      // counter `a` = 0
  COUNT_TEST,      // branch to label `b` once counter `a` reached 2
  COUNT_STEP,      // counter `a` += 1
  WITH_ENTER,      // with (self) { ...: body label `a`, end label `b`
  WITH_END,        // the end of the with-statement of body label `a` and end label `b`
  WITH_BREAK,      // leave the with-statement where it stands
};

struct Op {
  Kind kind;
  std::string text;
  int a = -1;
  int b = -1;
};
using Code = std::vector<Op>;

// Function 0 is the run's base code (an event's); the others are scripts
// it or they call.
struct Program {
  std::vector<Code> functions;
};

struct Outcome {
  enum End { ENDED, UNHANDLED, FOR_EVER } end = ENDED;
  std::vector<std::string> lines;
  std::string text;  // UNHANDLED: the thrown text or the error's message
  bool error = false;

  bool operator==(const Outcome& o) const {
    return end == o.end && lines == o.lines && text == o.text && error == o.error;
  }
};

// ---- the model -------------------------------------------------------------------

class Machine {
 public:
  explicit Machine(const Program& p) : p_(p) {}

  Outcome Run(size_t steps = 200000) {
    Outcome out;
    frames_.clear();
    frames_.emplace_back(0);
    while (!frames_.empty()) {
      if (steps-- == 0) {
        out.end = Outcome::FOR_EVER;
        return out;
      }
      Frame& f = frames_.back();
      const Code& code = p_.functions[size_t(f.function)];
      if (f.pc >= code.size()) {
        Leave();
        continue;
      }
      const Op& op = code[f.pc++];
      switch (op.kind) {
        case SHOW: out.lines.push_back(op.text); break;
        case SHOW_CAUGHT: out.lines.push_back(op.text + " " + f.e); break;
        case THROW:
        case ERROR:
          if (!Throw(Value{op.text, op.kind == ERROR}, out)) return out;
          break;
        case HOOK: {
          Handler h;
          h.catchAt = op.a;
          h.finallyAt = op.b;
          for (const Slot& s : f.stack) h.under.push_back(s.token);
          f.handlers.push_back(h);
          break;
        }
        case UNHOOK: Unhook(f); break;
        case FINISH_CATCH: FinishCatch(f); break;
        case FINISH_FINALLY: {
          Value v;
          if (FinishFinally(f, &v) && !Throw(v, out)) return out;
          break;
        }
        case CATCH_VALUE:
          f.e = f.stack.back().text;
          f.stack.pop_back();
          break;
        case PUSH: f.stack.push_back(Slot{false, "normal"}); break;
        case DROP:
        case WITH_END:
        case WITH_BREAK: f.stack.pop_back(); break;
        case WITH_ENTER: f.stack.push_back(Slot{true, ""}); break;
        case LABEL: break;
        case JUMP: f.pc = At(f.function, op.a); break;
        case CALL: frames_.emplace_back(op.a); break;
        case RETURN:
        case EXIT: Leave(); break;
        case COUNT_INIT: f.counters[op.a] = 0; break;
        case COUNT_TEST:
          if (f.counters[op.a] >= 2) f.pc = At(f.function, op.b);
          break;
        case COUNT_STEP: ++f.counters[op.a]; break;
      }
    }
    return out;
  }

 private:
  struct Value {
    std::string text;
    bool error = false;
  };
  struct Slot {
    bool token;  // a with-statement's (else a value)
    std::string text;
  };
  struct Handler {
    int catchAt = -1, finallyAt = -1;
    std::vector<bool> under;  // the frame's stack when it was hooked: a token or a value, bottom first
    bool onStack = true;      // on the frame's handler stack
    bool took = false;        // a throw landed here
    bool running = false;     // its catch or finally code runs
    bool inCatch = false;     // (running) its catch code, else its finally code
    bool carries = false;     // (running) the exception it was entered with, not yet ended
    Value value;
  };
  struct Frame {
    explicit Frame(int f) : function(f) {}
    int function;
    size_t pc = 0;
    std::vector<Slot> stack;
    std::string e;
    std::map<int, int> counters;
    std::vector<Handler> handlers;  // in the order of their hooks
  };

  size_t At(int function, int label) const {
    const Code& code = p_.functions[size_t(function)];
    for (size_t i = 0; i < code.size(); ++i)
      if (code[i].kind == LABEL && code[i].a == label) return i;
    return code.size();
  }
  // The frame's newest handler matching `what`, or -1.
  template <typename F>
  static int Newest(const Frame& f, F what) {
    for (size_t i = f.handlers.size(); i-- > 0;)
      if (what(f.handlers[i])) return int(i);
    return -1;
  }
  void Leave() { frames_.pop_back(); }

  static void Unhook(Frame& f) {
    const int i = Newest(f, [](const Handler& h) { return h.onStack; });
    if (i < 0) return;
    Handler& h = f.handlers[size_t(i)];
    h.onStack = false;
    if (h.running) return;
    if (!h.took && h.finallyAt != -1) {
      h.running = true;  // its finally code comes next (the try's normal way)
      h.inCatch = false;
      return;
    }
    f.handlers.erase(f.handlers.begin() + i);
  }
  static void EndRunning(Frame& f, int i) {
    f.handlers[size_t(i)].running = false;
    if (!f.handlers[size_t(i)].onStack) f.handlers.erase(f.handlers.begin() + i);
  }
  static void FinishCatch(Frame& f) {
    const int i = Newest(f, [](const Handler& h) { return h.running; });
    if (i < 0) return;
    Handler& h = f.handlers[size_t(i)];
    h.carries = false;
    if (h.inCatch && h.finallyAt != -1) {
      h.inCatch = false;
      return;
    }
    EndRunning(f, i);
  }
  static bool FinishFinally(Frame& f, Value* v) {
    const int i = Newest(f, [](const Handler& h) { return h.running; });
    if (i < 0) return false;
    const bool carries = f.handlers[size_t(i)].carries;
    *v = f.handlers[size_t(i)].value;
    EndRunning(f, i);
    return carries;
  }

  // The stack still holds what the hook found under it.
  static bool Holds(const Frame& f, const Handler& h) {
    if (f.stack.size() < h.under.size()) return false;
    for (size_t i = 0; i < h.under.size(); ++i)
      if (f.stack[i].token != h.under[i]) return false;
    return true;
  }

  // False when nothing takes the throw (the outcome then says so).
  bool Throw(const Value& v, Outcome& out) {
    while (!frames_.empty()) {
      Frame& f = frames_.back();
      const int i = Newest(f, [](const Handler& h) { return h.onStack && !h.took; });
      if (i < 0) {
        if (frames_.size() == 1) break;  // (the base frame stays)
        frames_.pop_back();
        continue;
      }
      Handler& h = f.handlers[size_t(i)];
      const bool toCatch = h.catchAt != -1;
      const int target = toCatch ? h.catchAt : h.finallyAt;
      if (target == -1) break;
      if (!Holds(f, h)) {
        f.handlers.erase(f.handlers.begin() + i, f.handlers.end());
        continue;
      }
      f.handlers.erase(f.handlers.begin() + i + 1, f.handlers.end());
      h.took = true;
      h.running = true;
      h.inCatch = toCatch;
      h.carries = true;
      h.value = v;
      f.stack.resize(h.under.size());
      f.stack.push_back(Slot{false, v.text});
      f.pc = At(f.function, target);
      return true;
    }
    out.end = Outcome::UNHANDLED;
    out.text = v.text;
    out.error = v.error;
    return false;
  }

  const Program& p_;
  std::vector<Frame> frames_;
};

inline Outcome Run(const Program& p, size_t steps = 200000) { return Machine(p).Run(steps); }

// ---- the listing ---------------------------------------------------------------------

// How the listing names what it uses: the built-in that shows a line, the
// operand of a call of each function, and the local counters (`i0`, `i1`...)
// and e it stores into.
struct Names {
  std::string show = "show_debug_message";
  std::string isStruct = "is_struct";
  std::vector<std::string> functions;  // by function index
};

inline std::string Label(int label) { return "l" + std::to_string(label); }

inline std::string Listing(const Code& code, const Names& names) {
  std::string out;
  const auto line = [&out](const std::string& l) { out += "  " + l + "\n"; };
  const auto text = [&line](const std::string& t) {
    line("push.s \"" + t + "\"");
    line("conv.s.v");
  };
  const auto helper = [&line](const char* name) {
    line(std::string("call.i ") + name + " imm=0");
    line("popz.v");
  };
  const auto label = [](int l) { return l < 0 ? std::string("-1") : "&" + Label(l); };
  for (const Op& op : code) {
    switch (op.kind) {
      case SHOW:
        text(op.text);
        line("call.i " + names.show + " imm=1");
        line("popz.v");
        break;
      case SHOW_CAUGHT: {
        // show(text + " " + (is_struct(e) ? e.message : e))
        const std::string plain = "s" + std::to_string(size_t(&op - code.data()));
        text(op.text + " ");
        line("push.l.v $e$ imm=-7");
        line("call.i " + names.isStruct + " imm=1");
        line("conv.v.b");
        line("bf " + plain);
        line("push.l.v $e$ imm=-7");
        line("push.v $message$ imm=-9");
        line("b " + plain + "_shown");
        out += plain + ":\n";
        line("push.l.v $e$ imm=-7");
        out += plain + "_shown:\n";
        line("add.v.v");
        line("call.i " + names.show + " imm=1");
        line("popz.v");
        break;
      }
      case THROW:
        text(op.text);
        line("call.i @@throw@@ imm=1");
        line("popz.v");
        break;
      case ERROR:
        text(op.text);
        line("call.i testFailed imm=1");
        line("popz.v");
        break;
      case HOOK:
        line("push.i " + label(op.b));
        line("conv.i.v");
        line("push.i " + label(op.a));
        line("conv.i.v");
        line("call.i @@try_hook@@ imm=2");
        line("popz.v");
        break;
      case UNHOOK: helper("@@try_unhook@@"); break;
      case FINISH_CATCH: helper("@@finish_catch@@"); break;
      case FINISH_FINALLY: helper("@@finish_finally@@"); break;
      case CATCH_VALUE: line("pop.v.v $e$ imm=-7"); break;
      case PUSH: text("normal"); break;
      case DROP: line("popz.v"); break;
      case LABEL: out += Label(op.a) + ":\n"; break;
      case JUMP: line("b " + Label(op.a)); break;
      case CALL:
        line("call.i " + names.functions[size_t(op.a)] + " imm=0");
        line("popz.v");
        break;
      case RETURN:
        line("push.i 0");
        line("conv.i.v");
        line("ret.v");
        break;
      case EXIT: line("exit"); break;
      case COUNT_INIT:
        line("push.i 0");
        line("conv.i.v");
        line("pop.v.v $i" + std::to_string(op.a) + "$ imm=-7");
        break;
      case COUNT_TEST:
        line("push.l.v $i" + std::to_string(op.a) + "$ imm=-7");
        line("push.i 2");
        line("set.i.v mode=5");
        line("bt " + Label(op.b));
        break;
      case COUNT_STEP:
        line("push.l.v $i" + std::to_string(op.a) + "$ imm=-7");
        line("push.i 1");
        line("add.i.v");
        line("pop.v.v $i" + std::to_string(op.a) + "$ imm=-7");
        break;
      case WITH_ENTER:
        line("push.i -1");
        line("pushenv " + Label(op.b));
        out += Label(op.a) + ":\n";
        break;
      case WITH_END:
        out += Label(op.b) + ":\n";
        line("popenv " + Label(op.a));
        break;
      case WITH_BREAK: line("popenv types=0xf0"); break;
    }
  }
  return out;
}

// The locals a listing of the model's uses: e, then the counters.
inline std::vector<std::string> Locals(int counters) {
  std::vector<std::string> l{"e"};
  for (int i = 0; i < counters; ++i) l.push_back("i" + std::to_string(i));
  return l;
}

}  // namespace try_model
