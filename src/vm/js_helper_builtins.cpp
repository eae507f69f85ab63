// The helper built-ins the script compiler calls for language constructs
// (names wrapped in double at-signs), the public exception_unhandled_handler
// and five test hooks, registered in this order.
#include "vm/js_helper_builtins.h"

#include "vm/js_construction.h"
#include "value/property_iterator.h"
#include "vm/exception_dispatch.h"
#include "vm/code_function.h"

namespace {

// Each row gives a script name, its handler and the argument count to register, and the macro
// passed as X decides what a row turns into. The handler and the count stay in one row so they
// cannot drift apart. Four names share F_Fail, so a change to that handler changes all four.
#define JS_HELPER_BUILTINS(X)                            \
  X("$PRINT", F_Print, 1)                                \
  X("$FAIL", F_Fail, 1)                                  \
  X("$ERROR", F_Fail, 1)                                 \
  X("ERROR", F_Fail, 1)                                  \
  X("testFailed", F_Fail, 1)                             \
  X("@@typeof@@", F_Typeof, 1)                           \
  X("@@new@@", F_New, 1)                                 \
  X("@@delete@@", F_Delete, 1)                           \
  X("@@try_hook@@", F_TryHook, 2)                        \
  X("@@try_unhook@@", F_TryUnhook, 0)                    \
  X("exception_unhandled_handler", F_ExceptionUnhandledHandler, 1) \
  X("@@throw@@", F_Throw, 1)                             \
  X("@@finish_catch@@", F_FinishCatch, 0)                \
  X("@@finish_finally@@", F_FinishFinally, 0)            \
  X("@@script_ref@@", F_ScriptRef, 0)                    \
  X("@@instanceof@@", F_Instanceof, 2)                   \
  X("@@This@@", F_This, 0)                               \
  X("@@Null@@", F_Null, 0)                               \
  X("@@NullObject@@", F_NullObject, 0)                   \
  X("@@Other@@", F_Other, 0)                             \
  X("@@Global@@", F_Global, 0)                           \
  X("@@GetInstance@@", F_GetInstance, 1)                 \
  X("@@GlobalScope@@", F_GlobalScope, 0)                 \
  X("@@NewQVLArray@@", F_NewQVLArray, 0)                 \
  X("@@NewArray@@", F_NewArray, 0)                       \
  X("@@NewObject@@", F_NewObject, 0)                     \
  X("@@NewQVLObject@@", F_NewQVLObject, 0)               \
  X("@@NewProperty@@", F_NewProperty, 0)                 \
  X("@@CopyStatic@@", F_CopyStatic, 1)                   \
  X("@@ForInIterator@@", F_ForInIterator, 0)             \
  X("@@ForInIteratorGetNext@@", F_ForInIteratorGetNext, 0) \
  X("@@ForInIteratorDelete@@", F_ForInIteratorDelete, 0)

}  // namespace

// The table expands into one Code_Function_Add call per row, run from top to bottom, so moving a
// row moves its registration. Nothing here remembers an earlier run: a second call issues the same
// calls again.
void InitJavascriptFunctions() {
// The semicolon belongs to the macro because the rows stand side by side with no separator. The
// row for "@@typeof@@" becomes Code_Function_Add("@@typeof@@", F_Typeof, 1); and the next row
// follows directly.
#define REGISTER(name, handler, argc) Code_Function_Add(name, handler, argc);
  JS_HELPER_BUILTINS(REGISTER)
#undef REGISTER
}
