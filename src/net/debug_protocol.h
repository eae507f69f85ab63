// The debugger's requests and the game's replies. A request is the debugger
// marker, 44, the packet's whole length, a command number (1 to 21) and the
// command's payload; a reply is the marker, its whole length, the command
// number and the reply payload. Numbers are little-endian without padding.
//
// Every count, index, length and address the debugger sends is checked: a
// count is bounded by the bytes left in the request (a request cut short is
// answered as far as it goes), an index or id names an existing slot or
// instance, and an address is taken only when it names a live object (or,
// for a breakpoint, an instruction of a live code entry).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class IBuffer;
class kxSocket;
class DebugWriter;
struct RValue;

// Reads request fields; a read past the end gives 0 and marks the request short.
class DebugReader {
 public:
  DebugReader(const uint8_t* bytes, int64_t length) : m_p(bytes), m_n(length) {}
  uint32_t U32();
  int32_t S32() { return int32_t(U32()); }
  uint64_t U64();
  double F64();
  // u32 n then n bytes (the NUL included); a text cut short is empty.
  std::string Text();
  // n bytes, null when fewer are left.
  const uint8_t* Bytes(int64_t n);
  // A count of items of at least `itemBytes` bytes each, at most what the
  // bytes left can hold.
  uint32_t Count(int64_t itemBytes);
  int64_t Left() const { return m_n - m_at; }
  bool Short() const { return m_short; }

 private:
  const uint8_t* m_p;
  int64_t m_n;
  int64_t m_at = 0;
  bool m_short = false;
};

// One request of the debugger's connection (the server's request hook).
void ProcessDebugPacket(kxSocket* client, IBuffer* reply, const uint8_t* packet, int64_t length);
// One command's payload and reply payload (the commands that share the
// common reply frame, alone or in a batch).
void Debug_ReadCommand(int32_t command, DebugWriter& w, DebugReader& r);
// A compiled expression as the debugger sends it: its bytecode, patched, and
// its own string table, which the ".ds" pushes of the bytecode index (an
// empty entry pushes no string).
struct DebugExpression {
  std::string code;
  std::vector<std::string> strings;
};
// Runs a compiled expression under `name` with errors quiet, its string
// table published to the interpreter for the run (the table of an outer run
// comes back afterwards); "Unable to evaluate" and false after an error.
[[nodiscard]] bool Debug_RunCode(const char* name, const DebugExpression& expression, RValue* result);
// Reads a compiled-expression blob and patches its bytecode; false when the
// blob is cut short or a fix-up lies outside the bytecode.
[[nodiscard]] bool Debug_ReadExpression(DebugReader& r, DebugExpression* expression);
// Reads a whole blob (a breakpoint's condition) and runs it; false, with
// "Unable to evaluate", when the blob does not read or its run fails. The
// interpreter's error record is left as it was.
[[nodiscard]] bool Debug_EvaluateCondition(const uint8_t* blob, int64_t size, RValue* result);
// Pieces of the paused state: the texture block (flag bit 2) and the
// render state (flag bit 1).
void Debug_WriteGraphicsState(DebugWriter& w, bool wanted);
void VM_DebugWriteGraphicsState(DebugWriter& w, bool wanted);
// Memory in use as the status reply counts it.
uint32_t Debug_MemoryInUse(IBuffer* reply);
