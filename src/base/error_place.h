// Where the runner runs script code outside an object's event (a camera's or
// a layer's script, a sequence's function, a struct's dispose, a script body
// run at start-up, the game's global initialisation code, a placed instance's
// creation code), and each of the runner's own passes (the frame's step
// passes, its drawing, a room switch, the start-up): the heading of an error
// report raised there names the place in place of an event and an object
// (the report's line names the code and its line as anywhere). An event
// performed inside such a run or pass clears the place for its own code, so
// that its errors name the event.
#pragma once
class ErrorPlaceScope {
 public:
  // The place, formatted printf-style into the scope's own text; the place
  // before comes back when the scope ends (however it ends).
  explicit ErrorPlaceScope(const char* format, ...) __attribute__((format(printf, 2, 3)));
  ~ErrorPlaceScope();
  ErrorPlaceScope(const ErrorPlaceScope&) = delete;
  ErrorPlaceScope& operator=(const ErrorPlaceScope&) = delete;

 private:
  const char* m_saved;
  char m_text[256];
};

// A place named by a fixed text (a pass of the frame: "the room's drawing
// pass"), kept as it is, not copied; the place before comes back when the
// scope ends.
class ErrorPlaceNamed {
 public:
  explicit ErrorPlaceNamed(const char* place);
  ~ErrorPlaceNamed();
  ErrorPlaceNamed(const ErrorPlaceNamed&) = delete;
  ErrorPlaceNamed& operator=(const ErrorPlaceNamed&) = delete;

 private:
  const char* m_saved;
};

// The current place ("the update script of camera 3"), null inside an event
// or outside any place.
const char* ErrorPlace_Current();
// Sets the current place (null for none) and returns the one before: an
// event's scope clears it and puts it back.
const char* ErrorPlace_Swap(const char* place);
