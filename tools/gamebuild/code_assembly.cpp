#include <cstring>

#include "asm/assembler.h"
#include "game/code_chunks.h"
#include "value/builtin_variables.h"
#include "gamebuild/game_source.h"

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

 private:
  GameBuilder& game_;
};

uint32_t Word(const std::vector<uint8_t>& code, size_t pos) {
  uint32_t v;
  std::memcpy(&v, &code[pos], 4);
  return v;
}

}  // namespace

bool AssembleCodeBlock(const std::string& listing, GameBuilder& game, CodeBlock& block, std::string* error) {
  if (Variable_BuiltIn_Count() == 0) Variable_BuiltIn_Init();
  BuilderContext context(game);
  AsmError asmError;
  if (!Asm_Assemble(listing, block.name.c_str(), context, block.bytecode, &asmError)) {
    *error = "line " + std::to_string(asmError.line) + " of the listing: " + asmError.message;
    return false;
  }
  const std::vector<uint8_t>& code = block.bytecode;
  for (size_t pos = 0; pos + 4 <= code.size();) {
    uint32_t word = Word(code, pos);
    uint32_t length = Code_InstructionLength(word);
    bool operand = (word & 0x40000000u) && pos + 8 <= code.size();
    uint32_t type = (word >> 16) & 0xF;
    if (operand && (word >> 24) == 0xD9 && type == 2) {
      uint32_t id = Word(code, pos + 4);
      if (id < context.functions.size())
        block.functions.push_back({static_cast<uint32_t>(pos), context.functions[id], 0});
    } else if (operand && type == 5 && (word >> 24) != 0xD9) {
      uint32_t id = Word(code, pos + 4) & 0x07FFFFFFu;
      if (id < context.variables.size()) {
        // A built-in variable read or written through an instance (not as a
        // local, global or static) is entered in VARI as a built-in, so that
        // the loader links it to the built-in and not to a script variable.
        const BuilderContext::Variable& v = context.variables[id];
        const bool scriptScope = v.instanceCode == -5 || v.instanceCode == -7 || v.instanceCode == -16;
        const bool builtin = !scriptScope && Variable_BuiltIn_Find(v.name.c_str()) >= 0;
        // A member read or written through a target on the stack (-9, -10)
        // and a name of the global scope chain (-11) name script variables:
        // they are entered as self's, as compilers enter them, so the loader
        // keeps their names for the object model's look-ups by name.
        const int32_t code = v.instanceCode;
        const int32_t scope = code == -9 || code == -10 || code == -11 ? -1 : code;
        block.variables.push_back({static_cast<uint32_t>(pos), v.name, builtin ? -6 : scope});
      }
    }
    pos += length;
  }
  block.assembled = true;
  return true;
}

}  // namespace gamebuild
