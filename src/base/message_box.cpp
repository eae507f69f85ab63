#include "base/message_box.h"

#include "shell/window_views.h"
#include "gfx/graphics_core.h"
#include "host/message_box.h"

int Common_ShowMessage(const char* text) {
  Graphics_DialogHook();
  HostMessageBoxDesc box;
  box.title = Window_GetCaption();
  box.text = text ? text : "";
  box.kind = HostMessageBox_Info;
  HostMessageBox_Show(box);
  return 1;
}
