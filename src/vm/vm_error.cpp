/*
 * Turns a failure in running code into a thrown KXQVLException and reports the exceptions that go
 * uncaught. VM_ReportError and VM_ExecError lead to Error_Runtime, which walks the runs and call
 * frames of g_VM, writes the report and the stack lines, and throws the object that
 * VM_CreateExceptionObject builds. An uncaught exception goes to VM_ReportUnhandledException,
 * which calls the registered handler or formats a text for Error_Show. Flags in g_VMError carry
 * the quiet, handler-running and game-ending states between these steps, while g_hooks supplies
 * the heading, the form and the shutdown. The same walk also yields the call stack as text or as
 * an array.
 */
#include "vm/vm_error.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/memory_manager.h"
#include "base/message_box.h"
#include "base/runner_state.h"
#include "base/text_conversions.h"
#include "value/gc.h"
#include "value/js_call.h"
#include "value/js_conversions.h"
#include "value/js_function.h"
#include "value/js_object.h"
#include "value/script_exception.h"
#include "vm/code_function.h"
#include "vm/vm_call.h"
#include "vm/vm_debug.h"
#include "vm/vm_disassemble.h"
#include "vm/vm_value.h"

VMErrorState g_VMError;

namespace {
// Any hook may be left null: each use below tests it first and has a fallback, such as the bare
// message for a heading.
VMErrorHooks g_hooks;
}  // namespace

VMErrorHooks& VM_ErrorHooks() { return g_hooks; }

// ---- the exception type -------------------------------------------------------

KXQVLException::KXQVLException(const RValue& thrown) { RValue_Copy(&m_value, &thrown); }

KXQVLException::KXQVLException(const KXQVLException& other) { RValue_Copy(&m_value, &other.m_value); }

KXQVLException& KXQVLException::operator=(const KXQVLException& other) {
  // Without this test a self-assignment would free the value and then copy from what was freed.
  if (this != &other) {
    RValue_Free(&m_value);
    RValue_Copy(&m_value, &other.m_value);
  }
  return *this;
}

KXQVLException::~KXQVLException() { RValue_Free(&m_value); }

namespace {
// Recognised by the class name that VM_CreateExceptionObject sets, so a thrown number, string or
// object of another class is not one.
bool IsExceptionObject(const RValue* v) {
  return v->Kind() == KIND_OBJECT && v->pObj && v->pObj->m_className &&
         std::strcmp(v->pObj->m_className, "KXQVLException") == 0;
}

// A string member of an object value, null when it has none.
const char* StringMember(const RValue& v, const char* name) {
  // The returned text belongs to the member's string, so it is good only while the object keeps
  // that member.
  if (v.Kind() != KIND_OBJECT || !v.pObj) return nullptr;
  const int id = Code_Variable_Find(name);
  if (id < 0) return nullptr;
  RValue* cell = v.pObj->PeekSlot(id);
  return cell && cell->Kind() == KIND_STRING ? cell->GetString() : nullptr;
}
}  // namespace

// A thrown string is its own message; for an object it is the "message" member. Other values give
// null. The text is borrowed from the exception, so copy it to keep it longer.
const char* KXQVLException_Message(const KXQVLException& e) {
  const RValue& v = e.m_value;
  if (v.Kind() == KIND_STRING) return v.GetString();
  return StringMember(v, "message");
}

const char* KXQVLException_Report(const RValue& thrown) {
  return IsExceptionObject(&thrown) ? StringMember(thrown, "longMessage") : nullptr;
}

// ---- text sink --------------------------------------------------------------

TErrStreamConsole::TErrStreamConsole() {
  m_text = static_cast<char*>(MemoryManager::Alloc(size_t(m_capacity), "Files\\Code\\VM_Exec", 753, true));
  m_text[0] = 0;
}

TErrStreamConsole::~TErrStreamConsole() { KX_FREE(m_text); }

