// Starting programs for the program and shell built-ins. Programs start from
// an argument vector, never through a shell: the argument text is split into
// words the way a command line is (blanks separate, double quotes group, \"
// is a literal quote), and no word is ever read by a shell.
#pragma once
#include <string>
#include <vector>

struct HostProcess;

// Starts `program` with the words of `arguments` in `workingFolder` (the
// current folder when empty). With `wait` it polls the exit every 50 ms,
// pumping window messages, until the program has ended. False when the
// program could not be started.
[[nodiscard]] bool File_ExecuteProgram(const char* program, const char* arguments, const char* workingFolder, bool wait);
// Opens a file or address the way the desktop does: a program file runs
// with the parameters, anything else goes to the desktop's opener
// ("xdg-open", the target as one argument). Addresses other than http, https
// and mailto are refused. True when the start succeeded.
[[nodiscard]] bool File_ShellExecute(const char* file, const char* parameters, const char* folder);

std::vector<std::string> File_SplitArguments(const char* arguments);
// The starter programs go through (the POSIX one unless changed).
void File_SetProcessHost(const HostProcess* host);
