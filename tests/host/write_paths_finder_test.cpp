// The finder of lost writes. Every path by which the runner writes a file
// names itself where it begins (HostWriteSite{"name"}); the finder reads the
// names from the source, drives each path from a running game (the built-in
// a script calls, or the runner's own call where no script reaches it), and
// runs it against a device that fails at the create, at the Nth byte for N
// across the file, at the flush and close, and at the move. Each failure
// must be said exactly once, leave the old file byte for byte as it was and
// leave nothing beside it; the same path on a device that does not fail must
// write the file and say nothing. A path in the source with no driver here,
// a driver whose path is gone, a site name used twice, and a call anywhere in
// src/ outside the layer of a library function that can create, change,
// truncate, move or remove a file (as the compiler reads the call:
// tools/write_paths), but those listed below with their reasons, fail the
// finder too.
//
// CI runs a stride of N across each file; CORVANTIS_WRITE_FINDER_FULL=1
// runs every N.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/console.h"
#include "base/game_header.h"
#include "base/runner_state.h"
#include "base/stream.h"
#include "data/async_requests.h"
#include "data/file_slots.h"
#include "game/high_score.h"
#include "gfx/graphics_3d.h"
#include "game/run_game.h"
#include "gamebuild/game_builder.h"
#include "gamebuild/game_source.h"
#include "host/file_write.h"
#include "host/message_box.h"
#include "net/profiler.h"
#include "services/achievements.h"
#include "services/steam_client.h"
#include "shell/command_line_parser.h"
#include "shell/startup.h"
#include "support/builtin_call.h"
#include "support/captured_console.h"
#include "support/headless_game.h"
#include "support/local_http_server.h"
#include "support/run_program.h"
#include "support/test_paths.h"
#include "world/run_state.h"

namespace {

namespace fs = std::filesystem;

// ---- the paths as the source names them ---------------------------------

struct Place {
  std::string file;
  int line = 0;
};

// The source's text without its comments, line by line (a "//" inside a
// text is rare enough in the runner's sources not to matter here).
std::vector<std::string> CodeLines(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  bool inBlock = false;
  for (std::string line; std::getline(in, line);) {
    std::string code;
    for (size_t i = 0; i < line.size(); ++i) {
      if (inBlock) {
        if (line.compare(i, 2, "*/") == 0) inBlock = false, ++i;
        continue;
      }
      if (line.compare(i, 2, "/*") == 0) {
        inBlock = true, ++i;
        continue;
      }
      if (line.compare(i, 2, "//") == 0) break;
      if (line[i] == '"') {  // a text literal whole, so "//" inside it stays
        const size_t end = line.find('"', i + 1);
        code += line.substr(i, end == std::string::npos ? std::string::npos : end - i + 1);
        if (end == std::string::npos) break;
        i = end;
        continue;
      }
      code += line[i];
    }
    lines.push_back(code);
  }
  return lines;
}

std::vector<fs::path> SourceFiles() {
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(fs::path(TestPaths_Source()) / "src"))
    if (e.path().extension() == ".cpp" || e.path().extension() == ".h") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

std::string Relative(const fs::path& file) { return fs::relative(file, TestPaths_Source()).string(); }

// The layer's own files declare and forward sites.
bool LayerFile(const std::string& relative) { return relative.rfind("src/host/file_write", 0) == 0; }

struct SiteScan {
  std::map<std::string, std::vector<Place>> sites;
  std::vector<std::string> faults;  // a site named without a literal
};

SiteScan ScanSites() {
  static SiteScan scan;
  static bool done = false;
  if (done) return scan;
  done = true;
  const std::regex named(R"re(HostWriteSite\{"([a-z0-9_]+)"\})re");
  // Any other mention must be a parameter: the type, a name, then , or ).
  const std::regex parameter(R"re(HostWriteSite\s+[A-Za-z_]\w*\s*[,)=])re");
  for (const fs::path& file : SourceFiles()) {
    const std::string relative = Relative(file);
    if (LayerFile(relative)) continue;
    const std::vector<std::string> lines = CodeLines(file);
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::string& line = lines[i];
      if (line.find("HostWriteSite") == std::string::npos) continue;
      size_t mentions = 0;
      for (size_t at = line.find("HostWriteSite"); at != std::string::npos; at = line.find("HostWriteSite", at + 1))
        ++mentions;
      size_t accounted = 0;
      for (auto m = std::sregex_iterator(line.begin(), line.end(), named); m != std::sregex_iterator(); ++m, ++accounted)
        scan.sites[(*m)[1]].push_back({relative, int(i + 1)});
      for (auto m = std::sregex_iterator(line.begin(), line.end(), parameter); m != std::sregex_iterator();
           ++m, ++accounted) {
      }
      if (accounted < mentions)
        scan.faults.push_back(relative + ":" + std::to_string(i + 1) + ": a write site not named by a literal: " + line);
    }
  }
  return scan;
}

