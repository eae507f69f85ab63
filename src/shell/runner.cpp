#include "shell/runner.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

#include "shell/command_line_parser.h"
#include "base/console.h"
#include "base/message_pump.h"
#include "shell/startup.h"
#include "game/caption.h"
#include "base/game_header.h"
#include "game/game_loading.h"
#include "game/high_score.h"
#include "game/run_game.h"
#include "game/run_frame.h"
#include "host/audio_device.h"
#include "host/crash.h"
#include "host/message_box.h"
#include "host/process_env.h"
#include "host/quit_signals.h"
#include "host/window.h"
#include "input/io_main.h"
#include "vm/dll_calls.h"
#include "vm/vm_error.h"

namespace fs = std::filesystem;

namespace {

bool Readable(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  (void)std::fclose(f);  // opened only to see that it opens
  return true;
}

// "data.win" beside the program, when it opens.
void TakeDefaultGameFile(RunnerCommandLine& cmd) {
  std::string exe = RunnerGetExePath();
  const size_t slash = exe.rfind('/');
  if (slash == std::string::npos) return;
  std::string candidate = exe.substr(0, slash + 1) + "data.win";
  if (Readable(candidate)) cmd.gameFile = candidate;
}

bool PlainPart(const std::string& part) { return !part.empty() && part != "." && part != ".."; }

}  // namespace

int WinMain(int argc, char** argv) {
  HostQuitSignals_Install();
  Runner_SetExitCode(0);
  Runner_RecordMainThread();
  Runner_InstallHooks();
  RunnerCommandLine& cmd = Runner_CommandLine();
  cmd.commandLine = Runner_JoinArguments(argc, argv);
  RunnerMoveAtFiles();

  do {
    cmd.restartRequested = false;
    TakeDefaultGameFile(cmd);
    RunnerParseCommandLine(cmd.commandLine.c_str());
    HostMessageBox_SetHeadless(cmd.headless);
    DLL_SetExternalCallsOff(cmd.externalCallsOff);
    if (cmd.crashFilter) HostCrash_Install(RunnerExceptionFilter);
    if (!cmd.gameFile.empty()) {
      std::error_code ec;
      fs::path full = fs::absolute(cmd.gameFile, ec);
      if (!ec) cmd.gameFile = full.lexically_normal().string();
    }

    RunnerInit();
    RunnerStart();
    HostWindow_TakeFocus();

    while (!cmd.headless && Run_GameRunning()) {
      IO_SetTouchTable(Runner_PointerTable());
      Run_Frame();
      RunnerProcessMessages();
    }
    // A headless game leaves the loop still running and is not ended here.
    if (!Run_GameRunning()) Run_EndGame();
    // The game has stopped: what follows writes files back, which a quit
    // signal's grace period must not cut short.
    HostQuitSignals_Disarm();
    // The process's last game leaves its sound device to the exit.
    HostAudio_SetLeaveDevicesToExit(!RunnerTurnFollows(cmd));

    RunnerFinish();
    RunnerPostQuit();
    RunnerShutdown();
    RunnerPrepareRestart();
    Caption_Free();
    Runner_SetFirstTurn(false);
    Runner_SetQuitRequested(false);
  } while (cmd.restartRequested && !HostQuitSignals_Received());
  if (const int sig = HostQuitSignals_Received()) Runner_SetExitCode(128 + sig);
  // The external-call records live from turn to turn until the process ends.
  DLL_FreeAll();
  HighScore_Free();
  return Runner_GetExitCode();
}

void RunnerMoveAtFiles() {
  std::error_code ec;
  const fs::path here = fs::current_path(ec);
  if (ec) return;
  std::vector<std::string> names;
  for (fs::directory_iterator it(here, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.find('@') == std::string::npos) continue;
    names.push_back(name);
  }
  // A file that stays (refused, or its target taken) is said, so that a game
  // that then misses it in its folder is not a mystery.
  for (const std::string& name : names) {
    if (!RunnerMoveAtFile(here.string(), name.c_str()))
      ErrorConsole->Output("Unable to move %s into its folder\n", name.c_str());
  }
}

bool RunnerMoveAtFile(const char* name) {
  std::error_code ec;
  const fs::path here = fs::current_path(ec);
  return !ec && RunnerMoveAtFile(here.string(), name);
}

