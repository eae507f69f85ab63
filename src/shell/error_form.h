// The error dialog: a script run-time error shown to the player with the
// choice to abort the game or ignore the error (the decision of when to show
// it belongs to the error path). Buttons: Abort, Ignore (only when ignoring
// is allowed), Copy (the text to the clipboard) and Clear (forget the text).
// Without a display, or headless, the text goes to standard error and the
// answer is Abort.
#pragma once

enum ErrorFormButton { ErrorForm_Abort, ErrorForm_Ignore, ErrorForm_Copy, ErrorForm_Clear };

struct CErrorForm {
  const char* m_text = nullptr;  // UTF-8, not owned
  int m_ignoreAllowed = 0;

  // 1 for Abort, 0 for Ignore.
  int ShowModal();
  // Acts on one button: the dialog's end code (1 Abort, 0 Ignore), or -1 when
  // the dialog stays open (Copy, Clear).
  int OnButton(ErrorFormButton button);
};

// The one error form, made by the start-up ("Create Error Form").
void ErrorForm_Create();
CErrorForm* ErrorForm_Get();
// Installs the form in the interpreter's error display (start-up).
void ErrorForm_InstallHooks();
