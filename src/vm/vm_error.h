// Script run-time errors: every error a script can see is raised through
// VM_Error (or VM_ExecError inside an instruction handler), which formats the
// message; Error_Runtime turns it into a full report (where it happened, the
// script call stack) and throws a KXQVLException carrying an exception
// object. The execution loop hands it to a script try handler when one
// exists; otherwise it reaches a native catch point, which calls
// VM_UnhandledException: the game's registered handler decides the exit
// code, or the error is shown and the process ends with code 1.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>

#include "base/console.h"
#include "value/gc.h"
#include "value/rvalue.h"
#include "value/script_error.h"

struct VMExecState;

// The exception the runner throws and catches in its own code. It owns one
// reference of the value it carries.
class KXQVLException {
 public:
  KXQVLException() = default;
  explicit KXQVLException(const RValue& thrown);
  KXQVLException(const KXQVLException& other);
  KXQVLException& operator=(const KXQVLException& other);
  virtual ~KXQVLException();

  RValue m_value;
};

struct VMErrorState {
  bool quietErrors = false;  // while set, VM_Error only records that an error happened
  // Set by VM_Error and VM_ExecError while errors are quiet: the record of
  // the scope that turned them quiet, which reads it, clears it before and
  // puts back the one before after (an error raised loudly, caught or not,
  // records nothing here).
  bool errorSeen = false;
  // Set with errorSeen whenever an error is recorded (VM_RecordError), and
  // cleared as every code entry begins to run (Code_Execute): whether the
  // code entry run last, or code run inside it, recorded one. An instance's
  // Clean Up event is withheld while it is set (its Destroy event's code
  // failed quietly). The scope's errorSeen is never cleared by a run.
  bool errorInRun = false;
  // Display state of Error_Show.
  bool gameEnding = false;       // an aborting error has been shown
  bool errorOccurred = false;    // read by the built-in variable error_occurred
  struct RefString* lastError = nullptr;  // read by the built-in variable error_last
  bool dialogsEnabled = true;    // "-noerrors" and the debugger's watches clear it
  // The game's registered unhandled-exception function, and whether it is
  // running (an error it raises itself is reported without it).
  RootedValue unhandledHandler;
  bool handlerRunning = false;
};
extern VMErrorState g_VMError;

// The report behind VM_Error: while errors are quiet it records that an error
// happened and returns; otherwise Error_Runtime.
void VM_ReportError(const char* message);
// Records that an error happened while errors are quiet (errorSeen, errorInRun).
inline void VM_RecordError() {
  g_VMError.errorSeen = true;
  g_VMError.errorInRun = true;
}
// Lets go of the game's unhandled-exception function (shutdown: the objects
// it may name go with the game).
void VM_ClearUnhandledHandler();
// The same for code that holds the running state: while errors are quiet it
// ends the run (pc to the end, depth 0) and returns.
void VM_ExecError(VMExecState* state, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Builds the report and the exception object and throws.
[[noreturn]] void Error_Runtime(const char* message);
// The exception object: a struct of class "KXQVLException" with "message",
// "longMessage", "script", "line" and "stacktrace".
void VM_CreateExceptionObject(RValue* out, const char* message, const char* report, const char* script,
                              int line, char** callStack, int count);
// Reports an exception that no script handler took, then ends the process.
[[noreturn]] void VM_UnhandledException(const RValue* thrown);
// The exit code VM_UnhandledException would end the process with, after
// showing the error (used by VM_UnhandledException and by tests).
[[nodiscard]] int VM_ReportUnhandledException(const RValue* thrown);
// Displays an error; abort ends the game.
void Error_Show(const char* text, bool abort);
// Shows the error form; true when the user chose Abort.
[[nodiscard]] bool Error_ShowDialog(const char* text, bool ignoreAllowed);
// The script call stack, one line per position, in a new allocator block.
char* VM_CallStackString();
// Built-in debug_get_callstack: an array of call-stack strings.
void F_DebugGetCallstack(RValue* result, class KXObjectBase* self, class KXObjectBase* other, int argc,
                         RValue* args);
// The message text of a thrown value: a string value's text, or the
// "message" member of an exception object; null when it has neither.
const char* KXQVLException_Message(const KXQVLException& e);
// The whole report ("longMessage") of an exception object; null for any
// other value.
const char* KXQVLException_Report(const RValue& thrown);

// A native catch point caught an exception: a script exception goes to the
// unhandled-exception report (which ends the process); anything else is
// thrown on.
void VM_HandleNativeCatch(std::exception_ptr caught);
// Writes the script call stack, one position a line.
void VM_WriteCallStack(std::FILE* out);
// The name of the code entry the VM is running, or null.
const char* VM_CurrentCodeName();
// Clears the flag set once an aborting error was shown.
void Error_ClearGameEnding();

// What the areas above the interpreter add to error reports and to showing
// errors. Each area fills its own entries at start-up; an empty entry is
// skipped (what then happens in brackets).
struct VMErrorHooks {
  // world: writes the report's heading into out: where the error happened
  // (the running event and object, a room's creation code, a shader's
  // compilation or a time line's moment), then the message. sourceAction is
  // the action number that the source names of the running code give, null
  // when they give none. [the message alone]
  void (*writeHeading)(char* out, size_t size, const int* sourceAction, const char* message) = nullptr;
  // game: whether every error shown aborts the game [no], and whether the
  // process runs without a window, so that no dialog is shown [no].
  bool (*abortsEveryError)() = nullptr;
  bool (*headless)() = nullptr;
  // shell: shows the error form with the laid-out text; true when the user
  // chose Abort. [false: no form, the error stays on the consoles]
  bool (*showForm)(const char* text, bool ignoreAllowed) = nullptr;
  // input: forgets the keys and buttons held when an error was shown.
  void (*clearInput)() = nullptr;
  // game: ends the game after an aborting error (before the quit message).
  void (*endGame)() = nullptr;
};
VMErrorHooks& VM_ErrorHooks();

// A growable text sink for building error texts.
struct TErrStreamConsole : tagIConsole {
  TErrStreamConsole();
  ~TErrStreamConsole() override;
  bool IsValid() override { return true; }
  void OutputV(const char* fmt, va_list args) override;
  void Clear();
  const char* Text() const { return m_text; }

  int32_t m_capacity = 102400;
  char* m_text = nullptr;
  int32_t m_length = 0;
};
