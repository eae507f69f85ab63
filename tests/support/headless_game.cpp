/*
 * Builds a runner command line, has it parsed, and sets message boxes headless before initialising
 * and starting, then reports whether a game is running.
 */
#include "support/headless_game.h"

#include "base/command_line.h"
#include "host/message_box.h"
#include "shell/command_line_parser.h"
#include "shell/startup.h"
#include "world/run_state.h"

bool HeadlessGame_Start(const std::string& dataFile) {
  RunnerCommandLine& cmd = Runner_CommandLine();
  cmd.commandLine = "runner -headless -noerrors -game " + dataFile;
  RunnerParseCommandLine(cmd.commandLine.c_str());
  HostMessageBox_SetHeadless(true);
  RunnerInit();
  RunnerStart();
  return Run_GameRunning();
}
