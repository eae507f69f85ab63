#include "value/builtin_args.h"

#include "base/memory_manager.h"
#include "value/script_exception.h"

namespace {
// Blocks of up to this many arguments are padded on the native stack.
constexpr int kInlinePadding = 16;
}  // namespace

void Builtin_CallPadded(BuiltinFunctionHandler handler, int count, RValue* result, KXObjectBase* self,
                        KXObjectBase* other, int argc, RValue* args) {
  const int passed = argc > 0 ? argc : 0;
  alignas(RValue) unsigned char inline_[sizeof(RValue) * kInlinePadding];
  // The padded block: the passed values (shared, not counted) and undefined
  // ones. However the handler ends, the passed cells get back what it left
  // in them, and what it left in the padding is released.
  struct Padded {
    RValue* block;
    RValue* args;
    int passed, count;
    bool owned;
    ~Padded() {
      if (passed > 0) std::memcpy(static_cast<void*>(args), block, sizeof(RValue) * size_t(passed));
      for (int i = passed; i < count; ++i) RValue_Free(&block[i]);
      if (owned) KX_FREE(block);
    }
  } padded{count <= kInlinePadding ? reinterpret_cast<RValue*>(inline_)
                                   : static_cast<RValue*>(KX_ALLOC(sizeof(RValue) * size_t(count))),
           args, passed, count, count > kInlinePadding};
  if (passed > 0) std::memcpy(static_cast<void*>(padded.block), args, sizeof(RValue) * size_t(passed));
  for (int i = passed; i < count; ++i) padded.block[i] = RValue_OfKind(KIND_UNDEFINED);
  const ArgBlockAliasScope alias(padded.block, args, passed);
  handler(result, self, other, argc, padded.block);
}

void Builtin_CallConverting(BuiltinCallFrame& frame, ArgConversionRestart restart, BuiltinFunctionHandler handler,
                            int count, RValue* result, KXObjectBase* self, KXObjectBase* other, int argc,
                            RValue* args) {
  try {
    for (;;) {
      if (!frame.Convert(restart)) return;
      // A script exception on its way to a handler outside: the built-in is
      // not called again.
      if (g_ScriptException.resuming) return;
      frame.ResetResult(result);
      try {
        Builtin_CallOnce(handler, count, result, self, other, argc, args);
        return;
      } catch (const ArgConversionRestart& next) {
        restart = next;
      }
    }
  } catch (const ConversionThrew&) {
    if (ArgConversion_InsideAnother(frame)) throw;
    frame.ResetResult(result);
  }
}
