// The EXTN chunk reader: the game's extension packages, read into the
// records of vm/extension_package.h and handed to the package list.
//
// Layout (every field a little-endian 32-bit word; offsets count from the
// start of the game file; a text offset of 0 means no text):
//   chunk:    package count N, N package offsets (0: the slot stays empty)
//   package:  name, second text, third text, file count M, M file offsets
//             (0: the file keeps its defaults)
//   file:     file name, finalisation name, initialisation name, kind,
//             function count K, K function offsets
//   function: name, id, calling convention, result kind, external name,
//             argument count A, A argument kinds (the first 16 are kept)
//
// Every offset and count is checked against the image through the loader's
// checked accessors; damaged data throws GameDataError, which the chunk walk
// reports as the one damaged-file message. Nothing is handed over unless the
// whole chunk reads.
#include <memory>
#include <vector>

#include "game/extension_load.h"
#include "base/game_data.h"
#include "vm/extension_package.h"

namespace {

constexpr int32_t kStoredArgKinds = 16;
constexpr size_t kFileRecordBytes = 20;
constexpr size_t kFunctionRecordBytes = 24;

// Records made so far. Each record of a sound file has bytes of its own, so
// no chunk can need more records than the file can hold; without this bound
// files sharing one long function list would make records without end.
struct RecordBudget {
  size_t files = 0;
  size_t functions = 0;

  void Take(size_t& used, int32_t count, size_t recordBytes, const char* what) {
    used += static_cast<size_t>(count);
    if (used > g_GameData.length / recordBytes)
      GameData_Damaged("the extension packages claim more %s records than the file can hold", what);
  }
};

void ReadFunction(CExtensionFunction* fn, uint32_t offset) {
  if (offset == 0) GameData_Damaged("an extension function record has offset 0");
  const uint8_t* rec = GameData_At(offset, kFunctionRecordBytes, "extension function record");
  const char* name = GameData_Text(GameData_U32(rec), "extension function name");
  fn->SetName(name);
  const int32_t id = GameData_I32(rec + 4);
  if (id < 0 || static_cast<uint64_t>(id) > Extension_LargestFunctionId(g_GameData.length))
    GameData_Damaged("extension function %s: function id %d is not between 0 and %llu", name ? name : "", id,
                     static_cast<unsigned long long>(Extension_LargestFunctionId(g_GameData.length)));
  fn->m_ID = id;
  fn->m_Convention = GameData_I32(rec + 8);
  fn->m_ResultKind = GameData_I32(rec + 12);
  fn->SetExternalName(GameData_Text(GameData_U32(rec + 16), "extension external name"));
  const GameDataList kinds = GameData_List(rec + 20, "extension argument kinds");
  fn->m_ArgCount = kinds.count;
  for (int32_t k = 0; k < kinds.count && k < kStoredArgKinds; ++k)
    fn->m_ArgKinds[k] = GameData_I32(kinds.words + 4 * static_cast<size_t>(k));
}

void ReadFile(CExtensionFile* file, uint32_t offset, RecordBudget& budget) {
  const uint8_t* rec = GameData_At(offset, kFileRecordBytes, "extension file record");
  file->SetFileName(GameData_Text(GameData_U32(rec), "extension file name"));
  // The finalisation name comes before the initialisation name.
  file->SetFinalFunction(GameData_Text(GameData_U32(rec + 4), "extension finalisation name"));
  file->SetInitFunction(GameData_Text(GameData_U32(rec + 8), "extension initialisation name"));
  file->m_Kind = GameData_I32(rec + 12);
  const GameDataList functions = GameData_List(rec + 16, "extension function list");
  budget.Take(budget.functions, functions.count, kFunctionRecordBytes, "function");
  file->SetFunctionCount(functions.count);
  for (int32_t i = 0; i < functions.count; ++i) ReadFunction(file->m_pFunctions[i], functions.Word(i));
}

void ReadPackage(CExtensionPackage* pkg, uint32_t offset, RecordBudget& budget) {
  const uint8_t* rec = GameData_At(offset, 16, "extension package record");
  pkg->SetName(GameData_Text(GameData_U32(rec), "extension package name"));
  pkg->SetSecondString(GameData_Text(GameData_U32(rec + 4), "extension package text"));
  pkg->SetThirdString(GameData_Text(GameData_U32(rec + 8), "extension package text"));
  const GameDataList files = GameData_List(rec + 12, "extension file list");
  budget.Take(budget.files, files.count, kFileRecordBytes, "file");
  pkg->SetFileCount(files.count);
  for (int32_t i = 0; i < files.count; ++i) {
    const uint32_t file = files.Word(i);
    if (file != 0) ReadFile(pkg->m_pFiles[i], file, budget);
  }
}

}  // namespace

void Extension_Load(const uint8_t* body, uint32_t length, uint8_t*) {
  const GameDataList list = GameData_ChunkList(body, length, "extension package list");
  std::vector<std::unique_ptr<CExtensionPackage>> packages(static_cast<size_t>(list.count));
  RecordBudget budget;
  for (int32_t i = 0; i < list.count; ++i) {
    const uint32_t offset = list.Word(i);
    if (offset == 0) continue;
    packages[static_cast<size_t>(i)] = std::make_unique<CExtensionPackage>();
    ReadPackage(packages[static_cast<size_t>(i)].get(), offset, budget);
  }
  std::vector<CExtensionPackage*> slots(packages.size());
  for (size_t i = 0; i < packages.size(); ++i) slots[i] = packages[i].release();
  Extension_SetPackages(slots.data(), list.count);
}
