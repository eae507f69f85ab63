/*
 * Unpacks an archive with libzip, one entry after another, through the save-file writer. For each
 * entry the name is checked first, then whether it is a link, and only then are its bytes read
 * into memory and written out in one go. An entry that fails a step is passed over and the loop
 * goes on; only an archive that does not open ends the work early.
 */
#include "data/zip_archive.h"

#include <zip.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/console.h"
#include "base/load_save.h"
#include "base/memory_manager.h"

namespace {

constexpr uint32_t kUnixFileType = 0170000;  // the type bits of a Unix mode
// A mode of 0120777 masked with the type bits gives this value; an ordinary file's 0100644 gives
// 0100000 and is no link.
constexpr uint32_t kUnixLink = 0120000;

bool IsLink(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  // When the attributes cannot be had, the entry counts as no link.
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return false;
  // The Unix mode lies in the upper 16 bits of the attributes, and means something only if the
  // entry was made on a Unix system.
  return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & kUnixFileType) == kUnixLink;
}

// Reads an entry whole, growing the block as its bytes arrive. False when it
// cannot be read or passes the limit.
bool ReadEntry(zip_t* archive, zip_uint64_t index, std::string& bytes) {
  zip_file_t* file = zip_fopen_index(archive, index, 0);
  if (!file) return false;
  char block[65536];
  bool ok = true;
  for (;;) {
    const zip_int64_t n = zip_fread(file, block, sizeof block);
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    // Tested before the append, so `bytes` never grows past the limit; a total of exactly
    // kZipEntryMax still passes. On failure the part already read stays in `bytes`, and the caller
    // drops it.
    if (int64_t(bytes.size()) + n > kZipEntryMax) {
      ok = false;
      break;
    }
    bytes.append(block, size_t(n));
  }
  zip_fclose(file);
  return ok;
}

}  // namespace

bool Zip_NameStaysInside(const char* name) {
  if (!name || !*name || name[0] == '/' || name[0] == '\\') return false;
  // A drive letter is refused even with no slash after it, as "C:x" also names a place on that
  // drive.
  if (((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')) && name[1] == ':') return false;
  // No ".." part, with either separator.
  for (const char* part = name; *part;) {
    // Takes the length up to the next separator. "a/../b" gives the parts "a" and "..", and is
    // refused at the second; "a..b" and "..." are ordinary names and pass.
    const size_t n = std::strcspn(part, "/\\");
    if (n == 2 && part[0] == '.' && part[1] == '.') return false;
    part += n;
    if (*part) ++part;
  }
  return true;
}

int32_t Zip_ExtractAll(const char* archivePath, const char* targetPath) {
  int error = 0;
  zip_t* archive = archivePath && *archivePath ? zip_open(archivePath, ZIP_RDONLY, &error) : nullptr;
  if (!archive) {
    ErrorConsole->Output("Unable to open %s for decompression\n", archivePath ? archivePath : "");
    return 0;
  }
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) continue;
    if (!Zip_NameStaysInside(st.name)) {
      ErrorConsole->Output("UNZIP: refused entry %s: it would leave the target folder\n", st.name);
      continue;
    }
    if (IsLink(archive, zip_uint64_t(i))) {
      ErrorConsole->Output("UNZIP: refused entry %s: it is a link\n", st.name);
      continue;
    }
    if ((st.valid & ZIP_STAT_SIZE) && st.size == 0) continue;  // folders and empty files
    std::string bytes;
    if (!ReadEntry(archive, zip_uint64_t(i), bytes)) {
      ErrorConsole->Output("UNZIP: unable to read entry %s\n", st.name);
      continue;
    }
    // Catches an empty entry whose size the archive did not state, which the test above lets
    // through.
    if (bytes.empty()) continue;
    const std::string path = std::string(targetPath ? targetPath : "") + "/" + st.name;
    // The size fits an int32_t because ReadEntry stops at 2^30 bytes.
    if (!LoadSave_WriteSaveFile(HostWriteSite{"zip_unzip"}, path.c_str(), bytes.data(), int32_t(bytes.size())))
      ErrorConsole->Output("UNZIP: Failed to write compressed file entry :o\n");
  }
  zip_close(archive);
  // Entries that were skipped, refused or not written are counted too, so this does not tell how
  // many files were made.
  return int32_t(count);
}
