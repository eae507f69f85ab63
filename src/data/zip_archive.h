// Zip archives: extracting every entry of an archive into a folder of the
// save area (zip_unzip and the game's unzip command).
//
// Safe form: an entry whose name is absolute, holds a ".." part or is a
// link would leave the target folder (or point out of it); it is refused
// with a console line naming it, and the other entries are still extracted.
// An entry is read as its bytes arrive, never by the size the archive
// states, and one that inflates beyond kZipEntryMax bytes is refused.
#pragma once
#include <cstdint>

constexpr int64_t kZipEntryMax = int64_t(1) << 30;

// Writes every entry with content to target + "/" + its name (folders are
// made on the way); the number of entries in the archive, or 0 when it
// cannot be opened ("Unable to open %s for decompression\n").
int32_t Zip_ExtractAll(const char* archivePath, const char* targetPath);
// Whether an entry name stays inside the folder it is extracted to.
bool Zip_NameStaysInside(const char* name);
