// The runner's own dialog form, drawn in the game's window when no dialog
// program is installed: a panel over the frozen frame with the caption, the
// prompt or message, one or two entry fields and the buttons. It serves every
// dialog of the dialog provider: a text entry with OK and Cancel (also the
// file dialogs, whose entry is the path), a question with Yes and No, a
// message with OK, and a login whose password field shows one "*" per
// character.
//
// A dialog runs its own loop on the main thread: it pumps the window's
// messages, takes the typed characters and mouse presses from the input
// module (which keeps them from the game while the form is up), draws and
// presents the form, until a button, Enter or Escape closes it or the window
// is asked to quit (answered as cancelled). Enter presses the first button;
// Escape cancels the entry and login forms (a question or message closes only
// through its buttons); Tab moves between the login's fields. The frame under
// the panel is put back when the form closes. Without a graphics device or a
// real window (the null window of a machine without a display) every dialog
// answers as cancelled.
//
// Nothing the player types is logged; the entered texts are wiped when the
// form closes, once the caller has its answer.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class HostDialogProvider;

enum class DialogFormKind { Entry, Question, Message, Login };

struct DialogFormRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool Contains(int px, int py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};

// One piece of the form's picture: a filled rectangle, or a text from its
// top-left corner; colours 0xAARRGGBB.
struct DialogFormItem {
  DialogFormRect rect;
  uint32_t colour = 0;
  std::string text;  // empty for a rectangle
};

// A form's content, layout and answer, apart from drawing (tests lay it out
// to find its buttons).
class DialogFormState {
 public:
  // Entry: prompt and default text; Question and Message: the text; Login:
  // the default user name and password (`prompt` unused).
  DialogFormState(DialogFormKind kind, const char* caption, const char* prompt, const char* first,
                  const char* second);
  ~DialogFormState();
  DialogFormState(const DialogFormState&) = delete;
  DialogFormState& operator=(const DialogFormState&) = delete;

  // Places the panel centred in a window of the size.
  void Layout(int windowWidth, int windowHeight);
  void OnChar(uint32_t code);
  void OnMouseDown(int button, int x, int y);
  // Closes with a result: 1 OK or Yes, 0 Cancel or No.
  void Close(int result);

  bool open() const { return m_open; }
  int result() const { return m_result; }
  // The field's text (0 the entry or user name, 1 the password).
  const std::string& Field(int i) const { return m_fields[i]; }
  int FieldCount() const { return m_fieldCount; }
  int ButtonCount() const { return m_buttonCount; }
  const DialogFormRect& ButtonRect(int i) const { return m_buttons[i].rect; }
  const DialogFormRect& FieldRect(int i) const { return m_fieldRects[i]; }
  // Something changed since the last call.
  bool TakeChanged();

  // The picture of the form in drawing order (window pixels); a hidden
  // field shows "*" per character.
  void Paint(std::vector<DialogFormItem>* out) const;

 private:
  struct Button {
    const char* label;
    int result;
    DialogFormRect rect;
  };
  // What a field shows: its text (the tail that fits), or stars.
  std::string Shown(int i) const;

  DialogFormKind m_kind;
  std::string m_caption;
  std::string m_prompt;
  std::vector<std::string> m_lines;  // the prompt wrapped to the panel
  std::string m_fields[2];
  const char* m_labels[2] = {nullptr, nullptr};
  bool m_hidden[2] = {false, false};
  int m_fieldCount = 0;
  int m_focus = 0;
  Button m_buttons[2] = {};
  int m_buttonCount = 0;
  DialogFormRect m_panel, m_captionBar, m_fieldRects[2];
  int m_textX = 0, m_textY = 0;
  bool m_open = true;
  int m_result = 0;
  bool m_changed = true;
};

// Shows the form and waits for its answer; without a window to show it in,
// the form is closed with the result 0.
void DialogForm_Run(DialogFormState& form);
// The form as a dialog provider (one for the process).
HostDialogProvider* DialogForm_Provider();
// The texts the last form drew in its last picture (tests).
const std::vector<std::string>& DialogForm_LastTexts();
