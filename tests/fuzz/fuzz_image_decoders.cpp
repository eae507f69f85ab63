// Fuzz target of the image decoders: any bytes through the PNG, JPEG, GIF
// and BMP readers and the stored bitmap form. Damaged input must fail the
// decode, never crash, hang, read outside the data or end the process.
#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "base/console.h"
#include "quiet_console.h"
#include "base/memory_manager.h"
#include "gfx/bitmap.h"
#include "gfx/bitmap32.h"
#include "gfx/image_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_SilenceConsoles();
  if (size > (1u << 20)) return 0;
  int w = 0, h = 0;
  PNG_SetTextureScale(size % 3 + 1);
  if (uint8_t* p = PNG_Decode(data, (int)size, &w, &h, true)) {
    volatile uint8_t last = p[(size_t)w * h * 4 - 1];
    (void)last;
  }
  PNG_Free();
  PNG_GetSize(data, (int)size, &w, &h);
  KX_FREE(JPEG_Decode(data, (int)size, &w, &h));
  KX_FREE(GIF_Decode(data, (int)size, &w, &h));
  TBitmap* bmp = TBitmap::Create();
  if (bmp->LoadFromMemory(data, size)) {
    CBitmap32 picture(bmp, size & 1, size & 2, bmp->GetPixelFormat() == kPixelFormat32);
  }
  delete bmp;
  CBitmap32 stored;
  stored.LoadFromBytes(data, size);
  return 0;
}
