// Try statements whatever their code does with the hook: a table of
// listings laid by hand, each a try statement of one of the three forms
// (catch, finally, both with one hook) between two outer tries, with no
// unhook, one or two at each place of its try, catch and finally code and
// after it, with a break, continue, return or exit out of each of its
// blocks, with tries nested in each block, and with a with-statement left
// while a try begun inside it is still hooked. Each runs in the interpreter
// after the load check took it, and must show the lines and end as the
// model of the handler stack (try_stack_model.h) says; the model's answers
// for the forms a compiler writes are the language's, checked here first.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/run_program.h"
#include "try_stack_model.h"
#include "value/js_conversions.h"
#include "value/js_object.h"
#include "value/script_exception.h"
#include "vm/code_function.h"
#include "vm/code_verifier.h"
#include "vm/exception_dispatch.h"
#include "vm/js_helper_builtins.h"
#include "vm/script.h"
#include "vm/vm_buffer.h"
#include "vm/vm_error.h"
#include "vm/vm_exec.h"
#include "vm_fixture.h"

namespace {

using namespace try_model;

std::vector<std::string>* g_shown = nullptr;

// A row that runs for ever ends the process that runs the rows by one of
// three bounds, none of them a time: the lines it shows (a handler's code
// run again and again), the steps over try records (a search for a handler
// that never ends), and the interpreter's message pumps (one every 4,096
// branches: a loop that shows nothing). Each row takes far fewer of each.
constexpr size_t kMostLines = 100000;
constexpr uint64_t kMostTrySteps = 10000;
constexpr uint64_t kMostPumps = 1000;
uint64_t g_pumps = 0;

[[noreturn]] void RowRanForEver(const char* what) {
  std::printf("a row ran for ever: %s\n", what);
  std::fflush(stdout);
  std::_Exit(3);
}
void TryStepsPassed() { RowRanForEver("more steps over try records than any row takes"); }
void CountPump() {
  if (++g_pumps > kMostPumps) RowRanForEver("more branches than any row takes");
}

void Show(RValue*, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  if (!g_shown || argc < 1) return;
  g_shown->push_back(args[0].Kind() == KIND_STRING && args[0].GetString() ? args[0].GetString() : "?");
  if (g_shown->size() > kMostLines) RowRanForEver("it showed lines without end");
}

void IsStruct(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
  RValue_Free(result);
  *result = RValue_Real(argc > 0 && args[0].Kind() == KIND_OBJECT ? 1 : 0);
}

// Writes a code block of the model's steps.
class Writer {
 public:
  explicit Writer(int* labels) : labels_(labels) {}
  int NewLabel() { return (*labels_)++; }
  Writer& Add(Kind k, const std::string& text = "", int a = -1, int b = -1) {
    code.push_back(Op{k, text, a, b});
    return *this;
  }
  Writer& Place(int label) { return Add(LABEL, "", label); }
  Code code;