// One call adds at most 16383 bytes; longer formatted text is cut. Text to be kept whole has to be
// passed in several calls.
void TErrStreamConsole::OutputV(const char* fmt, va_list args) {
  char scratch[16384];
  int n = std::vsnprintf(scratch, sizeof scratch, fmt, args);
  if (n < 0) return;
  if (n >= int(sizeof scratch)) n = int(sizeof scratch) - 1;
  // The 2 spare bytes keep room for the terminator. With capacity 4096, length 4000 and n 200,
  // 4202 reaches the limit and the capacity becomes 4096 + 200 + 1024 + 2048 = 7368.
  if (m_length + n + 2 >= m_capacity) {
    // Grows by half at least: a long text is copied a logarithmic number of times.
    m_capacity = m_capacity + n + 1024 + m_capacity / 2;
    m_text = static_cast<char*>(MemoryManager::ReAlloc(m_text, size_t(m_capacity), "Files\\Code\\VM_Exec", 768));
  }
  std::memcpy(m_text + m_length, scratch, size_t(n));
  m_length += n;
  m_text[m_length] = 0;
}

// Keeps the buffer, so one sink can be refilled line after line without allocating again.
void TErrStreamConsole::Clear() {
  m_length = 0;
  m_text[0] = 0;
}

// ---- raising ------------------------------------------------------------------

// The report VM_Error hands its message to (installed by VM_InstallHooks).
void VM_ReportError(const char* message) {
  // In quiet mode this returns and the caller carries on; otherwise Error_Runtime throws and
  // control does not come back.
  if (g_VMError.quietErrors) {
    VM_RecordError();
    return;
  }
  Error_Runtime(message);
}

void VM_ExecError(VMExecState* state, const char* fmt, ...) {
  // The quiet path returns to the caller after asking the run to end early, so a caller must be
  // ready to go on from here. The loud path leaves by the throw in Error_Runtime.
  if (g_VMError.quietErrors) {
    VM_RecordError();
    if (state) VM_EndRunEarly(state);
    return;
  }
  char message[1024];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(message, sizeof message, fmt, args);
  va_end(args);
  Error_Runtime(message);
}

namespace {
inline void CheckCanary(const VMCallFrame* f) {
  // A frame whose canary has changed stops the process at once, before the walks follow its
  // pointers.
  if (f && f->canary != VM_FRAME_CANARY) __builtin_trap();
}

// Line of a code position: the line table's entry at or below pc.
int LineOf(VMBuffer* lineTable, const char* source, int32_t pc, char** fileName) {
  // Without a table or a fitting entry, e is null and the line is -1. A name put in *fileName is
  // an allocated copy the caller must free.
  const VMLineEntry* e = VM_FindLineEntry(lineTable, pc);
  return VM_GetLineNumber(e, source, fileName);
}

// The number at the end of a "qvl_Object..." source name (0 without one).
bool ActionFromName(const char* name, int* action) {
  if (!name || std::strncmp(name, "qvl_Object", 10) != 0) return false;
  const size_t n = std::strlen(name);
  if (n == 0 || name[n - 1] < '0' || name[n - 1] > '9') {
    *action = 0;
    return true;
  }
  // Steps back over the trailing digits: "qvl_Object_Door_12" gives 12. A name with another prefix
  // returned false earlier and left *action as it was.
  size_t start = n;
  while (start > 0 && name[start - 1] >= '0' && name[start - 1] <= '9') --start;
  *action = std::atoi(name + start);
  return true;
}

// Walks every call-stack position from the innermost run outwards.
template <class Visit>
void ForEachPosition(Visit visit) {
  // Each run gives its own position first, then its callers: a frame's savedCode is the code that
  // made the call, and the resume pc is where it continues. A run with callDepth 2 therefore gives
  // three positions.
  for (VMExecState* r = g_VM.currentRun; r; r = r->pPrev) {
    visit(r->Name(), r->LineTable(), r->Source(), r->pc);
    VMCallFrame* f = r->pFrame;
    for (int d = r->callDepth; d > 0 && f && f->savedCode; --d) {
      CheckCanary(f);
      visit(f->savedCode->m_pName, f->savedCode->m_pLineTable, f->savedCode->m_pVMSource, VM_FrameResumePC(f));
      f = f->callerFrame;
    }
  }
}
}  // namespace

