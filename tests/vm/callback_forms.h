// The calls that hand script code a callback: every built-in of the
// runner's registry and every method of its standard objects (the global
// object's members, their own members and their prototypes' members) that
// calls a callable it is given, found by what they do, not by a list.
//
// A child process of this test program (CallbackForms.
// AreFoundInTheRegistryAndTheStandardObjects, asked to write them) starts
// the sweep's game in itself and calls each one, at each argument position, with a method that
// records how it is called (its argument count and what string() makes of
// each argument): a registry built-in with numbers elsewhere, the callback
// given as a method and again as a script's id; a method with texts
// elsewhere, called on an Array of texts, a String object, a struct, the
// callback itself (Function.prototype's methods call their this), or, for a
// member of the object itself, that object, where script code reaches the
// method as a member of that value. The first position (and this) at which
// the callback runs gives the form. The forms are kept beside the
// test program, one file per build of it, so that the finder's shards find
// them once.
#pragma once

#include <string>
#include <vector>

struct CallbackCall {
  int count = 0;                   // the arguments the callback was given
  std::vector<std::string> texts;  // string() of each of them (at most kCallbackArgumentsRead)
};

struct CallbackForm {
  enum Self { SELF_OWNER, SELF_ARRAY, SELF_STRING, SELF_STRUCT, SELF_CALLBACK };
  std::string builtin;     // a registry built-in, called by name; else a method:
  std::string owner;       // the global object's member holding it
  bool prototype = false;  // a member of the owner's prototype (else of the owner itself)
  std::string method;
  Self self = SELF_OWNER;  // what it is called on
  int argc = 0;
  int position = -1;       // the callback's argument; -1: the callback is this
  bool scriptId = false;   // the callback given as its script's id (else as a method value)
  std::vector<CallbackCall> calls;

  // "Array.prototype.forEach", "script_execute".
  std::string Name() const;
};

// The values a form's call is made with, other than the callback and this:
// texts "e0" for a method, 0 for a built-in; an Array this holds "e0" and
// "e1", a String this is "e0e1".
constexpr int kCallbackArgumentsRead = 8;

// The forms (found once per build of this program; an empty list with a
// failure added when they cannot be found).
const std::vector<CallbackForm>& CallbackForms();