 private:
  int* labels_;
};

// Where the statement under test unhooks, and how code leaves it.
enum Place { TRY_END, CATCH_START, CATCH_END, FINALLY_START, FINALLY_END, AFTER };
const char* const kPlaceNames[] = {"try-end", "catch-start", "catch-end", "finally-start", "finally-end", "after"};
enum Form { CATCH_ONLY, FINALLY_ONLY, BOTH };
const char* const kFormNames[] = {"catch", "finally", "catch+finally"};
enum Block { IN_NONE, IN_TRY, IN_CATCH, IN_FINALLY };
const char* const kBlockNames[] = {"none", "try", "catch", "finally"};
enum Way { NO_WAY, BREAK, CONTINUE, RETURN_OUT, EXIT_OUT };
const char* const kWayNames[] = {"", "break", "continue", "return", "exit"};

struct Row {
  Form form = CATCH_ONLY;
  Block throwIn = IN_NONE;     // where the statement's code throws (none: it does not)
  std::vector<Place> unhooks;  // its unhooks, at these places
  Way way = NO_WAY;            // a way out of the block `wayFrom`, with `wayUnhooks` unhooks first
  Block wayFrom = IN_NONE;
  int wayUnhooks = 0;
  Block nestIn = IN_NONE;      // a try inside this block, with a catch or a finally, unhooked
  bool nestedFinally = false;  //   `nestedUnhooks` times (as a compiler writes it: once), whose try
  int nestedUnhooks = 1;       //   throws or not
  bool nestedThrows = true;
  bool finallyThrowsToo = false;  // the finally code throws as well
  bool inWith = false;         // the statement stands in a with-statement, left by break from its try
  std::string Name() const {
    std::string n = std::string(kFormNames[form]) + ", throw in " + kBlockNames[throwIn] + ", unhooks:";
    for (Place p : unhooks) n += std::string(" ") + kPlaceNames[p];
    if (unhooks.empty()) n += " none";
    if (way != NO_WAY)
      n += std::string(", ") + kWayNames[way] + " out of its " + kBlockNames[wayFrom] + " after " +
           std::to_string(wayUnhooks) + " unhooks";
    if (nestIn != IN_NONE)
      n += std::string(", a try with a ") + (nestedFinally ? "finally" : "catch") + " in its " + kBlockNames[nestIn] +
           (nestedThrows ? " that throws" : "") + " unhooked " + std::to_string(nestedUnhooks) + " times";
    if (finallyThrowsToo) n += ", the finally throws too";
    if (inWith) n += ", in a with-statement left by break";
    return n;
  }
};

// The program of a row: the statement S between the outer tries O2 and O,
// both with a catch, in a loop of two rounds (break and continue leave S
// for it), or in a function f the loop calls (return and exit leave S for
// it). After O the code throws Z, after O2 it throws W: a handler left on
// the stack takes them.
Program Build(const Row& row) {
  int labels = 0;
  Program p;
  Writer f(&labels), main(&labels);
  const bool inFunction = row.way == RETURN_OUT || row.way == EXIT_OUT;
  Writer& w = inFunction ? f : main;

  // the loop around S (or around the call of f)
  const int loopHead = main.NewLabel(), loopNext = main.NewLabel(), loopEnd = main.NewLabel();
  const int o2Catch = main.NewLabel(), o2End = main.NewLabel(), oCatch = main.NewLabel(), oEnd = main.NewLabel();
  main.Add(HOOK, "", o2Catch, -1).Add(HOOK, "", oCatch, -1);
  main.Add(COUNT_INIT, "", 0).Place(loopHead).Add(COUNT_TEST, "", 0, loopEnd).Add(SHOW, "[round]");

  const bool hasCatch = row.form != FINALLY_ONLY, hasFinally = row.form != CATCH_ONLY;
  const int sCatch = w.NewLabel(), sFinally = w.NewLabel(), sEnd = w.NewLabel();
  const int withBody = w.NewLabel(), withEnd = w.NewLabel(), afterWith = w.NewLabel();
  const auto unhooksAt = [&](Place place) {
    for (Place q : row.unhooks)
      if (q == place) w.Add(UNHOOK);
  };
  // A try inside a block of S: its try throws N or not; its catch shows N,
  // or its finally shows what it was entered with. Unhooked on each way in
  // or out as a compiler writes it (at the end of its try and the start of
  // its catch; with the finally, at the start of the finally), not at all,
  // or twice there.
  const auto nested = [&](Block block) {
    if (row.nestIn != block) return;
    const int nAt = w.NewLabel(), nEnd = w.NewLabel();
    const auto unhooks = [&] {
      for (int i = 0; i < row.nestedUnhooks; ++i) w.Add(UNHOOK);
    };
    w.Add(HOOK, "", row.nestedFinally ? -1 : nAt, row.nestedFinally ? nAt : -1).Add(SHOW, "[N try]");
    if (row.nestedThrows) w.Add(THROW, "N");
    if (row.nestedFinally) {
      w.Add(PUSH).Place(nAt);
      unhooks();
      w.Add(CATCH_VALUE).Add(SHOW_CAUGHT, "[N finally]").Add(FINISH_FINALLY);
    } else {
      unhooks();
      w.Add(JUMP, "", nEnd).Place(nAt).Add(CATCH_VALUE);
      unhooks();
      w.Add(FINISH_CATCH).Add(SHOW_CAUGHT, "[N caught]");
    }
    w.Place(nEnd);
  };
  // The way out of a block of S: its unhooks, the finally code written
  // again (a way out of the try or catch code) or the finally ended without
  // handing anything on (a way out of the finally code), then the branch.
  const auto wayOut = [&](Block block) {
    if (row.way == NO_WAY || row.wayFrom != block) return;
    for (int i = 0; i < row.wayUnhooks; ++i) w.Add(UNHOOK);
    if (block == IN_FINALLY) {
      w.Add(FINISH_CATCH);
    } else if (hasFinally) {
      w.Add(SHOW, "[S finally on the way out]").Add(FINISH_FINALLY);
    }
    if (row.way == BREAK) w.Add(JUMP, "", loopEnd);
    if (row.way == CONTINUE) w.Add(JUMP, "", loopNext);
    if (row.way == RETURN_OUT) w.Add(RETURN);
    if (row.way == EXIT_OUT) w.Add(EXIT);
  };

  if (row.inWith) w.Add(WITH_ENTER, "", withBody, withEnd);
  w.Add(HOOK, "", hasCatch ? sCatch : -1, hasFinally ? sFinally : -1);
  w.Add(SHOW, "[S try]");
  nested(IN_TRY);
  if (row.throwIn == IN_TRY) w.Add(THROW, "A");
  if (row.inWith) {
    unhooksAt(TRY_END);
    w.Add(WITH_BREAK).Add(JUMP, "", afterWith);
  } else {
    wayOut(IN_TRY);
    unhooksAt(TRY_END);
  }
  if (hasCatch) {
    if (hasFinally) w.Add(PUSH).Add(JUMP, "", sFinally);
    else w.Add(JUMP, "", sEnd);
    w.Place(sCatch).Add(CATCH_VALUE);
    unhooksAt(CATCH_START);
    w.Add(FINISH_CATCH).Add(SHOW_CAUGHT, "[S caught]");
    nested(IN_CATCH);
    if (row.throwIn == IN_CATCH) w.Add(THROW, "B");
    wayOut(IN_CATCH);
    unhooksAt(CATCH_END);
    if (hasFinally) w.Add(PUSH);
  } else {
    w.Add(PUSH);
  }
  if (hasFinally) {
    w.Place(sFinally).Add(CATCH_VALUE);
    unhooksAt(FINALLY_START);
    w.Add(SHOW_CAUGHT, "[S finally]");
    nested(IN_FINALLY);
    if (row.throwIn == IN_FINALLY || row.finallyThrowsToo) w.Add(THROW, "C");
    wayOut(IN_FINALLY);
    unhooksAt(FINALLY_END);
    w.Add(FINISH_FINALLY);
  }
  w.Place(sEnd);
  unhooksAt(AFTER);
  if (row.inWith) w.Add(WITH_END, "", withBody, withEnd).Place(afterWith).Add(THROW, "V");
  w.Add(SHOW, "[after S]");

  if (inFunction) {
    main.Add(CALL, "", 1);
    main.Add(SHOW, "[after f]");
  }
  main.Place(loopNext).Add(COUNT_STEP, "", 0).Add(JUMP, "", loopHead).Place(loopEnd);
  main.Add(SHOW, "[after the loop]").Add(UNHOOK).Add(JUMP, "", oEnd);
  main.Place(oCatch).Add(CATCH_VALUE).Add(UNHOOK).Add(FINISH_CATCH).Add(SHOW_CAUGHT, "[O caught]").Place(oEnd);
  main.Add(SHOW, "[after O]").Add(THROW, "Z").Add(UNHOOK).Add(JUMP, "", o2End);
  main.Place(o2Catch).Add(CATCH_VALUE).Add(UNHOOK).Add(FINISH_CATCH).Add(SHOW_CAUGHT, "[O2 caught]").Place(o2End);
  main.Add(SHOW, "[end]").Add(THROW, "W");
  p.functions.push_back(main.code);
  if (inFunction) p.functions.push_back(f.code);
  return p;
}

// Every row of the table.
std::vector<Row> Rows() {
  std::vector<Row> rows;
  const auto placesOf = [](Form form) {
    std::vector<Place> places{TRY_END};
    if (form != FINALLY_ONLY) places.insert(places.end(), {CATCH_START, CATCH_END});
    if (form != CATCH_ONLY) places.insert(places.end(), {FINALLY_START, FINALLY_END});
    places.push_back(AFTER);
    return places;
  };
  const auto blocksOf = [](Form form) {
    std::vector<Block> blocks{IN_TRY};
    if (form != FINALLY_ONLY) blocks.push_back(IN_CATCH);
    if (form != CATCH_ONLY) blocks.push_back(IN_FINALLY);
    return blocks;
  };
  for (Form form : {CATCH_ONLY, FINALLY_ONLY, BOTH}) {
    const std::vector<Place> places = placesOf(form);
    std::vector<Block> throws{IN_NONE};
    for (Block b : blocksOf(form)) throws.push_back(b);
    // no unhook, one at each place, two at any two places (the same one twice too)
    std::vector<std::vector<Place>> sets{{}};
    for (size_t i = 0; i < places.size(); ++i) {
      sets.push_back({places[i]});
      for (size_t j = i; j < places.size(); ++j) sets.push_back({places[i], places[j]});
    }
    for (Block t : throws)
      for (const std::vector<Place>& set : sets) {
        Row r;
        r.form = form;
        r.throwIn = t;
        r.unhooks = set;
        rows.push_back(r);
      }
    // the compiled unhooks: at the try's end and the catch's start, or (a
    // finally alone) at the finally's start
    const std::vector<Place> compiled =
        form == FINALLY_ONLY ? std::vector<Place>{FINALLY_START} : std::vector<Place>{TRY_END, CATCH_START};
    const auto compiledRow = [&](Block t) {
      Row r;
      r.form = form;
      r.throwIn = t;
      r.unhooks = compiled;
      return r;
    };
    for (Block from : blocksOf(form))
      for (Way way : {BREAK, CONTINUE, RETURN_OUT, EXIT_OUT})
        for (int wayUnhooks = 0; wayUnhooks <= 2; ++wayUnhooks)
          for (Block t : {IN_NONE, IN_TRY}) {
            // (a catch runs for a throw only; a throw leaves the try before its way out)
            if ((from == IN_CATCH) != (t == IN_TRY) && from != IN_FINALLY) continue;
            Row r = compiledRow(t);
            r.way = way;
            r.wayFrom = from;
            r.wayUnhooks = wayUnhooks;
            rows.push_back(r);
          }
    for (Block in : blocksOf(form))
      for (bool nestedFinally : {false, true})
        for (int nestedUnhooks = 0; nestedUnhooks <= 2; ++nestedUnhooks)
          for (bool nestedThrows : {true, false})
            for (Block t : {IN_NONE, IN_TRY})
              for (bool finallyToo : {false, true}) {
                if (in == IN_CATCH && t != IN_TRY) continue;
                if (finallyToo && form == CATCH_ONLY) continue;
                Row r = compiledRow(t);
                r.nestIn = in;
                r.nestedFinally = nestedFinally;
                r.nestedUnhooks = nestedUnhooks;
                r.nestedThrows = nestedThrows;
                r.finallyThrowsToo = finallyToo;
                rows.push_back(r);
              }
    for (const std::vector<Place>& set : {std::vector<Place>{}, std::vector<Place>{TRY_END}}) {
      Row r;
      r.form = form;
      r.unhooks = set;
      r.inWith = true;
      rows.push_back(r);
    }
  }
  return rows;
}

class TryPlacementsTest : public VmTest {
 protected:
  void SetUp() override {
    VmTest::SetUp();
    int id;
    if (!Code_Function_Find("@@throw@@", &id)) InitJavascriptFunctions();
    if (!Code_Function_Find("try_table_show", &id)) Code_Function_Add("try_table_show", Show, 1);
    if (!Code_Function_Find("try_table_is_struct", &id)) Code_Function_Add("try_table_is_struct", IsStruct, 1);
    g_JSObjectModel.enabled = true;
    RValue_Free(&g_ScriptException.value);
    g_ScriptException = ScriptExceptionState();
    context.locals = Locals(1);
    g_shown = &shown_;
  }
  void TearDown() override {
    g_shown = nullptr;
    RValue_Free(&g_ScriptException.value);
    g_ScriptException = ScriptExceptionState();
    g_JSObjectModel = JSObjectModelState();
    VmTest::TearDown();
  }

