/*
 * Builds a call tree by pairing Push and Pop. Each open sample sits on a stack, and its time is
 * added to the tree node that the current path leads to. The clock has the profiler's own
 * bookkeeping subtracted, so all timing goes through the shared overhead counter in g_Profiler.
 * BeginFrame and EndFrame bracket a measured frame and BeginStep and EndStep the step inside it.
 * The result leaves either through WriteToBuffer, which then resets the tree, or through Dump,
 * which keeps it. Init must come first because it makes the root node that Push and AddTime start
 * from, and Finish must run before Free.
 */
#include "net/profiler.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/console.h"
#include "base/file_system.h"
#include "base/game_header.h"
#include "base/load_save.h"
#include "base/memory_manager.h"
#include "base/timing.h"
#include "data/buffer.h"
#include "host/file_write.h"
#include "vm/code_entry.h"
#include "vm/code_function.h"

namespace {

// An open sample. It holds its node as an index, since a pointer would dangle when the node vector
// grows.
struct CProfileSample {
  int kind;
  int id;
  int node;
  uint64_t start;  // corrected clock: the overhead so far left out
};

// A marker's id is its position here, so the order must match the ids callers pass with kind 6;
// kMarkerDoAStep depends on it too.
constexpr const char* kMarkerNames[] = {
    "HandleCollision",   "Collision_Instance",
    "Compute_BoundingBox", "PreciseCollision",
    "HandleStep",        "HandleInstanceMovement",
    "PhysicsWorldUpdate", "UpdateActiveLists",
    "HandleAlarm",       "HandleMouse",
    "HandleOther",       "ParticleSystem_UpdateAll",
    "DrawRoom",          "DrawTheRoom",
    "GraphicsFlush",     "SpriteDraw",
    "SpriteDrawSimple",  "SoundTick",
    "ProcessMessages",   "Mainloop_Process",
    "RoomSpeedSync",     "DoAStep",
    "RoundTrip",         "ProfileCode",
    "TickDebugger",      "Start_Frame",
    "End_Frame",
};
constexpr int kMarkerCount = int(sizeof kMarkerNames / sizeof kMarkerNames[0]);
constexpr int kMarkerDoAStep = 21;
constexpr int kStreamStart = 32768;

// All times are in microseconds. The stream and the dump exclude each other: Init turns on at most
// one of them.
struct ProfilerState {
  uint64_t overhead = 0;
  std::vector<CProfileSample> stack;
  std::vector<CProfileNode> nodes;
  bool initialised = false;
  bool enabled = false;
  bool paused = false;
  bool inFrame = false;
  bool streamEnabled = false;
  bool dumpEnabled = false;
  std::string dumpFile;
  bool dumpInSaveArea = false;  // a bare name: the save area may not exist yet
  uint64_t lastDump = 0;
  std::vector<const char*> codeNames;
  bool codeNamesBuilt = false;
  int period = 0;
  int frameCount = 0;
  // 0 means that no measured frame came just before, so BeginFrame adds nothing to wallTotal.
  uint64_t frameStart = 0;
  uint64_t frameTotal = 0;
  uint64_t wallTotal = 0;
  uint64_t stepStart = 0;
  uint64_t stepTotal = 0;
  uint64_t lastStep = 0;
  // Index of the node under which the next Push or AddTime looks for its child; 0 is the root.
  int current = 0;
  std::vector<int32_t> stream;  // capacity doubles as frames are appended
  HostFileWriter* dump = nullptr;  // while Dump writes the file
};
ProfilerState g_Profiler;
uint64_t g_ProfilerLastFrameOverhead = 0;

void SetActive(bool on) { g_VMProfiler.running = on; }

// Node 0 is the root. It shares key 0 with built-in 0, but child lists never lead to it, so the
// two cannot be confused.
void AddRoot() {
  g_Profiler.nodes.clear();
  g_Profiler.nodes.push_back({0, 0, 0, -1, -1, 0});
  g_Profiler.current = 0;
}

// Finds the child of the current node with this key, or appends one at the end of the sibling
// list. Kind 6 with id 21 gives key 0x60000015. The same function called from two parents
// therefore gets two nodes, which Dump merges again. Growth may move the nodes, so take references
// only after this call.
int FindOrAddNode(int kind, int id) {
  std::vector<CProfileNode>& nodes = g_Profiler.nodes;
  const uint32_t key = uint32_t(kind) << 28 | (uint32_t(id) & 0x0FFFFFFFu);
  int last = -1;
  for (int n = nodes[size_t(g_Profiler.current)].firstChild; n >= 0; n = nodes[size_t(n)].nextSibling) {
    if (nodes[size_t(n)].key == key) return n;
    last = n;
  }
  // The table keeps one spare slot and doubles when it reaches it.
  if (nodes.size() + 1 >= nodes.capacity()) nodes.reserve(nodes.capacity() * 2);
  const int index = int(nodes.size());
  nodes.push_back({key, 0, 0, -1, -1, 0});
  if (last < 0)
    nodes[size_t(g_Profiler.current)].firstChild = index;
  else
    nodes[size_t(last)].nextSibling = index;
  return index;
}

void Profiler_Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Profiler_Printf(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(line, 1023, format, args);
  va_end(args);
  if (n < 0) n = 0;
  // vsnprintf returns the length the full text would have had, so a long line is cut to the 1022
  // characters really stored, leaving room for the newline.
  if (n > 1022) n = 1022;
  line[n] = '\n';
  // (a failure is kept by the writer and said when the dump ends)
  if (g_Profiler.dump) (void)g_Profiler.dump->Write(line, size_t(n) + 1);
}

// An index outside its table, or a code entry without a name, falls through to the last line
// instead of reading past the end.
std::string RowName(uint32_t key) {
  const int kind = int(key >> 28);
  const int id = int(key & 0x0FFFFFFFu);
  if (kind == 6) {
    char name[256];
    snprintf(name, sizeof name, "[%s]", id < kMarkerCount ? kMarkerNames[id] : "?");
    return name;
  }
  if (kind == 1 && size_t(id) < g_Profiler.codeNames.size() && g_Profiler.codeNames[size_t(id)])
    return g_Profiler.codeNames[size_t(id)];
  if (kind == 0 && id < g_BuiltinFunctions.count) return g_BuiltinFunctions.entries[id].name;
  return "<?>";
}

// Runs once per Init. It stores the name pointers, not copies, so the code entries must outlive
// the table; an entry added after it was built shows as unnamed.
void BuildCodeNames() {
  if (g_Profiler.codeNamesBuilt) return;
  g_Profiler.codeNamesBuilt = true;
  const int count = std::max(g_Code.list.count, 0);
  g_Profiler.codeNames.assign(size_t(count), nullptr);
  for (CCode* c = g_Code.list.head; c; c = c->m_pNext)
    if (c->m_index >= 0 && c->m_index < count) g_Profiler.codeNames[size_t(c->m_index)] = c->m_pName;
}

// Into the debugger's reply, whose buffer grows: it fails only past the
// largest buffer, which no reply of the link comes near.
void WriteValue(IBuffer* buffer, int32_t type, double value) {
  RValue v = RValue_Real(value);
  (void)buffer->Write(type, &v);
}

}  // namespace

