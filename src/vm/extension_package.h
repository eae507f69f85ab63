// Extension packages: groups of files whose functions scripts call like
// built-ins. The game file describes them (the loader reads them into these
// records); Extension_Prepare binds every function to a native export; each
// file's initialisation function runs when the game starts and its
// finalisation function when it ends. An extension function's callable id is
// its id + 500000.
#pragma once
#include <cstdint>

class CExtensionPackage;

class CExtensionConstant {
 public:
  CExtensionConstant() = default;
  virtual ~CExtensionConstant();
  char* m_pName = nullptr;
  char* m_pValue = nullptr;
};

class CExtensionFunction {
 public:
  CExtensionFunction();
  virtual ~CExtensionFunction();
  void SetName(const char* name);
  void SetExternalName(const char* name);

  char* m_pName = nullptr;          // script-visible, case-sensitive
  char* m_pExternalName = nullptr;  // the exported symbol
  int32_t m_Convention = 0;         // 12 cdecl, anything else stdcall
  int32_t m_ID = 0;
  int32_t m_ArgCount = -1;
  int32_t m_ArgKinds[16];           // 1 string, 2 real
  int32_t m_ResultKind = 2;         // 1 string, 2 real
  CExtensionPackage* m_pPackage = nullptr;
};

class CExtensionFile {
 public:
  CExtensionFile() = default;
  virtual ~CExtensionFile();
  void SetFileName(const char* name);
  void SetInitFunction(const char* name);
  void SetFinalFunction(const char* name);
  // Resize the arrays: entries past the new count are destroyed, new slots
  // get default records.
  void SetFunctionCount(int32_t count);
  void SetConstantCount(int32_t count);

  char* m_pFileName = nullptr;
  int32_t m_Kind = 0;
  char* m_pInitFunction = nullptr;
  char* m_pFinalFunction = nullptr;
  CExtensionFunction** m_pFunctions = nullptr;
  int32_t m_FunctionCount = 0;
  CExtensionConstant** m_pConstants = nullptr;
  int32_t m_ConstantCount = 0;
};

class CExtensionPackage {
 public:
  // Named "temp%d" with a number below 999 from the shared generator.
  CExtensionPackage();
  virtual ~CExtensionPackage();
  void SetName(const char* name);
  void SetSecondString(const char* text);
  void SetThirdString(const char* text);
  void SetFileCount(int32_t count);

  char* m_pSecond = nullptr;
  char* m_pName = nullptr;
  char* m_pThird = nullptr;
  CExtensionFile** m_pFiles = nullptr;
  int32_t m_FileCount = 0;
};

// Replaces the package list with `count` slots taken over from `packages`
// (null slots stay empty); the loader calls it with the records it read.
void Extension_SetPackages(CExtensionPackage** packages, int32_t count);
// Frees the packages and the id tables.
void Extension_Free();
int32_t Extension_PackageCount();
CExtensionPackage* Extension_GetPackage(int32_t index);
// The DLL function index bound to an extension function id, or -1.
int32_t Extension_GetDllIndex(int32_t id);
[[nodiscard]] bool Extension_CallInitFunctions();
[[nodiscard]] bool Extension_CallFinalFunctions();
