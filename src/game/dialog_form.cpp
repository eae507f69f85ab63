/*
 * Shows modal dialogs inside the runner's own window: a text entry, a question, a message and a
 * login. DialogFormState holds one form: Layout places its parts, OnChar and OnMouseDown change
 * it, and Paint lists what to draw. DialogForm_Run takes over the window's input through a
 * FormSession, pumps messages and calls Present when the form has changed, until it closes.
 * DialogFormProvider builds a form for each request and passes the fields on only when the result
 * is 1.
 */
#include "game/dialog_form.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "base/memory_manager.h"
#include "base/message_pump.h"
#include "base/runner_state.h"
#include "base/window_state.h"
#include "game/debug_overlay.h"
#include "gfx/debug_overlay_draw.h"
#include "gfx/device_texture.h"
#include "gfx/graphics_display.h"
#include "gfx/graphics_states.h"
#include "gfx/vertex_batcher.h"
#include "host/dialogs.h"
#include "host/window.h"
#include "input/io_main.h"
#include "value/utf16_string.h"

namespace {

// Sizes in window pixels; the text is the overlay's font, 13 pixels high.
constexpr int kLine = 15;
constexpr int kPad = 12;
constexpr int kCaption = 22;
constexpr int kField = 22;
constexpr int kLabelGap = 10;  // between a field's label and the field
constexpr int kButtonWidth = 84, kButtonHeight = 24;
constexpr int kMaxPanelWidth = 520;
// An entry holds at most this many characters and bytes (the dialogs' text
// buffers).
constexpr size_t kFieldCharacters = 4096, kFieldBytes = 8193;

constexpr uint32_t kShade = 0x90000000, kPanel = 0xFFE6E6E6, kBorder = 0xFF3C3C3C, kCaptionBar = 0xFF2D4E80,
                   kWhite = 0xFFFFFFFF, kBlack = 0xFF000000, kFocus = 0xFF3A78D8, kButton = 0xFFCDCDCD;

void Wipe(std::string& s) {
  // Writes through a volatile pointer have to be carried out; plain ones to a string about to be
  // destroyed could be optimised away.
  volatile char* p = s.data();
  for (size_t i = 0; i < s.size(); ++i) p[i] = 0;
  s.clear();
}

int TextWidth(const std::string& s) { return DebugOverlay_TextWidth(s.c_str(), int(s.size())); }

// What the font can draw: printable ASCII; any other character is one "?".
std::string Printable(const char* text) {
  std::string out;
  for (const auto* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p; ++p) {
    // In UTF-8 only the first byte of a character is not of the form 10xxxxxx, so the two bytes of
    // an accented letter give one "?". Control characters other than tab and line feed are
    // dropped.
    if (*p >= 0x80) {
      if ((*p & 0xC0) != 0x80) out += '?';
    } else if (*p >= 32 || *p == '\n') {
      out += char(*p);
    } else if (*p == '\t') {
      out += ' ';
    }
  }
  return out;
}

// The count of 1 ends the reading, since a lone character has no terminator after it.
int CharWidth(char c) { return DebugOverlay_TextWidth(&c, 1); }

// How many leading characters of the text fit the width (at least one).
size_t FitPrefix(const std::string& s, size_t from, int width) {
  int used = 0;
  size_t n = 0;
  while (from + n < s.size()) {
    used += CharWidth(s[from + n]);
    // The first character is taken even when it is too wide; otherwise Wrap would cut off nothing
    // and loop for ever. With 7-pixel glyphs and a width of 20, two fit, as three need 21.
    if (used > width && n > 0) break;
    ++n;
  }
  return n;
}

// Word-wraps the text to the width; line feeds break lines, and a word wider
// than a line is cut where it passes.
std::vector<std::string> Wrap(const std::string& text, int width) {
  std::vector<std::string> lines;
  const int space = CharWidth(' ');
  size_t start = 0;
  for (;;) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line;
    int lineWidth = 0;
    size_t at = start;
    while (at < end) {
      size_t stop = text.find(' ', at);
      if (stop == std::string::npos || stop > end) stop = end;
      int wordWidth = 0;
      for (size_t i = at; i < stop; ++i) wordWidth += CharWidth(text[i]);
      // The space counts too: a line of 60, a space of 4 and a word of 40 make 104, so at a width
      // of 100 the word moves to the next line.
      if (!line.empty() && lineWidth + space + wordWidth > width) {
        lines.push_back(line);
        line.clear();
        lineWidth = 0;
      }
      if (!line.empty()) {
        line += ' ';
        lineWidth += space;
      }
      size_t from = at;
      // Only a word wider than a whole line gets here, since one that did not fit the line begun
      // has just moved to a new one. At a width of 100, a word of 250 in 10-pixel glyphs gives two
      // full lines and leaves 50 for the append below.
      while (from < stop && lineWidth + wordWidth > width) {
        const size_t n = std::min(FitPrefix(text, from, width - lineWidth), stop - from);
        line.append(text, from, n);
        lines.push_back(line);
        line.clear();
        lineWidth = 0;
        for (size_t i = from; i < from + n; ++i) wordWidth -= CharWidth(text[i]);
        from += n;
      }
      line.append(text, from, stop - from);
      lineWidth += wordWidth;
      // Steps over one space. Further spaces in a row come round as empty words, which add a space
      // within a line but none at its start.
      at = stop + 1;
    }
    // Pushed even when empty, so a blank line in the text stays one, and a line feed at the very
    // end adds an empty last line.
    lines.push_back(line);
    if (end >= text.size()) break;
    start = end + 1;
  }
  return lines;
}