// ---- calls that can change a file outside the layer ----------------------------

// Every call in src/ of a library function that can create, change,
// truncate, move or remove a file, as the compiler reads it: the calls
// tools/write_paths lists (by the function each call resolves to, whatever
// its spelling or line breaks, an opener's mode or flags read where it
// stands). Those below may stand outside the whole-file layer, each where
// it is, with its reason: the layer's own device, the runner's own records
// appended as they happen, and the file built-ins whose work is a single
// change of the file system (a delete, a rename, a folder).
struct Change {
  const char* file;
  const char* function;
  int count;
  const char* reason;
};
constexpr Change kChanges[] = {
    {"src/host/file_write_posix.cpp", "open", 1, "the layer's own device: the new file beside the target"},
    {"src/host/file_write_posix.cpp", "fchmod", 1, "the layer's own device: the target's permissions carried over"},
    {"src/host/file_write_posix.cpp", "rename", 2,
     "the layer's own device: the move over the target, and a rename to a free name where the file system cannot "
     "be told to keep the name's file"},
    {"src/host/file_write_posix.cpp", "renameat2", 1, "a rename that keeps a file at the new name (file_rename)"},
    {"src/host/file_write_posix.cpp", "unlink", 2, "the layer's own device: a new file that will not be used"},
    {"src/host/file_write_posix.cpp", "unlinkat", 1, "the layer's own device: what a killed run left beside a file"},
    {"src/base/load_save.cpp", "fopen", 1, "LoadSave_OpenFile itself: each of its calls is judged by its mode here"},
    {"src/base/load_save.cpp", "remove", 1,
     "file_delete (LoadSave_DeleteSaveFile): the delete itself, which a file the user may not change is spared"},
    {"src/base/file_system.cpp", "std::filesystem::create_directory", 1,
     "a folder made (directory_create, and the folders of a file's path)"},
    {"src/base/file_system.cpp", "std::filesystem::remove", 1, "directory_destroy of a link: the link, never where it leads"},
    {"src/base/file_system.cpp", "std::filesystem::permissions", 2,
     "directory_destroy: its folders opened to the user so that their entries may go"},
    {"src/base/file_system.cpp", "std::filesystem::remove_all", 1, "directory_destroy: the folder with everything in it"},
    {"src/base/console.cpp", "fopen", 1, "the -output and -debugoutput logs: each line appended as it is said"},
    {"src/shell/runner.cpp", "fopen", 1,
     "the crash report: written while the process fails, flushed part by part so what was written before a second "
     "fault stays; a new file under a new name replaces nothing"},
    {"src/shell/runner.cpp", "std::filesystem::create_directory", 1,
     "the one-time move of files named with \"@\": the folders of the new name"},
    {"src/shell/runner.cpp", "std::filesystem::rename", 1,
     "the one-time move of files named with \"@\", onto a name that holds nothing"},
    {"src/host/crash.cpp", "mkdir", 1, "the crash report's folder"},
    {"src/input/io_recording.cpp", "LoadSave_OpenFile", 1,
     "the -record input recording: a frame appended at each step, so what was recorded survives the process"},
    {"src/value/builtin_variables.cpp", "fopen", 1, "vnames.txt, a diagnostic list of the runner's own variables"},
};

