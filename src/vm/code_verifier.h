// The check of code before it may run. The interpreter believes what each
// instruction's types say about the stack, so code from a game file (or
// compiled for the debugger) is refused unless, along every path from its
// entry, every instruction is defined, its operands name things that exist,
// its branches land on instruction starts, and the stack holds exactly the
// slots its types name (kind and size), with paths that meet agreeing.
//
// Every form the instruction set defines passes, also those whose operands
// always make the instruction raise (the path ends there). Where the stack
// layout depends on a value known only when the code runs (an instance code
// or with-target computed by the code), the check takes the value for one
// that takes no further values and records the instruction in the block's
// facts (vm/code_facts.h), which the interpreter holds the code to.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vm/code_facts.h"
#include "vm/code_walk.h"

// Checks `size` bytes of code entered at `start`. On refusal `message`
// receives why, with the offset of the instruction refused; on success
// `facts` (when given) receives what the interpreter must know.
[[nodiscard]] bool CodeVerifier_Check(const uint8_t* code, int32_t size, int32_t start, std::string* message,
                        std::shared_ptr<const VMCodeFacts>* facts = nullptr);

// Checks `size` bytes of code shared by `count` entries entered at `starts`
// (a script file's functions in one block), walking the code once: paths
// of different entries that reach the same instruction must agree on the
// stack there. On refusal `message` receives why, with the offset of the
// instruction refused, and `refused` the place among `starts` of the entry
// whose path was refused; on success `facts` (when given) receives what the
// interpreter must know of the block.
[[nodiscard]] bool CodeVerifier_CheckEntries(const uint8_t* code, int32_t size, const int32_t* starts, size_t count,
                               size_t* refused, std::string* message,
                               std::shared_ptr<const VMCodeFacts>* facts = nullptr);
