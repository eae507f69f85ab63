/*
 * Runs the modal error dialog and links it to the interpreter through a hook. The hook lends the
 * error text to the single form, ShowModal repeats the message box until OnButton gives an end
 * code, and the hook turns that code into abort or not. Until ErrorForm_Create is called, the hook
 * shows nothing and answers false.
 */
#include "shell/error_form.h"

#include <cstring>

#include "base/console.h"
#include "base/message_pump.h"
#include "base/thread.h"
#include "host/clipboard.h"
#include "host/message_box.h"
#include "vm/vm_error.h"

namespace {
struct ErrorFormModule {
  CErrorForm form;
  bool created = false;
};
ErrorFormModule g_errorForm;
}  // namespace

void ErrorForm_Create() { g_errorForm.created = true; }

CErrorForm* ErrorForm_Get() { return g_errorForm.created ? &g_errorForm.form : nullptr; }

int CErrorForm::OnButton(ErrorFormButton button) {
  switch (button) {
    case ErrorForm_Abort: return 1;
    // If ignoring is not allowed, the dialog stays open.
    case ErrorForm_Ignore: return m_ignoreAllowed ? 0 : -1;
    case ErrorForm_Copy:
      if (m_text && !HostClipboard_SetText(m_text))
        ErrorConsole->Output("Unable to copy the error text to the clipboard\n");
      return -1;
    case ErrorForm_Clear: m_text = nullptr; return -1;
  }
  return -1;
}

int CErrorForm::ShowModal() {
  // Let the window settle first.
  Thread_Sleep(100);
  RunnerProcessMessages();
  Thread_Sleep(100);
  RunnerProcessMessages();

  for (;;) {
    // The two arrays run in step because Ignore may be absent: index 1 is then Copy, not Ignore.
    const char* labels[4];
    ErrorFormButton meaning[4];
    int count = 0;
    labels[count] = "Abort", meaning[count++] = ErrorForm_Abort;
    if (m_ignoreAllowed) labels[count] = "Ignore", meaning[count++] = ErrorForm_Ignore;
    labels[count] = "Copy", meaning[count++] = ErrorForm_Copy;
    labels[count] = "Clear", meaning[count++] = ErrorForm_Clear;

    HostMessageBoxDesc box;
    box.title = "Code Error";
    box.text = m_text ? m_text : " ";
    box.kind = HostMessageBox_Error;
    box.buttons = labels;
    box.buttonCount = count;
    box.defaultButton = 0;
    box.escapeButton = 0;  // closing the box, and no display at all, abort
    const int chosen = HostMessageBox_Show(box);
    const int result = OnButton(chosen >= 0 && chosen < count ? meaning[chosen] : ErrorForm_Abort);
    if (result >= 0) return result;
    // Without this, Copy or Clear with no display would loop forever.
    if (!HostMessageBox_CanShow()) return 1;
  }
}

namespace {
// Shows the laid-out error text; true when the user chose Abort. Before the
// form exists the error stays on the consoles.
bool ShowError(const char* text, bool ignoreAllowed) {
  CErrorForm* form = ErrorForm_Get();
  if (!form) return false;
  form->m_text = text;
  form->m_ignoreAllowed = ignoreAllowed ? 1 : 0;
  const bool result = form->ShowModal() == 1;
  // The text is borrowed for the call only, so the pointer must not outlive it.
  form->m_text = nullptr;
  return result;
}
}  // namespace

// The form is looked up at each error, so this may run before ErrorForm_Create.
void ErrorForm_InstallHooks() { VM_ErrorHooks().showForm = ShowError; }
