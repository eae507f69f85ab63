// Script errors raised below the interpreter. VM_Error formats a printf-style
// message (1024 bytes) and hands it to the report that the interpreter
// installs at start-up: the report adds where the error happened and the
// script call stack and throws the script exception, or, while a script asks
// for quiet errors, only records that an error happened and returns.
#pragma once

// Raises the message as a script error. Returns only while errors are quiet.
void VM_Error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Takes a formatted message; returns only while errors are quiet.
using ScriptErrorReport = void (*)(const char* message);
// Installs the report (null: none; a message then ends the process, since no
// one could catch it).
void ScriptError_InstallReport(ScriptErrorReport report);