const char* Profiler_MarkerName(int id) { return id >= 0 && id < kMarkerCount ? kMarkerNames[id] : nullptr; }

void CProfiler::Init(const char* dumpFile, int periodSeconds) {
  ProfilerState& p = g_Profiler;
  p.dumpEnabled = dumpFile != nullptr;
  // Newer game formats have no frame-stream reader on the debugger side.
  p.streamEnabled = dumpFile == nullptr && !g_GameHeader.newerRuntime;
  p.initialised = true;
  p.enabled = p.paused = p.inFrame = false;
  p.lastDump = 0;
  p.codeNames.clear();
  p.codeNamesBuilt = false;
  p.dumpFile.clear();
  p.dumpInSaveArea = false;
  p.frameCount = 0;
  p.frameTotal = p.frameStart = p.stepStart = p.stepTotal = p.wallTotal = p.lastStep = 0;
  p.overhead = 0;
  p.period = periodSeconds;
  p.stack.clear();
  p.stack.reserve(10);
  p.nodes.clear();
  // FindOrAddNode doubles the capacity, so it needs a start above zero. Clearing in AddRoot keeps
  // this room.
  p.nodes.reserve(128);
  SetActive(false);
  AddRoot();
  p.stream.clear();
  // Gives back what an earlier run's stream had grown to.
  p.stream.shrink_to_fit();
  if (p.streamEnabled) p.stream.reserve(kStreamStart);
  if (p.dumpEnabled) {
    // A dump needs no debugger to switch it on; measuring still waits for the first BeginFrame.
    p.enabled = true;
    char* folder = File_GetPath(dumpFile, false);
    const bool bare = !folder || !*folder;
    KX_FREE(folder);
    p.dumpInSaveArea = bare;
    if (bare) {
      char path[1024];
      p.dumpFile = LoadSave_SaveFileName(path, sizeof path, dumpFile) ? path : "";  // refused: no dump
    } else {
      p.dumpFile = dumpFile;
    }
  }
}