bool RunnerMoveAtFile(const std::string& folder, const char* name) {
  // The name buffer of the move holds 2048 bytes.
  if (!name || std::strlen(name) >= 2048 || !std::strchr(name, '@')) return false;
  std::error_code ec;
  const fs::path source = fs::path(folder) / name;
  // Only plain, writable, visible files move: no folders, links, hidden or
  // read-only files.
  const fs::file_status status = fs::symlink_status(source, ec);
  if (ec || !fs::is_regular_file(status) || name[0] == '.') return false;
  if ((status.permissions() & fs::perms::owner_write) == fs::perms::none) return false;

  std::vector<std::string> parts;
  for (const char* p = name;; ++p) {
    const char* at = std::strchr(p, '@');
    parts.emplace_back(p, at ? size_t(at - p) : std::strlen(p));
    if (!at) break;
    p = at;
  }
  for (const std::string& part : parts) {
    if (!PlainPart(part)) return false;
  }

  fs::path target = folder;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    target /= parts[i];
    const fs::file_status s = fs::symlink_status(target, ec);
    if (fs::exists(s)) {
      if (!fs::is_directory(s)) return false;  // a file or a link stands there
      continue;
    }
    if (!fs::create_directory(target, ec) || ec) return false;
  }
  target /= parts.back();
  if (fs::exists(fs::symlink_status(target, ec))) return false;
  fs::rename(source, target, ec);
  return !ec;
}

std::string Runner_CrashReportPath(const std::string& folder, const std::string& id) {
  if (folder.empty()) return id + ".txt";
  const char last = folder.back();
  return folder + ((last == '/' || last == '\\') ? "" : "/") + id + ".txt";
}

std::string CreateMiniDump(const HostCrashInfo* info) {
  const std::string id = HostProcess_NewUuid();
  ErrorConsole->Output("CreateMiniDump called...\n");
  ErrorConsole->Output("minidump - %s\n", id.c_str());

  const RunnerCommandLine& cmd = Runner_CommandLine();
  const std::string folder = !cmd.miniDumpDir.empty() ? cmd.miniDumpDir : std::string(RunnerGetSavePrefix());
  const std::string path = Runner_CrashReportPath(folder, id);
  // The save area may not exist yet when the game crashes early, nor the
  // folders above it for a fresh user.
  // (A folder that cannot be made fails the open below, which says so.)
  if (!folder.empty()) (void)HostCrash_MakeFolders(folder.c_str());
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) {
    std::printf("CreateFile %s failed. Error: %u \n", path.c_str(), unsigned(errno));
    return {};
  }
  // A failed write marks the stream's error, which is read once all is
  // written, and the close says whether the rest reached the file.
  (void)std::fprintf(f, "Crash report %s\n", id.c_str());
  if (info) {
    (void)std::fprintf(f, "Signal: %d (%s), code %d, address %p\n", info->signal, info->signalName, info->code,
                       info->address);
  } else {
    (void)std::fprintf(f, "Signal: none (report requested)\n");
  }
  (void)std::fprintf(f, "\nNative call stack:\n");
  HostCrash_WriteBacktrace(f);
  (void)std::fprintf(f, "\nScript call stack:\n");
  (void)std::fflush(f);
  VM_WriteCallStack(f);
  if (cmd.fullMiniDump) {
    (void)std::fprintf(f, "\nMemory map:\n");
    (void)std::fflush(f);
    HostCrash_WriteMemoryMap(f);
  }
  const bool streamWritten = std::ferror(f) == 0;
  const bool written = std::fclose(f) == 0 && streamWritten;
  if (written) {
    std::printf("Minidump created.\n");
  } else {
    std::printf("MiniDumpWriteDump failed. Error: %u \n", unsigned(errno));
  }
  std::error_code ec;
  const fs::path full = fs::absolute(path, ec);
  std::printf("Minidump filepath is %s.\n", ec ? path.c_str() : full.string().c_str());
  (void)std::fflush(stdout);  // (a failure of the standard streams has nowhere left to be said)
  return written ? path : std::string();
}

void RunnerExceptionFilter(const HostCrashInfo& info) {
  std::printf("\n");
  std::printf("Exception detected during headless!\n");
  std::printf("QVL stack frame is!\n");
  (void)std::fflush(stdout);  // (a failure of the standard streams has nowhere left to be said)
  VM_WriteCallStack(stdout);
  if (const char* failing = VM_CurrentCodeName(); failing && *failing) {
    std::printf("Failing function is\n");
    std::printf("%s\n", failing);
  }
  if (Runner_CommandLine().crashFilter) CreateMiniDump(&info);
  // The crash is reported as a fatal error of the run; nothing of the script
  // machinery is entered from here, the process ends at once.
  std::printf("Exception happened code=%08x address=%p\n", unsigned(info.signal), info.address);
  (void)std::fflush(stdout);  // (a failure of the standard streams has nowhere left to be said)
  std::_Exit(1);
}

void RunnerRTCErrorHandler(int type, const char* file, int line, const char* module) {
  std::printf("Error type %d at %s line %d in %s", type, file ? file : "", line, module ? module : "");
  (void)std::fflush(stdout);  // (a failure of the standard streams has nowhere left to be said)
  std::_Exit(1);
}