struct TreeChanges {
  std::map<std::pair<std::string, std::string>, std::vector<std::string>> calls;  // (file, function) -> places
  std::string failure;
};

TreeChanges ChangesOfTheTree() {
  TreeChanges out;
  const fs::path build = fs::path(TestPaths_Runner()).parent_path().parent_path();
  const fs::path tool = fs::path(TestPaths_Source()) / "tools" / "write_paths" / "write_paths.py";
  const ProgramResult r = RunProgram({"/usr/bin/env", "python3", tool.string(), "--build", build.string(), "--src",
                                      (fs::path(TestPaths_Source()) / "src").string()});
  if (r.exitCode != 0) {
    out.failure = "tools/write_paths exited with " + std::to_string(r.exitCode) + ":\n" + r.err;
    return out;
  }
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string place, function;
    words >> place >> function;
    if (place.empty()) continue;
    const size_t colon = place.rfind(':');
    if (function.empty() || colon == std::string::npos) {
      out.failure = "tools/write_paths printed a line it should not: " + line;
      return out;
    }
    out.calls[{place.substr(0, colon), function}].push_back(place);
  }
  return out;
}

// ---- the device that fails ------------------------------------------------------

// Passes every file to the real device but those of one site, which fail at
// the chosen step. It counts what each site made and wrote.
struct FinderDevice {
  enum Step { kNone, kCreate, kByte, kClose, kReplace };
  struct Open {
    std::string site;
    std::string temp;
    int64_t written = 0;
  };
  static inline std::string failingSite;
  static inline Step step = kNone;
  static inline int64_t at = 0;
  static inline std::map<int, Open> opens;
  static inline std::map<std::string, int> created;     // by site
  static inline std::map<std::string, int64_t> bytes;   // written by site, of files committed
  static inline std::map<std::string, std::string> tempSite;

  static bool Failing(const std::string& site, Step s) { return site == failingSite && step == s; }

  static int Create(HostWriteSite site, const char* target, char* temp, size_t capacity) {
    const std::string name = site.name ? site.name : "";
    ++created[name];
    if (Failing(name, kCreate)) {
      errno = ENOSPC;
      return -1;
    }
    const int handle = HostFileDevice_Posix()->CreateBeside(site, target, temp, capacity);
    if (handle >= 0) {
      opens[handle] = {name, temp, 0};
      tempSite[temp] = name;
    }
    return handle;
  }
  static int64_t Write(int handle, const void* data, size_t n) {
    Open& o = opens[handle];
    if (Failing(o.site, kByte)) {
      if (o.written >= at) {
        errno = ENOSPC;
        return -1;
      }
      n = std::min<size_t>(n, size_t(at - o.written));
    }
    const int64_t done = HostFileDevice_Posix()->Write(handle, data, n);
    if (done > 0) o.written += done;
    return done;
  }
  static bool Close(int handle) {
    const Open o = opens[handle];
    opens.erase(handle);
    const bool closed = HostFileDevice_Posix()->FlushClose(handle);
    if (Failing(o.site, kClose)) {
      errno = EIO;
      return false;
    }
    if (closed) bytes[o.site] += o.written;
    return closed;
  }
  static bool Replace(const char* temp, const char* target) {
    if (Failing(tempSite[temp], kReplace)) {
      errno = EXDEV;
      return false;
    }
    return HostFileDevice_Posix()->Replace(temp, target);
  }
  static void Discard(const char* temp) { HostFileDevice_Posix()->Discard(temp); }

