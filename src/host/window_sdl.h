// Translation of SDL events into window messages. Internal to the host layer;
// exposed for the tests of the key and mouse messages.
#pragma once
#include <deque>

#include "host/window_messages.h"

union SDL_Event;
struct SDL_Window;

// Appends the messages one SDL event stands for (none for events the window
// procedure has no message for) and keeps the key-state table up to date.
// The window, when given, answers whether a size change is a maximise.
void HostWindow_TranslateSdlEvent(const SDL_Event& event, SDL_Window* window,
                                  std::deque<HostMessage>& out);
