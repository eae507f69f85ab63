#include <algorithm>
#include <cstring>

#include "asm/assembler.h"
#include "game/code_chunks.h"
#include "value/builtin_variables.h"
#include "gamebuild/asset_names.h"
#include "gamebuild/game_source.h"
#include "gamebuild/runner_names.h"
#include "vm/code_function.h"
#include "vm/code_refusal.h"
#include "vm/code_verifier.h"
#include "vm/code_walk.h"
#include "vm/exception_dispatch.h"
#include "vm/vm_opcodes.h"

namespace gamebuild {

namespace {

// Names become placeholder ids while the listing is assembled; the walk
// below turns each placeholder back into a reference for the FUNC and VARI
// chains, which the builder writes in place of the ids.
class BuilderContext final : public AsmContext {
 public:
  explicit BuilderContext(GameBuilder& game) : game_(game) {}
  struct Variable {
    std::string name;
    int instanceCode;
  };
  std::vector<Variable> variables;
  std::vector<std::string> functions;

  int VariableId(const char*, int instanceCode, const std::string& name) override {
    for (size_t i = 0; i < variables.size(); ++i)
      if (variables[i].name == name && variables[i].instanceCode == instanceCode) return static_cast<int>(i);
    variables.push_back({name, instanceCode});
    return static_cast<int>(variables.size() - 1);
  }
  int StringIndex(const std::string& text) override {
    for (size_t i = 0; i < game_.strings.size(); ++i)
      if (game_.strings[i] == text) return static_cast<int>(i);
    game_.strings.push_back(text);
    return static_cast<int>(game_.strings.size() - 1);
  }
  int FunctionId(const std::string& name) override {
    for (size_t i = 0; i < functions.size(); ++i)
      if (functions[i] == name) return static_cast<int>(i);
    functions.push_back(name);
    return static_cast<int>(functions.size() - 1);
  }
  // The game's assets, which a read of their names gives the index of
  // (before the runner's constants, as the runner's look-up by name goes),
  // and where the names read are noted.
  const AssetNames* assets = nullptr;
  std::vector<std::string>* assetsRead = nullptr;

  bool Constant(const std::string& name, double* value) override {
    if (const AssetName* asset = Asset(name)) {
      *value = asset->value;
      if (assetsRead) assetsRead->push_back(name);
      return true;
    }
    const auto& constants = RunnerConstantsFor(game_.header);
    const auto found = constants.find(name);
    if (found == constants.end()) return false;
    *value = found->second;
    return true;
  }
  std::string ConstantKind(const std::string& name) override {
    if (const AssetName* asset = Asset(name)) return AssetNames_Describe(*asset) + " of the game";
    return AsmContext::ConstantKind(name);
  }
  std::string ConstantRefusal(const std::string& name) override {
    const AssetName* asset = Asset(name);
    if (!asset || !asset->shared) return {};
    return "two " + asset->kind + "s of the game are named '" + name + "': a read of the name cannot tell which: "
           "rename one";
  }
  std::string ConstantMeant(const std::string& name) override {
    std::vector<const std::string*> names;
    if (assets)
      for (const auto& [known, asset] : *assets) names.push_back(&known);
    for (const auto& [known, value] : RunnerConstantsFor(game_.header)) names.push_back(&known);
    const std::string meant = NearestName(name, names);
    return meant.empty() ? std::string() : ": did you mean " + meant + "?";
  }

 private:
  // An asset a read of `name` gives; a built-in variable keeps its name.
  const AssetName* Asset(const std::string& name) const {
    if (!assets) return nullptr;
    const auto found = assets->find(name);
    if (found == assets->end() || Variable_BuiltIn_Find(name.c_str()) >= 0) return nullptr;
    return &found->second;
  }