  static void Reset(const std::string& site, Step s, int64_t n) {
    failingSite = site;
    step = s;
    at = n;
    created.clear();
    bytes.clear();
  }
};
const HostFileDevice kFinderDevice = {"finder", FinderDevice::Create, FinderDevice::Write, FinderDevice::Close,
                                      FinderDevice::Replace, FinderDevice::Discard};

// ---- the running game ------------------------------------------------------------

// The HTTP server the fetching path reads from.
LocalHttpServer* g_server = nullptr;


constexpr char kGameSource[] = R"(
header
  name "WritePaths"
  flags sync script_objects
  room_order 0
end
sprite spr_dot
  image "dot.png"
end
object obj_writer
end
room rm_writer
  instance obj_writer 0 0
end
)";

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Every file under a folder with its size.
std::map<std::string, uintmax_t> Listing(const fs::path& folder) {
  std::map<std::string, uintmax_t> names;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    names[fs::relative(it->path(), folder).string()] = it->is_regular_file() ? it->file_size() : 0;
  return names;
}

// Whether the finder runs every N (CORVANTIS_WRITE_FINDER_FULL=1).
bool FullSweep() {
  const char* v = std::getenv("CORVANTIS_WRITE_FINDER_FULL");
  return v && std::string(v) == "1";
}

// The bytes at which a file of `length` bytes fails: every one in the full
// sweep, else both ends and a stride between them.
std::vector<int64_t> FailingBytes(int64_t length) {
  std::vector<int64_t> at;
  if (FullSweep()) {
    for (int64_t n = 0; n < length; ++n) at.push_back(n);
    return at;
  }
  constexpr int64_t kPoints = 7;
  for (int64_t i = 0; i < kPoints; ++i) at.push_back(length * i / kPoints);
  at.push_back(length - 1);
  std::sort(at.begin(), at.end());
  at.erase(std::unique(at.begin(), at.end()), at.end());
  at.erase(std::remove_if(at.begin(), at.end(), [length](int64_t n) { return n < 0 || n >= length; }), at.end());
  return at;
}

class WritePathsFinder : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/corvantis_write_paths_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    s_folder = tmpl;
    setenv("XDG_DATA_HOME", (s_folder / "save").c_str(), 1);
    gamebuild::GameBuilder game;
    gamebuild::SourceError e;
    const std::string games = TestPaths_Source() + "/tests/games";
    ASSERT_TRUE(gamebuild::ParseGameSource(kGameSource, games, game, &e)) << e.line << ": " << e.message;
    const fs::path file = s_folder / "game" / "data.win";
    const std::vector<uint8_t> bytes = game.Build();
    WriteBytes(file, std::string(bytes.begin(), bytes.end()));
    WriteBytes(s_folder / "game" / "bundled.txt", "a file of the game's own\n");
    s_saved[0] = ErrorConsole;
    s_saved[1] = ReleaseConsole;
    s_saved[2] = DebugConsole;
    ErrorConsole = ReleaseConsole = DebugConsole = &s_lines;
    ASSERT_TRUE(HeadlessGame_Start(file.string())) << s_lines.text;
    s_save = RunnerGetSavePrefix();
    ASSERT_FALSE(s_save.empty());
    g_server = new LocalHttpServer([](const std::string&, const std::string& path, const std::string&) {
      return path == "/file.txt" ? LocalHttpAnswer{"200 OK", std::string(3000, 'h')} : LocalHttpAnswer{};
    });
  }

  static void TearDownTestSuite() {
    HostFileDevice_Set(nullptr);
    delete g_server;
    g_server = nullptr;
    Run_SetGameRunning(false);
    Run_EndGame();
    RunnerFinish();
    RunnerShutdown();
    ErrorConsole = s_saved[0];
    ReleaseConsole = s_saved[1];
    DebugConsole = s_saved[2];
    std::error_code ec;
    fs::remove_all(s_folder, ec);
  }

  static std::string Save(const std::string& name) { return s_save + name; }

  static inline fs::path s_folder;
  static inline std::string s_save;
  static inline CapturedConsole s_lines;  // the runner's console lines, kept while a path runs
  static inline tagIConsole* s_saved[3] = {};
};