// Ends by throwing, so nothing after a call to it runs. The position fields are read before the
// throw, while the runs and frames are still in place.
void Error_Runtime(const char* message) {
  VMExecState* r = g_VM.currentRun;
  if (r) CheckCanary(r->pFrame);
  int action = 0;
  bool actionFromSource = false;
  int topLine = -1;
  char* topFile = nullptr;
  const VMLineEntry* topEntry = nullptr;
  if (r && r->LineTable()) {
    topEntry = VM_FindLineEntry(r->LineTable(), r->pc);
    topLine = VM_GetLineNumber(topEntry, r->Source(), &topFile);
    actionFromSource |= ActionFromName(topFile, &action);
  }

  // Call-stack lines, innermost first: the texts of the lines in order (a
  // line equal to the one before takes its text again).
  std::vector<std::string> texts;
  // Holds indexes into texts, not pointers, because texts may move its strings as it grows.
  // Pointers are taken only once it is complete.
  std::vector<size_t> lines;
  auto add = [&](const char* text) {
    lines.push_back(texts.size());
    texts.emplace_back(text);
  };
  TErrStreamConsole line;
  for (VMExecState* run = r; run; run = run->pPrev) {
    {
      char* file = nullptr;
      const int ln = LineOf(run->LineTable(), run->Source(), run->pc, &file);
      line.Clear();
      line.Output("%s (line %d)", file ? file : (run->Name() ? run->Name() : ""), ln);
      add(line.Text());
      KX_FREE(file);
    }
    VMCallFrame* f = run->pFrame;
    // (a recursion repeats one caller position many times: its line is made once)
    const CCode* lastCaller = nullptr;
    int32_t lastPC = -1;
    for (int d = run->callDepth; d > 0 && f && f->savedCode; --d) {
      CheckCanary(f);
      const CCode* caller = f->savedCode;
      // Same code and same resume pc mean the same text. These two variables start afresh for each
      // run, so lines.back() is the line of the frame just before. A recursion of 1000 calls from
      // one place adds 1000 indexes but one text.
      if (caller == lastCaller && VM_FrameResumePC(f) == lastPC) {
        lines.push_back(lines.back());
        f = f->callerFrame;
        continue;
      }
      lastCaller = caller;
      lastPC = VM_FrameResumePC(f);
      line.Clear();
      if (caller->m_pLineTable) {
        char* file = nullptr;
        const VMLineEntry* e = VM_FindLineEntry(caller->m_pLineTable, VM_FrameResumePC(f));
        const int ln = VM_GetLineNumber(e, caller->m_pVMSource, &file);
        line.Output("%s (line %d) - %s", file ? file : (caller->m_pName ? caller->m_pName : ""), ln,
                    VM_GetSourceLineText(e, caller->m_pVMSource));
        // The |= still calls ActionFromName after an earlier match, and each match overwrites
        // action. The last matching caller, the one furthest out, decides the number.
        actionFromSource |= ActionFromName(file, &action);
        KX_FREE(file);
      } else {
        line.Output("%s", caller->m_pName ? caller->m_pName : "");
      }
      add(line.Text());
      f = f->callerFrame;
    }
  }

  // The heading.
  std::string header;
  {
    char buf[32768];
    if (g_hooks.writeHeading)
      g_hooks.writeHeading(buf, sizeof buf, actionFromSource ? &action : nullptr, message);
    else
      std::snprintf(buf, sizeof buf, "%s", message);
    header = buf;
  }
  TErrStreamConsole report;
  report.Output("%s\n", header.c_str());
  if (r) {
    if (r->LineTable())
      report.Output(" at %s (line %d) - %s\n", topFile ? topFile : (r->Name() ? r->Name() : ""), topLine,
                    VM_GetSourceLineText(topEntry, r->Source()));
    else
      report.Output("at %s\n", r->Name() ? r->Name() : "");
  }
  // May point into topFile, which therefore has to stay allocated until the exception object has
  // been built.
  const char* script = topFile ? topFile : (r && r->Name() ? r->Name() : "unknown");

  // Repeated lines get the very same pointer here, which VM_CreateExceptionObject relies on to
  // share their strings. texts must not change while these pointers are in use.
  std::vector<char*> callStack;
  callStack.reserve(lines.size());
  for (size_t l : lines) callStack.push_back(texts[l].data());
  RValue exception;
  VM_CreateExceptionObject(&exception, message, report.Text(), script, topLine, callStack.data(),
                           int(callStack.size()));
  KX_FREE(topFile);
  KXQVLException e(exception);
  // The exception e took its own copy, so the local value gives up its hold before the throw
  // leaves the function.
  RValue_Free(&exception);
  throw e;
}