  // Runs the program in the interpreter; empty when the load check refuses
  // a block (`refused` says which and why).
  Outcome RunInInterpreter(const Program& p, std::string* refused) {
    Outcome out;
    shown_.clear();
    Script_ClearInMemory();
    Names names;
    names.show = "try_table_show";
    names.isStruct = "try_table_is_struct";
    names.functions.push_back("-");
    CCode* main = nullptr;
    for (size_t k = p.functions.size(); k-- > 0;) {
      const std::string listing = Listing(p.functions[k], names);
      CCode* c = Code(listing, 4, 0, 0, k == 0 ? "placement_main" : "placement_f");
      if (!c) {
        *refused = "block " + std::to_string(k) + " does not assemble\n" + listing;
        return out;
      }
      if (!c->m_pVM->m_facts) {  // (what the load check finds is kept only where it takes the code)
        std::string why;
        (void)CodeVerifier_Check(c->m_pVM->m_pBuffer, c->m_pVM->m_size, 0, &why, nullptr);
        *refused = "block " + std::to_string(k) + ": " + why + "\n" + listing;
        return out;
      }
      if (k == 0) main = c;
      else names.functions.insert(names.functions.begin() + 1, std::to_string(Script_AddInMemory("placement_f", c) + 100000));
    }
    RValue result = RValue_OfKind(KIND_UNDEFINED);
    try {
      VM_ExecCode(main, nullptr, nullptr, &result, nullptr, ArgBlock(), nullptr);
      RValue_Free(&result);
    } catch (const KXQVLException& e) {
      out.end = Outcome::UNHANDLED;
      out.text = ErrorMessage(e.m_value);
    }
    out.lines = shown_;
    return out;
  }

