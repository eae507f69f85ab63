/*
 * Turns a command line into the fields of RunnerCommandLine and, at the end of a turn, builds the
 * line that the next turn parses. The parse loop pulls tokens through RunnerNextToken and looks
 * them up in kOptions, whose entries set the fields. cmd.token is a shared buffer that is
 * overwritten by each read, option arguments included. Only some fields are reset by a parse, so
 * the rest carry over from one turn to the next. Ask RunnerTurnFollows before
 * RunnerPrepareRestart, which uses up the names it looks at.
 */
#include "shell/command_line_parser.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/console.h"
#include "shell/runner.h"
#include "base/timing.h"
#include "base/game_header.h"
#include "host/quit_signals.h"
#include "physics/physics_errors.h"
#include "vm/vm_error.h"

namespace {

// Control bytes count as blanks along with the space. The unsigned parameter matters: as signed
// chars, UTF-8 bytes from 0x80 up would be negative and pass the test.
bool IsBlank(unsigned char c) { return c <= 0x20; }

// Tells the parse loop how many further tokens to consume. Entries that ignore their argument,
// such as -dir, still need the right kind, or the argument would be parsed as a token of its own.
enum class Arg { None, Text, Number, TextThenNumber };

// apply receives both text and number for every kind; what the kind does not read arrives as "" or
// 0. The text belongs to a local string of the parse loop, so an entry must copy what it keeps.
struct Option {
  const char* name;
  Arg arg;
  void (*apply)(RunnerCommandLine& cmd, const char* text, int number);
};

// The options, compared case-sensitively and whole; the first match applies.
// An option that takes an argument reads the next token (an empty one at the
// end of the line: file options then get an empty text, numbers 0).
const Option kOptions[] = {
    {"-debug", Arg::None,
     [](RunnerCommandLine& c, const char*, int) {
       // Only while no game file is known at this point of the line.
       if (!c.gameFile.empty()) return;
       c.debugMode = true;
       // This assigns, while -audiodebug adds its bit, so "-debug -audiodebug" ends as 0x12.
       c.debugOverlayFlags = 2;
       Physics_InstallErrorHandler();
     }},
    {"-trace", Arg::None, [](RunnerCommandLine& c, const char*, int) { c.trace = true; }},
    {"-vmtrace", Arg::None, [](RunnerCommandLine&, const char*, int) {}},
    {"-ext", Arg::None, [](RunnerCommandLine& c, const char*, int) { c.externalCallsOff = true; }},
    {"-noerrors", Arg::None, [](RunnerCommandLine& c, const char*, int) { c.noErrors = true; }},
    {"-oldexec", Arg::None, [](RunnerCommandLine& c, const char*, int) { c.codeExecution = false; }},
    {"-noaudio", Arg::None, [](RunnerCommandLine& c, const char*, int) { c.noAudio = true; }},
    {"-inawindow", Arg::None, [](RunnerCommandLine& c, const char*, int) { c.inAWindow = true; }},
    {"-minidump", Arg::None, [](RunnerCommandLine& c, const char*, int) { c.crashFilter = true; }},
    {"-fullminidump", Arg::None,
     [](RunnerCommandLine& c, const char*, int) {
       c.crashFilter = true;
       c.fullMiniDump = true;
     }},
    {"-outputdebugstring", Arg::None, [](RunnerCommandLine& c, const char*, int) { c.outputDebugString = true; }},
    {"-minidumpdir", Arg::Text, [](RunnerCommandLine& c, const char* t, int) { c.miniDumpDir = t; }},
    {"-game", Arg::Text, [](RunnerCommandLine& c, const char* t, int) { c.gameFile = t; }},
    {"-exit", Arg::Text, [](RunnerCommandLine& c, const char* t, int) { c.returnGame = t; }},
    {"-dir", Arg::Text, [](RunnerCommandLine&, const char*, int) {}},
    {"-kxdebugpath", Arg::Text, [](RunnerCommandLine&, const char*, int) {}},
    {"-record", Arg::Text,
     [](RunnerCommandLine& c, const char* t, int) {
       // Recording and playback share inputFile; the later option on the line names the file.
       c.recordInput = true;
       c.inputFile = t;
     }},
    {"-steam", Arg::None, [](RunnerCommandLine& c, const char*, int) { c.steam = true; }},
    {"-software", Arg::None, [](RunnerCommandLine&, const char*, int) {}},
    {"-intel", Arg::None, [](RunnerCommandLine&, const char*, int) {}},
    {"-audiodebug", Arg::None, [](RunnerCommandLine& c, const char*, int) { c.debugOverlayFlags |= 0x10; }},
    {"-networkdebug", Arg::None, [](RunnerCommandLine& c, const char*, int) { c.networkDebug = true; }},
    {"-vanillaGFX", Arg::None, [](RunnerCommandLine&, const char*, int) {}},
    {"-playback", Arg::Text,
     [](RunnerCommandLine& c, const char* t, int) {
       c.playbackInput = true;
       c.inputFile = t;
     }},
    {"-output", Arg::Text, [](RunnerCommandLine& c, const char* t, int) { c.outputFile = t; }},
    {"-debugoutput", Arg::Text, [](RunnerCommandLine& c, const char* t, int) { c.debugOutputFile = t; }},
    {"-headless", Arg::None,
     [](RunnerCommandLine& c, const char*, int) {
       c.headless = true;
       c.crashFilter = true;
     }},
    {"-profiledump", Arg::TextThenNumber,
     [](RunnerCommandLine& c, const char* t, int n) {
       c.profileDumpFile = t;
       c.profileDumpFrames = n;
     }},
    {"-sleepmargin", Arg::Number,
     [](RunnerCommandLine& c, const char*, int n) {
       c.sleepMargin = n;
       c.sleepMarginGiven = true;
     }},
    {"-multivb", Arg::None,
     [](RunnerCommandLine& c, const char*, int) {
       c.vertexBufferMethod = 1;
       c.vertexBufferMethodGiven = true;
     }},
    {"-novb", Arg::None,
     [](RunnerCommandLine& c, const char*, int) {
       c.vertexBufferMethod = 2;
       c.vertexBufferMethodGiven = true;
     }},
    {"-compresstextures", Arg::None, [](RunnerCommandLine&, const char*, int) {}},
    {"-manualvsync", Arg::None, [](RunnerCommandLine& c, const char*, int) { c.manualVSync = true; }},
    {"-nodirectinput", Arg::None, [](RunnerCommandLine& c, const char*, int) { c.noDirectInput = true; }},
    {"-runTest", Arg::None, [](RunnerCommandLine&, const char*, int) {}},
};

// The player launch text of a "qvplayer:" token: the token less its scheme
// ("qvplayer://" or "qvplayer:") and less one trailing "/".
std::string LaunchTextOf(const char* token) {
  const size_t length = std::strlen(token);
  const size_t start = std::strncmp(token, "qvplayer://", 11) == 0 ? 11 : 9;
  size_t end = length;
  if (end > 0 && token[end - 1] == '/') --end;
  if (end <= start) return {};
  return std::string(token + start, end - start);
}

// Reads the next token as an option's argument; the empty text when the line
// has no more tokens.
std::string ReadArgument(RunnerCommandLine& cmd, const char*& pos) {
  // Moves the caller's pos past the argument, so the parse loop does not see it again. The token
  // is taken whatever it looks like: "-output -trace" names a file "-trace" and leaves tracing
  // alone. The result is a copy because the next read overwrites cmd.token.
  bool read = false;
  pos = RunnerNextToken(cmd, pos, &read);
  return read ? std::string(cmd.token) : std::string();
}

}  // namespace