// One path and how a game drives it.
struct Driver {
  std::string site;
  std::string said;                    // what the one line of a failure holds
  std::function<std::string()> target;  // the file written
  std::function<void()> write;          // the path, as a game takes it
  std::function<void()> after = [] {};  // run on the real device afterwards (closes what the path left open)
  bool absentBefore = false;            // the path writes only a file that is not there yet
};

constexpr double kBufferGrow = 1, kBufferText = 13;

// Calls a built-in as a script does (the arguments are spent by the call);
// its result as a real (-1 for another kind). An error is the path's own
// answer and is left to the checks of what it said and wrote.
double Call(const char* name, std::vector<Arg> args = {}) {
  std::string error;
  RValue r = CallBuiltin(name, args, nullptr, &error);
  const double d = r.Kind() == KIND_REAL ? r.val : -1;
  RValue_Free(&r);
  return d;
}

// A grow buffer holding `text`.
double BufferOf(const std::string& text) {
  const double b = Call("buffer_create", {16, kBufferGrow, 1});
  Call("buffer_write", {b, kBufferText, text.c_str()});
  return b;
}

// Calls a legacy 3D built-in's handler as the registry would (they are
// registered for games outside the layer mode only).
double CallLegacy3D(const char* name, std::vector<Arg> args) {
  for (const Builtin3DEntry& e : Legacy3D_Builtins()) {
    if (std::strcmp(e.name, name) != 0) continue;
    std::vector<RValue> values;
    for (const Arg& a : args) values.push_back(a.value);
    values.resize(std::max<size_t>(values.size(), size_t(std::max(e.argc, 0))), RValue_OfKind(KIND_UNDEFINED));
    RValue result = RValue_Real(0);
    const char* saved = g_ArgReaders.currentBuiltinName;
    g_ArgReaders.currentBuiltinName = name;
    e.handler(&result, nullptr, nullptr, int(values.size()), values.data());
    g_ArgReaders.currentBuiltinName = saved;
    for (RValue& v : values) RValue_Free(&v);
    const double d = result.Kind() == KIND_REAL ? result.val : -1;
    RValue_Free(&result);
    return d;
  }
  ADD_FAILURE() << name << " is no legacy 3D built-in";
  return -1;
}

// The requests of the async list until none is left (the HTTP request
// runs on a thread of its own).
void FinishAsyncRequests() {
  for (int i = 0; i < 20000 && LoadSave_RequestListHead(); ++i) {
    LoadSave_HandleAsyncRequests(nullptr);
    if (LoadSave_RequestListHead()) usleep(1000);
  }
}