  // What differs between the model's outcome and the interpreter's ("" when
  // nothing): the lines, and the end (an unhandled throw's report names its
  // text).
  static std::string Differences(const Outcome& model, const Outcome& ran) {
    std::string d;
    if (model.lines != ran.lines) {
      d += "lines:\n";
      for (size_t i = 0; i < model.lines.size() || i < ran.lines.size(); ++i)
        d += "  model " + (i < model.lines.size() ? model.lines[i] : "-") + " | ran " +
             (i < ran.lines.size() ? ran.lines[i] : "-") + "\n";
    }
    const std::string report = model.error ? model.text : "Unable to find a handler for exception " + model.text;
    if (model.end != ran.end) d += "ends differ: the model " + std::to_string(model.end) + ", ran " + std::to_string(ran.end) + "\n";
    else if (model.end == Outcome::UNHANDLED && ran.text.find(report) == std::string::npos)
      d += "the report is \"" + ran.text + "\", not of " + model.text + "\n";
    return d;
  }

  std::vector<std::string> shown_;
};

// The model's answers where the language says what a try does: the forms a
// compiler writes (each statement unhooked once on every way), and the
// listings of the faults mended where their handler stack gives another.
TEST_F(TryPlacementsTest, TheModelAnswersAsTheLanguageForCompiledForms) {
  const auto lines = [](const Row& r) { return try_model::Run(Build(r)).lines; };
  using L = std::vector<std::string>;
  Row r;
  r.form = BOTH;
  r.throwIn = IN_TRY;
  r.unhooks = {TRY_END, CATCH_START};
  EXPECT_EQ(lines(r), (L{"[round]", "[S try]", "[S caught] A", "[S finally] normal", "[after S]", "[round]", "[S try]",
                         "[S caught] A", "[S finally] normal", "[after S]", "[after the loop]", "[after O]",
                         "[O2 caught] Z", "[end]"}));
  r.form = FINALLY_ONLY;
  r.unhooks = {FINALLY_START};
  EXPECT_EQ(lines(r), (L{"[round]", "[S try]", "[S finally] A", "[O caught] A", "[after O]", "[O2 caught] Z", "[end]"}));
  // break out of the finally code: its exception ends there
  r.way = BREAK;
  r.wayFrom = IN_FINALLY;
  EXPECT_EQ(lines(r), (L{"[round]", "[S try]", "[S finally] A", "[after the loop]", "[after O]", "[O2 caught] Z", "[end]"}));
  // continue out of the try, the finally code written again on the way
  r.form = BOTH;
  r.throwIn = IN_NONE;
  r.unhooks = {TRY_END, CATCH_START};
  r.way = CONTINUE;
  r.wayFrom = IN_TRY;
  r.wayUnhooks = 1;
  EXPECT_EQ(lines(r), (L{"[round]", "[S try]", "[S finally on the way out]", "[round]", "[S try]",
                         "[S finally on the way out]", "[after the loop]", "[after O]", "[O2 caught] Z", "[end]"}));
  // a try inside the finally that a throw entered catches its own and
  // leaves the finally's to go on
  r = Row();
  r.form = FINALLY_ONLY;
  r.throwIn = IN_TRY;
  r.unhooks = {FINALLY_START};
  r.nestIn = IN_FINALLY;
  EXPECT_EQ(lines(r), (L{"[round]", "[S try]", "[S finally] A", "[N try]", "[N caught] N", "[O caught] A", "[after O]",
                         "[O2 caught] Z", "[end]"}));
}

TEST_F(TryPlacementsTest, TheModelKeepsTheHandlerStackWhereCodeUnhooksOtherwise) {
  // A second unhook inside a finally that a throw entered takes O off the
  // stack; the finally's end still hands A on, to O2.
  Row r;
  r.form = FINALLY_ONLY;
  r.throwIn = IN_TRY;
  r.unhooks = {FINALLY_START, FINALLY_START};
  Outcome o = try_model::Run(Build(r));
  EXPECT_EQ(o.lines, (std::vector<std::string>{"[round]", "[S try]", "[S finally] A", "[O2 caught] A", "[end]"}));
  EXPECT_EQ(o.end, Outcome::UNHANDLED);
  EXPECT_EQ(o.text, "W");
  // An unhook after the catch's end takes S off, not O: O takes Z.
  r.form = CATCH_ONLY;
  r.unhooks = {CATCH_END};
  o = try_model::Run(Build(r));
  EXPECT_EQ(o.lines, (std::vector<std::string>{"[round]", "[S try]", "[S caught] A", "[after S]", "[round]", "[S try]",
                                               "[S caught] A", "[after S]", "[after the loop]", "[after O]",
                                               "[O2 caught] Z", "[end]"}));
  // A catch that never unhooks: its handler stays on the stack, spent, so
  // O's own unhook takes it and O stays; Z lands at O's catch.
  r.unhooks = {TRY_END};
  o = try_model::Run(Build(r));
  EXPECT_EQ(o.lines, (std::vector<std::string>{"[round]", "[S try]", "[S caught] A", "[after S]", "[round]", "[S try]",
                                               "[S caught] A", "[after S]", "[after the loop]", "[after O]",
                                               "[O caught] Z", "[after O]", "[O2 caught] Z", "[end]"}));
}

// The rows, in a process of their own (below).
TEST_F(TryPlacementsTest, DISABLED_EveryRowInThisProcess) {
  size_t ran = 0, forEver = 0;
  const std::vector<Row> rows = Rows();
  for (const Row& row : rows) {
    const Program p = Build(row);
    const Outcome model = try_model::Run(p);
    if (model.end == Outcome::FOR_EVER) {
      ++forEver;
      continue;
    }
    std::string refused;
    TryStatements_BoundSteps(TryStatements_Steps() + kMostTrySteps, TryStepsPassed);
    g_pumps = 0;
    g_VM.processMessages = CountPump;
    const Outcome got = RunInInterpreter(p, &refused);
    g_VM.processMessages = nullptr;
    TryStatements_BoundSteps(0, nullptr);
    ASSERT_EQ(refused, "") << row.Name();
    const std::string d = Differences(model, got);
    EXPECT_EQ(d, "") << row.Name() << "\n" << Listing(p.functions[0], Names{});
    ++ran;
    if (!d.empty()) break;
  }
  EXPECT_EQ(forEver, 0u);
  EXPECT_EQ(ran, rows.size());
}

// The rows run in a process of their own, which a row that runs for ever
// ends by its bounds (above); its time and output limits only keep a
// process that passes its bounds otherwise from holding up the suite.
TEST_F(TryPlacementsTest, EveryPlacementRunsAsTheHandlerStackKeepsIt) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  // (the child runs the one test whatever share of the tests this process runs)
  std::vector<std::pair<const char*, std::string>> sharding;
  for (const char* name : {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX"})
    if (const char* v = std::getenv(name)) {
      sharding.emplace_back(name, v);
      unsetenv(name);
    }
  const ProgramResult r = RunProgram(
      {self, "--gtest_also_run_disabled_tests", "--gtest_filter=TryPlacementsTest.DISABLED_EveryRowInThisProcess"}, "",
      300, nullptr, 8 << 20);
  for (const auto& [name, value] : sharding) setenv(name, value.c_str(), 1);
  const size_t forEver = r.out.find("a row ran for ever");
  EXPECT_EQ(forEver, std::string::npos) << r.out.substr(forEver == std::string::npos ? 0 : forEver, 200);
  EXPECT_NE(r.out.find("[       OK ] TryPlacementsTest.DISABLED_EveryRowInThisProcess"), std::string::npos)
      << "the rows did not run:\n" << r.out.substr(0, 2000);
  ExpectNoSanitizerReport(r);
  EXPECT_FALSE(r.timedOut) << "the rows did not end";
  EXPECT_FALSE(r.outputCut) << "the rows printed without end";
  const std::string out = r.out.size() > 20000 ? r.out.substr(0, 20000) : r.out;
  EXPECT_EQ(r.exitCode, 0) << out;
}

// Statements left open cost nothing to those that come after: each round
// of a loop hooks a try it never unhooks and ends a catch, then runs a try
// whose catch takes a throw and a try left by its normal way into its
// finally. The steps over try records stay the same each round whether 1,000
// or 8,000 are open below: eight times the rounds take eight times the
// steps (a walk over the open ones at each end of a block would take some
// 64 times as many).
TEST_F(TryPlacementsTest, EachTryStepCostsTheSameHoweverManyAreOpen) {
  context.locals = {"i", "e"};
  const auto steps = [this](int rounds) {
    const std::string listing =
        "push.i 0\nconv.i.v\npop.v.v $i$ imm=-7\n"
        "round:\npush.l.v $i$ imm=-7\npush.d " + std::to_string(rounds) + "\nconv.d.v\nset.v.v mode=1\nbf done\n"
        // left open
        "push.i -1\nconv.i.v\npush.i &open\nconv.i.v\ncall.i @@try_hook@@ imm=2\npopz.v\n"
        "call.i @@finish_catch@@ imm=0\npopz.v\n"
        // a throw caught
        "push.i -1\nconv.i.v\npush.i &caught\nconv.i.v\ncall.i @@try_hook@@ imm=2\npopz.v\n"
        "push.s \"x\"\nconv.s.v\ncall.i @@throw@@ imm=1\npopz.v\nexit\n"
        "caught:\npop.v.v $e$ imm=-7\ncall.i @@try_unhook@@ imm=0\npopz.v\ncall.i @@finish_catch@@ imm=0\npopz.v\n"
        // the normal way into a finally
        "push.i &fin\nconv.i.v\npush.i -1\nconv.i.v\ncall.i @@try_hook@@ imm=2\npopz.v\n"
        "push.i 0\nconv.i.v\nfin:\ncall.i @@try_unhook@@ imm=0\npopz.v\npop.v.v $e$ imm=-7\n"
        "call.i @@finish_finally@@ imm=0\npopz.v\n"
        "push.l.v $i$ imm=-7\npush.i 1\nadd.i.v\npop.v.v $i$ imm=-7\nb round\n"
        "open:\npop.v.v $e$ imm=-7\nexit\n"
        "done:\npush.l.v $i$ imm=-7\nret.v\n";
    const uint64_t before = TryStatements_Steps();
    RValue r = Run(listing, 2);
    EXPECT_EQ(r.val, rounds);
    return TryStatements_Steps() - before;
  };
  const uint64_t few = steps(1000), many = steps(8000);
  EXPECT_GT(few, 1000u * 8);
  EXPECT_LE(many, few * 8 + 100) << few << " steps for 1,000 rounds, " << many << " for 8,000";
}

}  // namespace