// A quote only toggles whether blanks end the token and is itself dropped, so a"b c"d reads as ab
// cd, and an unclosed quote runs to the end of the line. A pair of quotes alone gives an empty
// token with *read true, which is why callers test *read and not the text.
const char* RunnerNextToken(RunnerCommandLine& cmd, const char* pos, bool* read) {
  if (read) *read = false;
  cmd.token[0] = '\0';
  if (!pos || !*pos) return pos;
  while (*pos && IsBlank(static_cast<unsigned char>(*pos))) ++pos;
  if (!*pos) return pos;

  size_t length = 0;
  bool quoted = false;
  bool cut = false;
  for (; *pos; ++pos) {
    const unsigned char c = static_cast<unsigned char>(*pos);
    if (!quoted && IsBlank(c)) break;
    if (c == '"') {
      quoted = !quoted;
      continue;
    }
    // One byte stays free for the terminator. Bytes past the limit are still consumed, so the
    // remainder of a long token does not turn up as the next one.
    if (length + 1 < sizeof cmd.token) {
      cmd.token[length++] = char(c);
    } else {
      cut = true;
    }
  }
  cmd.token[length] = '\0';
  if (cut) {
    ErrorConsole->Output("Command line: a token longer than %d bytes was cut to its first %d bytes\n",
                         kCommandLineTokenBytes - 1, kCommandLineTokenBytes - 1);
  }
  // Past the limit the token is still returned to the caller; only the copy in args is left out,
  // and the flag keeps the message to one per parse.
  if (int(cmd.args.size()) < kCommandLineMaxArgs) {
    cmd.args.emplace_back(cmd.token, length);
  } else if (!cmd.argsOverflowed) {
    cmd.argsOverflowed = true;
    ErrorConsole->Output("Command line: more than %d arguments; the rest are used but not kept\n",
                         kCommandLineMaxArgs);
  }
  if (read) *read = true;
  return pos;
}

