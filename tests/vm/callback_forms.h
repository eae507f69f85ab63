// The calls that hand script code a callback: every built-in of the
// runner's registry and every method of its standard objects (the global
// object's members, their own members and their prototypes' members) that
// calls a callable it is given, found by what they do, not by a list.
//
// A child process of this test program (CallbackForms.
// AreFoundInTheRegistryAndTheStandardObjects, asked to write them) starts
// the sweep's game in itself and calls each one, at each argument position,
// with a method that records how it is called (its argument count and what
// string() makes of each argument). A registry built-in gets its other
// arguments from the registry's own makers: 0 first, then what each
// `*_create` built-in, an array literal and a struct literal make (made
// anew for each built-in and destroyed after it through the maker's
// `*_destroy`, `*_delete` or `*_free`); the callback goes as a method bound
// to a struct of its own (its tag: the recorder's self tells which call a
// run came from) and, with 0 elsewhere, as a script's id. A method of a
// standard object gets texts elsewhere and is called on an Array of texts,
// a String object, a struct, the callback itself (Function.prototype's
// methods call their this), or, for a member of the object itself, that
// object, where script code reaches the method as a member of that value.
//
// A call that ran the callback while it ran gives a form. A built-in that
// did not is looked at again after its calls: what it kept (a callable
// whose struct the collector does not free once the finder lets go of it)
// is driven along the game's own paths, a whole frame (step and draw), the
// report of an error that no try takes, and a frame in which views show
// the call's other arguments as their cameras; the first call whose
// callable then runs gives a form driven that way. A built-in that keeps a
// callable none of those runs is named, and the test fails unless the
// finder's own table says the built-in keeps the value as data.
//
// The forms are kept beside the test program, one file per build of it,
// so that the finder's shards find them once.
#pragma once

#include <string>
#include <vector>

struct CallbackCall {
  int count = 0;                   // the arguments the callback was given
  std::vector<std::string> texts;  // string() of each of them (at most kCallbackArgumentsRead)
};

// How another argument of a form's call is made: `maker`, a registry
// built-in, called with `argc` arguments, each `arg`; no maker: the number 0.
struct CallbackArgument {
  std::string maker;
  int argc = 0;
  double arg = 0;
};

struct CallbackForm {
  enum Self { SELF_OWNER, SELF_ARRAY, SELF_STRING, SELF_STRUCT, SELF_CALLBACK };
  // When the callback runs: during the call; in a later frame (the call's
  // own frame goes on first); in the report of an error that no try takes,
  // here a thrown kUnhandledThrown.
  enum Driven { DURING_CALL, LATER_FRAME, UNHANDLED_ERROR };
  std::string builtin;     // a registry built-in, called by name; else a method:
  std::string owner;       // the global object's member holding it
  bool prototype = false;  // a member of the owner's prototype (else of the owner itself)
  std::string method;
  Self self = SELF_OWNER;  // what it is called on
  int argc = 0;
  int position = -1;       // the callback's argument; -1: the callback is this
  bool scriptId = false;   // the callback given as its script's id (else as a method value)
  Driven driven = DURING_CALL;
  // LATER_FRAME: the frame runs with views on, view k visible and showing
  // other argument k as its camera (for each k but the callback's, up to 8).
  bool views = false;
  // A built-in's other arguments, one a position (the callback's unused).
  std::vector<CallbackArgument> others;
  std::vector<CallbackCall> calls;  // the runs of the callback during the call, or in the frame or report that drove it

  // "Array.prototype.forEach", "script_execute".
  std::string Name() const;
};

// The values a form's call is made with, other than the callback and this:
// texts "e0" for a method, `others` for a built-in; an Array this holds
// "e0" and "e1", a String this is "e0e1".
constexpr int kCallbackArgumentsRead = 8;
// The text thrown where no try takes it, as an UNHANDLED_ERROR form is driven.
constexpr char kUnhandledThrown[] = "probe_unhandled";

// The forms (found once per build of this program; an empty list with a
// failure added when they cannot be found).
const std::vector<CallbackForm>& CallbackForms();