std::vector<Driver> Drivers(const std::string& folder) {
  static const std::string text(700, 't');
  auto save = [](const char* name) { return [name] { return std::string(RunnerGetSavePrefix()) + name; }; };
  auto own = [folder](const char* name) { return [folder, name] { return folder + "/" + name; }; };
  std::vector<Driver> d;
  d.push_back({"ini_file", "Unable to write the ini file", save("finder.ini"), [] {
                 Call("ini_open", {"finder.ini"});
                 Call("ini_write_string", {"section", "key", text.c_str()});
                 Call("ini_close");
               }});
  d.push_back({"game_save", "Game save failed", save("finder.sav"), [] { Call("game_save", {"finder.sav"}); }});
  d.push_back({"achievement_cache", "Unable to write the queue of achievements", save("playerachievementcache.dat"),
               [] {
                 Orbo_InitAchievements();
                 Orbo_QueueAchievement(1, "finder", 7);
               }});
  d.push_back({"high_score", "Unable to write the high-score table", save("hiscore.dat"), [] {
                 static double score = 0;
                 Call("highscore_add", {"finder", ++score});
                 HighScore_SaveIfChanged();
               }});
  d.push_back({"http_get_file", "http_get_file: unable to write", save("fetched.txt"), [] {
                 Call("http_get_file", {(g_server->Address() + "/file.txt").c_str(), "fetched.txt"});
                 FinishAsyncRequests();
               }});
  d.push_back({"buffer_save", "buffer_save: unable to write", save("finder.buf"), [] {
                 const double b = BufferOf(text);
                 Call("buffer_save", {b, "finder.buf"});
                 Call("buffer_delete", {b});
               }});
  d.push_back({"buffer_save_ext", "buffer_save_ext: unable to write", save("finder_ext.buf"), [] {
                 const double b = BufferOf(text);
                 Call("buffer_save_ext", {b, "finder_ext.buf", 0, 500});
                 Call("buffer_delete", {b});
               }});
  d.push_back({"buffer_save_async", "buffer_save_async: unable to write", save("group/finder_async.buf"), [] {
                 const double b = BufferOf(text);
                 Call("buffer_async_group_begin", {"group"});
                 Call("buffer_save_async", {b, "finder_async.buf", 0, 600});
                 Call("buffer_async_group_end");
                 FinishAsyncRequests();
                 Call("buffer_delete", {b});
               }});
  d.push_back({"ds_map_secure_save", "ds_map_secure_save: unable to write", save("finder.map"), [] {
                 const double map = Call("ds_map_create");
                 Call("ds_map_add", {map, "key", text.c_str()});
                 Call("ds_map_secure_save", {map, "finder.map"});
                 Call("ds_map_destroy", {map});
               }});
  // The game's own file is copied into the save area before it is changed;
  // the copy is what is checked (the handle is closed afterwards).
  static double handle = -1;
  Driver copy{"bundle_copy", "Unable to copy the game's file", save("bundled.txt"),
              [] { handle = Call("file_text_open_append", {"bundled.txt"}); }};
  copy.after = [] {
    Call("file_text_close", {handle});
    fs::remove(std::string(RunnerGetSavePrefix()) + "bundled.txt");
  };
  copy.absentBefore = true;
  d.push_back(copy);
  d.push_back({"zip_unzip", "UNZIP: Failed to write compressed file entry", save("unzipped/entry.txt"),
               [] { Call("zip_unzip", {"finder.zip", "unzipped"}); }});
  // No script reaches the stream's save: the runner's own call.
  d.push_back({"stream_save", "stream_save failed", own("stream.bin"), [folder] {
                 CStream s;
                 s.WriteString("a stream of the runner's own");
                 if (!s.SaveToFile((folder + "/stream.bin").c_str())) ErrorConsole->Output("stream_save failed\n");
               }});
  d.push_back({"model_save", "d3d_model_save: unable to write", save("finder.d3d"), [] {
                 const double model = CallLegacy3D("d3d_model_create", {});
                 CallLegacy3D("d3d_model_block", {model, 0, 0, 0, 10, 10, 10, 1, 1});
                 CallLegacy3D("d3d_model_save", {model, "finder.d3d"});
                 CallLegacy3D("d3d_model_destroy", {model});
               }});
  // Steam's file beside the runner: the runner's own call, on a folder of
  // the test's.
  d.push_back({"steam_appid", "Failed to ", own("steam_appid.txt"),
               [folder] { Steam_WriteAppIdFile(folder + "/steam_appid.txt", 480); }});
  d.push_back({"file_copy", "Unable to write destination file", save("copied.txt"),
               [] { Call("file_copy", {"copy_source.txt", "copied.txt"}); }});
  d.push_back({"file_single", "Unable to write file", save("single.txt"), [] {
                 Call("file_open_write", {"single.txt"});
                 Call("file_write_string", {text.c_str()});
                 Call("file_write_real", {2.5});
                 Call("file_writeln");
                 Call("file_close");
               }});
  // A text file, closed by the script or left open for the shutdown.
  auto textFile = [](bool close) {
    return [close] {
      const double h = Call("file_text_open_write", {"text.txt"});
      Call("file_text_write_string", {h, text.c_str()});
      Call("file_text_writeln", {h});
      Call("file_text_write_real", {h, 3});
      if (close)
        Call("file_text_close", {h});
      else
        File_CloseOpenFiles();  // what the shutdown does with the files left open
    };
  };
  d.push_back({"file_text", "Unable to write file", save("text.txt"), textFile(true)});
  d.push_back({"file_text_at_shutdown", "Unable to write file", save("text.txt"), textFile(false)});
  // A binary file: written at its close, at a rewrite (closed afterwards),
  // or at the shutdown.
  auto binary = [](int how) {
    return [how] {
      handle = Call("file_bin_open", {"data.bin", 1});
      for (int i = 0; i < 300; ++i) Call("file_bin_write_byte", {handle, i});
      if (how == 0)
        Call("file_bin_close", {handle});
      else if (how == 1)
        Call("file_bin_rewrite", {handle});
      else
        File_CloseOpenFiles();
    };
  };
  d.push_back({"file_bin", "Unable to write file", save("data.bin"), binary(0)});
  Driver rewrite{"file_bin_rewrite", "Unable to write file", save("data.bin"), binary(1)};
  rewrite.after = [] { Call("file_bin_close", {handle}); };
  d.push_back(rewrite);
  d.push_back({"file_bin_at_shutdown", "Unable to write file", save("data.bin"), binary(2)});
  d.push_back({"png", "surface_save: unable to write", save("finder.png"), [] {
                 const double surface = Call("surface_create", {8, 8});
                 Call("surface_save", {surface, "finder.png"});
                 Call("surface_free", {surface});
               }});
  d.push_back({"gif_save", "gif_save: unable to write", save("finder.gif"), [] {
                 const double surface = Call("surface_create", {32, 32});
                 const double gif = Call("gif_open", {32, 32});
                 Call("gif_add_surface", {gif, surface, 2});
                 Call("gif_save", {gif, "finder.gif"});
                 Call("surface_free", {surface});
               }});
  d.push_back({"profiler_dump", "...FAILED to", own("profile.txt"), [folder] {
                 CProfiler::Init((folder + "/profile.txt").c_str(), 0);
                 CProfiler::Finish();
                 CProfiler::Free();
               }});
  return d;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// ---- the finder ----------------------------------------------------------------------

TEST(WritePathsSource, EachSiteIsNamedOnceAndNoFileIsChangedOutsideTheLayer) {
  const SiteScan scan = ScanSites();
  for (const std::string& fault : scan.faults) ADD_FAILURE() << fault;
  EXPECT_GE(scan.sites.size(), 20u) << "the scan finds the write paths";
  for (const auto& [name, places] : scan.sites) {
    if (places.size() == 1) continue;
    std::string where;
    for (const Place& p : places) where += "\n  " + p.file + ":" + std::to_string(p.line);
    ADD_FAILURE() << "the write site \"" << name << "\" is named at more than one place:" << where;
  }
  const TreeChanges tree = ChangesOfTheTree();
  ASSERT_EQ(tree.failure, "");
  std::map<std::pair<std::string, std::string>, int> allowed;
  for (const Change& c : kChanges) allowed[{c.file, c.function}] = c.count;
  for (const auto& [call, places] : tree.calls) {
    const auto entry = allowed.find(call);
    if (entry != allowed.end() && entry->second == int(places.size())) continue;
    std::string where;
    for (const std::string& p : places) where += "\n  " + p;
    ADD_FAILURE() << call.first << " calls " << call.second << " " << places.size()
                  << " time(s) outside the whole-file layer (allowed: " << (entry == allowed.end() ? 0 : entry->second)
                  << "):" << where;
  }
  for (const Change& c : kChanges)
    EXPECT_TRUE(tree.calls.count({c.file, c.function}))
        << c.file << " no longer calls " << c.function << ": take it off the list";
}

TEST_F(WritePathsFinder, EveryWritePathFailsWholeAndSaysItOnce) {
  const std::string folder = (s_folder / "own").string();
  fs::create_directories(folder);
  const std::vector<Driver> drivers = Drivers(folder);
  // Each path in the source has its driver, and each driver its path.
  const SiteScan scan = ScanSites();
  std::set<std::string> driven;
  for (const Driver& d : drivers) {
    driven.insert(d.site);
    EXPECT_TRUE(scan.sites.count(d.site)) << "the driver of \"" << d.site << "\" names no path of the source";
  }
  for (const auto& [name, places] : scan.sites)
    EXPECT_TRUE(driven.count(name)) << "no driver for the write path \"" << name << "\" (" << places[0].file << ":"
                                    << places[0].line << "): add one";

  // The files the paths start from.
  WriteBytes(Save("copy_source.txt"), std::string(900, 's'));
  {
    int error = 0;
    zip_t* z = zip_open(Save("finder.zip").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(z, nullptr);
    static const std::string entry(1200, 'z');
    zip_source_t* source = zip_source_buffer(z, entry.data(), entry.size(), 0);
    ASSERT_GE(zip_file_add(z, "entry.txt", source, ZIP_FL_OVERWRITE), 0);
    ASSERT_EQ(zip_close(z), 0);
  }

  HostFileDevice_Set(&kFinderDevice);
  int64_t runs = 0;
  // (CORVANTIS_WRITE_FINDER_ONLY=NAME runs that path alone, for a look at one)
  const char* only = std::getenv("CORVANTIS_WRITE_FINDER_ONLY");
  for (const Driver& d : drivers) {
    if (only && *only && d.site != only) continue;
    SCOPED_TRACE("write path " + d.site);
    const fs::path target = d.target();
    const std::string old = "the old file of " + d.site + ", as it was\n";
    auto prepare = [&] {
      if (d.absentBefore)
        fs::remove(target);
      else
        WriteBytes(target, old);
    };
    // On a device that does not fail: the file is written, nothing is said.
    prepare();
    FinderDevice::Reset("", FinderDevice::kNone, 0);
    s_lines.text.clear();
    d.write();
    const int64_t length = FinderDevice::bytes[d.site];
    const std::string said = s_lines.text;
    EXPECT_EQ(Count(said, d.said), 0u) << said;
    EXPECT_TRUE(fs::exists(target)) << said;
    if (!d.absentBefore) {
      EXPECT_NE(ReadBytes(target), old) << "the path wrote nothing new";
    }
    d.after();
    ASSERT_GT(FinderDevice::created[d.site], 0) << "the driver did not reach its path; it said:\n" << said;
    ASSERT_GT(length, 0) << said;

    std::vector<std::pair<FinderDevice::Step, int64_t>> failures = {
        {FinderDevice::kCreate, 0}, {FinderDevice::kClose, 0}, {FinderDevice::kReplace, 0}};
    for (int64_t n : FailingBytes(length)) failures.push_back({FinderDevice::kByte, n});
    for (const auto& [step, at] : failures) {
      SCOPED_TRACE(testing::Message() << "failing at step " << step << ", byte " << at << " of " << length);
      prepare();
      const auto before = Listing(target.parent_path());
      FinderDevice::Reset(d.site, step, at);
      s_lines.text.clear();
      d.write();
      const std::string text = s_lines.text;
      ++runs;
      EXPECT_EQ(Count(text, d.said), 1u) << "a failure is said once:\n" << text;
      if (d.absentBefore)
        EXPECT_FALSE(fs::exists(target));
      else
        EXPECT_EQ(ReadBytes(target), old) << "the old file changed";
      EXPECT_EQ(Listing(target.parent_path()), before) << "something was left beside the file";
      FinderDevice::Reset("", FinderDevice::kNone, 0);
      d.after();
    }
  }
  HostFileDevice_Set(nullptr);
  std::printf("write paths finder: %zu paths, %lld failing runs\n", drivers.size(), static_cast<long long>(runs));
}

}  // namespace