// These eight fields start afresh with each line; others, such as gameFile, steam and the output
// files, keep their earlier values unless an option sets them again. A null line stops after this
// reset with args untouched, while an empty line also clears args.
void RunnerParseCommandLine(RunnerCommandLine& cmd, const char* line) {
  cmd.debugMode = false;
  cmd.externalCallsOff = false;
  cmd.recordInput = false;
  cmd.playbackInput = false;
  cmd.codeExecution = true;
  cmd.noAudio = false;
  cmd.inAWindow = false;
  cmd.debugOverlayFlags = 0;
  if (!line) return;
  cmd.args.clear();
  cmd.argsOverflowed = false;
  if (!*line) return;

  const char* pos = line;
  for (;;) {
    bool read = false;
    pos = RunnerNextToken(cmd, pos, &read);
    if (!read) break;
    const std::string token = cmd.token;
    if (token.compare(0, 9, "qvplayer:") == 0) {
      cmd.launchText = LaunchTextOf(token.c_str());
      continue;
    }
    // A token that matches no entry has no effect beyond its place in args.
    for (const Option& option : kOptions) {
      if (token != option.name) continue;
      std::string text;
      int number = 0;
      switch (option.arg) {
        case Arg::None: break;
        case Arg::Text: text = ReadArgument(cmd, pos); break;
        case Arg::Number: number = std::atoi(ReadArgument(cmd, pos).c_str()); break;
        // The text is read first: "-profiledump out.txt 60" gives "out.txt" and 60. atoi turns a
        // missing or non-numeric second token into 0.
        case Arg::TextThenNumber:
          text = ReadArgument(cmd, pos);
          number = std::atoi(ReadArgument(cmd, pos).c_str());
          break;
      }
      option.apply(cmd, text.c_str(), number);
      break;
    }
  }
}

void RunnerParseCommandLine(const char* line) {
  RunnerCommandLine& cmd = Runner_CommandLine();
  RunnerParseCommandLine(cmd, line);
  // The file names are handed over after every parse, even when empty or carried over from an
  // earlier line.
  Console_SetOutputFile(cmd.outputFile.c_str());
  Console_SetDebugOutputFile(cmd.debugOutputFile.c_str());
  Console_Settings().outputDebugString = cmd.outputDebugString;
  if (cmd.sleepMarginGiven) Timing_SetSleepMargin(cmd.sleepMargin);
}

// A pending game takes precedence over a return game. With pendingGame b and returnGame a, the
// line is -game "b" -exit "a"; parsing it sets returnGame to a again, so when b ends the line
// becomes -game "a". That one has no -exit, and the chain ends there. With both names empty
// nothing changes.
void RunnerPrepareRestart(RunnerCommandLine& cmd) {
  if (!cmd.pendingGame.empty()) {
    std::string line = "-game \"" + cmd.pendingGame + "\"";
    if (!cmd.returnGame.empty()) line += " -exit \"" + cmd.returnGame + "\"";
    if (line.size() > size_t(kCommandLineTokenBytes - 1)) line.resize(kCommandLineTokenBytes - 1);
    if (!cmd.returnGame.empty()) std::printf("%s\n", line.c_str());
    cmd.commandLine = line;
    cmd.launchedByPlayer = true;
    cmd.restartRequested = true;
    // Cleared once they are in the line, so that a later call does not launch the same game again.
    cmd.pendingGame.clear();
    cmd.returnGame.clear();
    Runner_SetSavePrefix(cmd.launchSaveFolder.c_str());
    return;
  }
  if (!cmd.returnGame.empty()) {
    Error_ClearGameEnding();
    cmd.commandLine = "-game \"" + cmd.returnGame + "\"";
    cmd.launchedByPlayer = false;
    cmd.launchSaveFolder.clear();
    cmd.restartRequested = true;
    cmd.returnGame.clear();
    // Both are worked out again for the returning game.
    Runner_SetSavePrefix("");
    g_GameHeader.gameName = nullptr;
  }
}

void RunnerPrepareRestart() { RunnerPrepareRestart(Runner_CommandLine()); }

// RunnerPrepareRestart does not look at quit signals itself, and it empties both names, so after
// it this answers false until a name is set again.
bool RunnerTurnFollows(const RunnerCommandLine& cmd) {
  return (!cmd.pendingGame.empty() || !cmd.returnGame.empty()) && !HostQuitSignals_Received();
}

// Uses the same IsBlank as RunnerNextToken, so quoted arguments come back as single tokens: my
// game and an empty argument become "my game" "". A null entry is treated as an empty argument.
std::string Runner_JoinArguments(int argc, const char* const* argv) {
  std::string line;
  for (int i = 0; i < argc; ++i) {
    const char* arg = argv[i] ? argv[i] : "";
    bool needsQuotes = !*arg;
    for (const char* p = arg; *p; ++p) needsQuotes |= IsBlank(static_cast<unsigned char>(*p));
    if (i) line += ' ';
    if (needsQuotes) line += '"';
    for (const char* p = arg; *p; ++p) {
      if (*p != '"') line += *p;
    }
    if (needsQuotes) line += '"';
  }
  return line;
}
