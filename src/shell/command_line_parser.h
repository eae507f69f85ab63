// The command-line parser of the process shell: tokens, the option table,
// the console files it applies, and the line each turn builds for the next.
#pragma once
#include <string>

#include "base/command_line.h"

// Reads the token at pos into cmd.token and appends a copy to cmd.args.
// Returns the position of the byte that ended the token; a null or exhausted
// line returns pos unchanged and adds nothing (*read tells whether a token
// was read).
const char* RunnerNextToken(RunnerCommandLine& cmd, const char* pos, bool* read = nullptr);

// Parses one line into cmd (see the option table in command_line.cpp).
void RunnerParseCommandLine(RunnerCommandLine& cmd, const char* line);
// Parses into the process's command line and applies the console files.
void RunnerParseCommandLine(const char* line);

// At the end of a turn: decides whether another turn follows and builds its
// command line (a script-launched game, or the return to its launcher).
void RunnerPrepareRestart(RunnerCommandLine& cmd);
void RunnerPrepareRestart();
// Whether RunnerPrepareRestart will start another turn (a quit signal ends
// the process whatever the game asked).
bool RunnerTurnFollows(const RunnerCommandLine& cmd);

// Joins program arguments into one command line: arguments holding blanks or
// control bytes, and empty ones, are wrapped in double quotes. A double quote
// inside an argument cannot be expressed on such a line and is dropped.
std::string Runner_JoinArguments(int argc, const char* const* argv);
