#include "data/input_query.h"

#include <cstdlib>
#include <deque>

#include "base/console.h"
#include "base/message_box.h"
#include "data/async_requests.h"
#include "data/ds_tables.h"
#include "host/dialogs.h"

namespace {

// Texts longer than the dialogs' text buffers are cut there.
constexpr size_t kTextLimit = 8193;

void Wipe(std::string& s) {
  volatile char* p = s.data();
  for (size_t i = 0; i < s.size(); ++i) p[i] = 0;
  s.clear();
}

std::string Bounded(const char* text) {
  std::string s = text ? text : "";
  if (s.size() > kTextLimit) s.resize(kTextLimit);
  return s;
}

// The question dialog's answer, also on the main console.
bool AskQuestion(const char* caption, const char* prompt) {
  const bool yes = HostDialogs().Question(caption, prompt);
  ErrorConsole->Output(yes ? "Finished dialog - IDOK\n" : "Finished dialog - IDCANCEL\n");
  return yes;
}

struct DIALOG_REQ_CONTEXT : HTTP_REQ_CONTEXT {
  DIALOG_REQ_CONTEXT(InputQueryKind k, const char* first, const char* second, const char* defaultText);
  ~DIALOG_REQ_CONTEXT() override {
    Wipe(firstText);
    Wipe(secondText);
    Wipe(answer);
    Wipe(answerUser);
    Wipe(answerPassword);
  }
  std::string firstText;   // caption, or the login's user name
  std::string secondText;  // prompt or message, or the login's password
  std::string defaultText;
  InputQueryKind kind;
  // The answer, filled when the dialog closes.
  bool confirmed = false;
  std::string answer;
  std::string answerUser, answerPassword;
  bool delivered = false;  // its event was raised (not dropped at game end)
};

int32_t Complete(HTTP_REQ_CONTEXT* record, void*, int32_t* mapIndex);
void ShowNextAfterEvent(HTTP_REQ_CONTEXT* record);

DIALOG_REQ_CONTEXT::DIALOG_REQ_CONTEXT(InputQueryKind k, const char* first, const char* second,
                                       const char* defaultValue)
    : HTTP_REQ_CONTEXT(nullptr, 0, Complete, ShowNextAfterEvent, nullptr, false),
      firstText(Bounded(first)),
      secondText(Bounded(second)),
      defaultText(Bounded(defaultValue)),
      kind(k) {
  m_Dialog = 1;
}

// The queue holds request ids, oldest first: a record the list deleted
// (game end) is simply not found.
struct InputQueryModule {
  std::deque<int32_t> queue;
};
InputQueryModule g_inputQuery;

DIALOG_REQ_CONTEXT* FindRecord(int32_t id) {
  for (HTTP_REQ_CONTEXT* r = LoadSave_RequestListHead(); r; r = r->m_pNext)
    if (r->m_ID == id && r->m_Dialog == 1) return static_cast<DIALOG_REQ_CONTEXT*>(r);
  return nullptr;
}

// Asks the provider and stores the answer in the record.
void Answer(DIALOG_REQ_CONTEXT* r) {
  HostDialogProvider& dialogs = HostDialogs();
  switch (r->kind) {
    case INPUT_QUERY_INPUT:
      r->confirmed = dialogs.InputText(r->firstText.c_str(), r->secondText.c_str(), r->defaultText.c_str(), r->answer);
      if (!r->confirmed) r->answer.clear();
      break;
    case INPUT_QUERY_QUESTION:
      r->confirmed = AskQuestion(r->firstText.c_str(), r->secondText.c_str());
      // "1" or "", written as a fill: g++ 12 at -O3 takes the copy of a
      // literal here for an overlapping one (-Wrestrict).
      r->answer.assign(r->confirmed ? 1 : 0, '1');
      break;
    case INPUT_QUERY_MESSAGE:
      dialogs.Message(r->firstText.c_str(), r->secondText.c_str());
      r->confirmed = true;
      r->answer = "OK";
      break;
    case INPUT_QUERY_LOGIN:
      r->confirmed = dialogs.Login(r->firstText.c_str(), r->secondText.c_str(), r->answerUser, r->answerPassword);
      if (!r->confirmed) {
        Wipe(r->answerUser);
        Wipe(r->answerPassword);
      }
      break;
  }
  if (r->answer.size() > kTextLimit) r->answer.resize(kTextLimit);
  // The defaults are not needed any more (the login's are its password).
  Wipe(r->secondText);
  Wipe(r->defaultText);
  r->m_State = REQ_STATE_FINISHED;
}

// Builds the event map and takes the record off the queue; the next dialog
// is shown once this one's event has run (the cleanup).
int32_t Complete(HTTP_REQ_CONTEXT* record, void*, int32_t* mapIndex) {
  auto* r = static_cast<DIALOG_REQ_CONTEXT*>(record);
  r->delivered = true;
  const double id = r->m_ID;
  const char* none = nullptr;
  switch (r->kind) {
    case INPUT_QUERY_INPUT:
      *mapIndex = DS_MapCreateFromPairs(4, "id", id, none, "result", 0.0, r->answer.c_str(), "value",
                                        std::strtod(r->answer.c_str(), nullptr), none, "status",
                                        r->confirmed ? 1.0 : 0.0, none);
      break;
    case INPUT_QUERY_QUESTION:
      *mapIndex = DS_MapCreateFromPairs(4, "id", id, none, "result", 0.0, r->answer.c_str(), "value",
                                        r->confirmed ? 1.0 : 0.0, none, "status", r->confirmed ? 1.0 : 0.0, none);
      break;
    case INPUT_QUERY_MESSAGE:
      *mapIndex = DS_MapCreateFromPairs(2, "id", id, none, "status", 1.0, none);
      break;
    case INPUT_QUERY_LOGIN: {
      const double status = r->confirmed && !r->answerUser.empty() ? double(r->answerUser.size() + 1) : 0.0;
      *mapIndex = DS_MapCreateFromPairs(4, "id", id, none, "username", 0.0, r->answerUser.c_str(), "password", 0.0,
                                        r->answerPassword.c_str(), "status", status, none);
      Wipe(r->answerPassword);
      break;
    }
  }
  for (auto it = g_inputQuery.queue.begin(); it != g_inputQuery.queue.end(); ++it) {
    if (*it == r->m_ID) {
      g_inputQuery.queue.erase(it);
      break;
    }
  }
  return ASYNC_EVENT_DIALOG;
}

// A record dropped without its event (the game ending) shows nothing more.
void ShowNextAfterEvent(HTTP_REQ_CONTEXT* record) {
  if (static_cast<DIALOG_REQ_CONTEXT*>(record)->delivered) InputQuery_ShowNext();
}

int32_t Queue(InputQueryKind kind, const char* first, const char* second, const char* defaultText) {
  MessageBox_RunDialogHook();
  auto* r = new DIALOG_REQ_CONTEXT(kind, first, second, defaultText);
  const int32_t id = r->m_ID;
  const bool wasEmpty = g_inputQuery.queue.empty();
  g_inputQuery.queue.push_back(id);
  if (wasEmpty) InputQuery_ShowNext();
  return id;
}

}  // namespace