size_t Characters(const std::string& s) {
  size_t n = 0;
  // Counts the bytes that begin a UTF-8 character, so a character of several bytes counts once.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// A prompt longer than any window shows is cut.
std::string Prompt(const char* text) {
  std::string s = Printable(text);
  // Printable has left one byte per character, so the cut cannot split one.
  if (s.size() > 4096) s.resize(4096);
  return s;
}

std::string Bounded(const char* text) {
  // Not passed through Printable: the field keeps its UTF-8 bytes for the caller, and Shown
  // replaces them for drawing only.
  std::string s = text ? text : "";
  if (s.size() > kFieldBytes) s.resize(kFieldBytes);
  return s;
}

}  // namespace

DialogFormState::DialogFormState(DialogFormKind kind, const char* caption, const char* prompt, const char* first,
                                 const char* second)
    : m_kind(kind), m_caption(Printable(caption)) {
  switch (kind) {
    case DialogFormKind::Entry:
      m_prompt = Prompt(prompt);
      m_fields[0] = Bounded(first);
      m_fieldCount = 1;
      // The first button must be the agreeing one: the return key closes with its result, and
      // Paint marks it as the default.
      m_buttons[0] = {"OK", 1, {}};
      m_buttons[1] = {"Cancel", 0, {}};
      m_buttonCount = 2;
      break;
    case DialogFormKind::Question:
      m_prompt = Prompt(prompt);
      m_buttons[0] = {"Yes", 1, {}};
      m_buttons[1] = {"No", 0, {}};
      m_buttonCount = 2;
      break;
    case DialogFormKind::Message:
      m_prompt = Prompt(prompt);
      m_buttons[0] = {"OK", 1, {}};
      m_buttonCount = 1;
      break;
    case DialogFormKind::Login:
      // The login has its own caption and no prompt; what the caller passes for them is not used.
      m_caption = "Login";
      m_fields[0] = Bounded(first);
      m_fields[1] = Bounded(second);
      m_labels[0] = "Username";
      m_labels[1] = "Password";
      m_hidden[1] = true;
      m_fieldCount = 2;
      m_buttons[0] = {"OK", 1, {}};
      m_buttons[1] = {"Cancel", 0, {}};
      m_buttonCount = 2;
      break;
  }
  // A provisional layout, so the rectangles are set before DialogForm_Run has measured the window
  // and laid the form out again.
  Layout(640, 480);
}

DialogFormState::~DialogFormState() {
  Wipe(m_fields[0]);
  // The second field holds the login's password.
  Wipe(m_fields[1]);
}

