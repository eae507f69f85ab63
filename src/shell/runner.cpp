#include "shell/runner.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

#include "shell/command_line.h"
#include "base/console.h"
#include "base/message_pump.h"
#include "shell/startup.h"
#include "game/caption.h"
#include "game/game_header.h"
#include "game/game_loading.h"
#include "game/run_game.h"
#include "game/run_frame.h"
#include "host/crash.h"
#include "host/message_box.h"
#include "host/process_env.h"
#include "host/window.h"
#include "input/io_main.h"
#include "vm/dll_calls.h"
#include "vm/vm_error.h"

namespace fs = std::filesystem;

namespace {

struct RunnerProcess {
  int exitCode = 0;
  std::thread::id mainThread;
  bool mainThreadKnown = false;
  bool firstTurn = true;  // the "restarted" flag: 1 at start, 0 after each turn
  bool quitRequested = false;
  int32_t pointerTable[kPointerTableWords] = {};
  std::string exePath;
  bool exePathKnown = false;
  std::string gameDirectory;
  bool gameDirectoryKnown = false;
  std::string savePrefix;
};

RunnerProcess g_process;

void RecordMainThread() {
  g_process.mainThread = std::this_thread::get_id();
  g_process.mainThreadKnown = true;
}

bool Readable(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::fclose(f);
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

bool Runner_IsMainThread() {
  if (!g_process.mainThreadKnown) RecordMainThread();
  return std::this_thread::get_id() == g_process.mainThread;
}

int Runner_GetExitCode() { return g_process.exitCode; }
void Runner_SetExitCode(int code) { g_process.exitCode = code; }
bool Runner_IsFirstTurn() { return g_process.firstTurn; }
bool Runner_QuitRequested() { return g_process.quitRequested; }
void Runner_SetQuitRequested(bool requested) { g_process.quitRequested = requested; }
int32_t* Runner_PointerTable() { return g_process.pointerTable; }

int WinMain(int argc, char** argv) {
  g_process.exitCode = 0;
  RecordMainThread();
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
      IO_SetTouchTable(g_process.pointerTable);
      Run_Frame();
      RunnerProcessMessages();
    }
    // A headless game leaves the loop still running and is not ended here.
    if (!Run_GameRunning()) Run_EndGame();

    RunnerFinish();
    RunnerPostQuit();
    RunnerShutdown();
    RunnerPrepareRestart();
    Caption_Free();
    g_process.firstTurn = false;
    g_process.quitRequested = false;
  } while (cmd.restartRequested);
  // The external-call records live from turn to turn until the process ends.
  DLL_FreeAll();
  return g_process.exitCode;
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
  for (const std::string& name : names) RunnerMoveAtFile(here.string(), name.c_str());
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

const char* RunnerGetExePath() {
  if (!g_process.exePathKnown) {
    g_process.exePath = HostProcess_ExecutablePath();
    g_process.exePathKnown = true;
  }
  return g_process.exePath.c_str();
}

const char* RunnerGetGameDirectory() {
  if (!g_process.gameDirectoryKnown) {
    // The loader's name once it has resolved one, else the command line's.
    const std::string& game =
        !g_RunnerLoad.gameFileName.empty() ? g_RunnerLoad.gameFileName : Runner_CommandLine().gameFile;
    size_t cut = game.rfind('/');
    if (cut == std::string::npos) cut = game.rfind('\\');
    // A game file without a folder lies in the working folder (never the
    // file system's root, which would make every file part of the bundle).
    if (cut == std::string::npos) {
      std::error_code ec;
      const fs::path here = fs::current_path(ec);
      g_process.gameDirectory = ec ? std::string("./") : here.string() + "/";
    } else {
      g_process.gameDirectory = game.substr(0, cut) + "/";
    }
    g_process.gameDirectoryKnown = true;
  }
  return g_process.gameDirectory.c_str();
}

void RunnerForgetGameDirectory() {
  g_process.gameDirectory.clear();
  g_process.gameDirectoryKnown = false;
}

const char* RunnerGetSavePrefix() {
  if (!g_process.savePrefix.empty()) return g_process.savePrefix.c_str();
  const char* name = g_GameHeader.gameName;
  if (!name || !*name) return g_process.savePrefix.c_str();
  const std::string folder = HostProcess_UserDataFolder();
  if (folder.empty()) return g_process.savePrefix.c_str();
  g_process.savePrefix = folder + "/" + name + "/";
  ReleaseConsole->Output("SavePrePend = %s\n", g_process.savePrefix.c_str());
  return g_process.savePrefix.c_str();
}

void Runner_SetSavePrefix(const char* prefix) { g_process.savePrefix = prefix ? prefix : ""; }

void RunnerPostQuit() { HostWindow_PostMessage(WM_QUIT); }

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
  std::error_code ec;
  if (!folder.empty()) fs::create_directory(folder, ec);  // one level; an existing folder is fine
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) {
    std::printf("CreateFile %s failed. Error: %u \n", path.c_str(), unsigned(errno));
    return {};
  }
  std::fprintf(f, "Crash report %s\n", id.c_str());
  if (info) {
    std::fprintf(f, "Signal: %d (%s), code %d, address %p\n", info->signal, info->signalName, info->code,
                 info->address);
  } else {
    std::fprintf(f, "Signal: none (report requested)\n");
  }
  std::fprintf(f, "\nNative call stack:\n");
  HostCrash_WriteBacktrace(f);
  std::fprintf(f, "\nScript call stack:\n");
  std::fflush(f);
  VM_WriteCallStack(f);
  if (cmd.fullMiniDump) {
    std::fprintf(f, "\nMemory map:\n");
    std::fflush(f);
    HostCrash_WriteMemoryMap(f);
  }
  const bool written = std::ferror(f) == 0;
  std::fclose(f);
  if (written) {
    std::printf("Minidump created.\n");
  } else {
    std::printf("MiniDumpWriteDump failed. Error: %u \n", unsigned(errno));
  }
  const fs::path full = fs::absolute(path, ec);
  std::printf("Minidump filepath is %s.\n", ec ? path.c_str() : full.string().c_str());
  std::fflush(stdout);
  return written ? path : std::string();
}

void RunnerExceptionFilter(const HostCrashInfo& info) {
  std::printf("\n");
  std::printf("Exception detected during headless!\n");
  std::printf("QVL stack frame is!\n");
  std::fflush(stdout);
  VM_WriteCallStack(stdout);
  if (const char* failing = VM_CurrentCodeName(); failing && *failing) {
    std::printf("Failing function is\n");
    std::printf("%s\n", failing);
  }
  if (Runner_CommandLine().crashFilter) CreateMiniDump(&info);
  // The crash is reported as a fatal error of the run; nothing of the script
  // machinery is entered from here, the process ends at once.
  std::printf("Exception happened code=%08x address=%p\n", unsigned(info.signal), info.address);
  std::fflush(stdout);
  std::_Exit(1);
}

void RunnerRTCErrorHandler(int type, const char* file, int line, const char* module) {
  std::printf("Error type %d at %s line %d in %s", type, file ? file : "", line, module ? module : "");
  std::fflush(stdout);
  std::_Exit(1);
}