void VM_CreateExceptionObject(RValue* out, const char* message, const char* report, const char* script, int line,
                              char** callStack, int count) {
  // `out` is assigned at the end without being freed first, so pass a value that owns nothing.
  RValue objectValue = RValue_OfKind(KIND_UNDEFINED);
  JS_ConstructPlainObject(&objectValue, nullptr, nullptr, 0, nullptr);
  KXObjectBase* obj = objectValue.pObj;
  // Neither object is rooted yet: keep both alive through the allocations below.
  WriteTargetScope holdObject(obj);
  obj->SetClassName("KXQVLException");

  // toString goes on a prototype made anew for each exception, which keeps it out of the object's
  // own members.
  KXObjectBase* proto = KXObjectBase::Alloc(0, KIND_UNSET, OBJKIND_OBJECT, false);
  WriteTargetScope holdPrototype(proto);
  proto->m_flags |= OBJFLAG_EXTENSIBLE;
  proto->SetRunnerPrototype(nullptr);
  proto->SetClassName("[[KXQVLException]]");
  proto->SetGetOwnHook(JS_Object_GetOwnProperty);
  proto->AddObject("toString", JS_CreateBuiltinFunction(F_StructToString, 0, false), 6);
  obj->SetRunnerPrototype(proto);

  RValue v;
  v.InitString(message);
  obj->Add("message", &v, 0);
  RValue_Free(&v);
  v = RValue();
  v.InitString(report);
  obj->Add("longMessage", &v, 0);
  RValue_Free(&v);
  v = RValue();
  v.InitString(script);
  obj->Add("script", &v, 0);
  RValue_Free(&v);
  v = RValue_Real(double(line));
  obj->Add("line", &v, 0);

  RValue stack = RValue_OfKind(KIND_UNDEFINED);
  RValue_SetNewArray(&stack);
  RefDynamicArrayOfRValue* a = stack.pArray;
  // If the array cannot be sized, the count drops to 0 and the exception is still made, without
  // stack lines.
  if (!a->Resize(count)) count = 0;
  {
    WriteTargetScope target(a);
    // Runs from the last line to the first so that element i + 1 already holds its string when
    // element i wants to share it. For pointers A, B, B, B, index 3 makes the string for B, 2 and
    // 1 add a reference each, and 0 makes the one for A.
    for (int i = count - 1; i >= 0; --i) {
      RValue* e = a->Element(i);
      RValue_Free(e);
      // Compares pointers, not texts: equal lines that were made separately get separate strings.
      if (i + 1 < count && callStack[i] == callStack[i + 1]) {
        // the same text as the line after it (a recursion): one string for both
        RefString* same = a->Element(i + 1)->pRefString;
        same->Inc();
        e->pRefString = same;
        e->kind = KIND_STRING;
      } else {
        e->InitString(callStack[i]);
      }
    }
  }
  obj->Add("stacktrace", &stack, 0);
  RValue_Free(&stack);
  *out = objectValue;
}