bool InputQuery_Show(const char* caption, const char* prompt, const char* defaultText, std::string* entered) {
  MessageBox_RunDialogHook();
  std::string text;
  const bool ok = HostDialogs().InputText(caption ? caption : "", prompt ? prompt : "", defaultText ? defaultText : "",
                                          text);
  if (ok && text.size() > kTextLimit) text.resize(kTextLimit);
  if (ok && entered) *entered = std::move(text);
  return ok;
}

bool InputQuery_Question(const char* caption, const char* prompt) {
  MessageBox_RunDialogHook();
  return AskQuestion(caption ? caption : "", prompt ? prompt : "");
}

int32_t InputQuery_GetStringAsync(const char* caption, const char* prompt, const char* defaultText) {
  return Queue(INPUT_QUERY_INPUT, caption, prompt, defaultText);
}
int32_t InputQuery_ShowQuestionAsync(const char* caption, const char* prompt) {
  return Queue(INPUT_QUERY_QUESTION, caption, prompt, nullptr);
}
int32_t InputQuery_ShowMessageAsync(const char* caption, const char* message) {
  return Queue(INPUT_QUERY_MESSAGE, caption, message, nullptr);
}
int32_t InputQuery_GetLoginAsync(const char* user, const char* password) {
  return Queue(INPUT_QUERY_LOGIN, user, password, nullptr);
}

void InputQuery_ShowNext() {
  // Records are deleted on the main thread only, so the one found stays
  // while it is answered; the list's lock is not held over the dialog.
  DIALOG_REQ_CONTEXT* next = nullptr;
  LoadSave_LockRequests();
  while (!g_inputQuery.queue.empty() && !next) {
    next = FindRecord(g_inputQuery.queue.front());
    if (!next) g_inputQuery.queue.pop_front();
  }
  LoadSave_UnlockRequests();
  if (next && next->m_State != REQ_STATE_FINISHED) Answer(next);
}

int32_t InputQuery_QueuedCount() { return int32_t(g_inputQuery.queue.size()); }

void InputQuery_Clear() { g_inputQuery.queue.clear(); }
