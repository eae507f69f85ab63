// The places where script code runs: docs/architecture.md keeps a table
// ("Where script code runs, and what is held across it") of every function
// that calls script code, what it holds across the call and why that is
// safe, and beside it the list of the functions that run script code (event
// dispatch, the interpreter's entry points, the callback runners).
// ScriptSites_Check finds every call of a listed function in the source files
// under src/, names the function each call stands in (the site), and reports
// each site that no row of the table names, so a new place that runs script
// code lands with its row or not at all.
//
// The reading is lexical: comments, texts and preprocessor lines are passed
// over, braces give the scopes, and a call is a listed name followed by "("
// inside a function body. Lambdas and local classes count as part of the
// function they stand in; a member function defined in its class is named
// "Class::Member", as one defined outside it.
#pragma once
#include <map>
#include <set>
#include <string>
#include <vector>

namespace script_sites {

struct Site {
  std::string file;      // relative to src/ ("draw/room_draw.cpp")
  int line = 0;
  std::string function;  // the function the call stands in ("DrawRoom", "CCamera::Update")
  std::string callee;    // the name called, as written ("CCamera::RunScript" is written "RunScript")
};

// The calls of the runners in one file's text. A runner "Class::name" is a
// member: its name counts only where it is written "Class::name(", called on
// a receiver the file declares of that class, or called unqualified inside
// the class's own members; any other runner counts wherever its name is
// called.
std::vector<Site> FindSitesInText(const std::string& file, const std::string& text,
                                  const std::set<std::string>& runners);
// The calls of the runners in every source file (.h, .cpp, .c) under srcRoot,
// in file and line order.
std::vector<Site> FindSites(const std::string& srcRoot, const std::set<std::string>& runners);
// The names of the functions defined in one file's text (qualified as Site
// names them).
std::vector<std::string> DefinedFunctionsInText(const std::string& text);
// The names of the functions defined in one file's text that are declared
// noexcept (not noexcept(false)).
std::vector<std::string> NoexceptFunctionsInText(const std::string& text);

// A declaration at namespace or class level (a member, a global, a
// function's prototype), read as the site reading reads the text: its line,
// its class ("" at namespace level) with the header that opened it ("class
// CInstance : public KXObjectBase"), and its text up to the ';' (comments
// and texts blanked, a line of its own or several).
struct Declaration {
  int line = 0;
  std::string cls;
  std::string classHeader;
  std::string text;
};
std::vector<Declaration> DeclarationsInText(const std::string& text);

// A hook: a pointer member of a class ("void (*draw)(...)"), named
// "Class::draw", and a place that fills one with a function
// ("hooks.draw = DrawHook;"); the hook's class is the receiver's declared
// class, or each class with a hook of that name where the file does not say.
struct HookFilling {
  std::string hook;    // "SpriteSkeletonHooks::draw"
  std::string filler;  // "DrawHook"
  std::string file;
  int line = 0;
};
std::vector<std::string> HookMembersInText(const std::string& text);
std::vector<HookFilling> HookFillingsInText(const std::string& file, const std::string& text,
                                            const std::map<std::string, std::set<std::string>>& hooksByName);

// What the table section of the architecture document says: the functions
// that run script code (the backticked names of its paragraph that starts
// "Functions that run script code:") and the sites its rows name (the
// backticked names of each row's first cell).
struct Table {
  std::set<std::string> runners;
  std::set<std::string> places;
  // The destructors and noexcept functions that reach a runner's name but
  // run no script code, each with the name it calls on that way: the lines
  // "`Function` through `Callee`: the reason" of the paragraph that starts
  // "Destructors and noexcept functions that reach those names but run no
  // script code:". A function found on another way is reported still.
  std::map<std::string, std::string> runsNone;
};
// Reads the section headed "## Where script code runs, and what is held
// across it"; false (the reason in *error) when it, its list of runners or
// its table is missing.
bool ParseTable(const std::string& markdown, Table* table, std::string* error);

// The sites of the tree that no row names, one line of *report each
// ("draw/room_draw.cpp:407: DrawRoom calls RunBeginScript: no row of ...");
// a runner of the list that no source file defines (as a function, or as a
// hook: a pointer member "(*name)"); a hook the list does not name that
// is filled with a function that runs script code (it calls a runner or a
// site, or a function that does, a few calls deep): a call through such a
// hook would run script code where no site shows it; and a destructor or a
// noexcept function that runs script code (six calls deep at most) and
// that the document does not name as running none: a script error cannot
// leave it. False when the document cannot be read or something is
// reported.
bool ScriptSites_Check(const std::string& srcRoot, const std::string& documentPath, std::string* report);

}  // namespace script_sites
