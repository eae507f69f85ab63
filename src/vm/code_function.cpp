/*
 * Keeps the table of built-in functions and resolves a callable's name to one id space shared by
 * scripts, extension functions and built-ins. A built-in's id is its index in the table, so
 * reordering changes ids. Adding, replacing, reordering and clearing move the table's generation
 * on, so a number remembered from before no longer matches. Answering forms tied to a routine
 * rather than a name are kept in a separate list.
 */
#include "vm/code_function.h"

#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/memory_manager.h"
#include "value/rvalue.h"
#include "vm/extension.h"
#include "vm/script.h"

BuiltinFunctionTable g_BuiltinFunctions;

namespace {
BuiltinFunctionHandler g_method = nullptr;

// The routines' answering forms (a handful, added at start-up).
struct RoutineAnswer {
  BuiltinFunctionHandler routine;
  BuiltinAnswerHandler answer;
};
// Made on first call, so it is ready even if a static initialiser elsewhere adds to it.
std::vector<RoutineAnswer>& RoutineAnswers() {
  static std::vector<RoutineAnswer> answers;
  return answers;
}

void NextGeneration(BuiltinFunctionTable& t) {
  // A counter that wraps to 0 moves on to 1, so 0 is never handed out here.
  if (++t.generation == 0) t.generation = 1;
}
}  // namespace

static_assert(sizeof(BuiltinAnswer) == sizeof(RValue), "an answer is laid out as a value");

void Code_Function_Add(const char* name, BuiltinFunctionHandler handler, int argCount,
                       BuiltinDirectHandler direct, BuiltinInPlaceHandler inPlace, BuiltinAnswerHandler answer) {
  BuiltinFunctionTable& t = g_BuiltinFunctions;
  if (t.count >= t.capacity) {
    // Room grows by 500 entries at a time. Growing may move the array, so entry pointers, and the
    // names Code_Function_Get returns, do not outlast an add.
    const int32_t cap = t.capacity + 500;
    t.entries = static_cast<BuiltinFunctionEntry*>(MemoryManager::ReAlloc(
        t.entries, sizeof(BuiltinFunctionEntry) * size_t(cap), "Files\\Code\\Code_Function.cpp",
        __LINE__));
    t.capacity = cap;
  }
  BuiltinFunctionEntry& e = t.entries[t.count];
  // Clearing the whole name and copying one byte less than its size keeps it terminated; longer
  // names are cut, and a null name becomes empty.
  std::memset(e.name, 0, sizeof e.name);
  if (name) std::strncpy(e.name, name, sizeof e.name - 1);
  e.handler = handler;
  e.argCount = argCount;
  e.direct = direct;
  e.inPlace = inPlace;
  // An answering form is kept only beside an in-place form.
  e.answer = inPlace ? answer : nullptr;
  ++t.count;
  NextGeneration(t);
}

void Code_Function_AddRoutineAnswer(BuiltinFunctionHandler routine, BuiltinAnswerHandler answer) {
  // The first answer added for a routine stays; later ones are ignored.
  if (!routine || !answer || Code_Function_RoutineAnswer(routine)) return;
  RoutineAnswers().push_back({routine, answer});
}

BuiltinAnswerHandler Code_Function_RoutineAnswer(BuiltinFunctionHandler routine) {
  for (const RoutineAnswer& r : RoutineAnswers())
    if (r.routine == routine) return r.answer;
  return nullptr;
}

bool Code_Function_Find(const char* name, int* id) {
  *id = -1;
  if (!name || !*name) return false;
  // Scripts are tried first, then extensions, so either hides a built-in of the same name. Script
  // 3 becomes CALLABLE_SCRIPT_BASE + 3.
  int script = Script_FindByName(name);
  if (script >= 0) {
    *id = script + CALLABLE_SCRIPT_BASE;
    return true;
  }
  int ext = Extension_FindFunction(name);
  if (ext >= 0) {
    *id = ext + CALLABLE_EXTENSION_BASE;
    return true;
  }
  const BuiltinFunctionTable& t = g_BuiltinFunctions;
  for (int32_t i = 0; i < t.count; ++i) {
    if (std::strcmp(t.entries[i].name, name) == 0) {
      *id = i;
      return true;
    }
  }
  return false;
}

