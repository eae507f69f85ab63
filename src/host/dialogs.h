// Dialogs that ask the player something: file choice, a line of text, a yes
// or no, a login. A provider answers them; the default provider is the null
// one, which answers every dialog as cancelled (headless runs, tests, and
// machines without a dialog tool). Providers that show real dialogs install
// themselves with HostDialogs_SetProvider.
#pragma once
#include <string>

class HostDialogProvider {
 public:
  virtual ~HostDialogProvider() = default;
  // filter: description and pattern pairs separated by "|".
  virtual bool OpenFile(const char* filter, const char* defaultName, const char* folder, const char* title,
                        std::string& chosen) = 0;
  virtual bool SaveFile(const char* filter, const char* defaultName, const char* folder, const char* title,
                        std::string& chosen) = 0;
  virtual bool InputText(const char* caption, const char* prompt, const char* defaultText, std::string& entered) = 0;
  virtual bool Question(const char* caption, const char* prompt) = 0;
  virtual bool Login(const char* defaultUser, const char* defaultPassword, std::string& user,
                     std::string& password) = 0;
};

// The current provider (the null one until another is set).
HostDialogProvider& HostDialogs();
// Sets the provider; null restores the null one. The caller keeps ownership.
void HostDialogs_SetProvider(HostDialogProvider* provider);