// ---- reporting ----------------------------------------------------------------

namespace {

// Writes `count` call-stack lines (lineAt(i), null for none), a run of
// equal lines as one line with its count: a recursion that ran deep
// reports a few lines, not one a call.
template <class LineAt>
void OutputCollapsed(TErrStreamConsole& out, int count, LineAt lineAt) {
  // Only neighbours are merged: a, b, b, b, c comes out as a, "b (3 times)", c. A null line counts
  // as an empty one. Each round starts at the first line that differed.
  for (int i = 0; i < count;) {
    const char* t = lineAt(i);
    if (!t) t = "";
    int j = i + 1;
    for (; j < count; ++j) {
      const char* u = lineAt(j);
      if (std::strcmp(u ? u : "", t) != 0) break;
    }
    if (j - i > 1)
      out.Output("%s (%d times)\n", t, j - i);
    else
      out.Output("%s\n", t);
    i = j;
  }
}

RValue* Member(KXObjectBase* obj, const char* name) {
  const int id = Code_Variable_Find(name);
  return id < 0 ? nullptr : obj->PeekSlot(id);
}
}  // namespace

void VM_ClearUnhandledHandler() { g_VMError.unhandledHandler.Clear(); }

// Returns the exit code: the handler's result as an integer, or 1 when the exception was shown
// through Error_Show.
int VM_ReportUnhandledException(const RValue* thrown) {
  if (!g_VMError.handlerRunning && JS_IsCallable(g_VMError.unhandledHandler.Get())) {
    RValue result = RValue_Real(1.0);
    ArgBlock args(1);
    args.Copy(0, *thrown);
    KXObjectBase* g = g_GC.globalObject;
    // The handler is called once; an error it raises itself is reported as
    // any unhandled error is (the handler is not called again). It runs
    // under a hold of its own: it may register another one.
    RootedValue handler;
    handler.Set(g_VMError.unhandledHandler.Get());
    // Clears the flag on every way out, a throw included. It is declared outside the try, so the
    // flag is still set in the catch below, and the nested report takes the text path instead of
    // calling the handler again.
    struct RunningScope {
      RunningScope() { g_VMError.handlerRunning = true; }
      ~RunningScope() { g_VMError.handlerRunning = false; }
    } running;
    int code;
    try {
      // No try is running here: a throw in the handler is raised as an
      // error, and caught below.
      (void)VM_CallMethod(g, g, &result, const_cast<RValue*>(handler.Get()), args);
      // From here on VM_ReportError records errors instead of raising them, which covers the
      // conversion of the result. The flag is not reset in this function.
      g_VMError.quietErrors = true;
      code = RValue_ToInt32(&result);
    } catch (const KXQVLException& e) {
      code = VM_ReportUnhandledException(&e.m_value);
    }
    RValue_Free(&result);
    return code;
  }
  TErrStreamConsole text;
  // Other thrown values have no report or stack trace, so only their text is shown, or an empty
  // line when none can be made.
  if (!IsExceptionObject(thrown)) {
    std::string own;
    if (!JS_ExceptionText(thrown, &own)) own.clear();
    text.Output("%s\n", own.c_str());
  } else {
    const std::string rule(92, '#');
    text.Output("%s\n", rule.c_str());
    RValue* longMessage = Member(thrown->pObj, "longMessage");
    if (longMessage && longMessage->GetString()) text.Output("%s", longMessage->GetString());
    text.Output("%s\n", rule.c_str());
    RValue* trace = Member(thrown->pObj, "stacktrace");
    if (trace && trace->Kind() == KIND_ARRAY && trace->pArray) {
      RefDynamicArrayOfRValue* a = trace->pArray;
      // The stored trace has one element per call; equal neighbours are folded only here, for
      // display.
      OutputCollapsed(text, a->Length(), [a](int i) { return a->Element(i)->GetString(); });
    }
  }
  Error_Show(text.Text(), true);
  return 1;
}