void CProfiler::SetEnabled(bool on) {
  g_Profiler.enabled = on;
  if (!on) SetActive(false);
}

// Pausing inside a frame makes EndFrame skip that frame's totals. Samples still open stay on the
// stack until the next measured BeginFrame clears it.
void CProfiler::SetPaused(bool paused) {
  g_Profiler.paused = paused;
  if (paused) SetActive(false);
}

void CProfiler::BeginFrame() {
  ProfilerState& p = g_Profiler;
  if (!p.enabled || p.paused || !p.initialised) {
    SetActive(false);
    p.frameStart = 0;
    return;
  }
  SetActive(true);
  p.inFrame = true;
  g_ProfilerLastFrameOverhead = p.overhead;
  p.overhead = 0;
  p.stack.clear();
  p.current = 0;
  const uint64_t now = Timing_Time();
  // Counts from frame start to frame start, so it includes waiting between frames, which
  // frameTotal leaves out.
  if (p.frameStart != 0) p.wallTotal += now - p.frameStart;
  p.frameStart = now;
}

// The time spent finding the node is added to the overhead before the start is taken. Entering at
// 100 and leaving at 103 with no earlier overhead gives overhead 3 and start 100.
void CProfiler::Push(int kind, int id) {
  ProfilerState& p = g_Profiler;
  const uint64_t t0 = Timing_Time();
  const int node = FindOrAddNode(kind, id);
  p.current = node;
  p.stack.push_back({kind, id, node, 0});
  const uint64_t t1 = Timing_Time();
  p.overhead += t1 - t0;
  p.stack.back().start = t1 - p.overhead;
}

void CProfiler::Pop() {
  ProfilerState& p = g_Profiler;
  // A sample opened before the frame start emptied the stack closes nothing.
  if (p.stack.empty()) return;
  const uint64_t t = Timing_Time();
  const CProfileSample top = p.stack.back();
  p.stack.pop_back();
  // Overhead added since the Push drops out. With start 100, a nested Push that cost 2 more, and a
  // Pop at 130, this is 130 - 5 - 100 = 25, although 27 passed on the clock. Time of nested
  // samples stays included.
  const uint32_t elapsed = uint32_t(t - p.overhead - top.start);
  CProfileNode& n = p.nodes[size_t(top.node)];
  n.calls += 1;
  n.total += elapsed;
  n.frameTime += elapsed;
  p.current = p.stack.empty() ? 0 : p.stack.back().node;
}

void CProfiler::AddTime(int kind, int id, uint32_t micros) {
  if (!VM_Profiler_IsRunning()) return;
  CProfileNode& n = g_Profiler.nodes[size_t(FindOrAddNode(kind, id))];
  n.calls += 1;
  n.total += micros;
  n.frameTime += micros;
}

// Makes no check that measuring is on, so the caller must have made it. The step is also a sample
// in the tree, under its marker.
void CProfiler::BeginStep() {
  ProfilerState& p = g_Profiler;
  p.stepStart = Timing_Time() - p.overhead;
  p.lastStep = 0;
  Push(6, kMarkerDoAStep);
}

void CProfiler::EndStep() {
  ProfilerState& p = g_Profiler;
  // Closes the innermost sample, so whatever was opened inside the step must be closed by now.
  Pop();
  p.lastStep = Timing_Time() - p.overhead - p.stepStart;
  p.stepTotal += p.lastStep;
}