void DialogFormState::Layout(int windowWidth, int windowHeight) {
  // A window 640 wide leaves 616, which is held to 520; one 100 wide still gets a panel of 160,
  // which then starts at x = 0 and runs past the edge.
  const int width = std::clamp(windowWidth - 2 * kPad, 160, kMaxPanelWidth);
  const int inner = width - 2 * kPad;
  m_lines = m_prompt.empty() ? std::vector<std::string>() : Wrap(m_prompt, inner);
  // The panel fits the window: lines past what fits are left out.
  const int fixed = kCaption + kPad + m_fieldCount * (kField + 6) + kPad + kButtonHeight + kPad + kPad;
  // A message has a fixed height of 94, so a window 480 high has room for 386 / 15 = 25 lines. At
  // least one is kept however low the window is.
  const int room = std::max(1, (windowHeight - fixed) / kLine);
  if (int(m_lines.size()) > room) {
    m_lines.resize(size_t(room));
    std::string& last = m_lines.back();
    while (!last.empty() && TextWidth(last + " ...") > inner) last.pop_back();
    last += " ...";
  }
  const int height = fixed + int(m_lines.size()) * kLine;
  m_panel = {std::max(0, (windowWidth - width) / 2), std::max(0, (windowHeight - height) / 2), width, height};
  m_captionBar = {m_panel.x, m_panel.y, width, kCaption};
  m_textX = m_panel.x + kPad;
  m_textY = m_panel.y + kCaption + kPad;
  int y = m_textY + int(m_lines.size()) * kLine + (m_lines.empty() ? 0 : 6);
  // The widest label sets the left edge of all fields, so they line up; without labels this is 0
  // and a field takes the full width.
  int labels = 0;
  for (int i = 0; i < m_fieldCount; ++i)
    if (m_labels[i]) labels = std::max(labels, TextWidth(m_labels[i]) + kLabelGap);
  for (int i = 0; i < m_fieldCount; ++i) {
    const int left = m_textX + labels;
    m_fieldRects[i] = {left, y, m_panel.x + width - kPad - left, kField};
    y += kField + 6;
  }
  // The buttons end at the right padding: two of them take 2 * 84 + 8 = 176 pixels.
  int x = m_panel.x + width - kPad - m_buttonCount * kButtonWidth - (m_buttonCount - 1) * 8;
  const int buttonY = m_panel.y + height - kPad - kButtonHeight;
  for (int i = 0; i < m_buttonCount; ++i) {
    m_buttons[i].rect = {x, buttonY, kButtonWidth, kButtonHeight};
    x += kButtonWidth + 8;
  }
  // Any new layout asks for a redraw, which is how a resized window gets its new picture.
  m_changed = true;
}

void DialogFormState::OnChar(uint32_t code) {
  if (!m_open) return;
  switch (code) {
    case 13: Close(m_buttons[0].result); return;
    case 27:
      // Escape cancels a form with fields; a question or a message ignores it and needs a button
      // or the return key.
      if (m_fieldCount > 0) Close(0);
      return;
    case 9:
      if (m_fieldCount > 1) {
        m_focus = (m_focus + 1) % m_fieldCount;
        m_changed = true;
      }
      return;
    case 8:
      if (m_fieldCount > 0) {
        std::string& s = m_fields[m_focus];
        while (!s.empty() && (uint8_t(s.back()) & 0xC0) == 0x80) s.pop_back();
        // The loop above took the continuation bytes and this takes the first byte, so a whole
        // character goes: of C3 A9, first A9, then C3.
        if (!s.empty()) s.pop_back();
        m_changed = true;
      }
      return;
    default: break;
  }
  // Control codes, delete, surrogate halves and values past the end of Unicode are refused, so the
  // encoder below gets only real characters.
  if (m_fieldCount == 0 || code < 32 || code == 127 || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) return;
  std::string& s = m_fields[m_focus];
  // Leaves room for the longest encoding, 4 bytes, whatever the character: at 8190 bytes even a
  // plain letter is refused.
  if (Characters(s) >= kFieldCharacters || s.size() + 4 > kFieldBytes) return;
  char bytes[4];
  s.append(bytes, size_t(UTF8_Encode(code, bytes)));
  m_changed = true;
}