void VM_UnhandledException(const RValue* thrown) {
  const int code = VM_ReportUnhandledException(thrown);
  // (a failure of the standard streams has nowhere left to be said)
  (void)std::fflush(stdout);
  (void)std::fflush(stderr);
  // _exit runs no destructors or exit handlers and does not flush the standard streams, which is
  // why they are flushed just before.
  _exit(code);
}

void Error_Show(const char* text, bool abort) {
  // Once an error has begun to end the game, later ones are dropped until Error_ClearGameEnding is
  // called.
  if (g_VMError.gameEnding) return;
  if (g_hooks.abortsEveryError && g_hooks.abortsEveryError()) abort = true;
  if (!(g_hooks.headless && g_hooks.headless())) {
    MessageBox_RunDialogHook();
    // When the caller did not ask to abort, the dialog's answer decides. With dialogs off or a
    // headless run, the caller's choice stands.
    if (g_VMError.dialogsEnabled) {
      if (abort)
        (void)Error_ShowDialog(text, false);  // (no Ignore offered: it aborts whatever the answer)
      else
        abort = Error_ShowDialog(text, true);
    }
  }
  if (g_hooks.clearInput) g_hooks.clearInput();
  RefString::Release(g_VMError.lastError);
  g_VMError.lastError = RefString::Create(text);
  if (!g_VMError.quietErrors) DebugConsole->Output("ERROR!!! :: %s\n", text);
  g_VMError.errorOccurred = true;
  if (abort) {
    // Set before the hook runs, so an error shown while the game is being shut down returns at the
    // top of this function.
    g_VMError.gameEnding = true;
    if (g_hooks.endGame) g_hooks.endGame();
    RunnerPostQuit();
  }
}

// Returns whether to abort. The laid-out text is for the form only; a connected debugger gets the
// text as it was passed.
bool Error_ShowDialog(const char* text, bool ignoreAllowed) {
  MessageBox_RunDialogHook();
  std::string laid;
  laid.reserve(2 * std::strlen(text) + 256);
  const std::string rule(43, '_');
  laid += "\r\n" + rule + "\r\n";
  std::string current;
  for (const char* p = text; *p; ++p) {
    const char c = *p;
    if (c == '\t') {
      current += "       ";
    } else if (c == '\r' || c == '\n') {
      laid += current + "\r\n";
      current.clear();
      // Takes "\r\n" or "\n\r" as one break by skipping the second character. Two equal
      // characters, as in "\n\n", stay two breaks, so blank lines survive.
      if ((p[1] == '\r' || p[1] == '\n') && p[1] != c) ++p;
    } else {
      current.push_back(c);
    }
  }
  laid += current;
  // Without a debugger the form's answer is returned, or false when there is no form hook.
  if (!VM_DebugLink_IsConnected()) return g_hooks.showForm && g_hooks.showForm(laid.c_str(), ignoreAllowed);
  // The error holds the game; the debugger's status request reads the text.
  VM_DebugLink_SetPendingError(text);
  VM_DebugLink_WaitWhilePaused();
  // The text belongs to the caller, so it is withdrawn before returning. The false below lets the
  // game go on once the debugger has released it, unless Error_Show was already told to abort.
  VM_DebugLink_SetPendingError(nullptr);
  return false;
}