  GameBuilder& game_;
};

uint32_t Word(const std::vector<uint8_t>& code, size_t pos) {
  uint32_t v;
  std::memcpy(&v, &code[pos], 4);
  return v;
}

void PutWord(std::vector<uint8_t>& code, size_t pos, uint32_t v) { std::memcpy(&code[pos], &v, 4); }

bool IsCallById(uint32_t w) { return VM_WordOpcode(w) == VMOP_CALL && VM_WordType1(w) == VMT_INT && VM_WordHasOperand(w); }

// While the runner's code check looks at a listing's code, the built-in
// table holds two entries of its own: the try hook (whose targets the check
// follows) and one that stands for every other function. The game's real
// table (a test's, when the builder runs inside one) is put back after.
void AnyFunction(RValue*, KXObjectBase*, KXObjectBase*, int, RValue*) {}
constexpr int32_t kAnyFunction = 0, kTryHook = 1;

class CheckFunctions {
 public:
  CheckFunctions() : saved_(g_BuiltinFunctions) {
    std::memset(entries_, 0, sizeof entries_);
    std::strcpy(entries_[kAnyFunction].name, "function");
    entries_[kAnyFunction].handler = AnyFunction;
    entries_[kAnyFunction].argCount = -1;
    std::strcpy(entries_[kTryHook].name, "@@try_hook@@");
    entries_[kTryHook].handler = F_TryHook;
    entries_[kTryHook].argCount = -1;
    g_BuiltinFunctions.entries = entries_;
    g_BuiltinFunctions.count = g_BuiltinFunctions.capacity = 2;
    g_BuiltinFunctions.generation = saved_.generation + 1 ? saved_.generation + 1 : 1;
  }
  ~CheckFunctions() { g_BuiltinFunctions = saved_; }
  CheckFunctions(const CheckFunctions&) = delete;
  CheckFunctions& operator=(const CheckFunctions&) = delete;

 private:
  BuiltinFunctionTable saved_;
  BuiltinFunctionEntry entries_[2];
};

// A path that runs off the end of the code leaves the stack empty.
class EmptyAtEnd final : public VMCodeRules {
 public:
  const char* Before(int32_t, uint32_t, VMLayout) override { return nullptr; }
  const char* AtEnd(VMLayout st) override {
    return st ? "the code ends with a value left on the stack: use it, store it or drop it with popz.v" : nullptr;
  }
};

// The listing line of the instruction at (or holding) a code offset.
int LineAt(const std::vector<AsmInstruction>& instructions, int32_t offset) {
  int line = instructions.empty() ? 0 : instructions.back().line;
  for (const AsmInstruction& in : instructions)
    if (in.offset <= offset) line = in.line;
  return line;
}

// Runs the runner's own load check over the block's code, as the loader
// will once the game's names are linked: a call names a function that
// exists (a try hook is the try hook), and a pushed text is in the string
// table. The names are the builder's business (and the loader's, which
// resolves them); the check here is what the code does with the stack.
[[nodiscard]] bool CheckCode(const CodeBlock& block, const std::vector<AsmInstruction>& instructions,
               const BuilderContext& context, SourceError* error) {
  if (block.bytecode.empty()) return true;  // runs nothing: the loader checks no code there
  std::vector<uint8_t> code = block.bytecode;
  for (const AsmInstruction& in : instructions) {
    const size_t at = size_t(in.offset);
    if (at + 8 > code.size()) continue;
    const uint32_t w = Word(code, at);
    if (IsCallById(w)) {
      const uint32_t id = Word(code, at + 4);
      const bool hook = in.namedFunction && id < context.functions.size() && context.functions[id] == "@@try_hook@@";
      PutWord(code, at + 4, uint32_t(hook ? kTryHook : kAnyFunction));
    } else if (VM_WordOpcode(w) == VMOP_PUSH && VM_WordType1(w) == VMT_STRING && VM_WordHasOperand(w)) {
      // The same string slot, made without the string table: push.i, conv.i.s.
      PutWord(code, at, (uint32_t(VMOP_PUSHI) << 24) | (uint32_t(VMT_INT) << 16));
      PutWord(code, at + 4, (uint32_t(VMOP_CONV) << 24) | (uint32_t(VMT_INT | VMT_STRING << 4) << 16));
    }
  }
  std::string why;
  bool accepted;
  {
    CheckFunctions functions;
    accepted = CodeVerifier_Check(code.data(), static_cast<int32_t>(code.size()), 0, &why);
  }
  if (!accepted) {
    const CodeRefusal refusal = CodeRefusal_Read(why);
    error->line = refusal.offset < 0 ? 0 : LineAt(instructions, refusal.offset);  // 0: the block as a whole
    error->message = "the runner refuses this code: " + refusal.why;
    return false;
  }
  // The runner takes a value left where the code ends as what a run gives
  // its caller; written by hand, it is a value nothing used.
  EmptyAtEnd rules;
  int32_t at = 0;
  const char* leftover = nullptr;
  size_t entry = 0;
  const int32_t start = 0;
  if (VM_WalkCodePaths(code.data(), static_cast<int32_t>(code.size()), &start, 1, &rules, &at, &leftover, &entry))
    return true;
  error->line = at < 0 ? 0 : LineAt(instructions, at);
  error->message = leftover ? leftover : "the code cannot be checked";
  return false;
}

// The character position (UTF-8 characters from the start) of every line
// start of a text; the first line starts at 0.
std::vector<uint32_t> LineStarts(const std::string& text) {
  std::vector<uint32_t> starts{0};
  uint32_t chars = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte is part of its character
    ++chars;
    if (c == '\n') starts.push_back(chars);
  }
  return starts;
}

}  // namespace

