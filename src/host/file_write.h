// Files written whole or not at all. Every file the runner writes for a game
// (saves, ini files, text and binary files, buffers, pictures, maps, high
// scores) goes through here: the bytes go into a new file beside the target,
// which is flushed to the device and closed with every result checked, and
// only then moved over the target in one step. Until that move the target
// is as it was; a write that fails at any step removes the new file, so
// nothing half written is left beside the target either.
//
// The layer says nothing itself: a writer that fails answers false (with the
// system's error number), and its caller says the failure once, as a console
// line or as the built-in's failure result.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A path by which the runner writes a file, named once in the source where
// it begins: `HostWriteSite{"name"}` with a literal, each name used at one
// place only. Whatever forwards a write (the save-area writer, a buffer's
// save, a buffered file's close) takes the site of its caller, so the tests
// read every path from the source and drive each one.
struct HostWriteSite {
  const char* name;
};

// The device under the writers: the real one (POSIX), the null one (every
// step fails), or a test's own, which may fail at any step. Each step that
// fails sets errno.
struct HostFileDevice {
  const char* name;
  // Creates a new, empty file beside `target` (in its folder, under a name
  // of its own, written into `temp` of `capacity` bytes); a handle of 0 or
  // more, or -1. A target the user may not write (its mode lets no one
  // write it, or the system refuses this process) is refused here with
  // EACCES: the move would replace it, asking only its folder.
  int (*CreateBeside)(HostWriteSite site, const char* target, char* temp, size_t capacity);
  // Writes up to n bytes; how many went in (fewer only with errno set), or -1.
  int64_t (*Write)(int handle, const void* data, size_t n);
  // Flushes the file to the device and closes the handle (closed either
  // way); false when either failed.
  bool (*FlushClose)(int handle);
  // Moves `temp` over `target` in one step.
  bool (*Replace)(const char* temp, const char* target);
  // Removes a new file that will not be used.
  void (*Discard)(const char* temp);
};

const HostFileDevice* HostFileDevice_Posix();
const HostFileDevice* HostFileDevice_Null();
// The device every writer opened from now on uses; null puts back the real
// one.
void HostFileDevice_Set(const HostFileDevice* device);
const HostFileDevice* HostFileDevice_Current();

// Whether the user may change the file at `path` (a missing file: true):
// the system's answer for this process's effective ids, and a mode that
// lets someone write it. A privileged process passes every permission check
// of the system, so a file made read-only (no write bit for anyone, as
// 0444) would be changed by it while an ordinary user is refused: the mode
// speaks for the user. The writers below replace no file it refuses, and a
// deleter should delete none.
bool HostFile_MayChange(const char* path);

// Moves a file to a new name that holds none yet: false (errno EEXIST) when
// one is there, which stays as it is.
[[nodiscard]] bool HostFile_MoveNoReplace(const char* from, const char* to);

// Removes from the folder the new files that runs no longer alive left
// there (a run killed while it wrote): files of the layer's own name form
// (see file_write_posix.cpp) whose process has ended, plain files of this
// user's only. Answers how many it removed. The real device sweeps each
// folder the first time the process writes into it.
int HostFileWrite_SweepFolder(const char* folder);

// A limit on the size of files (RLIMIT_FSIZE) fails the write that passes it
// instead of ending the process: a game that meets one keeps running and
// says the failed save, as on a full disk. Done once at start-up.
void HostFileWrite_Install();

// One file written whole: made beside `target` when constructed, filled by
// Write and Print, moved over the target by Commit. Dropped without a
// successful Commit, the new file is removed and the target is as it was.
// `target` names the file itself, links followed: a link in its place keeps
// leading to the file written.
class HostFileWriter {
 public:
  HostFileWriter(HostWriteSite site, const char* target);
  ~HostFileWriter();
  HostFileWriter(const HostFileWriter&) = delete;
  HostFileWriter& operator=(const HostFileWriter&) = delete;

  // False once any step failed; writes after a failure do nothing.
  bool Ok() const { return m_error == 0; }
  // The system's error number of the first failure, 0 while none.
  int Error() const { return m_error; }
  bool Write(const void* data, size_t n);
  bool Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Flushes and closes the new file and moves it over the target: true when
  // the target now holds every byte written, false when it is as it was.
  [[nodiscard]] bool Commit();

 private:
  bool Send(const unsigned char* data, size_t n);
  bool Flush();
  void Fail(int error);
  void Abandon();

  const HostFileDevice* m_device;
  int m_handle = -1;
  int m_error = 0;
  bool m_committed = false;
  std::string m_target;  // links followed
  std::string m_temp;    // the new file, "" once gone
  std::vector<unsigned char> m_pending;  // bytes not yet handed to the device
};

// A whole file of `n` bytes through one writer: true when the target holds
// them, false (errno set) when it is as it was.
[[nodiscard]] bool HostFile_WriteWhole(HostWriteSite site, const char* target, const void* data, size_t n);