void DialogFormState::OnMouseDown(int button, int x, int y) {
  if (!m_open || button != 1) return;
  for (int i = 0; i < m_buttonCount; ++i)
    if (m_buttons[i].rect.Contains(x, y)) return Close(m_buttons[i].result);
  // A click on the field already in focus changes nothing and so causes no redraw.
  for (int i = 0; i < m_fieldCount; ++i)
    if (m_fieldRects[i].Contains(x, y) && m_focus != i) {
      m_focus = i;
      m_changed = true;
    }
}

void DialogFormState::Close(int result) {
  // The form only notes its answer here; DialogForm_Run sees it when it next asks and does the
  // leaving.
  m_open = false;
  m_result = result;
  m_changed = true;
}

bool DialogFormState::TakeChanged() {
  const bool changed = m_changed;
  // Asking clears the mark, so a caller that gets true must redraw or the change stays unseen
  // until the next one.
  m_changed = false;
  return changed;
}

std::string DialogFormState::Shown(int i) const {
  // One star for each character, not for each byte.
  std::string shown = m_hidden[i] ? std::string(Characters(m_fields[i]), '*') : Printable(m_fields[i].c_str());
  if (i == m_focus) shown += '_';
  // The tail that fits.
  const int room = m_fieldRects[i].width - 8;
  int used = 0;
  size_t from = shown.size();
  while (from > 0 && used + CharWidth(shown[from - 1]) <= room) used += CharWidth(shown[--from]);
  return shown.substr(from);
}

// The items go out in drawing order, so what lies on top must be added later.
void DialogFormState::Paint(std::vector<DialogFormItem>* out) const {
  auto rect = [&](const DialogFormRect& r, uint32_t colour) { out->push_back({r, colour, std::string()}); };
  auto text = [&](int x, int y, uint32_t colour, std::string s) {
    // An item without text means a rectangle to Present, so an empty text must not be listed or it
    // would be painted as a filled box.
    if (!s.empty()) out->push_back({{x, y, TextWidth(s), kLine}, colour, std::move(s)});
  };
  // A frame is the whole rectangle in the border colour with a smaller one on top: 100 x 22 at
  // thickness 2 leaves 96 x 18 for the fill.
  auto framed = [&](const DialogFormRect& r, uint32_t fill, uint32_t border, int thickness) {
    rect(r, border);
    rect({r.x + thickness, r.y + thickness, r.width - 2 * thickness, r.height - 2 * thickness}, fill);
  };
  framed(m_panel, kPanel, kBorder, 1);
  rect(m_captionBar, kCaptionBar);
  text(m_captionBar.x + kPad, m_captionBar.y + 4, kWhite, m_caption);
  for (size_t i = 0; i < m_lines.size(); ++i) text(m_textX, m_textY + int(i) * kLine, kBlack, m_lines[i]);
  for (int i = 0; i < m_fieldCount; ++i) {
    const DialogFormRect& r = m_fieldRects[i];
    if (m_labels[i]) text(m_textX, r.y + 4, kBlack, m_labels[i]);
    framed(r, kWhite, i == m_focus ? kFocus : kBorder, i == m_focus ? 2 : 1);
    text(r.x + 4, r.y + 4, kBlack, Shown(i));
  }
  for (int i = 0; i < m_buttonCount; ++i) {
    const DialogFormRect& r = m_buttons[i].rect;
    framed(r, kButton, i == 0 ? kFocus : kBorder, i == 0 ? 2 : 1);
    const std::string label = m_buttons[i].label;
    text(r.x + (r.width - TextWidth(label)) / 2, r.y + 5, kBlack, label);
  }
}