bool AssembleCodeBlock(const std::string& listing, GameBuilder& game, CodeBlock& block, SourceError* error,
                       std::vector<NamedCall>* calls, const AssetNames* assets, std::vector<std::string>* assetsRead,
                       std::vector<NamedVariable>* variables) {
  if (Variable_BuiltIn_Count() == 0) Variable_BuiltIn_Init();
  BuilderContext context(game);
  context.assets = assets;
  context.assetsRead = assetsRead;
  AsmError asmError;
  std::vector<AsmInstruction> instructions;
  if (!Asm_Assemble(listing, block.name.c_str(), context, block.bytecode, &asmError, &instructions)) {
    *error = {asmError.line, asmError.message};
    return false;
  }
  const std::vector<uint8_t>& code = block.bytecode;
  for (const AsmInstruction& in : instructions) {
    const size_t pos = size_t(in.offset);
    if (pos + 8 > code.size()) continue;
    const uint32_t id = Word(code, pos + 4) & (in.namedFunction ? 0xFFFFFFFFu : 0x07FFFFFFu);
    if (in.namedFunction && id < context.functions.size()) {
      block.functions.push_back({static_cast<uint32_t>(pos), context.functions[id], 0});
      if (calls) calls->push_back({context.functions[id], int32_t(Word(code, pos) & 0xFFFF), in.line});
    } else if (in.namedVariable && id < context.variables.size()) {
      // A built-in variable read or written through an instance (not as a
      // local, global or static) is entered in VARI as a built-in, so that
      // the loader links it to the built-in and not to a script variable.
      // A name of the global scope chain (-11) is looked up among the
      // global object's own names ("NaN", "undefined") and then the
      // built-ins object's, by its name's id: it is entered as self's even
      // where a built-in has the name.
      const BuilderContext::Variable& v = context.variables[id];
      const bool scriptScope =
          v.instanceCode == -5 || v.instanceCode == -7 || v.instanceCode == -16 || v.instanceCode == -11;
      const bool builtin = !scriptScope && Variable_BuiltIn_Find(v.name.c_str()) >= 0;
      // A member read or written through a target on the stack (-9, -10)
      // and a name of the global scope chain (-11) name script variables:
      // they are entered as self's, as compilers enter them, so the loader
      // keeps their names for the object model's look-ups by name.
      const int32_t scopeCode = v.instanceCode;
      const int32_t scope = scopeCode == -9 || scopeCode == -10 || scopeCode == -11 ? -1 : scopeCode;
      block.variables.push_back({static_cast<uint32_t>(pos), v.name, builtin ? -6 : scope});
      if (variables) {
        const uint32_t op = VM_WordOpcode(Word(code, pos));
        variables->push_back({v.name, scopeCode, op == VMOP_POP || op == VMOP_POPV, in.line});
      }
      // A local the block's `locals` do not name takes the next slot, in
      // the order the code first uses it, and counts among its locals.
      if (scopeCode == -7 && std::find(block.localNames.begin(), block.localNames.end(), v.name) == block.localNames.end())
        block.localNames.push_back(v.name);
    }
    // (an id the line gives itself, by id= or in its bytes, is written as it
    // stands: no chain links it)
  }
  if (block.localNames.size() > 0xFFFF) {
    *error = {0, "more than 65535 locals: a code entry counts them in 16 bits"};
    return false;
  }
  block.locals = static_cast<uint16_t>(std::max<size_t>(block.locals, block.localNames.size()));
  if (!CheckCode(block, instructions, context, error)) return false;
  // Where each instruction came from, for the debug-information file.
  block.sourceText = listing;
  block.sourcePositions.clear();
  const std::vector<uint32_t> starts = LineStarts(listing);
  for (const AsmInstruction& in : instructions)
    if (in.line >= 1 && size_t(in.line) <= starts.size())
      block.sourcePositions.push_back({static_cast<uint32_t>(in.offset), starts[size_t(in.line) - 1]});
  block.assembled = true;
  return true;
}

}  // namespace gamebuild