// The result is an allocated copy in both cases, which the caller frees with KX_FREE.
char* VM_CallStackString() {
  if (!g_VM.currentRun) return Common_CopyText("allocated_outside_vm:-1");
  TErrStreamConsole text;
  ForEachPosition([&](const char* name, VMBuffer* lineTable, const char* source, int32_t pc) {
    // Passing null for the file name means no copy is made that would need freeing; the code's own
    // name is printed instead.
    const int ln = lineTable ? LineOf(lineTable, source, pc, nullptr) : -1;
    text.Output("%s:%d\n", name ? name : "", ln);
  });
  return Common_CopyText(text.Text());
}

void F_DebugGetCallstack(RValue* result, KXObjectBase*, KXObjectBase*, int, RValue*) {
  int positions = 0;
  // A first walk only counts, so that the array is sized once. It is made one element longer than
  // the number of positions.
  ForEachPosition([&](const char*, VMBuffer*, const char*, int32_t) { ++positions; });
  RValue_Free(result);
  *result = RValue_OfKind(KIND_UNDEFINED);
  RValue_SetNewArray(result);
  RefDynamicArrayOfRValue* a = result->pArray;
  const int room = a->Resize(int64_t(positions) + 1) ? positions + 1 : 0;
  int filled = 0;
  WriteTargetScope target(a);
  // The limit of 50 is tested between runs, not between frames: a single run at callDepth 60 adds
  // 61 entries, and then no outer run follows.
  for (VMExecState* r = g_VM.currentRun; r && filled < 50; r = r->pPrev) {
    auto add = [&](const char* name, VMBuffer* lineTable, const char* source, int32_t pc) {
      char buf[1024];
      if (lineTable)
        std::snprintf(buf, sizeof buf, "%s:%d", name ? name : "", LineOf(lineTable, source, pc, nullptr));
      else
        std::snprintf(buf, sizeof buf, "%s", name ? name : "");
      // room is 0 when the array could not be sized, so nothing is written then.
      if (filled >= room) return;
      RValue* e = a->Element(filled++);
      RValue_Free(e);
      e->InitString(buf);
    };
    add(r->Name(), r->LineTable(), r->Source(), r->pc);
    VMCallFrame* f = r->pFrame;
    for (int d = r->callDepth; d > 0 && f && f->savedCode; --d) {
      CheckCanary(f);
      add(f->savedCode->m_pName, f->savedCode->m_pLineTable, f->savedCode->m_pVMSource, VM_FrameResumePC(f));
      f = f->callerFrame;
    }
  }
}

void VM_HandleNativeCatch(std::exception_ptr caught) {
  try {
    // Rethrowing is how the type behind the pointer is found. A KXQVLException ends the process in
    // VM_UnhandledException; any other type passes on to the caller.
    std::rethrow_exception(caught);
  } catch (const KXQVLException& e) {
    VM_UnhandledException(&e.m_value);
  }
}

void VM_WriteCallStack(std::FILE* out) {
  char* text = VM_CallStackString();
  std::vector<const char*> lines;
  // Splits the text in place, writing a terminator over each newline. The entries of lines point
  // into text, so it is freed only after they have been written out.
  for (char* p = text; *p;) {
    char* end = std::strchr(p, '\n');
    lines.push_back(p);
    // The text made outside any run has no newline and ends the loop here. Otherwise the last
    // newline leaves p at the terminator, so no empty line is added.
    if (!end) break;
    *end = 0;
    p = end + 1;
  }
  TErrStreamConsole collapsed;
  OutputCollapsed(collapsed, int(lines.size()), [&lines](int i) { return lines[size_t(i)]; });
  (void)std::fputs(collapsed.Text(), out);  // a failure marks the stream's error, which its writer reads
  KX_FREE(text);
}

// Null when nothing is running; otherwise the name belongs to the run and is not the caller's to
// free.
const char* VM_CurrentCodeName() { return g_VM.currentRun ? g_VM.currentRun->Name() : nullptr; }

// Lets Error_Show report again after an aborting error; the recorded last error and errorOccurred
// stay as they are.
void Error_ClearGameEnding() { g_VMError.gameEnding = false; }
