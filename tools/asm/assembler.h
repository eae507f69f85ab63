// The assembler: reads the interpreter's instruction listing back into code.
//
// Each line is one instruction as the disassembler prints it:
//   [ADDRESS] OFFSET : BYTES   MNEMONIC[.TYPE[.TYPE]]   OPERAND
// The "[ADDRESS] OFFSET :" prefix and the BYTES column are optional. When the
// bytes are given they define the instruction (so disassembling and then
// assembling gives the same code); operands that name a table entry (a
// string, a variable, a built-in, a branch target or label) are taken from
// the text where it no longer names what the bytes hold, so a listing can be
// moved to other tables. Without bytes the instruction is built from the
// mnemonic and operand, with optional fields the listing does not print:
//   imm=N     the signed 16-bit immediate (call argument count, instance
//             code of a variable, dup count, extended sub-operation); a
//             call written without its bytes must give it
//   mode=N    bits 8-11 (comparison kind of "set", operator modes)
//   types=N   bits 16-23 as one byte (overrides the suffixes)
//   ref=N     the top five bits of a variable reference (default 0x14:
//             no array index, instance code in the immediate)
// (imm= is 0 when left out: for a variable that is the instance code 0,
// the variable of object 0's first instance, not self's, which is -1.)
//   id=N      the variable id of a variable reference
// A number past its field's range is refused (see AsmNumber).
// Labels are lines "NAME:"; a branch operand is a label or a byte offset
// "0x%08x". Text after ";" (outside a string) is a comment. The integer
// operand of a push may name a constant (AsmContext::Constant) whose value
// is an integer the operand holds.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class VMBuffer;

// Resolves the names a listing uses. The default forms use the runner's own
// tables (variable names, the string table, the function registry).
class AsmContext {
 public:
  virtual ~AsmContext() = default;
  // The variable id of a name for an instance code, or -1.
  virtual int VariableId(const char* codeName, int instanceCode, const std::string& name);
  // The string-table index of a text, adding it when new.
  virtual int StringIndex(const std::string& text);
  // The callable id of a function name, or -1.
  virtual int FunctionId(const std::string& name);
  // The value of a named constant of the runner, when the name is one: a
  // "push.v $NAME$" written without bytes, id=, types= or mode=, with no
  // instance code or self's (imm=-1) and no ref= but 0x14 (the default),
  // then pushes the value (push.d, conv.d.v) as compiled code carries it; a
  // "pop" into that name, and a read of it with an array index (ref=0x04),
  // are refused. By default no name is a constant.
  virtual bool Constant(const std::string& name, double* value);
  // What a name Constant answers for is, said when a store into it is
  // refused ("a constant of the runner" by default).
  virtual std::string ConstantKind(const std::string& name);
  // Why a name Constant answers for cannot be read (two things of one kind
  // share it, say): the line is refused with the text. Empty by default.
  virtual std::string ConstantRefusal(const std::string& name);
  // ": did you mean NAME?" for a push's integer operand that is no number
  // and names no constant, when a constant's name is near it; empty by
  // default.
  virtual std::string ConstantMeant(const std::string& name);
  // Local variable names of the code being assembled: a local (instance
  // code -7) named here gets the id 100000 + its position.
  std::vector<std::string> locals;
};

struct AsmError {
  int line = 0;  // 1-based line of the listing
  std::string message;
};

// One instruction the assembler wrote: where it lies, the listing line it
// came from, and whether its operand names a variable or function by the
// name the line gives (resolved through the context) rather than by an id
// the line or its bytes give.
struct AsmInstruction {
  int32_t offset = 0;  // byte offset in the code
  int line = 0;        // 1-based line of the listing
  bool namedVariable = false;
  bool namedFunction = false;
};

// The numbers a listing line gives, each with the range of the field that
// holds it: a number past its range is refused at its line with the range
// ("'N' is out of range (LOW to HIGH)"), never cut to the field's bits. A
// double or float operand may also be written inf, -inf or nan.
enum class AsmNumber : uint8_t {
  Immediate,     // imm=
  Mode,          // mode=
  Types,         // types=
  Ref,           // ref=
  Id,            // id=
  PushImmediate,      // the operand of push.i.i: the signed immediate it pushes
  ExchangeImmediate,  // the operand of another ".e" form: its immediate's bits
  Int32,         // an int32 operand (push.i, call.i by id)
  Int64,         // an int64 operand (push.l)
  Bool,          // a bool operand written as a number (push.b)
  Double,        // push.d
  Float,         // push.f
  DebugString,   // a debugger string's index (push.ds)
  kCount
};
struct AsmNumberRange {
  AsmNumber number;
  const char* written;       // how a listing gives it
  bool real;                 // a real (lowReal to highReal), else whole (low to high)
  long long low, high;
  double lowReal, highReal;
  // A real's nearest to 0 but 0 (each way): a number written nearer 0 than
  // it, but 0 itself, would be held as 0, and is refused as one past the
  // range is.
  double nearestReal;
  const char* sample;        // a one-line listing whose "{}" stands for the number
};
// Every entry, in the order of AsmNumber.
const AsmNumberRange* Asm_Numbers(size_t* count);
// The range as a refusal says it: "(LOW to HIGH)".
std::string Asm_NumberRange(AsmNumber number);
// What a refusal of a real written nearer 0 than the field holds says after
// the number: "is out of range: a double operand holds no number between 0
// and 4.94065646e-324 each way (it would be 0)".
std::string Asm_NumberUnderflow(AsmNumber number);

// Assembles a listing; false with the first error. `instructions`, when
// given, receives every instruction written, in code order.
[[nodiscard]] bool Asm_Assemble(const std::string& listing, const char* codeName, AsmContext& context,
                  std::vector<uint8_t>& code, AsmError* error,
                  std::vector<AsmInstruction>* instructions = nullptr);
// Assembles into a new VMBuffer that owns its code bytes; null on error.
[[nodiscard]] VMBuffer* Asm_AssembleBuffer(const std::string& listing, const char* codeName,
                             AsmContext& context, AsmError* error);
class CCode;
// A code entry over an assembled buffer (it owns the buffer); `name` must
// outlive the entry.
CCode* Asm_MakeCode(const char* name, VMBuffer* buffer, int localsCount, int argumentCount, int codeFlags);
// The whole listing of a code block as the disassembler writes it.
std::string Asm_Disassemble(const char* codeName, const uint8_t* code, int32_t size);
