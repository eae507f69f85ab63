// The global-variable section of game saves (the declared-global flags are
// value/declared_globals.h).
//
// Section layout (every number a little-endian s32 through the buffer's
// typed writes): count N; N entries of (variable name as a buffer string,
// serialised value); flag count L; L flags as 0 or 1.
//
// The entries are the global object's cells by name, in id order: every
// script variable (and every member named like an instance built-in) whose
// value can be serialised (an instance by its id). Cells holding other
// objects (structs, methods) are not saved and a load leaves them as they
// are.
#pragma once
#include <cstdint>
#include <vector>

#include "data/value_serialise.h"
#include "value/gc.h"

class IBuffer;
class KXObjectBase;

// The section read whole and checked, waiting to be applied. The values wait
// in an object of their own, a write target (so the collector sees what it
// holds) while the stage lives; a stage lives in one scope on the stack.
class GlobalSaveStage {
 public:
  GlobalSaveStage();
  ~GlobalSaveStage();
  GlobalSaveStage(const GlobalSaveStage&) = delete;
  GlobalSaveStage& operator=(const GlobalSaveStage&) = delete;

  // False (after "Save game format has changed") when the section is
  // damaged; nothing live changes either way.
  [[nodiscard]] bool Read(IBuffer* buffer);
  // Puts the instances of the saved ids in place of their placeholders
  // (see RValue_ResolveSavedInstances); how many it replaced.
  int32_t ResolveInstances(SavedInstanceFinder find, void* context);
  // The save speaks for every saveable cell: those it does not name become
  // unset. The declared-global flags become the saved ones.
  void Apply();

 private:
  // The staged values, freed when the stage goes; while it lives they are
  // the collector's write target, left before the object is freed (the
  // members go in the reverse order).
  struct Staged {
    KXObjectBase* object;
    ~Staged();
  };
  Staged m_staged;
  KXObjectBase* m_values;
  WriteTargetScope m_target;
  std::vector<uint8_t> m_flags;
};

void Variable_Global_SaveState(IBuffer* buffer);
// Restores the saved globals: cells of saveable kinds the save does not name
// become unset. False (after "Save game format has changed") when the
// section is damaged; the loader then stops. The section is read whole and
// checked first: a refused load leaves the globals and flags as they were.
[[nodiscard]] bool Variable_Global_LoadState(IBuffer* buffer);
