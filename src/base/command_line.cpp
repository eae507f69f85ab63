/*
 * Holds the process's one command-line record, stores launch requests in it and reads parameters
 * from it.
 */
#include "base/command_line.h"

namespace {

RunnerCommandLine g_commandLine;

}  // namespace

RunnerCommandLine& Runner_CommandLine() { return g_commandLine; }

void Runner_RequestGameLaunch(const char* game, const char* returnTo, const char* saveFolder) {
  g_commandLine.pendingGame = game ? game : "";
  g_commandLine.returnGame = returnTo ? returnTo : "";
  g_commandLine.launchSaveFolder = saveFolder ? saveFolder : "";
}

int Runner_GetParameterCount() { return int(g_commandLine.args.size()); }

const char* Runner_GetParameter(int index) {
  if (index < 0 || index >= int(g_commandLine.args.size())) return nullptr;
  // The pointer refers to the stored string, so it is good only until args changes.
  return g_commandLine.args[size_t(index)].c_str();
}
