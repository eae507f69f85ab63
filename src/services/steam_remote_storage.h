// Steam cloud files, file shares, publishing a cloud file to the Workshop,
// and screenshots handed to the client's library. Cloud names are relative
// names inside the user's cloud folder: an absolute name or one with a ".."
// part is refused. Main thread only.
#pragma once
#include <cstdint>
#include <string>

void Steam_RemoteStorage_Init();
void Steam_RemoteStorage_Shutdown();
void Steam_Screenshots_Init();
void Steam_Screenshots_Shutdown();

// Whether a name stays inside the folder it is taken in: not empty, not
// absolute (a leading separator or a drive), and no ".." part; a refused
// name is logged under `what`.
bool Steam_IsContainedName(const char* name, const char* what);

// 1 and 0 for true and false. `size` is clamped to the text's length.
[[nodiscard]] int32_t Steam_FileWrite(const char* name, const char* text, int32_t size);
[[nodiscard]] int32_t Steam_FileWriteFile(const char* name, const char* localName);
// False when there is no text to give.
[[nodiscard]] bool Steam_FileRead(const char* name, std::string* text);
int32_t Steam_FileDelete(const char* name);
int32_t Steam_FileExists(const char* name);
int32_t Steam_FilePersisted(const char* name);
int32_t Steam_FileSize(const char* name);
double Steam_GetQuotaTotal();
double Steam_GetQuotaFree();
int32_t Steam_IsCloudEnabledForAccount();
int32_t Steam_IsCloudEnabledForApp();
int32_t Steam_FileShare(const char* name);
int32_t Steam_PublishWorkshopFile(const char* file, const char* preview, const char* title, const char* description);
int32_t Steam_IsScreenshotRequested();
// The client's screenshot handle, or -1 when the file is missing.
double Steam_SendScreenshot(const char* file, int32_t width, int32_t height);