void Code_Function_Get(int index, const char** name, BuiltinFunctionHandler* handler,
                       int* argCount) {
  const BuiltinFunctionTable& t = g_BuiltinFunctions;
  // An index outside the table leaves the outputs untouched, so callers must set them beforehand.
  if (index < 0 || index >= t.count) return;
  if (name) *name = t.entries[index].name;
  if (handler) *handler = t.entries[index].handler;
  if (argCount) *argCount = t.entries[index].argCount;
}

int Code_Function_GetArgCount(int id) {
  // Extension ids are tested first because they would also pass the script test below. Scripts
  // answer -1, and an id outside the built-in table -100.
  if (id >= CALLABLE_EXTENSION_BASE) return Extension_GetArgCount(id - CALLABLE_EXTENSION_BASE);
  if (id >= CALLABLE_SCRIPT_BASE) return -1;
  if (id < 0 || id >= g_BuiltinFunctions.count) return -100;
  return g_BuiltinFunctions.entries[id].argCount;
}

void Code_Function_Replace(const char* name, BuiltinFunctionHandler handler) {
  if (!name) return;
  BuiltinFunctionTable& t = g_BuiltinFunctions;
  // Only the first entry of the name changes, the one Code_Function_Find returns; an unknown name
  // changes nothing.
  for (int32_t i = 0; i < t.count; ++i) {
    if (std::strcmp(t.entries[i].name, name) == 0) {
      t.entries[i].handler = handler;
      t.entries[i].direct = nullptr;  // they answered for the handler replaced
      t.entries[i].inPlace = nullptr;
      t.entries[i].answer = nullptr;
      NextGeneration(t);
      return;
    }
  }
}

void Code_Function_Clear() {
  KX_FREE(g_BuiltinFunctions.entries);
  // The generation outlives the reset; starting over could repeat a number given out for the old
  // table.
  const uint32_t generation = g_BuiltinFunctions.generation;
  g_BuiltinFunctions = BuiltinFunctionTable{};
  g_BuiltinFunctions.generation = generation;
  NextGeneration(g_BuiltinFunctions);
}

void Code_Function_InstallMethod(BuiltinFunctionHandler method) { g_method = method; }

void Code_Function_Method(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args) {
  if (g_method) {
    g_method(result, self, other, argc, args);
    return;
  }
  RValue_Free(result);
  *result = RValue_OfKind(KIND_UNDEFINED);
}

// Puts the entries from first onward in the order of names, and those not named after them in
// their old order. With A, B, C there and names C, A the result is C, A, B. Ids below first stay
// valid.
void Code_Function_Reorder(int32_t first, const char* const* names, int32_t nameCount) {
  BuiltinFunctionTable& t = g_BuiltinFunctions;
  if (first < 0 || first >= t.count) return;
  NextGeneration(t);
  // The table is overwritten in place, so entries are read from this copy, which also owns the
  // text the map's keys point to.
  const std::vector<BuiltinFunctionEntry> old(t.entries + first, t.entries + t.count);
  std::vector<bool> placed(old.size(), false);
  // The entries of each name, in their order (a name may be registered twice).
  std::unordered_map<std::string_view, std::vector<size_t>> byName;
  byName.reserve(old.size());
  for (size_t i = 0; i < old.size(); ++i) byName[old[i].name].push_back(i);
  BuiltinFunctionEntry* out = t.entries + first;
  for (int32_t n = 0; n < nameCount; ++n) {
    const auto found = byName.find(names[n]);
    if (found == byName.end()) continue;
    // A name listed twice must not write its entries again: each is placed once, so out ends
    // exactly at the table's count.
    for (const size_t i : found->second)
      if (!placed[i]) {
        *out++ = old[i];
        placed[i] = true;
      }
  }
  for (size_t i = 0; i < old.size(); ++i)
    if (!placed[i]) *out++ = old[i];
}