namespace {

struct DialogFormModule {
  std::vector<std::string> lastTexts;
};
// Outlives the forms, so the texts of the last picture can still be read after a dialog has
// closed.
DialogFormModule g_dialogForm;

// The picture under the form, put back when it closes; the window's input
// held for the form meanwhile.
class FormSession {
 public:
  explicit FormSession(DialogFormState& form) {
    // The handlers are plain functions without captures, so the form reaches them through this
    // pointer and must outlive the session.
    m_capture.context = &form;
    m_capture.onChar = [](void* f, uint32_t code) { static_cast<DialogFormState*>(f)->OnChar(code); };
    m_capture.onMouseDown = [](void* f, int button, int x, int y) {
      static_cast<DialogFormState*>(f)->OnMouseDown(button, x, y);
    };
    // The capture is a member, so its address holds for the session's life; the destructor
    // withdraws it before it goes.
    IO_SetCapture(&m_capture);
    m_back = Graphics_GetBackBufferTarget();
    m_width = m_back ? m_back->width : 0;
    m_height = m_back ? m_back->height : 0;
    m_saved = m_back ? Graphics_ReadBackBuffer(0, 0, &m_width, &m_height) : nullptr;
  }
  ~FormSession() {
    IO_SetCapture(nullptr);
    if (m_saved) {
      // Written back only while the back buffer is still the one that was read; after a change of
      // device or size the old picture has no place to go.
      if (Graphics_GetBackBufferTarget() == m_back) Graphics_WritePixelsToTexture(m_saved, m_back, 0, 0, m_width, m_height);
      KX_FREE(m_saved);
    }
  }
  // A copy would free the saved pixels twice.
  FormSession(const FormSession&) = delete;
  FormSession& operator=(const FormSession&) = delete;

 private:
  IOCapture m_capture;
  DeviceTexture* m_back = nullptr;
  int m_width = 0, m_height = 0;
  uint8_t* m_saved = nullptr;
};

// Draws the form over the back buffer and shows it; the first picture also
// shades the frame under it.
void Present(const DialogFormState& form, bool shade) {
  DeviceTexture* back = Graphics_GetBackBufferTarget();
  if (!back) return;
  std::vector<DialogFormItem> items;
  form.Paint(&items);
  // The form draws with the overlay's font and calls, so the overlay is started here if that has
  // not happened yet.
  if (!g_DebugOverlay.ready) DebugOverlay_Init();
  // From here on there is no early return, so the viewport and the targets are put back below.
  if (!Graphics_PushRenderTargets()) return;
  (void)Graphics_SetRenderTarget(0, back);  // (target 0 always takes)
  int viewport[4];
  Graphics_GetViewport(viewport);
  Graphics_SetViewport(0, 0, back->width, back->height);
  DebugOverlay_BeginDraw();
  // The shade is translucent and lies over what the back buffer already holds, so repeating it at
  // each redraw would darken the frame further.
  if (shade) DebugOverlay_DrawRect(0, 0, float(back->width), float(back->height), kShade);
  std::vector<std::string>& texts = g_dialogForm.lastTexts;
  texts.clear();
  for (const DialogFormItem& item : items) {
    if (item.text.empty()) {
      DebugOverlay_DrawRect(float(item.rect.x), float(item.rect.y), float(item.rect.width), float(item.rect.height),
                            item.colour);
    } else {
      // Each text goes after the rectangles under it.
      Graphics_Flush();
      DebugOverlay_TextQuads(float(item.rect.x), float(item.rect.y), 1, 1, item.colour, item.text.c_str(),
                             int(item.text.size()));
      // Sends the text out before a rectangle that follows it, so the pieces reach the screen in
      // list order.
      Graphics_Flush();
      texts.push_back(item.text);
    }
  }
  DebugOverlay_EndDraw();
  Graphics_SetViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  Graphics_PopRenderTargets();
  Graphics_Present();
}

}  // namespace

