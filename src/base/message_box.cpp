/*
 * Keeps a single hook pointer and runs it before building the host's box, so the caption is read
 * after the hook; null text shows as empty.
 */
#include "base/message_box.h"

#include "base/window_views.h"
#include "host/message_box.h"

namespace {
void (*g_dialogHook)() = nullptr;
}  // namespace

void MessageBox_SetDialogHook(void (*hook)()) { g_dialogHook = hook; }

void MessageBox_RunDialogHook() {
  if (g_dialogHook) g_dialogHook();
}

void Common_ShowMessage(const char* text) {
  MessageBox_RunDialogHook();
  HostMessageBoxDesc box;
  box.title = Window_GetCaption();
  box.text = text ? text : "";
  box.kind = HostMessageBox_Info;
  HostMessageBox_Show(box);
}