void CProfiler::EndFrame() {
  ProfilerState& p = g_Profiler;
  p.inFrame = false;
  if (!VM_Profiler_IsRunning()) return;
  p.frameCount += 1;
  const uint64_t now = Timing_Time();
  // For a frame from 1000 to 17000 with 400 of overhead this is 15600.
  const uint64_t frameTime = now - p.overhead - p.frameStart;
  p.frameTotal += frameTime;
  if (p.streamEnabled) {
    const size_t n = p.nodes.size();
    // A frame takes three header words and up to three words a node, so two nodes need at most 9.
    // Doubling here keeps the cost of many appended frames low.
    size_t capacity = std::max(p.stream.capacity(), size_t(kStreamStart));
    while (p.stream.size() + 3 * (n + 1) > capacity) capacity *= 2;
    p.stream.reserve(capacity);
    p.stream.push_back(int32_t(uint32_t(frameTime)));
    p.stream.push_back(int32_t(uint32_t(p.lastStep)));
    p.stream.push_back(int32_t(n));
    // With the root alone no nodes follow, and the count of 1 tells the reader so.
    if (n > 1) {
      for (CProfileNode& node : p.nodes) {
        // The kind moves into the decimal digits: marker 21 of kind 6 becomes 600021.
        // WriteToBuffer uses the same form.
        p.stream.push_back(int32_t((node.key & 0x0FFFFFFFu) + (node.key >> 28) * 100000u));
        p.stream.push_back(int32_t(node.frameTime));
        // Cleared once it is streamed, so that the next frame's entry holds that frame's time
        // alone.
        node.frameTime = 0;
        // Two links share a word, and -1 becomes 0xFFFF: next sibling 5 with no child gives
        // 0x0005FFFF.
        p.stream.push_back(int32_t((uint32_t(node.nextSibling) & 0xFFFFu) << 16 | (uint32_t(node.firstChild) & 0xFFFFu)));
      }
    }
  }
  // A period outside this range writes no periodic dump, leaving the one at game end. The first
  // measured frame starts the clock, so the first dump comes more than one period later.
  if (p.dumpEnabled && p.period >= 1 && p.period <= 2147) {
    if (p.lastDump == 0) p.lastDump = now;
    if (now - p.lastDump > uint64_t(p.period) * 1000000u) {
      Dump();
      p.lastDump = now;
    }
  }
}

void CProfiler::Reset() {
  ProfilerState& p = g_Profiler;
  p.frameCount = 0;
  p.frameTotal = p.stepTotal = p.wallTotal = 0;
  // Open samples hold indexes into the old tree, so they must go with it; a later Pop would
  // otherwise reach past the single new root.
  p.stack.clear();
  AddRoot();
}

void CProfiler::WriteToBuffer(IBuffer* buffer) {
  ProfilerState& p = g_Profiler;
  // Inside a frame samples may be open, and the Reset at the end would discard them.
  if (p.inFrame || p.frameCount == 0) {
    WriteValue(buffer, eBuffer_S32, 0);
    return;
  }
  WriteValue(buffer, eBuffer_S32, p.frameCount);
  WriteValue(buffer, eBuffer_F32, double(p.frameTotal) / 1000.0);
  WriteValue(buffer, eBuffer_F32, double(p.stepTotal) / 1000.0);
  WriteValue(buffer, eBuffer_F32, double(p.wallTotal) / 1000.0);
  const size_t n = p.nodes.size();
  WriteValue(buffer, eBuffer_S32, double(n));
  if (n > 1) {
    for (const CProfileNode& node : p.nodes) {
      WriteValue(buffer, eBuffer_U32, double((node.key & 0x0FFFFFFFu) + (node.key >> 28) * 100000u));
      WriteValue(buffer, eBuffer_U32, double(uint32_t(node.calls)));
      WriteValue(buffer, eBuffer_U32, double(uint32_t(node.total)));
      WriteValue(buffer, eBuffer_S32, node.firstChild);
      WriteValue(buffer, eBuffer_S32, node.nextSibling);
    }
  }
  if (p.streamEnabled) {
    WriteValue(buffer, eBuffer_U32, 1);
    const int64_t bytes = int64_t(p.stream.size()) * 4;
    if (bytes > 0 && bytes < kBufferMaxSize) {
      // The stream is copied as raw bytes at the write position, which is moved on by hand, and
      // only when the copy succeeded.
      const int32_t end = Buffer_CopyInto(buffer, p.stream.data(), int32_t(bytes), 0, int32_t(bytes),
                                          buffer->m_Position, true, false, false);
      if (end >= 0) buffer->m_Position = end;
    }
    p.stream.clear();
  } else {
    WriteValue(buffer, eBuffer_U32, 0);
  }
  // Each reply therefore covers just the frames measured since the one before.
  Reset();
}