void DialogForm_Run(DialogFormState& form) {
  // Without a real window (the null form) nobody could answer.
  if (!Host_GetSDLWindow() || !Graphics_Device() || !Graphics_GetBackBufferTarget() || !Window_State().exists) {
    // The result 0 is the same as a cancel, so the caller gets "no" or no text, and the loop is
    // not entered.
    form.Close(0);
    return;
  }
  // Made after the test above, which ensures a back buffer to save. Its destructor restores input
  // and picture on every way out of the loop.
  const FormSession session(form);
  bool shade = true;
  auto shown = std::chrono::steady_clock::now();
  // No window has this size, so the first pass always lays the form out, and with that also draws
  // it.
  int width = -1, height = -1;
  while (form.open()) {
    const MainWindowState& w = Window_State();
    if (w.clientWidth != width || w.clientHeight != height) {
      width = w.clientWidth;
      height = w.clientHeight;
      form.Layout(std::max(1, width), std::max(1, height));
    }
    // Keys and clicks reach the form from in here, through the session's capture, so the form may
    // be closed when this returns.
    RunnerProcessMessages();
    if (Runner_QuitRequested()) {
      // A request to quit counts as a cancel and ends the wait at once.
      form.Close(0);
      break;
    }
    const auto now = std::chrono::steady_clock::now();
    // Redrawn when it changed, and now and then for a window shown anew.
    if (form.TakeChanged() || now - shown > std::chrono::milliseconds(250)) {
      // Closing marks the form as changed too; a closed form is not drawn again.
      if (!form.open()) break;
      Present(form, shade);
      shade = false;
      shown = now;
    }
    // Keeps the wait from using a whole processor: at most about 125 passes a second.
    std::this_thread::sleep_for(std::chrono::milliseconds(8));
  }
}

namespace {

class DialogFormProvider final : public HostDialogProvider {
 public:
  bool OpenFile(const char*, const char* defaultName, const char*, const char* title, std::string& chosen) override {
    // An empty title counts like a missing one. The arguments left unnamed have no part in this
    // form, which only asks for a name to be typed.
    return Path(title && *title ? title : "Open file", defaultName, chosen);
  }
  bool SaveFile(const char*, const char* defaultName, const char*, const char* title, std::string& chosen) override {
    return Path(title && *title ? title : "Save file", defaultName, chosen);
  }
  bool InputText(const char* caption, const char* prompt, const char* defaultText, std::string& entered) override {
    DialogFormState form(DialogFormKind::Entry, caption, prompt, defaultText, nullptr);
    DialogForm_Run(form);
    // On a cancel the caller's string is left untouched. An empty entry confirmed with OK is a
    // valid answer here, unlike in Path.
    if (form.result() != 1) return false;
    entered = form.Field(0);
    return true;
  }
  bool Question(const char* caption, const char* prompt) override {
    DialogFormState form(DialogFormKind::Question, caption, prompt, nullptr, nullptr);
    DialogForm_Run(form);
    return form.result() == 1;
  }
  bool Login(const char* defaultUser, const char* defaultPassword, std::string& user,
             std::string& password) override {
    DialogFormState form(DialogFormKind::Login, nullptr, nullptr, defaultUser, defaultPassword);
    DialogForm_Run(form);
    if (form.result() != 1) return false;
    user = form.Field(0);
    password = form.Field(1);
    return true;
  }
  void Message(const char* caption, const char* text) override {
    DialogFormState form(DialogFormKind::Message, caption, text, nullptr, nullptr);
    DialogForm_Run(form);
  }

 private:
  static bool Path(const char* title, const char* defaultName, std::string& chosen) {
    DialogFormState form(DialogFormKind::Entry, title, "File name:", defaultName, nullptr);
    DialogForm_Run(form);
    // An empty name counts as a cancel, so a caller that gets true has at least one character in
    // chosen.
    if (form.result() != 1 || form.Field(0).empty()) return false;
    chosen = form.Field(0);
    return true;
  }
};

}  // namespace

HostDialogProvider* DialogForm_Provider() {
  // Made at the first call and shared by all later ones; callers must not delete it.
  static DialogFormProvider provider;
  return &provider;
}

// A reference to the live list, whose contents are replaced at the next Present; copy it to keep
// it.
const std::vector<std::string>& DialogForm_LastTexts() { return g_dialogForm.lastTexts; }
