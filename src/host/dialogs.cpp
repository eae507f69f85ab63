#include "host/dialogs.h"

namespace {

class NullDialogs final : public HostDialogProvider {
 public:
  bool OpenFile(const char*, const char*, const char*, const char*, std::string&) override { return false; }
  bool SaveFile(const char*, const char*, const char*, const char*, std::string&) override { return false; }
  bool InputText(const char*, const char*, const char*, std::string&) override { return false; }
  bool Question(const char*, const char*) override { return false; }
  bool Login(const char*, const char*, std::string&, std::string&) override { return false; }
};

struct DialogsModule {
  NullDialogs nullProvider;
  HostDialogProvider* provider = nullptr;
};
DialogsModule g_dialogs;

}  // namespace

HostDialogProvider& HostDialogs() {
  return g_dialogs.provider ? *g_dialogs.provider : g_dialogs.nullProvider;
}

void HostDialogs_SetProvider(HostDialogProvider* provider) { g_dialogs.provider = provider; }