// Leaves tree and totals as they are, so a later periodic dump covers the earlier time as well.
void CProfiler::Dump() {
  ProfilerState& p = g_Profiler;
  // A name the player gave with a folder is used as given; the save area is
  // the runner's own and is made on first use, as every save makes it.
  if (p.dumpInSaveArea && !p.dumpFile.empty()) File_CreatePathDirectories(p.dumpFile.c_str());
  HostFileWriter writer(HostWriteSite{"profiler_dump"}, p.dumpFile.c_str());
  ErrorConsole->Output("Dumping profile data to %s\n", p.dumpFile.c_str());
  if (!writer.Ok()) {
    ErrorConsole->Output("...FAILED to open file\n");
    return;
  }
  p.dump = &writer;
  struct DumpScope {  // the writer goes with this frame, on every way out of it
    ~DumpScope() { g_Profiler.dump = nullptr; }
  } scope;
  BuildCodeNames();
  const int frames = p.frameCount;
  const float frameMs = float(double(p.frameTotal) / 1000.0);
  // A dump before the first measured frame divides by one frame, not zero.
  const float divisor = frames > 0 ? float(frames) : 1.0f;
  const float averageFrame = frameMs / divisor;
  const float averageStep = float(double(p.stepTotal) / 1000.0) / divisor;

  struct Row {
    uint32_t key;
    uint64_t calls;
    uint64_t total;
  };
  std::vector<Row> rows;
  // Starts past the root and joins nodes with one key: 3 calls of 600 microseconds in all under
  // one parent and 1 call of 200 under another give a row of 4 calls and 800. Since totals include
  // nested samples, the rows do not add up to the frame time.
  for (size_t i = 1; i < p.nodes.size(); ++i) {
    const CProfileNode& n = p.nodes[i];
    auto it = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.key == n.key; });
    if (it == rows.end())
      rows.push_back({n.key, n.calls, n.total});
    else
      it->calls += n.calls, it->total += n.total;
  }
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.total > b.total; });

  Profiler_Printf("%s (%s)\n", Runner_CommandLine().gameFile.c_str(), "Linux");
  Profiler_Printf("%-30s %d", "Frame Count:", frames);
  Profiler_Printf("%-30s %d", "Frame total ms:", int(frameMs));
  Profiler_Printf("%-30s %.2f", "Average frame time(ms):", double(averageFrame));
  Profiler_Printf("%-30s %.2f", "Average step time(ms):", double(averageStep));
  Profiler_Printf("%s", "");
  Profiler_Printf("%-50s %-12s %-12s %s", "CALL", "MS/FRAME", "MS/CALL", "CALLS/FRAME");
  const double milli = double(0.001f);
  for (const Row& r : rows) {
    // A total of 5000 microseconds over 10 frames and 20 calls prints 0.500 a frame, 0.250 a call
    // and 2.000 calls a frame.
    const float perFrame = float(double(r.total) / double(divisor) * milli);
    // A node whose sample was opened but never closed has no calls, hence the test before
    // dividing.
    const float perCall = float(r.calls ? double(r.total) / double(r.calls) * milli : 0.0);
    const float callsPerFrame = float(double(r.calls) / double(divisor));
    Profiler_Printf("%-50s %-12.3f %-12.3f %.3f", RowName(r.key).c_str(), double(perFrame), double(perCall),
                    double(callsPerFrame));
  }
  p.dump = nullptr;
  if (!writer.Commit()) ErrorConsole->Output("...FAILED to write file\n");
}

void CProfiler::Finish() {
  if (g_Profiler.initialised && g_Profiler.dumpEnabled && !g_Profiler.dumpFile.empty()) Dump();
}

void CProfiler::Free() {
  ProfilerState& p = g_Profiler;
  if (!p.initialised) return;
  p.initialised = p.enabled = false;
  SetActive(false);
  // Swapping with an empty vector releases the memory, which clear would keep. The root goes too,
  // so nothing may be pushed until Init has run again.
  std::vector<CProfileSample>().swap(p.stack);
  std::vector<CProfileNode>().swap(p.nodes);
  std::vector<int32_t>().swap(p.stream);
  std::vector<const char*>().swap(p.codeNames);
  p.codeNamesBuilt = false;
  p.dumpFile.clear();
}

bool Profiler_IsRunning() { return VM_Profiler_IsRunning(); }

int64_t Profiler_LastFrameOverhead() { return int64_t(g_ProfilerLastFrameOverhead); }

// Gives the interpreter these functions as pointers, so it can open and close samples and pause
// measuring without calling this class by name.
void Profiler_InstallHooks() { VM_Profiler_Install(CProfiler::Push, CProfiler::Pop, CProfiler::SetPaused); }
