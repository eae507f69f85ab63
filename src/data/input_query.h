// The dialogs that ask the player for a text, a number, a yes or no or a
// login, or show a message. The modal forms block the game and return the
// answer; the asynchronous forms return a request id at once and deliver
// the answer as an asynchronous dialog event (subtype 63) through the async
// request list. Asynchronous dialogs are queued and shown one at a time,
// oldest first; the next is shown when the previous one's event is raised.
// The dialogs themselves are the host's dialog provider (host/dialogs).
//
// Passwords: the answer of a login dialog reaches the event map and nothing
// else; the copies kept on the way are wiped when they are dropped, and no
// console line carries one.
#pragma once
#include <cstdint>
#include <string>

enum InputQueryKind : int32_t {
  INPUT_QUERY_INPUT = 0,
  INPUT_QUERY_QUESTION = 1,
  INPUT_QUERY_MESSAGE = 2,
  INPUT_QUERY_LOGIN = 3,
};

// Modal input box: true and the entered text on OK, false on Cancel.
bool InputQuery_Show(const char* caption, const char* prompt, const char* defaultText, std::string* entered);
// Modal yes/no box: true on Yes.
bool InputQuery_Question(const char* caption, const char* prompt);

// Queue a dialog; each returns the request id of its event.
int32_t InputQuery_GetStringAsync(const char* caption, const char* prompt, const char* defaultText);
int32_t InputQuery_ShowQuestionAsync(const char* caption, const char* prompt);
int32_t InputQuery_ShowMessageAsync(const char* caption, const char* message);
int32_t InputQuery_GetLoginAsync(const char* user, const char* password);
// Shows the oldest queued dialog, if any, and completes its request.
void InputQuery_ShowNext();
// Dialogs waiting in the queue (the one being answered included).
int32_t InputQuery_QueuedCount();
// Empties the queue (game end); the requests themselves belong to the list.
void InputQuery_Clear();
